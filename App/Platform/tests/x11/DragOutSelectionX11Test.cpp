// SPDX-License-Identifier: GPL-3.0-or-later
// A drag of results as XWayland's bridge to Wayland programs asks for it: while a real Qt drag runs, another
// connection asks the drag selection's owner for TARGETS and for the data with a time stamp that is not the
// drag's own, as the compositor does. Skips without DISPLAY or xdotool.
#include "DragOutMimeData.h"
#include "FakePictures.h"
#include "FileURI.h"
#include "X11DragOutSelection.h"
#include "X11Session.h"

#include <QDrag>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstring>
#include <future>
#include <poll.h>

namespace quillory {
namespace {

// Runs a Qt drag on the GUI thread and questions its selection from a second thread, each question
// over an X connection of its own. A blocking wait on the GUI thread would stop the drag's nested
// event loop, so a timer inside that loop drives the steps instead. It starts four questions, lets
// the held-back picture work run, asks for the PNG once more and then cancels the drag. The
// answers are compared only after the drag has returned.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// What the selection's owner answered: the property's type and bytes (for TARGETS, the atoms' names
// separated by spaces), or no type when it refused.
struct Answer {
    // Failures on the asking side put a text of their own here, such as "no answer", so an
    // expected empty type is met by a real refusal and not by a timeout.
    std::string type;
    QByteArray bytes;
};

std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    // The name in the reply has no terminating zero, so its length has to be passed along.
    return reply ? std::string(xcb_get_atom_name_name(reply.get()),
                               static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())))
                 : std::string();
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    // The 0 has the server create an atom that doesn't exist yet, so a name nobody has used still
    // gets one.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// Asks the owner of XdndSelection for `target` from a connection of its own, stamped with the current time
// rather than the drag's. "no answer" when none came within the (generous) limit.
Answer ask(const char* target) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
    xcb_connection_t* c = connection.get();
    // xcb_connect returns an object even when it fails, so a null check would not notice.
    if (xcb_connection_has_error(c) != 0) {
        return {"no connection", {}};
    }
    const xcb_atom_t selection = internAtom(c, "XdndSelection");
    const xcb_atom_t wanted = internAtom(c, target);
    const xcb_atom_t property = internAtom(c, "QUILLORY_TEST_ANSWER");
    const xcb_window_t window = xcb_generate_id(c);
    // Never mapped: the window only acts as the requestor and carries the property the answer is
    // written to.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                      -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, window, selection, wanted, property, XCB_CURRENT_TIME);
    // Requests are buffered and the loop below only polls, so without this the question might
    // never leave.
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            // The mask drops the top bit, which is set on events sent by another client, as a
            // selection's answer is.
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
                continue;
            }
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            if (notify->property == XCB_NONE) {
                return {};
            }
            // The 1 deletes the property once it is read to its end. The length counts 32-bit
            // units: 1 << 20 of them allow 4 MiB.
            Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
            if (!reply) {
                return {"unreadable", {}};
            }
            Answer answer{atomName(c, reply->type), {}};
            const auto* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
            const int length = xcb_get_property_value_length(reply.get());
            if (reply->type == XCB_ATOM_ATOM) {
                // Each atom takes four bytes, so a 12-byte value gives three names.
                for (int i = 0; i < length / 4; ++i) {
                    xcb_atom_t atom = XCB_NONE;
                    std::memcpy(&atom, value + i * 4, 4);
                    answer.bytes += QByteArray::fromStdString((i > 0 ? " " : "") + atomName(c, atom));
                }
            } else {
                answer.bytes = QByteArray(value, length);
            }
            return answer;
        }
        // Sleeps until the connection has something to read, but at most 100 ms, so that the
        // deadline is checked again.
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&descriptor, 1, 100);
    }
    return {"no answer", {}};
}

TEST(DragOutSelectionX11, TargetsAndTheOfferedDataAreAnsweredWhateverTheRequestsTimeStamp) {
    std::string skipReason;
    if (!test::startX11Application({"xdotool"}, skipReason)) {
        GTEST_SKIP() << skipReason;
    }
    const std::filesystem::path result = "/tmp/Drag Result.png";
    auto pictures = std::make_shared<test::FakePictures>();
    pictures->makeTransfer = [](const std::filesystem::path&, PictureTransferForms) {
        return Outcome<PictureTransferData>(PictureTransferData{{'p', 'n', 'g'}, {}});
    };
    ManualExecutor main;
    X11DragOutSelection selection;

    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10'000));
    // The point lies inside the window, and the button stays down until the mouseup after the
    // drag.
    ASSERT_TRUE(test::runServingEvents("xdotool", {"mousemove", "200", "200", "mousedown", "1"}));

    auto* data = new DragOutMimeData({result}, pictures, main);
    selection.serve(data);
    auto* drag = new QDrag(&window);
    drag->setMimeData(data);

    // Asked while the drag runs: first before the picture engine has made the PNG, then after.
    const char* const early[] = {"TARGETS", "text/uri-list", "image/png", "UTF8_STRING"};
    // Declared after `early` on purpose: a future from std::async waits for its thread when
    // destroyed, and it goes before the array that thread reads.
    std::future<std::vector<Answer>> asking;
    std::vector<Answer> answers;
    // 0: nothing asked yet; 1: the four early questions are running; 2: the last question for the
    // PNG is running.
    int phase = 0;
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        if (phase == 0) {
            asking = std::async(std::launch::async, [&early] {
                std::vector<Answer> got;
                for (const char* target : early) {
                    got.push_back(ask(target));
                }
                return got;
            });
            phase = 1;
        } else if (asking.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            for (Answer& answer : asking.get()) {
                answers.push_back(std::move(answer));
            }
            if (phase == 1) {
                // Up to here the picture was held back, which is why the first image/png is
                // refused. The engine goes first, so that what it hands to the main executor is
                // there to run.
                pictures->engine.runAll();
                main.runAll();
                asking = std::async(std::launch::async, [] { return std::vector<Answer>{ask("image/png")}; });
                phase = 2;
            } else {
                step.stop();
                // Ends the exec() below, which would otherwise wait for the button's release.
                QDrag::cancel();
            }
        }
    });
    step.start(10);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    step.stop();
    ASSERT_TRUE(test::runServingEvents("xdotool", {"mouseup", "1"}));

    ASSERT_EQ(answers.size(), 5u) << "the drag ended before every request was answered";
    EXPECT_EQ(answers[0].type, "ATOM");
    EXPECT_EQ(answers[0].bytes, "TARGETS text/uri-list image/png") << "the offered types, in order";
    EXPECT_EQ(answers[1].type, "text/uri-list");
    // Lines of text/uri-list end in CR LF, the last one too.
    EXPECT_EQ(answers[1].bytes, fileURIOf(result) + "\r\n");
    EXPECT_EQ(answers[2].type, "") << "a PNG not made yet is refused, so the receiver takes the file";
    EXPECT_EQ(answers[3].type, "") << "a type the drag does not offer stays Qt's to refuse";
    EXPECT_EQ(answers[4].type, "image/png");
    EXPECT_EQ(answers[4].bytes, "png");
}

} // namespace
} // namespace quillory
