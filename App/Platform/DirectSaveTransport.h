// SPDX-License-Identifier: GPL-3.0-or-later
// The native half of receiving a promised file: learning the name the drag source offers and asking the
// source to save the file at a path of ours. On X11 this is the direct-save protocol on top of XDND; other
// sessions have none (the null transport). The waiting, the time limit and the files that arrive are the
// drop resolver's business, so a fake transport can stand in for a real source in tests.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

class QMimeData;

namespace quillory {

enum class DirectSaveReply {
    saved,    // the source reports the file written
    failed,   // the source could not save there
    error,    // the source failed and has told the user itself
    noAnswer, // the source refused the request or the answer was unreadable
};

class DirectSaveTransport {
public:
    using RequestID = std::uint64_t;

    virtual ~DirectSaveTransport() = default;

    // The file name (raw bytes, possibly empty) that the source of the drop being handled offers, or none
    // when this drop offers nothing this transport can receive. Only valid inside the drop event.
    [[nodiscard]] virtual std::optional<QByteArray> offeredName(const QMimeData& mimeData) = 0;

    // Asks the source of the drop being handled to save its file at `destination` (an absolute local path
    // whose folder exists). Call it inside the drop event, after offeredName. `done` runs later on the GUI
    // thread, at most once, and never after cancel() or the transport's end.
    virtual RequestID requestSave(const std::filesystem::path& destination,
                                  std::function<void(DirectSaveReply)> done) = 0;

    // Forgets a request that is no longer waited for.
    virtual void cancel(RequestID request) = 0;
};

// For sessions without the protocol: no drop offers a promise.
class NullDirectSaveTransport final : public DirectSaveTransport {
public:
    [[nodiscard]] std::optional<QByteArray> offeredName(const QMimeData&) override { return std::nullopt; }
    RequestID requestSave(const std::filesystem::path&, std::function<void(DirectSaveReply)>) override {
        return 0;
    }
    void cancel(RequestID) override {}
};

} // namespace quillory
