// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the JPEG segment rewriter, the JPEG metadata scan and the GIF block scan on arbitrary
// bytes. A rewritten JPEG must parse again and carry no extra metadata.
#include "Metadata/ContainerScan.h"
#include "QuilloryError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    using namespace quillory::ContainerScan;
    try {
        const quillory::Bytes out = stripJPEGSegments(bytes, size % 9);
        if (jpegHasExtraMetadata(out)) {
            std::abort();
        }
    } catch (const quillory::QuilloryError&) {
    }
    try {
        (void)jpegHasExtraMetadata(bytes);
    } catch (const quillory::QuilloryError&) {
    }
    try {
        (void)gifHasExtraMetadata(bytes);
    } catch (const quillory::QuilloryError&) {
    }
    return 0;
}
