// SPDX-License-Identifier: GPL-3.0-or-later
// The interfaces through which the application holds its engines. Every operation is asynchronous: it
// returns at once and calls its completion exactly once, on a pool thread, with the artifact or a Failure.
// For every operation that returns an artifact:
//  - the output exists in the given folder under a name that was free, and replaced nothing;
//  - its action history holds exactly the one action performed, and its size metrics compare input and output;
//  - stopping the token ends the work with Failure::cancelled, which is never shown as a failure;
//  - many calls may run at once; an engine that must bound them does so itself.
#pragma once

#include "BeautifyConfig.h"
#include "CancellableWork.h"
#include "CompressionPreset.h"
#include "CutoutOptions.h"
#include "ProcessedArtifact.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quillory {

// A fraction between 0 and 1; may be called from any thread.
using ProgressHandler = std::function<void(double)>;

class CutoutProcessing {
public:
    virtual ~CutoutProcessing() = default;
    virtual void process(const std::filesystem::path& input, const CutoutOptions& options,
                         const std::filesystem::path& outputDirectory, std::stop_token stop,
                         Completion<ProcessedArtifact> done) = 0;
    // Gets ready in the background for a cut-out that may come soon (the subject model read, in the engine
    // worker, which starts if it has not), so that it does not wait for that. `done` is called once ready; it
    // never fails: whatever went wrong is reported by the cut-out that meets it.
    virtual void prepare(Completion<bool> done) { done(Outcome<bool>(std::in_place_index<0>, true)); }
    // The cut-out that was got ready for did not come: what was started for getting ready alone (an engine
    // worker that has done nothing else) goes, with the memory it holds.
    virtual void standDown() {}
};

class MediaCompressing {
public:
    virtual ~MediaCompressing() = default;
    // An empty `onProgress` means no progress reports. Calls are granted their turn in call order.
    virtual void compress(const std::filesystem::path& input, CompressionPreset preset,
                          const std::filesystem::path& outputDirectory, ProgressHandler onProgress,
                          std::stop_token stop, Completion<ProcessedArtifact> done) = 0;
    // Several PDFs merged into one compressed document; no progress.
    virtual void mergeAndCompressPDFs(const std::vector<std::filesystem::path>& inputs, CompressionPreset preset,
                                      const std::filesystem::path& outputDirectory, std::stop_token stop,
                                      Completion<ProcessedArtifact> done) = 0;
};

class ImageBeautifying {
public:
    virtual ~ImageBeautifying() = default;
    // The encoded preview (PNG) with its longer edge at most `maxEdge` pixels; writes no file.
    virtual void renderPreview(const std::filesystem::path& input, const BeautifyConfig& config, double maxEdge,
                               std::stop_token stop, Completion<std::vector<std::uint8_t>> done) = 0;
    virtual void exportFullResolution(const std::filesystem::path& input, const BeautifyConfig& config,
                                      const std::filesystem::path& outputDirectory, std::stop_token stop,
                                      Completion<ProcessedArtifact> done) = 0;
};

class SmartRenaming {
public:
    virtual ~SmartRenaming() = default;
    // Proposes a name for an image or PDF; renames nothing. `preferredLanguage` absent means automatic.
    virtual void analyzeAndProposeName(const std::filesystem::path& input,
                                       const std::optional<std::string>& preferredLanguage, std::stop_token stop,
                                       Completion<RenameProposal> done) = 0;
};

// A decoded picture: 8-bit RGBA with straight alpha, rows top first, no padding (width * height * 4 bytes).
struct RasterPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Picture data of one image file in the forms other programs paste or take from a drag. A form that was not
// asked for, or could not be made (a file that doesn't decode, a picture over the size limit), is empty.
struct PictureTransferData {
    std::vector<std::uint8_t> png;
    std::vector<std::uint8_t> tiff;
};

struct PictureTransferForms {
    bool png = false;
    bool tiff = false;
};

// The picture type another program declared for data it dropped on us. The bytes are only ever decoded
// by the decoder of this type. `rgba` is a picture already decoded in this process (width and height given).
enum class DroppedPictureType { png, jpeg, tiff, rgba };

struct DroppedPicture {
    DroppedPictureType type = DroppedPictureType::png;
    std::vector<std::uint8_t> bytes;
    int width = 0; // for rgba only
    int height = 0;
};

// Every picture the application shows or hands to other programs, decoded and encoded where the media
// libraries live, so the GUI itself never parses a user's file.
class PictureProviding {
public:
    // The largest edge a picture of a file may be asked for.
    static constexpr int kMaxPictureEdge = 4096;

    virtual ~PictureProviding() = default;
    // A picture of an image file (orientation applied, first frame of an animation), of the first page of a
    // PDF or of the first frame of a video, fitting a square of `maxEdge` pixels (clamped to 1...
    // kMaxPictureEdge; images are never enlarged). Fails with imageDecodingFailed when the file has none: an
    // other kind of file, a broken one, or one whose picture is beyond the pixel budget.
    virtual void picture(const std::filesystem::path& file, int maxEdge, std::stop_token stop,
                         Completion<RasterPicture> done) = 0;
    // The asked forms of one image file for the clipboard or a drag: PNG is a ".png" file's own bytes when
    // they are PNG, else the picture re-encoded; TIFF is always re-encoded. A form that can't be made is
    // left empty; only a stop fails the call.
    virtual void transferData(const std::filesystem::path& file, PictureTransferForms forms,
                              std::stop_token stop, Completion<PictureTransferData> done) = 0;
    // Decodes dropped picture data with the decoder of its declared type only and writes it as a PNG into
    // `outputDirectory` (created when needed) under "<stem>.png", or "<stem>_2.png", ... when the name is
    // taken. Fails with imageDecodingFailed when the data are not a picture of that type or exceed the pixel
    // budget, and with outputWriteFailed when the file can't be written (nothing is left behind).
    virtual void saveDroppedPicture(DroppedPicture picture, const std::filesystem::path& outputDirectory,
                                    const std::string& stem, std::stop_token stop,
                                    Completion<std::filesystem::path> done) = 0;
};

class FileRenameAccessProviding;

// The application's one door to renaming: name proposals, applying them, plain text recognition and undoing
// a rename in place. Every operation returns at once and calls its completion exactly once, on a pool
// thread; the engines' errors pass through unchanged.
class SmartRenameWorkflow {
public:
    virtual ~SmartRenameWorkflow() = default;
    // `preferredLanguage`: "en", "zh" or absent for automatic.
    virtual void analyzeAndProposeName(const std::filesystem::path& input,
                                       const std::optional<std::string>& preferredLanguage, std::stop_token stop,
                                       Completion<RenameProposal> done) = 0;
    // A renamed copy into `outputDirectory` (safeCopy) or a rename of the original where it lies (inPlace),
    // which leaves ArtifactMetadataKey::renameUndoRecordID in the result when the name changed.
    virtual void apply(const RenameProposal& proposal, RenameMode mode,
                       const std::filesystem::path& outputDirectory,
                       std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
                       Completion<ProcessedArtifact> done) = 0;
    // The recognised lines joined by "\n"; fails with noTextRecognized when there are none.
    virtual void extractText(const std::filesystem::path& input, std::stop_token stop,
                             Completion<std::string> done) = 0;
    // Moves the file of a rename in place back; yields where it lies again. An artifact without a readable
    // undo record id fails with nothingToUndo and touches no file.
    virtual void undoRename(const ProcessedArtifact& renamed,
                            std::shared_ptr<const FileRenameAccessProviding> access,
                            Completion<std::filesystem::path> done) = 0;
};

// Permission to rename files where they lie. Called from engine bodies on pool threads, so synchronous.
class FileRenameAccessProviding {
public:
    virtual ~FileRenameAccessProviding() = default;
    [[nodiscard]] virtual bool canRenameInPlace(const std::filesystem::path& folder) const = 0;
    // Runs `operation` once under whatever access the provider grants for `folder`; exceptions pass through.
    virtual void performWithAccess(const std::filesystem::path& folder,
                                   const std::function<void()>& operation) const = 0;

    template <class Operation>
    auto withAccess(const std::filesystem::path& folder, Operation&& operation) const {
        using Result = decltype(operation());
        if constexpr (std::is_void_v<Result>) {
            performWithAccess(folder, operation);
        } else {
            std::optional<Result> result;
            performWithAccess(folder, [&] { result.emplace(operation()); });
            return std::move(*result);
        }
    }
};

// Renaming is allowed wherever the current user may create and remove entries in the folder.
class UnrestrictedFileRenameAccess final : public FileRenameAccessProviding {
public:
    [[nodiscard]] bool canRenameInPlace(const std::filesystem::path& folder) const override;
    void performWithAccess(const std::filesystem::path& folder,
                           const std::function<void()>& operation) const override;
};

} // namespace quillory
