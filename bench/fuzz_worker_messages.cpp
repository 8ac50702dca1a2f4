// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: what the application makes of whatever the engine worker sends. The bytes are a
// received message (frame check, then message decoding) and, read as CBOR, a result of every type and a
// failure; none of it may crash, hang or recurse without bound.
#include "EngineOperations.h"
#include "WireFrame.h"
#include "WireMessage.h"
#include "WireValues.h"

#include <cstddef>
#include <cstdint>

namespace {

template <class T> void tryDecoding(const nlohmann::json& value) {
    try {
        (void)quillory::wire::decodeValue<T>(value);
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillory;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto checked = wire::checkFrame(bytes, false, size % 3);
    if (const auto* header = std::get_if<wire::FrameHeader>(&checked);
        header != nullptr && !header->bodyInFile) {
        (void)wire::decode(bytes.subspan(wire::kHeaderBytes));
    }
    const std::optional<wire::Message> message = wire::decode(bytes);
    if (!message) {
        return 0;
    }
    tryDecoding<ProcessedArtifact>(message->payload);
    tryDecoding<RenameProposal>(message->payload);
    tryDecoding<std::vector<std::uint8_t>>(message->payload);
    tryDecoding<std::string>(message->payload);
    tryDecoding<RasterPicture>(message->payload);
    tryDecoding<PictureTransferData>(message->payload);
    tryDecoding<std::filesystem::path>(message->payload);
    try {
        (void)wire::decodeFailure(message->payload);
        (void)wire::decodeArguments<std::vector<std::filesystem::path>, CompressionPreset,
                                    std::filesystem::path>(message->payload);
    } catch (const std::exception&) {
    }
    try {
        // What the worker makes of a dropped picture.
        (void)wire::decodeArguments<DroppedPicture, std::filesystem::path, std::string>(message->payload);
    } catch (const std::exception&) {
    }
    return 0;
}
