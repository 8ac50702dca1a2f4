// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompressionPreset.h"
#include <gtest/gtest.h>
using namespace quillory;
// Checks that PDF media is offered exactly two compression presets.
TEST(Vocabulary, Placeholder) { EXPECT_EQ(presetsFor(MediaKind::pdf).size(), 2u); }
