// SPDX-License-Identifier: GPL-3.0-or-later
// The other program of the X11 drag tests: a small window that starts a real Qt XDND drag when the pointer
// (driven by xdotool or XTest) is pressed on it and moved a few pixels. One drag may offer several things:
//
//   --files A[,B...]   the files as text/uri-list, with their paths as text and a format of this program's
//                      own besides, as file managers offer them: more than three types, so Qt publishes the
//                      type list on the source window
//   --uri-list-only    with --files: the URIs alone (three types or fewer, which Qt names only to the target)
//   --data FILE        raw bytes: the file's content
//   --bytes N          raw bytes: N generated ones (byte i is dropPatternByte(i), DropPattern.h)
//   --type MIME        the raw bytes' type (default image/png); a target asking for another type gets nothing
//   --incr CHUNK       the raw bytes go out in an INCR transfer of CHUNK-byte pieces, answered here (Qt's own
//                      drag source sends drag data in one property, so it can't offer more than the server's
//                      largest request); each piece put up is reported as "incr-sent <total bytes>"
//   --xds NAME         a direct-save promise: NAME in the source window's XdndDirectSave0 property; when the
//   --content TEXT     target asks, TEXT is written where the target's URI says and the answer is "S"
//   --reply S|F|E      the answer to the target's request instead of saving (F: use the data instead, E:
//   error)
//   --hang MS          waits MS before answering the target's request (a source that stops responding)
//
//   quillory-test-drag-source [--area X,Y,W,H] [--linger MS] <offer...>
//
// The window sits at --area (default 100,100,200,200), outside any window manager's placement. It prints
// "ready" once its window is on screen, "pressed" and "dragging" as the drag starts, "offered <window>" once
// the promise is up, "accepted <action>" whenever the action the target under the pointer takes changes
// (0: none; Qt drops on release only what a target took), "uri <uri>" and "saved <path>" when asked for the
// promised file, and "drag-ended <action>" when the drag is over. It quits --linger milliseconds after the
// drag ends (default 5000), and after one minute in any case, so a broken test cannot leave it behind.
#include "DropPattern.h"

#include <QAbstractNativeEventFilter>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <QUrl>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

struct Options {
    QRect area{100, 100, 200, 200};
    int lingerMilliseconds = 5000;
    QStringList files;
    bool uriListOnly = false;
    QByteArray data;
    QString type = QStringLiteral("image/png");
    int incrChunk = 0;
    QByteArray promiseName;
    QByteArray promiseContent;
    char reply = 'S';
    int hangMilliseconds = 0;
};

void say(const QByteArray& line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

// The window Qt's drag announces as the source: the owner of the drag selection.
xcb_window_t dragSourceWindow() {
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        connection(), xcb_get_selection_owner(connection(), atom("XdndSelection")), nullptr);
    const xcb_window_t owner = reply != nullptr ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

// Everything one drag offers. The files and the raw bytes are Qt's plain mime data; the direct-save promise
// is answered here, where the target's request arrives.
class Offer final : public QMimeData {
public:
    explicit Offer(const Options& options) : options_(options) {
        if (!options.files.isEmpty()) {
            QList<QUrl> uris;
            for (const QString& file : options.files) {
                uris << QUrl::fromLocalFile(file);
            }
            setUrls(uris);
            if (!options.uriListOnly) {
                setText(options.files.join(QLatin1Char('\n')));
                setData(QStringLiteral("application/x-quillory-test-source"), "1");
            }
        }
        if (!options.data.isEmpty()) {
            setData(options.type, options.data);
        }
    }

    [[nodiscard]] bool promises() const { return !options_.promiseName.isEmpty(); }
    xcb_window_t source = XCB_NONE;

    [[nodiscard]] QStringList formats() const override {
        QStringList list = QMimeData::formats();
        if (promises()) {
            list.prepend(QStringLiteral("XdndDirectSave0"));
        }
        return list;
    }
    [[nodiscard]] bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType metaType) const override {
        if (type != QLatin1String("XdndDirectSave0")) {
            return QMimeData::retrieveData(type, metaType);
        }
        if (!promises() || source == XCB_NONE) {
            return {};
        }
        if (options_.hangMilliseconds > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.hangMilliseconds));
        }
        xcb_get_property_reply_t* property =
            xcb_get_property_reply(connection(),
                                   xcb_get_property(connection(), 0, source, atom("XdndDirectSave0"),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                   nullptr);
        QByteArray uri;
        if (property != nullptr) {
            uri = QByteArray(static_cast<const char*>(xcb_get_property_value(property)),
                             xcb_get_property_value_length(property));
            std::free(property);
        }
        say("uri " + uri);
        if (options_.reply != 'S') {
            return QByteArray(1, options_.reply);
        }
        // "file://<host>/<path>": the host names this machine; only the path is written to.
        QFile file(QUrl::fromEncoded(uri).path(QUrl::FullyDecoded));
        const bool written = file.open(QIODevice::WriteOnly) && file.write(options_.promiseContent) >= 0;
        file.close();
        say("saved " + file.fileName().toUtf8());
        return QByteArray(written ? "S" : "E");
    }

private:
    const Options& options_;
};

// Answers requests for the raw bytes with an INCR transfer, as GTK and Chromium sources do for large data.
class IncrementalSender final : public QAbstractNativeEventFilter {
public:
    explicit IncrementalSender(const Options& options) : options_(options) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || options_.incrChunk <= 0) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST:
            return begin(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
        case XCB_PROPERTY_NOTIFY:
            return sendNextPiece(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
        default:
            return false;
        }
    }

private:
    bool begin(const xcb_selection_request_event_t& request) {
        if (request.selection != atom("XdndSelection") ||
            request.target != atom(options_.type.toLatin1().constData())) {
            return false;
        }
        const std::uint32_t size = static_cast<std::uint32_t>(options_.data.size());
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection(), request.requestor, XCB_CW_EVENT_MASK, &events);
        xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            atom("INCR"), 32, 1, &size);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        xcb_send_event(connection(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection());
        requestor_ = request.requestor;
        property_ = request.property;
        target_ = request.target;
        sent_ = 0;
        finished_ = false;
        return true;
    }

    // The receiver took the last piece: put up the next, or the empty one that ends the transfer.
    bool sendNextPiece(const xcb_property_notify_event_t& change) {
        if (change.window != requestor_ || change.atom != property_ || change.state != XCB_PROPERTY_DELETE ||
            finished_) {
            return false;
        }
        const auto left = static_cast<std::size_t>(options_.data.size()) - sent_;
        const auto piece = std::min<std::size_t>(left, static_cast<std::size_t>(options_.incrChunk));
        xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, requestor_, property_, target_, 8,
                            static_cast<std::uint32_t>(piece), options_.data.constData() + sent_);
        xcb_flush(connection());
        sent_ += piece;
        finished_ = piece == 0;
        say("incr-sent " + QByteArray::number(static_cast<qulonglong>(sent_)));
        return true;
    }

    const Options& options_;
    xcb_window_t requestor_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t target_ = XCB_NONE;
    std::size_t sent_ = 0;
    bool finished_ = false;
};

class SourceWindow final : public QRasterWindow {
public:
    explicit SourceWindow(const Options& options) : options_(options) {
        setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        setGeometry(options.area);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::darkCyan);
        if (!announced_) {
            announced_ = true;
            say("ready");
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        pressedAt_ = event->position();
        pressed_ = true;
        say("pressed");
    }
    void mouseReleaseEvent(QMouseEvent*) override { pressed_ = false; }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressed_ || (event->position() - pressedAt_).manhattanLength() < 4) {
            return;
        }
        pressed_ = false;
        auto* offer = new Offer(options_);
        auto* drag = new QDrag(this);
        drag->setMimeData(offer);
        if (offer->promises()) {
            // Runs inside the drag's own loop, once the drag selection is ours.
            QTimer::singleShot(0, this, [this, offer] {
                offer->source = dragSourceWindow();
                xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, offer->source,
                                    atom("XdndDirectSave0"), atom("text/plain"), 8,
                                    static_cast<uint32_t>(options_.promiseName.size()),
                                    options_.promiseName.constData());
                xcb_flush(connection());
                say("offered " + QByteArray::number(offer->source));
            });
        }
        // What the target under the pointer last said it would take: a release drops only after a yes.
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction accepted) {
            say("accepted " + QByteArray::number(int(accepted)));
        });
        say("dragging");
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        say("drag-ended " + QByteArray::number(static_cast<int>(action)));
        QTimer::singleShot(options_.lingerMilliseconds, qApp, &QCoreApplication::quit);
    }

private:
    const Options& options_;
    QPointF pressedAt_;
    bool pressed_ = false;
    bool announced_ = false;
};

QRect parseArea(const QString& text, QRect fallback) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) {
        return fallback;
    }
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

Options parse(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& key = arguments[i];
        if (key == QLatin1String("--uri-list-only")) {
            options.uriListOnly = true;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            break;
        }
        const QString& value = arguments[++i];
        if (key == QLatin1String("--area")) {
            options.area = parseArea(value, options.area);
        } else if (key == QLatin1String("--linger")) {
            options.lingerMilliseconds = value.toInt();
        } else if (key == QLatin1String("--files")) {
            options.files = value.split(QLatin1Char(','));
        } else if (key == QLatin1String("--data")) {
            QFile file(value);
            if (file.open(QIODevice::ReadOnly)) {
                options.data = file.readAll();
            }
        } else if (key == QLatin1String("--bytes")) {
            const auto count = static_cast<qsizetype>(value.toULongLong());
            options.data.resize(count);
            for (qsizetype byte = 0; byte < count; ++byte) {
                options.data[byte] = quillory::test::dropPatternByte(static_cast<std::size_t>(byte));
            }
        } else if (key == QLatin1String("--type")) {
            options.type = value;
        } else if (key == QLatin1String("--incr")) {
            options.incrChunk = value.toInt();
        } else if (key == QLatin1String("--xds")) {
            options.promiseName = value.toUtf8();
        } else if (key == QLatin1String("--content")) {
            options.promiseContent = value.toUtf8();
        } else if (key == QLatin1String("--reply")) {
            options.reply = value.isEmpty() ? 'S' : value.at(0).toLatin1();
        } else if (key == QLatin1String("--hang")) {
            options.hangMilliseconds = value.toInt();
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const Options options = parse(QCoreApplication::arguments());
    IncrementalSender incremental(options);
    app.installNativeEventFilter(&incremental);
    SourceWindow window(options);
    window.show();
    QTimer::singleShot(60'000, &app, &QCoreApplication::quit);
    return QGuiApplication::exec();
}
