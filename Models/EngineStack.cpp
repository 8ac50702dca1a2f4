// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineStack.h"

#include "Executor.h"
#include "LoadableModule.h"
#include "Outcome.h"
#include "QuilloryError.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace quillory {
namespace {

// Puts thin proxies in front of the engines so that building one loads nothing. A proxy method
// packs its arguments into a closure and gives it to its LazyEngine, together with a failure path
// that ends in the same completion. LazyEngine runs the closure on the engine it holds, or posts a
// job that first makes one through entries(), which loads the module once per process and keeps
// the table or the error text for later callers. This flag is set during that load and is atomic,
// so isLoaded() can read it from another thread.
std::atomic<bool> loaded{false};

// Makes one engine of the stack the first time it is needed and keeps it; every later use finds it at once.
// The state is shared with jobs still waiting on the pool, so a proxy may go away before they run.
template <class Protocol> class LazyEngine {
public:
    using Make = std::shared_ptr<Protocol> (*EngineStackEntries::*)();

    // `make` points to a member of EngineStackEntries, not to a function: the table it is looked
    // up in doesn't exist until the module is loaded.
    explicit LazyEngine(Make make) : state_(std::make_shared<State>(make)) {}

    // Runs `use` with the engine: at once when it exists, else on the worker pool once it is made (loading
    // the module takes a while, and callers may be on the main thread). `fail` gets the loading error.
    void with(std::function<void(Protocol&)> use, std::function<void(Failure)> fail) {
        if (const auto engine = state_->existing()) {
            use(*engine);
            return;
        }
        WorkerPool::shared().post([state = state_, use = std::move(use), fail = std::move(fail)] {
            std::shared_ptr<Protocol> engine;
            // Only the making is inside the try. An error thrown by `use` must not reach `fail`,
            // because the engine may by then have taken the completion, which would be called
            // twice.
            try {
                engine = state->made();
            } catch (...) {
                fail(Failure::from(std::current_exception()));
                // Ends the job here, so that exactly one of `fail` and `use` runs for a call.
                return;
            }
            use(*engine);
        });
    }

private:
    struct State {
        explicit State(Make make) : make(make) {}
        std::shared_ptr<Protocol> existing() {
            std::lock_guard lock(mutex);
            return engine;
        }
        std::shared_ptr<Protocol> made() {
            // Held while the engine is made, so that jobs queued before it existed share one: of
            // three early calls, the first job makes the engine and the other two wait here and
            // then find it.
            std::lock_guard lock(mutex);
            if (!engine) {
                // If this throws, `engine` stays null and the next job tries again; a failed
                // module load then gives the same stored error.
                engine = (EngineStack::entries().*make)();
            }
            return engine;
        }
        // Never changes after construction, so it needs no lock, unlike `engine`.
        const Make make;
        std::mutex mutex;
        std::shared_ptr<Protocol> engine;
    };
    std::shared_ptr<State> state_;
};

template <class T> std::function<void(Failure)> failing(Completion<T> done) {
    return [done = std::move(done)](Failure failure) {
        // Index 1 is the failure side of an Outcome, so callers get a loading error in the same
        // way as an error from the engine itself.
        done(Outcome<T>(std::in_place_index<1>, std::move(failure)));
    };
}

class LazyCompressor final : public MediaCompressing {
public:
    void compress(const std::filesystem::path& input, CompressionPreset preset,
                  const std::filesystem::path& outputDirectory, ProgressHandler onProgress,
                  std::stop_token stop, Completion<ProcessedArtifact> done) override {
        // Captures by value, although the parameters are references: the closure may run on the
        // pool after the caller's objects are gone. It uses no member, so it doesn't capture
        // `this` and the proxy may be gone too.
        lazy_.with(
            [=](MediaCompressing& engine) {
                engine.compress(input, preset, outputDirectory, onProgress, stop, done);
            },
            failing(done));
    }
    void mergeAndCompressPDFs(const std::vector<std::filesystem::path>& inputs, CompressionPreset preset,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) override {
        lazy_.with(
            [=](MediaCompressing& engine) {
                engine.mergeAndCompressPDFs(inputs, preset, outputDirectory, stop, done);
            },
            failing(done));
    }

private:
    LazyEngine<MediaCompressing> lazy_{&EngineStackEntries::makeCompressor};
};

class LazyCutoutProcessor final : public CutoutProcessing {
public:
    void process(const std::filesystem::path& input, const CutoutOptions& options,
                 const std::filesystem::path& outputDirectory, std::stop_token stop,
                 Completion<ProcessedArtifact> done) override {
        lazy_.with(
            [=](CutoutProcessing& engine) { engine.process(input, options, outputDirectory, stop, done); },
            failing(done));
    }

private:
    LazyEngine<CutoutProcessing> lazy_{&EngineStackEntries::makeCutoutProcessor};
};

class LazyBeautifier final : public ImageBeautifying {
public:
    void renderPreview(const std::filesystem::path& input, const BeautifyConfig& config, double maxEdge,
                       std::stop_token stop, Completion<std::vector<std::uint8_t>> done) override {
        lazy_.with(
            [=](ImageBeautifying& engine) { engine.renderPreview(input, config, maxEdge, stop, done); },
            failing(done));
    }
    void exportFullResolution(const std::filesystem::path& input, const BeautifyConfig& config,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) override {
        lazy_.with(
            [=](ImageBeautifying& engine) {
                engine.exportFullResolution(input, config, outputDirectory, stop, done);
            },
            failing(done));
    }

private:
    LazyEngine<ImageBeautifying> lazy_{&EngineStackEntries::makeBeautifier};
};

class LazyPictureProvider final : public PictureProviding {
public:
    void picture(const std::filesystem::path& file, int maxEdge, std::stop_token stop,
                 Completion<RasterPicture> done) override {
        lazy_.with([=](PictureProviding& engine) { engine.picture(file, maxEdge, stop, done); },
                   failing(done));
    }
    void transferData(const std::filesystem::path& file, PictureTransferForms forms, std::stop_token stop,
                      Completion<PictureTransferData> done) override {
        lazy_.with([=](PictureProviding& engine) { engine.transferData(file, forms, stop, done); },
                   failing(done));
    }
    void saveDroppedPicture(DroppedPicture picture, const std::filesystem::path& folder,
                            const std::string& stem, std::stop_token stop,
                            Completion<std::filesystem::path> done) override {
        // Moved along, never copied: dropped data may be hundreds of megabytes.
        auto held = std::make_shared<DroppedPicture>(std::move(picture));
        // std::function needs a closure it can copy; with the picture behind a shared pointer,
        // such a copy shares the data instead of duplicating it.
        lazy_.with(
            [=](PictureProviding& engine) {
                // Empties the held picture, which is sound only because LazyEngine runs `use` at
                // most once per call.
                engine.saveDroppedPicture(std::move(*held), folder, stem, stop, done);
            },
            failing(done));
    }

private:
    LazyEngine<PictureProviding> lazy_{&EngineStackEntries::makePictureProvider};
};

} // namespace

namespace EngineStack {

const EngineStackEntries& entries() {
    static std::once_flag once;
    // Written only inside call_once, which makes the result visible to each caller that returns
    // from it, so the reads below need no lock.
    static const EngineStackEntries* found = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        // Nothing may escape from here: call_once treats a call that throws as not done and would
        // run it again for the next caller. Catching the error makes a failed load final for the
        // process.
        try {
            // The module gives a bare address, so the compiler can't check this cast; the function
            // in the module must have exactly the EngineStackEntryPoint signature.
            const auto entry = reinterpret_cast<EngineStackEntryPoint>(
                LoadableModule::entryPoint(kEngineStackModule, kEngineStackEntryPoint));
            found = entry();
            loaded = found != nullptr;
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    // Covers a load that threw and an entry point that returned null; only the first leaves a text
    // to follow the prefix. The throw is outside call_once, so every later caller gets the error
    // too.
    if (found == nullptr) {
        throw QuilloryError::renderPipelineFailed("engine stack: " + failure);
    }
    return *found;
}

bool isLoaded() {
    return loaded;
}

} // namespace EngineStack

// Each call gives a proxy with a state of its own, so two proxies ask the module for an engine
// separately; keep one proxy to share one engine.
std::shared_ptr<MediaCompressing> makeLazyCompressor() {
    return std::make_shared<LazyCompressor>();
}
std::shared_ptr<CutoutProcessing> makeLazyCutoutProcessor() {
    return std::make_shared<LazyCutoutProcessor>();
}
std::shared_ptr<ImageBeautifying> makeLazyBeautifier() {
    return std::make_shared<LazyBeautifier>();
}
std::shared_ptr<PictureProviding> makeLazyPictureProvider() {
    return std::make_shared<LazyPictureProvider>();
}

} // namespace quillory
