// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuickLookPresenter.h"

#include "PreviewWindow.h"

namespace quillory {

// Keeps one preview window for all previews: the first show with items creates it, later ones hand
// it their list, and close only hides it, so until that first show close does nothing and
// isVisible is false.
QuickLookPresenter::QuickLookPresenter(ThumbnailLoader& loader) : loader_(loader) {}

QuickLookPresenter::~QuickLookPresenter() = default;

void QuickLookPresenter::show(const std::vector<std::filesystem::path>& urls, int index, QScreen* screen) {
    if (urls.empty()) {
        return;
    }
    if (!window_) {
        window_ = std::make_unique<PreviewWindow>(loader_);
    }
    window_->present(urls, index, screen);
}

void QuickLookPresenter::close() {
    if (window_) {
        window_->hide();
    }
}

bool QuickLookPresenter::isVisible() const {
    return window_ && window_->isVisible();
}

} // namespace quillory
