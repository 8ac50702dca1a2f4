// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11DropDataReader.h"

#include <QMimeData>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillory {
namespace {

// A piece of a property read in one request (a multiple of four bytes, as offsets are counted in words).
constexpr std::uint32_t kPieceBytes = 1024 * 1024;
// More than any one chunk of an INCR transfer can hold (the server's largest request).
constexpr std::uint32_t kMaxChunkWords = 64 * 1024 * 1024 / 4;
// A source that sends nothing for this long has stalled (Chromium starts INCR transfers of drag data it
// never continues): the transfer ends then, not at the whole transfer's time limit.
constexpr std::chrono::seconds kIdleLimit{10};

// One conversion of the XDND selection to one type, on a connection of its own.
class SelectionTransfer {
public:
    // Connects, asks the selection's owner for `target` at `time` and waits until the server has taken the
    // request. Null when that could not be done.
    static std::unique_ptr<SelectionTransfer> request(const QByteArray& target, xcb_timestamp_t time) {
        std::unique_ptr<SelectionTransfer> transfer(new SelectionTransfer);
        transfer->connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(transfer->connection_) != 0) {
            return nullptr;
        }
        xcb_connection_t* c = transfer->connection_;
        const std::vector<xcb_atom_t> atoms =
            internAtoms(c, {"XdndSelection", target, "INCR", "QUILLORY_DROP_DATA"});
        if (std::find(atoms.begin(), atoms.end(), XCB_NONE) != atoms.end()) {
            return nullptr;
        }
        transfer->selection_ = atoms[0];
        transfer->target_ = atoms[1];
        transfer->incr_ = atoms[2];
        transfer->property_ = atoms[3];
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        if (screens.rem < 1) {
            return nullptr;
        }
        transfer->window_ = xcb_generate_id(c);
        // Property changes are how the chunks of an INCR transfer are announced.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, transfer->window_, screens.data->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_convert_selection(c, transfer->window_, transfer->selection_, transfer->target_,
                              transfer->property_, time);
        // A round trip: once answered, the server has handled the conversion and sent its request to the
        // source, ahead of anything the GUI's connection sends after this returns.
        XcbReply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (!sync) {
            return nullptr;
        }
        transfer->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (transfer->wake_ < 0) {
            return nullptr;
        }
        return transfer;
    }

    ~SelectionTransfer() {
        if (wake_ >= 0) {
            ::close(wake_);
        }
        if (connection_ != nullptr) {
            if (window_ != XCB_NONE && xcb_connection_has_error(connection_) == 0) {
                xcb_destroy_window(connection_, window_);
                xcb_flush(connection_);
            }
            xcb_disconnect(connection_);
        }
    }

    // Runs the transfer to its end on the calling thread. Ending it, whatever the reason, destroys the window
    // the source writes to: a source sending in pieces gets no further request and stops.
    DropReadEnd run(std::size_t byteLimit, const std::stop_token& stop, const std::stop_token& closing,
                    const DropDataReading::ChunkSink& sink, std::chrono::steady_clock::time_point deadline) {
        byteLimit_ = byteLimit;
        const auto wakeUp = [this] {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
        };
        std::stop_callback onStop(stop, wakeUp);
        std::stop_callback onClosing(closing, wakeUp);
        auto lastEvent = std::chrono::steady_clock::now();
        while (true) {
            if (stop.stop_requested() || closing.stop_requested()) {
                return DropReadEnd::stopped;
            }
            const auto now = std::chrono::steady_clock::now();
            const auto until = std::min(deadline, lastEvent + kIdleLimit);
            if (now >= until) {
                return DropReadEnd::timedOut;
            }
            XcbReply<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
            if (!event) {
                if (xcb_connection_has_error(connection_) != 0) {
                    return DropReadEnd::unavailable;
                }
                std::array<pollfd, 2> fds{
                    {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_, POLLIN, 0}}};
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
                ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(left + 1, 1, 60'000)));
                continue;
            }
            lastEvent = std::chrono::steady_clock::now();
            if (const std::optional<DropReadEnd> end = handle(*event, stop, closing, sink)) {
                return *end;
            }
        }
    }

private:
    SelectionTransfer() = default;

    // What one event means for the transfer: its end, or nothing yet.
    std::optional<DropReadEnd> handle(const xcb_generic_event_t& event, const std::stop_token& stop,
                                      const std::stop_token& closing,
                                      const DropDataReading::ChunkSink& sink) {
        switch (event.response_type & 0x7f) {
        case XCB_SELECTION_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            if (notify.requestor != window_ || incremental_) {
                return std::nullopt;
            }
            if (notify.property == XCB_NONE) {
                return DropReadEnd::unavailable; // refused
            }
            XcbReply<xcb_get_property_reply_t> head(xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                nullptr));
            if (!head) {
                return DropReadEnd::unavailable;
            }
            if (head->type == incr_) {
                // The data come in chunks; deleting the property asks for the first. The property holds a
                // lower bound of the size: an offer beyond the limit is refused before anything is sent.
                XcbReply<xcb_get_property_reply_t> announced(xcb_get_property_reply(
                    connection_, xcb_get_property(connection_, 0, window_, property_, incr_, 0, 1), nullptr));
                if (announced && announced->format == 32 &&
                    xcb_get_property_value_length(announced.get()) >= 4 &&
                    *static_cast<const std::uint32_t*>(xcb_get_property_value(announced.get())) >
                        byteLimit_) {
                    return DropReadEnd::tooLarge;
                }
                incremental_ = true;
                xcb_delete_property(connection_, window_, property_);
                xcb_flush(connection_);
                return std::nullopt;
            }
            return readWhole(head->bytes_after, stop, closing, sink);
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (!incremental_ || change.window != window_ || change.atom != property_ ||
                change.state != XCB_PROPERTY_NEW_VALUE) {
                return std::nullopt;
            }
            // Reading with delete asks the source for the next chunk; an empty chunk ends the transfer.
            XcbReply<xcb_get_property_reply_t> chunk(
                xcb_get_property_reply(connection_,
                                       xcb_get_property(connection_, 1, window_, property_,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxChunkWords),
                                       nullptr));
            if (!chunk) {
                return DropReadEnd::unavailable;
            }
            const int length = xcb_get_property_value_length(chunk.get());
            if (length <= 0) {
                return received_ ? DropReadEnd::complete : DropReadEnd::unavailable;
            }
            received_ = true;
            if (static_cast<std::size_t>(length) > byteLimit_ - receivedBytes_) {
                return DropReadEnd::tooLarge;
            }
            receivedBytes_ += static_cast<std::size_t>(length);
            if (!sink({static_cast<const std::uint8_t*>(xcb_get_property_value(chunk.get())),
                       static_cast<std::size_t>(length)})) {
                return DropReadEnd::stopped;
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
        }
    }

    // An answer in one property, read in pieces so the receiver sees the bytes as they come.
    DropReadEnd readWhole(std::uint32_t total, const std::stop_token& stop, const std::stop_token& closing,
                          const DropDataReading::ChunkSink& sink) {
        if (total == 0) {
            return DropReadEnd::unavailable;
        }
        if (total > byteLimit_) {
            return DropReadEnd::tooLarge;
        }
        for (std::uint32_t offset = 0; offset < total;) {
            if (stop.stop_requested() || closing.stop_requested()) {
                return DropReadEnd::stopped;
            }
            XcbReply<xcb_get_property_reply_t> piece(xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset / 4,
                                 kPieceBytes / 4),
                nullptr));
            const int length = piece ? xcb_get_property_value_length(piece.get()) : 0;
            if (length <= 0) {
                return DropReadEnd::unavailable;
            }
            if (!sink({static_cast<const std::uint8_t*>(xcb_get_property_value(piece.get())),
                       static_cast<std::size_t>(length)})) {
                return DropReadEnd::stopped;
            }
            offset += static_cast<std::uint32_t>(length);
            if (piece->bytes_after == 0) {
                break;
            }
        }
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        return DropReadEnd::complete;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t target_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    int wake_ = -1;
    bool incremental_ = false;
    bool received_ = false;
    std::size_t byteLimit_ = 0;
    std::size_t receivedBytes_ = 0;
};

} // namespace

// The transfers' threads: each ends by itself; the reader stops and joins those still running when it goes.
struct X11DropDataReader::Transfers {
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void start(std::function<void(const std::stop_token& closing)> work) {
        std::lock_guard lock(mutex);
        reapFinished();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        running.push_back(
            Running{std::thread([work = std::move(work), token = closing.get_token(), finished] {
                        work(token);
                        finished->store(true);
                    }),
                    finished});
    }

    void reapFinished() {
        for (auto it = running.begin(); it != running.end();) {
            if (it->finished->load()) {
                it->thread.join();
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }

    ~Transfers() {
        closing.request_stop();
        for (Running& transfer : running) {
            transfer.thread.join();
        }
    }

    std::mutex mutex;
    std::vector<Running> running;
    std::stop_source closing;
};

X11DropDataReader::X11DropDataReader(Executor& pool, std::chrono::milliseconds timeLimit)
    : pool_(pool), local_(pool), timeLimit_(timeLimit), transfers_(std::make_unique<Transfers>()) {}

X11DropDataReader::~X11DropDataReader() { transfers_.reset(); }

bool X11DropDataReader::isLocal(const QMimeData& drop) const {
    if (drop.property(kInMemoryDropProperty).toBool()) {
        return true;
    }
    xcb_connection_t* connection = tracker_.connection();
    if (connection == nullptr) {
        return true;
    }
    // Qt's drags own the selection through a window of Qt's own connection.
    const xcb_window_t owner = tracker_.selectionOwner();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    return owner != XCB_NONE && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

void X11DropDataReader::read(const QMimeData& drop, const QString& type, std::size_t byteLimit,
                             std::stop_token stop, ChunkSink sink, Finished done) {
    if (isLocal(drop)) {
        local_.read(drop, type, byteLimit, std::move(stop), std::move(sink), std::move(done));
        return;
    }
    const auto [source, time] = tracker_.takeDrop();
    // The XdndDrop that named this source must belong to the drag still under way.
    std::unique_ptr<SelectionTransfer> transfer;
    if (tracker_.isUnderWay(source)) {
        transfer = SelectionTransfer::request(type.toLatin1(), time);
    }
    if (!transfer) {
        pool_.post([done = std::move(done)] { done(DropReadEnd::unavailable); });
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
    transfers_->start([transfer = std::shared_ptr<SelectionTransfer>(std::move(transfer)),
                       stop = std::move(stop), sink = std::move(sink), done = std::move(done), deadline,
                       byteLimit](const std::stop_token& closing) {
        const DropReadEnd end = transfer->run(byteLimit, stop, closing, sink, deadline);
        done(end);
    });
}

} // namespace quillory
