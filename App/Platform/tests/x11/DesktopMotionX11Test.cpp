// SPDX-License-Identifier: GPL-3.0-or-later
// Reduce motion from a live XSETTINGS manager: the test plays the manager (as xsettingsd or a desktop's
// settings daemon does) and the watcher follows it as it starts, changes the setting and goes away.
#include "DesktopMotion.h"
#include "X11Session.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace quillory {
namespace {

// A settings block holding one integer, little-endian.
std::string enableAnimationsBlock(std::uint32_t value, std::uint32_t serial) {
    const std::string name = "Net/EnableAnimations";
    std::string block("\0\0\0\0", 4);
    const auto word = [](std::uint32_t v) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) {
            out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
        }
        return out;
    };
    block += word(serial) + word(1);
    block += std::string("\0\0", 2) + static_cast<char>(name.size()) + '\0' + name;
    block.append((4 - name.size() % 4) % 4, '\0');
    block += word(serial) + word(value);
    return block;
}

class FakeSettingsManager {
public:
    FakeSettingsManager() {
        int screenNumber = 0;
        c_ = xcb_connect(nullptr, &screenNumber);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber; ++i) {
            xcb_screen_next(&screens);
        }
        root_ = screens.data->root;
        selection_ = atom("_XSETTINGS_S" + std::to_string(screenNumber));
        settings_ = atom("_XSETTINGS_SETTINGS");
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, 0, window_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    ~FakeSettingsManager() {
        stop();
        xcb_disconnect(c_);
    }

    // Takes the selection and announces itself, as a manager does when it starts.
    void start(std::uint32_t enableAnimations) {
        publish(enableAnimations);
        xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = root_;
        message.type = atom("MANAGER");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = selection_;
        message.data.data32[2] = window_;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        sync();
    }
    void publish(std::uint32_t enableAnimations) {
        const std::string block = enableAnimationsBlock(enableAnimations, ++serial_);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, settings_, settings_, 8,
                            static_cast<std::uint32_t>(block.size()), block.data());
        sync();
    }
    // The manager quits: its window goes.
    void stop() {
        if (window_ != XCB_WINDOW_NONE) {
            xcb_destroy_window(c_, window_);
            sync();
            window_ = XCB_WINDOW_NONE;
        }
    }

private:
    // Until the server has done everything asked so far.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_atom_t atom(const std::string& name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return result;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t settings_ = XCB_ATOM_NONE;
    std::uint32_t serial_ = 0;
};

TEST(DesktopMotionX11, FollowsTheSettingsManager) {
    std::string skipReason;
    if (!test::startX11Application({}, skipReason)) {
        GTEST_SKIP() << skipReason;
    }
    // No manager yet: the desktop says nothing.
    DesktopMotionWatcher watcher({QString(), "XFCE", QString(), false});
    EXPECT_EQ(watcher.reducedMotion(), std::nullopt);
    std::vector<std::optional<bool>> changes;
    QObject::connect(&watcher, &DesktopMotionWatcher::reducedMotionChanged,
                     [&](std::optional<bool> reduce) { changes.push_back(reduce); });

    FakeSettingsManager manager;
    manager.start(1);
    ASSERT_TRUE(test::waitUntil([&] { return !changes.empty(); }, nullptr, std::chrono::seconds(10)));
    EXPECT_EQ(changes.back(), false);
    // The user turns animations off.
    manager.publish(0);
    ASSERT_TRUE(test::waitUntil([&] { return changes.size() >= 2; }, nullptr, std::chrono::seconds(10)));
    EXPECT_EQ(changes.back(), true);
    // The manager quits: nothing is asked any more.
    manager.stop();
    ASSERT_TRUE(test::waitUntil([&] { return changes.size() >= 3; }, nullptr, std::chrono::seconds(10)));
    EXPECT_EQ(changes.back(), std::nullopt);

    // A watcher made while a manager runs reads the setting at once.
    FakeSettingsManager running;
    running.start(0);
    DesktopMotionWatcher late({QString(), "XFCE", QString(), false});
    EXPECT_EQ(late.reducedMotion(), true);
}

} // namespace
} // namespace quillory
