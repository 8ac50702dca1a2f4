// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessedArtifact.h"

#include "FileSizing.h"
#include "JsonCoding.h"
#include "QuilloryError.h"

#include <QLocale>
#include <QString>

#include <cmath>
#include <sys/stat.h>

namespace quillory {

// Describes finished results and proposed renames: it measures how a file's size changed, words
// that for a badge, joins the records of successive actions, and converts the records to and from
// JSON. Sizes are read from disk when an artifact is made, and chaining keeps the first source and
// its size, so a chain is measured from end to end. Decoding checks the required fields before it
// assigns to the target, so a record refused for one of them leaves the target as it was.
std::int64_t SizeDeltaMetrics::savedBytes() const {
    const std::int64_t saved = originalBytes - outputBytes;
    return saved > 0 ? saved : 0;
}

std::int64_t SizeDeltaMetrics::savedPercentage() const {
    // Avoids a division by zero; an original whose size couldn't be read has 0 bytes and counts as
    // no saving.
    if (originalBytes <= 0) {
        return 0;
    }
    const double percent = std::round(double(originalBytes - outputBytes) / double(originalBytes) * 100.0);
    // A file that grew gives a negative figure and counts as 0: from 1,000 to 1,500 bytes is -50.
    // A saving under half a percent also rounds to 0.
    if (!(percent > 0)) {
        return 0;
    }
    // More than 100 takes a negative output size, which a decoded record can hold.
    return percent > 100 ? 100 : static_cast<std::int64_t>(percent);
}

std::string formatByteCount(std::int64_t bytes) {
    // Decimal units, kilobytes at the least: KB without fraction, MB with one digit, GB with two;
    // trailing zeros dropped. Digits follow the user's locale.
    const QLocale locale;
    if (bytes <= 0) {
        return QString("%1 KB").arg(locale.toString(0)).toStdString();
    }
    const double value = double(bytes);
    auto format = [&](double amount, int digits, const char* unit) {
        QString number = locale.toString(amount, 'f', digits);
        // Whole numbers must skip the trimming, or "100" would shrink to "1". With digits, "1.50"
        // becomes "1.5", and "2.00" becomes "2." and then "2".
        if (digits > 0) {
            const QChar point = locale.decimalPoint().at(0);
            while (number.endsWith(QLatin1Char('0'))) {
                number.chop(1);
            }
            if (number.endsWith(point)) {
                number.chop(1);
            }
        }
        return (number + QLatin1Char(' ') + QLatin1String(unit)).toStdString();
    };
    // The limit lies where rounding would reach 1000 KB: 999,499 bytes give "999 KB", while
    // 999,500 give "1 MB".
    if (value < 999'500.0) {
        // Anything under 500 bytes would round to 0, so 200 bytes show as "1 KB".
        return format(std::max(1.0, std::round(value / 1e3)), 0, "KB");
    }
    // Same idea one unit up: 999,950,000 bytes would print as 1000.0 MB, so they go on to "1 GB".
    if (value < 999'950'000.0) {
        return format(value / 1e6, 1, "MB");
    }
    return format(value / 1e9, 2, "GB");
}

std::string SizeDeltaMetrics::badgeText() const {
    // A "-0%" on a file that grew (a short clip's GIF is often many times its size) would read as a saving.
    // Signs appended, not prepended: `"+" + text` made GCC 12 warn of overlapping copies that cannot happen
    // (-Wrestrict, a known false positive of its inlined string insert).
    std::string outcome;
    // Growth is given as an amount and a saving as a percentage: 1,000,000 to 3,500,000 bytes
    // gives "+2.5 MB", 2,000,000 to 500,000 gives "-75%", and equal sizes give "-0%".
    if (outputBytes > originalBytes && originalBytes >= 0) {
        outcome += '+';
        outcome += formatByteCount(outputBytes - originalBytes);
    } else {
        outcome += '-';
        outcome += std::to_string(savedPercentage());
        outcome += '%';
    }
    return badgeText(outcome);
}

std::string SizeDeltaMetrics::badgeText(const std::string& outcome) const {
    return formatByteCount(originalBytes) + " \u2192 " + formatByteCount(outputBytes) + " (" + outcome + ")";
}

ProcessedArtifact ProcessedArtifact::make(const std::filesystem::path& sourceURL,
                                          const std::filesystem::path& outputURL, DropActionKind action,
                                          std::optional<std::string> extractedText, ArtifactMetadata metadata) {
    const std::int64_t sourceBytes = FileSizing::byteCount(sourceURL);
    const std::int64_t outputBytes = FileSizing::byteCount(outputURL);
    struct stat info {};
    // byteCount answers 0 both for an empty output and for one that isn't there; this call tells
    // them apart. lstat accepts a dangling link as present.
    if (::lstat(outputURL.c_str(), &info) != 0) {
        throw QuilloryError::outputWriteFailed(outputURL.filename().string());
    }
    return ProcessedArtifact{
        Uuid::random(),
        sourceURL,
        outputURL,
        {action},
        SizeDeltaMetrics{sourceBytes, outputBytes},
        std::move(extractedText),
        std::move(metadata),
        std::chrono::system_clock::now(),
    };
}

// Joins this later result to the one it was made from. The identifier, output, metadata and
// creation time stay this result's own, while the source comes from `previous`. A history of
// cutout followed by this result's compress becomes cutout, compress.
ProcessedArtifact ProcessedArtifact::chained(const ProcessedArtifact& previous) const {
    ProcessedArtifact result = *this;
    result.sourceURL = previous.sourceURL;
    result.actionHistory = previous.actionHistory;
    result.actionHistory.insert(result.actionHistory.end(), actionHistory.begin(), actionHistory.end());
    if (sizeMetrics) {
        // Steps of 10 MB to 4 MB and 4 MB to 1 MB become 10 MB to 1 MB. When the earlier result
        // has no metrics, the source is measured now, which gives 0 if it is gone.
        const std::int64_t original = previous.sizeMetrics ? previous.sizeMetrics->originalBytes
                                                           : FileSizing::byteCount(previous.sourceURL);
        result.sizeMetrics = SizeDeltaMetrics{original, sizeMetrics->outputBytes};
    }
    // Text from an earlier step is carried along unless this step brought its own, so an action
    // that reads no text doesn't lose it.
    if (!extractedText) {
        result.extractedText = previous.extractedText;
    }
    return result;
}

bool ProcessedArtifact::isAlreadyOptimal() const {
    const auto it = metadata.find(ArtifactMetadataKey::alreadyOptimal);
    // A missing key counts as no, and so does any value other than exactly "true".
    return it != metadata.end() && it->second == "true";
}

std::string RenameProposal::proposedFilename() const {
    // Without an extension no dot is added, so the name doesn't end in one.
    return fileExtension.empty() ? proposedStem : proposedStem + "." + fileExtension;
}

// Coded forms: keyed records of the field names; dates as seconds since the reference date.
namespace {
Date requiredDate(const nlohmann::json& in, const char* key) {
    // A number can be well formed and still have no matching Date, so the range is a check of its
    // own after the type.
    if (auto date = dateFromReferenceSeconds(json::requiredDouble(in, key))) {
        return *date;
    }
    json::fail(std::string("date out of range for ") + key);
}
} // namespace

void to_json(nlohmann::json& out, const SizeDeltaMetrics& value) {
    out = {{"originalBytes", value.originalBytes}, {"outputBytes", value.outputBytes}};
}

void from_json(const nlohmann::json& in, SizeDeltaMetrics& value) {
    const auto& original = json::required(in, "originalBytes");
    const auto& output = json::required(in, "outputBytes");
    // Without this check the library would convert a fraction silently, reading 12.7 as 12.
    if (!original.is_number_integer() || !output.is_number_integer()) {
        json::fail("expected whole byte counts");
    }
    value = {original.get<std::int64_t>(), output.get<std::int64_t>()};
}

void to_json(nlohmann::json& out, const ProcessedArtifact& value) {
    // Made an array explicitly: a default json value is null, and an empty history would then be
    // written as null, which from_json refuses.
    nlohmann::json history = nlohmann::json::array();
    for (DropActionKind action : value.actionHistory) {
        history.push_back(std::string(rawValue(action)));
    }
    out = {{"id", value.id.text()},
           {"sourceURL", value.sourceURL.string()},
           {"outputURL", value.outputURL.string()},
           {"actionHistory", history},
           {"metadata", value.metadata},
           {"createdAt", secondsSinceReferenceDate(value.createdAt)}};
    // An absent value is written as a missing key, not as null; from_json accepts either.
    if (value.sizeMetrics) {
        out["sizeMetrics"] = *value.sizeMetrics;
    }
    if (value.extractedText) {
        out["extractedText"] = *value.extractedText;
    }
}

void from_json(const nlohmann::json& in, ProcessedArtifact& value) {
    const auto id = Uuid::parse(json::requiredString(in, "id"));
    if (!id) {
        json::fail("id is not a UUID");
    }
    ProcessedArtifact result;
    result.id = *id;
    result.sourceURL = json::requiredString(in, "sourceURL");
    result.outputURL = json::requiredString(in, "outputURL");
    const auto& history = json::required(in, "actionHistory");
    if (!history.is_array()) {
        json::fail("actionHistory is not a list");
    }
    for (const auto& entry : history) {
        if (!entry.is_string()) {
            json::fail("actionHistory holds a non-text");
        }
        const auto action = fromRawValue<DropActionKind>(entry.get<std::string>());
        // An action name this program doesn't know refuses the whole record, as dropping the entry
        // would leave a history with a gap.
        if (!action) {
            json::fail("unknown action");
        }
        result.actionHistory.push_back(*action);
    }
    // A missing key and null both mean no metrics, but a value that is present must decode or the
    // whole record fails.
    if (auto it = in.find("sizeMetrics"); it != in.end() && !it->is_null()) {
        result.sizeMetrics = it->get<SizeDeltaMetrics>();
    }
    if (auto it = in.find("extractedText"); it != in.end() && !it->is_null()) {
        if (!it->is_string()) {
            json::fail("extractedText is not a text");
        }
        result.extractedText = it->get<std::string>();
    }
    const auto& metadata = json::required(in, "metadata");
    if (!metadata.is_object()) {
        json::fail("metadata is not a map");
    }
    for (const auto& [key, entry] : metadata.items()) {
        if (!entry.is_string()) {
            json::fail("metadata holds a non-text");
        }
        result.metadata[key] = entry.get<std::string>();
    }
    result.createdAt = requiredDate(in, "createdAt");
    value = std::move(result);
}

void to_json(nlohmann::json& out, const RenameProposal& value) {
    out = {{"originalURL", value.originalURL.string()},   {"proposedStem", value.proposedStem},
           {"fileExtension", value.fileExtension},        {"extractedText", value.extractedText},
           {"nameLanguage", value.nameLanguage},          {"usedLanguageModel", value.usedLanguageModel}};
    if (const auto& signature = value.sourceSignature) {
        out["sourceSignature"] = {{"device", signature->device}, {"inode", signature->inode}};
        // An unknown birth time is left out and so comes back as empty. That matters for
        // comparison, where an empty time equals only another empty one, not 0.
        if (signature->birthNanoseconds) {
            out["sourceSignature"]["birthNanoseconds"] = *signature->birthNanoseconds;
        }
    }
}

void from_json(const nlohmann::json& in, RenameProposal& value) {
    // The braces fill the fields by position, so this order must follow the order in which
    // RenameProposal declares them. Fields not listed take their defaults and don't keep what
    // `value` held before.
    value = RenameProposal{
        json::requiredString(in, "originalURL"),  json::requiredString(in, "proposedStem"),
        json::requiredString(in, "fileExtension"), json::requiredString(in, "extractedText"),
        json::requiredString(in, "nameLanguage"), json::requiredBool(in, "usedLanguageModel"),
    };
    // Optional: a proposal without it is applied without the identity check.
    if (const auto found = in.find("sourceSignature"); found != in.end() && found->is_object()) {
        const auto& signature = *found;
        // A signature with a missing or mistyped device or inode is ignored as a whole and doesn't
        // fail the record. The inode must be unsigned, which a parsed negative number is not,
        // while the device may carry a sign.
        if (signature.contains("device") && signature["device"].is_number_integer() &&
            signature.contains("inode") && signature["inode"].is_number_unsigned()) {
            FileSignature read{signature["device"].get<std::int64_t>(),
                               signature["inode"].get<std::uint64_t>(), std::nullopt};
            // A missing or mistyped birth time leaves the field empty, but device and inode are
            // still used.
            if (signature.contains("birthNanoseconds") && signature["birthNanoseconds"].is_number_integer()) {
                read.birthNanoseconds = signature["birthNanoseconds"].get<std::int64_t>();
            }
            value.sourceSignature = read;
        }
    }
}

} // namespace quillory
