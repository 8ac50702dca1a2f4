// SPDX-License-Identifier: GPL-3.0-or-later
// Drop data of another X11 program, read as the XDND selection transfer it is, on an xcb connection and a
// thread of the reader's own, so the GUI thread never waits for the bytes.
//
// The source's window and the drop's time stamp come from the drop tracker (XDND tells them only in its
// client messages, which Qt does not pass on). Inside the drop event the reader connects,
// asks the owner of XdndSelection for the type, and waits for one round trip to the server: the request is
// then ahead of the XdndFinished that Qt sends when the drop event returns, so a source that stops serving
// its data once the drop is finished (most do) has already been asked. The rest of the transfer happens
// on the reader's thread: the answer in pieces, or an INCR transfer chunk by chunk, each chunk handed to the
// receiver, who may stop it; the whole transfer is bounded by a time limit.
//
// Drops from this process (drags of the island's own results) have their data in memory and are read as
// such.
#pragma once

#include "DropDataReader.h"
#include "X11DropTracker.h"

#include <xcb/xcb.h>

#include <chrono>
#include <memory>

namespace quillory {

class X11DropDataReader final : public DropDataReading {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{30'000};

    // Needs the GUI application on the xcb platform (see hasX11Connection()). `pool` serves drops from
    // this process and reports transfers that could not start.
    explicit X11DropDataReader(Executor& pool, std::chrono::milliseconds timeLimit = kDefaultTimeLimit);
    ~X11DropDataReader() override; // stops every transfer and waits for its thread
    X11DropDataReader(const X11DropDataReader&) = delete;
    X11DropDataReader& operator=(const X11DropDataReader&) = delete;

    [[nodiscard]] bool isLocal(const QMimeData& drop) const override;
    void read(const QMimeData& drop, const QString& type, std::size_t byteLimit, std::stop_token stop,
              ChunkSink sink, Finished done) override;

private:
    Executor& pool_;
    InMemoryDropDataReader local_;
    std::chrono::milliseconds timeLimit_;
    // The drop being delivered: taken once by read().
    X11DropTracker tracker_;

    struct Transfers;
    std::unique_ptr<Transfers> transfers_;
};

} // namespace quillory
