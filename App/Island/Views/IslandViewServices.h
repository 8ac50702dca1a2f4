// SPDX-License-Identifier: GPL-3.0-or-later
// What the island's views need from the desktop: file pictures (thumbnails and type icons), the clipboard and
// the file manager for a card's outputs, and the data and picture of a drag of result files.
//
// The platform layer implements these on the desktop's services; tests and the gallery pass fakes that
// answer on command. Every member may be null: a view without thumbnails shows type icons (or nothing), one
// without file actions or drag data offers them but does nothing.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace quillory::island {

// A thumbnail request in flight; destroying it drops the request (its completion never runs).
class ThumbnailRequest {
public:
    virtual ~ThumbnailRequest() = default;
};

class ThumbnailSource {
public:
    using Completion = std::function<void(const std::optional<QImage>&)>;
    virtual ~ThumbnailSource() = default;

    // Asks for a picture of `path` that fits `maxEdge` device pixels. `done` runs later on the GUI thread,
    // never inside this call, with the picture or with none when the file has no picture of its own, unless
    // the request is destroyed first.
    [[nodiscard]] virtual std::unique_ptr<ThumbnailRequest> load(const std::filesystem::path& path,
                                                                 int maxEdge, Completion done) = 0;
    // A picture already at hand for `path` at `maxEdge` or larger, without decoding anything.
    [[nodiscard]] virtual std::optional<QImage> cached(const std::filesystem::path& path,
                                                       int maxEdge) const = 0;
    // The icon of the file's type, `side` logical pixels square.
    [[nodiscard]] virtual QPixmap icon(const std::filesystem::path& path, int side,
                                       qreal devicePixelRatio) const = 0;
};

// The clipboard and the file manager, for a card's output files.
class OutputFileActions {
public:
    virtual ~OutputFileActions() = default;
    // Replaces the clipboard's contents with the files (file managers paste them as files; a single image
    // also pastes as a picture).
    virtual void copyOutputs(const std::vector<std::filesystem::path>& outputs) = 0;
    // One file-manager window with all the files selected.
    virtual void revealOutputs(const std::vector<std::filesystem::path>& outputs) = 0;
};

// The picture that follows the pointer while files are dragged, and where the pointer holds it.
struct DragPicture {
    QPixmap pixmap;
    QPoint hotSpot;
};

class DragOutData {
public:
    virtual ~DragOutData() = default;
    // What a drag of `urls` offers other programs: one file URI per file, in order, and for exactly one image
    // PNG data, made by the picture engine from the moment the drag starts. The drag takes ownership.
    [[nodiscard]] virtual QMimeData* mimeData(const std::vector<std::filesystem::path>& urls) = 0;
    // The pile of file pictures for the drag, composed at `devicePixelRatio`.
    [[nodiscard]] virtual DragPicture picture(const std::vector<std::filesystem::path>& urls,
                                              qreal devicePixelRatio) = 0;
};

struct IslandViewServices {
    ThumbnailSource* thumbnails = nullptr;
    OutputFileActions* files = nullptr;
    DragOutData* dragOut = nullptr;
};

} // namespace quillory::island
