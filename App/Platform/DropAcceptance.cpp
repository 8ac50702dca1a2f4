// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropAcceptance.h"

#include "FileError.h"
#include "FileURI.h"
#include "ImageData.h"
#include "OutputNaming.h"
#include "PixelBudget.h"
#include "PrivateFiles.h"

#include <QImageReader>
#include <QMimeData>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t kMaxKeptExtensionBytes = 32; // a longer "extension" is just part of the name
constexpr int kMaxNameAttempts = 10'000;           // names tried before a save gives up
constexpr qsizetype kMaxDroppedImageBytes = 512LL * 1024 * 1024;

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

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    bool close() {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Writes `bytes` to a hidden temporary file in `folder`; the caller moves it to its name or removes it.
std::optional<std::filesystem::path> writeTemporary(const std::filesystem::path& folder,
                                                    const QByteArray& bytes) {
    std::string pattern = (folder / ".dropped-XXXXXX").string();
    FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return std::nullopt;
    }
    const bool written = writeAll(file.get(), bytes); // mkostemp made it 0600: the user's alone
    if (!file.close() || !written) {
        ::unlink(pattern.c_str());
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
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
        if (::stat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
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

DroppedImage droppedImage(const QMimeData& mimeData) {
    const QStringList formats = mimeData.formats();
    const auto bytesOf = [&](const QString& format) {
        QByteArray bytes = mimeData.data(format);
        return bytes.size() > kMaxDroppedImageBytes ? QByteArray() : bytes;
    };
    for (const char* format : {"image/png", "image/tiff", "image/jpeg"}) {
        if (formats.contains(QLatin1String(format))) {
            if (QByteArray bytes = bytesOf(QLatin1String(format)); !bytes.isEmpty()) {
                return DroppedImage{std::move(bytes), {}};
            }
        }
    }
    // A picture handed over inside this process is already decoded; asking a drop from another program
    // for it would decode on this thread, so only its encoded forms are read there.
    if (formats.contains(QLatin1String("application/x-qt-image"))) {
        QImage image = qvariant_cast<QImage>(mimeData.imageData());
        if (!image.isNull()) {
            return DroppedImage{{}, std::move(image)};
        }
    }
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    for (const QString& format : formats) {
        if (format.startsWith(QLatin1String("image/")) && readable.contains(format.toLatin1())) {
            if (QByteArray bytes = bytesOf(format); !bytes.isEmpty()) {
                return DroppedImage{std::move(bytes), {}};
            }
        }
    }
    return {};
}

std::optional<std::filesystem::path>
saveDroppedImage(const DroppedImage& image, const std::filesystem::path& inbox, const QDateTime& when) {
    // The user asked for this picture to be kept: the whole decode budget applies, not the smaller cap on
    // pictures made for other programs on request.
    const QByteArray png = image.encoded.isEmpty()
                               ? ImageData::pngDataFromImage(image.image, kMaxDecodePixels)
                               : ImageData::pngDataFromEncoded(image.encoded, kMaxDecodePixels);
    if (png.isEmpty()) {
        return std::nullopt;
    }
    if (PrivateFiles::createFolders(inbox) != 0) {
        return std::nullopt;
    }
    const std::optional<std::filesystem::path> temporary = writeTemporary(inbox, png);
    if (!temporary) {
        return std::nullopt;
    }
    const std::string stem = "Dropped Image " + droppedImageTimestamp(when).toStdString();
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        const std::filesystem::path destination = OutputNaming::uniqueURL(inbox, stem, "png");
        try {
            OutputNaming::moveWithoutOverwriting(*temporary, destination);
            return destination;
        } catch (const FileError& failure) {
            if (failure.code() != FileError::Code::fileWriteFileExists) {
                break;
            }
        }
    }
    ::unlink(temporary->c_str());
    return std::nullopt;
}

} // namespace quillory
