// SPDX-License-Identifier: GPL-3.0-or-later
// Frames and messages between the application and the worker: bodies of every size arrive whole, and
// anything that is not a frame or a message of this protocol is refused without a crash and without a
// descriptor left open.
#include "WireFrame.h"
#include "WireMessage.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numeric>

using namespace quillory;
using namespace quillory::wire;

namespace {

// Both ends of one connected socket live in the same process, so a test sends and then receives on
// a single thread while the message waits in the kernel. Each end is owned by its FileDescriptor,
// and a test can close the sender early to see what the receiver makes of it.
struct SocketPair {
    SocketPair() {
        int ends[2];
        // SOCK_SEQPACKET keeps message boundaries: one sendmsg is read as one message, so a frame
        // that lies about its length cannot run into the next one.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        sender.reset(ends[0]);
        receiver.reset(ends[1]);
    }
    FileDescriptor sender;
    FileDescriptor receiver;
};

// Walking /proc/self/fd opens a descriptor of its own, which is counted as well. The number is
// therefore only good for comparison with another result of this function, where that extra one
// cancels out.
std::size_t openDescriptorCount() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// Builds a header by hand so that a test can state values that contradict the body or the
// descriptors sent with it. The magic is in bytes 0 to 3, the flags in 4 to 7 and the length in 8
// to 15.
std::vector<std::uint8_t> header(std::uint32_t magic, std::uint32_t flags, std::uint64_t length) {
    std::vector<std::uint8_t> bytes(kHeaderBytes);
    // Lowest byte first, whatever the host's byte order: the magic 0xdeadbeef is laid out as ef be
    // ad de.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(magic >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(flags >> (8 * i));
    }
    for (int i = 0; i < 8; ++i) {
        bytes[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return bytes;
}

// Sends raw bytes as one message, with `descriptors` copies of a fresh memory file attached.
void sendRaw(int socket, const std::vector<std::uint8_t>& bytes, int descriptors, std::size_t fileBytes = 0) {
    // iovec has no const form, though sendmsg only reads from the buffer; hence the cast.
    iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for four descriptors, so a caller may ask for at most four.
    std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
    std::vector<FileDescriptor> files;
    if (descriptors > 0) {
        message.msg_control = control.data();
        // The buffer length includes the padding after the descriptors, while cmsg_len below
        // leaves it out. For one descriptor on 64-bit Linux that is 24 bytes against 20.
        message.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors);
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors);
        for (int i = 0; i < descriptors; ++i) {
            // The vector keeps the files open until sendmsg has passed on its own references. They
            // close when this function returns, so afterwards only what the receiver took can
            // still show up in the descriptor count.
            files.emplace_back(::memfd_create("test", MFD_CLOEXEC));
            // Gives the file its size without writing to it; the contents read as zeros.
            EXPECT_EQ(::ftruncate(files.back().get(), static_cast<off_t>(fileBytes)), 0);
            const int fd = files.back().get();
            // Copied as bytes because CMSG_DATA is not guaranteed to be aligned for an int.
            std::memcpy(CMSG_DATA(rights) + i * sizeof(int), &fd, sizeof fd);
        }
    }
    // A failed ASSERT leaves only this helper, not the test that called it. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE that would end the test program.
    ASSERT_GE(::sendmsg(socket, &message, MSG_NOSIGNAL), 0) << std::strerror(errno);
}

} // namespace

TEST(WireFrame, BodiesOfEverySizeArriveWhole) {
    SocketPair pair;
    // The sizes sit on both sides of the point where a body moves from the message into a file,
    // and end with one of 40 MiB.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, kInlineBodyLimit, kInlineBodyLimit + 1, std::size_t{40} << 20}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> body(size);
        // The bytes count up from 7 and wrap from 255 to 0, so a body that was cut, or shifted by
        // less than 256 bytes, does not compare equal.
        std::iota(body.begin(), body.end(), std::uint8_t{7});
        const OutgoingFrame frame = makeFrame(body);
        // The limit itself still travels inline; one byte more needs a file.
        EXPECT_EQ(static_cast<bool>(frame.bodyFile), size > kInlineBodyLimit) << "large bodies go in a file";
        ASSERT_EQ(sendFrame(pair.sender.get(), frame), SendStatus::sent);
        const ReceiveResult received = receiveFrame(pair.receiver.get());
        ASSERT_TRUE(std::holds_alternative<Received>(received));
        EXPECT_EQ(std::get<Received>(received).body, body);
    }
    // With all frames read and the sender closed, the receiver reports Closed. The empty body
    // above came back as Received, so the two are told apart.
    pair.sender.reset();
    EXPECT_TRUE(std::holds_alternative<Closed>(receiveFrame(pair.receiver.get())));
}

// A call's inputs travel as open files with it, in order, beside an inline body or a body in a file.
TEST(WireFrame, AttachedFilesArriveInOrder) {
    SocketPair pair;
    // Three bytes travel inline. One byte over the limit adds a body file to the message, which
    // the receiver has to keep apart from the three attached files.
    for (const std::size_t size : {std::size_t{3}, kInlineBodyLimit + 1}) {
        SCOPED_TRACE(size);
        std::vector<FileDescriptor> files;
        for (int i = 0; i < 3; ++i) {
            files.emplace_back(::memfd_create("input", MFD_CLOEXEC));
            // Sizes of 1, 2 and 3 bytes mark the files, because descriptor numbers change on the
            // way and cannot show the order.
            ASSERT_EQ(::ftruncate(files.back().get(), i + 1), 0);
        }
        const std::vector<std::uint8_t> body(size, 0x33);
        ASSERT_EQ(sendFrame(pair.sender.get(), makeFrame(body, std::move(files))), SendStatus::sent);
        ReceiveResult received = receiveFrame(pair.receiver.get());
        ASSERT_TRUE(std::holds_alternative<Received>(received));
        EXPECT_EQ(std::get<Received>(received).body, body);
        const auto& attached = std::get<Received>(received).attached;
        ASSERT_EQ(attached.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            struct stat facts {};
            ASSERT_EQ(::fstat(attached[static_cast<std::size_t>(i)].get(), &facts), 0);
            EXPECT_EQ(facts.st_size, i + 1);
        }
    }
    // One file over the maximum throws already while the frame is being made. The descriptors are
    // default-built, so it is their number that counts here.
    EXPECT_THROW(
        (void)makeFrame(std::vector<std::uint8_t>{1}, std::vector<FileDescriptor>(kMaxAttachedFiles + 1)),
        std::length_error);
}

TEST(WireFrame, MalformedFramesAreRefusedAndTheirDescriptorsClosed) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int descriptors;
        std::size_t fileBytes;
        FrameFault fault;
    };
    // The filler is independent of the length written in the header, which lets a case say 100
    // bytes and carry 10.
    auto withBody = [](std::vector<std::uint8_t> bytes, std::size_t extra) {
        bytes.resize(bytes.size() + extra, 0x5a);
        return bytes;
    };
    // In the flags, bit 0 says that the body is in a file and the bits from 8 up give the number
    // of attached files. So 1 | (1 << 8) announces two descriptors, and sending three is refused.
    // Some cases break two rules and fix which is reported: a file length above the limit is
    // oversized even though the file is empty, and a count of 250 is tooManyFiles even though no
    // descriptor came.
    const std::vector<Case> cases{
        {"shorter than a header", {0x51, 0x45, 0x57}, 0, 0, FrameFault::truncated},
        {"wrong magic", withBody(header(0xdeadbeef, 0, 4), 4), 0, 0, FrameFault::badMagic},
        {"unknown flags", withBody(header(kFrameMagic, 6, 4), 4), 0, 0, FrameFault::badMagic},
        {"body shorter than said", withBody(header(kFrameMagic, 0, 100), 10), 0, 0, FrameFault::truncated},
        {"body longer than said", withBody(header(kFrameMagic, 0, 10), 100), 0, 0, FrameFault::oversized},
        {"inline length above the limit", header(kFrameMagic, 0, kInlineBodyLimit + 1), 0, 0,
         FrameFault::oversized},
        {"message longer than any frame", withBody(header(kFrameMagic, 0, 1), kInlineBodyLimit + 100), 0, 0,
         FrameFault::oversized},
        {"file length above the limit", header(kFrameMagic, 1, kBodyLimit + 1), 1, 0, FrameFault::oversized},
        {"body file missing", header(kFrameMagic, 1, 100), 0, 0, FrameFault::missingDescriptor},
        {"two body files", header(kFrameMagic, 1, 100), 2, 100, FrameFault::unexpectedDescriptor},
        {"a descriptor with an inline body", withBody(header(kFrameMagic, 0, 4), 4), 1, 0,
         FrameFault::unexpectedDescriptor},
        {"body file shorter than said", header(kFrameMagic, 1, 1000), 1, 10, FrameFault::unreadableBody},
        {"fewer attached files than said", withBody(header(kFrameMagic, 2 << 8, 4), 4), 1, 0,
         FrameFault::missingDescriptor},
        {"more attached files than a frame carries", withBody(header(kFrameMagic, 250 << 8, 4), 4), 0, 0,
         FrameFault::tooManyFiles},
        {"more files than said", header(kFrameMagic, 1 | (1 << 8), 100), 3, 100,
         FrameFault::unexpectedDescriptor},
    };
    SocketPair pair;
    // Taken after the socket pair is open, so its two ends are part of the baseline.
    const std::size_t openBefore = openDescriptorCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sendRaw(pair.sender.get(), c.bytes, c.descriptors, c.fileBytes);
        const ReceiveResult received = receiveFrame(pair.receiver.get());
        ASSERT_TRUE(std::holds_alternative<Malformed>(received));
        EXPECT_EQ(std::get<Malformed>(received).fault, c.fault);
        // The result is still alive here, so this also shows that a Malformed result holds no
        // descriptor.
        EXPECT_EQ(openDescriptorCount(), openBefore) << "a refused frame's descriptors are closed";
    }
    // The socket still carries good frames afterwards.
    const std::vector<std::uint8_t> body{1, 2, 3};
    // Each refused message must have been taken off the socket whole, or this receive would read
    // its remains.
    ASSERT_EQ(sendFrame(pair.sender.get(), makeFrame(body)), SendStatus::sent);
    const ReceiveResult received = receiveFrame(pair.receiver.get());
    ASSERT_TRUE(std::holds_alternative<Received>(received));
    EXPECT_EQ(std::get<Received>(received).body, body);
}

TEST(WireMessage, EveryKindRoundTrips) {
    const std::vector<Message> messages{
        Message::call(1, "compressor.compress", nlohmann::json::array({"a", 2})),
        Message::cancel(2),
        Message::started(3),
        Message::progress(4, 0.25),
        Message::result(5, nlohmann::json::binary({1, 2, 3})),
        Message::failure(6, {{"kind", "other"}}),
    };
    for (const Message& message : messages) {
        // Through the CBOR bytes and back. The comparisons cover every listed field for every
        // kind, so a field that a kind does not carry must come back as its factory left it.
        const std::optional<Message> decoded = decode(encode(message));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->kind, message.kind);
        EXPECT_EQ(decoded->id, message.id);
        EXPECT_EQ(decoded->operation, message.operation);
        EXPECT_EQ(decoded->payload, message.payload);
        // Exact equality is fine because 0.25 has an exact binary form.
        EXPECT_EQ(decoded->fraction, message.fraction);
    }
}

TEST(WireMessage, MalformedMessagesAreRefused) {
    using json = nlohmann::json;
    // The depth counts the innermost empty list too: nested(1) is [] and nested(3) is [[[]]].
    auto nested = [](int depth) {
        json value = json::array();
        for (int i = 1; i < depth; ++i) {
            value = json::array({value});
        }
        return value;
    };
    // Most entries are valid CBOR with one thing wrong in the message. NaN has a case of its own
    // because it compares false with both ends of a range and can slip through a check for values
    // outside it. The message object counts as one level, so kMaxNesting lists inside it are one
    // too many.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases{
        {"not CBOR", {0xff, 0x00, 0x13}},
        {"empty", {}},
        {"a list", json::to_cbor(json::array({1, 2}))},
        {"no id", json::to_cbor({{"k", "started"}})},
        {"negative id", json::to_cbor({{"k", "started"}, {"id", -1}})},
        {"unknown kind", json::to_cbor({{"k", "hello"}, {"id", 1}})},
        {"call without operation", json::to_cbor({{"k", "call"}, {"id", 1}, {"a", json::array()}})},
        {"call with arguments that are no list",
         json::to_cbor({{"k", "call"}, {"id", 1}, {"op", "x"}, {"a", 3}})},
        {"progress above one", json::to_cbor({{"k", "progress"}, {"id", 1}, {"v", 1.5}})},
        {"progress not a number", json::to_cbor({{"k", "progress"}, {"id", 1}, {"v", std::nan("")}})},
        {"result without a value", json::to_cbor({{"k", "result"}, {"id", 1}})},
        {"nested too deep", json::to_cbor({{"k", "result"}, {"id", 1}, {"v", nested(kMaxNesting)}})},
        {"an object larger than memory", {0xbb, 0xa2, 0x03, 0, 0, 0, 0, 0, 0, 0}},
        {"truncated",
         [] {
             // Object keys are coded in sorted order, which puts "v" last. Cutting three bytes
             // leaves a text that announces nine bytes and has six.
             auto bytes = json::to_cbor({{"k", "result"}, {"id", 1}, {"v", "some text"}});
             bytes.erase(bytes.end() - 3, bytes.end());
             return bytes;
         }()},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(decode(bytes).has_value()) << name;
    }
    // As deep as allowed still decodes (the message itself is one level).
    EXPECT_TRUE(
        decode(json::to_cbor({{"k", "result"}, {"id", 1}, {"v", nested(kMaxNesting - 1)}})).has_value());
    // Far deeper than any stack could take: refused without recursing.
    std::vector<std::uint8_t> deep{0xa3, 0x61, 'k',  0x66, 'r', 'e',  's',  'u',
                                   'l',  't',  0x62, 'i',  'd', 0x01, 0x61, 'v'};
    // 0x81 opens a list of one element, and the null added after the lists fills the innermost.
    // The input is complete CBOR, so its depth is the reason to refuse it.
    deep.insert(deep.end(), 1'000'000, 0x81); // a list holding a list holding ...
    deep.push_back(0xf6);
    EXPECT_FALSE(decode(deep).has_value());
}
