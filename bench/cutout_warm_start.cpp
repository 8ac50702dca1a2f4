// SPDX-License-Identifier: GPL-3.0-or-later
// Cut Out through the engine worker, as the application calls it: the first cut-out of a new worker (the
// worker starts and reads the subject model on the way), the first one dropped a drag's length after the
// drag asked the worker to get ready, and cut-outs of a worker that has the subject model. Also what a drag
// that never reaches Cut Out costs: the worker's resident memory and processor time after getting ready.
//   taskset -c 0,1 build/release/bench/cutout_warm_start PHOTO [DRAG_SECONDS]
// (bench/cutout --large-photo writes the 12-MP photo the other cut-out figures use.)
#include "EngineWorkerClient.h"
#include "WorkerEngines.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace quillory;

namespace {

using Clock = std::chrono::steady_clock;

// Starts a call and waits for its completion.
template <class T, class Start> Outcome<T> waited(Start&& start) {
    auto promise = std::make_shared<std::promise<Outcome<T>>>();
    auto future = promise->get_future();
    start(Completion<T>([promise](Outcome<T> outcome) { promise->set_value(std::move(outcome)); }));
    return future.get();
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One cut-out, waited for; its seconds, or a negative number when it failed.
double cutOut(CutoutProcessing& cutout, const std::filesystem::path& photo,
              const std::filesystem::path& folder) {
    const auto start = Clock::now();
    const auto outcome = waited<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        cutout.process(photo, CutoutOptions{false, 0.04, false}, folder, {}, std::move(done));
    });
    const double seconds = secondsSince(start);
    if (!succeeded(outcome)) {
        std::printf("cut-out failed: %s\n", std::get<Failure>(outcome).description.c_str());
        return -1;
    }
    std::filesystem::remove(std::get<ProcessedArtifact>(outcome).outputURL);
    return seconds;
}

void prepared(CutoutProcessing& cutout) {
    (void)waited<bool>([&](Completion<bool> done) { cutout.prepare(std::move(done)); });
}

// The worker's resident megabytes and processor seconds so far.
std::pair<double, double> workerUse(pid_t pid) {
    double megabytes = 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            megabytes = std::stod(line.substr(6)) / 1024;
        }
    }
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field); // utime, stime
        }
    }
    return {megabytes, ticks / static_cast<double>(::sysconf(_SC_CLK_TCK))};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cutout_warm_start PHOTO [DRAG_SECONDS]\n");
        return 2;
    }
    const std::filesystem::path photo = std::filesystem::absolute(argv[1]);
    const double drag = argc > 2 ? std::stod(argv[2]) : 1.0;
    const auto folder =
        std::filesystem::temp_directory_path() / ("quillory-bench-warm-" + std::to_string(::getpid()));
    const auto output = folder / "session";
    std::filesystem::create_directories(output);
    const int rounds = 3;

    std::vector<double> coldTimes;
    std::vector<double> draggedTimes;
    std::vector<double> warmTimes;
    std::vector<double> readyMegabytes;
    std::vector<double> readyProcessor;
    for (int round = 0; round < rounds; ++round) {
        {
            // A new worker, no warning: the drop pays for the start and the subject model.
            auto client = std::make_shared<EngineWorkerClient>(EngineWorkerClient::standard(folder));
            const auto cutout = makeWorkerCutout(client);
            coldTimes.push_back(cutOut(*cutout, photo, output));
            warmTimes.push_back(cutOut(*cutout, photo, output));
            if (round == 0) {
                // Four photos in one drop, as a card starts them: when each one lands.
                const auto start = Clock::now();
                std::vector<std::future<double>> landed;
                for (int i = 0; i < 4; ++i) {
                    auto promise = std::make_shared<std::promise<double>>();
                    landed.push_back(promise->get_future());
                    cutout->process(photo, CutoutOptions{false, 0.04, false}, output, {},
                                    [promise, start](Outcome<ProcessedArtifact> outcome) {
                                        if (succeeded(outcome)) {
                                            std::filesystem::remove(
                                                std::get<ProcessedArtifact>(outcome).outputURL);
                                        }
                                        promise->set_value(secondsSince(start));
                                    });
                }
                std::printf("four photos in one drop (warm worker) land after:");
                for (auto& each : landed) {
                    std::printf(" %.2f s", each.get());
                }
                std::printf("\n");
            }
        }
        {
            // A drag asks the new worker to get ready; the drop comes `drag` seconds later.
            auto client = std::make_shared<EngineWorkerClient>(EngineWorkerClient::standard(folder));
            const auto cutout = makeWorkerCutout(client);
            cutout->prepare([](const Outcome<bool>&) {});
            std::this_thread::sleep_for(std::chrono::duration<double>(drag));
            draggedTimes.push_back(cutOut(*cutout, photo, output));
        }
        {
            // A drag that never reaches Cut Out: what the ready worker holds and has spent.
            auto client = std::make_shared<EngineWorkerClient>(EngineWorkerClient::standard(folder));
            const auto cutout = makeWorkerCutout(client);
            prepared(*cutout);
            if (const auto pid = client->workerProcess()) {
                const auto [megabytes, processor] = workerUse(*pid);
                readyMegabytes.push_back(megabytes);
                readyProcessor.push_back(processor);
            }
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    std::printf("12-MP cut-out through the engine worker, median of %d:\n", rounds);
    std::printf("| case | seconds |\n|---|---|\n");
    std::printf("| first of a new worker, dropped without warning | %.2f |\n", median(coldTimes));
    std::printf("| first of a new worker, dropped %.1f s after the drag began | %.2f |\n", drag,
                median(draggedTimes));
    std::printf("| warm (the worker has the subject model) | %.2f |\n", median(warmTimes));
    std::printf("first after a drag - warm: %+.2f s (target at most +0.3 s)\n",
                median(draggedTimes) - median(warmTimes));
    std::printf(
        "a drag that never reaches Cut Out: the worker holds %.0f MB and has spent %.2f s of processor "
        "time getting ready; it ends after its idle limit\n",
        median(readyMegabytes), median(readyProcessor));
    std::filesystem::remove_all(folder);
    return 0;
}
