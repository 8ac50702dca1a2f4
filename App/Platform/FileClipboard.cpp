// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileClipboard.h"

#include "ClipboardMimeData.h"
#include "ImageFileName.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace quillory {
namespace {

// Puts output files on the clipboard at once, and for a single image offers them again once its
// picture data exist. The pictures arrive in a callback that turns them into byte arrays and posts
// to the GUI thread, where the shared state is checked before the clipboard is touched. Each new
// copy asks the previous picture work to stop, and a late result is dropped if the clipboard has
// moved on. A recording variant only appends what it was given to a list.
QByteArray byteArrayOf(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

bool hasPNGExtension(const std::filesystem::path& path) {
    return QString::fromStdString(path.extension().string())
               .compare(QLatin1String(".png"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Shared so that callbacks can watch it through a weak pointer: work that finishes after the
// clipboard object is gone finds nothing to lock and ends.
struct SystemFileClipboard::State {
    std::shared_ptr<PictureProviding> pictures;
    Executor& main;
    FileHolder holdFiles;
    QClipboard* clipboard;
    QPointer<ClipboardMimeData> waiting; // the copy whose pictures are being made
    std::stop_source stop;               // stops making them
};

SystemFileClipboard::SystemFileClipboard(std::shared_ptr<PictureProviding> pictures, Executor& main,
                                         FileHolder holdFiles, QClipboard* clipboard)
    : state_(std::make_shared<State>(State{std::move(pictures),
                                           main,
                                           std::move(holdFiles),
                                           clipboard != nullptr ? clipboard : QGuiApplication::clipboard(),
                                           {},
                                           {}})) {}

SystemFileClipboard::~SystemFileClipboard() {
    state_->stop.request_stop();
}

void SystemFileClipboard::copyOutputs(const std::vector<std::filesystem::path>& outputs) {
    state_->stop.request_stop(); // a previous copy's pictures are no longer wanted
    state_->stop = std::stop_source();
    // The same handle goes into this mime data and into the later one with pictures, so replacing
    // the first doesn't let go of the files in between.
    std::shared_ptr<void> hold = state_->holdFiles ? state_->holdFiles(outputs) : nullptr;
    auto* copy = new ClipboardMimeData(outputs, hold);
    state_->clipboard->setMimeData(copy, QClipboard::Clipboard);
    state_->waiting = copy;
    if (outputs.size() != 1 || !isImageFileName(outputs.front()) || !state_->pictures) {
        return;
    }
    // For photo.PNG the first value is true, for photo.jpg false; the second is true in both
    // cases.
    const PictureTransferForms forms{hasPNGExtension(outputs.front()), true};
    std::weak_ptr<State> alive = state_;
    state_->pictures->transferData(
        outputs.front(), forms, state_->stop.get_token(),
        [alive, outputs, hold, main = &state_->main](Outcome<PictureTransferData> outcome) {
            if (!succeeded(outcome)) {
                return;
            }
            // The copies into Qt's byte arrays happen here, on the engine's thread, not on the GUI thread.
            const PictureTransferData& data = std::get<PictureTransferData>(outcome);
            ClipboardMimeData::Pictures pictures{byteArrayOf(data.png), byteArrayOf(data.tiff)};
            if (pictures.png.isEmpty() && pictures.tiff.isEmpty()) {
                return;
            }
            main->post([alive, outputs, hold, pictures = std::move(pictures)]() mutable {
                const auto state = alive.lock();
                // The QPointer turns null once the replaced mime data is deleted; the comparison
                // covers a copy that still exists but is no longer what the clipboard offers.
                if (!state || state->waiting.isNull() ||
                    state->clipboard->mimeData(QClipboard::Clipboard) != state->waiting.data()) {
                    return; // another copy, or another program, has the clipboard now
                }
                state->waiting = nullptr;
                state->clipboard->setMimeData(new ClipboardMimeData(outputs, hold, std::move(pictures)),
                                              QClipboard::Clipboard);
            });
        });
}

void SystemFileClipboard::copyText(const QString& text) {
    state_->stop.request_stop();
    // A stop request can't recall a result already posted to the GUI thread; with this cleared,
    // such a result fails its check and leaves the text alone.
    state_->waiting = nullptr;
    state_->clipboard->setText(text, QClipboard::Clipboard);
}

void RecordingFileClipboard::copyOutputs(const std::vector<std::filesystem::path>& outputs) {
    copies_.push_back(Copy{outputs, {}});
}

void RecordingFileClipboard::copyText(const QString& text) {
    copies_.push_back(Copy{{}, text});
}

} // namespace quillory
