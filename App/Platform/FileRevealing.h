// SPDX-License-Identifier: GPL-3.0-or-later
// Showing output files in the file manager with all of them selected: the freedesktop FileManager1 D-Bus
// service when the session has one, else the containing folder opened with the desktop's default handler.
#pragma once

#include <QDBusConnection>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <vector>

namespace quillory {

class FileRevealing {
public:
    virtual ~FileRevealing() = default;
    // Asks for one file-manager window with `files` selected. Returns at once; failures are not reported.
    virtual void revealOutputs(const std::vector<std::filesystem::path>& files) = 0;
};

class DesktopFileRevealer final : public FileRevealing {
public:
    using FolderOpener = std::function<void(const QUrl&)>;

    // `bus` is normally the session bus; `openFolder` defaults to QDesktopServices::openUrl.
    explicit DesktopFileRevealer(QDBusConnection bus, FolderOpener openFolder = {});

    void revealOutputs(const std::vector<std::filesystem::path>& files) override;

    static constexpr const char* kService = "org.freedesktop.FileManager1";
    static constexpr const char* kPath = "/org/freedesktop/FileManager1";
    static constexpr const char* kInterface = "org.freedesktop.FileManager1";

private:
    QDBusConnection bus_;
    FolderOpener openFolder_;
};

class RecordingFileRevealer final : public FileRevealing {
public:
    void revealOutputs(const std::vector<std::filesystem::path>& files) override {
        requests_.push_back(files);
    }
    [[nodiscard]] const std::vector<std::vector<std::filesystem::path>>& requests() const {
        return requests_;
    }

private:
    std::vector<std::vector<std::filesystem::path>> requests_;
};

} // namespace quillory
