// SPDX-License-Identifier: GPL-3.0-or-later
#include "GlobalHotKey.h"

namespace quillory {

namespace {

// Connects reported presses to stored actions through one table shared by the registry, its keys
// and the grabber's handlers. A registration takes an id, asks the grabber for the combination and
// stores the action under that id only if the grab succeeded; a press or a dispatch() call then
// looks the action up by id. The registry owns the table, while keys and handlers hold it weakly,
// so a key that outlives the registry has nothing left to release.
bool runAction(detail::HotKeyTable& table, std::uint32_t id) {
    const auto found = table.actions.find(id);
    if (found == table.actions.end()) {
        return false;
    }
    auto action = found->second; // a copy: the action may unregister its own key
    action();
    return true;
}

} // namespace

const HotKeyCombination HotKeyCombination::controlShiftD{0x64 /* XK_d */, control | shift};

void GlobalHotKey::unregister() {
    const auto table = table_.lock();
    // Cleared before the ungrab, so a second call, such as the destructor's after an explicit
    // unregister(), finds no table and returns.
    table_.reset();
    if (!table) {
        return;
    }
    // Also reached for a key that was lost earlier: the grabber must then accept an id it has
    // already let go of, and the erase finds nothing.
    table->grabber->ungrab(id_);
    table->actions.erase(id_);
}

HotKeyRegistry::HotKeyRegistry(std::unique_ptr<HotKeyGrabber> grabber)
    : table_(std::make_shared<detail::HotKeyTable>()) {
    table_->grabber = std::move(grabber);
    // The handler holds the table weakly: a press reported while the registry goes away finds nothing.
    table_->grabber->setPressHandler([weak = std::weak_ptr(table_)](std::uint32_t id) {
        if (const auto table = weak.lock()) {
            runAction(*table, id);
        }
    });
    table_->grabber->setLossHandler([weak = std::weak_ptr(table_)](std::uint32_t id) {
        const auto table = weak.lock();
        if (!table || table->actions.erase(id) == 0) {
            return; // unregistered meanwhile: nobody holds it any more
        }
        // Runs a copy, so the handler may call setLossHandler() without destroying the function
        // being executed.
        if (auto handler = table->onLoss) {
            handler(id);
        }
    });
}

void HotKeyRegistry::setLossHandler(std::function<void(std::uint32_t id)> handler) {
    table_->onLoss = std::move(handler);
}

HotKeyRegistry::~HotKeyRegistry() {
    for (const auto& [id, action] : table_->actions) {
        table_->grabber->ungrab(id);
    }
}

std::unique_ptr<GlobalHotKey> HotKeyRegistry::registerHotKey(const HotKeyCombination& combination,
                                                             std::function<void()> action) {
    const std::uint32_t id = table_->nextID++;
    if (!table_->grabber->grab(id, combination)) {
        return nullptr;
    }
    table_->actions[id] = std::move(action);
    return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(table_, id));
}

bool HotKeyRegistry::dispatch(std::uint32_t id) {
    return runAction(*table_, id);
}

std::uint32_t HotKeyRegistry::nextID() const {
    return table_->nextID;
}
std::size_t HotKeyRegistry::registeredCount() const {
    return table_->actions.size();
}
HotKeyGrabber& HotKeyRegistry::grabber() {
    return *table_->grabber;
}

} // namespace quillory
