// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireValues.h"

#include <algorithm>
#include <array>
#include <limits>

namespace quillory::wire {
namespace {

using json = nlohmann::json;

// Shared by encodeFailure and decodeFailure. These names are what travels, so changing one breaks
// understanding with a peer that still uses the old name.
constexpr std::array<std::pair<Failure::Kind, std::string_view>, 4> kFailureKinds{{
    {Failure::Kind::cancelled, "cancelled"},
    {Failure::Kind::quillory, "quillory"},
    {Failure::Kind::fileSystem, "fileSystem"},
    {Failure::Kind::other, "other"},
}};

constexpr std::array<std::pair<DroppedPictureType, std::string_view>, 4> kDroppedTypes{{
    {DroppedPictureType::png, "png"},
    {DroppedPictureType::jpeg, "jpeg"},
    {DroppedPictureType::tiff, "tiff"},
    {DroppedPictureType::rgba, "rgba"},
}};

// The largest edge of a picture that crosses the socket (a decoded drop, a picture of a file).
constexpr int kMaxEdge = 1 << 16;

// The reference points into `object`, so it is valid only as long as that value lives and is not
// changed.
const json& required(const json& object, const char* key) {
    if (!object.is_object()) {
        throw DecodeError(std::string("expected a record with ") + key);
    }
    const auto found = object.find(key);
    if (found == object.end()) {
        throw DecodeError(std::string("missing ") + key);
    }
    return *found;
}

// Width and height of RGBA8 pixels that must match `bytes` exactly.
void checkPixels(int width, int height, std::size_t bytes) {
    // The edges are bounded before the multiplication, which is done in 64 bits: 65536 x 65536 x 4
    // is 2^34, too large for an int. A 2 x 3 picture needs exactly 24 bytes.
    if (width < 1 || height < 1 || width > kMaxEdge || height > kMaxEdge ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 != bytes) {
        throw DecodeError("picture size does not match its pixels");
    }
}

// Rebuilds the limit and its two figures from the separate entries encodeFailure writes, keeping
// the figures in the order first, second.
SizeExcess sizeExcess(const json& error) {
    const json& figures = required(error, "sizeFigures");
    // The array's size is tested before its elements are indexed, as indexing a constant JSON
    // array past its end is undefined.
    if (!figures.is_array() || figures.size() != 2 || !figures[0].is_number_integer() ||
        !figures[1].is_number_integer()) {
        throw DecodeError("expected two whole numbers for sizeFigures");
    }
    return {decodeValue<SizeLimit>(required(error, "sizeLimit")), figures[0].get<std::int64_t>(),
            figures[1].get<std::int64_t>()};
}

} // namespace

// The range is tested in 64 bits before narrowing, so 3000000000 is refused instead of wrapping to
// a negative int. A floating-point 1.0 is refused as well.
int Codec<int>::decode(const json& value) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < std::numeric_limits<int>::min() ||
        value.get<std::int64_t>() > std::numeric_limits<int>::max()) {
        throw DecodeError("expected a whole number");
    }
    return static_cast<int>(value.get<std::int64_t>());
}

// Encoded by position, without keys: width, height, pixels. The binary wrapper makes the pixels
// one CBOR byte string; a plain vector would become an array of separate numbers.
json Codec<RasterPicture>::encode(const RasterPicture& value) {
    return json::array({value.width, value.height, json::binary(value.rgba)});
}
// The size is checked once all three parts are decoded, so a caller can rely on finding width x
// height x 4 bytes in `rgba`.
RasterPicture Codec<RasterPicture>::decode(const json& value) {
    if (!value.is_array() || value.size() != 3) {
        throw DecodeError("expected a picture");
    }
    RasterPicture picture{decodeValue<int>(value[0]), decodeValue<int>(value[1]),
                          decodeValue<std::vector<std::uint8_t>>(value[2])};
    checkPixels(picture.width, picture.height, picture.rgba.size());
    return picture;
}

json Codec<PictureTransferData>::encode(const PictureTransferData& value) {
    return json::array({json::binary(value.png), json::binary(value.tiff)});
}
// Only the shape is checked; the contents of the PNG and TIFF bytes are not looked at here.
PictureTransferData Codec<PictureTransferData>::decode(const json& value) {
    if (!value.is_array() || value.size() != 2) {
        throw DecodeError("expected picture data");
    }
    return PictureTransferData{decodeValue<std::vector<std::uint8_t>>(value[0]),
                               decodeValue<std::vector<std::uint8_t>>(value[1])};
}

// Both flags are sent even when false, since decode expects exactly two entries and tells them
// apart by position.
json Codec<PictureTransferForms>::encode(const PictureTransferForms& value) {
    return json::array({value.png, value.tiff});
}
PictureTransferForms Codec<PictureTransferForms>::decode(const json& value) {
    if (!value.is_array() || value.size() != 2) {
        throw DecodeError("expected picture forms");
    }
    return PictureTransferForms{decodeValue<bool>(value[0]), decodeValue<bool>(value[1])};
}

// A type without an entry in kDroppedTypes goes out with an empty name, which decode refuses as
// unknown.
json Codec<DroppedPicture>::encode(const DroppedPicture& value) {
    std::string_view type;
    for (const auto& [each, name] : kDroppedTypes) {
        if (each == value.type) {
            type = name;
        }
    }
    return json::array({std::string(type), json::binary(value.bytes), value.width, value.height});
}
DroppedPicture Codec<DroppedPicture>::decode(const json& value) {
    if (!value.is_array() || value.size() != 4) {
        throw DecodeError("expected a dropped picture");
    }
    const std::string typeName = decodeValue<std::string>(value[0]);
    const auto type = std::find_if(kDroppedTypes.begin(), kDroppedTypes.end(),
                                   [&](const auto& entry) { return entry.second == typeName; });
    if (type == kDroppedTypes.end()) {
        throw DecodeError("unknown picture type");
    }
    DroppedPicture picture{type->first, decodeValue<std::vector<std::uint8_t>>(value[1]),
                           decodeValue<int>(value[2]), decodeValue<int>(value[3])};
    // Only raw pixels have a byte count that follows from their dimensions. For PNG, JPEG and TIFF
    // the width and height are passed on as received, checked only as ints.
    if (picture.type == DroppedPictureType::rgba) {
        checkPixels(picture.width, picture.height, picture.bytes.size());
    }
    return picture;
}

// The kind starts empty and is filled from the table. The "error" record is added only when the
// failure holds an error, and decodeFailure demands it for the quillory kind.
json encodeFailure(const Failure& failure) {
    json out = {{"kind", ""}, {"description", failure.description}};
    for (const auto& [kind, name] : kFailureKinds) {
        if (kind == failure.kind) {
            out["kind"] = std::string(name);
        }
    }
    if (failure.error) {
        const QuilloryError& error = *failure.error;
        // Every field is written whatever the error's case, because decodeFailure requires all
        // nine entries and throws when one is missing. A new field has to be added on both sides.
        out["error"] = {{"case", std::string(rawValue(error.errorCase()))},
                        {"text", error.text()},
                        {"detail", error.detail()},
                        {"durationSeconds", error.durationSeconds()},
                        {"targetBytes", error.targetBytes()},
                        {"actualBytes", error.actualBytes()},
                        {"posixCode", error.posixCode()},
                        {"sizeLimit", Codec<SizeLimit>::encode(error.sizeExcess().limit)},
                        {"sizeFigures", json::array({error.sizeExcess().first, error.sizeExcess().second})}};
    }
    return out;
}

// What else is required depends on the kind: nothing for cancelled, the "error" record for
// quillory, and "description" for the remaining two.
Failure decodeFailure(const json& value) {
    if (!value.is_object()) {
        throw DecodeError("expected a failure");
    }
    const std::string kindName = decodeValue<std::string>(required(value, "kind"));
    std::optional<Failure::Kind> kind;
    for (const auto& [each, name] : kFailureKinds) {
        if (name == kindName) {
            kind = each;
        }
    }
    if (!kind) {
        throw DecodeError("unknown failure kind");
    }
    // Returns before looking at any other entry, so a description sent along with a cancellation
    // is dropped.
    if (*kind == Failure::Kind::cancelled) {
        return Failure::cancelled();
    }
    if (*kind == Failure::Kind::quillory) {
        const json& error = required(value, "error");
        if (!error.is_object()) {
            throw DecodeError("expected an error");
        }
        // Kept at 64 bits because byte counts can pass the range of an int: a 3 GiB file is
        // 3221225472 bytes. posixCode goes through decodeValue<int> instead.
        const auto number = [&](const char* key) {
            const json& entry = required(error, key);
            if (!entry.is_number_integer()) {
                throw DecodeError(std::string("expected a whole number for ") + key);
            }
            return entry.get<std::int64_t>();
        };
        // The error is rebuilt from its fields, and the sent description is not used. C++ leaves
        // the order of evaluating arguments open, so with several bad entries the one named in the
        // DecodeError may differ between compilers.
        return Failure::from(QuilloryError::restored(
            decodeValue<QuilloryError::Case>(required(error, "case")),
            decodeValue<std::string>(required(error, "text")),
            decodeValue<std::string>(required(error, "detail")),
            decodeValue<double>(required(error, "durationSeconds")), number("targetBytes"),
            number("actualBytes"), decodeValue<int>(required(error, "posixCode")), sizeExcess(error)));
    }
    // Only fileSystem and other arrive here. They carry just their text, and an "error" record
    // sent with them is ignored.
    return Failure{*kind, std::nullopt, decodeValue<std::string>(required(value, "description"))};
}

} // namespace quillory::wire
