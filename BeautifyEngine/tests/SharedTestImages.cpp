// SPDX-License-Identifier: GPL-3.0-or-later
// The cut-out tests' fixture helpers (temporary folder, generated pictures), compiled into this suite too.
#include "../../CutoutEngine/tests/TestImages.cpp"
