// SPDX-License-Identifier: GPL-3.0-or-later
// Every operation's arguments and results cross the socket unchanged, file names that are not UTF-8
// included, and a failure keeps its case and payload.
#include "WireValues.h"
#include "EngineOperations.h"
#include "WireMessage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

using namespace quillory;
using namespace quillory::wire;

namespace {

// Through CBOR and back, as a call's arguments travel.
template <class... A> std::tuple<A...> roundTrip(const std::tuple<A...>& arguments) {
    // The arguments are wrapped in a real call message and turned into bytes, so the test covers
    // the difference between byte strings and texts in CBOR as well as the codecs. The id and the
    // operation name play no part in the result.
    const auto bytes = encode(Message::call(1, "op", encodeArguments(arguments)));
    const std::optional<Message> message = decode(bytes);
    EXPECT_TRUE(message.has_value());
    // The types are not on the wire: the reading side names them, and each one picks its codec. A
    // list of another length than the types throws.
    return decodeArguments<A...>(message->payload);
}

// The byte 0xff occurs in no valid UTF-8 text, so this name survives only as raw bytes. The space
// and the dot also end the hex escapes before them.
const std::filesystem::path kOddName = std::string("/tmp/caf\xe9 \xff.png"); // Latin-1 bytes, not UTF-8

} // namespace

TEST(WireValues, ArgumentsOfEveryOperationRoundTrip) {
    // Each tuple below stands for one argument list. Its element types are deduced from the
    // values, which is why paths and strings are spelled out as such: a bare literal would be
    // deduced as a character pointer.
    const CutoutOptions cutout{true, 0.04, false};
    EXPECT_EQ(roundTrip(std::tuple(kOddName, cutout, std::filesystem::path("/out"))),
              std::tuple(kOddName, cutout, std::filesystem::path("/out")));
    // The preset crosses as its raw text and is looked up again among the cases of its enum.
    EXPECT_EQ(roundTrip(std::tuple(kOddName, CompressionPreset::pdfEmail96DPI, kOddName)),
              std::tuple(kOddName, CompressionPreset::pdfEmail96DPI, kOddName));
    // A list of paths becomes an array in which each element is a byte string of its own, so the
    // odd name is kept inside a list too.
    const std::vector<std::filesystem::path> inputs{kOddName, "/b.pdf"};
    EXPECT_EQ(roundTrip(std::tuple(inputs, CompressionPreset::pdfScreen144DPI, kOddName)),
              std::tuple(inputs, CompressionPreset::pdfScreen144DPI, kOddName));
    const BeautifyConfig config{"aurora_indigo", BeautifyAspectRatio::square1x1, CornerRadiusLevel::large,
                                0.1, 0.5};
    // Three codecs in one call: bytes for the path, the record's own JSON coding for the config
    // and a finite number for the width.
    EXPECT_EQ(roundTrip(std::tuple(kOddName, config, 320.5)), std::tuple(kOddName, config, 320.5));
    // A missing value travels as null, which keeps it distinct from an empty text. A present one,
    // as in the next check, is coded just like a plain string.
    EXPECT_EQ(roundTrip(std::tuple(kOddName, std::optional<std::string>())),
              std::tuple(kOddName, std::optional<std::string>()));
    EXPECT_EQ(roundTrip(std::tuple(kOddName, std::optional<std::string>("zh"))),
              std::tuple(kOddName, std::optional<std::string>("zh")));
    EXPECT_EQ(roundTrip(std::tuple(kOddName, 256)), std::tuple(kOddName, 256));
    // No arguments still make a list, an empty one; decoding insists on a list of size zero.
    EXPECT_EQ(roundTrip(std::tuple<>()), std::tuple<>());
    // The two flags differ, so swapping them on the way would be noticed.
    const auto [file, forms] = roundTrip(std::tuple(kOddName, PictureTransferForms{false, true}));
    EXPECT_EQ(file, kOddName);
    EXPECT_FALSE(forms.png);
    EXPECT_TRUE(forms.tiff);
    // An encoded picture comes with sides of 0, while raw pixels must match their sides: 2 × 3
    // pixels of four bytes make 24.
    for (const DroppedPicture& dropped :
         {DroppedPicture{DroppedPictureType::jpeg, {0xff, 0xd8, 0xff}, 0, 0},
          DroppedPicture{DroppedPictureType::rgba, std::vector<std::uint8_t>(24, 7), 2, 3}}) {
        const auto [picture, folder, stem] = roundTrip(std::tuple(dropped, kOddName, std::string("Dropped")));
        EXPECT_EQ(picture.type, dropped.type);
        EXPECT_EQ(picture.bytes, dropped.bytes);
        EXPECT_EQ(std::pair(picture.width, picture.height), std::pair(dropped.width, dropped.height));
        EXPECT_EQ(stem, "Dropped");
    }
}

TEST(WireValues, ResultsRoundTrip) {
    // This test goes from value to JSON value and back without CBOR bytes in between. The artifact
    // has no codec of its own and takes the general one, which relies on the record's JSON coding.
    // In the output name the underscore ends the hex escape.
    ProcessedArtifact artifact = ProcessedArtifact{Uuid::random(),
                                                   kOddName,
                                                   "/out/caf\xe9_compressed.png",
                                                   {DropActionKind::compress},
                                                   SizeDeltaMetrics{1000, 400},
                                                   std::string("text"),
                                                   {{ArtifactMetadataKey::preset, "imageWebP"}},
                                                   std::chrono::system_clock::now()};
    const ProcessedArtifact decoded = decodeValue<ProcessedArtifact>(encodeValue(artifact));
    EXPECT_EQ(decoded.id, artifact.id);
    EXPECT_EQ(decoded.sourceURL, artifact.sourceURL);
    EXPECT_EQ(decoded.outputURL, artifact.outputURL);
    EXPECT_EQ(decoded.sizeMetrics, artifact.sizeMetrics);
    EXPECT_EQ(decoded.metadata, artifact.metadata);

    // Compared as a whole, so the line break in the text, the flag and the file signature must all
    // survive.
    RenameProposal proposal{
        kOddName, "2026-03_Invoice", "png", "Invoice\n128.00", "en", false, FileSignature{66, 1234, 5678}};
    EXPECT_EQ(decodeValue<RenameProposal>(encodeValue(proposal)), proposal);

    // A vector of bytes has its own codec, and the general list codec excludes it. The 100,000
    // bytes therefore cross as one byte string and not as a list of numbers.
    const std::vector<std::uint8_t> bytes(100'000, 0xab);
    EXPECT_EQ(decodeValue<std::vector<std::uint8_t>>(encodeValue(bytes)), bytes);
    EXPECT_EQ(decodeValue<std::string>(encodeValue(std::string("line\nline"))), "line\nline");

    // 3 × 2 pixels of four bytes each give the 24 bytes that decoding checks against the sides.
    const RasterPicture picture{3, 2, std::vector<std::uint8_t>(24, 0x40)};
    const RasterPicture decodedPicture = decodeValue<RasterPicture>(encodeValue(picture));
    EXPECT_EQ(std::tuple(decodedPicture.width, decodedPicture.height, decodedPicture.rgba),
              std::tuple(picture.width, picture.height, picture.rgba));
    // With only the PNG form filled in, the empty TIFF form must come back empty and not be
    // refused.
    const PictureTransferData data{std::vector<std::uint8_t>(5, 1), {}};
    const PictureTransferData decodedData = decodeValue<PictureTransferData>(encodeValue(data));
    EXPECT_EQ(decodedData.png, data.png);
    EXPECT_TRUE(decodedData.tiff.empty());
}

// A new error case has to be added to the list here, or the count at the end of the loop fails.
TEST(WireValues, EveryErrorCaseCrossesWithItsTextDetailAndCause) {
    // One error of every case, with the payloads the engines give them; the card reads the same text on
    // either side of the socket.
    const std::vector<QuilloryError> errors{
        QuilloryError::unsupportedFileType("a.xyz"),
        QuilloryError::fileNotReadable("a.png"),
        QuilloryError::imageDecodingFailed("a.png", "png chunk"),
        QuilloryError::noForegroundSubjectDetected(),
        QuilloryError::renderPipelineFailed("mask"),
        QuilloryError::encodingFailed("webp"),
        QuilloryError::outputWriteFailed("photo.jpg", ENOSPC),
        QuilloryError::outputWriteFailed("BED37956.jpg", EROFS).concerning("photo.jpg"),
        QuilloryError::outputWriteFailed("photo.jpg"),
        QuilloryError::videoHasNoVideoTrack(),
        QuilloryError::videoTooLongForTarget(61.5, 24'641'536),
        QuilloryError::targetSizeUnreachable(9'646'899, 12'000'000),
        QuilloryError::pdfLoadFailed("a.pdf", "xref"),
        QuilloryError::fileTooLarge("wide.png", {SizeLimit::picturePixels, 20000, 20000}),
        QuilloryError::fileTooLarge("bomb.pdf", {SizeLimit::pdfContent, 536870912, 0}),
        QuilloryError::noTextRecognized(),
        QuilloryError::renameAccessDenied("Documents"),
        QuilloryError::renameSourceMissing("a.png"),
        QuilloryError::nothingToUndo(),
        QuilloryError::subjectModelMissing("/usr/share/quillory/models/isnet-768.onnx: not found"),
        QuilloryError::engineStopped("photo.heic", "ended by signal 9"),
        QuilloryError::processingTimeExceeded("big.pdf"),
    };
    // A set, because some cases appear more than once with different payloads: the three
    // outputWriteFailed errors count as one.
    std::set<QuilloryError::Case> covered;
    for (const QuilloryError& error : errors) {
        covered.insert(error.errorCase());
        const Failure decoded = decodeFailure(encodeFailure(Failure::from(error)));
        // Checked before the error is read, since only a failure of this kind carries one.
        ASSERT_EQ(decoded.kind, Failure::Kind::quillory) << error.what();
        ASSERT_TRUE(decoded.error.has_value());
        EXPECT_EQ(*decoded.error, error) << error.what();
        // Detail and cause are compared on their own as well, so losing one shows up by name
        // whatever equality takes into account.
        EXPECT_EQ(decoded.error->detail(), error.detail()) << error.what();
        EXPECT_EQ(decoded.error->posixCode(), error.posixCode()) << error.what();
        // The reading side builds this text anew from case and payload. It can match here because
        // both sides run in one process and so in one language.
        EXPECT_EQ(decoded.error->localizedDescription(), error.localizedDescription());
        // Compares the characters; the two pointers belong to different objects.
        EXPECT_STREQ(decoded.error->what(), error.what());
    }
    // Measured against the enum's own table of cases, so the test cannot fall behind when the enum
    // grows.
    EXPECT_EQ(covered.size(), EnumTraits<QuilloryError::Case>::cases.size())
        << "an error case is missing here";

    // These failures carry no error to describe again, so the description itself has to travel,
    // curly quotes included.
    for (const Failure& failure :
         {Failure::cancelled(),
          Failure{Failure::Kind::fileSystem, std::nullopt, "The file “a.png” couldn’t be saved."},
          Failure{Failure::Kind::other, std::nullopt, "There isn't enough memory for this file."}}) {
        const Failure decoded = decodeFailure(encodeFailure(failure));
        EXPECT_EQ(decoded.kind, failure.kind);
        EXPECT_EQ(decoded.description, failure.description);
    }
}

TEST(WireValues, ValuesOfTheWrongTypeAreRefused) {
    using json = nlohmann::json;
    // The same characters as a JSON text are refused: a path is accepted only as a byte string.
    EXPECT_THROW((void)decodeValue<std::filesystem::path>(json("/tmp/a.png")), DecodeError);
    EXPECT_THROW((void)decodeValue<CompressionPreset>(json("imageFancy")), DecodeError);
    // A client of an older build names the smart preset by its former raw value.
    EXPECT_EQ(decodeValue<CompressionPreset>(json("imageSmartLossless")), CompressionPreset::imageSmart);
    // A text that looks like a number is not converted.
    EXPECT_THROW((void)decodeValue<double>(json("1")), DecodeError);
    // A list of small numbers is not taken for bytes, even though each would fit in one.
    EXPECT_THROW((void)decodeValue<std::vector<std::uint8_t>>(json::array({1, 2})), DecodeError);
    // Any exception will do here, because a record's own coding reports its errors with its own
    // types and not with DecodeError.
    EXPECT_ANY_THROW((void)decodeValue<ProcessedArtifact>(json::object()));
    // The number of arguments is checked before any of them is decoded. The extra parentheses keep
    // the comma between the template arguments from splitting the macro's argument.
    EXPECT_THROW((void)(decodeArguments<std::string, double>(json::array({"a"}))), DecodeError);
    // An unknown case inside a known kind is refused, and so is an unknown kind in the next check.
    EXPECT_ANY_THROW((void)decodeFailure(json({{"kind", "quillory"}, {"error", {{"case", "noSuchCase"}}}})));
    EXPECT_ANY_THROW((void)decodeFailure(json({{"kind", "strange"}})));
    // Pictures whose size doesn't match their pixels, and picture types nobody declared.
    EXPECT_THROW((void)decodeValue<RasterPicture>(json::array({4, 4, json::binary({1, 2, 3})})), DecodeError);
    // Two negative sides multiply to a positive 4, so the product alone would not give them away.
    EXPECT_THROW((void)decodeValue<RasterPicture>(json::array({-1, -4, json::binary({})})), DecodeError);
    EXPECT_THROW((void)decodeValue<DroppedPicture>(json::array({"psd", json::binary({1}), 0, 0})),
                 DecodeError);
    // 65536 × 65536 is 2^32, which wraps to 0 in 32 bits. The comparison with the byte count only
    // means something in a wider type.
    EXPECT_THROW((void)decodeValue<DroppedPicture>(json::array({"rgba", json::binary({1}), 65536, 65536})),
                 DecodeError);
    // A fraction is refused, not cut down to 1.
    EXPECT_THROW((void)decodeValue<int>(json(1.5)), DecodeError);
}
