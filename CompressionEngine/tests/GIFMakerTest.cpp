// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cancellation.h"
#include "QuilloryError.h"
#include "Video/VideoGIFMaker.h"
#include "Video/VideoSourceInfo.h"
#include "VideoFixtures.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace quillory;
using namespace quillory::videotest;

namespace {

// What summarize() extracts for the tests to compare. Delays are in centiseconds, one per graphic
// control extension, and are counted apart from images.
struct GIFSummary {
    int width = 0;
    int height = 0;
    int loops = -1; // -1: no loop extension
    std::vector<int> delays;
    int images = 0;
};

// Reads the structure of a GIF: screen size, the loop extension, frame delays and image count.
GIFSummary summarize(const std::filesystem::path& path) {
    const auto bytes = readBytes(path);
    GIFSummary summary;
    // The 6-byte signature and the 7-byte logical screen descriptor make up the 13 bytes. On a
    // mismatch the default summary is returned and the test runs on with its failure recorded.
    if (bytes.size() < 13 || std::string(bytes.begin(), bytes.begin() + 6) != "GIF89a") {
        ADD_FAILURE() << "not a GIF89a";
        return summary;
    }
    // GIF stores 16-bit numbers low byte first: 0x40 0x01 reads as 64 + 256 = 320.
    const auto u16 = [&](std::size_t at) { return bytes[at] | (bytes[at + 1] << 8); };
    summary.width = u16(6);
    summary.height = u16(8);
    std::size_t at = 13;
    // The top bit says a global colour table follows, and the low three bits n give its length as
    // 3 * 2^(n+1) bytes. For n = 7 that is 3 << 8 = 768 bytes to step over.
    if (bytes[10] & 0x80) {
        at += 3u << ((bytes[10] & 7) + 1);
    }
    // Data comes as a length byte followed by that many bytes, repeated until a zero length. The
    // result is the position just after that zero.
    const auto skipSubBlocks = [&](std::size_t position) {
        while (position < bytes.size() && bytes[position] != 0) {
            position += bytes[position] + 1u;
        }
        return position + 1;
    };
    // 0x3B is the trailer that ends a GIF.
    while (at < bytes.size() && bytes[at] != 0x3B) {
        if (bytes[at] == 0x21) {
            const int label = bytes[at + 1];
            if (label == 0xF9) {
                // The delay follows the introducer, label, block size and flags, one byte each.
                summary.delays.push_back(u16(at + 4));
            } else if (label == 0xFF && std::string(bytes.begin() + static_cast<long>(at) + 3,
                                                    bytes.begin() + static_cast<long>(at) + 14) == "NETSCAPE2.0") {
                // The 11-byte identifier fills offsets 3 to 13, then come a sub-block length and
                // an id byte, so the loop count sits at 16. A count of 0 means forever.
                summary.loops = u16(at + 16);
            }
            // Both kinds of extension have their first length byte at offset 2, so one skip serves
            // them and any unknown label too.
            at = skipSubBlocks(at + 2);
        } else if (bytes[at] == 0x2C) {
            ++summary.images;
            // The last byte of the 10-byte image descriptor announces a local colour table,
            // encoded like the global one.
            const int packed = bytes[at + 9];
            at += 10;
            if (packed & 0x80) {
                at += 3u << ((packed & 7) + 1);
            }
            // The extra byte is the LZW minimum code size, which stands before the image's
            // sub-blocks.
            at = skipSubBlocks(at + 1);
        } else {
            ADD_FAILURE() << "unexpected block " << int(bytes[at]);
            break;
        }
    }
    return summary;
}

std::filesystem::path tinyClip(const TemporaryFolder& folder, const std::string& name, double seconds,
                               double rate = 10, int width = 16, int height = 16) {
    ClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frameRate = rate;
    spec.seconds = seconds;
    spec.source = "testsrc";
    return makeClip(folder / name, spec);
}

} // namespace

TEST(GIFMaker, PixelSizesFrameCountsAndDelays) {
    // The longer side is expected to shrink to 640 and smaller frames to stay as they are. For
    // 720x480 the height is 480 * 640 / 720 = 426.7, so 427; 1000x1 would come to 0.64 but no side
    // may drop below 1.
    const struct {
        double width;
        double height;
        std::int64_t expectedWidth;
        std::int64_t expectedHeight;
    } sizes[] = {{1920, 1080, 640, 360}, {1080, 1920, 360, 640}, {720, 480, 640, 427},
                 {400, 300, 400, 300},   {1000, 1, 640, 1},      {0, 0, 1, 1}};
    for (const auto& c : sizes) {
        EXPECT_EQ(gifPixelSize(c.width, c.height), std::pair(c.expectedWidth, c.expectedHeight)) << c.width;
    }
    // Twelve frames a second, so 10.5 s gives 126, capped at 180 frames for 15 s. Zero, negative
    // and NaN durations still give one frame.
    const struct {
        double duration;
        std::int64_t frames;
    } counts[] = {{0, 1}, {0.05, 1}, {1, 12}, {10.5, 126}, {15, 180}, {3600, 180}, {-1, 1}, {std::nan(""), 1}};
    for (const auto& c : counts) {
        EXPECT_EQ(gifFrameCount(c.duration), c.frames) << c.duration;
    }
    // A twelfth of a second is 8.33 centiseconds, which a GIF cannot store. Mixing eights and
    // nines makes each group of twelve add up to exactly 100.
    const std::vector<int> pattern{8, 9, 8, 8, 9, 8, 8, 9, 8, 8, 9, 8};
    for (std::int64_t i = 0; i < 36; ++i) {
        EXPECT_EQ(gifFrameDelayCentiseconds(i), pattern[static_cast<std::size_t>(i % 12)]) << i;
    }
}

TEST(GIFMaker, OneSecondMakesTwelveFramesLastingOneSecondLoopingForever) {
    TemporaryFolder folder;
    const auto clip = tinyClip(folder, "clip.mp4", 1, 30, 320, 240);
    std::vector<double> reports;
    const auto staged = makeGIF(clip, folder.path(), [&](double p) { reports.push_back(p); }, {});
    EXPECT_EQ(staged.fileExtension, "gif");
    EXPECT_TRUE(staged.metadata.empty());
    const auto gif = summarize(staged.fileURL);
    EXPECT_EQ(gif.width, 320);
    EXPECT_EQ(gif.height, 240);
    EXPECT_EQ(gif.loops, 0);
    EXPECT_EQ(gif.images, 12);
    EXPECT_EQ(std::accumulate(gif.delays.begin(), gif.delays.end(), 0), 100);
    // An assertion rather than an expectation, because front() and back() on an empty vector are
    // undefined.
    ASSERT_FALSE(reports.empty());
    // The first report comes after one of twelve frames, on a scale that tops out at 0.95.
    EXPECT_DOUBLE_EQ(reports.front(), 0.95 / 12);
    EXPECT_LE(reports.back(), 0.95);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

TEST(GIFMaker, LongSourcesAreCutAt15SecondsAndSayHowLongTheyWere) {
    TemporaryFolder folder;
    // The entry holds the source's length rounded to whole seconds, so 15.4 gives "15" although
    // the clip was cut, and exactly 15 gives none. At 0.1 s, 1.2 frames round up to 2.
    const struct {
        double seconds;
        const char* truncated; // nullptr: no entry
        int frames;
    } cases[] = {{0.1, nullptr, 2}, {15, nullptr, 180}, {15.4, "15", 180}, {15.5, "16", 180}, {20, "20", 180}};
    for (const auto& c : cases) {
        const auto clip = tinyClip(folder, "clip" + std::to_string(c.seconds) + ".mp4", c.seconds);
        const auto staged = makeGIF(clip, folder.path(), {}, {});
        const auto gif = summarize(staged.fileURL);
        EXPECT_EQ(gif.images, c.frames) << c.seconds;
        if (c.truncated == nullptr) {
            EXPECT_FALSE(staged.metadata.contains("truncatedSeconds")) << c.seconds;
        } else {
            EXPECT_EQ(staged.metadata.at("truncatedSeconds"), c.truncated) << c.seconds;
        }
    }
}

TEST(GIFMaker, AVeryShortClipIsOneFrame) {
    TemporaryFolder folder;
    const auto clip = tinyClip(folder, "blink.mp4", 0.05, 20);
    const auto gif = summarize(makeGIF(clip, folder.path(), {}, {}).fileURL);
    EXPECT_EQ(gif.images, 1);
    // The lone frame takes the first delay of the pattern, 8.
    EXPECT_EQ(gif.delays, std::vector<int>{8});
}

TEST(GIFMaker, GapsInTheSourceRepeatThePreviousPicture) {
    TemporaryFolder folder;
    ClipSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.frameRate = 10;
    spec.seconds = 2;
    spec.source = "testsrc";
    // Five frames, then nothing until 1.5 s: the requests in between have no frame of their own.
    spec.extra = {"-vf", "setpts='if(lt(N,5),N,N+10)/10/TB'", "-fps_mode", "passthrough"};
    const auto clip = makeClip(folder / "gap.mp4", spec);
    // The shifted timestamps stretch the clip beyond the 2 seconds in the spec, so the expected
    // count comes from the duration the loader reads.
    const auto info = loadVideoSourceInfo(clip, "gap.mp4");
    const auto gif = summarize(makeGIF(clip, folder.path(), {}, {}).fileURL);
    EXPECT_EQ(gif.images, gifFrameCount(info.durationSeconds));
}

TEST(GIFMaker, PhoneVideosComeOutUpright) {
    TemporaryFolder folder;
    const auto clip = tinyClip(folder, "phone.mp4", 0.2, 10, 128, 72);
    // The stored frames remain 128x72 and only the display rotation changes, so the swapped sides
    // below show that it was applied.
    setQuarterTurn(clip, 72);
    const auto gif = summarize(makeGIF(clip, folder.path(), {}, {}).fileURL);
    EXPECT_EQ(gif.width, 72);
    EXPECT_EQ(gif.height, 128);
}

TEST(GIFMaker, FailuresAndCancellationLeaveNoGIF) {
    TemporaryFolder folder;
    const auto workFolder = folder / "work";
    std::filesystem::create_directories(workFolder);
    // The audio-only file is written outside the work folder, which must hold nothing but what
    // makeGIF leaves there.
    ASSERT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "aac", (folder / "song.m4a").string()}));
    try {
        (void)makeGIF(folder / "song.m4a", workFolder, {}, {});
        ADD_FAILURE() << "no error";
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::videoHasNoVideoTrack);
    }

    const auto clip = tinyClip(folder, "clip.mp4", 2);
    std::stop_source stop;
    // The stop is requested from inside the progress callback, so it arrives once work is under
    // way rather than before the start.
    EXPECT_THROW((void)makeGIF(
                     clip, workFolder, [&](double) { stop.request_stop(); }, stop.get_token()),
                 CancellationError);
    // Checked after both attempts, so a leftover from either one fails the test.
    EXPECT_TRUE(std::filesystem::is_empty(workFolder));
}
