// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11DragWatcher.h"
#include "X11TestSupport.h"

#include <xcb/xinput.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace quillory;
using namespace quillory::x11;
using namespace quillory::x11::test;

namespace {

using Event = GlobalDragWatcher::Event;

std::string text(const std::vector<Event>& events) {
    static const char* const names[] = {"began", "moved", "shake", "ended"};
    std::string result;
    for (const auto& e : events) {
        result += (result.empty() ? "" : " ") + std::string(names[static_cast<int>(e.kind)]);
    }
    return result;
}

const std::vector<std::string> kFileTypes{"text/uri-list", "text/plain", "UTF8_STRING",
                                          "application/x-kde-cutselection"};
const std::vector<std::string> kTextTypes{"text/plain", "UTF8_STRING", "TEXT", "COMPOUND_TEXT"};

// How a drag source tells its types: a type list, one published late, an answer to TARGETS, a refusal of
// TARGETS, or no answer at all.
enum class Types { list, lateList, targets, refuses, silent };

class X11DragWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLORY_REQUIRE_DISPLAY();
        x_ = std::make_unique<X11Connection>();
        ASSERT_TRUE(x_->isValid());
    }

    void TearDown() override {
        if (input_) {
            input_->button(false);
        }
        watcher_.reset();
    }

    void makeWatcher(OwnWindowFilter own = {}) {
        watcher_ = std::make_unique<X11DragWatcher>(
            *x_, ShakeSensitivity::normal,
            [](int x, int y) {
                return Point{double(x), double(y)};
            },
            own,
            [this] { return clock_ += 0.05; }); // a steady 20 samples a second, however loaded the machine
        ASSERT_TRUE(watcher_->isSupported());
        watcher_->setEventHandler([this](const Event& e) { events_.push_back(e); });
        watcher_->setOwnDragHandler([this](GlobalDragWatcher::OwnDragPhase phase, Point p) {
            own_.push_back({static_cast<Event::Kind>(phase == GlobalDragWatcher::OwnDragPhase::began   ? 0
                                                     : phase == GlobalDragWatcher::OwnDragPhase::moved ? 1
                                                                                                       : 3),
                            p});
        });
        watcher_->start();
        input_ = std::make_unique<TestClient>();
    }

    // Starts a drag as an XDND source does: button down, pointer grabbed, the selection taken, types told.
    void beginDrag(TestClient& source, Types types, const std::vector<std::string>& list) {
        types_ = types;
        list_ = list;
        source_ = &source;
        window_ = source.createWindow(0, 0, 100, 100);
        input_->moveTo(500, 500);
        input_->button(true);
        Reply<xcb_grab_pointer_reply_t> grab(xcb_grab_pointer_reply(
            source.get(),
            xcb_grab_pointer(source.get(), 0, window_,
                             XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_RELEASE,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr));
        ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
        if (types == Types::list) {
            source.setAtoms(window_, "XdndTypeList", list);
        }
        const std::uint64_t count = watcher_->changeCount();
        xcb_set_selection_owner(source.get(), window_, source.atom("XdndSelection"), XCB_CURRENT_TIME);
        source.sync();
        ASSERT_TRUE(
            pumpUntil([&] { return watcher_->changeCount() == count + 1 && watcher_->followsPointer(); },
                      [this] { serve(); }));
        settleWatcher();
        if (types == Types::lateList) {
            source.setAtoms(window_, "XdndTypeList", list);
        }
    }

    // followsPointer() tells that the watcher has asked for motion, not that the server has taken the
    // request: its connection is not the one the pointer is moved on, and a busy server may move the pointer
    // first, before anyone listens. A round trip on the watcher's connection puts the request in force.
    void settleWatcher() {
        Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(x_->get(), xcb_get_input_focus(x_->get()), nullptr));
        ASSERT_TRUE(focus);
    }

    void serve() {
        if (source_ != nullptr && (types_ == Types::targets || types_ == Types::refuses)) {
            source_->serveSelectionRequests(types_ == Types::targets ? list_ : std::vector<std::string>{});
        }
    }

    // One pointer sample, taken by the watcher before this returns.
    void moveTo(int x, int y) {
        const auto taken = watcher_->samplesTaken();
        input_->moveTo(x, y);
        ASSERT_TRUE(pumpUntil([&] { return watcher_->samplesTaken() > taken; }, [this] { serve(); }));
    }

    void release() {
        const auto before = events_.size() + own_.size();
        input_->button(false);
        xcb_ungrab_pointer(source_->get(), XCB_CURRENT_TIME);
        source_->sync();
        // A release ends a session with one event; without a session nothing shows, so wait for the watcher
        // to stop following the pointer instead.
        pumpUntil([&] { return events_.size() + own_.size() > before || !watcher_->followsPointer(); });
        pumpQueued();
    }

    std::unique_ptr<X11Connection> x_;
    std::unique_ptr<X11DragWatcher> watcher_;
    std::unique_ptr<TestClient> input_;
    TestClient* source_ = nullptr;
    xcb_window_t window_ = 0;
    Types types_ = Types::list;
    std::vector<std::string> list_;
    double clock_ = 0;
    std::vector<Event> events_;
    std::vector<Event> own_;
};

} // namespace

TEST_F(X11DragWatcherTest, SessionsByTheTypesASourceTells) {
    makeWatcher();
    struct Case {
        const char* name;
        Types types;
        std::vector<std::string> list;
        bool begins;
    };
    const Case cases[] = {
        {"type list with files", Types::list, kFileTypes, true},
        {"text only", Types::list, kTextTypes, false},
        {"types published after the selection", Types::lateList, kFileTypes, true},
        {"no list, TARGETS answered", Types::targets, {"TARGETS", "text/uri-list"}, true},
        {"no list, TARGETS answered with text only", Types::targets, {"TARGETS", "UTF8_STRING"}, false},
        // Types nobody tells may be files: the drop decides.
        {"no list, TARGETS refused", Types::refuses, {}, true},
        {"no list, TARGETS never answered", Types::silent, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        TestClient source;
        beginDrag(source, c.types, c.list);
        // The types may arrive a few samples late; the same drag begins as soon as they do.
        int x = 500;
        for (int i = 0; i < 40 && events_.empty(); ++i) {
            moveTo(x += 3, 500);
        }
        if (!c.begins) {
            EXPECT_EQ(text(events_), "");
            release();
            EXPECT_EQ(text(events_), "");
            continue;
        }
        ASSERT_EQ(text(events_), "began");
        EXPECT_EQ(events_[0].point, (Point{double(x), 500}));
        moveTo(600, 520);
        moveTo(610, 530);
        release();
        EXPECT_EQ(text(events_), "began moved moved ended");
        EXPECT_EQ(events_[1].point, (Point{600, 520}));
        EXPECT_EQ(events_.back().point, (Point{610, 530}));
    }
    // After the release, the same selection never starts another session.
    events_.clear();
    input_->button(true);
    pumpUntil([&] { return watcher_->followsPointer(); }, {}, std::chrono::seconds(2));
    input_->moveTo(700, 700);
    input_->button(false);
    pumpQueued();
    EXPECT_EQ(text(events_), "");
}

TEST_F(X11DragWatcherTest, AWiggleGivesExactlyOneShake) {
    makeWatcher();
    TestClient source;
    beginDrag(source, Types::list, kFileTypes);
    for (int i = 0; i < 9; ++i) {
        moveTo(i % 2 == 0 ? 560 : 500, 500); // the drag starts at 500
    }
    release();
    EXPECT_EQ(text(events_), "began moved moved moved moved shake moved moved moved moved ended");
}

// A loaded machine reads a whole wiggle's events at once: its turns are seen all the same (not only where
// the pointer ended up), and a straight stretch gives no sample per step.
TEST_F(X11DragWatcherTest, AWiggleReadInOneBatchIsSeenAtItsTurns) {
    makeWatcher();
    TestClient source;
    beginDrag(source, Types::list, kFileTypes);
    moveTo(520, 500); // the path of the next batch starts at this sample
    const std::uint64_t taken = watcher_->samplesTaken();
    // Five swings of 60 px in 4-px steps, sent without the watcher reading in between; back where it began.
    for (int swing = 0; swing < 6; ++swing) {
        for (int step = 0; step < 15; ++step) {
            input_->moveBy(swing % 2 == 0 ? 4 : -4, 0);
        }
    }
    input_->sync();
    ASSERT_TRUE(pumpUntil([&] { return watcher_->samplesTaken() > taken; }));
    pumpQueued();
    const std::uint64_t samples = watcher_->samplesTaken() - taken;
    EXPECT_GE(samples, 6u) << "one sample per turn and the end";
    EXPECT_LT(samples, 20u) << "not one per step";
    release();
    EXPECT_NE(text(events_).find("shake"), std::string::npos) << text(events_);
}

TEST_F(X11DragWatcherTest, OwnDragsTakeTheirOwnPath) {
    TestClient source;
    OwnWindowFilter own;
    own.addConnection(source.get());
    makeWatcher(own);
    beginDrag(source, Types::list, kFileTypes);
    moveTo(520, 500);
    moveTo(540, 500);
    release();
    EXPECT_EQ(text(events_), "");
    EXPECT_EQ(text(own_), "began moved ended");
    EXPECT_EQ(own_.back().point, (Point{540, 500}));
}

TEST_F(X11DragWatcherTest, ALostReleaseEndsTheSessionAtTheNextMotion) {
    makeWatcher();
    TestClient source;
    beginDrag(source, Types::list, kFileTypes);
    moveTo(520, 500);
    moveTo(540, 500);
    ASSERT_EQ(text(events_), "began moved");

    // The release never reaches the watcher (as when the device goes away mid-drag): its connection hears
    // only motion while the button comes up. The next motion ends the session where the pointer is.
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t bits;
    } motionOnly{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    xcb_input_xi_select_events(x_->get(), x_->root(), 1, &motionOnly.header);
    settleWatcher();
    input_->button(false);
    xcb_ungrab_pointer(source.get(), XCB_CURRENT_TIME);
    source.sync();
    input_->moveTo(560, 510);
    ASSERT_TRUE(pumpUntil([&] { return !watcher_->followsPointer(); }));
    pumpQueued();
    EXPECT_EQ(text(events_), "began moved ended");
    EXPECT_EQ(events_.back().point, (Point{560, 510}));
    EXPECT_FALSE(watcher_->isSessionActive());

    // The watcher listens for buttons again: the next drag begins and ends as usual.
    events_.clear();
    TestClient next;
    beginDrag(next, Types::list, kFileTypes);
    moveTo(600, 500);
    release();
    EXPECT_EQ(text(events_), "began ended");
}

TEST_F(X11DragWatcherTest, EscapeEndsTheSessionThoughTheButtonStaysDown) {
    makeWatcher();
    TestClient source;
    beginDrag(source, Types::list, kFileTypes);
    moveTo(520, 500);
    moveTo(540, 500);
    ASSERT_EQ(text(events_), "began moved");

    // The source gives the drag up on Escape; the hand still holds the button and moves on.
    const xcb_keycode_t escape = input_->keycodeOf(0xff1b);
    ASSERT_NE(escape, 0);
    input_->key(escape, true);
    input_->key(escape, false);
    input_->sync();
    ASSERT_TRUE(pumpUntil([&] { return events_.size() == 3; }));
    EXPECT_EQ(text(events_), "began moved ended");
    EXPECT_FALSE(watcher_->isSessionActive());
    EXPECT_FALSE(watcher_->followsPointer());
    input_->moveTo(960, 0);
    input_->sync();
    pumpQueued();
    release();
    EXPECT_EQ(text(events_), "began moved ended");

    // The next drag begins as usual.
    events_.clear();
    TestClient next;
    beginDrag(next, Types::list, kFileTypes);
    moveTo(600, 500);
    release();
    EXPECT_EQ(text(events_), "began ended");
}

#ifdef QUILLORY_TEST_DRAG_SOURCE
// A real Qt drag, started by mouse input in another process, is seen as a session: with its type list, and
// offering only a URI, whose types Qt tells no one but the drop target.
TEST_F(X11DragWatcherTest, RealQtDragIsSeen) {
    makeWatcher();
    // A window under (150, 150) that offers one file and quits as soon as its drag is over.
    const QStringList source{"--area", "0,0,300,300", "--linger",
                             "0",      "--files",     "/tmp/quillory-test-drag.png"};
    for (const QStringList& offer : {QStringList{}, QStringList{QStringLiteral("--uri-list-only")}}) {
        SCOPED_TRACE(offer.join(QLatin1Char(' ')).toStdString());
        events_.clear();
        QProcess helper;
        helper.setProgram(QUILLORY_TEST_DRAG_SOURCE);
        helper.setArguments(source + offer);
        helper.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        helper.start();
        ASSERT_TRUE(helper.waitForStarted(30000));
        ASSERT_TRUE(pumpUntil([&] { return helper.canReadLine() || helper.state() != QProcess::Running; }));
        ASSERT_EQ(helper.readLine().trimmed(), "ready");

        input_->moveTo(150, 150);
        input_->button(true);
        // Qt starts its drag after the pointer has moved a few pixels; from then on every step is a sample.
        int x = 150;
        for (int i = 0; i < 60 && events_.empty(); ++i) {
            input_->moveTo(x += 4, 150);
            pumpUntil([&] { return !events_.empty(); }, {}, std::chrono::milliseconds(100));
        }
        EXPECT_EQ(text(events_), "began");
        input_->moveTo(x + 40, 200);
        pumpUntil([&] { return events_.size() >= 2; });
        input_->button(false);
        EXPECT_TRUE(pumpUntil([&] { return !events_.empty() && events_.back().kind == Event::Kind::ended; }));
        helper.waitForFinished(30000);
        if (helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished(5000);
        }
    }
}
#endif
