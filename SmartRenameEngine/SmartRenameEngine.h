// SPDX-License-Identifier: GPL-3.0-or-later
// The engine behind the AI Rename action. It reads the text of an image or a PDF's first page, proposes a
// short name that starts with the file's year and month, and later applies a proposal either as a renamed
// copy in a session folder or as a rename of the original where it lies, which the undo history can take
// back. Whatever produced a name, it is scrubbed of sensitive text and cleaned into a valid file name before
// anyone sees it. The engine holds no state of its own: copies share the undo history and the generator, and
// a proposal carries everything that applying it needs.
#pragma once

#include "CancellableWork.h"
#include "Date.h"
#include "EngineProtocols.h"
#include "FilenameLanguageModel.h"
#include "FilenameModelRequest.h"
#include "NameLanguage.h"
#include "OCRTextLine.h"
#include "ProcessedArtifact.h"
#include "RenameApplier.h"
#include "RenameCategory.h"
#include "RenameUndoManager.h"
#include "Scheduler.h"
#include "TextRecognitionService.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

class SmartRenameEngine final : public SmartRenaming {
public:
    struct Options {
        bool useLanguageModel = true;
        Scheduler::Clock::duration modelTimeout = std::chrono::seconds(3);
        // The date a file is named by; empty means the file's own date (birth, else modification, else now).
        // Called on pool threads.
        std::function<Date(const std::filesystem::path&)> fileDate;
    };

    static constexpr int kUndoCapacity = 200;
    static constexpr std::size_t kModelLineLimit = 40;
    static constexpr std::size_t kModelTextLimit = 1500; // characters
    static constexpr std::size_t kLargestTextCount = 3;

    // The system's recogniser and generator.
    SmartRenameEngine(Options options, std::shared_ptr<RenameUndoManager> undoManager);
    // Tests choose the recogniser's settings and stand in a generator.
    SmartRenameEngine(Options options, std::shared_ptr<RenameUndoManager> undoManager,
                      TextRecognitionService ocr, std::shared_ptr<FilenameLanguageModel> generator);

    [[nodiscard]] RenameUndoManager& undoManager() const { return applier_.undoManager(); }
    [[nodiscard]] const RenameApplier& applier() const { return applier_; }
    [[nodiscard]] const Options& options() const { return options_; }
    [[nodiscard]] static bool isLanguageModelAvailable();

    // Recognition waits for one of the process-wide recognition permits and gives it back before the name is
    // made, so slow model calls never hold up other files' recognition. `done` runs on a pool thread.
    // Fails with the recogniser's errors, noTextRecognized, or a cancellation.
    void analyzeAndProposeName(const std::filesystem::path& input,
                               const std::optional<std::string>& preferredLanguage, std::stop_token stop,
                               Completion<RenameProposal> done) override;

    // Applies a proposal on a pool thread (RenameApplier::apply).
    void apply(const RenameProposal& proposal, RenameMode mode, const std::filesystem::path& outputDirectory,
               std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
               Completion<ProcessedArtifact> done) const;

    // Takes back the rename in place named by a result's "renameUndoRecordID", on a pool thread. Yields
    // where the file now lies.
    void undo(const Uuid& recordID, std::shared_ptr<const FileRenameAccessProviding> access,
              std::stop_token stop, Completion<std::filesystem::path> done) const;

    // The blocking bodies. analyzeAndProposeNameSynchronously recognises without a permit: callers that run
    // many at once take recognitionPermits() themselves.
    [[nodiscard]] RenameProposal
    analyzeAndProposeNameSynchronously(const std::filesystem::path& input,
                                       const std::optional<std::string>& preferredLanguage,
                                       std::stop_token stop) const;
    // The proposal for lines already recognised from `input` in reading order.
    [[nodiscard]] RenameProposal proposeName(const std::filesystem::path& input,
                                             const std::vector<OCRTextLine>& lines,
                                             const std::optional<std::string>& preferredLanguage,
                                             std::stop_token stop) const;
    // RenameApplier::applySynchronously.
    [[nodiscard]] ProcessedArtifact applySynchronously(const RenameProposal& proposal, RenameMode mode,
                                                       const std::filesystem::path& outputDirectory,
                                                       const FileRenameAccessProviding& access,
                                                       std::stop_token stop) const;

    // What a language model is shown: no personal lines, every line scrubbed, the three most prominent lines,
    // and at most 40 lines and 1,500 characters of text in reading order.
    [[nodiscard]] static FilenameModelRequest makeModelRequest(const std::vector<OCRTextLine>& lines,
                                                               const std::string& datePrefix,
                                                               NameLanguage language,
                                                               RenameCategory category);
    // RenameApplier::cleanedExtension.
    [[nodiscard]] static std::string cleanedExtension(std::string_view extension);

private:
    // The model's name when it is enabled, available, answers in time and the reply survives clean-up;
    // otherwise none. Every failure of the attempt is absorbed: the builder's name stands in.
    [[nodiscard]] std::optional<std::string> modelName(const std::vector<OCRTextLine>& lines, Date date,
                                                       NameLanguage language, RenameCategory category,
                                                       std::stop_token stop) const;
    RenameApplier applier_;
    Options options_;
    TextRecognitionService ocr_;
    std::shared_ptr<FilenameLanguageModel> generator_;
};

} // namespace quillory
