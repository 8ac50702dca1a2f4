// SPDX-License-Identifier: GPL-3.0-or-later
// What the island accepts from a drag, and the pieces of turning a drop into local files: file URIs are
// used in place, a promised file (the X11 direct-save protocol) is received into a fresh folder in the
// Inbox, and raw picture data are saved there by the picture engine, as dropped. Dropped URIs and offered
// names come from other programs: they are parsed byte-exactly, only local files and folders pass, and an
// offered name is reduced to one plain file name before it touches the file system. Picture data are taken
// only in the types the island accepts, and decoded only by the decoder of one of those types.
#pragma once

#include "EngineProtocols.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <cstddef>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

namespace quillory {

inline constexpr const char* kDirectSaveFormat = "XdndDirectSave0";

// MIME types a drop target registers, in order of preference: file URIs, raw images, direct-save promises.
[[nodiscard]] QStringList acceptedDragTypes();

// True when the drag offers one of the accepted types: what a drop target asks when a drag enters.
[[nodiscard]] bool acceptsDrag(const QMimeData& mimeData);

// The local file paths named by the drop's uri-list, in order, without looking at the file system: other
// schemes, other hosts, relative paths and malformed entries are left out. Cheap enough for a drag entering.
[[nodiscard]] std::vector<std::filesystem::path> fileURLs(const QMimeData& mimeData);

// True when the drag offers a file through the direct-save protocol.
[[nodiscard]] bool containsFilePromises(const QMimeData& mimeData);

// A dropped path that is left out, and why.
struct SkippedFile {
    enum class Reason {
        missing, // nothing there (or a broken link)
        empty,   // a file without content
        pipe,    // a FIFO: never opened, as reading one waits for a writer
        socket,
        device,
        unreadable, // this user may not read it
    };
    std::filesystem::path path;
    Reason reason = Reason::missing;

    bool operator==(const SkippedFile&) const = default;
};

struct LocalFileCheck {
    std::vector<std::filesystem::path> usable; // in order
    std::vector<SkippedFile> skipped;          // in order
};

// Sorts paths into those that name a regular file with content or a folder that this user may read
// (following symbolic links) and those left out, with the reason: a broken link, an empty or unreadable
// file, a device, socket or FIFO. Only looks at the paths' facts, never opens them. Every way in applies
// this one rule: drops, and files handed over by a second launch. Touches the file system: call it off the
// GUI thread.
[[nodiscard]] LocalFileCheck checkLocalFiles(const std::vector<std::filesystem::path>& paths);
// The usable paths of checkLocalFiles().
[[nodiscard]] std::vector<std::filesystem::path>
usableLocalFiles(const std::vector<std::filesystem::path>& paths);

// "yyyy-MM-dd HH.mm.ss" of a local date and time.
[[nodiscard]] QString droppedImageTimestamp(const QDateTime& when);

// A file name for a promised file from the name the source offers (bytes, UTF-8 or else Latin-1): only the
// last path component, without control characters, trimmed, capped at 255 bytes on a character boundary.
// Absent when nothing usable is left ("", ".", "..").
[[nodiscard]] std::optional<std::string> sanitizedPromiseName(const QByteArray& offered);

// The most picture data a drop may carry; a larger offer is refused as it arrives ("too large to drop").
// Well above any picture within the pixel budget in its usual encodings, and a bound on what the drop holds
// in memory on its way to the picture engine.
inline constexpr std::size_t kMaxDroppedPictureBytes = 256ULL * 1024 * 1024;

// A picture that a web page shows from a "data:" address (a browser drags the address, not a file).
struct DataURIPicture {
    enum class Outcome {
        none,        // the drop names no data: address
        picture,     // `picture` holds it
        tooLarge,    // its bytes would pass the limit
        unsupported, // not base64 or percent-escaped data, or not a PNG, JPEG or TIFF picture
    };
    Outcome outcome = Outcome::none;
    DroppedPicture picture;
};

// The picture of the first data: address the drop names (its uri-list, or Mozilla's text/x-moz-url as
// browsers offer it), decoded from base64 or percent-escapes. Its bytes decide what it is, whatever type the
// address claims: only PNG, JPEG and TIFF pass, as for picture data offered directly. The encoded length is
// checked against `limit` before anything is decoded.
[[nodiscard]] DataURIPicture dataURIPicture(const QMimeData& mimeData, std::size_t limit);
// The same for one address.
[[nodiscard]] DataURIPicture dataURIPicture(QByteArrayView uri, std::size_t limit);

// A drop's uri-list taken as it arrives, chunk by chunk: the local files it names, or the picture of the
// data: address it starts with, decoded as the address's characters come, so that the address itself is
// never held in memory, only its picture, and the transfer can end as soon as the picture passes its
// limit. The rules are those of fileURLs() and dataURIPicture().
class URIListReader {
public:
    // `pictureLimit`: the most bytes a picture may have; `listLimit`: the most bytes a list of addresses
    // may take.
    URIListReader(std::size_t pictureLimit, std::size_t listLimit);

    // Takes the next bytes. False once no more are needed: the data: address has ended, a limit was passed
    // or the address can't be a picture.
    bool feed(std::span<const std::uint8_t> bytes);

    struct Result {
        std::vector<std::filesystem::path> files; // the local paths named, in order
        DataURIPicture picture;                   // the first entry's picture, if it is a data: address
        bool listTooLarge = false;                // a list of addresses longer than the limit
    };
    // What the bytes fed so far hold.
    [[nodiscard]] Result finish();

    // The most bytes of a uri-list whose first entry is a data: address with a picture of `pictureLimit`
    // bytes: the base64 form of that picture and room for its header and line breaks.
    [[nodiscard]] static std::size_t encodedLimit(std::size_t pictureLimit);

private:
    enum class Mode { undecided, list, base64, percent, ended };
    void decide();
    void decode(std::string_view text);
    void put(std::uint8_t byte);
    void fail(DataURIPicture::Outcome outcome);

    std::size_t pictureLimit_;
    std::size_t listLimit_;
    Mode mode_ = Mode::undecided;
    std::string pending_; // undecided: the bytes so far; list: the whole list
    bool listTooLarge_ = false;
    std::optional<DataURIPicture::Outcome> failed_;
    std::vector<std::uint8_t> picture_;
    std::uint32_t bits_ = 0; // base64: the characters of the current quad
    int count_ = 0;
    bool padded_ = false;
    std::string escape_; // a percent escape under way ("%" and up to two digits)
};

// The picture type a drop offers, in order of preference: PNG, TIFF, JPEG (the MIME type asked for and the
// type declared to the picture engine, which reads the data as what their signature says); none when it
// offers none of them.
struct OfferedPicture {
    QString mimeType;
    DroppedPictureType type;
};
[[nodiscard]] std::optional<OfferedPicture> offeredPicture(const QMimeData& mimeData);

// The name stem of a dropped picture's file: "Dropped Image <timestamp>".
[[nodiscard]] std::string droppedPictureStem(const QDateTime& when);

} // namespace quillory
