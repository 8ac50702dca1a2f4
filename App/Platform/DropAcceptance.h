// SPDX-License-Identifier: GPL-3.0-or-later
// What the island accepts from a drag, and the pieces of turning a drop into local files: file URLs are
// used in place, a promised file (the X11 direct-save protocol) is received into a fresh folder in the
// Inbox, and raw image data is saved there as a PNG file. Dropped URIs and offered names come from other
// programs: they are parsed byte-exactly, only local files and folders pass, and an offered name is reduced
// to one plain file name before it touches the file system.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

namespace quillory {

inline constexpr const char* kDirectSaveFormat = "XdndDirectSave0";

// MIME types a drop target registers, in order of preference: file URLs, raw images, direct-save promises.
[[nodiscard]] QStringList acceptedDragTypes();

// True when the drag offers one of the accepted types: what a drop target asks when a drag enters.
[[nodiscard]] bool acceptsDrag(const QMimeData& mimeData);

// The local file paths named by the drop's uri-list, in order, without looking at the file system: other
// schemes, other hosts, relative paths and malformed entries are left out. Cheap enough for a drag entering.
[[nodiscard]] std::vector<std::filesystem::path> fileURLs(const QMimeData& mimeData);

// True when the drag offers a file through the direct-save protocol.
[[nodiscard]] bool containsFilePromises(const QMimeData& mimeData);

// The paths that name an existing regular file or folder (following symbolic links; a broken link, a
// device, socket or FIFO is left out), in order. Touches the file system: call it off the GUI thread.
[[nodiscard]] std::vector<std::filesystem::path>
usableLocalFiles(const std::vector<std::filesystem::path>& paths);

// "yyyy-MM-dd HH.mm.ss" of a local date and time.
[[nodiscard]] QString droppedImageTimestamp(const QDateTime& when);

// A file name for a promised file from the name the source offers (bytes, UTF-8 or else Latin-1): only the
// last path component, without control characters, trimmed, capped at 255 bytes on a character boundary.
// Absent when nothing usable is left ("", ".", "..").
[[nodiscard]] std::optional<std::string> sanitizedPromiseName(const QByteArray& offered);

// Picture data read out of a drop: encoded bytes of some image type, or an in-process picture.
struct DroppedImage {
    QByteArray encoded;
    QImage image;
    [[nodiscard]] bool isEmpty() const { return encoded.isEmpty() && image.isNull(); }
};

// Reads the raw picture a drop offers (PNG, then TIFF, then JPEG, then any other picture type Qt knows);
// empty when there is none. Reads the drop's data: call it while the drop event is being handled.
[[nodiscard]] DroppedImage droppedImage(const QMimeData& mimeData);

// Saves a dropped picture as "Dropped Image <timestamp>.png" in `inbox` (created with its parents when
// needed); a name already taken, also by a drop in the same second, gets "_2", "_3", ... Decodes and
// encodes: call it off the GUI thread. Absent when the picture does not decode, is too large, or can't be
// written; nothing is left behind then.
[[nodiscard]] std::optional<std::filesystem::path>
saveDroppedImage(const DroppedImage& image, const std::filesystem::path& inbox, const QDateTime& when);

} // namespace quillory
