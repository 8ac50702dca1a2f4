// SPDX-License-Identifier: GPL-3.0-or-later
// The island views' desktop needs answered by the platform layer: thumbnails from the shared thumbnail
// loader with the file type's icon as the fallback, copy and reveal through the clipboard and the file
// manager, and the data and pile picture of a drag of result files.
#pragma once

#include "IslandViewServices.h"

namespace quillory {
class FileClipboard;
class FileRevealing;
class ThumbnailLoader;
} // namespace quillory

namespace quillory::shell {

class LoaderThumbnails final : public island::ThumbnailSource {
public:
    explicit LoaderThumbnails(ThumbnailLoader& loader) : loader_(loader) {}

    [[nodiscard]] std::unique_ptr<island::ThumbnailRequest> load(const std::filesystem::path& path,
                                                                 int maxEdge, Completion done) override;
    [[nodiscard]] std::optional<QImage> cached(const std::filesystem::path& path, int maxEdge) const override;
    [[nodiscard]] QPixmap icon(const std::filesystem::path& path, int side,
                               qreal devicePixelRatio) const override;

private:
    ThumbnailLoader& loader_;
};

class DesktopOutputActions final : public island::OutputFileActions {
public:
    DesktopOutputActions(FileClipboard& clipboard, FileRevealing& reveal)
        : clipboard_(clipboard), reveal_(reveal) {}

    void copyOutputs(const std::vector<std::filesystem::path>& outputs) override;
    void revealOutputs(const std::vector<std::filesystem::path>& outputs) override;

private:
    FileClipboard& clipboard_;
    FileRevealing& reveal_;
};

class DesktopDragOut final : public island::DragOutData {
public:
    explicit DesktopDragOut(ThumbnailLoader& loader) : loader_(loader) {}

    [[nodiscard]] QMimeData* mimeData(const std::vector<std::filesystem::path>& urls) override;
    [[nodiscard]] island::DragPicture picture(const std::vector<std::filesystem::path>& urls,
                                              qreal devicePixelRatio) override;

private:
    ThumbnailLoader& loader_;
};

} // namespace quillory::shell
