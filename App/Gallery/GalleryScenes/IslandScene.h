// SPDX-License-Identifier: GPL-3.0-or-later
// An island over a real app state whose engines, staging workspace and desktop services are stand-ins
// that answer when told (the tests' own, TestSupport/): the gallery, the paint benchmark and the views'
// rendering tests put cards into any state through the app state's own operations ("drop two images on
// Compress, report 40 %, finish the first").
//
// Everything runs on the calling thread: engine calls wait in a list until answered, background jobs and the
// app state's posts wait in manual queues until settle(). Input and output files are real pictures written into
// a private folder, so thumbnails show real content.
#pragma once

#include "Views/IslandViewServices.h"

#include "AppState.h"
#include "FakeEngines.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QSize>
#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory::scenes {

// Thumbnails decoded with QImageReader and delivered through the scene's main queue; type icons drawn as a
// plain page. Counts requests, so tests can see what a view asked for.
class SceneThumbnails final : public island::ThumbnailSource {
public:
    explicit SceneThumbnails(Executor& main) : main_(main) {}

    [[nodiscard]] std::unique_ptr<island::ThumbnailRequest> load(const std::filesystem::path& path,
                                                                 int maxEdge, Completion done) override;
    [[nodiscard]] std::optional<QImage> cached(const std::filesystem::path& path, int maxEdge) const override;
    [[nodiscard]] QPixmap icon(const std::filesystem::path& path, int side,
                               qreal devicePixelRatio) const override;

    // Files whose thumbnail fails.
    std::vector<std::filesystem::path> failing;
    // Answer from the cache at once (the gallery); off, every picture goes through load().
    bool answerFromCache = true;

private:
    Executor& main_;
    std::map<std::filesystem::path, QImage> decoded_;
};

class RecordingFileActions final : public island::OutputFileActions {
public:
    void copyOutputs(const std::vector<std::filesystem::path>& outputs) override {
        copies.push_back(outputs);
    }
    void revealOutputs(const std::vector<std::filesystem::path>& outputs) override {
        reveals.push_back(outputs);
    }
    std::vector<std::vector<std::filesystem::path>> copies;
    std::vector<std::vector<std::filesystem::path>> reveals;
};

// Drag data: the file URIs only, and a plain pile picture.
class RecordingDragData final : public island::DragOutData {
public:
    [[nodiscard]] QMimeData* mimeData(const std::vector<std::filesystem::path>& urls) override;
    [[nodiscard]] island::DragPicture picture(const std::vector<std::filesystem::path>& urls,
                                              qreal devicePixelRatio) override;
    std::vector<std::vector<std::filesystem::path>> requested;
};

class IslandScene {
public:
    IslandScene();
    ~IslandScene();
    IslandScene(const IslandScene&) = delete;
    IslandScene& operator=(const IslandScene&) = delete;

    [[nodiscard]] AppState& state() { return *state_; }
    [[nodiscard]] test::FakeEngines& engines() { return *engines_; }
    [[nodiscard]] SceneThumbnails& thumbnails() { return *thumbnails_; }
    [[nodiscard]] island::IslandViewServices services();
    [[nodiscard]] ManualScheduler& scheduler() { return scheduler_; }

    // Runs the app state's queued work until nothing is left.
    void settle();

    // --- Files ------------------------------------------------------------------------------------------
    // A picture file (format by extension) with a simple drawn subject: a gradient sky, a sun and hills.
    std::filesystem::path image(const std::string& name, QSize size, QColor tint);
    // A file of any other kind (its bytes are not a picture).
    std::filesystem::path file(const std::string& name, std::int64_t bytes = 1024);
    [[nodiscard]] std::filesystem::path folder() const;

    // --- Cards ------------------------------------------------------------------------------------------
    // Drops files and returns the new card's id.
    Uuid drop(std::vector<std::filesystem::path> files, const DropTarget& target,
              std::optional<Uuid> previous = std::nullopt);
    // Reports progress of the oldest unanswered call of `operation`.
    void progress(const std::string& operation, double value);
    // Answers the oldest unanswered call of `operation` with an output written beside the call's folder:
    // `outputName` (a picture by its extension, else bytes), size figures when given.
    ProcessedArtifact succeed(const std::string& operation, const std::string& outputName,
                              std::optional<SizeDeltaMetrics> metrics = std::nullopt,
                              bool alreadyOptimal = false,
                              std::optional<std::string> extractedText = std::nullopt);
    void fail(const std::string& operation, const QuilloryError& error);
    void text(const std::string& text);
    void addToShelf(std::vector<std::filesystem::path> files);

    // --- Ready-made content ---------------------------------------------------------------------------
    // A picture tint from a small palette, by index.
    [[nodiscard]] static QColor tint(int index);
    // A Compress card on one picture, at `progress` (0 reports nothing).
    Uuid runningCompress(double progress, const std::string& name = "Beach Day.jpg");
    // A Compress card done with a size saving.
    Uuid doneCompress(const std::string& name = "Mountain Lake.jpg");
    // A Cut Out card done on transparency.
    Uuid transparentCutout();
    // `count` files on the shelf, every fifth a PDF.
    void shelve(int count);
    // Two shelf entries, a done Compress card, a transparent cut-out and a Compress card at 40 %.
    void sampleContent();

private:
    QTemporaryDir folder_;
    ManualExecutor main_;
    ManualExecutor pool_;
    ManualScheduler scheduler_;
    std::shared_ptr<test::FakeEngines> engines_;
    std::unique_ptr<SceneThumbnails> thumbnails_;
    std::unique_ptr<RecordingFileActions> files_;
    std::unique_ptr<RecordingDragData> drag_;
    std::unique_ptr<AppState> state_;
};

} // namespace quillory::scenes
