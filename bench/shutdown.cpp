// SPDX-License-Identifier: GPL-3.0-or-later
// How long quitting takes with the engines busy: 500 image compressions queued, and a 4K video, a text
// recognition and a PDF compression running when the shutdown begins. By default the calls go to the
// engine worker as the application makes them (Engines::makeDefault's proxies), and the time is what the
// application spends quitting: stopping the timer thread and the pool (which ends the worker at once),
// then letting go of the engines (the worker is waited for and what its calls left in their folders is
// removed); target <= 300 ms. With --in-process the engines run in this process instead, as the runner
// and the benchmarks use them (for comparison: bodies that can't stop at once keep threads busy). Prints
// whether every pool thread ended in time, how many calls were answered, and whether the worker is gone.
// Usage: shutdown [seconds of work before quitting, default 3] [--in-process]
#include "BenchSupport.h"
#include "EngineWorkerClient.h"
#include "MediaCompressor.h"
#include "ProcessShutdown.h"
#include "RenameUndoManager.h"
#include "TextRecognitionService.h"
#include "WorkerEngines.h"

#include <signal.h>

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
    const bool inProcess = argc > 2 && std::string(argv[2]) == "--in-process";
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

    // The application's engines (proxies of one worker), or the engines themselves.
    std::shared_ptr<EngineWorkerClient> client;
    std::shared_ptr<MediaCompressing> compressor;
    std::shared_ptr<SmartRenameWorkflow> renamer;
    std::shared_ptr<TextRecognitionService> recogniser;
    if (inProcess) {
        compressor = std::make_shared<MediaCompressor>();
        recogniser = std::make_shared<TextRecognitionService>();
    } else {
        client = std::make_shared<EngineWorkerClient>(EngineWorkerClient::standard(folder));
        compressor = makeWorkerCompressor(client);
        renamer = makeWorkerSmartRename(client, RenameApplier(std::make_shared<RenameUndoManager>(1)));
    }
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
    compressor->compress(video, CompressionPreset::videoWeChatHD, folder / "out", {}, {},
                         [&](Outcome<ProcessedArtifact> outcome) {
                             stamp("video");
                             onArtifact(std::move(outcome));
                         });
    compressor->compress(document, CompressionPreset::pdfScreen144DPI, folder / "out", {}, {},
                         [&](Outcome<ProcessedArtifact> outcome) {
                             stamp("pdf");
                             onArtifact(std::move(outcome));
                         });
    const auto onText = [&](Outcome<std::string> outcome) {
        stamp("ocr");
        count(succeeded(outcome) ? nullptr : &std::get<Failure>(outcome));
    };
    if (renamer) {
        renamer->extractText(page, {}, onText);
    } else {
        recogniser->extractText(page, {}, onText);
    }
    for (int i = 0; i < 500; ++i) {
        compressor->compress(folder / ("photo" + std::to_string(i) + ".jpg"),
                             CompressionPreset::imageSmart, folder / "out", {}, {},
                             [&, i](Outcome<ProcessedArtifact> outcome) {
                                 if (i < 4) {
                                     stamp("image" + std::to_string(i));
                                 }
                                 onArtifact(std::move(outcome));
                             });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const int answeredBefore = answered.load();

    const pid_t worker = client ? client->workerProcess().value_or(0) : 0;
    const auto begin = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(timesMutex);
        shutdownBegan = begin;
    }
    const bool clean = shutdownSharedWork();
    const double poolMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    // What the application then does on its way out: its engines (and with them the client) go.
    renamer.reset();
    compressor.reset();
    client.reset();
    const double quitMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    printFigure("  of which the shared pool's shutdown", poolMilliseconds, "ms");

    printFigure(inProcess ? "quit_time_in_process" : "quit_time", quitMilliseconds, "ms",
                "503 calls started " + std::to_string(settle) + " s earlier" +
                    (inProcess ? "" : "; target <= 300"));
    printFigure("pool_threads_ended_in_time", clean ? 1 : 0);
    if (worker > 0) {
        printFigure("engine_worker_gone", ::kill(worker, 0) != 0 ? 1 : 0, "",
                    "process " + std::to_string(worker));
    }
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
