// SPDX-License-Identifier: GPL-3.0-or-later
// quillory-test-wayland-drag-source source FILE | wayland-drag-source target: a minimal Qt drag source
// (text/uri-list) or a drop target that logs; run it with QT_QPA_PLATFORM=wayland (package qt6-wayland) to
// drag as a Wayland-native program. It says "pressed X,Y" for every press in its window.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <cstdio>
class Box : public QLabel {
public:
    Box(bool source, QString file) : source_(source), file_(std::move(file)) {
        setText(source ? "DRAG SOURCE\n" + file_ : "DROP TARGET");
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
        setStyleSheet(source ? "background:#c8e6c9;font-size:20px" : "background:#ffe0b2;font-size:20px");
        setAcceptDrops(!source);
        resize(420, 260);
    }

protected:
    // Every press is told (with its place in the window): a click meant for this window that reaches it.
    void mousePressEvent(QMouseEvent* e) override {
        press_ = e->position().toPoint();
        std::printf("pressed %d,%d\n", press_.x(), press_.y());
        std::fflush(stdout);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!source_ || !(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - press_).manhattanLength() < 8)
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(file_)});
        drag->setMimeData(data);
        std::printf("drag start\n");
        std::fflush(stdout);
        Qt::DropAction a = drag->exec(Qt::CopyAction | Qt::MoveAction);
        std::printf("drag done action=%d\n", int(a));
        std::fflush(stdout);
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        std::printf("dragEnter formats=%s\n", qPrintable(e->mimeData()->formats().join(",")));
        std::fflush(stdout);
        e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        QStringList u;
        for (auto& x : e->mimeData()->urls())
            u << x.toString();
        std::printf("drop urls=%s\n", qPrintable(u.join(" ")));
        std::fflush(stdout);
        setText("DROPPED\n" + u.join("\n"));
        e->acceptProposedAction();
    }

private:
    bool source_;
    QString file_;
    QPoint press_;
};
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool source = argc > 1 && QString(argv[1]) == "source";
    Box b(source, argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    b.setWindowTitle(source ? "wayland-drag-source" : "wayland-drag-target");
    if (qEnvironmentVariableIsSet("WAYLAND_DRAG_SOURCE_MAXIMIZED"))
        b.showMaximized();
    else
        b.show();
    std::printf("ready platform=%s\n", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    return app.exec();
}
