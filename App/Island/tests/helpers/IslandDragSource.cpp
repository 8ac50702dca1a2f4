// SPDX-License-Identifier: GPL-3.0-or-later
// A drag source for the island's end-to-end tests: a small window that starts a real XDND drag when the
// pointer (driven by xdotool) is pressed on it and moved. It offers one of:
//
//   --files A[,B...]         file URIs, with a text form and a format of its own besides, as file managers
//                            offer them (more than three types, so the drag watcher sees the type list)
//   --png FILE               nothing but raw PNG bytes
//   --xds NAME --content T   a direct-save promise: the suggested name in the source window's XdndDirectSave0
//                            property; the file is written where the target's URI says when it asks
//
//   quillory-island-drag-source --area X,Y,W,H <offer>
//
// Prints "ready" once its window is on screen, "dragging" when the drag starts, "saved <path>" after writing
// a promised file and "drag-ended <action>" when the drag is over; quits a few seconds later (after a minute
// in any case).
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

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Options {
    QRect geometry{100, 100, 200, 200};
    QStringList files;
    QByteArray png;
    QByteArray promiseName;
    QByteArray promiseContent;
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

class PromiseData final : public QMimeData {
public:
    explicit PromiseData(Options options) : options_(std::move(options)) {}
    xcb_window_t source = XCB_NONE;

    [[nodiscard]] QStringList formats() const override { return {QStringLiteral("XdndDirectSave0")}; }
    [[nodiscard]] bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type != QLatin1String("XdndDirectSave0") || source == XCB_NONE) {
            return {};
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
        // "file://<host>/<path>": only the path is written to.
        QFile file(QUrl::fromEncoded(uri).path(QUrl::FullyDecoded));
        const bool written = file.open(QIODevice::WriteOnly) && file.write(options_.promiseContent) >= 0;
        file.close();
        say("saved " + file.fileName().toUtf8());
        return QByteArray(written ? "S" : "E");
    }

private:
    Options options_;
};

class SourceWindow final : public QWidget {
public:
    explicit SourceWindow(Options options)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint),
          options_(std::move(options)) {
        setGeometry(options_.geometry);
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
        auto* drag = new QDrag(this);
        PromiseData* promise = nullptr;
        if (!options_.promiseName.isEmpty()) {
            promise = new PromiseData(options_);
            drag->setMimeData(promise);
            // Runs inside the drag's own loop, once the drag selection is ours.
            QTimer::singleShot(0, this, [this, promise] {
                promise->source = dragSourceWindow();
                xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, promise->source,
                                    atom("XdndDirectSave0"), atom("text/plain"), 8,
                                    static_cast<uint32_t>(options_.promiseName.size()),
                                    options_.promiseName.constData());
                xcb_flush(connection());
            });
        } else if (!options_.png.isEmpty()) {
            auto* data = new QMimeData;
            data->setData(QStringLiteral("image/png"), options_.png);
            drag->setMimeData(data);
        } else {
            auto* data = new QMimeData;
            QList<QUrl> uris;
            for (const QString& file : options_.files) {
                uris << QUrl::fromLocalFile(file);
            }
            data->setUrls(uris);
            data->setText(options_.files.join(QLatin1Char('\n')));
            data->setData(QStringLiteral("application/x-quillory-test-source"), "1");
            drag->setMimeData(data);
        }
        say("dragging");
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        say("drag-ended " + QByteArray::number(static_cast<int>(action)));
        QTimer::singleShot(3000, qApp, &QCoreApplication::quit);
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
    const QStringList arguments = QApplication::arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& key = arguments[i];
        const QString& value = arguments[i + 1];
        if (key == QLatin1String("--area")) {
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() == 4) {
                options.geometry =
                    QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
            }
        } else if (key == QLatin1String("--files")) {
            options.files = value.split(QLatin1Char(','));
        } else if (key == QLatin1String("--png")) {
            QFile file(value);
            if (file.open(QIODevice::ReadOnly)) {
                options.png = file.readAll();
            }
        } else if (key == QLatin1String("--xds")) {
            options.promiseName = value.toUtf8();
        } else if (key == QLatin1String("--content")) {
            options.promiseContent = value.toUtf8();
        }
    }
    SourceWindow window(options);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (window.windowHandle() != nullptr && window.windowHandle()->isExposed()) {
            poll.stop();
            say("ready");
        }
    });
    poll.start(20);
    QTimer::singleShot(60'000, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
