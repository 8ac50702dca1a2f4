// SPDX-License-Identifier: GPL-3.0-or-later
// tesseract parallelises with OpenMP threads that spin while they wait; with several test programs on few
// cores they starve one another and a quarter-second recognition takes ten. The thread limit is read only
// when the OpenMP runtime starts, before any code of ours runs, so the test program restarts itself once with
// the limit set.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool restartWithThreadLimit() {
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr) {
        return false;
    }
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < commandLine.size();) {
        const std::size_t end = commandLine.find('\0', start);
        arguments.push_back(commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? commandLine.size() : end + 1;
    }
    if (arguments.empty()) {
        return false;
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv.data());
    return false; // exec failed: run on as we are
}

[[maybe_unused]] const bool restarted = restartWithThreadLimit();

} // namespace
