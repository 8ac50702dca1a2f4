// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropDataReader.h"

#include <QByteArray>
#include <QMimeData>

#include <algorithm>

namespace quillory {

// Serves a drop from memory: the bytes are fetched on the calling thread, then one pool task
// checks their size, feeds the sink and reports the end.
void InMemoryDropDataReader::read(const QMimeData& drop, const QString& type, std::size_t byteLimit,
                                  std::stop_token stop, ChunkSink sink, Finished done) {
    // Fetched before posting, as `drop` is only a reference and may be gone when the task runs.
    QByteArray bytes = drop.hasFormat(type) ? drop.data(type) : QByteArray();
    pool_.post([bytes = std::move(bytes), byteLimit, stop = std::move(stop), sink = std::move(sink),
                done = std::move(done)] {
        // A type not offered and one without content both end here.
        if (bytes.isEmpty()) {
            done(DropReadEnd::unavailable);
            return;
        }
        if (static_cast<std::size_t>(bytes.size()) > byteLimit) {
            done(DropReadEnd::tooLarge);
            return;
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        const auto size = static_cast<std::size_t>(bytes.size());
        for (std::size_t offset = 0; offset < size; offset += kChunkBytes) {
            // With 2.5 MiB the sink gets 1, 1 and 0.5 MiB; a stop requested after the last chunk
            // still ends as `complete`.
            if (stop.stop_requested() || !sink({data + offset, std::min(kChunkBytes, size - offset)})) {
                done(DropReadEnd::stopped);
                return;
            }
        }
        done(DropReadEnd::complete);
    });
}

} // namespace quillory
