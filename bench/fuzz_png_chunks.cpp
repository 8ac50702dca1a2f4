// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the PNG chunk filter and the PNG metadata scan on arbitrary bytes.
#include "Metadata/ContainerScan.h"
#include "Metadata/MetadataFilters.h"
#include "QuilloryError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const quillory::Bytes out = quillory::stripPNGChunks(bytes, size % 9);
        (void)quillory::ContainerScan::pngHasExtraMetadata(out);
    } catch (const quillory::QuilloryError&) {
    }
    try {
        (void)quillory::ContainerScan::pngHasExtraMetadata(bytes);
    } catch (const quillory::QuilloryError&) {
    }
    return 0;
}
