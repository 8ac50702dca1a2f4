// SPDX-License-Identifier: GPL-3.0-or-later
// How long quitting takes with the engines busy: 500 image compressions queued, and a 4K video, a text
// recognition and a PDF compression running when the shutdown begins. Prints the time finishProcess would
// spend (stopping the timer thread and the pool, completing queued calls as cancelled, joining the
// workers), whether every worker ended in time, and how many calls were answered.
// Usage: shutdown [seconds of work before quitting, default 3]
#include "BenchSupport.h"
#include "MediaCompressor.h"
#include "ProcessShutdown.h"
#include "VisionOCRService.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

using namespace quillory;
using namespace quillory::bench;

namespace {

bool make(const std::vector<std::string>& argv, const char* what) {
    if (runTool(argv) != 0) {
        std::cerr << "could not make the " << what << " fixture with " << argv.front() << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const double settle = argc > 1 ? std::atof(argv[1]) : 3.0;
    char pattern[] = "/tmp/quillory-bench-shutdown-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const auto video = folder / "clip4k.mp4";
    const auto picture = folder / "photo.jpg";
    const auto page = folder / "page.png";
    const auto document = folder / "scan.pdf";
    const std::string viewjpeg = [] {
        for (const auto& entry : std::filesystem::directory_iterator("/usr/share/ghostscript")) {
            if (std::filesystem::exists(entry.path() / "lib" / "viewjpeg.ps")) {
                return (entry.path() / "lib" / "viewjpeg.ps").string();
            }
        }
        return std::string();
    }();
    const std::string onePage = std::string("(").append(picture.string()).append(") viewJPEG showpage ");
    std::string pages;
    for (int i = 0; i < 12; ++i) {
        pages.append(onePage);
    }
    if (!make({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30", "-t", "20", "-c:v",
               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video.string()},
              "4K video") ||
        !make({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=4000x3000", "-frames:v", "1", "-q:v", "2",
               picture.string()},
              "photo") ||
        !make(
            {"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=4000x3000", "-frames:v", "1", page.string()},
            "page") ||
        viewjpeg.empty() ||
        !make({"gs", "-q", "-dSAFER", "--permit-file-read=" + picture.string(), "-sDEVICE=pdfwrite", "-o",
               document.string(), viewjpeg, "-c", pages},
              "PDF")) {
        std::filesystem::remove_all(folder);
        return 1;
    }
    for (int i = 0; i < 500; ++i) {
        std::filesystem::create_hard_link(picture, folder / ("photo" + std::to_string(i) + ".jpg"));
    }

    MediaCompressor compressor;
    VisionOCRService recogniser;
    std::atomic<int> answered{0};
    std::atomic<int> cancelled{0};
    const auto count = [&](const Failure* failure) {
        ++answered;
        if (failure != nullptr && failure->isCancellation()) {
            ++cancelled;
        }
    };
    const auto onArtifact = [&](Outcome<ProcessedArtifact> outcome) {
        count(succeeded(outcome) ? nullptr : &std::get<Failure>(outcome));
    };
    // When each long call answered, counted from the start of the shutdown (negative: before it).
    std::mutex timesMutex;
    std::map<std::string, std::chrono::steady_clock::time_point> answeredAt;
    std::chrono::steady_clock::time_point shutdownBegan;
    const auto stamp = [&](const std::string& what) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(timesMutex);
        answeredAt[what] = now;
    };
    compressor.compress(video, CompressionPreset::videoWeChatHD, folder / "out", {}, {},
                        [&](Outcome<ProcessedArtifact> outcome) {
                            stamp("video");
                            onArtifact(std::move(outcome));
                        });
    compressor.compress(document, CompressionPreset::pdfScreen144DPI, folder / "out", {}, {},
                        [&](Outcome<ProcessedArtifact> outcome) {
                            stamp("pdf");
                            onArtifact(std::move(outcome));
                        });
    recogniser.extractText(page, {}, [&](Outcome<std::string> outcome) {
        stamp("ocr");
        count(succeeded(outcome) ? nullptr : &std::get<Failure>(outcome));
    });
    for (int i = 0; i < 500; ++i) {
        compressor.compress(folder / ("photo" + std::to_string(i) + ".jpg"),
                            CompressionPreset::imageSmartLossless, folder / "out", {}, {},
                            [&, i](Outcome<ProcessedArtifact> outcome) {
                                if (i < 4) {
                                    stamp("image" + std::to_string(i));
                                }
                                onArtifact(std::move(outcome));
                            });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const int answeredBefore = answered.load();

    const auto begin = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(timesMutex);
        shutdownBegan = begin;
    }
    const bool clean = shutdownSharedWork();
    const double quitMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();

    printFigure("quit_time", quitMilliseconds, "ms",
                "503 calls started " + std::to_string(settle) + " s earlier");
    printFigure("workers_ended_in_time", clean ? 1 : 0);
    printFigure("answered_before_quit", answeredBefore);
    printFigure("answered_after_quit", answered.load(), "",
                std::to_string(cancelled.load()) + " as cancelled");
    // Abandoned bodies go on in the background; how long until they noticed.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    {
        std::lock_guard lock(timesMutex);
        for (const auto& [what, at] : answeredAt) {
            printFigure("answered_" + what,
                        std::chrono::duration<double, std::milli>(at - shutdownBegan).count(), "ms",
                        "after the shutdown began");
        }
    }
    std::filesystem::remove_all(folder);
    return finishProcess(0);
}
