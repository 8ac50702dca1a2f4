// SPDX-License-Identifier: GPL-3.0-or-later
// A key combination that runs an action system-wide, whichever program has the focus. `HotKeyRegistry` is the
// process-wide table: it hands out identifiers (from 1, never reused, also after failures), asks the
// platform's `HotKeyGrabber` to take the combination, and finds the action of a press by identifier, so a
// press that arrives after `unregister()` finds nothing. A key the platform takes away after granting it is
// reported to the registry's loss handler. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace quillory {

struct HotKeyCombination {
    enum Modifier : std::uint32_t { control = 1u << 0, shift = 1u << 1, alt = 1u << 2, super = 1u << 3 };

    std::uint32_t keysym = 0;    // the key's X keysym (lower case for letters)
    std::uint32_t modifiers = 0; // Modifier flags

    static const HotKeyCombination controlShiftD;

    bool operator==(const HotKeyCombination&) const = default;
};

// The platform side: takes a combination system-wide and reports its presses by identifier.
class HotKeyGrabber {
public:
    virtual ~HotKeyGrabber() = default;
    // Called by the registry once, before any grab.
    virtual void setPressHandler(std::function<void(std::uint32_t id)> handler) = 0;
    // Called by the registry once, before any grab. The grabber calls it for a combination it held and lost
    // (it could not be taken again after a keyboard mapping change); by then it has let go of that id as
    // ungrab() would.
    virtual void setLossHandler(std::function<void(std::uint32_t id)> handler) = 0;
    // False when the combination cannot be taken (another program holds it, or there is no keyboard); then
    // nothing of it stays taken.
    virtual bool grab(std::uint32_t id, const HotKeyCombination& combination) = 0;
    virtual void ungrab(std::uint32_t id) = 0;
};

class HotKeyRegistry;

namespace detail {
// The process-wide state the registry and its keys share.
struct HotKeyTable {
    std::unique_ptr<HotKeyGrabber> grabber;
    std::uint32_t nextID = 1;
    std::map<std::uint32_t, std::function<void()>> actions;
    std::function<void(std::uint32_t)> onLoss;
};
} // namespace detail

// A registered combination. The owner calls unregister() when it gives the key up; dropping it unregisters
// too.
class GlobalHotKey {
public:
    ~GlobalHotKey() { unregister(); }
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    [[nodiscard]] std::uint32_t id() const { return id_; }
    // Gives up the combination and forgets the action. Idempotent.
    void unregister();

private:
    friend class HotKeyRegistry;
    GlobalHotKey(std::weak_ptr<detail::HotKeyTable> table, std::uint32_t id)
        : table_(std::move(table)), id_(id) {}

    std::weak_ptr<detail::HotKeyTable> table_;
    std::uint32_t id_;
};

class HotKeyRegistry {
public:
    explicit HotKeyRegistry(std::unique_ptr<HotKeyGrabber> grabber);
    ~HotKeyRegistry();
    HotKeyRegistry(const HotKeyRegistry&) = delete;
    HotKeyRegistry& operator=(const HotKeyRegistry&) = delete;

    // Null when the combination cannot be registered (the caller tells the user); the identifier is used up
    // either way.
    [[nodiscard]] std::unique_ptr<GlobalHotKey> registerHotKey(const HotKeyCombination& combination,
                                                               std::function<void()> action);

    // Called with the identifier of a registered key that another program took after its registration (it
    // grabbed the combination while ours was taken again after a keyboard change). Its action is forgotten
    // first: the key is then as a refused registration, and the caller tells the user the same way. Read
    // anew for every loss.
    void setLossHandler(std::function<void(std::uint32_t id)> handler);

    // Runs the action registered under `id`; false when there is none (unregistered, or never registered).
    bool dispatch(std::uint32_t id);

    [[nodiscard]] std::uint32_t nextID() const;
    [[nodiscard]] std::size_t registeredCount() const;
    [[nodiscard]] HotKeyGrabber& grabber();

private:
    std::shared_ptr<detail::HotKeyTable> table_;
};

} // namespace quillory
