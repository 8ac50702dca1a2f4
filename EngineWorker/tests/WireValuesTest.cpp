// SPDX-License-Identifier: GPL-3.0-or-later
// Every operation's arguments and results cross the socket unchanged, file names that are not UTF-8
// included, and a failure keeps its case and payload.
#include "WireValues.h"
#include "EngineOperations.h"
#include "WireMessage.h"

#include <gtest/gtest.h>

using namespace quillory;
using namespace quillory::wire;

namespace {

// Through CBOR and back, as a call's arguments travel.
template <class... A> std::tuple<A...> roundTrip(const std::tuple<A...>& arguments) {
    // The id and the operation name are placeholders that are not compared; only the payload
    // matters here.
    const auto bytes = encode(Message::call(1, "op", encodeArguments(arguments)));
    const std::optional<Message> message = decode(bytes);
    EXPECT_TRUE(message.has_value());
    // The types to decode into are those of the tuple passed in, so a mismatch between encoder and
    // decoder shows as an exception or an unequal tuple.
    return decodeArguments<A...>(message->payload);
}

// 0xff occurs in no UTF-8 text, and 0xe9 would need continuation bytes where a space follows. A
// hex escape takes in every hex digit after it, so the space and the dot also serve to end the two
// escapes.
const std::filesystem::path kOddName = std::string("/tmp/caf\xe9 \xff.png"); // Latin-1 bytes, not UTF-8

} // namespace

// Each tuple stands for one argument list. std::tuple deduces the element types, so the literals
// have to be wrapped in a path or string where one is meant.
TEST(WireValues, ArgumentsOfEveryOperationRoundTrip) {
    const CutoutOptions cutout{true, 0.04, false};
    EXPECT_EQ(roundTrip(std::tuple(kOddName, cutout, std::filesystem::path("/out"))),
              std::tuple(kOddName, cutout, std::filesystem::path("/out")));
    EXPECT_EQ(roundTrip(std::tuple(kOddName, CompressionPreset::pdfEmail96DPI, kOddName)),
              std::tuple(kOddName, CompressionPreset::pdfEmail96DPI, kOddName));
    const std::vector<std::filesystem::path> inputs{kOddName, "/b.pdf"};
    EXPECT_EQ(roundTrip(std::tuple(inputs, CompressionPreset::pdfScreen144DPI, kOddName)),
              std::tuple(inputs, CompressionPreset::pdfScreen144DPI, kOddName));
    const BeautifyConfig config{"aurora_indigo", BeautifyAspectRatio::square1x1, CornerRadiusLevel::large,
                                0.1, 0.5};
    EXPECT_EQ(roundTrip(std::tuple(kOddName, config, 320.5)), std::tuple(kOddName, config, 320.5));
    // An absent value has to come back absent, not as an empty string; the next check covers the
    // same argument when it is set.
    EXPECT_EQ(roundTrip(std::tuple(kOddName, std::optional<std::string>())),
              std::tuple(kOddName, std::optional<std::string>()));
    EXPECT_EQ(roundTrip(std::tuple(kOddName, std::optional<std::string>("zh"))),
              std::tuple(kOddName, std::optional<std::string>("zh")));
}

TEST(WireValues, ResultsRoundTrip) {
    ProcessedArtifact artifact = ProcessedArtifact{Uuid::random(),
                                                   kOddName,
                                                   "/out/caf\xe9_compressed.png",
                                                   {DropActionKind::compress},
                                                   SizeDeltaMetrics{1000, 400},
                                                   std::string("text"),
                                                   {{ArtifactMetadataKey::preset, "imageWebP"}},
                                                   std::chrono::system_clock::now()};
    // Straight through encodeValue and decodeValue, without the message and CBOR step of
    // roundTrip. The fields are compared one by one; the actions, the text and the time are sent
    // but not compared.
    const ProcessedArtifact decoded = decodeValue<ProcessedArtifact>(encodeValue(artifact));
    EXPECT_EQ(decoded.id, artifact.id);
    EXPECT_EQ(decoded.sourceURL, artifact.sourceURL);
    EXPECT_EQ(decoded.outputURL, artifact.outputURL);
    EXPECT_EQ(decoded.sizeMetrics, artifact.sizeMetrics);
    EXPECT_EQ(decoded.metadata, artifact.metadata);

    // The line break in the text and the odd file name must both survive; here the whole value is
    // compared at once.
    RenameProposal proposal{
        kOddName, "2026-03_Invoice", "png", "Invoice\n128.00", "en", false, FileSignature{66, 1234, 5678}};
    EXPECT_EQ(decodeValue<RenameProposal>(encodeValue(proposal)), proposal);

    // Bytes above 127 would come back changed if they passed through a signed type on the way.
    const std::vector<std::uint8_t> bytes(100'000, 0xab);
    EXPECT_EQ(decodeValue<std::vector<std::uint8_t>>(encodeValue(bytes)), bytes);
    EXPECT_EQ(decodeValue<std::string>(encodeValue(std::string("line\nline"))), "line\nline");
}

// All four kinds are covered, and the quillory ones use different parts of the payload: a detail
// text, a duration with a byte count, and two byte counts.
TEST(WireValues, FailuresKeepTheirCaseAndPayload) {
    const std::vector<Failure> failures{
        Failure::cancelled(),
        Failure::from(QuilloryError::imageDecodingFailed("a.png", "png chunk")),
        Failure::from(QuilloryError::videoTooLongForTarget(61, 24'641'536)),
        Failure::from(QuilloryError::targetSizeUnreachable(9'646'899, 12'000'000)),
        Failure{Failure::Kind::fileSystem, std::nullopt, "The file “a.png” couldn’t be saved."},
        Failure{Failure::Kind::other, std::nullopt, "There isn't enough memory for this file."},
    };
    for (const Failure& failure : failures) {
        const Failure decoded = decodeFailure(encodeFailure(failure));
        EXPECT_EQ(decoded.kind, failure.kind);
        EXPECT_EQ(decoded.error, failure.error);
        EXPECT_EQ(decoded.description, failure.description);
        // The cancelled, fileSystem and other failures hold no error to look into. The detail is
        // compared by itself, so the check doesn't depend on whether == on the errors includes it.
        if (failure.error) {
            EXPECT_EQ(decoded.error->detail(), failure.error->detail());
        }
    }
}

TEST(WireValues, ValuesOfTheWrongTypeAreRefused) {
    using json = nlohmann::json;
    // A path has its own form on the wire, so a plain JSON string is not taken for one, even when
    // it is valid text.
    EXPECT_THROW((void)decodeValue<std::filesystem::path>(json("/tmp/a.png")), DecodeError);
    EXPECT_THROW((void)decodeValue<CompressionPreset>(json("imageFancy")), DecodeError);
    // Text that looks like a number is not converted.
    EXPECT_THROW((void)decodeValue<double>(json("1")), DecodeError);
    // Bytes are likewise not accepted as an array of numbers.
    EXPECT_THROW((void)decodeValue<std::vector<std::uint8_t>>(json::array({1, 2})), DecodeError);
    EXPECT_ANY_THROW((void)decodeValue<ProcessedArtifact>(json::object()));
    // Two arguments are asked for and one is there. The parentheses around the call keep the comma
    // between the template arguments from splitting the macro's argument.
    EXPECT_THROW((void)(decodeArguments<std::string, double>(json::array({"a"}))), DecodeError);
    // The case is unknown and the other fields are absent. Which of these is met first depends on
    // the order in which the arguments are evaluated, so the exception's type is left open.
    EXPECT_ANY_THROW((void)decodeFailure(json({{"kind", "quillory"}, {"error", {{"case", "noSuchCase"}}}})));
    // Refused for its kind, before the absent description is looked up.
    EXPECT_ANY_THROW((void)decodeFailure(json({{"kind", "strange"}})));
}
