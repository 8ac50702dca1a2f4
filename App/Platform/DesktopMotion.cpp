// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopMotion.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace quillory {

namespace {

// Works out whether the desktop asks for reduced motion and reports changes of that answer. Three
// sources feed one set of facts: the XSETTINGS manager over a private X connection, KDE's
// kdeglobals file, and the gsettings tool. The free functions parse each source's raw data, and
// reducedMotionFrom() ranks the results. Whatever a source reports while the watcher lives goes
// through update(), which signals only when the answer itself differs. All of it is driven by the
// Qt event loop.
constexpr std::string_view kEnableAnimations = "Net/EnableAnimations";
const char* const kGnomeSchema = "org.gnome.desktop.interface";
const char* const kGnomeKey = "enable-animations";

std::string_view trimmed(std::string_view text) {
    // The cast matters: isspace() is undefined for negative values, which plain char gives for
    // bytes above 127 where it is signed.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, since std::equal would otherwise read past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Reads the fields of an XSETTINGS block in the byte order its first byte names.
class SettingsReader {
public:
    explicit SettingsReader(std::string_view data) : data_(data) {}

    // at_ never passes the end of data_, because each read checks before it moves; the subtraction
    // therefore cannot wrap.
    [[nodiscard]] std::size_t remaining() const { return data_.size() - at_; }
    bool skip(std::size_t n) {
        // Compared with what is left instead of adding n to at_, so a huge n cannot overflow the
        // sum.
        if (n > remaining()) {
            return false;
        }
        at_ += n;
        return true;
    }
    bool byte(std::uint8_t& value) {
        if (remaining() < 1) {
            return false;
        }
        value = static_cast<std::uint8_t>(data_[at_++]);
        return true;
    }
    bool card16(std::uint16_t& value) {
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        if (!byte(a) || !byte(b)) {
            return false;
        }
        // The bytes 01 02 give 258 in big-endian order and 513 in little-endian order.
        value = static_cast<std::uint16_t>(bigEndian_ ? (a << 8) | b : (b << 8) | a);
        return true;
    }
    bool card32(std::uint32_t& value) {
        std::uint16_t a = 0;
        std::uint16_t b = 0;
        if (!card16(a) || !card16(b)) {
            return false;
        }
        // The order applies to the halves as well: 01 00 00 00 is 1 when little-endian and
        // 16777216 when big-endian.
        value = bigEndian_ ? (std::uint32_t(a) << 16) | b : (std::uint32_t(b) << 16) | a;
        return true;
    }
    bool text(std::size_t length, std::string& value) {
        if (length > remaining()) {
            return false;
        }
        value.assign(data_.substr(at_, length));
        at_ += length;
        return true;
    }
    // Has to be called before the first card16() or card32(), which use the order set at that
    // moment.
    void setBigEndian(bool bigEndian) { bigEndian_ = bigEndian; }

private:
    std::string_view data_;
    std::size_t at_ = 0;
    bool bigEndian_ = false;
};

// The bytes that bring a field up to a multiple of four: 5 needs 3, 8 needs 0. The outer remainder
// turns the 4 of an aligned length into 0.
std::size_t padding(std::size_t length) {
    return (4 - length % 4) % 4;
}

} // namespace

// Compares whole entries of a colon-separated list, so "ubuntu:GNOME" names GNOME but
// "GNOME-Classic" alone does not. An empty list names nothing.
bool namesDesktop(std::string_view currentDesktop, std::string_view name) {
    while (!currentDesktop.empty()) {
        const std::size_t colon = currentDesktop.find(':');
        if (equalIgnoringCase(trimmed(currentDesktop.substr(0, colon)), name)) {
            return true;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        currentDesktop.remove_prefix(colon + 1);
    }
    return false;
}

// The first source that has a value decides. KDE's factor counts only in a KDE session, and only 0
// or less means reduced: 0.5 is faster animation, not none. The other two say whether animations
// are enabled, so their value is inverted. No value from any of them gives nullopt, which is
// different from false.
std::optional<bool> reducedMotionFrom(const DesktopMotionFacts& facts) {
    if (namesDesktop(facts.currentDesktop, "KDE") && facts.kdeAnimationDurationFactor) {
        return *facts.kdeAnimationDurationFactor <= 0;
    }
    if (facts.xsettingsEnableAnimations) {
        return *facts.xsettingsEnableAnimations == 0;
    }
    if (facts.gnomeEnableAnimations) {
        return !*facts.gnomeEnableAnimations;
    }
    return std::nullopt;
}

// Returns the integer settings of an XSETTINGS block, or nullopt as soon as a field does not fit;
// a partly read block is never returned. Strings and colours are stepped over only to reach the
// next setting.
std::optional<std::map<std::string, std::int32_t>> xsettingsIntegers(std::string_view data) {
    SettingsReader in(data);
    std::uint8_t order = 0;
    std::uint32_t serial = 0;
    std::uint32_t count = 0;
    if (!in.byte(order) || order > 1) {
        return std::nullopt;
    }
    in.setBigEndian(order == 1);
    // Three unused bytes fill the first word, then come the serial and the count. The serial is
    // read just to move past it.
    if (!in.skip(3) || !in.card32(serial) || !in.card32(count)) {
        return std::nullopt;
    }
    // Every setting takes at least 12 bytes: no count can promise more than the data holds.
    if (count > in.remaining() / 12) {
        return std::nullopt;
    }
    std::map<std::string, std::int32_t> integers;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t type = 0;
        std::uint16_t nameLength = 0;
        std::string name;
        std::uint32_t lastChange = 0;
        // The fixed part of each setting: type, one unused byte, name length, the name padded to
        // four bytes, and the serial of its last change. A 5-byte name thus takes 8 bytes.
        if (!in.byte(type) || !in.skip(1) || !in.card16(nameLength) || !in.text(nameLength, name) ||
            !in.skip(padding(nameLength)) || !in.card32(lastChange)) {
            return std::nullopt;
        }
        switch (type) {
        case 0: { // integer
            std::uint32_t value = 0;
            if (!in.card32(value)) {
                return std::nullopt;
            }
            // The cast keeps the bits, so 0xFFFFFFFF is stored as -1. A name that appears twice
            // keeps its later value.
            integers[name] = static_cast<std::int32_t>(value);
            break;
        }
        case 1: { // string
            std::uint32_t length = 0;
            // The length is checked alone before the padding is added, so the sum cannot wrap
            // where size_t has 32 bits.
            if (!in.card32(length) || length > in.remaining() || !in.skip(length + padding(length))) {
                return std::nullopt;
            }
            break;
        }
        case 2: // colour: four 16-bit channels
            if (!in.skip(8)) {
                return std::nullopt;
            }
            break;
        default:
            // The size of an unknown type's value is unknown too, so the start of the next setting
            // cannot be found.
            return std::nullopt;
        }
    }
    return integers;
}

// Returns the last usable AnimationDurationFactor in the [KDE] group, or nullopt when there is
// none. A later value that is malformed or negative leaves an earlier good one standing.
std::optional<double> kdeAnimationDurationFactor(std::string_view kdeglobals) {
    bool inKdeGroup = false;
    std::optional<double> factor;
    while (!kdeglobals.empty()) {
        const std::size_t end = kdeglobals.find('\n');
        const std::string_view line = trimmed(kdeglobals.substr(0, end));
        // The rest is shortened before any continue below, so each pass consumes a line and the
        // loop ends, also when the last line has no newline.
        kdeglobals.remove_prefix(end == std::string_view::npos ? kdeglobals.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // "[KDE]", possibly with flags such as "[KDE][$i]".
            inKdeGroup = line.substr(0, 5) == "[KDE]" && (line.size() == 5 || line[5] == '[');
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inKdeGroup || equals == std::string_view::npos) {
            continue;
        }
        std::string_view key = trimmed(line.substr(0, equals));
        key = key.substr(0, key.find('[')); // "Key[$i]" carries flags
        if (key != "AnimationDurationFactor") {
            continue;
        }
        bool ok = false;
        const QByteArray value(line.substr(equals + 1).data(),
                               static_cast<qsizetype>(line.size() - equals - 1));
        // QByteArray converts in the C locale, so "0.5" is read alike whatever decimal sign the
        // user's language has.
        const double number = value.trimmed().toDouble(&ok);
        if (ok && number >= 0) {
            factor = number;
        }
    }
    return factor;
}

// Takes both forms gsettings prints: a bare "true" from get, and "enable-animations: true" from
// monitor, where the part after the last colon counts. Anything else gives nullopt.
std::optional<bool> gnomeEnableAnimations(std::string_view line) {
    line = trimmed(line);
    if (const std::size_t colon = line.rfind(':'); colon != std::string_view::npos) {
        line = trimmed(line.substr(colon + 1));
    }
    if (line == "true") {
        return true;
    }
    if (line == "false") {
        return false;
    }
    return std::nullopt;
}

// --- XSETTINGS on X11 ------------------------------------------------------------------------------------

// Our own connection to the display, read on the main thread: the settings manager's window is watched for
// property changes and for its end, the root window for a new manager announcing itself.
class DesktopMotionWatcher::XSettings {
public:
    XSettings(const QString& display, std::function<void(std::optional<std::int32_t>)> changed)
        : changed_(std::move(changed)) {
        // An empty name passes null, which makes xcb use $DISPLAY. The display also picks the
        // screen: ":0.1" sets screenNumber to 1.
        const QByteArray name = display.toLocal8Bit();
        int screenNumber = 0;
        c_ = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
        // xcb_connect() returns an object even on failure, and that one needs xcb_disconnect()
        // too, so the destructor has no case for it. value() stays empty.
        if (xcb_connection_has_error(c_)) {
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        if (screens.rem == 0) {
            return;
        }
        root_ = screens.data->root;
        // Each screen has its own settings manager, found as the owner of a numbered selection;
        // screen 0 uses _XSETTINGS_S0.
        selection_ = intern("_XSETTINGS_S" + std::to_string(screenNumber));
        settings_ = intern("_XSETTINGS_SETTINGS");
        manager_ = intern("MANAGER");
        // A new manager announces itself with a client message to the root window.
        const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Asked for before findOwner(), so a manager that starts after the lookup is still heard
        // of.
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &structure);
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { dispatch(); });
        findOwner();
        // Waiting for the replies above may already have moved events from the socket into xcb's
        // queue, where the notifier would not see them.
        dispatch();
    }

    ~XSettings() {
        // The notifier goes first, because disconnecting closes the descriptor it watches.
        notifier_.reset();
        xcb_disconnect(c_);
    }
    XSettings(const XSettings&) = delete;
    XSettings& operator=(const XSettings&) = delete;

    [[nodiscard]] std::optional<std::int32_t> value() const { return value_; }

private:
    // xcb allocates replies with malloc(), so they are released with free() and not delete.
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

    xcb_atom_t intern(const std::string& name) {
        // Waits for the server's answer. The 0 creates the atom if it does not exist yet, so a
        // manager that starts later uses the same one.
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    void dispatch() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            handle(*event);
            std::free(event);
        }
        // Events that came in while a reply was awaited wait in the queue, not on the socket.
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c_)) {
            handle(*event);
            std::free(event);
        }
    }

    void handle(const xcb_generic_event_t& event) {
        // The top bit marks events sent by another client, as manager announcements are; without
        // the mask they would match no case.
        switch (event.response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            // Managers of other selections announce themselves in the same way; the second data
            // word tells which selection was taken.
            if (message.type == manager_ && message.format == 32 && message.data.data32[1] == selection_) {
                findOwner();
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            // Other properties of the manager's window also raise this event and are ignored.
            if (notify.window == owner_ && notify.atom == settings_) {
                read();
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (notify.window == owner_) {
                owner_ = XCB_WINDOW_NONE;
                findOwner(); // gone, or replaced already
            }
            break;
        }
        default:
            break;
        }
    }

    // Looks up the manager anew and then reads its settings. With no manager the read clears the
    // value, so losing it is reported like any other change.
    void findOwner() {
        // Held still while the owner is looked up and watched, so it cannot go unnoticed in between.
        xcb_grab_server(c_);
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr));
        owner_ = owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
        if (owner_ != XCB_WINDOW_NONE) {
            const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c_, owner_, XCB_CW_EVENT_MASK, &events);
        }
        xcb_ungrab_server(c_);
        // Sends the ungrab now. Without an owner, read() makes no request, and the server would
        // stay held for every other client until something else flushed.
        xcb_flush(c_);
        read();
    }

    // Starts from no value, so a missing manager, property or setting and an unreadable block all
    // end as nullopt.
    void read() {
        std::optional<std::int32_t> value;
        if (owner_ != XCB_WINDOW_NONE) {
            // The whole block: a desktop's settings are a few kilobytes.
            Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, owner_, settings_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                nullptr));
            // A property that does not exist comes back with format 0. The request counts in
            // 4-byte units, so 1 << 16 allows 262144 bytes.
            if (property && property->format == 8) {
                const auto* bytes = static_cast<const char*>(xcb_get_property_value(property.get()));
                const auto length = static_cast<std::size_t>(xcb_get_property_value_length(property.get()));
                if (const auto integers = xsettingsIntegers(std::string_view(bytes, length))) {
                    if (const auto found = integers->find(std::string(kEnableAnimations));
                        found != integers->end()) {
                        value = found->second;
                    }
                }
            }
        }
        // The manager rewrites the whole block for any setting, so most reads may find this value
        // as it was. It is stored before the callback, which then sees value() up to date.
        if (value != value_) {
            value_ = value;
            changed_(value_);
        }
    }

    std::function<void(std::optional<std::int32_t>)> changed_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t settings_ = XCB_ATOM_NONE;
    xcb_atom_t manager_ = XCB_ATOM_NONE;
    // The window being watched, or none while no manager runs; the handlers compare event windows
    // with it.
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    std::optional<std::int32_t> value_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// --- The watcher -----------------------------------------------------------------------------------------

DesktopMotionWatcher::DesktopMotionWatcher(QObject* parent)
    : DesktopMotionWatcher(
          Sources{QString(), qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString(), QString(), true},
          parent) {}

DesktopMotionWatcher::DesktopMotionWatcher(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
    facts_.currentDesktop = sources_.currentDesktop;
    if (!sources_.display.isEmpty() || qEnvironmentVariableIsSet("DISPLAY")) {
        // The callback can run inside the XSettings constructor, before xsettings_ is assigned, so
        // it must not use that member.
        xsettings_ = std::make_unique<XSettings>(sources_.display, [this](std::optional<std::int32_t> value) {
            update([value](DesktopMotionFacts& facts) { facts.xsettingsEnableAnimations = value; });
        });
        facts_.xsettingsEnableAnimations = xsettings_->value();
    }
    if (namesDesktop(sources_.currentDesktop, "KDE")) {
        if (sources_.kdeglobals.isEmpty()) {
            // The default path is stored back in sources_, where readKdeGlobals() looks for it.
            sources_.kdeglobals = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                  QStringLiteral("/kdeglobals");
        }
        auto* files = new QFileSystemWatcher(this);
        // Settings are saved by writing a new file over the old one: the folder tells of that.
        files->addPath(QFileInfo(sources_.kdeglobals).absolutePath());
        const auto reread = [this, files] {
            // A watched file that is replaced or removed drops out of the watcher, so it is added
            // again whenever it exists but is no longer listed.
            if (QFileInfo::exists(sources_.kdeglobals) && !files->files().contains(sources_.kdeglobals)) {
                files->addPath(sources_.kdeglobals);
            }
            readKdeGlobals();
        };
        connect(files, &QFileSystemWatcher::fileChanged, this, reread);
        connect(files, &QFileSystemWatcher::directoryChanged, this, reread);
        // The first read; the signals tell only of later changes.
        reread();
    }
    const bool gnome =
        namesDesktop(sources_.currentDesktop, "GNOME") || namesDesktop(sources_.currentDesktop, "Unity");
    // A value from XSETTINGS outranks the one from gsettings, so no processes are started when it
    // is already there. This is decided once, at construction.
    if (gnome && sources_.useGsettings && !facts_.xsettingsEnableAnimations) {
        startGsettings();
    }
}

DesktopMotionWatcher::~DesktopMotionWatcher() {
    // `gsettings monitor` runs until it is stopped: it is ended here (a process destroyed while running would
    // only be killed with a warning, at every quit).
    for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // Disconnected before the wait, since output arriving during it would otherwise call
        // update() on a watcher being destroyed.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Waits at most one second, so quitting cannot hang on a process that does not end.
            process->waitForFinished(1000);
        }
    }
}

void DesktopMotionWatcher::readKdeGlobals() {
    std::optional<double> factor;
    QFile file(sources_.kdeglobals);
    if (file.open(QIODevice::ReadOnly)) {
        // Reads at most 1 MiB. A file that cannot be opened leaves the factor empty, which clears
        // an earlier one and lets the other sources decide.
        const QByteArray text = file.read(1 << 20);
        factor = kdeAnimationDurationFactor(
            std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    }
    update([factor](DesktopMotionFacts& facts) { facts.kdeAnimationDurationFactor = factor; });
}

void DesktopMotionWatcher::startGsettings() {
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    // Without the tool the GNOME fact stays empty, which reducedMotionFrom() treats as unknown.
    if (gsettings.isEmpty()) {
        return;
    }
    const QStringList key{QString::fromLatin1(kGnomeSchema), QString::fromLatin1(kGnomeKey)};
    const auto readLines = [this](QProcess* process) {
        // Only whole lines are taken; a partial one stays in the process's buffer until its
        // newline arrives.
        while (process->canReadLine()) {
            const QByteArray line = process->readLine();
            // A line that names neither value is passed over, so the last known value stays.
            if (const std::optional<bool> value = gnomeEnableAnimations(
                    std::string_view(line.constData(), static_cast<std::size_t>(line.size())))) {
                update([value](DesktopMotionFacts& facts) { facts.gnomeEnableAnimations = value; });
            }
        }
    };
    // The value now, then every change of it for as long as the watcher lives.
    for (const QString& command : {QStringLiteral("get"), QStringLiteral("monitor")}) {
        // Two processes: get prints once and ends, monitor goes on printing. As children of the
        // watcher they are found by its destructor.
        auto* process = new QProcess(this);
        process->setStandardErrorFile(QProcess::nullDevice());
        connect(process, &QProcess::readyReadStandardOutput, this,
                [process, readLines] { readLines(process); });
        process->start(gsettings, QStringList{command} + key);
    }
}

// Applies one change to the facts and signals only if reducedMotion() then answers differently.
// Going from unknown to known counts as a difference. The facts are already updated when the
// signal goes out.
void DesktopMotionWatcher::update(const std::function<void(DesktopMotionFacts&)>& change) {
    const std::optional<bool> before = reducedMotion();
    change(facts_);
    const std::optional<bool> after = reducedMotion();
    if (after != before) {
        Q_EMIT reducedMotionChanged(after);
    }
}

} // namespace quillory
