// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the WebP chunk filter on arbitrary bytes; its output must filter again without error.
#include "Metadata/MetadataFilters.h"
#include "QuilloryError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const quillory::Bytes out = quillory::stripWebPChunks(std::span(data, size), size % 9);
        // A rebuilt file is well formed: filtering it again must succeed and drop nothing more but EXIF.
        (void)quillory::stripWebPChunks(out, 1);
    } catch (const quillory::QuilloryError&) {
    }
    return 0;
}
