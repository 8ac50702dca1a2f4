// SPDX-License-Identifier: GPL-3.0-or-later
// A small persistent store of byte values by key, the home of the user's settings. The file store keeps one
// file per key in the configuration folder and replaces it atomically, so a crash never leaves half a record.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quillory {

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    [[nodiscard]] virtual std::optional<std::string> data(const std::string& key) const = 0;
    // Returns false when the value could not be stored; the previous value then stays.
    virtual bool setData(const std::string& key, const std::string& bytes) = 0;
};

class FileKeyValueStore final : public KeyValueStore {
public:
    explicit FileKeyValueStore(std::filesystem::path folder);

    // $XDG_CONFIG_HOME/quillory (or ~/.config/quillory).
    [[nodiscard]] static std::filesystem::path defaultFolder();

    [[nodiscard]] std::optional<std::string> data(const std::string& key) const override;
    bool setData(const std::string& key, const std::string& bytes) override;

    // Keys become file names, so only plain names are accepted: letters, digits, '.', '_', '-', not starting
    // with a dot, at most 128 bytes.
    [[nodiscard]] static bool isValidKey(const std::string& key);

private:
    [[nodiscard]] std::filesystem::path fileFor(const std::string& key) const;
    std::filesystem::path folder_;
};

class MemoryKeyValueStore final : public KeyValueStore {
public:
    [[nodiscard]] std::optional<std::string> data(const std::string& key) const override;
    bool setData(const std::string& key, const std::string& bytes) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

} // namespace quillory
