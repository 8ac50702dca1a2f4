// SPDX-License-Identifier: GPL-3.0-or-later
// Previewing the island's files in a window of their own: one file large with its name, Left and Right to
// step through the list, Space or Escape to close. The island decides which files; this shows them.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

class QScreen;

namespace quillory {

class PreviewPresenting {
public:
    virtual ~PreviewPresenting() = default;

    // Shows `urls` starting at `index` (clamped into the list), centred on `screen` (the screen holding the
    // island; nullptr: the primary screen), and gives it the keyboard. An empty list shows nothing.
    virtual void show(const std::vector<std::filesystem::path>& urls, int index, QScreen* screen) = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;

    // The space bar on the island: closes an open preview; otherwise asks `urls` for the files of this
    // moment and shows them from the first, when there are any.
    void toggle(const std::function<std::vector<std::filesystem::path>()>& urls, QScreen* screen) {
        if (isVisible()) {
            close();
            return;
        }
        const std::vector<std::filesystem::path> list = urls ? urls() : std::vector<std::filesystem::path>{};
        if (!list.empty()) {
            show(list, 0, screen);
        }
    }
};

// Remembers what it was asked to show: the null platform and the island's tests.
class NullPreviewPresenter final : public PreviewPresenting {
public:
    void show(const std::vector<std::filesystem::path>& urls, int index, QScreen*) override {
        if (urls.empty()) {
            return;
        }
        shown_ = urls;
        index_ = index < 0
                     ? 0
                     : (index >= static_cast<int>(urls.size()) ? static_cast<int>(urls.size()) - 1 : index);
        visible_ = true;
    }
    void close() override { visible_ = false; }
    [[nodiscard]] bool isVisible() const override { return visible_; }
    [[nodiscard]] const std::vector<std::filesystem::path>& shown() const { return shown_; }
    [[nodiscard]] int index() const { return index_; }

private:
    std::vector<std::filesystem::path> shown_;
    int index_ = 0;
    bool visible_ = false;
};

} // namespace quillory
