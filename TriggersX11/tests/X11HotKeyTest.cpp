// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11HotKeyGrabber.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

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

namespace {

// Gives keycode `spare` (one without symbols) the symbol of D from `client`, as xmodmap would, and takes it
// back when it goes out of scope. Every client hears a keyboard mapping change both times.
class SpareKeyAsD {
public:
    explicit SpareKeyAsD(TestClient& client) : client_(client) {
        const xcb_setup_t* setup = xcb_get_setup(client.get());
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
            client.get(), xcb_get_keyboard_mapping(client.get(), setup->min_keycode, count), nullptr));
        if (!map) {
            return;
        }
        width_ = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        for (int i = count - 1; i >= 0 && spare_ == 0; --i) {
            if (std::all_of(syms + i * width_, syms + (i + 1) * width_,
                            [](xcb_keysym_t s) { return s == 0; })) {
                spare_ = static_cast<xcb_keycode_t>(setup->min_keycode + i);
            }
        }
    }
    ~SpareKeyAsD() {
        if (mapped_) {
            setSymbol(0);
        }
    }

    [[nodiscard]] xcb_keycode_t keycode() const { return spare_; }
    void map() {
        mapped_ = true;
        setSymbol(kKeyD);
    }

private:
    void setSymbol(xcb_keysym_t symbol) {
        std::vector<xcb_keysym_t> row(width_, 0);
        row[0] = symbol;
        xcb_change_keyboard_mapping(client_.get(), 1, spare_, width_, row.data());
        client_.sync();
    }

    TestClient& client_;
    std::uint8_t width_ = 0;
    xcb_keycode_t spare_ = 0;
    bool mapped_ = false;
};

} // namespace

TEST_F(X11HotKeyTest, KeyboardMappingChangeTakesTheKeyAgainOrReportsItLost) {
    std::vector<std::uint32_t> lost;
    registry_->setLossHandler([&](std::uint32_t id) { lost.push_back(id); });
    for (const bool rivalHoldsNewKey : {false, true}) {
        SCOPED_TRACE(rivalHoldsNewKey ? "another program holds the new key" : "the new key is free");
        settle(); // the previous case's mapping is taken back first
        lost.clear();
        int presses = 0;
        auto key = registry_->registerHotKey(HotKeyCombination::controlShiftD, [&] { ++presses; });
        ASSERT_TRUE(key);

        TestClient rival;
        SpareKeyAsD spare(*keyboard_);
        ASSERT_NE(spare.keycode(), 0) << "no keycode without symbols on this server";
        const std::uint16_t controlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
        if (rivalHoldsNewKey) {
            ASSERT_FALSE(xcb_request_check(
                rival.get(), xcb_grab_key_checked(rival.get(), 1, rival.root(), controlShift, spare.keycode(),
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        }
        // D now sits on two keys; the barrier's press arrives after the change, so the grabs were redone.
        spare.map();
        settle();

        withControlShift([&] {
            keyboard_->key(spare.keycode(), true);
            keyboard_->key(spare.keycode(), false);
            tap(kKeyD);
        });
        settle();
        if (!rivalHoldsNewKey) {
            EXPECT_TRUE(lost.empty());
            EXPECT_EQ(presses, 2); // both keys that carry D
            continue;
        }
        // Lost: reported, its action gone, and none of its grabs left behind on the old key either.
        EXPECT_EQ(lost, std::vector<std::uint32_t>{key->id()});
        EXPECT_EQ(presses, 0);
        EXPECT_FALSE(registry_->dispatch(key->id()));
        const auto d = keyboard_->keycodeOf(kKeyD);
        ASSERT_NE(d, spare.keycode());
        TestClient third;
        Reply<xcb_generic_error_t> error(
            xcb_request_check(third.get(), xcb_grab_key_checked(third.get(), 1, third.root(), controlShift, d,
                                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        EXPECT_FALSE(error);
        key->unregister();
    }
    registry_->setLossHandler({});
}
