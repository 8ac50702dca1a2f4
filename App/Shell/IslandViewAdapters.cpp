// SPDX-License-Identifier: GPL-3.0-or-later
#include "IslandViewAdapters.h"

#include "DragOutMimeData.h"
#include "DragPixmap.h"
#include "FileClipboard.h"
#include "FileRevealing.h"
#include "FileTypeIcon.h"
#include "ThumbnailLoader.h"

namespace quillory::shell {
namespace {

// The largest picture the drag pile draws (its frames are 64 logical pixels at up to 2x).
constexpr int kDragPictureEdge = 128;

// Keeps the loader's ticket for as long as the view holds the request, behind an interface that
// doesn't know the ticket's type. Dropping the request destroys the ticket with it.
class TicketRequest final : public island::ThumbnailRequest {
public:
    explicit TicketRequest(ThumbnailTicket ticket) : ticket_(std::move(ticket)) {}

private:
    ThumbnailTicket ticket_;
};

} // namespace

// The loader is held by reference and must outlive this adapter. The caller owns the returned
// request and has to keep it, because the ticket lives inside it.
std::unique_ptr<island::ThumbnailRequest> LoaderThumbnails::load(const std::filesystem::path& path,
                                                                 int maxEdge, Completion done) {
    return std::make_unique<TicketRequest>(loader_.load(path, maxEdge, std::move(done)));
}

std::optional<QImage> LoaderThumbnails::cached(const std::filesystem::path& path, int maxEdge) const {
    return loader_.cached(path, maxEdge);
}

// Goes by the path alone and never asks the loader, so an icon can be drawn while no thumbnail is
// there.
QPixmap LoaderThumbnails::icon(const std::filesystem::path& path, int side, qreal devicePixelRatio) const {
    return fileTypeIcon(path, side, devicePixelRatio);
}

void DesktopOutputActions::copyOutputs(const std::vector<std::filesystem::path>& outputs) {
    clipboard_.copyOutputs(outputs);
}

void DesktopOutputActions::revealOutputs(const std::vector<std::filesystem::path>& outputs) {
    reveal_.revealOutputs(outputs);
}

// Made without an owner: the caller must delete it or hand it to a QDrag, which takes ownership.
QMimeData* DesktopDragOut::mimeData(const std::vector<std::filesystem::path>& urls) {
    return new DragOutMimeData(urls);
}

island::DragPicture DesktopDragOut::picture(const std::vector<std::filesystem::path>& urls,
                                            qreal devicePixelRatio) {
    // The pile is composed from cached pictures only, since a drag needs its picture at once; no
    // load is requested here. The lookup may come back empty for a file, and it asks for the same
    // edge of 128 whatever the device pixel ratio.
    const DragPixmap pile = composeDragPixmap(
        urls, [this](const std::filesystem::path& path) { return loader_.cached(path, kDragPictureEdge); },
        devicePixelRatio);
    return {pile.pixmap, pile.hotSpot};
}

} // namespace quillory::shell
