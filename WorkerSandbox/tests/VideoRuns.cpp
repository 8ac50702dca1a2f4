// SPDX-License-Identifier: GPL-3.0-or-later
// The video input of the engine runs: a lossless clip, so that compressing it writes a new file.
#include "VideoFixtures.h"

namespace quillory::test {

void writeTestClip(const std::filesystem::path& path) {
    videotest::ClipSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.extra = {"-qp", "0"};
    (void)videotest::makeClip(path, spec);
}

} // namespace quillory::test
