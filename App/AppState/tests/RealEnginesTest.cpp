// SPDX-License-Identifier: GPL-3.0-or-later
// The app state over the real engines (in the engine worker process) and the real staging workspace: a
// generated PNG stripped, its result chained onto Beautify, a bad drop failing input by input, a rename in
// place of a rendered text picture undone, and a worker that aborts or is killed in the middle of a run.
// The test runs the main executor and the workspace's queue itself and waits for each end with a generous
// bound.

// glib (under libvips) names a struct field `signals`, which Qt defines as a keyword: libvips comes first.
#include "VipsRuntime.h"

#include <vips/vips.h>

#include "AppState.h"
#include "EngineWorkerClient.h"
#include "RenameUndoManager.h"
#include "TemporaryStagingWorkspace.h"
#include "TestFolder.h"
#include "WorkerEngines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace quillory;
using namespace quillory::test;
using namespace std::chrono_literals;

namespace {

class MemoryPreferences final : public PreferencesPersistence {
public:
    QuilloryPreferences load() override { return stored; }
    void save(const QuilloryPreferences& preferences) override { stored = preferences; }
    QuilloryPreferences stored;
};

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RealEnginesTest : public ::testing::Test {
protected:
    RealEnginesTest() {
        ensureVipsStarted();
        AppState::Dependencies dependencies;
        dependencies.services = std::make_shared<StandardAppServices>();
        // Engines::makeDefault's bundle, over a client the tests can look at.
        dependencies.engines =
            Engines{makeWorkerCutout(client), makeWorkerCompressor(client), makeWorkerBeautifier(client),
                    makeWorkerSmartRename(client, RenameApplier(std::make_shared<RenameUndoManager>(10)))};
        dependencies.staging = staging;
        dependencies.preferencesStore = preferences;
        dependencies.files = std::make_shared<PooledFileWork>(ThreadPool::shared());
        dependencies.feedback = std::make_shared<Feedback>(nullptr);
        dependencies.mainExecutor = &main;
        dependencies.pool = &ThreadPool::shared();
        dependencies.scheduler = &timers;
        appState = std::make_unique<AppState>(std::move(dependencies));
    }
    ~RealEnginesTest() override {
        // Let every engine call answer before the app state and the workspace go.
        waitFor([&] { return !appState->hasRunningCard(); });
        appState.reset();
    }

    // Runs the main executor and the workspace until `done` holds; false after three minutes (the machine may
    // be shared and slow, the bound only keeps a broken run from hanging).
    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 180s;
        while (std::chrono::steady_clock::now() < deadline) {
            main.runAll();
            staging->runAll();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    ResultCard& awaitNewestCardEnd() {
        EXPECT_TRUE(waitFor([&] { return appState->cardCount() > 0 && !appState->hasRunningCard(); }));
        return *appState->card(appState->cardIDs().at(0));
    }

    // A 640 x 480 PNG with a text chunk that names its author.
    std::filesystem::path writePNG(const std::string& name) {
        VipsImage* image = nullptr;
        VipsImage* bands = nullptr;
        VipsImage* cast = nullptr;
        VipsImage* typed = nullptr;
        EXPECT_EQ(vips_xyz(&image, 640, 480, nullptr), 0);
        VipsImage* join[] = {image, image};
        EXPECT_EQ(vips_bandjoin(join, &bands, 2, nullptr), 0); // x, y, x, y: RGBA
        EXPECT_EQ(vips_cast_uchar(bands, &cast, nullptr), 0);
        EXPECT_EQ(vips_copy(cast, &typed, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), 0);
        void* buffer = nullptr;
        size_t length = 0;
        EXPECT_EQ(vips_pngsave_buffer(typed, &buffer, &length, nullptr), 0);
        std::string png(static_cast<const char*>(buffer), length);
        g_free(buffer);
        for (VipsImage* each : {image, bands, cast, typed}) {
            g_object_unref(each);
        }
        // The text chunk goes right after the header chunk (8 bytes of signature, 25 of IHDR).
        png.insert(33, textChunk("Author", "Alice Example"));
        const auto path = folder.path() / name;
        std::ofstream(path, std::ios::binary) << png;
        return path;
    }

    static std::string textChunk(const std::string& keyword, const std::string& text) {
        const std::string body = "tEXt" + keyword + '\0' + text;
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const char byte : body) {
            crc ^= static_cast<unsigned char>(byte);
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        crc ^= 0xFFFFFFFFu;
        const auto bigEndian = [](std::uint32_t value) {
            return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 8), static_cast<char>(value)};
        };
        return bigEndian(static_cast<std::uint32_t>(body.size() - 4)) + body + bigEndian(crc);
    }

    // Dark text on white, large enough for the recogniser.
    std::filesystem::path writeTextPicture(const std::string& name, const std::string& text) {
        VipsImage* mask = nullptr;
        EXPECT_EQ(vips_text(&mask, text.c_str(), "font", "DejaVu Sans 40", "dpi", 72, "spacing", 16, nullptr),
                  0);
        VipsImage* ink = nullptr;
        EXPECT_EQ(vips_linear1(mask, &ink, -1.0, 255.0, "uchar", TRUE, nullptr), 0);
        VipsImage* page = nullptr;
        VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
        EXPECT_EQ(vips_embed(ink, &page, 60, 60, vips_image_get_width(ink) + 120,
                             vips_image_get_height(ink) + 120, "extend", VIPS_EXTEND_BACKGROUND, "background",
                             white, nullptr),
                  0);
        vips_area_unref(VIPS_AREA(white));
        const auto path = folder.path() / name;
        EXPECT_EQ(vips_pngsave(page, path.c_str(), nullptr), 0);
        for (VipsImage* each : {mask, ink, page}) {
            g_object_unref(each);
        }
        return path;
    }

    // The card's session folder holds exactly its outputs: nothing half-written, no work folder.
    static void expectOnlyOutputsIn(const ResultCard& card) {
        std::vector<std::filesystem::path> expected;
        for (const ProcessedArtifact& output : card.outputs()) {
            expected.push_back(output.outputURL);
        }
        std::vector<std::filesystem::path> present;
        for (const auto& entry : std::filesystem::directory_iterator(card.sessionDirectory())) {
            present.push_back(entry.path());
        }
        std::sort(expected.begin(), expected.end());
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, expected);
    }

    // A run on ten pictures during which the worker dies while working on some: those go again one at a
    // time, the pictures in `failing` (the ones that bring a worker down again) fail with the worker's
    // message, the others are finished, and the application goes on working.
    void expectRunSurvivesWorkerEnd(const std::function<void()>& whileRunning,
                                    const std::vector<std::string>& failing) {
        std::vector<std::filesystem::path> pictures;
        for (int i = 0; i < 10; ++i) {
            pictures.push_back(writePNG("photo-" + std::to_string(i) + ".png"));
        }
        appState->handleDrop(pictures, DropTarget::compress(CompressionPreset::imageStripExifOnly));
        whileRunning();
        ResultCard& card = awaitNewestCardEnd();
        EXPECT_EQ(card.state(), ResultCard::State::done());
        EXPECT_EQ(card.outputs().size() + card.failures().size(), pictures.size());
        std::vector<std::string> expected;
        for (const std::string& name : failing) {
            expected.push_back("The engine stopped while processing " + name);
        }
        EXPECT_EQ(card.failures(), expected);
        expectOnlyOutputsIn(card);

        ::unsetenv("QUILLORY_WORKER_TEST_FAULT");
        appState->handleDrop({writePNG("after.png")},
                          DropTarget::compress(CompressionPreset::imageStripExifOnly));
        ASSERT_TRUE(waitFor([&] { return appState->cardIDs().at(0) != card.id(); }));
        ResultCard& after = awaitNewestCardEnd();
        EXPECT_EQ(after.state(), ResultCard::State::done()) << after.state().message;
        EXPECT_EQ(after.outputs().size(), 1u);
        EXPECT_GE(client->startedWorkerCount(), 2u);
    }

    TestFolder folder;
    ManualExecutor main;
    ManualScheduler timers;
    std::shared_ptr<TemporaryStagingWorkspace> staging = std::make_shared<TemporaryStagingWorkspace>();
    std::shared_ptr<EngineWorkerClient> client =
        std::make_shared<EngineWorkerClient>(EngineWorkerClient::standard(staging->root()));
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::unique_ptr<AppState> appState;
};

} // namespace

TEST_F(RealEnginesTest, AStrippedPNGChainedOntoBeautify) {
    const auto png = writePNG("shot.png");
    const std::string original = readAll(png);
    ASSERT_NE(original.find("Alice Example"), std::string::npos);
    appState->handleDrop({png}, DropTarget::compress(CompressionPreset::imageStripExifOnly));
    ResultCard& stripped = awaitNewestCardEnd();
    ASSERT_EQ(stripped.state(), ResultCard::State::done()) << stripped.state().message;
    ASSERT_EQ(stripped.outputs().size(), 1u);
    const ProcessedArtifact strippedOutput = stripped.outputs()[0];
    EXPECT_EQ(strippedOutput.outputURL.parent_path(), stripped.sessionDirectory());
    EXPECT_EQ(readAll(strippedOutput.outputURL).find("Alice Example"), std::string::npos);
    ASSERT_TRUE(strippedOutput.sizeMetrics);

    const Uuid strippedID = stripped.id();
    ASSERT_EQ(appState->cardForOutputs(stripped.outputURLs()), strippedID);
    appState->handleDrop(stripped.outputURLs(), DropTarget::beautify(BeautifyAspectRatio::square1x1),
                      strippedID);
    ASSERT_TRUE(waitFor([&] { return appState->cardIDs().at(0) != strippedID; }));
    ResultCard& beautified = awaitNewestCardEnd();
    ASSERT_EQ(beautified.state(), ResultCard::State::done()) << beautified.state().message;
    EXPECT_EQ(appState->cardCount(), 1u);
    EXPECT_EQ(beautified.previousID(), strippedID);
    ASSERT_EQ(beautified.outputs().size(), 1u);
    const ProcessedArtifact& chained = beautified.outputs()[0];
    EXPECT_EQ(chained.sourceURL, png);
    EXPECT_EQ(chained.actionHistory, (std::vector{DropActionKind::compress, DropActionKind::beautify}));
    EXPECT_EQ(chained.sizeMetrics->originalBytes, strippedOutput.sizeMetrics->originalBytes);
    EXPECT_TRUE(std::filesystem::exists(chained.outputURL));
    EXPECT_EQ(chained.outputURL.parent_path(), beautified.sessionDirectory());
    // The user's file is untouched, and the first card's output is still there for stepping back.
    EXPECT_EQ(readAll(png), original);
    EXPECT_TRUE(std::filesystem::exists(strippedOutput.outputURL));

    appState->revertToPrevious(beautified.id());
    ASSERT_EQ(appState->cardIDs(), std::vector{strippedID});
    staging->advance(16s);
    EXPECT_TRUE(std::filesystem::exists(strippedOutput.outputURL));
}

TEST_F(RealEnginesTest, EachBadInputFailsAloneWithItsEnginesMessage) {
    const auto good = writePNG("good.png");
    const auto vanishing = writePNG("vanishing.png");
    const auto folderNamedLikeAnImage = folder.path() / "album.png";
    std::filesystem::create_directories(folderNamedLikeAnImage);
    const auto brokenLink = folder.path() / "broken.png";
    std::filesystem::create_symlink(folder.path() / "nowhere.png", brokenLink);
    const auto oddName = writePNG("line\nbreak \xff.png");
    const auto locked = writePNG("locked.png");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const bool lockBinds = ::geteuid() != 0; // permission bits do not stop the superuser
    const auto before = std::distance(std::filesystem::directory_iterator(folder.path()),
                                      std::filesystem::directory_iterator());

    appState->handleDrop({good, vanishing, folderNamedLikeAnImage, brokenLink, oddName, locked},
                      DropTarget::compress(CompressionPreset::imageStripExifOnly));
    std::filesystem::remove(vanishing); // gone between the drop and the run
    ResultCard& card = awaitNewestCardEnd();
    EXPECT_EQ(card.state(), ResultCard::State::done());
    // A folder is never media, whatever its name: it is left out of the run rather than failing in it.
    EXPECT_EQ(card.completed(), 5);
    EXPECT_EQ(card.outputs().size(), lockBinds ? 2u : 3u);
    EXPECT_EQ(card.failures().size(), lockBinds ? 3u : 2u);
    for (const auto& failure : card.failures()) {
        EXPECT_FALSE(failure.empty());
    }
    // Every path on the card is the file's own, bytes that aren't UTF-8 included.
    bool oddNameDone = false;
    for (const ProcessedArtifact& output : card.outputs()) {
        EXPECT_TRUE(std::filesystem::is_regular_file(output.outputURL)) << output.outputURL;
        oddNameDone = oddNameDone || output.sourceURL == oddName;
    }
    EXPECT_TRUE(oddNameDone);
    // Nothing was written beside the user's files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              before - 1);
}

TEST_F(RealEnginesTest, ARenameInPlaceOfARenderedTextPictureIsUndone) {
    const auto picture = writeTextPicture("scan.png", "INVOICE\nACME Corporation\nTotal due 128.00 EUR");
    const std::string original = readAll(picture);
    appState->updatePreferences([](QuilloryPreferences& p) { p.renameMode = RenameMode::inPlace; });
    appState->handleDrop({picture}, DropTarget::smartRenamePill());
    ResultCard& card = awaitNewestCardEnd();
    ASSERT_EQ(card.state(), ResultCard::State::done()) << card.state().message;
    ASSERT_EQ(card.outputs().size(), 1u);
    const auto renamed = card.outputs()[0].outputURL;
    EXPECT_EQ(renamed.parent_path(), folder.path());
    EXPECT_NE(renamed, picture);
    EXPECT_TRUE(std::filesystem::exists(renamed));
    EXPECT_FALSE(std::filesystem::exists(picture));
    EXPECT_TRUE(card.canUndoRename());

    appState->undoRenames(card.id());
    ASSERT_TRUE(waitFor([&] { return appState->cardCount() == 0; }));
    EXPECT_EQ(readAll(picture), original);
    EXPECT_FALSE(std::filesystem::exists(renamed));
    ASSERT_TRUE(appState->banner());
    EXPECT_EQ(appState->banner()->text, "Rename undone");
}

// photo-3.png aborts every worker that begins it: it fails, alone.
TEST_F(RealEnginesTest, AWorkerThatAbortsInTheMiddleOfARunFailsOnlyTheInputThatAbortsItAgain) {
    ::setenv("QUILLORY_WORKER_TEST_FAULT", "abort:photo-3.png", 1);
    expectRunSurvivesWorkerEnd([] {}, {"photo-3.png"});
}

// A worker killed from outside (the out-of-memory killer, say) brought down by none of its inputs: every
// one of them is finished by the next worker.
TEST_F(RealEnginesTest, AWorkerKilledInTheMiddleOfARunFailsNothing) {
    // photo-3.png holds its permit without end in the first worker only, until that worker is killed.
    ::setenv("QUILLORY_WORKER_TEST_FAULT", "hang:photo-3.png", 1);
    expectRunSurvivesWorkerEnd(
        [&] {
            ASSERT_TRUE(waitFor([&] {
                const auto running = client->runningInputs();
                return std::find(running.begin(), running.end(), "photo-3.png") != running.end();
            }));
            ::unsetenv("QUILLORY_WORKER_TEST_FAULT");
            const std::optional<pid_t> worker = client->workerProcess();
            ASSERT_TRUE(worker.has_value());
            ASSERT_EQ(::kill(*worker, SIGKILL), 0);
        },
        {});
}
