// SPDX-License-Identifier: GPL-3.0-or-later
// What pictures cost the GUI thread, against what they cost it when the GUI decoded and encoded them itself
// (measured in the same run, by doing that work on the GUI thread as it was done):
//  - a 24 MP photo copied and then pasted as TIFF by another program (xclip): the longest stretch the GUI
//    thread's event loop could not run, against the synchronous TIFF encode a paste used to run on it;
//  - a 500 MB raw picture offer dropped on a window: the longest stall until the drop is answered ("too
//    large"), against reading the offer synchronously through Qt as the drop used to;
//  - thumbnails of 200 photos: the time until all are shown, against two decoder threads of the GUI process.
// The first two need an X server (DISPLAY), xclip, xdotool and the quillory-test-drag-source helper; without
// them they are skipped. Run from the build tree:  QT_QPA_PLATFORM=xcb bench/pictures [--photos N]
#include "BenchSupport.h"

#include "ClipboardMimeData.h"
#include "DropAcceptance.h"
#include "DropResolver.h"
#include "Engines.h"
#include "FileClipboard.h"
#include "FilePictureRenderer.h"
#include "MainThreadExecutor.h"
#include "PictureTransferEncoder.h"
#include "Scheduler.h"
#include "ThumbnailLoader.h"
#include "VipsRuntime.h"
#include "X11DirectSaveTransport.h"
#include "X11DropDataReader.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

using namespace quillory;

namespace {

constexpr QRect kSourceGeometry(100, 100, 200, 200);
constexpr QRect kTargetGeometry(700, 200, 400, 300);
constexpr std::size_t kOfferBytes = 500'000'000;

// The longest time between two turns of the GUI thread's event loop while it is measured: a timer that
// should fire every millisecond notes every gap.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    double stopMilliseconds() {
        tick();
        timer_.stop();
        return static_cast<double>(longest_) / 1e6;
    }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// Handles events until `done` holds or `limit` passes; false when it ran out.
bool serveUntil(const std::function<bool()>& done, int limitMilliseconds = 120'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMilliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs a program while the event loop goes on (it may be asking this process for data).
bool runServing(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10'000)) {
        return false;
    }
    if (!serveUntil([&] { return process.state() == QProcess::NotRunning; })) {
        process.kill();
        process.waitForFinished(5'000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool haveTools(const QStringList& tools) {
    return std::all_of(tools.begin(), tools.end(),
                       [](const QString& tool) { return !QStandardPaths::findExecutable(tool).isEmpty(); });
}

// A photograph-like picture of `width` x `height`: a real photograph (python3-skimage's astronaut, when
// installed) scaled up, with sensor-like noise so that it compresses like a photo; else noise alone.
std::filesystem::path writePhoto(const std::filesystem::path& path, int width, int height, int seed) {
    ensureVipsStarted();
    VipsImage* out = nullptr;
    VipsImageHandle base;
    const char* astronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    if (std::filesystem::exists(astronaut) &&
        vips_thumbnail(astronaut, &out, width, "height", height, "size", VIPS_SIZE_FORCE, nullptr) == 0) {
        base.reset(out);
    } else {
        vips_black(&out, width, height, "bands", 3, nullptr);
        base.reset(out);
    }
    VipsImage* noise = nullptr;
    vips_gaussnoise(&noise, width, height, "sigma", 12.0, "mean", static_cast<double>(seed % 7), "seed", seed,
                    nullptr);
    VipsImageHandle noisy(noise);
    VipsImage* sum = nullptr;
    vips_add(base.get(), noisy.get(), &sum, nullptr);
    VipsImageHandle summed(sum);
    VipsImage* cast = nullptr;
    vips_cast_uchar(summed.get(), &cast, nullptr);
    VipsImageHandle photo(cast);
    photo->Type = VIPS_INTERPRETATION_sRGB;
    if (vips_image_write_to_file(photo.get(), (path.string() + "[Q=90]").c_str(), nullptr) != 0) {
        std::fprintf(stderr, "writing %s failed: %s\n", path.c_str(), vips_error_buffer());
        std::exit(1);
    }
    return path;
}

// --- 1. copy, then paste --------------------------------------------------------------------------------

void copyAndPaste(const std::filesystem::path& folder) {
    if (qgetenv("DISPLAY").isEmpty() || !haveTools({"xclip"})) {
        std::printf("copy and paste of a 24 MP photo: skipped (needs an X server and xclip)\n");
        return;
    }
    const auto photo = writePhoto(folder / "photo-24mp.jpg", 6000, 4000, 1);
    // Then: the paste asked for TIFF, and the GUI thread encoded it while the island stood still.
    const double reference = bench::timeOnce([&] {
                                 (void)PictureTransferEncoder::make(photo, {false, true}, {});
                             }) *
                             1000;

    QObject context;
    MainThreadExecutor main(&context);
    SystemFileClipboard clipboard(Engines::makeDefaultPictures({}), main);
    StallMeter meter;
    meter.start();
    QElapsedTimer sinceCopy;
    sinceCopy.start();
    clipboard.copyOutputs({photo});
    const bool ready = serveUntil([] {
        const auto* copy = dynamic_cast<const ClipboardMimeData*>(QGuiApplication::clipboard()->mimeData());
        return copy != nullptr && copy->offersPictures();
    });
    const double readyAfter = static_cast<double>(sinceCopy.elapsed());
    const bool pasted = ready && runServing("xclip", {"-selection", "clipboard", "-o", "-t", "image/tiff"});
    const double stall = meter.stopMilliseconds();
    bench::printFigure("copy+paste 24 MP: longest GUI stall", stall, "ms",
                       pasted ? "(pictures ready " + std::to_string(static_cast<int>(readyAfter)) +
                                    " ms after the copy)"
                              : "(the paste FAILED)");
    bench::printFigure("copy+paste 24 MP: reference, TIFF encoded on the GUI thread", reference, "ms");
    bench::printFigure("copy+paste 24 MP: stall / reference", stall / reference, "x");
}

// --- 2. a 500 MB raw offer ------------------------------------------------------------------------------

class DropWindow final : public QWidget {
public:
    std::function<void(QDropEvent*)> onDrop;
    DropWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setAcceptDrops(true);
        setGeometry(kTargetGeometry);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        event->acceptProposedAction();
        onDrop(event);
    }
};

// Starts the drag-source helper offering `bytes` raw bytes as PNG and drags from it onto the target.
bool dragOffer(std::size_t bytes, QProcess& source) {
    source.start(QStringLiteral(QUILLORY_TEST_DRAG_SOURCE),
                 {"--area", "100,100,200,200", "--bytes", QString::number(bytes), "--incr",
                  QString::number(4 * 1024 * 1024)});
    if (!source.waitForStarted(10'000) ||
        !serveUntil([&] { return source.canReadLine() && source.readLine().startsWith("ready"); }, 60'000)) {
        return false;
    }
    const QPoint from = kSourceGeometry.center();
    const QPoint to = kTargetGeometry.center();
    const auto step = [](const QStringList& arguments) {
        runServing("xdotool", arguments);
        serveUntil([] { return false; }, 100);
    };
    step({"mousemove", QString::number(from.x()), QString::number(from.y())});
    step({"mousedown", "1"});
    for (const QPoint point : {from + QPoint(12, 12), from + QPoint(40, 30), (from + to) / 2,
                               to - QPoint(10, 10), to, to + QPoint(5, 5)}) {
        step({"mousemove", QString::number(point.x()), QString::number(point.y())});
    }
    step({"mouseup", "1"});
    return true;
}

void dropLargeOffer(const std::filesystem::path& folder) {
    if (qgetenv("DISPLAY").isEmpty() || !haveTools({"xdotool"}) ||
        !std::filesystem::exists(QUILLORY_TEST_DRAG_SOURCE)) {
        std::printf(
            "drop of a 500 MB offer: skipped (needs an X server, xdotool and quillory-test-drag-source)\n");
        return;
    }
    DropWindow window;
    window.show();
    serveUntil([] { return false; }, 500);

    // Then: the drop read the whole offer through Qt, on the GUI thread, before anything could look at it.
    double reference = -1;
    qsizetype referenceBytes = 0;
    window.onDrop = [&](QDropEvent* event) {
        QElapsedTimer timer;
        timer.start();
        referenceBytes = event->mimeData()->data(QStringLiteral("image/png")).size();
        reference = static_cast<double>(timer.elapsed());
    };
    QProcess referenceSource;
    if (dragOffer(kOfferBytes, referenceSource)) {
        serveUntil([&] { return reference >= 0; });
    }
    referenceSource.kill();
    referenceSource.waitForFinished(5'000);

    ThreadPool pool(2);
    QObject context;
    MainThreadExecutor main(&context);
    DropResolver resolver(DropResolver::Services{std::make_unique<X11DirectSaveTransport>(),
                                                 std::make_unique<X11DropDataReader>(pool),
                                                 Engines::makeDefaultPictures({})},
                          pool, main, ThreadScheduler::shared());
    std::optional<DropResolution> result;
    StallMeter meter;
    window.onDrop = [&](QDropEvent* event) {
        resolver.resolveURLs(*event->mimeData(), folder / "Inbox",
                             [&](DropResolution resolution) { result = std::move(resolution); });
    };
    QProcess source;
    meter.start();
    const bool dragged = dragOffer(kOfferBytes, source);
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    if (dragged) {
        serveUntil([&] { return result.has_value(); });
    }
    const double answeredAfter = static_cast<double>(sinceDrop.elapsed());
    const double stall = meter.stopMilliseconds();
    source.kill();
    source.waitForFinished(5'000);
    const bool tooLarge = result && result->pictureTooLarge;
    bench::printFigure("drop of a 500 MB offer: longest GUI stall", stall, "ms",
                       std::string(tooLarge ? "(answered \"too large\"" : "(NOT answered \"too large\"") +
                           " within " + std::to_string(static_cast<int>(answeredAfter)) +
                           " ms of the drag's end)");
    bench::printFigure("drop of a 500 MB offer: reference, read through Qt on the GUI thread", reference,
                       "ms", "(" + std::to_string(referenceBytes) + " bytes)");
    if (reference > 0) {
        bench::printFigure("drop of a 500 MB offer: stall / reference", stall / reference, "x");
    }
}

// --- 3. thumbnails of many photos ------------------------------------------------------------------------

void thumbnails(const std::filesystem::path& folder, int count) {
    // A few photographs, each copied under many names: every file is its own thumbnail.
    std::vector<std::filesystem::path> photos;
    for (int i = 0; i < count; ++i) {
        const auto path = folder / ("photo-" + std::to_string(i) + ".jpg");
        if (i < 8) {
            writePhoto(path, 4000, 3000, 10 + i);
        } else {
            std::filesystem::copy_file(photos[static_cast<std::size_t>(i % 8)], path);
        }
        photos.push_back(path);
    }
    constexpr int kEdge = 300; // a card's 150 points at a pixel ratio of 2
    // Then: two decoder threads of the GUI process, each decoding one file at a time.
    const double reference = bench::timeOnce([&] {
        ThreadPool decoders(2);
        std::atomic<int> left{count};
        for (const auto& photo : photos) {
            decoders.post([&, photo] {
                try {
                    (void)FilePictureRenderer::render(photo, kEdge, {});
                } catch (...) {
                }
                --left;
            });
        }
        while (left > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    QObject context;
    MainThreadExecutor main(&context);
    ThreadPool files(1);
    const auto pictures = Engines::makeDefaultPictures({});
    // The engine stack is loaded once in a session; that is not what is measured here.
    ThumbnailLoader warmUp(main, files, pictures);
    bool warm = false;
    ThumbnailTicket first =
        warmUp.load(photos.front(), 8, [&](const std::optional<QImage>&) { warm = true; });
    serveUntil([&] { return warm; });

    ThumbnailLoader loader(main, files, pictures);
    int shown = 0;
    std::vector<ThumbnailTicket> tickets;
    StallMeter meter;
    meter.start();
    const double elapsed = bench::timeOnce([&] {
        for (const auto& photo : photos) {
            tickets.push_back(loader.load(
                photo, kEdge, [&](const std::optional<QImage>& image) { shown += image ? 1 : 0; }));
        }
        serveUntil([&] { return shown == count; });
    });
    const double stall = meter.stopMilliseconds();
    bench::printFigure("thumbnails of " + std::to_string(count) + " photos: all shown after", elapsed, "s",
                       "(" + std::to_string(shown) + " shown; longest GUI stall " +
                           std::to_string(static_cast<int>(stall)) + " ms)");
    bench::printFigure("thumbnails: reference, two decoder threads in the GUI process", reference, "s");
    bench::printFigure("thumbnails: time / reference", elapsed / reference, "x");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int photos = 200;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--photos") {
            photos = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillory-bench-pictures-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    const std::filesystem::path folder = pattern;
    copyAndPaste(folder);
    dropLargeOffer(folder);
    thumbnails(folder, photos);
    QGuiApplication::clipboard()->clear();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // The engines' pool may still hold a thumbnail's decode; the process ends without waiting for it.
    std::fflush(stdout);
    std::_Exit(0);
}
