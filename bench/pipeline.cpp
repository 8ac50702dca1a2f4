// SPDX-License-Identifier: GPL-3.0-or-later
// The app state's pipeline on 500 generated photos dropped on the strip-only pill, with the real
// compression engine in the engine worker (as the application has it: Engines::makeDefault, a worker
// started by the drop), a real Qt event loop and the staging workspace, against the same 500 compressor
// calls made directly in this process and the engine runner (`quillory-engine compress imageStripExifOnly`)
// on the same files in the same run. Prints:
//  - the app state's time from the drop to the card's end against the direct calls (target <= 1.10: what the
//    worker and the app state cost together), and against the runner; as the runner's time includes starting
//    a process that loads every engine library, also the runner's start-up alone (no command) and the
//    ratio against the runner without it;
//  - the longest main-thread stall while the card runs: the longest job the app state ran on the main thread,
//    and the longest gap between ticks of a 2 ms timer beyond its interval (target <= 16 ms); for
//    comparison the same heartbeat over an idle event loop and while the 500 compressor calls run without
// the app state, so that what the machine and the engine cost the main loop is told apart from the app state;
//  - the number of threads in the process at the peak, against the size of the thread pool.
// glib (under libvips) names a struct field `signals`, which Qt defines as a keyword: libvips comes first.
#include "VipsRuntime.h"

#include <vips/vips.h>

#include "AppServices.h"
#include "AppState.h"
#include "AppStateOverRealEngines.h"
#include "BackgroundFileWork.h"
#include "BenchSupport.h"
#include "Engines.h"
#include "MainThreadExecutor.h"
#include "MainThreadScheduler.h"
#include "MediaCompressor.h"
#include "Metadata/Exiv2Runtime.h"
#include "PreferencesPersistence.h"
#include "ProcessShutdown.h"
#include "QueuedStagingWorkspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <exiv2/exiv2.hpp>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quillory;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 500;
constexpr int kRounds = 3;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "pipeline bench: %s %s\n", what.c_str(), vips_error_buffer());
    std::exit(1);
}

// A 1600 x 1200 photo-like JPEG (gradients and noise, quality 88) carrying camera EXIF with GPS and XMP.
std::string makePhoto() {
    VipsImage* xyz = nullptr;
    VipsImage* scaled = nullptr;
    VipsImage* noise = nullptr;
    VipsImage* joined = nullptr;
    VipsImage* cast = nullptr;
    VipsImage* rgb = nullptr;
    const double scale[] = {255.0 / 1600, 255.0 / 1200};
    const double offset[] = {0, 0};
    if (vips_xyz(&xyz, 1600, 1200, nullptr) || vips_linear(xyz, &scaled, scale, offset, 2, nullptr) ||
        vips_gaussnoise(&noise, 1600, 1200, "sigma", 20.0, "mean", 128.0, nullptr)) {
        die("generate");
    }
    VipsImage* bands[] = {scaled, noise};
    if (vips_bandjoin(bands, &joined, 2, nullptr) || vips_cast_uchar(joined, &cast, nullptr) ||
        vips_copy(cast, &rgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr)) {
        die("join");
    }
    void* buffer = nullptr;
    size_t length = 0;
    if (vips_jpegsave_buffer(rgb, &buffer, &length, "Q", 88, "strip", TRUE, nullptr)) {
        die("jpegsave");
    }
    std::string jpeg(static_cast<const char*>(buffer), length);
    g_free(buffer);
    for (VipsImage* image : {xyz, scaled, noise, joined, cast, rgb}) {
        g_object_unref(image);
    }

    ensureExiv2Started();
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                           static_cast<long>(jpeg.size()));
    image->readMetadata();
    auto& exif = image->exifData();
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "Canon EOS R5";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:06:01 18:30:00";
    exif["Exif.Photo.BodySerialNumber"] = "012345678901";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    latitude.read("48/1 51/1 2959/100");
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
    image->xmpData()["Xmp.dc.creator"] = "Alice Example";
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    std::string out(static_cast<std::size_t>(io.size()), '\0');
    io.read(reinterpret_cast<Exiv2::byte*>(out.data()), static_cast<long>(out.size()));
    return out;
}

int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return 0;
}

double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The main executor with the duration of every job it runs noted: wall time, and the main thread's CPU time
// (which leaves out the time a loaded machine gives the thread no processor).
class TimedExecutor final : public Executor {
public:
    explicit TimedExecutor(Executor& inner) : inner_(inner) {}
    void post(std::function<void()> job) override {
        inner_.post([this, job = std::move(job)] {
            const auto start = Clock::now();
            const double cpuStart = threadCPUMilliseconds();
            job();
            note(Clock::now() - start, threadCPUMilliseconds() - cpuStart);
        });
    }
    void note(Clock::duration took, double cpuMilliseconds) {
        const double wall = std::chrono::duration<double, std::milli>(took).count();
        longestWallMs = std::max(longestWallMs, wall);
        longestCPUMs = std::max(longestCPUMs, cpuMilliseconds);
        if (std::getenv("PIPELINE_BENCH_TRACE") && wall > 5) {
            std::fprintf(stderr, "job %zu took %.1f ms (%.1f ms CPU)\n", jobs, wall, cpuMilliseconds);
        }
        ++jobs;
    }
    double longestWallMs = 0;
    double longestCPUMs = 0;
    std::size_t jobs = 0;

private:
    Executor& inner_;
};

// A 2 ms timer on the main loop: the longest gap between its ticks beyond the interval is the longest time
// the loop could not run (a frame the island would have missed), and at each tick the process's threads are
// counted.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double gap = static_cast<double>(sinceTick_.nsecsElapsed()) / 1e6 - 2.0;
            longestGapMs = std::max(longestGapMs, gap);
            peakThreads = std::max(peakThreads, threadCount());
            sinceTick_.restart();
        });
        sinceTick_.start();
        timer_.start();
    }
    double longestGapMs = 0;
    int peakThreads = 0;

private:
    QTimer timer_;
    QElapsedTimer sinceTick_;
};

struct DirectRun {
    double seconds = 0;
    double longestGapMs = 0;
};

// The same work without the app state: every file handed to the compressor at once, as the runner does, while
// the main loop runs the heartbeat.
DirectRun runEngineDirectly(const std::vector<fs::path>& files, const fs::path& outputDirectory) {
    fs::create_directories(outputDirectory);
    MediaCompressor compressor;
    std::atomic<std::size_t> left{files.size()};
    std::atomic<std::size_t> failures{0};
    QEventLoop loop;
    DirectRun result;
    Heartbeat heartbeat;
    const auto start = Clock::now();
    for (const auto& file : files) {
        compressor.compress(
            file, CompressionPreset::imageStripExifOnly, outputDirectory, [](double) {}, {},
            [&](Outcome<ProcessedArtifact> outcome) {
                if (!succeeded(outcome)) {
                    ++failures;
                }
                if (--left == 0) {
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                }
            });
    }
    loop.exec();
    result.seconds = bench::Seconds(Clock::now() - start).count();
    result.longestGapMs = heartbeat.longestGapMs;
    if (failures != 0) {
        die("direct compressor calls failed");
    }
    return result;
}

// The heartbeat over an idle main loop: what the machine alone costs the loop.
double idleStall(std::chrono::milliseconds length) {
    QEventLoop loop;
    Heartbeat heartbeat;
    QTimer::singleShot(length, &loop, &QEventLoop::quit);
    loop.exec();
    return heartbeat.longestGapMs;
}

struct AppStateRun {
    double seconds = 0;     // the drop starts the engine worker
    double warmSeconds = 0; // the worker is running already
    double longestJobMs = 0;
    double longestJobCPUMs = 0;
    double longestGapMs = 0;
    int peakThreads = 0;
    std::size_t outputs = 0;
    std::size_t failures = 0;
    std::size_t mainJobs = 0;
};

AppStateRun runAppState(const std::vector<fs::path>& files, const fs::path& stagingRoot, Executor& mainThread,
                        Scheduler& timers) {
    TimedExecutor main(mainThread);
    // The app state alone: no desktop service takes part in what is timed.
    AppState appState(bench::appStateOverRealEngines(stagingRoot, main, timers));

    AppStateRun result;
    std::optional<Heartbeat> heartbeat;
    // Drops the files and runs the loop until their card ends; the first drop starts the engine worker,
    // the second finds it running.
    const auto dropAndWait = [&] {
        QEventLoop loop;
        const auto connection = QObject::connect(&appState, &AppState::hasRunningCardChanged, [&] {
            if (!appState.hasRunningCard() && appState.cardCount() > 0) {
                loop.quit();
            }
        });
        const auto start = Clock::now();
        heartbeat.emplace();
        {
            const auto dropStart = Clock::now();
            const double cpuStart = threadCPUMilliseconds();
            appState.handleDrop(files, DropTarget::compress(CompressionPreset::imageStripExifOnly));
            main.note(Clock::now() - dropStart, threadCPUMilliseconds() - cpuStart);
        }
        loop.exec();
        QObject::disconnect(connection);
        const double seconds = bench::Seconds(Clock::now() - start).count();
        result.longestGapMs = std::max(result.longestGapMs, heartbeat->longestGapMs);
        result.peakThreads = std::max(result.peakThreads, heartbeat->peakThreads);
        heartbeat.reset();
        return seconds;
    };
    result.seconds = dropAndWait();
    result.warmSeconds = dropAndWait();

    const QPointer<ResultCard> card = appState.card(appState.cardIDs().at(0));
    result.outputs = card->outputs().size();
    result.failures = card->failures().size();
    result.longestJobMs = main.longestWallMs;
    result.longestJobCPUMs = main.longestCPUMs;
    result.mainJobs = main.jobs;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ensureVipsStarted();
    const fs::path runner =
        fs::path(QCoreApplication::applicationDirPath().toStdString()) / "quillory-engine";
    const fs::path dir =
        fs::temp_directory_path() / ("quillory-pipeline-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "in");
    const std::string photo = makePhoto();
    std::vector<fs::path> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(dir / "in" / ("photo " + std::to_string(i) + ".jpg"));
        std::ofstream(files.back(), std::ios::binary) << photo;
    }

    MainThreadExecutor mainThread;
    MainThreadScheduler timers;
    // The shared pool and the engines' helpers start on first use: count the threads once they run.
    (void)awaitOutcome<int>([](Completion<int> done) {
        ThreadPool::shared().post([done] { done(Outcome<int>(std::in_place_index<0>, 0)); });
    });
    const int threadsBefore = threadCount();
    std::vector<double> appStateTimes;
    std::vector<double> warmAppStateTimes;
    std::vector<double> runnerTimes;
    std::vector<double> startupTimes;
    std::vector<double> directTimes;
    double directGapMs = 0;
    double idleGapMs = 0;
    AppStateRun worst;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path out = dir / ("runner-" + std::to_string(round));
        fs::create_directories(out);
        std::vector<std::string> command = {runner.string(), "compress", "imageStripExifOnly"};
        for (const auto& file : files) {
            command.push_back(file.string());
        }
        command.insert(command.end(), {"-o", out.string()});
        int status = 0;
        runnerTimes.push_back(bench::timeOnce([&] { status = bench::runTool(command); }));
        if (status != 0) {
            die("the engine runner failed");
        }

        startupTimes.push_back(bench::timeOnce([&] { (void)bench::runTool({runner.string()}); }));
        const DirectRun direct = runEngineDirectly(files, dir / ("direct-" + std::to_string(round)));
        directTimes.push_back(direct.seconds);
        directGapMs = std::max(directGapMs, direct.longestGapMs);

        const AppStateRun run =
            runAppState(files, dir / ("staging-" + std::to_string(round)), mainThread, timers);
        if (run.outputs != files.size() || run.failures != 0) {
            die("the app state's card has " + std::to_string(run.outputs) + " outputs and " +
                std::to_string(run.failures) + " failures");
        }
        appStateTimes.push_back(run.seconds);
        warmAppStateTimes.push_back(run.warmSeconds);
        worst.longestJobMs = std::max(worst.longestJobMs, run.longestJobMs);
        worst.longestJobCPUMs = std::max(worst.longestJobCPUMs, run.longestJobCPUMs);
        worst.longestGapMs = std::max(worst.longestGapMs, run.longestGapMs);
        worst.peakThreads = std::max(worst.peakThreads, run.peakThreads);
        worst.mainJobs = std::max(worst.mainJobs, run.mainJobs);
        idleGapMs = std::max(idleGapMs,
                             idleStall(std::chrono::milliseconds(static_cast<long>(run.seconds * 1000) + 1)));
    }

    const double appStateSeconds = bench::median(appStateTimes);
    const double reference = bench::median(runnerTimes);
    bench::printFigure("app state drop-to-done (500 photos, strip-only)", appStateSeconds, "s", "median of 3");
    bench::printFigure("quillory-engine compress imageStripExifOnly", reference, "s",
                       "median of 3, own process");
    const double startup = bench::median(startupTimes);
    const double direct = bench::median(directTimes);
    bench::printFigure("time ratio app state / runner", appStateSeconds / reference, "", "target <= 1.05");
    bench::printFigure("runner start-up alone (no command)", startup, "s", "median of 3");
    bench::printFigure("time ratio app state / (runner - start-up)",
                       appStateSeconds / std::max(reference - startup, 1e-3), "", "target <= 1.05");
    bench::printFigure("the same compressor calls in this process", direct, "s", "median of 3");
    bench::printFigure("time ratio app state / direct calls", appStateSeconds / direct, "",
                       "through the worker, started by the drop; target <= 1.10");
    const double warm = bench::median(warmAppStateTimes);
    bench::printFigure("app state drop-to-done, the worker already running", warm, "s", "median of 3");
    bench::printFigure("time ratio warm app state / direct calls", warm / direct, "", "target <= 1.10");
    bench::printFigure("longest main-thread job of the app state", worst.longestJobMs, "ms",
                       "wall, target <= 16");
    bench::printFigure("longest main-thread job of the app state", worst.longestJobCPUMs, "ms",
                       "main thread's CPU time");
    bench::printFigure("longest main-loop stall (2 ms heartbeat)", worst.longestGapMs, "ms", "target <= 16");
    bench::printFigure("  the same heartbeat, compressor calls without the app state", directGapMs, "ms",
                       "the engine's share");
    bench::printFigure("  the same heartbeat over an idle loop", idleGapMs, "ms", "the machine's share");
    bench::printFigure("main-thread jobs per run", static_cast<double>(worst.mainJobs), "",
                       "for 500 results");
    bench::printFigure("threads at the peak while the card runs", worst.peakThreads, "",
                       "process threads before the first drop: " + std::to_string(threadsBefore));
    std::ifstream loadAverage("/proc/loadavg");
    std::string load;
    std::getline(loadAverage, load);
    std::printf("machine load while measuring (/proc/loadavg): %s, %u processors\n", load.c_str(),
                std::thread::hardware_concurrency());
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    mainThread.close();
    return finishProcess(0);
}
