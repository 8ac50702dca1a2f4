// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContentType.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

// Turns a file, a file-name extension or a MIME name into a MIME type plus type identifier, and
// tells which family the type belongs to. The three factories end in make(), which pairs the
// canonical name from Qt's MIME database with an identifier from the fixed table. The family tests
// start from the stored MIME name and look the type up again when they need its ancestors. Table
// lookups take the first matching row, so row order matters.
struct IdentifierEntry {
    std::string_view mimeType;
    std::string_view identifier;
};

// MIME name -> type identifier. Only the types the engines branch on need an identifier.
constexpr std::array<IdentifierEntry, 24> kIdentifiers{{
    {"image/jpeg", "public.jpeg"},
    {"image/png", "public.png"},
    {"image/webp", "org.webmproject.webp"},
    {"image/heic", "public.heic"},
    {"image/heif", "public.heif"},
    {"image/heic-sequence", "public.heics"},
    {"image/heif-sequence", "public.heifs"},
    {"image/avif", "public.avif"},
    {"image/gif", "com.compuserve.gif"},
    {"image/tiff", "public.tiff"},
    {"image/bmp", "com.microsoft.bmp"},
    {"image/jxl", "public.jpeg-xl"},
    {"image/svg+xml", "public.svg-image"},
    {"image/x-icon", "com.microsoft.ico"},
    {"image/vnd.microsoft.icon", "com.microsoft.ico"},
    {"application/pdf", "com.adobe.pdf"},
    {"video/mp4", "public.mpeg-4"},
    {"video/quicktime", "com.apple.quicktime-movie"},
    {"video/x-m4v", "com.apple.m4v-video"},
    {"video/x-matroska", "org.matroska.mkv"},
    {"video/webm", "org.webmproject.webm"},
    {"video/x-msvideo", "public.avi"},
    {"video/mpeg", "public.mpeg"},
    {"video/3gpp", "public.3gpp"},
}};

// Tries the canonical name against the whole table before any alias, so a type that the database
// files under another main name than the table still finds its row. The result is empty when
// neither matches.
std::string identifierFor(const QMimeType& type) {
    const std::string name = type.name().toStdString();
    for (const auto& entry : kIdentifiers) {
        if (entry.mimeType == name) {
            return std::string(entry.identifier);
        }
    }
    for (const QString& alias : type.aliases()) {
        const std::string aliasName = alias.toStdString();
        for (const auto& entry : kIdentifiers) {
            if (entry.mimeType == aliasName) {
                return std::string(entry.identifier);
            }
        }
    }
    return {};
}

// QMimeDatabase is documented as thread-safe; one instance per thread keeps lookups free of contention.
QMimeDatabase& database() {
    thread_local QMimeDatabase db;
    return db;
}

ContentType make(const QMimeType& type) {
    return ContentType{type.name().toStdString(), identifierFor(type)};
}

} // namespace

// O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe, and O_NOCTTY keeps
// a terminal from becoming the controlling one.
std::optional<ContentType> ContentType::ofFile(const std::filesystem::path& path) {
    // Open first: a file we may not read has no content type (the caller then falls back to the name).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    // The outcome is kept in a variable so that the descriptor is closed before either return
    // below.
    const bool statted = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!statted) {
        return std::nullopt;
    }
    // A folder (or a pipe, socket or device) has a type of its own, so its name never makes it an image or
    // a video: "Album.png" may well be a folder of pictures.
    if (!S_ISREG(info.st_mode)) {
        const char* name = S_ISDIR(info.st_mode)    ? "inode/directory"
                           : S_ISFIFO(info.st_mode) ? "inode/fifo"
                           : S_ISSOCK(info.st_mode) ? "inode/socket"
                           : S_ISCHR(info.st_mode)  ? "inode/chardevice"
                                                    : "inode/blockdevice";
        const QMimeType special = database().mimeTypeForName(QString::fromLatin1(name));
        if (!special.isValid()) {
            return std::nullopt;
        }
        return make(special);
    }
    const QMimeType type =
        database().mimeTypeForFile(QString::fromStdString(path.string()), QMimeDatabase::MatchDefault);
    // For unrecognised content Qt returns its default type, application/octet-stream, which is
    // valid and so still yields a value here.
    if (!type.isValid()) {
        return std::nullopt;
    }
    return make(type);
}

std::optional<ContentType> ContentType::forExtension(std::string_view extension) {
    if (extension.empty()) {
        return std::nullopt;
    }
    std::string lower(extension);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The database matches whole file names, so a dummy stem is put in front: "JPG" becomes
    // "x.jpg". This call gives an empty list for an unknown name, where the single-result lookup
    // would give the default type.
    const QList<QMimeType> types =
        database().mimeTypesForFileName(QStringLiteral("x.") + QString::fromStdString(lower));
    if (types.isEmpty()) {
        return std::nullopt;
    }
    // When several types claim the extension, the first one listed wins.
    return make(types.first());
}

std::optional<ContentType> ContentType::forMimeType(std::string_view mimeType) {
    const QMimeType type = database().mimeTypeForName(QString::fromUtf8(mimeType.data(), qsizetype(mimeType.size())));
    if (!type.isValid()) {
        return std::nullopt;
    }
    return make(type);
}

std::optional<std::string> ContentType::mimeTypeForIdentifier(std::string_view identifier) {
    // Two rows share "com.microsoft.ico", so that identifier yields "image/x-icon", the earlier
    // one. The name comes straight from the table and may be an alias of the database's canonical
    // name.
    for (const auto& entry : kIdentifiers) {
        if (entry.identifier == identifier) {
            return std::string(entry.mimeType);
        }
    }
    return std::nullopt;
}

bool ContentType::conformsTo(std::string_view other) const {
    const QMimeType type = database().mimeTypeForName(QString::fromStdString(mimeType));
    if (!type.isValid()) {
        // A name the database doesn't know has no hierarchy, so it conforms to itself alone.
        return mimeType == other;
    }
    return type.inherits(QString::fromUtf8(other.data(), qsizetype(other.size())));
}

bool ContentType::isPDF() const { return conformsTo("application/pdf"); }

bool ContentType::isMovie() const {
    // With position 0, rfind can match only at the start, which makes this a prefix test that
    // needs no database lookup.
    if (mimeType.rfind("video/", 0) == 0) {
        return true;
    }
    // Catches types whose own name lies outside "video/" but which inherit, directly or through
    // other types, from one inside it.
    const QMimeType type = database().mimeTypeForName(QString::fromStdString(mimeType));
    for (const QString& parent : type.allAncestors()) {
        if (parent.startsWith(QStringLiteral("video/"))) {
            return true;
        }
    }
    return false;
}

// Works like isMovie() with the "image/" prefix, so "image/svg+xml" counts as an image by its name
// alone.
bool ContentType::isImage() const {
    if (mimeType.rfind("image/", 0) == 0) {
        return true;
    }
    const QMimeType type = database().mimeTypeForName(QString::fromStdString(mimeType));
    for (const QString& parent : type.allAncestors()) {
        if (parent.startsWith(QStringLiteral("image/"))) {
            return true;
        }
    }
    return false;
}

} // namespace quillory
