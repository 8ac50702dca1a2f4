// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyValueStore.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

// Stores byte values by key, either as one file per key or in a map in memory. In the file store
// both reading and writing check the key first, then derive the path from it. A write goes to a
// temporary file that is renamed over the old one only after every step has succeeded, so a reader
// finds the former value or the new one.
FileKeyValueStore::FileKeyValueStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path FileKeyValueStore::defaultFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, since it would make the folder depend on the working directory.
    if (configHome != nullptr && configHome[0] == '/') {
        return std::filesystem::path(configHome) / "quillory";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".config" / "quillory";
    }
    // The user id keeps accounts apart in a shared temporary folder.
    return std::filesystem::temp_directory_path() / ("quillory-config-" + std::to_string(::getuid()));
}

bool FileKeyValueStore::isValidKey(const std::string& key) {
    // Temporary files start with a dot, so no key can name one.
    if (key.empty() || key.size() > 128 || key.front() == '.') {
        return false;
    }
    for (unsigned char c : key) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        // Refusing '/' keeps each key inside the folder.
        if (!plain) {
            return false;
        }
    }
    return true;
}

std::filesystem::path FileKeyValueStore::fileFor(const std::string& key) const { return folder_ / (key + ".json"); }

std::optional<std::string> FileKeyValueStore::data(const std::string& key) const {
    if (!isValidKey(key)) {
        return std::nullopt;
    }
    std::ifstream in(fileFor(key), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    // An empty file is not an error: it gives an empty value, not nullopt.
    if (in.bad()) {
        return std::nullopt;
    }
    return contents.str();
}

bool FileKeyValueStore::setData(const std::string& key, const std::string& bytes) {
    if (!isValidKey(key)) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) {
        return false;
    }
    // The same folder means the same file system, which rename needs to replace the file in one
    // step.
    std::string temporary = (folder_ / ("." + key + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (std::size_t written = 0; ok && written < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        ok = put > 0;
        written += put > 0 ? std::size_t(put) : 0;
    }
    // The data is flushed before the rename, so the final name isn't given to unwritten contents.
    ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    // close() stands first so that it runs even after a failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), fileFor(key).c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

std::optional<std::string> MemoryKeyValueStore::data(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool MemoryKeyValueStore::setData(const std::string& key, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    values_[key] = bytes;
    return true;
}

} // namespace quillory
