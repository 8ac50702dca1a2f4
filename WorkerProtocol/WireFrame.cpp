// SPDX-License-Identifier: GPL-3.0-or-later
#include "WireFrame.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace quillory::wire {
namespace {

// Bit 0 of the flags. When set, the message is the bare 16-byte header and the body lies in the
// first descriptor that came with it.
constexpr std::uint32_t kBodyInFile = 1;
// Bits 8 to 15 of the flags: how many attached files follow the body's file.
constexpr int kAttachedShift = 8;
// The field can say up to 255 files, more than kMaxAttachedFiles, so checkFrame still has to
// compare the count it reads with that limit.
constexpr std::uint64_t kAttachedMask = 0xffU << kAttachedShift;
// The body's file and the attached ones; room for a few more, so that extra ones are seen and closed.
constexpr std::size_t kMaxReceivedDescriptors = kMaxAttachedFiles + 8;

// Writes the lowest byte first whatever the host's byte order: 0x0301 over 4 bytes becomes 01 03
// 00 00. The caller must have room for `bytes` bytes, and higher bits of the value are dropped.
void putLittleEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Each byte is widened to 64 bits before the shift, since the upper bytes of an 8-byte length
// would not fit in an int. `bytes` may be at most 8.
std::uint64_t getLittleEndian(const std::uint8_t* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint64_t{in[i]} << (8 * i);
    }
    return value;
}

// Reads from explicit offsets starting at 0, so the file position, which a passed descriptor
// shares with the sender's, plays no part. Short reads continue where they stopped; the end of the
// file before `length` bytes is a failure.
bool readAllAt(int fd, std::uint8_t* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t read = ::pread(fd, out + done, length - done, static_cast<off_t>(done));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(read);
    }
    return true;
}

} // namespace

std::string_view describe(FrameFault fault) {
    switch (fault) {
    case FrameFault::truncated:
        return "truncated frame";
    case FrameFault::oversized:
        return "oversized frame";
    case FrameFault::badMagic:
        return "not a frame";
    case FrameFault::unexpectedDescriptor:
        return "unexpected descriptor";
    case FrameFault::missingDescriptor:
        return "missing body file";
    case FrameFault::unreadableBody:
        return "unreadable body file";
    case FrameFault::tooManyFiles:
        return "too many attached files";
    }
    return "malformed frame";
}

// Both limits are checked before anything is allocated. `attached` is taken by value, so the frame
// owns the files on success and they go away with the parameter when this throws.
OutgoingFrame makeFrame(std::span<const std::uint8_t> body, std::vector<FileDescriptor> attached) {
    if (body.size() > kBodyLimit) {
        throw std::length_error("frame body of " + std::to_string(body.size()) + " bytes is above the limit");
    }
    if (attached.size() > kMaxAttachedFiles) {
        throw std::length_error(std::to_string(attached.size()) + " files are more than a frame carries");
    }
    OutgoingFrame frame;
    const bool inFile = body.size() > kInlineBodyLimit;
    // A body of exactly 32768 bytes still travels inline and makes a message of 32784 bytes; one
    // byte more and the message is the 16-byte header alone.
    frame.message.resize(kHeaderBytes + (inFile ? 0 : body.size()));
    putLittleEndian(frame.message.data(), kFrameMagic, 4);
    // With the body in a file and three attached files the flags are 1 | 3 << 8 = 0x0301.
    putLittleEndian(frame.message.data() + 4,
                    (inFile ? kBodyInFile : 0) | (std::uint64_t{attached.size()} << kAttachedShift), 4);
    frame.attached = std::move(attached);
    // The true body length is written in both forms: the receiver compares it with the inline
    // bytes or with the size of the memory file.
    putLittleEndian(frame.message.data() + 8, body.size(), 8);
    if (!inFile) {
        std::copy(body.begin(), body.end(), frame.message.begin() + kHeaderBytes);
        return frame;
    }
    frame.bodyFile.reset(::memfd_create("quillory-frame", MFD_CLOEXEC));
    if (!frame.bodyFile) {
        throw std::system_error(errno, std::generic_category(), "memfd_create");
    }
    // writeAll reports 0 for success and otherwise an error number, which goes straight into the
    // exception instead of being read from errno.
    if (const int failure = writeAll(frame.bodyFile.get(), body); failure != 0) {
        throw std::system_error(failure, std::generic_category(), "writing a frame body");
    }
    return frame;
}

// The frame keeps its descriptors, as sendmsg passes duplicates to the peer. After wouldBlock the
// caller can therefore send the same frame again.
SendStatus sendFrame(int socket, const OutgoingFrame& frame) {
    iovec part{const_cast<std::uint8_t*>(frame.message.data()), frame.message.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // Sized for the fullest frame, the attached files plus the body's, and aligned because the
    // CMSG macros treat the start of the buffer as a cmsghdr.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * (kMaxAttachedFiles + 1))> control{};
    std::vector<int> descriptors;
    // The body's file must go first: receiveFrame takes the attached files from the end of the
    // list and reads the body from the front.
    if (frame.bodyFile) {
        descriptors.push_back(frame.bodyFile.get());
    }
    for (const FileDescriptor& file : frame.attached) {
        descriptors.push_back(file.get());
    }
    if (!descriptors.empty()) {
        const std::size_t bytes = sizeof(int) * descriptors.size();
        header.msg_control = control.data();
        // The buffer length counts the padding after the descriptors, while cmsg_len below leaves
        // it out; the receiver works out the number of descriptors from cmsg_len.
        header.msg_controllen = CMSG_SPACE(bytes);
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(bytes);
        std::memcpy(CMSG_DATA(rights), descriptors.data(), bytes);
    }
    while (true) {
        // A packet goes out whole or not at all, so no loop over partial sends is needed.
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
        const ssize_t sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent >= 0) {
            return SendStatus::sent;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? SendStatus::wouldBlock : SendStatus::failed;
    }
}

// Judges the message from its bytes and the descriptor count alone, without touching the socket or
// a file. The order matters: a cut-off message is refused first, and the size is checked before
// any header field is read.
std::variant<FrameHeader, FrameFault> checkFrame(std::span<const std::uint8_t> message,
                                                 bool truncatedByKernel, std::size_t descriptors) {
    if (truncatedByKernel) {
        return FrameFault::oversized;
    }
    if (message.size() < kHeaderBytes) {
        return FrameFault::truncated;
    }
    if (getLittleEndian(message.data(), 4) != kFrameMagic) {
        return FrameFault::badMagic;
    }
    const std::uint64_t flags = getLittleEndian(message.data() + 4, 4);
    FrameHeader header;
    header.bodyInFile = (flags & kBodyInFile) != 0;
    header.bodyLength = getLittleEndian(message.data() + 8, 8);
    header.attachedFiles = static_cast<std::size_t>((flags & kAttachedMask) >> kAttachedShift);
    // Flag bits without a meaning here are refused, not ignored: 0x10000, for example, is a
    // badMagic fault.
    if ((flags & ~(std::uint64_t{kBodyInFile} | kAttachedMask)) != 0) {
        return FrameFault::badMagic;
    }
    if (header.attachedFiles > kMaxAttachedFiles) {
        return FrameFault::tooManyFiles;
    }
    // The attached files come after the body's; what is left must be the body's file, if any.
    if (descriptors < header.attachedFiles) {
        return FrameFault::missingDescriptor;
    }
    // The comparison above keeps this unsigned subtraction from wrapping. From here on the count
    // must be 1 for a body in a file and 0 for an inline one.
    descriptors -= header.attachedFiles;
    // Bounding the length here also bounds the buffer that receiveFrame later allocates from it.
    if (header.bodyLength > kBodyLimit || (!header.bodyInFile && header.bodyLength > kInlineBodyLimit)) {
        return FrameFault::oversized;
    }
    const std::size_t inlineBytes = message.size() - kHeaderBytes;
    if (header.bodyInFile) {
        if (inlineBytes != 0) {
            return FrameFault::oversized;
        }
        if (descriptors == 0) {
            return FrameFault::missingDescriptor;
        }
        if (descriptors > 1) {
            return FrameFault::unexpectedDescriptor;
        }
        return header;
    }
    if (descriptors != 0) {
        return FrameFault::unexpectedDescriptor;
    }
    if (inlineBytes < header.bodyLength) {
        return FrameFault::truncated;
    }
    if (inlineBytes > header.bodyLength) {
        return FrameFault::oversized;
    }
    return header;
}

// Takes one message, gathers its descriptors, has checkFrame judge it and only then reads a body
// file. Socket errors other than an interruption or an empty queue are reported as Closed.
ReceiveResult receiveFrame(int socket) {
    // One byte more than a frame may have, so that a longer message shows as truncated by the kernel.
    std::vector<std::uint8_t> buffer(kHeaderBytes + kInlineBodyLimit + 1);
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * kMaxReceivedDescriptors)> control{};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    ssize_t received = 0;
    while (true) {
        received = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
        if (received >= 0 || errno != EINTR) {
            break;
        }
    }
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return WouldBlock{};
        }
        return Closed{};
    }
    // Every descriptor that came is owned here, so each one is closed whatever happens to the frame.
    std::vector<FileDescriptor> descriptors;
    for (cmsghdr* entry = CMSG_FIRSTHDR(&header); entry != nullptr; entry = CMSG_NXTHDR(&header, entry)) {
        if (entry->cmsg_level != SOL_SOCKET || entry->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // The length without the header is the payload: 12 bytes with 4-byte ints are three
        // descriptors.
        const std::size_t count = (entry->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(entry) + i * sizeof(int), sizeof fd);
            descriptors.emplace_back(fd);
        }
    }
    // An empty message that did bring descriptors is not the end of the stream; it goes on to
    // checkFrame, which refuses it as truncated.
    if (received == 0 && descriptors.empty()) {
        return Closed{}; // frames are never empty: this is the end of the stream
    }
    // MSG_CTRUNC means that some control data was dropped, so the descriptor count can't be relied
    // on any more than cut-off bytes can.
    const bool truncated = (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    const auto checked = checkFrame(std::span(buffer.data(), static_cast<std::size_t>(received)), truncated,
                                    descriptors.size());
    if (const auto* fault = std::get_if<FrameFault>(&checked)) {
        return Malformed{*fault};
    }
    const FrameHeader frame = std::get<FrameHeader>(checked);
    Received result;
    // With four descriptors and three attached files, the last three move to the result and the
    // front one stays behind as the body's file, closed on return.
    result.attached.assign(
        std::make_move_iterator(descriptors.end() - static_cast<std::ptrdiff_t>(frame.attachedFiles)),
        std::make_move_iterator(descriptors.end()));
    if (!frame.bodyInFile) {
        result.body.assign(buffer.begin() + kHeaderBytes,
                           buffer.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + frame.bodyLength));
        return result;
    }
    struct stat facts {};
    // The size is checked before the buffer is allocated, so a header claiming a huge body needs a
    // file that really is that large. A pipe or socket is refused because it can't be read by
    // offset. A file longer than the body is accepted, and only its first bodyLength bytes are
    // read.
    if (::fstat(descriptors.front().get(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
        static_cast<std::uint64_t>(facts.st_size) < frame.bodyLength) {
        return Malformed{FrameFault::unreadableBody};
    }
    try {
        result.body.resize(frame.bodyLength);
    } catch (const std::bad_alloc&) {
        return Malformed{FrameFault::oversized};
    }
    // The size seen by fstat is no promise: if the file has shrunk since, the read ends early and
    // the frame is refused.
    if (!readAllAt(descriptors.front().get(), result.body.data(), result.body.size())) {
        return Malformed{FrameFault::unreadableBody};
    }
    return result;
}

} // namespace quillory::wire
