// SPDX-License-Identifier: GPL-3.0-or-later
// A window that starts a real Qt file drag when pressed, for the drag watcher's tests. It prints "ready" once
// shown and quits when the drag ends (or after a minute, so a broken test cannot leave it behind). With
// --url-only it offers the file's URL alone: three types or fewer, which Qt names only to the drop target.
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

class DragSourceWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), Qt::darkCyan);
        if (!announced_) {
            announced_ = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
    void mousePressEvent(QMouseEvent*) override {
        pressed_ = true;
        std::printf("pressed\n");
        std::fflush(stdout);
    }
    void mouseMoveEvent(QMouseEvent*) override {
        if (!pressed_ || dragging_) {
            return;
        }
        dragging_ = true;
        std::printf("dragging\n");
        std::fflush(stdout);
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile("/tmp/quillory-test-drag.png")});
        if (!QCoreApplication::arguments().contains(QStringLiteral("--url-only"))) {
            // A text form and a format of its own, as file managers offer them: more than three types, so
            // Qt publishes the type list.
            data->setText("/tmp/quillory-test-drag.png");
            data->setData("application/x-quillory-test", "1");
        }
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        QCoreApplication::quit();
    }

private:
    bool announced_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    DragSourceWindow window;
    window.setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    window.setGeometry(0, 0, 300, 300);
    window.show();
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
