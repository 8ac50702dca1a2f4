// SPDX-License-Identifier: GPL-3.0-or-later
// Subjects found by the subject model, a learned salient-object network (ISNet, run by OpenCV's DNN module
// on a 768 x 768 copy of the picture), which knows whole people, animals and objects where colour and
// contrast alone do not: dark clothing, pale fur, a white mug on a white table. Its mask is refined at the
// picture's own size by a guided filter with the picture as guide (edges follow hair and fur), the subjects
// are its connected confident parts, and a picture without a confident part has no subject.
//
// The subject model is read from its file on first use and then kept for the life of the process, shared
// by every detector that names the same file; runs take turns on it (each run already uses every core the
// process may use). A missing or unreadable model file fails the cut-out with subjectModelMissing: there is
// no silent fall-back to a weaker detector.
#pragma once

#include "ForegroundDetector.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace quillory {

class SubjectModel;

class LearnedForegroundDetector final : public ForegroundDetector {
public:
    static constexpr const char* kModelFileName = "isnet-768.onnx";
    // Overrides where the subject model is looked for (a build tree, tests).
    static constexpr const char* kModelFolderVariable = "QUILLORY_MODEL_DIR";

    // The installed subject model (installedModelFile()).
    LearnedForegroundDetector();
    explicit LearnedForegroundDetector(const std::filesystem::path& modelFile);

    // The folder QUILLORY_MODEL_DIR names when it is set. Otherwise share/quillory/models of the installation
    // that holds this code: two folders up from a program in bin/, three up from a module in lib/quillory/
    // (in a build tree, <build>/share/quillory/models, where the build puts the subject model). The first
    // candidate that holds the file, else the first candidate (whose absence the error then names).
    [[nodiscard]] static std::filesystem::path installedModelFile();

    [[nodiscard]] ForegroundMask detect(const RGBAImage& image, const std::stop_token& stop) const override;
    // Coverage rows computed from the guided filter's coefficients and the picture on demand.
    [[nodiscard]] ForegroundMask detectRows(const RGBAImage& image,
                                            const std::stop_token& stop) const override;
    // Reads the subject model unless it has been read; a failure is left for the cut-out to report.
    void prepare(const std::stop_token& stop) const override;
    [[nodiscard]] bool isPrepared() const override;
    [[nodiscard]] std::int64_t peakBytes(std::int64_t pixels) const override;

    // Reads the subject model now if no detector has yet (a benchmark times the first run apart from loading).
    // Throws QuilloryError::subjectModelMissing.
    void load() const;

    [[nodiscard]] const std::filesystem::path& modelFile() const;

private:
    std::shared_ptr<SubjectModel> model_;
};

} // namespace quillory
