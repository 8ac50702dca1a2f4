// SPDX-License-Identifier: GPL-3.0-or-later
// quillory-island-harness: the application below its shell (IslandApplication: staging, real engines,
// app state, the island with its real views), started as the application starts it. For driving the island
// end to end under X (tests, benchmarks, trying it by hand). It reports what happens, one line each on
// standard output, so a test can wait for a state instead of guessing at timing:
//
//   ready platform=<x11|null> staging=<folder>
//   panel visible=1 shown=1 collapsed=0 style=floating frame=X,Y,W,H window=ID   (Qt global coordinates)
//   targets shelf=X,Y,W,H compress=... compress:imageStripExifOnly=... handle:<card id>=... handle:shelf=...
//   expanded <bubble or none>
//   card <id> <running|done|failed|cancelled> <output paths separated by '|'>
//   shelf <count> <paths separated by '|'>
//   banner <text>
//   preview <0|1>
//   keyboard <0|1>                     (the island holds the keyboard)
//   dragout <0|1>                      (a drag of results runs, and Escape is taken to cancel it)
//
// It reads commands from standard input, one a line, for what a script cannot do through the display:
//
//   drop <target> <path>      the file dropped on a target named as in the "targets" line (shelf, a bubble,
//                             or a pill such as compress:imageStripExifOnly); several files dropped
//                             together are separated by a vertical bar
//   pause                     the drag triggers rest for an hour (the tray menu's pause)
//   fold                      the island folds into its tab now (as after its idle delay)
//
// It quits by itself after --lifetime seconds (default 600), so a broken test cannot leave it behind.
#include "Views/DragOutSourceView.h"
#include "Controller/IslandApplication.h"
#include "Windows/IslandPanel.h"
#include "Views/IslandRootView.h"
#include "PlatformChoice.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quillory;
using namespace quillory::island;

namespace {

void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString rectText(const QRectF& r) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(qRound(r.x()))
        .arg(qRound(r.y()))
        .arg(qRound(r.width()))
        .arg(qRound(r.height()));
}

template <class E> QString raw(E value) {
    const std::string_view text = rawValue(value);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString targetName(const DropTarget& target) {
    switch (target.targetCase()) {
    case DropTarget::Case::shelf:
        return QStringLiteral("shelf");
    case DropTarget::Case::action:
        return raw(target.actionKind());
    case DropTarget::Case::compress:
        return QStringLiteral("compress:") + raw(*target.presetPayload());
    case DropTarget::Case::beautify:
        return QStringLiteral("beautify:") + raw(*target.aspectPayload());
    case DropTarget::Case::smartRenamePill:
        return QStringLiteral("smartRenamePill");
    case DropTarget::Case::renameCopyText:
        return QStringLiteral("renameCopyText");
    }
    return {};
}

QString phaseText(const ResultCard::State& state) {
    switch (state.phase) {
    case ResultCard::State::Phase::running:
        return QStringLiteral("running");
    case ResultCard::State::Phase::done:
        return QStringLiteral("done");
    case ResultCard::State::Phase::failed:
        return QStringLiteral("failed");
    case ResultCard::State::Phase::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

std::optional<DropTarget> targetNamed(const QString& name) {
    std::vector<DropTarget> all{DropTarget::shelf(), DropTarget::smartRenamePill(),
                                DropTarget::renameCopyText()};
    for (const DropActionKind action : processingActions()) {
        all.push_back(DropTarget::action(action));
    }
    for (const CompressionPreset preset : allCases<CompressionPreset>()) {
        all.push_back(DropTarget::compress(preset));
    }
    for (const BeautifyAspectRatio aspect : allCases<BeautifyAspectRatio>()) {
        all.push_back(DropTarget::beautify(aspect));
    }
    for (const DropTarget& target : all) {
        if (targetName(target) == name) {
            return target;
        }
    }
    return std::nullopt;
}

// Prints a line only when it differs from the last one printed under the same key.
class Reporter {
public:
    void report(const QString& key, const QString& line) {
        QString& last = last_[key];
        if (last != line) {
            last = line;
            say(line);
        }
    }

private:
    std::map<QString, QString> last_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    int lifetime = 600;
    const QStringList arguments = QApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--lifetime"));
        at >= 0 && at + 1 < arguments.size()) {
        lifetime = arguments[at + 1].toInt();
    }
    QTimer::singleShot(lifetime * 1000, &application, &QCoreApplication::quit);

    Reporter reporter;
    IslandApplication::Settings settings;
    settings.platform = platformChoiceFromEnvironment();
    IslandApplication parts(std::move(settings));
    AppState& state = parts.state();
    IslandController& controller = parts.controller();

    const auto reportPanel = [&] {
        IslandPanel* panel = controller.islandPanel();
        if (panel == nullptr) {
            return;
        }
        const IslandStyle style = controller.presentation().style();
        const char* look = style.isNotch() ? "notch" : (style.isSide() ? "side" : "floating");
        reporter.report(QStringLiteral("panel"),
                        QStringLiteral("panel visible=%1 shown=%2 collapsed=%3 style=%4 frame=%5 window=%6")
                            .arg(panel->isVisible() ? 1 : 0)
                            .arg(controller.presentation().isShown() ? 1 : 0)
                            .arg(controller.presentation().isCollapsed() ? 1 : 0)
                            .arg(QLatin1String(look), rectText(panel->islandFrame()))
                            .arg(panel->winId()));
        if (IslandRootView* root = parts.rootView(); root != nullptr && root->isVisible()) {
            QStringList targets;
            const QPointF origin = root->mapToGlobal(QPointF(0, 0));
            for (const auto& [target, frame] : parts.dropTargets().frames()) {
                targets << targetName(target) + QLatin1Char('=') + rectText(frame.translated(origin));
            }
            // The drag handle of each finished card (the drag source laid over its preview) and the shelf's.
            std::vector<std::filesystem::path> shelfFiles;
            for (const ShelfEntry& entry : state.shelf()) {
                shelfFiles.push_back(entry.url);
            }
            for (const DragOutSourceView* source : root->findChildren<DragOutSourceView*>()) {
                if (!source->isVisibleTo(root) || source->urls().empty()) {
                    continue;
                }
                if (source->urls() == shelfFiles) {
                    const QRectF frame(source->mapToGlobal(QPoint(0, 0)), QSizeF(source->size()));
                    targets << QStringLiteral("handle:shelf=") + rectText(frame);
                }
                for (const Uuid& id : state.cardIDs()) {
                    const QPointer<ResultCard> card = state.card(id);
                    if (card && card->outputURLs() == source->urls()) {
                        const QRectF frame(source->mapToGlobal(QPoint(0, 0)), QSizeF(source->size()));
                        targets << QStringLiteral("handle:") + QString::fromStdString(id.text()) +
                                       QLatin1Char('=') + rectText(frame);
                    }
                }
            }
            reporter.report(QStringLiteral("targets"),
                            QStringLiteral("targets ") + targets.join(QLatin1Char(' ')));
        }
    };
    const auto reportCards = [&] {
        for (const Uuid& id : state.cardIDs()) {
            const QPointer<ResultCard> card = state.card(id);
            if (!card) {
                continue;
            }
            QStringList outputs;
            for (const auto& url : card->outputURLs()) {
                outputs << QString::fromStdString(url.string());
            }
            const QString key = QStringLiteral("card ") + QString::fromStdString(id.text());
            reporter.report(key, key + QLatin1Char(' ') + phaseText(card->state()) + QLatin1Char(' ') +
                                     outputs.join(QLatin1Char('|')));
        }
    };

    // Everything reported is re-read a few times a second; a line goes out when it changed.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        reportPanel();
        reportCards();
        const auto bubble = state.expandedBubble();
        reporter.report(QStringLiteral("expanded"),
                        QStringLiteral("expanded ") + (bubble ? raw(*bubble) : QStringLiteral("none")));
        QStringList shelf;
        for (const ShelfEntry& entry : state.shelf()) {
            shelf << QString::fromStdString(entry.url.string());
        }
        reporter.report(
            QStringLiteral("shelf"),
            QStringLiteral("shelf %1 %2").arg(state.shelf().size()).arg(shelf.join(QLatin1Char('|'))));
        reporter.report(QStringLiteral("banner"),
                        QStringLiteral("banner ") +
                            (state.banner() ? QString::fromStdString(state.banner()->text) : QString()));
        IslandPanel* panel = controller.islandPanel();
        reporter.report(QStringLiteral("keyboard"),
                        QStringLiteral("keyboard %1").arg(panel != nullptr && panel->hasKeyboard() ? 1 : 0));
        reporter.report(
            QStringLiteral("dragout"),
            QStringLiteral("dragout %1")
                .arg(DragOutSourceView::isDragging() && controller.triggers().holdsDragOutEscape() ? 1 : 0));
        const PreviewPresenting* preview = parts.services().preview.get();
        reporter.report(
            QStringLiteral("preview"),
            QStringLiteral("preview %1").arg(preview != nullptr && preview->isVisible() ? 1 : 0));
    });

    // Commands on standard input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray received;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false); // the other end is gone
            return;
        }
        received.append(buffer, count);
        qsizetype end = 0;
        while ((end = received.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(received.left(end));
            received.remove(0, end + 1);
            const QString command = line.section(QLatin1Char(' '), 0, 0);
            if (command == QLatin1String("drop")) {
                const std::optional<DropTarget> target = targetNamed(line.section(QLatin1Char(' '), 1, 1));
                std::vector<std::filesystem::path> paths;
                const QString list = line.section(QLatin1Char(' '), 2);
                for (const QString& path : list.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                    paths.emplace_back(path.toStdString());
                }
                if (target && !paths.empty()) {
                    state.handleDrop(paths, *target);
                }
            } else if (command == QLatin1String("pause")) {
                // "pause": the drag triggers rest for an hour, as the tray menu's entry does.
                state.updatePreferences([](QuilloryPreferences& preferences) {
                    preferences.triggersPausedUntil = std::chrono::system_clock::now() + std::chrono::hours(1);
                });
            } else if (command == QLatin1String("pin")) {
                // "pin": the island stays open, as its pin button keeps it, whatever its idle delay says.
                state.setPinned(true);
            } else if (command == QLatin1String("fold")) {
                // "fold": the island folds into its tab now, as it does after its idle delay.
                controller.dismissTimers().collapse();
            }
        }
    });

    parts.start();
    poll.start();
    say(QStringLiteral("ready platform=%1 staging=%2")
            .arg(QString::fromUtf8(parts.triggers().name().data()),
                 QString::fromStdString(state.stagingRoot().string())));
    const int result = QApplication::exec();
    poll.stop();
    return result;
}
