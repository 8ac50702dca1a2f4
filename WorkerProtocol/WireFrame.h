// SPDX-License-Identifier: GPL-3.0-or-later
// The frames that the application and the engine worker exchange over their socket pair. The socket is a
// SOCK_SEQPACKET pair, so the kernel keeps each frame whole and in order: one frame is one message, a
// 16-byte header (magic, flags, body length) followed by the body. A body too large for one message (a
// decoded picture, an encoded preview) travels in a memory file passed along with the header (SCM_RIGHTS)
// and is read with one copy; every body is bounded. A frame may also carry open files (a call's inputs,
// which the application opens with the user's rights so the worker needs no right to read them by name);
// the header says how many, and they follow the body's file. Anything that is not such a frame (short, too
// long, wrong magic, a length that doesn't match, descriptors nobody asked for) is refused as malformed, and
// no descriptor a malformed frame carried stays open.
#pragma once

#include "FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace quillory::wire {

inline constexpr std::uint32_t kFrameMagic = 0x31574551; // "QEW1"
inline constexpr std::size_t kHeaderBytes = 16;
// Bodies up to this size travel inside the message; the socket's buffer holds several such messages.
inline constexpr std::size_t kInlineBodyLimit = 32 * 1024;
// The largest body either side accepts (a decoded picture of the pixel budget fits).
inline constexpr std::uint64_t kBodyLimit = std::uint64_t{1} << 30;
// The most open files one frame carries besides its body's (the kernel passes at most 253 in one message).
inline constexpr std::size_t kMaxAttachedFiles = 200;

enum class FrameFault {
    truncated, // shorter than its header says
    oversized, // longer than a frame may be
    badMagic,  // not a frame of this protocol
    unexpectedDescriptor,
    missingDescriptor,
    unreadableBody, // the memory file could not be read in full
    tooManyFiles,   // more attached files than a frame may carry
};

[[nodiscard]] std::string_view describe(FrameFault fault);

// A frame ready to go: the header and an inline body, or the header and a memory file holding the body.
// Made once, so a send that has to wait is retried without copying the body again.
struct OutgoingFrame {
    std::vector<std::uint8_t> message; // header + inline body
    FileDescriptor bodyFile;
    std::vector<FileDescriptor> attached; // open files that go with the frame
};

// Throws std::length_error for a body above kBodyLimit or more than kMaxAttachedFiles `attached`,
// std::system_error when no memory file can be made.
[[nodiscard]] OutgoingFrame makeFrame(std::span<const std::uint8_t> body,
                                      std::vector<FileDescriptor> attached = {});

enum class SendStatus { sent, wouldBlock, failed };

// One sendmsg of the frame (MSG_NOSIGNAL). A blocking socket waits; a non-blocking one may say wouldBlock.
[[nodiscard]] SendStatus sendFrame(int socket, const OutgoingFrame& frame);

struct Received {
    std::vector<std::uint8_t> body;
    std::vector<FileDescriptor> attached; // in the order they were sent
};
struct WouldBlock {};
struct Closed {};
struct Malformed {
    FrameFault fault;
};
using ReceiveResult = std::variant<Received, WouldBlock, Closed, Malformed>;

// Receives one frame. Closed: the peer has gone (or the socket failed).
[[nodiscard]] ReceiveResult receiveFrame(int socket);

// What a received message says, before any body is read: for the frame decoder's tests and its fuzz target.
struct FrameHeader {
    bool bodyInFile = false;
    std::uint64_t bodyLength = 0;
    std::size_t attachedFiles = 0;
};
// `message` is the whole message as received; `truncatedByKernel` when it did not fit the receive buffer;
// `descriptors` how many came with it.
[[nodiscard]] std::variant<FrameHeader, FrameFault>
checkFrame(std::span<const std::uint8_t> message, bool truncatedByKernel, std::size_t descriptors);

} // namespace quillory::wire
