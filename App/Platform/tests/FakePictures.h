// SPDX-License-Identifier: GPL-3.0-or-later
// A picture engine for the platform tests that answers when the test says so: calls wait on `engine` (a
// manual queue the test runs) and are answered by the test's functions, so a test sees exactly what the
// GUI side does before, during and after the engine's work. Calls stopped before the queue runs are
// answered as cancelled without asking the functions, as the real engine does.
#pragma once

#include "EngineProtocols.h"
#include "Executor.h"
#include "QuilloryError.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace quillory::test {

class FakePictures final : public PictureProviding {
public:
    ManualExecutor engine;
    std::function<Outcome<RasterPicture>(const std::filesystem::path&, int maxEdge)> makePicture =
        [](const std::filesystem::path& file, int) { return refused<RasterPicture>(file); };
    std::function<Outcome<PictureTransferData>(const std::filesystem::path&, PictureTransferForms)>
        makeTransfer =
            [](const std::filesystem::path&, PictureTransferForms) { return Outcome<PictureTransferData>{}; };
    std::function<Outcome<std::filesystem::path>(
        const DroppedPicture&, const std::filesystem::path& outputDirectory, const std::string& stem)>
        saveDropped =
            [](const DroppedPicture&, const std::filesystem::path& outputDirectory, const std::string& stem) {
                return refused<std::filesystem::path>(outputDirectory / (stem + ".png"));
            };
    std::atomic<int> pictureCalls{0};
    std::atomic<int> transferCalls{0};
    std::atomic<int> dropCalls{0};

    template <class T> static Outcome<T> refused(const std::filesystem::path& file) {
        return Outcome<T>(std::in_place_index<1>,
                          Failure::from(QuilloryError::imageDecodingFailed(file.filename().string())));
    }

    void picture(const std::filesystem::path& file, int maxEdge, std::stop_token stop,
                 Completion<RasterPicture> done) override {
        ++pictureCalls;
        answerLater(stop, done, [this, file, maxEdge] { return makePicture(file, maxEdge); });
    }
    void transferData(const std::filesystem::path& file, PictureTransferForms forms, std::stop_token stop,
                      Completion<PictureTransferData> done) override {
        ++transferCalls;
        answerLater(stop, done, [this, file, forms] { return makeTransfer(file, forms); });
    }
    void saveDroppedPicture(DroppedPicture dropped, const std::filesystem::path& outputDirectory,
                            const std::string& stem, std::stop_token stop,
                            Completion<std::filesystem::path> done) override {
        ++dropCalls;
        {
            std::lock_guard lock(mutex);
            lastDropped = dropped;
        }
        answerLater(stop, done, [this, dropped = std::move(dropped), outputDirectory, stem] {
            return saveDropped(dropped, outputDirectory, stem);
        });
    }

    [[nodiscard]] DroppedPicture lastDroppedPicture() {
        std::lock_guard lock(mutex);
        return lastDropped;
    }

private:
    template <class T, class Make> void answerLater(std::stop_token stop, Completion<T> done, Make make) {
        engine.post([stop = std::move(stop), done = std::move(done), make = std::move(make)] {
            done(stop.stop_requested() ? Outcome<T>(std::in_place_index<1>, Failure::cancelled()) : make());
        });
    }

    std::mutex mutex;
    DroppedPicture lastDropped;
};

} // namespace quillory::test
