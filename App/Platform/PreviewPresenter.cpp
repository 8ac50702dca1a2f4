// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreviewPresenter.h"

#include "PreviewWindow.h"

namespace quillory {

// Makes the window at the first non-empty list and reuses it; closing just hides it.
PreviewPresenter::PreviewPresenter(ThumbnailLoader& loader) : loader_(loader) {}

// Defined here because unique_ptr needs the complete PreviewWindow to delete it, and the header
// only declares it.
PreviewPresenter::~PreviewPresenter() = default;

void PreviewPresenter::show(const std::vector<std::filesystem::path>& urls, int index, QScreen* screen) {
    if (urls.empty()) {
        return;
    }
    if (!window_) {
        window_ = std::make_unique<PreviewWindow>(loader_);
    }
    window_->present(urls, index, screen);
}

void PreviewPresenter::close() {
    if (window_) {
        window_->hide();
    }
}

bool PreviewPresenter::isVisible() const {
    return window_ && window_->isVisible();
}

} // namespace quillory
