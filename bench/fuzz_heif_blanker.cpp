// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: HEIF metadata blanking on arbitrary bytes. The length never changes, and a failure leaves
// the bytes untouched.
#include "Images/ImageCodec.h"
#include "Metadata/HEIFMetadataBlanker.h"
#include "QuilloryError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)quillory::ImageCodec::sniffTypeIdentifier(std::span(data, size));
    try {
        (void)quillory::HEIFMetadataBlanker::metadataItems(std::span(data, size));
    } catch (const quillory::QuilloryError&) {
    }
    std::vector<std::uint8_t> file(data, data + size);
    try {
        (void)quillory::HEIFMetadataBlanker::blankMetadataItems(file, 6);
    } catch (const quillory::QuilloryError&) {
        if (!std::equal(file.begin(), file.end(), data)) {
            std::abort(); // written before the structure was fully read
        }
    }
    if (file.size() != size) {
        std::abort();
    }
    return 0;
}
