// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11DragWatcher.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillory::x11 {

namespace {

// The types that tell a drag of files, links or images: what the island can take.
const char* const kAcceptedTypes[] = {"text/uri-list", "text/x-moz-url", "image/png",
                                      "image/jpeg",    "image/tiff",     "XdndDirectSave0"};

// How long an owner may take to answer the TARGETS question before its types count as unknown (some never
// answer at all). Seconds on the watcher's clock; a few pointer samples at the usual rate.
constexpr double kTypesAnswerWait = 0.25;

// Steps kept per batch; a batch with more (a very fast device on a stalled machine) gives one sample.
constexpr std::size_t kMaxStepsPerBatch = 4096;
// How far (root pixels) laid-back steps may miss the last sample and still be taken: the server keeps
// fractions of a pixel that positions don't show.
constexpr double kPathSlack = 2;

double fixedToDouble(const xcb_input_fp3232_t& value) {
    return value.integral + value.frac / 4294967296.0;
}

bool isWheelButton(std::uint32_t button) {
    return button >= 4 && button <= 7;
}

} // namespace

void OwnWindowFilter::addConnection(xcb_connection_t* connection) {
    if (connection == nullptr || xcb_connection_has_error(connection)) {
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    addResourceBase(setup->resource_id_base, setup->resource_id_mask);
}

bool OwnWindowFilter::isOwn(xcb_window_t window) const {
    return window != XCB_WINDOW_NONE && std::any_of(bases_.begin(), bases_.end(), [&](const Base& b) {
               return (window & ~b.mask) == b.base;
           });
}

X11DragWatcher::X11DragWatcher(X11Connection& connection, ShakeSensitivity sensitivity,
                               NativePointMapper mapper, OwnWindowFilter ownWindows, Clock clock)
    : GlobalDragWatcher(sensitivity), x_(connection), mapper_(std::move(mapper)), clock_(std::move(clock)),
      ownWindows_(std::move(ownWindows)) {
    if (!x_.isValid()) {
        return;
    }
    xcb_connection_t* c = x_.get();
    const auto xfixes = x_.extension(&xcb_xfixes_id);
    const auto xinput = x_.extension(&xcb_input_id);
    if (!xfixes.present || !xinput.present) {
        return;
    }
    // Both versions must be announced before their requests: an XInput 2.0 client gets no raw events while
    // another client holds a grab, which is exactly when drags happen.
    const auto fixesCookie = xcb_xfixes_query_version(c, 5, 0);
    const auto inputCookie = xcb_input_xi_query_version(c, 2, 2);
    Reply<xcb_xfixes_query_version_reply_t> fixesVersion(
        xcb_xfixes_query_version_reply(c, fixesCookie, nullptr));
    Reply<xcb_input_xi_query_version_reply_t> inputVersion(
        xcb_input_xi_query_version_reply(c, inputCookie, nullptr));
    if (!fixesVersion || !inputVersion ||
        (inputVersion->major_version < 2 ||
         (inputVersion->major_version == 2 && inputVersion->minor_version < 2))) {
        return;
    }
    xinputOpcode_ = xinput.majorOpcode;
    xfixesFirstEvent_ = xfixes.firstEvent;

    std::vector<std::string> names{"XdndSelection", "XdndTypeList", "TARGETS", "_QUILLORY_DRAG_TARGETS"};
    names.insert(names.end(), std::begin(kAcceptedTypes), std::end(kAcceptedTypes));
    x_.internAtoms(names);
    xdndSelection_ = x_.atom("XdndSelection");
    xdndTypeList_ = x_.atom("XdndTypeList");
    targets_ = x_.atom("TARGETS");
    targetsProperty_ = x_.atom("_QUILLORY_DRAG_TARGETS");
    for (const char* type : kAcceptedTypes) {
        acceptedTypes_.push_back(x_.atom(type));
    }

    requestor_ = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, 0, requestor_, x_.root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    supported_ = true;
    x_.addListener(this);
    x_.startReading();
}

X11DragWatcher::~X11DragWatcher() {
    if (!supported_) {
        return;
    }
    stop();
    x_.removeListener(this);
    if (x_.isValid()) {
        xcb_destroy_window(x_.get(), requestor_);
        x_.flush();
    }
}

void X11DragWatcher::start() {
    if (running_ || !supported_ || !x_.isValid()) {
        return;
    }
    running_ = true;
    xcb_connection_t* c = x_.get();
    xcb_xfixes_select_selection_input(c, requestor_, xdndSelection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    // Whatever the drag selection holds now counts as already seen.
    primeWith(changeCount_);
    const auto state = queryPointer();
    button1Down_ = state && state->button1Down;
    selectRawEvents();
    x_.flush();
}

void X11DragWatcher::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    motionPending_ = false;
    steps_.clear();
    lastRoot_.reset();
    if (x_.isValid()) {
        xcb_xfixes_select_selection_input(x_.get(), requestor_, xdndSelection_, 0);
        selectRawEvents();
        x_.flush();
    }
}

void X11DragWatcher::selectRawEvents() {
    std::uint32_t mask = 0;
    if (running_) {
        mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    }
    // Motion only while it can matter: the button is down and a drag may begin or is under way.
    const bool wantMotion = running_ && button1Down_ && sampleCanMatter(changeCount_);
    if (wantMotion) {
        // And the keys: Escape cancels a drag in its source, which the selection does not tell.
        mask |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS;
    }
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t bits;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    xcb_input_xi_select_events(x_.get(), x_.root(), 1, &selection.header);
    motionSelected_ = wantMotion;
}

void X11DragWatcher::handleEvent(const xcb_generic_event_t& event) {
    if (!running_) {
        return;
    }
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == xfixesFirstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notify.selection == xdndSelection_ && notify.owner != XCB_WINDOW_NONE) {
            ownerChanged(notify.owner, notify.selection_timestamp);
        }
    } else if (type == XCB_GE_GENERIC) {
        const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        if (generic.extension != xinputOpcode_) {
            return;
        }
        switch (generic.event_type) {
        case XCB_INPUT_RAW_MOTION:
            if (button1Down_) {
                motionPending_ = true;
                recordStep(event);
            }
            break;
        case XCB_INPUT_RAW_KEY_PRESS:
            if (button1Down_ && isEscape(reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event).detail)) {
                escapePressed();
            }
            break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
            if (!isWheelButton(reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event).detail)) {
                buttonPressed();
            }
            break;
        case XCB_INPUT_RAW_BUTTON_RELEASE:
            if (isWheelButton(reinterpret_cast<const xcb_input_raw_button_release_event_t&>(event).detail)) {
                break;
            }
            if (button1Down_) {
                flushMotion();
                buttonReleased();
            } else if (const auto state = queryPointer(); state && !state->anyButtonDown) {
                handleButtonsReleased(state->position);
            }
            break;
        default:
            break;
        }
    } else if (type == XCB_SELECTION_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        if (notify.requestor == requestor_ && notify.selection == xdndSelection_) {
            // Answers echo the request's time; one for an earlier owner or request no longer matters.
            const bool current = pending_ && pending_->changeCount == changeCount_ &&
                                 pending_->target != XCB_ATOM_NONE && notify.time == pending_->time;
            if (current) {
                answerArrived(notify.property);
            } else if (notify.property != XCB_ATOM_NONE) {
                xcb_delete_property(x_.get(), requestor_, notify.property);
            }
        }
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        // Sources may publish their types just after taking the selection.
        if (notify.window == owner_ && notify.atom == xdndTypeList_ &&
            notify.state == XCB_PROPERTY_NEW_VALUE && !isSessionActive()) {
            readTypeList();
        }
    }
}

void X11DragWatcher::batchDone() {
    if (running_) {
        flushMotion();
    }
}

void X11DragWatcher::ownerChanged(xcb_window_t owner, xcb_timestamp_t selectionTime) {
    xcb_connection_t* c = x_.get();
    ++changeCount_;
    // Earlier owners keep our property-change selection: other parts of this connection (the dock struts)
    // may watch the same window, and the stray notifications cost next to nothing.
    owner_ = owner;
    selectionTime_ = selectionTime;
    ownerIsOwn_ = ownWindows_.isOwn(owner);
    carriesFiles_ = false;
    pending_.reset();
    // Types are read only between sessions; a session under way keeps going whatever the selection holds.
    if (!isSessionActive()) {
        const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, owner_, XCB_CW_EVENT_MASK, &propertyChanges);
        readTypeList();
    }
    if (!motionSelected_) {
        selectRawEvents();
    }
    x_.flush();
    if (!ownerIsOwn_ && running_) {
        foreignSelectionTaken();
    }
}

void X11DragWatcher::readTypeList() {
    const auto types = x_.property32(owner_, xdndTypeList_, XCB_ATOM_ATOM);
    if (!types.empty()) {
        carriesFiles_ = carriesAcceptedType(types);
        return;
    }
    // The list is required only for more than three types; the owner can name its types itself.
    if (!pending_ || pending_->changeCount != changeCount_) {
        request(targets_, selectionTime_);
    }
}

void X11DragWatcher::request(xcb_atom_t target, xcb_timestamp_t time) {
    pending_ = PendingRequest{changeCount_, target, time, now()};
    xcb_convert_selection(x_.get(), requestor_, xdndSelection_, target, targetsProperty_, time);
    x_.flush();
}

void X11DragWatcher::answerArrived(xcb_atom_t property) {
    pending_->target = XCB_ATOM_NONE; // answered
    if (property == XCB_ATOM_NONE) {
        typesUnknown(); // refused
        return;
    }
    const auto types = x_.property32(requestor_, property);
    xcb_delete_property(x_.get(), requestor_, property);
    if (types.empty()) {
        typesUnknown();
    } else if (!isSessionActive() && !carriesFiles_) {
        carriesFiles_ = carriesAcceptedType(types);
    }
}

void X11DragWatcher::typesUnknown() {
    if (!isSessionActive()) {
        carriesFiles_ = true;
    }
}

bool X11DragWatcher::carriesAcceptedType(const std::vector<std::uint32_t>& types) const {
    return std::any_of(types.begin(), types.end(), [&](std::uint32_t type) {
        return std::find(acceptedTypes_.begin(), acceptedTypes_.end(), type) != acceptedTypes_.end();
    });
}

std::optional<X11DragWatcher::PointerState> X11DragWatcher::queryPointer() {
    xcb_connection_t* c = x_.get();
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    const std::uint16_t buttons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3;
    return PointerState{mapper_(reply->root_x, reply->root_y), (reply->mask & XCB_BUTTON_MASK_1) != 0,
                        (reply->mask & buttons) != 0, reply->root_x, reply->root_y};
}

void X11DragWatcher::recordStep(const xcb_generic_event_t& event) {
    const auto& raw = reinterpret_cast<const xcb_input_raw_motion_event_t&>(event);
    if (steps_.size() >= kMaxStepsPerBatch) {
        return;
    }
    // The values after acceleration, for the axes the mask names, in axis order; axes 0 and 1 are x and y.
    const std::uint32_t* mask = xcb_input_raw_button_press_valuator_mask(&raw);
    const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues(&raw);
    const int count = xcb_input_raw_button_press_axisvalues_length(&raw);
    double delta[2] = {0, 0};
    int index = 0;
    for (int axis = 0; axis < 2 && axis < raw.valuators_len * 32 && index < count; ++axis) {
        if ((mask[0] & (1u << axis)) != 0) {
            delta[axis] = fixedToDouble(values[index++]);
        }
    }
    steps_.push_back({delta[0], delta[1], raw.time});
}

std::vector<X11DragWatcher::PathSample> X11DragWatcher::batchPath(const PointerState& state, double time) {
    std::vector<PathSample> path;
    const std::vector<MotionStep> steps = std::move(steps_);
    steps_.clear();
    const std::optional<std::pair<int, int>> last = lastRoot_;
    lastRoot_ = std::pair{state.rootX, state.rootY};
    if (!last || steps.empty() || steps.size() >= kMaxStepsPerBatch) {
        return {{state.position, time}};
    }
    // Where the pointer was after each step, laid back from where it is now.
    std::vector<std::pair<double, double>> after(steps.size());
    double x = state.rootX;
    double y = state.rootY;
    for (std::size_t i = steps.size(); i-- > 0;) {
        after[i] = {x, y};
        x -= steps[i].dx;
        y -= steps[i].dy;
    }
    // The last sample may have been taken after some of these steps (their events were still on the way):
    // the path resumes where it passes that sample. A path that never does is not the pointer's.
    const auto near = [&](double px, double py) {
        return std::abs(px - last->first) <= kPathSlack && std::abs(py - last->second) <= kPathSlack;
    };
    std::optional<std::size_t> from;
    if (near(x, y)) {
        from = 0;
    }
    for (std::size_t i = 0; !from && i < after.size(); ++i) {
        if (near(after[i].first, after[i].second)) {
            from = i + 1;
        }
    }
    if (!from) {
        return {{state.position, time}};
    }
    // The turning points (where x or y changes direction) and the end: what a wiggle is made of, without a
    // sample for every step of a straight stretch.
    const xcb_timestamp_t end = steps.back().time;
    int xDirection = 0;
    int yDirection = 0;
    for (std::size_t i = *from; i < after.size(); ++i) {
        const bool lastStep = i + 1 == after.size();
        bool turns = lastStep;
        if (!lastStep) {
            const double nextDX = steps[i + 1].dx;
            const double nextDY = steps[i + 1].dy;
            const int nx = nextDX > 0 ? 1 : nextDX < 0 ? -1 : 0;
            const int ny = nextDY > 0 ? 1 : nextDY < 0 ? -1 : 0;
            const int cx = steps[i].dx > 0 ? 1 : steps[i].dx < 0 ? -1 : 0;
            const int cy = steps[i].dy > 0 ? 1 : steps[i].dy < 0 ? -1 : 0;
            xDirection = cx != 0 ? cx : xDirection;
            yDirection = cy != 0 ? cy : yDirection;
            turns = (nx != 0 && xDirection != 0 && nx != xDirection) ||
                    (ny != 0 && yDirection != 0 && ny != yDirection);
        }
        if (!turns) {
            continue;
        }
        // Server milliseconds before the batch's last step, on the watcher's clock (X time wraps: unsigned).
        const double age = static_cast<xcb_timestamp_t>(end - steps[i].time) / 1000.0;
        const Point position = lastStep ? state.position
                                        : mapper_(static_cast<int>(std::lround(after[i].first)),
                                                  static_cast<int>(std::lround(after[i].second)));
        path.push_back({position, time - age});
    }
    if (path.empty()) {
        path.push_back({state.position, time});
    }
    return path;
}

void X11DragWatcher::buttonPressed() {
    const auto state = queryPointer();
    if (state) {
        handleButtonPressed(state->position);
    }
    if (button1Down_) {
        return;
    }
    // Raw events name the physical button; whether it is the (logical) first button, the pointer state says.
    if (state && state->button1Down) {
        button1Down_ = true;
        selectRawEvents();
    }
}

void X11DragWatcher::buttonReleased() {
    const auto state = queryPointer();
    if (state && state->button1Down) {
        return; // another button
    }
    button1Down_ = false;
    motionPending_ = false;
    steps_.clear();
    lastRoot_.reset();
    handleMouseUp(state ? state->position : Point{}, changeCount_);
    if (state && !state->anyButtonDown) {
        handleButtonsReleased(state->position);
    }
    selectRawEvents();
}

bool X11DragWatcher::isEscape(std::uint32_t keycode) {
    if (!escapeCodes_) {
        // Once per watcher: the keyboard's layout seldom changes mid-drag, and Escape keeps its key.
        escapeCodes_.emplace();
        constexpr xcb_keysym_t kEscape = 0xff1b;
        if (xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x_.get())) {
            if (Reply<xcb_keycode_t> codes{xcb_key_symbols_get_keycode(symbols, kEscape)}) {
                for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code) {
                    escapeCodes_->push_back(*code);
                }
            }
            xcb_key_symbols_free(symbols);
        }
    }
    return std::find(escapeCodes_->begin(), escapeCodes_->end(), keycode) != escapeCodes_->end();
}

void X11DragWatcher::escapePressed() {
    // The source has given the drag up while the button is still held: the session ends here, and the rest
    // of this press can start none (the selection has not changed since).
    flushMotion();
    if (!isSessionActive()) {
        return;
    }
    const auto state = queryPointer();
    steps_.clear();
    lastRoot_.reset();
    handleMouseUp(state ? state->position : Point{}, changeCount_);
    selectRawEvents();
}

void X11DragWatcher::flushMotion() {
    if (!motionPending_) {
        return;
    }
    motionPending_ = false;
    if (!sampleCanMatter(changeCount_)) {
        steps_.clear();
        lastRoot_.reset();
        return;
    }
    const auto state = queryPointer();
    if (!state) {
        steps_.clear();
        lastRoot_.reset();
        return;
    }
    if (!state->button1Down) {
        steps_.clear();
        lastRoot_.reset();
        // The release got lost (it went to another client before our selection, or the device vanished):
        // end the session now rather than leave it stuck.
        button1Down_ = false;
        handleMouseUp(state->position, changeCount_);
        selectRawEvents();
        return;
    }
    const double time = now();
    if (pending_ && pending_->changeCount == changeCount_ && pending_->target != XCB_ATOM_NONE &&
        time - pending_->askedAt >= kTypesAnswerWait) {
        pending_->target = XCB_ATOM_NONE; // no answer is coming: a later one is dropped as stale
        typesUnknown();
    }
    for (const PathSample& sample : batchPath(*state, time)) {
        ++samplesTaken_;
        handleDragged(sample.position, sample.time, changeCount_, carriesFiles_, ownerIsOwn_);
    }
}

double X11DragWatcher::now() const {
    if (clock_) {
        return clock_();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace quillory::x11
