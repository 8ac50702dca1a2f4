// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaKind.h"

#include "Cancellation.h"

namespace quillory {

// Sorts files into coarse kinds and maps a kind to the actions it is offered. The type comes from
// the file itself or, failing that, from its extension, and both routes end in the same
// classification. The batch form runs the single-file path for each entry on a pool.
MediaKind mediaKindForType(const std::optional<ContentType>& type) {
    if (!type) {
        return MediaKind::other;
    }
    if (type->isPDF()) {
        return MediaKind::pdf;
    }
    if (type->isMovie()) {
        return MediaKind::video;
    }
    if (type->isImage()) {
        return MediaKind::image;
    }
    return MediaKind::other;
}

MediaKind mediaKindForFile(const std::filesystem::path& path) {
    std::optional<ContentType> type = ContentType::ofFile(path);
    if (!type) {
        std::string extension = path.extension().string();
        // extension() keeps its dot, so ".PNG" is looked up as "PNG"; a name without an extension
        // is looked up as an empty string.
        if (!extension.empty()) {
            extension.erase(0, 1);
        }
        type = ContentType::forExtension(extension);
    }
    return mediaKindForType(type);
}

void mediaKindsForFiles(std::vector<std::filesystem::path> paths, Executor& pool, std::stop_token stop,
                        Completion<std::vector<MediaKind>> done) {
    runDetachedCancellable<std::vector<MediaKind>>(
        pool, std::move(stop),
        [paths = std::move(paths)](std::stop_token token) {
            std::vector<MediaKind> kinds;
            kinds.reserve(paths.size());
            for (const auto& path : paths) {
                // Checked before each file, so a stop takes effect between two files and the kinds
                // gathered so far are dropped.
                checkCancellation(token);
                kinds.push_back(mediaKindForFile(path));
            }
            return kinds;
        },
        std::move(done));
}

std::set<DropActionKind> supportedActions(MediaKind kind) {
    using enum DropActionKind;
    // There is no default label, so a compiler can warn when a new kind has no case here.
    switch (kind) {
    case MediaKind::image:
        return {shelf, cutout, compress, beautify, smartRename};
    case MediaKind::video:
        return {shelf, compress};
    case MediaKind::pdf:
        return {shelf, compress, smartRename};
    case MediaKind::other:
        break;
    }
    return {shelf};
}

} // namespace quillory
