// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's side: whatever arrives on its socket, it refuses what it can't use, fails the calls it can
// name, keeps serving, and ends when the application goes or when it has been idle for its limit.
#include "WorkerServer.h"

#include "BoundedWait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <future>
#include <thread>

using namespace quillory;
using namespace quillory::wire;

namespace {

// The test plays the application on one end of a socket pair while the server reads the other on a
// thread of its own. Call make() before run(): it creates the server that run() uses. A test
// should also see the server end before it returns, because `ended` is the last member and so the
// first destroyed, and a future from std::async waits in its destructor until the server's run()
// returns.
class ServerFixture : public ::testing::Test {
protected:
    // Makes the server; run() starts it reading.
    void make(std::chrono::milliseconds idleLimit) {
        int ends[2];
        // A SOCK_SEQPACKET socket keeps packet boundaries, so a malformed packet can't run into
        // the one sent after it.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        application.reset(ends[0]);
        WorkerServer::Options options;
        options.idleLimit = idleLimit;
        server = std::make_unique<WorkerServer>(FileDescriptor(ends[1]), options);
        server->serve(EngineOperations::extractText, [](const std::filesystem::path& input, auto reply) {
            runDetachedCancellable<std::string>(
                ThreadPool::shared(), reply.stop(),
                [input](std::stop_token) -> std::string {
                    // The file name alone picks the outcome, so no such file has to exist:
                    // blank.png throws, which reaches the application as a failure, and
                    // receipt.png gives "text of receipt.png".
                    if (input.filename() == "blank.png") {
                        throw QuilloryError::noTextRecognized();
                    }
                    return "text of " + input.filename().string();
                },
                reply.done());
        });
    }
    void run() {
        // With std::launch::async the server reads at once; a deferred start would leave it unread
        // until someone waits on the future.
        ended = std::async(std::launch::async, [this] { return server->run(); });
    }

    void send(const Message& message) {
        ASSERT_EQ(sendFrame(application.get(), makeFrame(encode(message))), SendStatus::sent);
    }
    // Skips makeFrame, so bytes that are no frame can be sent. MSG_NOSIGNAL turns a closed peer
    // into a failed check instead of a SIGPIPE that ends the test program.
    void sendRaw(const std::vector<std::uint8_t>& bytes) {
        ASSERT_GE(::send(application.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), 0);
    }
    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. A body that
    // can't be decoded comes back as started(0); the calls here are numbered from 1, so answerTo's
    // id check fails as well.
    Message receive() {
        pollfd watched{application.get(), POLLIN, 0};
        // Dividing by one millisecond gives the plain count poll takes: a limit of 10 s would
        // become 10000.
        EXPECT_EQ(::poll(&watched, 1, static_cast<int>(test::kWaitLimit / std::chrono::milliseconds(1))), 1)
            << "no answer from the worker";
        ReceiveResult received = receiveFrame(application.get());
        EXPECT_TRUE(std::holds_alternative<Received>(received));
        std::optional<Message> message = decode(std::get<Received>(received).body);
        EXPECT_TRUE(message.has_value());
        return message.value_or(Message::started(0));
    }
    // The answer to call `id`, after its started message when it has one.
    Message answerTo(std::uint64_t id) {
        // Skips at most one started message and matches no other ids, so a test has to wait for
        // one call's answer before sending the next call.
        Message message = receive();
        if (message.kind == Message::Kind::started) {
            EXPECT_EQ(message.id, id);
            message = receive();
        }
        EXPECT_EQ(message.id, id);
        return message;
    }

    FileDescriptor application;
    std::unique_ptr<WorkerServer> server;
    std::future<WorkerServer::End> ended;
};

} // namespace

TEST_F(ServerFixture, RefusesWhatItCantUseAndKeepsServing) {
    // An hour keeps the idle limit out of this test, so only closing the socket can end the
    // server.
    make(std::chrono::hours(1));
    run();
    // None of these four sends may be answered: the next message read has to belong to call 1, or
    // answerTo(1) fails on its id.
    sendRaw({0x00, 0x01, 0x02}); // no frame
    ASSERT_EQ(sendFrame(application.get(), makeFrame(std::vector<std::uint8_t>{0xff})),
              SendStatus::sent); // no message
    send(Message::started(5));   // a message only the worker sends
    send(Message::cancel(77));   // a call that does not exist

    send(Message::call(1, "no.such.operation", nlohmann::json::array()));
    Message unknown = answerTo(1);
    EXPECT_EQ(unknown.kind, Message::Kind::failure);
    EXPECT_EQ(decodeFailure(unknown.payload).description, "unknown operation no.such.operation");

    send(
        Message::call(2, std::string(EngineOperations::extractText.name), nlohmann::json::array({"a text"})));
    EXPECT_EQ(answerTo(2).kind, Message::Kind::failure) << "an argument of the wrong type fails its call";
    send(Message::call(3, std::string(EngineOperations::extractText.name), nlohmann::json::array()));
    EXPECT_EQ(answerTo(3).kind, Message::Kind::failure) << "too few arguments fail their call";

    send(Message::call(4, std::string(EngineOperations::extractText.name),
                       encodeArguments(std::tuple(std::filesystem::path("/tmp/receipt.png")))));
    const Message text = answerTo(4);
    ASSERT_EQ(text.kind, Message::Kind::result);
    EXPECT_EQ(decodeValue<std::string>(text.payload), "text of receipt.png");

    send(Message::call(5, std::string(EngineOperations::extractText.name),
                       encodeArguments(std::tuple(std::filesystem::path("/tmp/blank.png")))));
    const Message blank = answerTo(5);
    ASSERT_EQ(blank.kind, Message::Kind::failure);
    EXPECT_EQ(decodeFailure(blank.payload).error, QuilloryError::noTextRecognized());

    // Closing the application's end is what makes run() return.
    application.reset();
    EXPECT_EQ(test::await(ended, "the server to end"), WorkerServer::End::applicationClosed);
}

TEST_F(ServerFixture, EndsOnceIdleForItsLimit) {
    make(std::chrono::milliseconds(50));
    // Sent before the server reads, so that it is never idle before the call.
    send(Message::call(1, std::string(EngineOperations::extractText.name),
                       encodeArguments(std::tuple(std::filesystem::path("/tmp/receipt.png")))));
    run();
    EXPECT_EQ(answerTo(1).kind, Message::Kind::result);
    EXPECT_EQ(test::await(ended, "the server to end"), WorkerServer::End::idle);
    // Idle means that no call is left unanswered, so the count has to be back at zero.
    EXPECT_EQ(server->runningCount(), 0u);
}
