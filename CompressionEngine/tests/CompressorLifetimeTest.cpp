// SPDX-License-Identifier: GPL-3.0-or-later
// The compressor as a GUI program holds it: calls queued in bulk, a quit button, an engine object that may
// go away. Quitting must not run queued work after the libraries are gone, calls must get their turn in the
// order they were made, and the ghostscript child must not outlive a shutdown.
#include "Bounded.h"
#include "ImageFixtures.h"
#include "Images/ImageCodec.h"
#include "MediaCompressor.h"
#include "Metadata/Exiv2Runtime.h"
#include "Metadata/ImageProperties.h"
#include "PDF/GhostscriptRunner.h"
#include "ProcessShutdown.h"
#include "TestFolder.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

using namespace quillory;
using namespace std::chrono_literals;
using test::EventCounter;
using test::TestFolder;

namespace {

std::string asString(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A compressor that records the order in which inputs reach it and stages a copy of the input.
FamilyCompressor recordingCompressor(std::mutex& mutex, std::vector<std::string>& order) {
    return [&](const std::filesystem::path& input, const std::filesystem::path& workFolder, CompressionPreset,
               const ProgressHandler& progress, std::stop_token) {
        progress(0.5);
        {
            std::lock_guard lock(mutex);
            order.push_back(input.filename().string());
        }
        const auto staged = stagedFileURL(workFolder, "mp4");
        std::filesystem::copy_file(input, staged);
        return StagedOutput{staged, "mp4", {}};
    };
}

} // namespace

TEST(CompressorLifetimeDeathTest, QuittingWithManyCallsQueuedEndsCleanly) {
    // Forty real image compressions queued on the shared pool, then the program ends the way main() does.
    // Without the shutdown, exiting ran the queued jobs after the semaphores and Qt's globals were gone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TestFolder folder;
    const auto input = folder.write("photo.png", asString(fixtures::makeImage(".png", 640, 480)));
    EXPECT_EXIT(
        {
            MediaCompressor compressor;
            for (int i = 0; i < 40; ++i) {
                compressor.compress(input, CompressionPreset::imageSmart, folder / "out", {}, {},
                                    [](Outcome<ProcessedArtifact>) {});
            }
            std::exit(finishProcess(0, 5s));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CompressorLifetime, CallsQueuedForTheVideoPermitRunInCallOrder) {
    const TestFolder folder;
    std::mutex mutex;
    std::vector<std::string> order;
    FamilyCompressors compressors = FamilyCompressors::standard();
    compressors.video = recordingCompressor(mutex, order);
    ThreadPool pool(8);
    MediaCompressor compressor(compressors, pool);
    std::vector<std::string> expected;
    EventCounter finished;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        const std::string name = "clip" + std::to_string(i) + ".mp4";
        expected.push_back(name);
        const auto input =
            folder.write(name, "....ftypisom" + std::string(static_cast<std::size_t>(i) * 5000, 'x'));
        // An empty progress handler means no progress.
        compressor.compress(input, CompressionPreset::videoWeChatHD, folder / "out", {}, {},
                            [&](Outcome<ProcessedArtifact> outcome) {
                                if (!succeeded(outcome)) {
                                    ADD_FAILURE() << std::get<Failure>(outcome).description;
                                    ++failures;
                                }
                                finished.add();
                            });
    }
    ASSERT_TRUE(finished.waitFor(8));
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(order, expected);
}

TEST(CompressorLifetime, AnEngineDestroyedWithCallsQueuedStillCompletesThem) {
    const TestFolder folder;
    ManualExecutor pool;
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<int> completions(3);
    {
        FamilyCompressors compressors = FamilyCompressors::standard();
        compressors.video = recordingCompressor(mutex, order);
        MediaCompressor compressor(compressors, pool);
        for (int i = 0; i < 3; ++i) {
            const auto input = folder.write("v" + std::to_string(i) + ".mp4", "....ftypisom");
            compressor.compress(
                input, CompressionPreset::videoEmail25MB, folder / "out", [](double) {}, {},
                [&, i](Outcome<ProcessedArtifact> outcome) {
                    EXPECT_TRUE(succeeded(outcome));
                    ++completions[static_cast<std::size_t>(i)];
                });
        }
    }
    pool.runAll();
    EXPECT_EQ(completions, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(order.size(), 3u);
}

TEST(CompressorLifetime, ShutdownKillsARunningGhostscriptChild) {
    // A stand-in for ghostscript that announces its first page and then hangs.
    const TestFolder folder;
    const auto script = folder.write("gs", "#!/bin/sh\necho 'Page 1'\nexec sleep 600\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ThreadPool pool(2);
    EventCounter started;
    EventCounter finished;
    std::atomic<bool> cancelled{false};
    runDetachedCancellable<int>(
        pool, {},
        [&](std::stop_token token) {
            GhostscriptRunner({script.string(), 10min}).run({}, token, [&](int) { started.add(); });
            return 0;
        },
        [&](Outcome<int> outcome) {
            cancelled = !succeeded(outcome) && std::get<Failure>(outcome).isCancellation();
            finished.add();
        });
    ASSERT_TRUE(started.waitFor(1));
    // The runner kills and reaps its child when it sees the stop, so the pool joins.
    EXPECT_TRUE(pool.shutdown(test::kGenerousLimit));
    EXPECT_TRUE(finished.waitFor(1, 0ms));
    EXPECT_TRUE(cancelled.load());
}

TEST(Exiv2Runtime, SerialisingXmpWaitsForOurLock) {
    ensureExiv2Started();
    // Writing XMP hands every custom namespace to the toolkit's registry, under the lock.
    const std::string ns = "http://ns.example.org/quillory-held/";
    Exiv2::XmpProperties::registerNs(ns, "qheld");
    std::atomic<bool> encoded{false};
    std::thread encoding;
    {
        std::lock_guard held(exiv2XmpToolkitLock());
        encoding = std::thread([&] {
            Exiv2::XmpData data;
            data["Xmp.qheld.Title"] = "held";
            std::string packet;
            EXPECT_EQ(Exiv2::XmpParser::encode(packet, data), 0);
            encoded = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(encoded.load()) << "exiv2 was initialised without our lock";
    }
    encoding.join();
    EXPECT_TRUE(encoded.load());
    Exiv2::XmpProperties::unregisterNs(ns);
}

TEST(Exiv2Runtime, FourImageJobsReadXmpAtOnce) {
    // Each read meets namespaces the registry does not know yet and registers them.
    std::vector<Bytes> files;
    std::vector<std::string> namespaces;
    for (int i = 0; i < 4; ++i) {
        namespaces.push_back("http://ns.example.org/quillory-stress" + std::to_string(i) + "/");
        files.push_back(
            fixtures::editMetadata(fixtures::makeImage(".jpg", 8, 8), [&, i](Exiv2::Image& image) {
                Exiv2::XmpProperties::registerNs(namespaces.back(), "qs" + std::to_string(i));
                image.xmpData()["Xmp.qs" + std::to_string(i) + ".Note"] = "note";
                image.xmpData()["Xmp.dc.creator"] = "someone";
            }));
    }
    for (const auto& ns : namespaces) {
        Exiv2::XmpProperties::unregisterNs(ns);
    }
    std::atomic<int> read{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const ImageProperties properties =
                    readImageProperties(files[static_cast<std::size_t>((t + round) % 4)], "public.jpeg");
                if (properties.readable) {
                    ++read;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(read.load(), 200);
}
