// SPDX-License-Identifier: GPL-3.0-or-later
// A drop target for the island's end-to-end tests: a window that takes any drop and prints what it got, the
// way another program would ask for it: "formats <list>", then "uri <each file URI>", then "png <byte count>"
// when PNG data was offered.
//
//   quillory-island-drop-target --area X,Y,W,H [--text-field]
//
// Prints "ready" once on screen; quits a few seconds after the first drop (after a minute in any case). With
// --text-field it is also an editor: a text field along its top takes the keyboard at start ("focused") and
// prints "text <content>" whenever its content changes, and it stays after a drop.
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

class TextField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        say("focused");
    }
};

class TargetWindow final : public QWidget {
public:
    bool staysAfterDrop = false;

    explicit TargetWindow(const QRect& geometry)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint) {
        setGeometry(geometry);
        setAcceptDrops(true);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, Qt::darkMagenta);
        setPalette(colours);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        say("entered"); // for tests that drop only once the drag has arrived
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override {
        const QMimeData* data = event->mimeData();
        say("formats " + data->formats().join(QLatin1Char(' ')).toUtf8());
        const QByteArray uriList = data->data(QStringLiteral("text/uri-list"));
        for (const QByteArray& line : uriList.split('\n')) {
            const QByteArray uri = line.trimmed();
            if (!uri.isEmpty() && !uri.startsWith('#')) {
                say("uri " + uri);
            }
        }
        if (data->hasFormat(QStringLiteral("image/png"))) {
            say("png " + QByteArray::number(data->data(QStringLiteral("image/png")).size()));
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (!staysAfterDrop) {
            QTimer::singleShot(3000, qApp, &QCoreApplication::quit);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QRect geometry(1400, 600, 300, 300);
    const QStringList arguments = QApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--area"));
        at >= 0 && at + 1 < arguments.size()) {
        const QStringList parts = arguments[at + 1].split(QLatin1Char(','));
        if (parts.size() == 4) {
            geometry = QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
        }
    }
    TargetWindow window(geometry);
    const bool editor = arguments.contains(QStringLiteral("--text-field"));
    if (editor) {
        window.staysAfterDrop = true;
        auto* field = new TextField(&window);
        field->setGeometry(10, 10, geometry.width() - 20, 30);
        field->setAcceptDrops(false); // drops go to the window
        QObject::connect(field, &QLineEdit::textChanged,
                         [](const QString& text) { say("text " + text.toUtf8()); });
        field->setFocus();
    }
    window.show();
    if (editor) {
        window.activateWindow();
    }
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
