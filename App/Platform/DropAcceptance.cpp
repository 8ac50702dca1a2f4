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

std::string droppedPictureStem(const QDateTime& when) {
    return "Dropped Image " + droppedImageTimestamp(when).toStdString();
}

} // namespace quillory
