// SPDX-License-Identifier: GPL-3.0-or-later
// A program that links no engine gets working engines from the engine-stack module, loaded on first use.
// This test binary links only the shared models, like the application's start-up path.
#include "EngineStack.h"

#include "BoundedWait.h"
#include "LoadableModule.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quillory;

namespace {

// An 8 x 8 RGB picture.
const std::string kPicture("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08"
                           "\x00\x00\x00\x08\x08\x02\x00"
                           "\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x6a\x49\x44\x41\x54\x78\xda\x15\x8c\x41\x11"
                           "\x00\x41\x0c\xc2\xaa\xa4\x4a"
                           "\x50\x12\x25\x55\x82\x12\x94\xa0\xe8\xf6\x78\x92\x4c\x66\x86\x1d\x34\x30\xdc\xe0"
                           "\x21\x43\x87\x99\x65\x17\x2d"
                           "\x2c\xb7\x78\xc9\xd2\x7d\x40\xac\x90\x40\x9c\xb0\x88\xa8\x1e\xf8\xd5\x77\xfe\x3b"
                           "\x30\x04\xfa\xc2\x73\xec\xa1"
                           "\xfb\xef\x3b\x7c\xe4\xe8\x3d\x60\xd6\xc8\xbf\x7c\xc6\x26\xa6\x7e\x20\x6c\x50\xfe"
                           "\xc4\x05\x87\x84\xe6\x81\xb2"
                           "\x45\xfd\xc3\x57\x5c\x52\x5a\x3e\x03\x7f\x4b\x01\x1b\x02\x6a\x45\x00\x00\x00\x00"
                           "\x49\x45\x4e\x44\xae\x42\x60"
                           "\x82",
                           163);

} // namespace

// The order matters: isLoaded() is read once after two engines are made and again after
// compress(). The first check holds only while nothing else in the same process has loaded the
// stack, so a test that uses an engine must not run before this one.
TEST(EngineStack, EnginesLoadTheStackOnFirstUseAndWork) {
    const test::TestFolder folder;
    const auto picture = folder.write("photo.png", kPicture);
    const auto compressor = makeLazyCompressor();
    const auto beautifier = makeLazyBeautifier();
    EXPECT_FALSE(EngineStack::isLoaded()) << "making the engines loads nothing";

    // The engine reports through the completion it is given; boundedOutcome turns that into a
    // value holding either the result or a Failure.
    const auto compressed = test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        compressor->compress(
            picture, CompressionPreset::imageStripExifOnly, folder / "out", [](double) {}, {},
            std::move(done));
    });
    // ASSERT rather than EXPECT: on a failure the std::get calls below would throw for the wrong
    // alternative. The message is evaluated only when the check fails, so reading the Failure
    // there is fine.
    ASSERT_TRUE(succeeded(compressed)) << std::get<Failure>(compressed).description;
    EXPECT_TRUE(EngineStack::isLoaded());
    EXPECT_TRUE(std::filesystem::exists(std::get<ProcessedArtifact>(compressed).outputURL));
    // The output goes to a folder of its own, and the source must still hold the same bytes
    // afterwards.
    EXPECT_EQ(test::readFile(picture), kPicture);

    // Another engine of the loaded stack, and errors come back as the engines give them.
    const BeautifyConfig config{"aurora_indigo", BeautifyAspectRatio::automatic, CornerRadiusLevel::medium,
                                0.1, 0.5};
    const auto preview =
        test::boundedOutcome<std::vector<std::uint8_t>>([&](Completion<std::vector<std::uint8_t>> done) {
            beautifier->renderPreview(picture, config, 64, {}, std::move(done));
        });
    ASSERT_TRUE(succeeded(preview)) << std::get<Failure>(preview).description;
    // Index 0 is the success alternative, shorter to write than the vector type. Only the presence
    // of more than 8 bytes is checked, not what the preview shows.
    EXPECT_GT(std::get<0>(preview).size(), 8u);
    const auto missing = test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        // The processor is a temporary: this handle to it is gone at the end of the statement,
        // whether or not the completion has run by then. The input is never written, so the call
        // has to fail.
        makeLazyCutoutProcessor()->process(folder / "missing.png", CutoutOptions{false, 0.04, false},
                                           folder / "out", {}, std::move(done));
    });
    ASSERT_FALSE(succeeded(missing));
    // A Failure may carry no QuilloryError, so the optional is checked before it is read.
    ASSERT_TRUE(std::get<Failure>(missing).error.has_value());
    // The error's text is the bare file name, without the test folder's path.
    EXPECT_EQ(std::get<Failure>(missing).error->text(), "missing.png");

    // The picture engine, which the application's windows and clipboard use.
    const auto thumbnail = test::boundedOutcome<RasterPicture>([&](Completion<RasterPicture> done) {
        // The source is 8 x 8, so a limit of 4 halves it to 4 x 4.
        makeLazyPictureProvider()->picture(picture, 4, {}, std::move(done));
    });
    ASSERT_TRUE(succeeded(thumbnail)) << std::get<Failure>(thumbnail).description;
    EXPECT_EQ(std::get<RasterPicture>(thumbnail).width, 4);
    // Four bytes a pixel and no padding between rows: 4 x 4 x 4 = 64 bytes.
    EXPECT_EQ(std::get<RasterPicture>(thumbnail).rgba.size(), 4u * 4 * 4);
}

TEST(LoadableModule, AModuleThatIsNotThereIsAnErrorNotACrash) {
    // Exceptions derived from std::runtime_error pass too. The cast drops the return value, which
    // is of no interest here.
    EXPECT_THROW((void)LoadableModule::entryPoint("libquillory-no-such-module.so", "entry"),
                 std::runtime_error);
    EXPECT_FALSE(LoadableModule::searchPath().empty());
}
