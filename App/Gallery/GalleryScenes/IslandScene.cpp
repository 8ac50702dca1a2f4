// SPDX-License-Identifier: GPL-3.0-or-later
#include "IslandScene.h"

#include "FakeAppServices.h"
#include "FakeStaging.h"
#include "MemoryPreferences.h"

#include <QFile>
#include <QImageReader>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>
#include <fstream>

namespace quillory::scenes {

namespace {

// The handle a caller keeps for one thumbnail load. Destroying it raises a flag, which is how a
// caller cancels: load() has already queued its answer by then, and the queued step checks the
// flag before it calls back.
class PendingThumbnail final : public island::ThumbnailRequest {
public:
    ~PendingThumbnail() override { *dropped = true; }
    // Shared rather than a plain bool, because the queued answer reads the flag after this object
    // may be gone.
    std::shared_ptr<bool> dropped = std::make_shared<bool>(false);
};

// Turns an engine operation name into the action that succeed() records in the artifact's history.
// Three operations count as the rename action, and a name not listed here, even a misspelt one,
// falls through to compress.
DropActionKind actionOf(const std::string& operation) {
    if (operation == "cutout") {
        return DropActionKind::cutout;
    }
    if (operation == "beautify") {
        return DropActionKind::beautify;
    }
    if (operation == "apply" || operation == "propose" || operation == "extractText") {
        return DropActionKind::smartRename;
    }
    return DropActionKind::compress;
}

// Judges by the extension alone, so succeed() can ask before the output file exists. Lower-casing
// first makes "A.JPG" count as a picture; a name without an extension does not.
bool isPictureName(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".bmp" ||
           extension == ".webp" || extension == ".tiff" || extension == ".tif";
}

// Writes exactly `bytes` bytes of filler and creates the parent folders first, since an ofstream
// does not. With 2500 bytes the loop writes 1024, 1024 and then the remaining 452; zero leaves an
// empty file.
void writeBytes(const std::filesystem::path& path, std::int64_t bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::string chunk(1024, 'q');
    for (std::int64_t written = 0; written < bytes; written += static_cast<std::int64_t>(chunk.size())) {
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::int64_t>(
                                    static_cast<std::int64_t>(chunk.size()), bytes - written)));
    }
}

// Every position is a fraction of `size`, so the same drawing fits any aspect ratio. With
// `transparent` set, only the figure is painted and the pixels around it keep an alpha of zero.
QImage landscape(QSize size, QColor tint, bool transparent) {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the transparent variant never paints its
    // surroundings, so they have to be cleared here.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(), size);
    if (!transparent) {
        QLinearGradient sky(all.topLeft(), all.bottomLeft());
        sky.setColorAt(0, tint.lighter(150));
        sky.setColorAt(1, tint.lighter(110));
        p.fillRect(all, sky);
        p.setBrush(QColor(255, 236, 160));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(size.width() * 0.72, size.height() * 0.3), size.height() * 0.12,
                      size.height() * 0.12);
        QPainterPath hills;
        hills.moveTo(0, size.height() * 0.75);
        hills.cubicTo(size.width() * 0.3, size.height() * 0.5, size.width() * 0.6, size.height() * 0.95,
                      size.width(), size.height() * 0.65);
        // Closes the curve through both bottom corners, so the hills fill everything below their
        // outline, which runs from 75 % of the height on the left to 65 % on the right.
        hills.lineTo(size.width(), size.height());
        hills.lineTo(0, size.height());
        p.fillPath(hills, tint.darker(140));
    } else {
        // A subject alone: a rounded figure with a soft inner colour.
        const QRectF body(size.width() * 0.25, size.height() * 0.15, size.width() * 0.5,
                          size.height() * 0.75);
        QLinearGradient fill(body.topLeft(), body.bottomRight());
        fill.setColorAt(0, tint.lighter(130));
        fill.setColorAt(1, tint.darker(130));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(body, body.width() * 0.3, body.width() * 0.3);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawEllipse(body.center() - QPointF(0, body.height() * 0.2), body.width() * 0.18,
                      body.width() * 0.18);
    }
    return picture;
}

} // namespace

// --- Services ------------------------------------------------------------------------------------------

std::unique_ptr<island::ThumbnailRequest> SceneThumbnails::load(const std::filesystem::path& path,
                                                                int maxEdge, Completion done) {
    // The picture is decoded during this call, but the answer is posted to the main queue. The
    // completion therefore runs when that queue does, after the caller has received its handle.
    auto request = std::make_unique<PendingThumbnail>();
    std::optional<QImage> answer;
    // A path listed in `failing` skips decoding and leaves the answer empty, so the view sees the
    // same result as for a file that cannot be read.
    if (std::find(failing.begin(), failing.end(), path) == failing.end()) {
        QImageReader reader(QString::fromStdString(path.string()));
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Pictures are only ever shrunk: 640 × 420 with an edge of 320 is read as 320 × 210, while
        // a smaller one keeps its size. The bounds are square, so a rotation applied by the auto
        // transform cannot push the result past the limit.
        if (size.isValid() && std::max(size.width(), size.height()) > maxEdge) {
            reader.setScaledSize(size.scaled(maxEdge, maxEdge, Qt::KeepAspectRatio));
        }
        QImage image = reader.read();
        if (!image.isNull()) {
            // Keyed by path only: a later load with another edge length replaces this picture, and
            // cached() then returns that one.
            decoded_[path] = image;
            answer = image;
        }
    }
    // Captures the flag and not the request, which may be destroyed first. The flag is read at
    // delivery, so a handle dropped at any time before then silences the completion.
    main_.post([dropped = request->dropped, done = std::move(done), answer] {
        if (!*dropped && done) {
            done(answer);
        }
    });
    return request;
}

// Ignores the wanted edge length and returns the picture at whatever size load() last decoded it.
// With answerFromCache off it returns nothing even for decoded files, which makes views take the
// path through load().
std::optional<QImage> SceneThumbnails::cached(const std::filesystem::path& path, int) const {
    if (!answerFromCache) {
        return std::nullopt;
    }
    const auto found = decoded_.find(path);
    if (found == decoded_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The path is ignored, so every file gets the same page. The pixmap has side × ratio real pixels,
// 64 for side 32 at ratio 2, and setting the ratio before the painter opens lets all drawing below
// use logical units.
QPixmap SceneThumbnails::icon(const std::filesystem::path&, int side, qreal devicePixelRatio) const {
    QPixmap icon(QSize(side, side) * devicePixelRatio);
    icon.setDevicePixelRatio(devicePixelRatio);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF page(side * 0.2, side * 0.08, side * 0.6, side * 0.84);
    p.setPen(QPen(QColor(120, 120, 128), std::max(1.0, side / 32.0)));
    p.setBrush(QColor(250, 250, 252));
    p.drawRoundedRect(page, side * 0.05, side * 0.05);
    p.setPen(QPen(QColor(170, 170, 178), std::max(1.0, side / 40.0)));
    // Four text lines at 30, 44, 58 and 72 % of the page height.
    for (int i = 0; i < 4; ++i) {
        const double y = page.top() + page.height() * (0.3 + 0.14 * i);
        p.drawLine(QPointF(page.left() + page.width() * 0.18, y),
                   QPointF(page.right() - page.width() * 0.18, y));
    }
    return icon;
}

// Records the request, then builds an object that nothing here keeps a pointer to, so the caller
// has to take ownership of it.
QMimeData* RecordingDragData::mimeData(const std::vector<std::filesystem::path>& urls) {
    requested.push_back(urls);
    auto* data = new QMimeData;
    QList<QUrl> uris;
    for (const auto& url : urls) {
        uris << QUrl::fromLocalFile(QString::fromStdString(url.string()));
    }
    data->setUrls(uris);
    return data;
}

island::DragPicture RecordingDragData::picture(const std::vector<std::filesystem::path>&,
                                           qreal devicePixelRatio) {
    QPixmap pixmap(QSize(64, 64) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(QColor(128, 128, 128, 160));
    // The point is the middle of the picture in logical pixels, so it stays the same at every
    // device pixel ratio.
    return {pixmap, QPoint(32, 32)};
}

// --- IslandScene ---------------------------------------------------------------------------------------

IslandScene::IslandScene()
    : engines_(std::make_shared<test::FakeEngines>()), thumbnails_(std::make_unique<SceneThumbnails>(main_)),
      files_(std::make_unique<RecordingFileActions>()), drag_(std::make_unique<RecordingDragData>()) {
    auto staging = std::make_shared<test::FakeStaging>(folder() / "Staging");
    staging->finishReleasesAtOnce = true;
    AppState::Dependencies dependencies;
    dependencies.services = std::make_shared<test::FakeAppServices>();
    // One fake fills all four engine roles, so the calls of every action end up in the same place
    // and can be picked out by operation name.
    dependencies.engines = Engines{engines_, engines_, engines_, engines_};
    dependencies.staging = std::move(staging);
    dependencies.preferencesStore = std::make_shared<test::MemoryPreferences>();
    dependencies.files = std::make_shared<PooledFileWork>(pool_);
    dependencies.feedback = std::make_shared<Feedback>(std::make_shared<NullSoundPlayer>());
    dependencies.clipboard = std::make_shared<NullTextClipboard>();
    // The app state gets plain pointers to the scene's own executors and scheduler. They are
    // declared before state_ and so outlive it.
    dependencies.mainExecutor = &main_;
    dependencies.pool = &pool_;
    dependencies.scheduler = &scheduler_;
    state_ = std::make_unique<AppState>(std::move(dependencies));
}

IslandScene::~IslandScene() {
    // The state has to go while the executors still exist. Settling afterwards runs whatever was
    // still queued, including work queued by the state's own destruction.
    state_.reset();
    settle();
}

island::IslandViewServices IslandScene::services() {
    // Plain pointers to objects the scene owns, so views built on them must not outlive the scene.
    return {thumbnails_.get(), files_.get(), drag_.get()};
}

std::filesystem::path IslandScene::folder() const {
    return std::filesystem::path(folder_.path().toStdString());
}

void IslandScene::settle() {
    // A pool job may post to the main queue and the other way round, so both are drained until a
    // pass runs nothing in either. The sum makes both calls happen in each pass, where || would
    // skip the second. Timers are not advanced here.
    while (pool_.runAll() + main_.runAll() > 0) {
    }
}

std::filesystem::path IslandScene::image(const std::string& name, QSize size, QColor tint) {
    const std::filesystem::path path = folder() / "in" / name;
    std::filesystem::create_directories(path.parent_path());
    // The conversion drops the alpha channel, so the input is opaque in every format; the
    // extension in the name chooses that format.
    landscape(size, tint, false)
        .convertToFormat(QImage::Format_RGB32)
        .save(QString::fromStdString(path.string()));
    return path;
}

std::filesystem::path IslandScene::file(const std::string& name, std::int64_t bytes) {
    const std::filesystem::path path = folder() / "in" / name;
    writeBytes(path, bytes);
    return path;
}

Uuid IslandScene::drop(std::vector<std::filesystem::path> files, const DropTarget& target,
                       std::optional<Uuid> previous) {
    state_->handleDrop(std::move(files), target, previous);
    // The card list is read only after the queued work has run. Its first entry is taken as the
    // new card, so the drop must leave at least one card there.
    settle();
    return state_->cardIDs().front();
}

void IslandScene::addToShelf(std::vector<std::filesystem::path> files) {
    state_->addToShelf(std::move(files));
    settle();
}

void IslandScene::progress(const std::string& operation, double value) {
    // Reporting does not answer the call, so it can be repeated. Without a waiting call, or with
    // one that takes no progress, only the queues are run.
    const std::vector<test::EngineCall*> calls = engines_->pending(operation);
    if (!calls.empty() && calls.front()->progress) {
        calls.front()->progress(value);
    }
    settle();
}

// Writes the output file before it completes the call, so the file is there when the app state
// reacts. Without a waiting call it returns an empty artifact and touches nothing.
ProcessedArtifact IslandScene::succeed(const std::string& operation, const std::string& outputName,
                                       std::optional<SizeDeltaMetrics> metrics, bool alreadyOptimal,
                                       std::optional<std::string> extractedText) {
    const std::vector<test::EngineCall*> calls = engines_->pending(operation);
    if (calls.empty()) {
        return {};
    }
    test::EngineCall& call = *calls.front();
    ProcessedArtifact artifact;
    artifact.id = Uuid::random();
    // Only the first input is named as the source, even when the call has several; the call must
    // have at least one.
    artifact.sourceURL = call.inputs.front();
    artifact.outputURL = call.outputDirectory / outputName;
    artifact.actionHistory = {actionOf(operation)};
    artifact.sizeMetrics = metrics;
    artifact.extractedText = std::move(extractedText);
    if (alreadyOptimal) {
        artifact.metadata[ArtifactMetadataKey::alreadyOptimal] = "true";
    }
    artifact.createdAt = std::chrono::system_clock::now();
    // A picture output shows the input's picture (or a cut-out of it); anything else is a few bytes.
    if (isPictureName(artifact.outputURL)) {
        QImage picture(QString::fromStdString(artifact.sourceURL.string()));
        // A source that is not a picture, such as the filler file made by file(), gets a drawn
        // landscape instead.
        if (picture.isNull()) {
            picture = landscape(QSize(480, 320), QColor(90, 140, 220), false);
        }
        if (operation == "cutout") {
            // The cut-out is a newly drawn figure of the source's size; nothing of the source's
            // content is kept.
            picture = landscape(picture.size(), QColor(80, 200, 150), true);
            // The preference is read when the call is answered, so changing it between drop() and
            // succeed() changes the output.
            if (state_->preferences().cutoutOptions.solidWhiteBackground) {
                QImage white(picture.size(), QImage::Format_ARGB32);
                white.fill(Qt::white);
                // The temporary painter ends with this statement, so the image is no longer being
                // painted on when it is assigned below.
                QPainter(&white).drawImage(0, 0, picture);
                picture = white;
            }
        }
        // Formats Qt cannot write here (WebP, HEIC) get PNG bytes under their name, which readers still
        // recognise by content, so the picture shows.
        const QString path = QString::fromStdString(artifact.outputURL.string());
        if (!picture.save(path) && !picture.save(path, "PNG")) {
            writeBytes(artifact.outputURL, 2048);
        }
    } else {
        // With metrics given, the file on disk has the size that the card reports. Picture outputs
        // have whatever size their encoding gives.
        writeBytes(artifact.outputURL, metrics ? metrics->outputBytes : 2048);
    }
    test::FakeEngines::succeed(call, artifact);
    settle();
    return artifact;
}

// Without a waiting call this returns at once and, unlike progress(), does not run the queues
// either.
void IslandScene::fail(const std::string& operation, const QuilloryError& error) {
    const std::vector<test::EngineCall*> calls = engines_->pending(operation);
    if (calls.empty()) {
        return;
    }
    test::FakeEngines::fail(*calls.front(), error);
    settle();
}

// Answers with the bare text, so no artifact is built and no output file is written.
void IslandScene::text(const std::string& text) {
    const std::vector<test::EngineCall*> calls = engines_->pending("extractText");
    if (calls.empty()) {
        return;
    }
    test::FakeEngines::text(*calls.front(), text);
    settle();
}

QColor IslandScene::tint(int index) {
    const QColor tints[] = {QColor(70, 130, 220), QColor(220, 120, 70), QColor(80, 170, 120),
                            QColor(170, 90, 200), QColor(200, 170, 60), QColor(60, 160, 180)};
    // Any index is valid because it wraps round the six colours: 7 gives entry 1, and so does -1.
    return tints[static_cast<std::size_t>(std::abs(index)) % std::size(tints)];
}

Uuid IslandScene::runningCompress(double progress, const std::string& name) {
    const Uuid id =
        drop({image(name, QSize(640, 420), tint(0))}, DropTarget::action(DropActionKind::compress));
    if (progress > 0) {
        // `this->` is needed because the parameter hides the method of the same name. The call is
        // left unanswered, which keeps the card running.
        this->progress("compress", progress);
    }
    return id;
}

Uuid IslandScene::doneCompress(const std::string& name) {
    const Uuid id =
        drop({image(name, QSize(640, 420), tint(2))}, DropTarget::action(DropActionKind::compress));
    // The output has the input's name but lies in the call's own folder, so it does not overwrite
    // the input. The figures give a saving of about 73 %.
    succeed("compress", name, SizeDeltaMetrics{2'400'000, 640'000});
    return id;
}

// The result is transparent only while the solid white background preference is off; succeed()
// fills the background otherwise.
Uuid IslandScene::transparentCutout() {
    const Uuid id =
        drop({image("Portrait.jpg", QSize(420, 560), tint(3))}, DropTarget::action(DropActionKind::cutout));
    succeed("cutout", "Portrait (cut out).png");
    return id;
}

void IslandScene::shelve(int count) {
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < count; ++i) {
        // Indices 4, 9 and so on become "Notes 5.pdf", "Notes 10.pdf": filler bytes under a PDF
        // name. All files reach the shelf in a single call.
        if (i % 5 == 4) {
            files.push_back(file("Notes " + std::to_string(i + 1) + ".pdf"));
        } else {
            files.push_back(image("Shelf photo " + std::to_string(i + 1) + ".jpg", QSize(480, 320), tint(i)));
        }
    }
    addToShelf(files);
}

void IslandScene::sampleContent() {
    shelve(2);
    doneCompress();
    transparentCutout();
    // The running card has to come last. succeed() answers the oldest waiting call, so if this one
    // were dropped before doneCompress(), it would be finished in that card's place.
    runningCompress(0.4, "Sunset.jpg");
}

} // namespace quillory::scenes
