// SPDX-License-Identifier: GPL-3.0-or-later
// A drag source for the X11 drop tests: a small window that starts a real XDND drag when the pointer
// (driven by xdotool) is pressed on it and moved. It offers either a direct-save promise (the
// XdndDirectSave0 type, the suggested name in the source window's XdndDirectSave0 property, the file saved
// where the target's URI says when the target asks) or raw PNG bytes, or both.
//
//   quillory-dnd-source --geometry X,Y,W,H [--xds NAME --content TEXT [--reply S|F|E] [--hang MS]] [--png
//   FILE]
//
// Prints "ready" once its window is on screen, "saved <path>" when it wrote the promised file, and exits a
// few seconds after the drag ends (or after one minute in any case).
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

struct Options {
    QRect geometry{100, 100, 200, 200};
    QByteArray promiseName;
    QByteArray promiseContent;
    char reply = 'S';
    int hangMilliseconds = 0;
    QByteArray png;
};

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

class PromiseData final : public QMimeData {
public:
    explicit PromiseData(const Options& options) : options_(options) {}
    xcb_window_t source = XCB_NONE;

    QStringList formats() const override {
        QStringList list{QStringLiteral("XdndDirectSave0")};
        if (!options_.png.isEmpty()) {
            list << QStringLiteral("image/png");
        }
        return list;
    }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type == QLatin1String("image/png")) {
            return options_.png;
        }
        if (type != QLatin1String("XdndDirectSave0") || source == XCB_NONE) {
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
        std::printf("uri %s\n", uri.constData());
        if (options_.reply != 'S') {
            std::fflush(stdout);
            return QByteArray(1, options_.reply);
        }
        // "file://<host>/<path>": the host names this machine; only the path is written to.
        QFile file(QUrl::fromEncoded(uri).path(QUrl::FullyDecoded));
        const bool written = file.open(QIODevice::WriteOnly) && file.write(options_.promiseContent) >= 0;
        file.close();
        std::printf("saved %s\n", file.fileName().toUtf8().constData());
        std::fflush(stdout);
        return QByteArray(written ? "S" : "E");
    }

private:
    Options options_;
};

class SourceWindow final : public QWidget {
public:
    explicit SourceWindow(const Options& options)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), options_(options) {
        setGeometry(options.geometry);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, Qt::darkCyan);
        setPalette(colours);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        pressedAt_ = event->position();
        pressed_ = true;
    }
    void mouseReleaseEvent(QMouseEvent*) override { pressed_ = false; }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressed_ || (event->position() - pressedAt_).manhattanLength() < 4) {
            return;
        }
        pressed_ = false;
        QMimeData* data = nullptr;
        PromiseData* promise = nullptr;
        if (!options_.promiseName.isEmpty()) {
            promise = new PromiseData(options_);
            data = promise;
        } else {
            data = new QMimeData;
            data->setData(QStringLiteral("image/png"), options_.png);
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        if (promise != nullptr) {
            // Runs inside the drag's own loop, once the drag selection is ours.
            QTimer::singleShot(0, this, [this, promise] {
                promise->source = dragSourceWindow();
                xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, promise->source,
                                    atom("XdndDirectSave0"), atom("text/plain"), 8,
                                    static_cast<uint32_t>(options_.promiseName.size()),
                                    options_.promiseName.constData());
                xcb_flush(connection());
                std::printf("offered %u\n", promise->source);
                std::fflush(stdout);
            });
        }
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag-ended %d\n", static_cast<int>(action));
        std::fflush(stdout);
        QTimer::singleShot(options_.hangMilliseconds + 5000, qApp, &QCoreApplication::quit);
    }

private:
    Options options_;
    QPointF pressedAt_;
    bool pressed_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Options options;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& key = arguments[i];
        const QString& value = arguments[i + 1];
        if (key == QLatin1String("--geometry")) {
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() == 4) {
                options.geometry =
                    QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
            }
        } else if (key == QLatin1String("--xds")) {
            options.promiseName = value.toUtf8();
        } else if (key == QLatin1String("--content")) {
            options.promiseContent = value.toUtf8();
        } else if (key == QLatin1String("--reply")) {
            options.reply = value.isEmpty() ? 'S' : value.at(0).toLatin1();
        } else if (key == QLatin1String("--hang")) {
            options.hangMilliseconds = value.toInt();
        } else if (key == QLatin1String("--png")) {
            QFile file(value);
            if (file.open(QIODevice::ReadOnly)) {
                options.png = file.readAll();
            }
        }
    }
    SourceWindow window(options);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (window.windowHandle() != nullptr && window.windowHandle()->isExposed()) {
            poll.stop();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    poll.start(20);
    QTimer::singleShot(60'000, &app, &QCoreApplication::quit);
    return app.exec();
}
