// SPDX-License-Identifier: GPL-3.0-or-later
// Preferences for an app state made in a test or a gallery scene: they live in memory, and every save is
// kept.
#pragma once

#include "PreferencesPersistence.h"

#include <vector>

namespace quillory::test {

// Loads `stored`; keeps every save in `saved`.
class MemoryPreferences final : public PreferencesPersistence {
public:
    QuilloryPreferences load() override { return stored; }
    void save(const QuilloryPreferences& preferences) override { saved.push_back(preferences); }

    QuilloryPreferences stored;
    std::vector<QuilloryPreferences> saved;
};

} // namespace quillory::test
