// SPDX-License-Identifier: GPL-3.0-or-later
#include "BeautifyConfig.h"
#include "CompressionPreset.h"
#include "CutoutOptions.h"
#include "MediaKind.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quillory;

TEST(MediaKind, NamesOfMissingFilesAreClassifiedByExtensionInAnyCase) {
    const test::TestFolder folder;
    // None of these files is created, so the name is all there is to go by. A known extension
    // outside the three media kinds, an unknown one and a missing one all end as other.
    const std::pair<const char*, MediaKind> cases[] = {
        {"shot.PNG", MediaKind::image},   {"a.jpeg", MediaKind::image}, {"a.HEIC", MediaKind::image},
        {"a.webp", MediaKind::image},     {"a.gif", MediaKind::image},  {"a.tiff", MediaKind::image},
        {"a.bmp", MediaKind::image},      {"clip.MOV", MediaKind::video}, {"clip.mp4", MediaKind::video},
        {"clip.mkv", MediaKind::video},   {"doc.Pdf", MediaKind::pdf},  {"song.mp3", MediaKind::other},
        {"notes.txt", MediaKind::other},  {"archive.zip", MediaKind::other}, {"README", MediaKind::other},
        {"x.qqqunknown", MediaKind::other},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(mediaKindForFile(folder / name), expected) << name;
    }
}

TEST(MediaKind, AnExistingFilesOwnContentDecides) {
    const test::TestFolder folder;
    // The length is given because the data contains zero bytes; without it the string would end at
    // the first of them.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
    // Neither ".dat" nor a missing extension suggests an image, so the answer can come only from
    // the bytes.
    EXPECT_EQ(mediaKindForFile(folder.write("picture.dat", png)), MediaKind::image);
    EXPECT_EQ(mediaKindForFile(folder.write("noextension", png)), MediaKind::image);
    EXPECT_EQ(mediaKindForFile(folder.path()), MediaKind::other); // a folder
}

TEST(MediaKind, KindsOfManyFilesArriveInOrderOffTheCallersThread) {
    const test::TestFolder folder;
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
    // Two files exist and two are only names, so one list uses both content and extension. The
    // result must keep the order of the input.
    const std::vector<std::filesystem::path> files{folder.write("a.dat", png), folder / "clip.mov",
                                                   folder.write("doc.pdf", "%PDF-1.4\n"),
                                                   folder / "notes.txt"};
    ManualExecutor pool;
    std::optional<Outcome<std::vector<MediaKind>>> kinds;
    mediaKindsForFiles(files, pool, {},
                       [&](Outcome<std::vector<MediaKind>> outcome) { kinds = std::move(outcome); });
    // The call only queues the work: no result may arrive before the executor runs.
    EXPECT_FALSE(kinds);
    pool.runAll();
    // The optional is tested first, since reading it without a delivered outcome would be
    // undefined.
    ASSERT_TRUE(kinds && succeeded(*kinds));
    EXPECT_EQ(std::get<0>(*kinds),
              (std::vector<MediaKind>{MediaKind::image, MediaKind::video, MediaKind::pdf, MediaKind::other}));

    std::stop_source stop;
    // The stop is requested before the call, so the work is already cancelled when it runs.
    stop.request_stop();
    mediaKindsForFiles(files, pool, stop.get_token(),
                       [&](Outcome<std::vector<MediaKind>> outcome) { kinds = std::move(outcome); });
    pool.runAll();
    // The callback must run even after cancellation. If it did not, kinds would still hold the
    // earlier success and this check would fail.
    ASSERT_FALSE(succeeded(*kinds));
    EXPECT_TRUE(std::get<Failure>(*kinds).isCancellation());
}

// A folder is no image, video or PDF whatever its name says, and so offers nothing but the shelf.
TEST(MediaKind, AFolderNamedLikeAMediaFileIsOther) {
    const test::TestFolder folder;
    for (const char* name : {"Album.png", "Clips.mov", "Scans.PDF", "Holiday.heic"}) {
        std::filesystem::create_directory(folder / name);
        EXPECT_EQ(mediaKindForFile(folder / name), MediaKind::other) << name;
        // The link's own name ends like a media file as well, so the result depends on following
        // it to the folder.
        std::filesystem::create_directory_symlink(folder / name, folder / (std::string("link to ") + name));
        EXPECT_EQ(mediaKindForFile(folder / (std::string("link to ") + name)), MediaKind::other) << name;
    }
    // The kind decides what is offered, so classing a folder as an image would wrongly allow
    // compressing it.
    EXPECT_EQ(supportedActions(mediaKindForFile(folder / "Album.png")), std::set{DropActionKind::shelf});
}

TEST(MediaKind, SupportedActionsAndPresetsPerKind) {
    using enum DropActionKind;
    EXPECT_EQ(supportedActions(MediaKind::image), (std::set{shelf, cutout, compress, beautify, smartRename}));
    EXPECT_EQ(supportedActions(MediaKind::video), (std::set{shelf, compress}));
    EXPECT_EQ(supportedActions(MediaKind::pdf), (std::set{shelf, compress, smartRename}));
    EXPECT_EQ(supportedActions(MediaKind::other), (std::set{shelf}));
    // A vector, so the order is part of the contract. The shelf is left out because it does not
    // process the file.
    EXPECT_EQ(processingActions(), (std::vector{cutout, compress, beautify, smartRename}));

    using enum CompressionPreset;
    EXPECT_EQ(presetsFor(MediaKind::image),
              (std::vector{imageSmart, imageWebP, imageExtreme, imageStripExifOnly}));
    EXPECT_EQ(presetsFor(MediaKind::video), (std::vector{videoDiscord10MB, videoEmail25MB, videoWeChatHD, videoToGIF}));
    EXPECT_EQ(presetsFor(MediaKind::pdf), (std::vector{pdfScreen144DPI, pdfEmail96DPI}));
    EXPECT_TRUE(presetsFor(MediaKind::other).empty());
    // The default is not always the first of the list: for video it is the third, so it cannot be
    // replaced by taking the front.
    EXPECT_EQ(defaultPresetFor(MediaKind::image), imageSmart);
    EXPECT_EQ(defaultPresetFor(MediaKind::video), videoWeChatHD);
    EXPECT_EQ(defaultPresetFor(MediaKind::pdf), pdfScreen144DPI);
    // Other has no presets and therefore no default; callers must handle the empty result.
    EXPECT_EQ(defaultPresetFor(MediaKind::other), std::nullopt);
}

TEST(CompressionPreset, OnlyTheSizeLimitedVideoPresetsHaveTargets) {
    for (CompressionPreset preset : allCases<CompressionPreset>()) {
        const CompressionPresetFacts& facts = presetFacts(preset);
        // Each entry must name the preset it was looked up by, which catches a table that has
        // slipped out of step with the enumeration.
        EXPECT_EQ(facts.preset, preset);
        const bool limited =
            preset == CompressionPreset::videoDiscord10MB || preset == CompressionPreset::videoEmail25MB;
        EXPECT_EQ(facts.strictTargetBytes.has_value(), limited) << rawValue(preset);
        EXPECT_EQ(facts.platformLimitBytes.has_value(), limited) << rawValue(preset);
    }
    // The target stays below the limit to leave room. The limit is 10 x 1024 x 1024 = 10,485,760
    // and 92 percent of it, rounded down, is 9,646,899. The email preset uses 94 percent of
    // 26,214,400.
    EXPECT_EQ(presetFacts(CompressionPreset::videoDiscord10MB).strictTargetBytes, 9'646'899);
    EXPECT_EQ(presetFacts(CompressionPreset::videoDiscord10MB).platformLimitBytes, 10'485'760);
    EXPECT_EQ(presetFacts(CompressionPreset::videoEmail25MB).strictTargetBytes, 24'641'536);
    EXPECT_EQ(presetFacts(CompressionPreset::videoEmail25MB).platformLimitBytes, 26'214'400);
    // The preset is filed under what goes in, a video, even though a GIF file itself counts as an
    // image.
    EXPECT_EQ(presetFacts(CompressionPreset::videoToGIF).mediaKind, MediaKind::video);
}

TEST(Vocabulary, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(fromRawValue<DropActionKind>("compress"), DropActionKind::compress);
    EXPECT_EQ(fromRawValue<DropActionKind>("Compress"), std::nullopt);
    // The stored text is "auto" although the enumerator is called automatic, so the text cannot be
    // derived from the name.
    EXPECT_EQ(fromRawValue<BeautifyAspectRatio>("auto"), BeautifyAspectRatio::automatic);
    EXPECT_EQ(rawValue(BeautifyAspectRatio::automatic), "auto");
    // Four for images, four for video and two for PDF. A new preset must be added here and to its
    // kind's list.
    EXPECT_EQ(allCases<CompressionPreset>().size(), 10u);
    EXPECT_EQ(rawValue(CompressionPreset::pdfEmail96DPI), "pdfEmail96DPI");
    EXPECT_EQ(fromRawValue<CompressionPreset>("videoToGIF"), CompressionPreset::videoToGIF);
    EXPECT_EQ(fromRawValue<CompressionPreset>("VideoToGIF"), std::nullopt);
    // The smart preset's former raw value is still read, and only the new one is written.
    EXPECT_EQ(fromRawValue<CompressionPreset>("imageSmartLossless"), CompressionPreset::imageSmart);
    EXPECT_EQ(fromRawValue<CompressionPreset>("imageSmart"), CompressionPreset::imageSmart);
    EXPECT_EQ(rawValue(CompressionPreset::imageSmart), "imageSmart");
    // The former spelling is matched by case too.
    EXPECT_EQ(fromRawValue<CompressionPreset>("imagesmartlossless"), std::nullopt);
    // Automatic has no fixed ratio, so the result must be checked before it is read, as the lines
    // below do only for fixed shapes.
    EXPECT_EQ(ratio(BeautifyAspectRatio::automatic), std::nullopt);
    EXPECT_DOUBLE_EQ(*ratio(BeautifyAspectRatio::landscape16x9), 1.7777777777777777);
    EXPECT_DOUBLE_EQ(*ratio(BeautifyAspectRatio::portrait3x4), 0.75);
    EXPECT_DOUBLE_EQ(shortEdgeFraction(CornerRadiusLevel::large), 0.04);
}

// Decoding these records alone is strict and throws on any gap. That differs from the tolerant
// reading of the whole preferences, where a partial beautifyConfig gives way to the default one.
TEST(SettingsRecords, DecodeRequiresEveryKeyAndKnownTexts) {
    const BeautifyConfig config{"mesh_sunset", BeautifyAspectRatio::square1x1, CornerRadiusLevel::small, 0.2, 0.5};
    const nlohmann::json coded = config;
    EXPECT_EQ(coded.at("aspectRatio"), "square1x1");
    EXPECT_EQ(coded.get<BeautifyConfig>(), config);

    for (const char* key : {"presetID", "aspectRatio", "cornerRadiusLevel", "paddingRatio", "shadowIntensity"}) {
        // Each pass starts from the complete record, so exactly one key is missing and each is
        // shown to be required by itself.
        nlohmann::json missing = coded;
        missing.erase(key);
        EXPECT_THROW((void)missing.get<BeautifyConfig>(), nlohmann::json::exception) << key;
    }
    nlohmann::json unknown = coded;
    // The key is present and has the right type, but the text names no known level. It must throw
    // and not pick a default.
    unknown["cornerRadiusLevel"] = "huge";
    EXPECT_THROW((void)unknown.get<BeautifyConfig>(), nlohmann::json::exception);

    const CutoutOptions options{true, 0.04, false};
    const nlohmann::json codedOptions = options;
    EXPECT_EQ(codedOptions.get<CutoutOptions>(), options);
    nlohmann::json wrongType = codedOptions;
    // Text is not converted to a Boolean, whatever it says.
    wrongType["trimTransparentEdges"] = "yes";
    EXPECT_THROW((void)wrongType.get<CutoutOptions>(), nlohmann::json::exception);
}
