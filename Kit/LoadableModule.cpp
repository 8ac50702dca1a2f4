// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoadableModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace quillory::LoadableModule {

// Builds the ordered folder list that both lookups walk. locate() stops at the first regular file
// of that name, while entryPoint() goes on to the next folder when a file won't load. Handles that
// did load are kept by file name, so later calls only look up the symbol.
std::vector<std::filesystem::path> searchPath() {
    std::vector<std::filesystem::path> folders;
    if (const char* override = std::getenv("QUILLORY_MODULE_DIR"); override != nullptr && *override != '\0') {
        folders.emplace_back(override);
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // A program at /usr/bin/app gives /usr/lib/quillory, then /usr/bin.
        folders.push_back(program.parent_path().parent_path() / "lib" / "quillory");
        folders.push_back(program.parent_path());
    }
#ifdef QUILLORY_BUILD_MODULE_DIR
    folders.emplace_back(QUILLORY_BUILD_MODULE_DIR);
#endif
    return folders;
}

std::filesystem::path locate(const std::string& fileName) {
    for (const auto& folder : searchPath()) {
        std::error_code error;
        // With the error code, an unreadable folder counts as a miss instead of throwing.
        if (std::filesystem::is_regular_file(folder / fileName, error)) {
            return folder / fileName;
        }
    }
    return {};
}

void* entryPoint(const std::string& fileName, const char* entryPoint) {
    static std::mutex mutex;
    static std::map<std::string, void*> opened;
    // Held through the load, so two threads can't open one module twice. Code that runs while a
    // module loads must not call entryPoint(), as the mutex isn't recursive.
    std::lock_guard lock(mutex);
    // A reference into the map: assigning the handle below also records it.
    void*& handle = opened[fileName];
    if (handle == nullptr) {
        std::string tried;
        for (const auto& folder : searchPath()) {
            const std::filesystem::path candidate = folder / fileName;
            std::error_code error;
            if (!std::filesystem::is_regular_file(candidate, error)) {
                continue;
            }
            // Its own symbols first, and none of them offered to modules loaded later.
            handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle != nullptr) {
                break;
            }
            const char* reason = ::dlerror();
            tried += candidate.string() + ": " + (reason != nullptr ? reason : "not loadable") + "; ";
        }
        if (handle == nullptr) {
            // Removes the null entry; a later call searches all folders again.
            opened.erase(fileName);
            throw std::runtime_error(fileName + " not loaded (" + (tried.empty() ? "not found" : tried) +
                                     ")");
        }
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, entryPoint);
    // The module stays loaded here, so another symbol can still be asked for.
    if (symbol == nullptr) {
        throw std::runtime_error(fileName + " has no " + entryPoint);
    }
    return symbol;
}

} // namespace quillory::LoadableModule
