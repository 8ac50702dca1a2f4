// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropAcceptance.h"

#include "FileURI.h"

#include <QMimeData>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t kMaxKeptExtensionBytes = 32; // a longer "extension" is just part of the name

// Cuts `name` to at most `limit` UTF-8 bytes at a grapheme boundary.
QString cappedToBytes(const QString& name, std::size_t limit) {
    if (static_cast<std::size_t>(name.toUtf8().size()) <= limit) {
        return name;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype fits = 0;
    for (qsizetype boundary = graphemes.toNextBoundary(); boundary > 0;
         boundary = graphemes.toNextBoundary()) {
        if (static_cast<std::size_t>(name.left(boundary).toUtf8().size()) > limit) {
            break;
        }
        fits = boundary;
    }
    return name.left(fits);
}

} // namespace

QStringList acceptedDragTypes() {
    return {QStringLiteral("text/uri-list"),
            QStringLiteral("image/png"),
            QStringLiteral("image/tiff"),
            QStringLiteral("image/jpeg"),
            QStringLiteral("application/x-qt-image"),
            QString::fromLatin1(kDirectSaveFormat)};
}

bool acceptsDrag(const QMimeData& mimeData) {
    const QStringList types = acceptedDragTypes();
    return std::any_of(types.begin(), types.end(),
                       [&](const QString& type) { return mimeData.hasFormat(type); });
}

std::vector<std::filesystem::path> fileURLs(const QMimeData& mimeData) {
    if (!mimeData.hasFormat(QStringLiteral("text/uri-list"))) {
        return {};
    }
    return localPathsFromURIList(mimeData.data(QStringLiteral("text/uri-list")));
}

bool containsFilePromises(const QMimeData& mimeData) {
    return mimeData.hasFormat(QString::fromLatin1(kDirectSaveFormat));
}

std::vector<std::filesystem::path> usableLocalFiles(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> usable;
    for (const auto& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            continue;
        }
        const bool file = S_ISREG(info.st_mode) && info.st_size > 0 &&
                          ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
        const bool folder =
            S_ISDIR(info.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) == 0;
        if (file || folder) {
            usable.push_back(path);
        }
    }
    return usable;
}

QString droppedImageTimestamp(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
}

std::optional<std::string> sanitizedPromiseName(const QByteArray& offered) {
    QByteArray bytes = offered;
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        bytes.truncate(nul);
    }
    if (const qsizetype slash = bytes.lastIndexOf('/'); slash >= 0) {
        bytes = bytes.mid(slash + 1);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8(bytes);
    if (utf8.hasError()) {
        name = QString::fromLatin1(bytes);
    }
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return std::nullopt;
    }
    if (static_cast<std::size_t>(name.toUtf8().size()) > kMaxFileNameBytes) {
        // Keep a short extension and shorten the rest, so the file still opens with the right program.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        const std::size_t extensionBytes = static_cast<std::size_t>(extension.toUtf8().size());
        if (!extension.isEmpty() && extensionBytes <= kMaxKeptExtensionBytes) {
            name = cappedToBytes(name.left(dot), kMaxFileNameBytes - extensionBytes) + extension;
        } else {
            name = cappedToBytes(name, kMaxFileNameBytes);
        }
    }
    return name.toStdString();
}

std::optional<OfferedPicture> offeredPicture(const QMimeData& mimeData) {
    static const std::array<std::pair<const char*, DroppedPictureType>, 3> kTypes{{
        {"image/png", DroppedPictureType::png},
        {"image/tiff", DroppedPictureType::tiff},
        {"image/jpeg", DroppedPictureType::jpeg},
    }};
    for (const auto& [mimeType, type] : kTypes) {
        if (mimeData.hasFormat(QLatin1String(mimeType))) {
            return OfferedPicture{QLatin1String(mimeType), type};
        }
    }
    return std::nullopt;
}

namespace {

// The picture type of `bytes` by their signature.
std::optional<DroppedPictureType> sniffedPictureType(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        return DroppedPictureType::png;
    }
    if (bytes.startsWith("\xff\xd8\xff")) {
        return DroppedPictureType::jpeg;
    }
    if (bytes.startsWith(QByteArrayView("II*\0", 4)) || bytes.startsWith(QByteArrayView("MM\0*", 4))) {
        return DroppedPictureType::tiff;
    }
    return std::nullopt;
}

// The first data: address in a uri-list (or a text/x-moz-url converted to one: address, then title).
std::optional<QByteArray> firstDataURI(const QByteArray& list) {
    for (const QByteArray& entry : list.split('\n')) {
        const QByteArray line = entry.trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        if (line.size() >= 5 && QByteArrayView(line).first(5).compare("data:", Qt::CaseInsensitive) == 0) {
            return line;
        }
        return std::nullopt; // only the first address counts, as for files
    }
    return std::nullopt;
}

} // namespace

DataURIPicture dataURIPicture(QByteArrayView uri, std::size_t limit) {
    DataURIPicture result;
    if (uri.size() < 5 || uri.first(5).compare("data:", Qt::CaseInsensitive) != 0) {
        return result;
    }
    const qsizetype comma = uri.indexOf(',');
    if (comma < 0) {
        result.outcome = DataURIPicture::Outcome::unsupported;
        return result;
    }
    const QByteArrayView header = uri.sliced(5, comma - 5);
    const QByteArrayView payload = uri.sliced(comma + 1);
    const bool base64 = header.size() >= 7 && header.last(7).compare(";base64", Qt::CaseInsensitive) == 0;
    // Nothing is decoded that plainly passes the limit: base64 takes four characters for three bytes, a
    // percent escape three for one. (Line breaks and escaped padding make the text a little longer: the
    // exact size is checked once decoded.)
    const std::size_t least = base64 ? static_cast<std::size_t>(payload.size()) / 4 * 3
                                     : static_cast<std::size_t>(payload.size()) / 3;
    if (least > limit + limit / 8 + 16) {
        result.outcome = DataURIPicture::Outcome::tooLarge;
        return result;
    }
    QByteArray bytes;
    if (base64) {
        // Addresses may carry line breaks or percent-escaped padding; nothing else may stray in.
        QByteArray text = QByteArray::fromPercentEncoding(payload.toByteArray());
        text.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
        auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            result.outcome = DataURIPicture::Outcome::unsupported;
            return result;
        }
        bytes = std::move(*decoded);
    } else {
        bytes = QByteArray::fromPercentEncoding(payload.toByteArray());
    }
    if (static_cast<std::size_t>(bytes.size()) > limit) {
        result.outcome = DataURIPicture::Outcome::tooLarge;
        return result;
    }
    const std::optional<DroppedPictureType> type = sniffedPictureType(bytes);
    if (!type) {
        result.outcome = DataURIPicture::Outcome::unsupported;
        return result;
    }
    result.outcome = DataURIPicture::Outcome::picture;
    result.picture.type = *type;
    result.picture.bytes.assign(bytes.begin(), bytes.end());
    return result;
}

DataURIPicture dataURIPicture(const QMimeData& mimeData, std::size_t limit) {
    std::optional<QByteArray> uri;
    if (mimeData.hasFormat(QStringLiteral("text/uri-list"))) {
        uri = firstDataURI(mimeData.data(QStringLiteral("text/uri-list")));
    }
    if (!uri && mimeData.hasFormat(QStringLiteral("text/x-moz-url"))) {
        // UTF-16: the address, a line break, the title.
        const QByteArray raw = mimeData.data(QStringLiteral("text/x-moz-url"));
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
        uri = firstDataURI(text.toLatin1());
    }
    return uri ? dataURIPicture(*uri, limit) : DataURIPicture{};
}

std::string droppedPictureStem(const QDateTime& when) {
    return "Dropped Image " + droppedImageTimestamp(when).toStdString();
}

} // namespace quillory
