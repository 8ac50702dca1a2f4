// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11HotKeyGrabber.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quillory;
using namespace quillory::x11;
using namespace quillory::x11::test;

namespace {

constexpr std::uint32_t kControlL = 0xffe3;
constexpr std::uint32_t kShiftL = 0xffe1;
constexpr std::uint32_t kNumLock = 0xff7f;
constexpr std::uint32_t kKeyD = 0x64;
constexpr std::uint32_t kKeyE = 0x65;

class X11HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLORY_REQUIRE_DISPLAY();
        x_ = std::make_unique<X11Connection>();
        ASSERT_TRUE(x_->isValid());
        registry_ = std::make_unique<HotKeyRegistry>(std::make_unique<X11HotKeyGrabber>(*x_));
        keyboard_ = std::make_unique<TestClient>();
        // A second combination serves as a barrier: once its press has arrived, every earlier key event has.
        barrier_ = registry_->registerHotKey({kKeyE, HotKeyCombination::control | HotKeyCombination::shift},
                                             [this] { ++barrierPresses_; });
        ASSERT_TRUE(barrier_);
    }

    void TearDown() override {
        barrier_.reset();
        registry_.reset();
    }

    // Control and Shift held around `inner`, as a user types the combination.
    void withControlShift(const std::function<void()>& inner) {
        keyboard_->key(keyboard_->keycodeOf(kControlL), true);
        keyboard_->key(keyboard_->keycodeOf(kShiftL), true);
        inner();
        keyboard_->key(keyboard_->keycodeOf(kShiftL), false);
        keyboard_->key(keyboard_->keycodeOf(kControlL), false);
    }

    void tap(std::uint32_t keysym) {
        keyboard_->key(keyboard_->keycodeOf(keysym), true);
        keyboard_->key(keyboard_->keycodeOf(keysym), false);
    }

    // Presses the barrier combination and waits until it has been seen.
    void settle() {
        const int before = barrierPresses_;
        withControlShift([this] { tap(kKeyE); });
        ASSERT_TRUE(pumpUntil([&] { return barrierPresses_ > before; }));
    }

    std::unique_ptr<X11Connection> x_;
    std::unique_ptr<HotKeyRegistry> registry_;
    std::unique_ptr<TestClient> keyboard_;
    std::unique_ptr<GlobalHotKey> barrier_;
    int barrierPresses_ = 0;
};

} // namespace

TEST_F(X11HotKeyTest, FiresOnceEvenWhenHeldAndWithNumLockOn) {
    int presses = 0;
    auto key = registry_->registerHotKey(HotKeyCombination::controlShiftD, [&] { ++presses; });
    ASSERT_TRUE(key);

    // Held down: the key repeats, the action runs once.
    withControlShift([this] {
        const auto d = keyboard_->keycodeOf(kKeyD);
        keyboard_->key(d, true);
        keyboard_->key(d, true);
        keyboard_->key(d, true);
        keyboard_->key(d, false);
    });
    settle();
    EXPECT_EQ(presses, 1);

    // Num Lock on changes the modifier state; the combination still works.
    tap(kNumLock);
    withControlShift([this] { tap(kKeyD); });
    settle();
    tap(kNumLock);
    EXPECT_EQ(presses, 2);

    // After unregistering, nothing.
    key->unregister();
    withControlShift([this] { tap(kKeyD); });
    settle();
    EXPECT_EQ(presses, 2);
}

TEST_F(X11HotKeyTest, FailsCleanlyWhenAnotherProgramHoldsIt) {
    TestClient rival;
    const auto d = rival.keycodeOf(kKeyD);
    const std::uint16_t controlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    ASSERT_FALSE(
        xcb_request_check(rival.get(), xcb_grab_key_checked(rival.get(), 1, rival.root(), controlShift, d,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    const std::uint32_t next = registry_->nextID();
    const std::size_t registered = registry_->registeredCount();
    EXPECT_FALSE(registry_->registerHotKey(HotKeyCombination::controlShiftD, [] {}));
    EXPECT_EQ(registry_->registeredCount(), registered);
    EXPECT_EQ(registry_->nextID(), next + 1);

    // None of the variants stayed with us: a third program can take the Num Lock and Caps Lock ones.
    xcb_ungrab_key(rival.get(), d, rival.root(), controlShift);
    rival.sync();
    TestClient third;
    for (const std::uint16_t lock : {std::uint16_t(XCB_MOD_MASK_LOCK), std::uint16_t(XCB_MOD_MASK_2)}) {
        Reply<xcb_generic_error_t> error(xcb_request_check(
            third.get(), xcb_grab_key_checked(third.get(), 1, third.root(), controlShift | lock, d,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        EXPECT_FALSE(error) << "lock variant " << lock;
    }
}
