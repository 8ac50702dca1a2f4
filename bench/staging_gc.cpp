// SPDX-License-Identifier: GPL-3.0-or-later
// Staging garbage collection on a large tree: 10,000 sessions of mixed sizes, some pinned, some with
// subfolders. Times one scan, and one collection that sweeps the 1% of sessions that aged out, each against
// `du -s --block-size=1` walking the same tree in the same run (warm caches, median of several rounds).
#include "BenchSupport.h"
#include "BlockingStagingWorkspace.h"
#include "Uuid.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sys/time.h>

using namespace quillory;

namespace {

constexpr int kSessions = 10'000;
constexpr int kAgedEvery = 100; // 1% of the sessions are older than the maximum age
constexpr int kRounds = 5;

void writeFile(const std::filesystem::path& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    const std::string chunk(std::min<std::size_t>(bytes, 4096), 'q');
    for (std::size_t written = 0; written < bytes; written += chunk.size()) {
        out.write(chunk.data(), std::streamsize(std::min(chunk.size(), bytes - written)));
    }
}

void makeSession(const std::filesystem::path& session, std::mt19937& random, bool aged) {
    std::filesystem::create_directories(session);
    std::uniform_int_distribution<int> files(1, 3);
    std::uniform_int_distribution<std::size_t> size(0, 12'000);
    const int count = files(random);
    for (int i = 0; i < count; ++i) {
        writeFile(session / ("output_" + std::to_string(i) + ".png"), size(random));
    }
    if (random() % 10 == 0) {
        std::filesystem::create_directories(session / ".quillory-work");
        writeFile(session / ".quillory-work" / "partial.bin", size(random));
    }
    if (random() % 20 == 0) {
        writeFile(session / BlockingStagingWorkspace::pinMarkerName, 0);
    }
    if (aged) {
        const auto old = std::chrono::system_clock::now() - std::chrono::hours(48);
        const long seconds = std::chrono::duration_cast<std::chrono::seconds>(old.time_since_epoch()).count();
        const timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimes(session.c_str(), times);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path base =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    const std::filesystem::path root = base / ("quillory-bench-staging-" + Uuid::random().text());
    std::mt19937 random(7);
    std::vector<std::filesystem::path> aged;
    for (int i = 0; i < kSessions; ++i) {
        const auto session = root / Uuid::random().text();
        const bool isAged = i % kAgedEvery == 0;
        makeSession(session, random, isAged);
        if (isAged) {
            aged.push_back(session);
        }
    }
    // Limits that hold for the young sessions, so the sweep removes exactly the aged ones.
    StagingGarbageCollector collector{86'400, std::int64_t(1) << 40, kSessions};
    BlockingStagingWorkspace workspace(root, collector);

    const std::vector<std::string> du{"du", "-s", "--block-size=1", root.string()};
    bench::runTool(du); // warm the caches
    (void)workspace.scanSessions();

    std::vector<double> duTimes, scanTimes, collectTimes;
    std::size_t victims = 0;
    for (int round = 0; round < kRounds; ++round) {
        duTimes.push_back(bench::timeOnce([&] { bench::runTool(du); }));
        scanTimes.push_back(bench::timeOnce([&] { (void)workspace.scanSessions(); }));
        collectTimes.push_back(bench::timeOnce([&] { victims = workspace.collectGarbage(std::chrono::system_clock::now()).size(); }));
        for (const auto& session : aged) { // put the swept sessions back for the next round
            makeSession(session, random, true);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    const double duMedian = bench::median(duTimes);
    std::printf("staging tree: %d sessions, %zu swept per collection, %d rounds (median)\n", kSessions, victims,
                kRounds);
    bench::printFigure("du -s time", duMedian, "s");
    bench::printFigure("scanSessions / du", bench::median(scanTimes) / duMedian, "x");
    bench::printFigure("collectGarbage / du", bench::median(collectTimes) / duMedian, "x",
                       "(scan + deleting the aged 1%)");
    return 0;
}
