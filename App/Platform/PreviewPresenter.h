// SPDX-License-Identifier: GPL-3.0-or-later
// The preview on this desktop: the island's space bar shows its files in our own preview window
// (PreviewWindow), made on first use and kept for the rest of the run.
#pragma once

#include "PreviewPresenting.h"

#include <memory>

namespace quillory {

class PreviewWindow;
class ThumbnailLoader;

class PreviewPresenter final : public PreviewPresenting {
public:
    explicit PreviewPresenter(ThumbnailLoader& loader);
    ~PreviewPresenter() override;

    void show(const std::vector<std::filesystem::path>& urls, int index, QScreen* screen) override;
    void close() override;
    [[nodiscard]] bool isVisible() const override;

    [[nodiscard]] PreviewWindow* window() const { return window_.get(); }

private:
    ThumbnailLoader& loader_;
    std::unique_ptr<PreviewWindow> window_;
};

} // namespace quillory
