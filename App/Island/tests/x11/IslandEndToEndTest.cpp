// SPDX-License-Identifier: GPL-3.0-or-later
// The island end to end under X: real drags from another program, the real drag watcher and hot key, real
// engines, and the island's own drag back out to another program.
#include "IslandSession.h"

#include "TestMain.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace quillory::island::e2e {
namespace {

const QString kDragSource = QStringLiteral(QUILLORY_TEST_DRAG_SOURCE);
const QString kDropTarget = QStringLiteral(QUILLORY_ISLAND_DROP_TARGET);
// Where the drag source's window sits; a drag starts by pressing in it and moving.
const QRect kSourceArea(200, 600, 200, 200);

// What the X server says about the display's windows, asked over a connection of the test's own.
class X11Probe {
public:
    X11Probe() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~X11Probe() {
        playCompositor(false);
        if (announced_) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
            xcb_delete_property(connection_, root, atom("_KDE_NET_WM_BLUR_BEHIND_REGION"));
            xcb_destroy_window(connection_, owner_); // gives the selection up
            xcb_flush(connection_);
        }
        xcb_disconnect(connection_);
    }
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    // The viewable top-level window with exactly this frame, or 0.
    xcb_window_t viewableWindowAt(const QRect& frame) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr);
        xcb_window_t found = 0;
        if (tree != nullptr) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i) {
                xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                    connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
                xcb_get_geometry_reply_t* geometry =
                    xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, children[i]), nullptr);
                if (attributes != nullptr && geometry != nullptr &&
                    attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                    QRect(geometry->x, geometry->y, geometry->width, geometry->height) == frame) {
                    found = children[i];
                }
                std::free(attributes);
                std::free(geometry);
            }
        }
        std::free(tree);
        return found;
    }

    // A property of 32-bit values (atoms or cardinals) of a window; empty when it has none.
    std::vector<std::uint32_t> values(xcb_window_t window, const char* property) {
        std::vector<std::uint32_t> result;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
            nullptr);
        if (reply != nullptr && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            result.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return result;
    }

    // Plays a compositor that blurs: owns the compositing manager's selection and announces KWin's blur on
    // the root window, as KWin does while its blur effect is on. Undone when the probe goes.
    void playBlurringCompositor() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        owner_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection_, owner_, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        const xcb_atom_t blur = atom("_KDE_NET_WM_BLUR_BEHIND_REGION");
        const std::uint8_t dummy = 0;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen->root, blur, blur, 8, 1, &dummy);
        xcb_flush(connection_);
        announced_ = true;
    }

    // Plays a compositor starting (true) or quitting (false): the compositing manager's selection is taken
    // or given up, as picom does.
    void playCompositor(bool running) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        if (running && compositor_ == 0) {
            compositor_ = xcb_generate_id(connection_);
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, compositor_, screen->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_set_selection_owner(connection_, compositor_, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        } else if (!running && compositor_ != 0) {
            xcb_destroy_window(connection_, compositor_); // gives the selection up
            compositor_ = 0;
        }
        xcb_flush(connection_);
    }

    // A panel along the screen's top edge, `height` pixels, that reserves its room as docks do.
    void addTopPanel(int width, int height) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t panel = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, panel, screen->root, 0, 0,
                          static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const std::uint32_t strut[12] = {0, 0, static_cast<std::uint32_t>(height), 0, 0, 0, 0, 0, 0,
                                         static_cast<std::uint32_t>(width - 1), 0, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &dock);
        xcb_map_window(connection_, panel);
        xcb_flush(connection_);
    }

    // A window over the whole screen, beneath whatever comes up later, that notes the presses it gets.
    void addClickCatcher(int width, int height) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        catcher_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, catcher_, screen->root, 0, 0,
                          static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, catcher_);
        xcb_flush(connection_);
    }
    // Where the click catcher was pressed since the last call (root coordinates).
    std::vector<QPoint> presses() {
        std::vector<QPoint> result;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
                const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
                if (press->event == catcher_) {
                    result.emplace_back(press->root_x, press->root_y);
                }
            }
            std::free(event);
        }
        return result;
    }

    // The extents of a window's bounding or input shape (relative to the window), and whether it has one of
    // its own rather than the whole window.
    struct Shape {
        bool shaped = false;
        QRect extents;
    };
    Shape shape(xcb_window_t window, xcb_shape_sk_t kind) {
        Shape result;
        xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
            connection_, xcb_shape_get_rectangles(connection_, window, kind), nullptr);
        if (reply != nullptr) {
            const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i) {
                result.extents |= QRect(r[i].x, r[i].y, r[i].width, r[i].height);
            }
            result.shaped = xcb_shape_get_rectangles_rectangles_length(reply) > 1;
        }
        std::free(reply);
        return result;
    }
    // A window's frame on the screen.
    QRect frameOf(xcb_window_t window) {
        QRect result;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (geometry != nullptr) {
            result = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        }
        std::free(geometry);
        return result;
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t owner_ = 0;
    bool announced_ = false;
    xcb_window_t compositor_ = 0;
    xcb_window_t catcher_ = 0;
};

class IslandEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = IslandSession::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        ASSERT_TRUE(session.start()) << "the harness did not start";
        // Start from a known place, away from where the helpers' windows go.
        session.xdotool({QStringLiteral("mousemove"), QStringLiteral("1000"), QStringLiteral("300")});
    }

    // Starts a drag out of a fresh drag source offering `offer`, and leaves the button held.
    // `focused`: the source has the keyboard (as a file manager has while the user drags out of it).
    void beginDrag(const QStringList& offer, bool focused = false) {
        Program* source = session.startHelper(
            kDragSource, QStringList{QStringLiteral("--area"), QStringLiteral("%1,%2,%3,%4")
                                                                   .arg(kSourceArea.x())
                                                                   .arg(kSourceArea.y())
                                                                   .arg(kSourceArea.width())
                                                                   .arg(kSourceArea.height())} +
                             offer);
        ASSERT_NE(source, nullptr) << "the drag source did not come up";
        source_ = source;
        session.xdotool({QStringLiteral("mousemove"), QString::number(kSourceArea.center().x()),
                         QString::number(kSourceArea.center().y())});
        if (focused) {
            session.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                             QStringLiteral("quillory-test-drag-source"), QStringLiteral("windowfocus")});
        }
        session.pause(100);
        session.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        session.moveTo(kSourceArea.center() + QPoint(60, 0), 8);
        ASSERT_TRUE(session.waitFor([source] { return source->saw(QStringLiteral("dragging")); }))
            << "the drag did not start";
    }

    // Wiggles the dragged file left and right until the island appears (as a user stops once it is there).
    bool wiggleUntilShown() {
        for (int swing = 0; swing < 12; ++swing) {
            const int dx = swing % 2 == 0 ? -70 : 70;
            session.xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                             QString::number(dx / 2), QStringLiteral("0")});
            session.pause(25);
            session.xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                             QString::number(dx / 2), QStringLiteral("0")});
            if (session.waitFor([this] { return session.report().shown; }, std::chrono::milliseconds(60))) {
                return true;
            }
        }
        return session.waitFor([this] { return session.report().shown; }, std::chrono::seconds(3));
    }

    void release() { session.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}); }

    // Releases the drag begun by beginDrag() once the island has told the source it takes the drop. Qt's
    // source drops only what the target under the pointer said yes to; a release before the island's answer
    // has reached it (a loaded machine) cancels the drag.
    void dropOnceTaken() {
        ASSERT_NE(source_, nullptr);
        EXPECT_TRUE(session.waitFor([this] {
            const QStringList& lines = source_->lines();
            const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const QString& line) {
                return line.startsWith(QLatin1String("accepted "));
            });
            return last != lines.rend() && *last != QLatin1String("accepted 0");
        })) << "the island did not take the drag: "
            << source_->lines().join(' ').toStdString();
        release();
    }

    // Clicks an empty part of the island (the keyboard then goes to it).
    // Drags what lies under the pointer out of the island to `at`, over `target`, and drops it there once our
    // drag is under way and the target has seen it enter: a loaded machine may start the drag only after the
    // pointer has come to rest, and a release before the target has answered cancels the drop.
    void dragOutAndDrop(Program* target, QPoint at) {
        session.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        session.moveTo(at, 16);
        EXPECT_TRUE(session.waitFor([this] { return session.report().draggingOut; }))
            << "the drag of results did not start";
        // A source tells the window under the pointer of its drag as the pointer moves.
        session.moveTo(at + QPoint(12, 8), 4);
        EXPECT_TRUE(session.waitFor([&] { return target->saw(QStringLiteral("entered")); }))
            << "the drag did not reach the target: " << target->lines().join('\n').toStdString();
        release();
    }

    // Another program with a text field that has the keyboard, and a drop target over the screen's right side;
    // null when it did not start or take the keyboard.
    Program* startEditor() {
        Program* editor =
            session.startHelper(kDropTarget, {QStringLiteral("--area"), QStringLiteral("1300,600,400,300"),
                                              QStringLiteral("--text-field")});
        if (editor == nullptr || !session.waitFor([&] { return editor->saw(QStringLiteral("focused")); })) {
            return nullptr;
        }
        return editor;
    }

    // A picture put on the island's shelf as a drop would put it there (the island opens with it).
    std::filesystem::path putPictureOnTheShelf() {
        const auto picture = session.home().path() / "shot.png";
        writePNG(picture);
        session.command(QStringLiteral("drop shelf ") + QString::fromStdString(picture.string()));
        return picture;
    }

    void clickIsland() {
        const QRect frame = session.report().frame;
        session.moveTo(QPoint(frame.right() - 40, frame.bottom() - 12), 6);
        session.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        session.pause(200);
    }

    IslandSession session;
    Program* source_ = nullptr; // the drag source of beginDrag()
};

TEST_F(IslandEndToEndTest, AWiggledFileOpensTheIslandAndAPillRunsItsCardWhoseResultDragsOut) {
    const auto photo = session.home().path() / "photo.jpg";
    writeJPEGWithExif(photo);
    beginDrag({QStringLiteral("--files"), QString::fromStdString(photo.string())});

    // Wiggle: the island comes up by the pointer, and its window is really mapped.
    ASSERT_TRUE(wiggleUntilShown()) << "no island after the wiggle";
    EXPECT_EQ(session.report().style, QStringLiteral("floating"));
    // Beside the pointer where the wiggle completed (the hand may have swung on a little since).
    const QPoint pointer = session.pointer();
    const QRect frame = session.report().frame;
    EXPECT_LE(std::abs(frame.left() - pointer.x()), 120) << "not beside the pointer";
    EXPECT_LE(std::abs(frame.top() + frame.height() / 2 - pointer.y()), 10) << "not at the pointer's height";
    EXPECT_TRUE(session.waitFor([this] { return session.islandWindowViewable(); }));

    // Hover Compress: its pills open. The bubbles' frames are reported once the island has laid out, which
    // may come a moment after the window is shown.
    ASSERT_TRUE(session.waitFor([this] { return session.hasTarget(QStringLiteral("compress")); }));
    session.moveTo(session.centreOf(QStringLiteral("compress")));
    // A hand over a bubble never rests quite still, and each small move tells the island again where the drag
    // is: on a loaded machine the last position of the glide may have come before the island could use it.
    int polls = 0;
    ASSERT_TRUE(session.waitFor([&] {
        if (++polls % 20 == 0) {
            session.xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"),
                             QString::number((polls / 20) % 2 != 0 ? 1 : -1), QStringLiteral("0")});
        }
        return session.report().expanded == QLatin1String("compress") &&
               session.hasTarget(QStringLiteral("compress:imageStripExifOnly"));
    })) << "the Compress pills did not open: expanded " << session.report().expanded.toStdString()
        << ", collapsed " << session.report().collapsed << ", style " << session.report().style.toStdString()
        << ", pointer " << session.pointer().x() << "," << session.pointer().y() << ", Compress at "
        << session.centreOf(QStringLiteral("compress")).x() << "," << session.centreOf(QStringLiteral("compress")).y()
        << ", source: " << source_->lines().join(' ').toStdString();

    // Drop on "Strip EXIF": a card runs and ends done with its result in the staging workspace.
    session.moveTo(session.centreOf(QStringLiteral("compress:imageStripExifOnly")), 8);
    dropOnceTaken();
    ASSERT_TRUE(session.waitFor([this] { return !session.report().cards.empty(); })) << "no card";
    ASSERT_TRUE(session.waitFor(
        [this] { return session.report().cards.begin()->second.phase != QLatin1String("running"); },
        IslandSession::kWorkLimit));
    const auto [cardID, card] = *session.report().cards.begin();
    ASSERT_EQ(card.phase, QStringLiteral("done"));
    ASSERT_EQ(card.outputs.size(), 1);
    const std::filesystem::path output = card.outputs[0].toStdString();
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(output.string().rfind(session.report().stagingRoot.toStdString(), 0), 0u)
        << output << " is not in the staging workspace";

    // Drag the result out to another program: it receives the output's URI.
    Program* target =
        session.startHelper(kDropTarget, {QStringLiteral("--area"), QStringLiteral("1400,600,300,300")});
    ASSERT_NE(target, nullptr);
    // The island may have folded meanwhile: the pointer on it unfolds it.
    const QRect island = session.report().frame;
    session.moveTo(QPoint(island.left() + island.width() / 2, island.top() + island.height() / 2), 8);
    const QString handle = QStringLiteral("handle:") + cardID;
    ASSERT_TRUE(session.waitFor([&] { return session.hasTarget(handle) && !session.report().collapsed; }));
    session.pause(300); // the unfolding frame animation
    session.moveTo(session.centreOf(handle), 8);
    dragOutAndDrop(target, QPoint(1550, 750));
    const QString uri = QStringLiteral("uri file://") + QString::fromStdString(output.string());
    EXPECT_TRUE(session.waitFor([&] { return target->saw(uri); }))
        << target->lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(IslandEndToEndTest, TheHotKeyTogglesTheIsland) {
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().visible && session.report().shown; }));
    EXPECT_TRUE(session.waitFor([this] { return session.islandWindowViewable(); }));
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    EXPECT_TRUE(session.waitFor([this] { return !session.report().visible; }));
    EXPECT_TRUE(session.waitFor([this] { return !session.islandWindowViewable(); }));
}

TEST_F(IslandEndToEndTest, ADragOntoTheTopCentreOpensTheIslandUnderIt) {
    const auto photo = session.home().path() / "photo.jpg";
    writeJPEGWithExif(photo);
    beginDrag({QStringLiteral("--files"), QString::fromStdString(photo.string())});
    session.moveTo(QPoint(960, 300), 10);
    session.moveTo(QPoint(960, 0), 10);
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }))
        << "the top-centre zone opened nothing";
    EXPECT_EQ(session.report().style, QStringLiteral("notch"));
    EXPECT_EQ(session.report().frame.top(), 0);
    EXPECT_EQ(session.report().frame.left() + session.report().frame.width() / 2, 960);
    // Released on the island away from every bubble: the file goes to the shelf. (The drag source finds the
    // window under the pointer as the pointer moves: the island that just opened under it needs a move.)
    session.moveTo(QPoint(1200, 40), 6);
    dropOnceTaken();
    EXPECT_TRUE(session.waitFor(
        [&] { return session.report().shelf == QStringList{QString::fromStdString(photo.string())}; }));
}

TEST_F(IslandEndToEndTest, TheTopCentreZoneIsUpOnlyDuringADragAndAsksCompositorsForNoShadowAndNoDimming) {
    X11Probe x11;
    const QRect zone(860, 0, 200, 2); // the top-centre strip of the 1920-wide screen
    // Between drags nothing lies there to take a click (or, without a compositor, to show as a dark line).
    session.pause(300);
    EXPECT_EQ(x11.viewableWindowAt(zone), 0u);

    const auto photo = session.home().path() / "zone.jpg";
    writeJPEGWithExif(photo);
    beginDrag({QStringLiteral("--files"), QString::fromStdString(photo.string())});
    xcb_window_t strip = 0;
    ASSERT_TRUE(session.waitFor([&] { return (strip = x11.viewableWindowAt(zone)) != 0; }))
        << "the zone did not come up when the drag began";
    const std::vector<std::uint32_t> dock{x11.atom("_NET_WM_WINDOW_TYPE_DOCK")};
    EXPECT_EQ(x11.values(strip, "_NET_WM_WINDOW_TYPE"), dock);
    EXPECT_EQ(x11.values(strip, "_COMPTON_SHADOW"), std::vector<std::uint32_t>{0});
    EXPECT_EQ(x11.values(strip, "_GTK_FRAME_EXTENTS"), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    const std::vector<std::uint32_t> opaque{0xffffffffu};
    EXPECT_EQ(x11.values(strip, "_NET_WM_WINDOW_OPACITY"), opaque);

    session.moveTo(QPoint(960, 300), 10);
    session.moveTo(QPoint(960, 0), 10);
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    EXPECT_EQ(x11.values(static_cast<xcb_window_t>(session.report().window), "_NET_WM_WINDOW_TYPE"), dock);
    EXPECT_EQ(x11.values(static_cast<xcb_window_t>(session.report().window), "_COMPTON_SHADOW"),
              std::vector<std::uint32_t>{0});
    EXPECT_EQ(x11.values(static_cast<xcb_window_t>(session.report().window), "_NET_WM_WINDOW_OPACITY"),
              opaque);
    session.moveTo(QPoint(1200, 40), 6);
    release();
    EXPECT_TRUE(session.waitFor([&] { return x11.viewableWindowAt(zone) == 0; }))
        << "the zone stayed up after the drag";
}

// Under a compositor that blurs (KWin), the island asks for the blur behind its outline, not behind the room
// around it where it paints its own shadow, and names that room to compositors.
class IslandUnderBlurTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = IslandSession::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        x11.playBlurringCompositor();
        ASSERT_TRUE(session.start()) << "the harness did not start";
    }

    X11Probe x11;
    IslandSession session;
};

TEST_F(IslandUnderBlurTest, TheBlurLiesBehindTheIslandsOutlineOnly) {
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    const auto window = static_cast<xcb_window_t>(session.report().window);
    const std::vector<std::uint32_t> extents = x11.values(window, "_GTK_FRAME_EXTENTS");
    ASSERT_EQ(extents.size(), 4u);
    EXPECT_GT(extents[0], 0u) << "the shadow's room is named";
    // Left, right, top, bottom: the island's outline (to a pixel of its rounded edge) inside that room, once
    // the island has come to rest.
    QRect bounds;
    QRect expected;
    const bool matched = session.waitFor([&] {
        const std::vector<std::uint32_t> region = x11.values(window, "_KDE_NET_WM_BLUR_BEHIND_REGION");
        bounds = QRect();
        for (std::size_t i = 0; i + 3 < region.size(); i += 4) {
            bounds |= QRect(static_cast<int>(region[i]), static_cast<int>(region[i + 1]),
                            static_cast<int>(region[i + 2]), static_cast<int>(region[i + 3]));
        }
        expected = QRect(QPoint(static_cast<int>(extents[0]), static_cast<int>(extents[2])),
                         session.report().frame.size());
        return !bounds.isEmpty() && std::abs(bounds.left() - expected.left()) <= 1 &&
               std::abs(bounds.top() - expected.top()) <= 1 &&
               std::abs(bounds.right() - expected.right()) <= 1 &&
               std::abs(bounds.bottom() - expected.bottom()) <= 1;
    });
    EXPECT_TRUE(matched) << "blur " << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x"
                         << bounds.height() << ", island " << expected.x() << "," << expected.y() << " "
                         << expected.width() << "x" << expected.height();
}

TEST_F(IslandEndToEndTest, EscapeDismissesAndSpaceOpensThePreview) {
    // An empty island: Escape (once it has the keyboard) hides it.
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    clickIsland();
    session.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(session.waitFor([this] { return !session.report().visible; })) << "Escape did not hide it";

    // Raw picture data dropped on it lands on the shelf, saved in the Inbox.
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    const QRect island = session.report().frame;
    const auto picture = session.home().path() / "raw.png";
    writePNG(picture);
    beginDrag({QStringLiteral("--data"), QString::fromStdString(picture.string())});
    session.moveTo(QPoint(island.right() - 60, island.bottom() - 20), 12);
    dropOnceTaken();
    ASSERT_TRUE(session.waitFor([this] { return session.report().shelf.size() == 1; }))
        << "nothing on the shelf";
    const QString saved = session.report().shelf[0];
    EXPECT_TRUE(saved.startsWith(session.report().stagingRoot + QStringLiteral("/Inbox/Dropped Image ")))
        << saved.toStdString();
    EXPECT_TRUE(saved.endsWith(QStringLiteral(".png")));

    // Space previews the shelf; space again (in the preview) closes it.
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown && !session.report().collapsed; }));
    clickIsland();
    session.xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().preview; })) << "no preview";
    session.pause(300);
    session.xdotool({QStringLiteral("key"), QStringLiteral("space")});
    EXPECT_TRUE(session.waitFor([this] { return !session.report().preview; }));
}

// A click on the island leaves the keyboard with the program the user works in (a compositor would otherwise
// dim that program's window while the button is held); a file dragged out of the island into that program
// leaves it there too, so typing goes on there.
TEST_F(IslandEndToEndTest, TheKeyboardStaysWithTheUsersProgram) {
    Program* editor = startEditor();
    ASSERT_NE(editor, nullptr);
    const auto picture = putPictureOnTheShelf();
    ASSERT_TRUE(
        session.waitFor([this] { return session.report().shown && session.report().shelf.size() == 1; }));
    ASSERT_TRUE(session.waitFor([this] { return session.hasTarget(QStringLiteral("handle:shelf")); }));
    session.moveTo(session.centreOf(QStringLiteral("handle:shelf")), 8);
    session.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    clickIsland();
    session.pause(300);
    EXPECT_FALSE(session.report().keyboard);

    session.moveTo(session.centreOf(QStringLiteral("handle:shelf")), 8);
    dragOutAndDrop(editor, QPoint(1500, 800));
    const QString uri = QStringLiteral("uri file://") + QString::fromStdString(picture.string());
    ASSERT_TRUE(session.waitFor([&] { return editor->saw(uri); }))
        << editor->lines().join('\n').toStdString();

    session.xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("hello")});
    EXPECT_TRUE(session.waitFor([&] { return editor->saw(QStringLiteral("text hello")); }))
        << editor->lines().join('\n').toStdString();
    EXPECT_FALSE(session.report().preview);
}

// Space over the island previews its files while another program has the keyboard, and that program keeps
// it: once the pointer is off the island, Space and the typing that follows go there again.
TEST_F(IslandEndToEndTest, SpaceOverTheIslandPreviewsWhileAnotherProgramHasTheKeyboard) {
    Program* editor = startEditor();
    ASSERT_NE(editor, nullptr);
    putPictureOnTheShelf();
    ASSERT_TRUE(
        session.waitFor([this] { return session.report().shown && session.report().shelf.size() == 1; }));
    ASSERT_TRUE(session.waitFor([this] { return session.hasTarget(QStringLiteral("handle:shelf")); }));
    session.moveTo(session.centreOf(QStringLiteral("handle:shelf")), 8);
    session.pause(200);
    session.xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().preview; })) << "no preview";
    session.pause(300);
    session.xdotool({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(session.waitFor([this] { return !session.report().preview; }));
    EXPECT_FALSE(session.report().keyboard);

    // Off the island (over the editor), typing reaches the editor, space included.
    session.moveTo(QPoint(1500, 750), 8);
    session.pause(200);
    session.xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("a b")});
    EXPECT_TRUE(session.waitFor([&] { return editor->saw(QStringLiteral("text a b")); }))
        << editor->lines().join('\n').toStdString();
    EXPECT_FALSE(session.report().preview);
}

// A click anywhere outside the open island folds it: on the bare desktop as on another window.
TEST_F(IslandEndToEndTest, AClickOutsideTheIslandFoldsIt) {
    putPictureOnTheShelf();
    ASSERT_TRUE(session.waitFor([this] {
        return session.report().shown && !session.report().collapsed && session.report().shelf.size() == 1;
    }));
    // On the island itself: it stays.
    clickIsland();
    session.pause(300);
    EXPECT_FALSE(session.report().collapsed);
    // On the desktop, where no window of any program lies.
    session.moveTo(QPoint(300, 950), 8);
    session.xdotool({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(session.waitFor([this] { return session.report().collapsed; })) << "the click left it open";
}

// Shown by the hot key, the island goes idle like any other, though the pointer never comes over it, and
// hears Escape wherever the keyboard is.
TEST_F(IslandEndToEndTest, AnIslandShownByTheHotKeyFoldsByItselfAndHearsEscape) {
    Program* editor = startEditor();
    ASSERT_NE(editor, nullptr);
    session.moveTo(QPoint(1500, 750), 6); // over the editor, which keeps the keyboard
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    session.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(session.waitFor([this] { return !session.report().visible; })) << "Escape did nothing";

    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    EXPECT_TRUE(session.waitFor([this] { return !session.report().visible; })) << "it never went";

    putPictureOnTheShelf();
    ASSERT_TRUE(session.waitFor([this] { return session.report().shelf.size() == 1; }));
    ASSERT_TRUE(session.waitFor([this] { return session.report().collapsed; }));
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown && !session.report().collapsed; }));
    EXPECT_TRUE(session.waitFor([this] { return session.report().collapsed; })) << "it never folded";
}

// Escape cancels a drag of results wherever the keyboard is (here in another program's text field, which
// keeps it): the drop that follows delivers nothing.
TEST_F(IslandEndToEndTest, EscapeCancelsADragOfResultsWhereverTheKeyboardIs) {
    Program* editor = startEditor();
    ASSERT_NE(editor, nullptr);
    const auto picture = putPictureOnTheShelf();
    ASSERT_TRUE(session.waitFor(
        [this] { return session.report().shown && session.hasTarget(QStringLiteral("handle:shelf")); }));

    session.moveTo(session.centreOf(QStringLiteral("handle:shelf")), 8);
    session.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    session.moveTo(QPoint(1500, 800), 16);
    // Escape as a user presses it: once the drag is under way (a loaded machine may start it only after
    // the pointer has come to rest), not while the press could still become a click.
    ASSERT_TRUE(session.waitFor([this] { return session.report().draggingOut; }))
        << "the drag of results did not start";
    session.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(session.waitFor([this] { return !session.report().draggingOut; }))
        << "Escape did not end the drag";
    session.moveTo(QPoint(1520, 780), 4);
    release();
    EXPECT_FALSE(
        session.waitFor([&] { return editor->saw(QStringLiteral("uri ")); }, std::chrono::seconds(2)))
        << "the drop went through: " << editor->lines().join('\n').toStdString();

    // Nothing of the keyboard stays taken: typing goes on in the editor.
    session.xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("ok")});
    EXPECT_TRUE(session.waitFor([&] { return editor->saw(QStringLiteral("text ok")); }))
        << editor->lines().join('\n').toStdString();
}

TEST_F(IslandEndToEndTest, APromisedFileIsReceivedIntoTheInbox) {
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    const QRect island = session.report().frame;
    beginDrag({QStringLiteral("--xds"), QStringLiteral("Quarterly Report.pdf"), QStringLiteral("--content"),
               QStringLiteral("%PDF-1.4")});
    session.moveTo(QPoint(island.right() - 60, island.bottom() - 20), 12);
    dropOnceTaken();
    ASSERT_TRUE(session.waitFor([this] { return session.report().shelf.size() == 1; })) << "nothing received";
    const QString received = session.report().shelf[0];
    EXPECT_TRUE(received.startsWith(session.report().stagingRoot + QStringLiteral("/Inbox/")))
        << received.toStdString();
    EXPECT_TRUE(received.endsWith(QStringLiteral("/Quarterly Report.pdf"))) << received.toStdString();
}

TEST_F(IslandEndToEndTest, ADragCancelledInItsSourceEndsTheSession) {
    const auto photo = session.home().path() / "photo.jpg";
    writeJPEGWithExif(photo);
    beginDrag({QStringLiteral("--files"), QString::fromStdString(photo.string())});
    ASSERT_TRUE(wiggleUntilShown());
    // Escape in the source cancels its drag; the button comes up later. No island is left open.
    session.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    session.pause(300);
    release();
    EXPECT_TRUE(session.waitFor([this] { return !session.report().visible; })) << "the island stayed open";
}

TEST_F(IslandEndToEndTest, AfterEscapeGaveTheDragUpTheTopCentreOpensNothing) {
    const auto photo = session.home().path() / "photo.jpg";
    writeJPEGWithExif(photo);
    // The source has the keyboard, as a file manager has while the user drags out of it.
    beginDrag({QStringLiteral("--files"), QString::fromStdString(photo.string())}, true);
    session.moveTo(QPoint(700, 400), 8);
    // Escape: the source gives the drag up. The hand keeps the button down and goes on to the top centre.
    session.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(session.waitFor([this] { return source_->saw(QStringLiteral("drag-ended")); }));
    session.moveTo(QPoint(960, 300), 10);
    session.moveTo(QPoint(960, 0), 10);
    session.moveTo(QPoint(990, 0), 4);
    release();
    // A hot key pressed afterwards shows the island at the pointer: had the top centre opened it, it would
    // be a notch island already.
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    EXPECT_EQ(session.report().style, QStringLiteral("floating")) << "the given-up drag opened the island";
}

TEST_F(IslandEndToEndTest, WhilePausedADragOverTheFoldedTabLeavesItFolded) {
    const auto picture = putPictureOnTheShelf();
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    session.command(QStringLiteral("fold"));
    // At rest at the top centre.
    ASSERT_TRUE(session.waitFor([this] {
        return session.report().collapsed && session.report().frame.top() == 0 &&
               session.report().frame.width() == 220;
    }));
    const QRect tab = session.report().frame;
    session.command(QStringLiteral("pause"));

    const auto photo = session.home().path() / "photo.jpg";
    writeJPEGWithExif(photo);
    beginDrag({QStringLiteral("--files"), QString::fromStdString(photo.string())});
    session.moveTo(QPoint(tab.center().x(), 300), 10);
    session.moveTo(tab.center(), 10);
    session.moveTo(tab.center() + QPoint(20, 0), 4);
    session.pause(300);
    // Released away from the tab (a pointer that rests on the tab unfolds it, paused or not).
    session.moveTo(QPoint(tab.center().x(), 400), 8);
    release();
    ASSERT_TRUE(session.waitFor([this] { return source_->saw(QStringLiteral("drag-ended")); }));
    EXPECT_TRUE(session.report().visible);
    EXPECT_TRUE(session.report().collapsed) << "a paused drag unfolded the tab";
    EXPECT_EQ(session.report().shelf, QStringList{QString::fromStdString(picture.string())})
        << "the folded tab took a paused drag's drop";
}

// The island beside a panel along the screen's top edge and a window beneath it, with and without a
// compositor (one that starts and quits while the island is up).
class IslandShapeTest : public ::testing::Test {
protected:
    static constexpr int kPanelHeight = 30;

    void SetUp() override {
        if (const std::string reason = IslandSession::unavailableReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        x11.addClickCatcher(1920, 1080);
        x11.addTopPanel(1920, kPanelHeight);
        ASSERT_TRUE(session.start()) << "the harness did not start";
        session.xdotool({QStringLiteral("mousemove"), QStringLiteral("1000"), QStringLiteral("400")});
    }

    // Clicks at `at` and tells whether the window beneath the island got the click.
    bool clickReachesBeneath(QPoint at) {
        x11.presses();
        session.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        session.xdotool({QStringLiteral("click"), QStringLiteral("1")});
        std::vector<QPoint> seen;
        session.waitFor(
            [&] {
                const std::vector<QPoint> more = x11.presses();
                seen.insert(seen.end(), more.begin(), more.end());
                return !seen.empty();
            },
            std::chrono::seconds(3));
        return std::find(seen.begin(), seen.end(), at) != seen.end();
    }

    X11Probe x11;
    IslandSession session;
};

TEST_F(IslandShapeTest, TheFoldedTabHangsBelowATopPanel) {
    const auto picture = session.home().path() / "shot.png";
    writePNG(picture);
    session.command(QStringLiteral("drop shelf ") + QString::fromStdString(picture.string()));
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    session.command(QStringLiteral("fold"));
    ASSERT_TRUE(session.waitFor([this] {
        return session.report().collapsed && session.report().frame.top() == kPanelHeight;
    })) << "the folded tab is at " << session.report().frame.top() << ", the panel ends at " << kPanelHeight;
    EXPECT_EQ(session.report().frame.left() + session.report().frame.width() / 2, 960);
    // Nothing of the island's window lies over the panel.
    const QRect window = x11.frameOf(static_cast<xcb_window_t>(session.report().window));
    const X11Probe::Shape input = x11.shape(static_cast<xcb_window_t>(session.report().window), XCB_SHAPE_SK_INPUT);
    EXPECT_GE(window.top() + input.extents.top(), kPanelHeight);
}

TEST_F(IslandShapeTest, TheIslandTakesClicksOnlyWhereItDrawsWithOrWithoutACompositor) {
    session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+d")});
    ASSERT_TRUE(session.waitFor([this] { return session.report().shown; }));
    // Pinned, so that the island shown by the hot key stays while the compositor comes and goes, however long
    // that takes on a busy machine (left alone it goes after its idle delay).
    session.command(QStringLiteral("pin"));
    const auto window = static_cast<xcb_window_t>(session.report().window);

    // No compositor: the window is the island, cut to its outline (rounded corners), and takes clicks there.
    ASSERT_TRUE(session.waitFor([&] { return x11.frameOf(window) == session.report().frame; }));
    EXPECT_TRUE(x11.shape(window, XCB_SHAPE_SK_BOUNDING).shaped) << "an uncut window shows black corners";
    const QRect island = session.report().frame;
    EXPECT_TRUE(clickReachesBeneath(island.topLeft() + QPoint(1, 1))) << "the corner took a click";

    // A compositor starts: the window grows by the shadow's room around the same island, is no longer cut,
    // and the shadow's room passes clicks on to the window beneath.
    x11.playCompositor(true);
    ASSERT_TRUE(session.waitFor([&] {
        const std::vector<std::uint32_t> extents = x11.values(window, "_GTK_FRAME_EXTENTS");
        return extents.size() == 4 && extents[3] > 0 && x11.frameOf(window).contains(island.adjusted(-2, -2, 2, 2));
    })) << "the island did not follow the compositor";
    EXPECT_EQ(session.report().frame, island);
    EXPECT_FALSE(x11.shape(window, XCB_SHAPE_SK_BOUNDING).shaped) << "cut under a compositor";
    const QRect frame = x11.frameOf(window);
    const X11Probe::Shape input = x11.shape(window, XCB_SHAPE_SK_INPUT);
    EXPECT_TRUE(input.shaped);
    EXPECT_EQ(input.extents.translated(frame.topLeft()), island);
    const QPoint band(island.center().x(), island.bottom() + 12);
    ASSERT_LT(band.y(), frame.bottom());
    EXPECT_TRUE(clickReachesBeneath(band)) << "the band beneath the island took a click";
    EXPECT_FALSE(clickReachesBeneath(QPoint(island.center().x(), island.top() + 4)))
        << "the island let a click through";

    // And it quits: back to a cut window the size of the island.
    x11.playCompositor(false);
    EXPECT_TRUE(session.waitFor([&] {
        return x11.frameOf(window) == island && x11.shape(window, XCB_SHAPE_SK_BOUNDING).shaped;
    })) << "the island kept the shadow's room without a compositor";
}

} // namespace
} // namespace quillory::island::e2e
