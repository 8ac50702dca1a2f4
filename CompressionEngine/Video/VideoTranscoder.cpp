// SPDX-License-Identifier: GPL-3.0-or-later
#include "Video/VideoTranscoder.h"

#include "Cancellation.h"
#include "FileError.h"
#include "FileSizing.h"
#include "OutputNaming.h"
#include "QuilloryError.h"
#include "Video/VideoEncodingPlanner.h"
#include "Video/VideoSourceInfo.h"

#include <algorithm>
#include <cctype>

namespace quillory {
namespace {

// A first pass this far under the target leaves room for a better picture; an upgraded file is only worth
// keeping when it still leaves a safe margin.
constexpr double kUpgradeBelowShare = 0.6;
constexpr double kUpgradeKeptUpToShare = 0.85;

// The error_code overload keeps a failed delete from throwing, so this can run inside a catch
// block or just before a throw without replacing the error already on its way. A file that does
// not exist is no error either.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold for bytes above 127.
std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Builds the result for an input that compression could not make smaller: a copy in the work
// folder, marked alreadyOptimal. The extension loses its dot and is lowercased, so "Clip.MOV" is
// staged as "mov"; a name without an extension gives an empty one.
StagedOutput stageInputCopy(const std::filesystem::path& input, const std::filesystem::path& workFolder) {
    std::string extension = input.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    extension = lowerCased(extension);
    const auto copy = stagedFileURL(workFolder, extension);
    try {
        OutputNaming::copyWithoutOverwriting(input, copy);
    } catch (const FileError& error) {
        // Both handlers name the input rather than the staged copy. Only a FileError has a POSIX
        // code to pass on.
        throw QuilloryError::outputWriteFailed(input.filename().string(), error.posixCode());
    } catch (const std::exception&) {
        throw QuilloryError::outputWriteFailed(input.filename().string());
    }
    return StagedOutput{copy, extension, {{ArtifactMetadataKey::alreadyOptimal, "true"}}};
}

} // namespace

// The three values fill the struct in declaration order, so reordering its fields changes what
// they mean here.
VideoCompressionConfiguration VideoCompressionConfiguration::standard() {
    return VideoCompressionConfiguration{std::nullopt, [](const std::filesystem::path& path) {
                                             return FileSizing::byteCount(path);
                                         },
                                         true};
}

// last_ moves only when a value is forwarded, so small steps add up: after 0.20, a 0.205 is
// dropped and 0.215 goes out. Its start at -1 lets a first report of 0 through, and a lower value
// is never forwarded.
void PassProgressReporter::report(double value) {
    const double clamped = std::clamp(value, 0.0, 1.0);
    if (clamped - last_ >= 0.01) {
        last_ = clamped;
        if (callback_) {
            callback_(clamped);
        }
    }
}

PassProgress PassProgressReporter::firstPass() {
    return [this](double p) { report(p >= 0 ? 0.85 * std::min(p, 1.0) : 0.0); };
}

PassProgress PassProgressReporter::secondPass() {
    return [this](double p) { report(p >= 0 ? 0.85 + 0.14 * std::min(p, 1.0) : 0.85); };
}

PassProgress PassProgressReporter::onlyPass() {
    return [this](double p) { report(p >= 0 ? 0.99 * std::min(p, 1.0) : 0.0); };
}

StagedOutput compressVideo(const std::filesystem::path& input, const std::filesystem::path& workFolder,
                           CompressionPreset preset, const VideoCompressionConfiguration& configuration,
                           const ProgressHandler& progress, std::stop_token stop, const EncodingPassRunner& runPass) {
    const std::string fileName = input.filename().string();
    const VideoSourceInfo info = loadVideoSourceInfo(input, fileName, stop);
    checkCancellation(stop);

    PassProgressReporter reporter(progress);
    const std::int64_t sourceBytes = FileSizing::byteCount(input);
    // Calling an empty std::function would throw, so a configuration without measureBytes falls
    // back to the real file size.
    const auto measure = [&](const std::filesystem::path& path) {
        return configuration.measureBytes ? configuration.measureBytes(path) : FileSizing::byteCount(path);
    };

    const CompressionPresetFacts& facts = presetFacts(preset);
    if (facts.family != CompressorFamily::video) {
        throw QuilloryError::unsupportedFileType(std::string(rawValue(preset)));
    }
    std::filesystem::path best;
    // Without a byte target there is nothing to compare the output with, so strictRate is false
    // and the single pass stands unless it fails the final check against the source size.
    if (!facts.strictTargetBytes) {
        const auto plan = VideoEncodingPlanner::highQualityPlan(info.hasAudio, info.naturalSize,
                                                                info.preferredTransform, info.sourceFrameRate,
                                                                info.sourceVideoBitrate);
        best = stagedFileURL(workFolder, "mp4");
        runPass(input, info, plan, false, best, reporter.onlyPass(), stop);
    } else {
        // The argument of value_or is evaluated even when an override is set; the dereference is
        // valid because this branch runs only when the preset has a target.
        const std::int64_t target = configuration.targetBytesOverride.value_or(*facts.strictTargetBytes);
        const auto firstPlan = VideoEncodingPlanner::targetSizePlan(target, info.durationSeconds, info.hasAudio,
                                                                    info.naturalSize, info.preferredTransform,
                                                                    info.sourceFrameRate, info.sourceVideoBitrate);
        const auto first = stagedFileURL(workFolder, "mp4");
        runPass(input, info, firstPlan, true, first, reporter.firstPass(), stop);
        const std::int64_t actual = measure(first);

        // Landing exactly on the target counts as fitting. With a target of 10,000,000 bytes, a
        // first pass of 5,000,000 is below the 6,000,000 mark and may be upgraded, while one of
        // 7,000,000 is kept as it is.
        if (actual <= target) {
            best = first;
            const auto upgrade =
                configuration.upgradesUndershoot &&
                        static_cast<double>(actual) < kUpgradeBelowShare * static_cast<double>(target)
                    ? VideoEncodingPlanner::upgradePlan(firstPlan, target, info.durationSeconds, info.hasAudio,
                                                        info.naturalSize, info.preferredTransform,
                                                        info.sourceFrameRate, info.sourceVideoBitrate)
                    : std::nullopt;
            // Empty when upgrades are off, when the first file is not small enough, or when the
            // planner offers no plan.
            if (upgrade) {
                const auto upgraded = stagedFileURL(workFolder, "mp4");
                try {
                    runPass(input, info, *upgrade, true, upgraded, reporter.secondPass(), stop);
                    const std::int64_t upgradedBytes = measure(upgraded);
                    // For a 10,000,000 target the upgrade is kept up to 8,500,000 bytes; at
                    // 9,000,000 it is dropped although it would fit. The first file is deleted
                    // only after this test, so best keeps naming a file that exists.
                    if (static_cast<double>(upgradedBytes) <= kUpgradeKeptUpToShare * static_cast<double>(target)) {
                        removeQuietly(first);
                        best = upgraded;
                    } else {
                        removeQuietly(upgraded);
                    }
                } catch (const CancellationError&) {
                    // Cancellation must not fall into the handler below, which would swallow it as
                    // just another failed upgrade.
                    throw;
                } catch (...) {
                    // The upgrade was optional and the first file already fits: a failed attempt at a better
                    // picture must not cost the user the good one.
                    removeQuietly(upgraded);
                    // A stop may surface as some other exception from the pass; checking the token
                    // here still ends the call as cancelled instead of returning the first file.
                    checkCancellation(stop);
                }
            }
        } else {
            // The oversized file is of no more use: the retry plan needs only its byte count,
            // already held in actual.
            removeQuietly(first);
            const auto retry = VideoEncodingPlanner::retryPlan(firstPlan, target, actual, info.hasAudio,
                                                               info.naturalSize, info.preferredTransform,
                                                               info.sourceFrameRate);
            if (!retry) {
                throw QuilloryError::targetSizeUnreachable(target, actual);
            }
            const auto retried = stagedFileURL(workFolder, "mp4");
            runPass(input, info, *retry, true, retried, reporter.secondPass(), stop);
            const std::int64_t retriedBytes = measure(retried);
            // There is no third pass, so a retry even one byte over the target ends in an error
            // carrying the size it reached.
            if (retriedBytes > target) {
                removeQuietly(retried);
                throw QuilloryError::targetSizeUnreachable(target, retriedBytes);
            }
            best = retried;
        }
    }

    // The real size decides, whatever measureBytes said: a "compressed" file larger than its input is no result.
    if (FileSizing::byteCount(best) < sourceBytes) {
        // The comparison is strict: an output of exactly the source's size is discarded and the
        // input staged in its place.
        return StagedOutput{best, "mp4", {}};
    }
    removeQuietly(best);
    return stageInputCopy(input, workFolder);
}

} // namespace quillory
