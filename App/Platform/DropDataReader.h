// SPDX-License-Identifier: GPL-3.0-or-later
// Reading one offered type of a drop's data off the GUI thread, chunk by chunk.
//
// Qt reads a drop's data synchronously on the GUI thread and all of it before the caller can look at its
// size: a source offering half a gigabyte freezes the island until everything has arrived. A reader here
// fetches the data on a thread of its own and hands them over as they arrive, so the receiver can stop the
// transfer the moment the data pass its limit. On X11 that is a selection transfer on a connection of the
// reader's own (X11DropDataReader); data already in this process (drags of this program's own, the null
// platform) are taken from the drop at once and handed over the same way.
#pragma once

#include "Executor.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>

class QMimeData;

namespace quillory {

enum class DropReadEnd {
    complete,    // every byte was handed over
    stopped,     // the receiver or the caller's token stopped the transfer
    tooLarge,    // the data announced or passed the byte limit: the transfer was ended there
    unavailable, // the source refused, has gone, or offered nothing of this type
    timedOut,    // the source did not finish within the reader's time limit
};

// Set (true) on a QMimeData made in this process for a drop that the window system did not bring (a drop relayed
// by a trigger platform): its data are in memory, and no source is to be asked for them.
inline constexpr char kInMemoryDropProperty[] = "quilloryInMemoryDrop";

class DropDataReading {
public:
    // Gets the bytes in order, one chunk at a time; returning false stops the transfer.
    using ChunkSink = std::function<bool(std::span<const std::uint8_t>)>;
    using Finished = std::function<void(DropReadEnd)>;

    virtual ~DropDataReading() = default;

    // True when the drop comes from this process: its data are in memory already, in any form Qt offers.
    [[nodiscard]] virtual bool isLocal(const QMimeData& drop) const = 0;

    // Call inside the drop event (the source may stop serving its data once the drop is finished). Reads
    // `type` of the drop's data on a thread of the reader's: `sink` gets the chunks there, then `done` runs
    // once, on that thread, never inline. Stopping `stop` ends the transfer soon with `stopped`. Data that
    // announce more than `byteLimit` bytes are refused before any is read, and data that pass it end the
    // transfer there; both with `tooLarge`.
    virtual void read(const QMimeData& drop, const QString& type, std::size_t byteLimit, std::stop_token stop,
                      ChunkSink sink, Finished done) = 0;
};

// Drops whose data are in this process: the data are taken from the drop inside the call (a copy of Qt's
// shared byte array, no conversion) and handed over in chunks on `pool`.
class InMemoryDropDataReader final : public DropDataReading {
public:
    static constexpr std::size_t kChunkBytes = 1024 * 1024;

    explicit InMemoryDropDataReader(Executor& pool) : pool_(pool) {}

    [[nodiscard]] bool isLocal(const QMimeData&) const override { return true; }
    void read(const QMimeData& drop, const QString& type, std::size_t byteLimit, std::stop_token stop,
              ChunkSink sink, Finished done) override;

private:
    Executor& pool_;
};

} // namespace quillory
