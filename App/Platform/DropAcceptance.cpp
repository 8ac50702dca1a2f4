// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropAcceptance.h"

#include "FileURI.h"

#include <QMimeData>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

// Decides what a drop offers and turns it into something usable: local paths sorted into usable
// and skipped, a cleaned file name for a promised file, or a picture embedded in a data: address.
// Such an address can be decoded whole by dataURIPicture, or piece by piece by URIListReader,
// which is fed until it wants no more and then asked once for its result. Both hold the decoded
// bytes to a size limit and take the picture's type from its signature, not from the type the
// address declares.
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t kMaxKeptExtensionBytes = 32; // a longer "extension" is just part of the name

// Cuts `name` to at most `limit` UTF-8 bytes at a grapheme boundary.
QString cappedToBytes(const QString& name, std::size_t limit) {
    if (static_cast<std::size_t>(name.toUtf8().size()) <= limit) {
        return name;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype fits = 0;
    // Tries longer and longer prefixes and keeps the last that fits. With a limit of 4, a one-byte
    // letter followed by two two-byte letters is cut to 3 bytes, since the third letter would make
    // 5. If the first grapheme alone is too long, the result is empty.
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

// One known format is enough, and no data is fetched, so a drag can be accepted whose content
// later turns out to be unusable.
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

// Sorts the paths by what stat and the access checks say, without opening a file; opening a pipe,
// for one, could block. Both lists keep the order of the input, and a path given twice is reported
// twice. The answer holds for this moment, so a later open can still fail.
LocalFileCheck checkLocalFiles(const std::vector<std::filesystem::path>& paths) {
    LocalFileCheck check;
    using Reason = SkippedFile::Reason;
    for (const auto& path : paths) {
        struct stat info {};
        std::optional<Reason> reason;
        // stat follows symbolic links, so a link is judged by its target and a dangling one counts
        // as missing. EACCES here means that a folder on the way cannot be searched, not that the
        // file itself is closed to reading.
        if (::stat(path.c_str(), &info) != 0) {
            reason = errno == EACCES ? Reason::unreadable : Reason::missing;
        } else if (S_ISFIFO(info.st_mode)) {
            reason = Reason::pipe;
        } else if (S_ISSOCK(info.st_mode)) {
            reason = Reason::socket;
        } else if (S_ISREG(info.st_mode)) {
            // AT_EACCESS checks with the effective user and group, the ones an open would use. As
            // this comes before the size test, an empty file without read permission is reported
            // as unreadable.
            if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
                reason = Reason::unreadable;
            } else if (info.st_size == 0) {
                reason = Reason::empty;
            }
        } else if (S_ISDIR(info.st_mode)) {
            // A folder needs both rights: reading lists its names, searching reaches the entries
            // behind them.
            if (::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) != 0) {
                reason = Reason::unreadable;
            }
        } else {
            reason = Reason::device; // character and block devices
        }
        if (reason) {
            check.skipped.push_back(SkippedFile{path, *reason});
        } else {
            check.usable.push_back(path);
        }
    }
    return check;
}

std::vector<std::filesystem::path> usableLocalFiles(const std::vector<std::filesystem::path>& paths) {
    return checkLocalFiles(paths).usable;
}

QString droppedImageTimestamp(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
}

// Reduces the name offered by the drag source to a single path component of at most 255 bytes, or
// none if nothing usable is left. The steps depend on their order: the name ends at the first NUL,
// and the last slash is looked for in what remains, so "a/b", NUL, "c/d" gives "b".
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
    // Bytes that are not valid UTF-8 are read as Latin-1, where each byte has a character, so the
    // name survives with perhaps odd letters.
    if (utf8.hasError()) {
        name = QString::fromLatin1(bytes);
    }
    // Control characters go before the trimming and the tests for "." and "..", so that a name
    // cannot turn into one of these after it was tested.
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return std::nullopt;
    }
    if (static_cast<std::size_t>(name.toUtf8().size()) > kMaxFileNameBytes) {
        // Keep a short extension and shorten the rest, so the file still opens with the right program.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A dot in first place starts a hidden file's name, not an extension, hence the test for
        // more than 0.
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        const std::size_t extensionBytes = static_cast<std::size_t>(extension.toUtf8().size());
        if (!extension.isEmpty() && extensionBytes <= kMaxKeptExtensionBytes) {
            // A name of 296 letters plus ".png" keeps 251 letters and the 4 bytes of the
            // extension, 255 in all.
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
    // The table's order is the preference when several formats are offered: PNG, then TIFF, then
    // JPEG. The format's presence is all that is tested here.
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
    // The two byte orders of TIFF. The lengths are given explicitly because the signatures contain
    // a NUL, which would end a plain C string early.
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

URIListReader::URIListReader(std::size_t pictureLimit, std::size_t listLimit)
    : pictureLimit_(pictureLimit), listLimit_(listLimit) {}

// Room for the encoded text of a picture at the limit: four characters for three bytes, a
// sixteenth of the limit for line breaks and escapes, and 64 KiB for the header. A limit of 3 MiB
// (3145728) gives 4194304 + 196608 + 65536 = 4456448.
std::size_t URIListReader::encodedLimit(std::size_t pictureLimit) {
    return pictureLimit / 3 * 4 + pictureLimit / 16 + 64 * 1024;
}

// Ends the reading and drops the bytes decoded so far. finish() looks at failed_ before it looks
// at the picture, so bytes put after a failure do not bring the picture back.
void URIListReader::fail(DataURIPicture::Outcome outcome) {
    failed_ = outcome;
    mode_ = Mode::ended;
    picture_ = {};
}

// The limit is tested before the byte is stored: a picture of exactly the limit passes, and one
// byte more fails it.
void URIListReader::put(std::uint8_t byte) {
    if (picture_.size() >= pictureLimit_) {
        fail(DataURIPicture::Outcome::tooLarge);
        return;
    }
    picture_.push_back(byte);
}

// Takes the next piece of the text, which may be cut anywhere, and returns false once more input
// would change nothing. The mode moves from undecided to list, base64 or percent, and from there
// to ended; until a mode is chosen, the pieces gather in pending_.
bool URIListReader::feed(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (mode_) {
    case Mode::undecided:
        pending_.append(text);
        decide();
        break;
    case Mode::list:
        // Tested before appending, so the pending text does not grow past the limit in this mode.
        // An oversized list is dropped whole and not cut, since a cut could leave half an address.
        if (pending_.size() + text.size() > listLimit_) {
            listTooLarge_ = true;
            mode_ = Mode::ended;
            pending_.clear();
            break;
        }
        pending_.append(text);
        break;
    case Mode::base64:
    case Mode::percent:
        decode(text);
        break;
    case Mode::ended:
        break;
    }
    return mode_ != Mode::ended;
}

// Finds the first entry (past comment lines): a data: address, once its header is in, is decoded from then
// on; anything else makes the whole text a list of addresses.
void URIListReader::decide() {
    constexpr std::size_t kHeaderLimit = 64 * 1024;
    // The scan starts over at the beginning on each call, because nothing is taken from pending_
    // until a mode is chosen. An address cut into "da" and "ta:" is therefore recognised when the
    // second piece arrives.
    std::size_t at = 0;
    while (true) {
        while (at < pending_.size() && std::isspace(static_cast<unsigned char>(pending_[at])) != 0) {
            ++at;
        }
        if (at < pending_.size() && pending_[at] == '#') {
            const auto end = pending_.find('\n', at);
            if (end == std::string::npos) {
                if (pending_.size() > kHeaderLimit) {
                    mode_ = Mode::list; // a comment without end: no data: address follows it soon
                }
                return; // the comment goes on
            }
            at = end + 1;
            continue;
        }
        break;
    }
    const std::string_view rest = std::string_view(pending_).substr(at);
    const bool data =
        rest.size() >= 5 && QByteArrayView(rest.data(), 5).compare("data:", Qt::CaseInsensitive) == 0;
    if (!data) {
        // Five characters, or a line break before them, settle that this is no data: address. With
        // less, as in "dat", the next piece may still complete it, so the mode stays open.
        const bool known = rest.size() >= 5 || rest.find('\n') != std::string_view::npos;
        if (known || pending_.size() > kHeaderLimit) {
            mode_ = Mode::list;
            // The undecided mode appends without a limit of its own, so the list limit is applied
            // here to what has gathered.
            if (pending_.size() > listLimit_) {
                listTooLarge_ = true;
                mode_ = Mode::ended;
                pending_.clear();
            }
        }
        return;
    }
    const auto comma = rest.find(',');
    const auto lineEnd = rest.find('\n');
    // The comma must come on the address's own line; one after the line break belongs to something
    // else. With neither in sight the header may go on in the next piece, up to the header limit.
    if (comma == std::string_view::npos || (lineEnd != std::string_view::npos && lineEnd < comma)) {
        if (lineEnd != std::string_view::npos || rest.size() > kHeaderLimit) {
            fail(DataURIPicture::Outcome::unsupported); // no header's end in the entry
        }
        return;
    }
    const QByteArrayView header(rest.data() + 5, static_cast<qsizetype>(comma - 5));
    const bool base64 = header.size() >= 7 && header.last(7).compare(";base64", Qt::CaseInsensitive) == 0;
    mode_ = base64 ? Mode::base64 : Mode::percent;
    // A copy, because rest is a view into pending_, which is cleared before the payload is
    // decoded.
    const std::string payload(rest.substr(comma + 1));
    pending_.clear();
    decode(payload);
}

void URIListReader::decode(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (const char raw : text) {
        // Tested for each character, since a put() for the one before may have hit the limit and
        // ended the reading.
        if (mode_ == Mode::ended) {
            return;
        }
        // This looks at the raw character, before escapes are decoded: a real line break ends the
        // address, while an escaped %0A is part of its content.
        if (raw == '\n' && escape_.empty()) {
            mode_ = Mode::ended; // the entry ends; what follows is not looked at
            return;
        }
        char c = raw;
        if (!escape_.empty() || c == '%') {
            // The escape is gathered in a member, so one cut between two pieces, "%3" and then
            // "D", is still decoded. finish() treats an escape left incomplete as an error.
            escape_ += c;
            if (escape_.size() < 3) {
                continue;
            }
            const int high = hex(escape_[1]);
            const int low = hex(escape_[2]);
            if (high < 0 || low < 0) {
                if (mode_ == Mode::base64) {
                    fail(DataURIPicture::Outcome::unsupported);
                    return;
                }
                for (const char kept : escape_) { // kept as it is, as a lenient reader of addresses does
                    put(static_cast<std::uint8_t>(kept));
                }
                escape_.clear();
                continue;
            }
            escape_.clear();
            // "%3D" gives 3 * 16 + 13 = 61, the "=" sign, which then goes through the base64 steps
            // below like an unescaped one.
            c = static_cast<char>(high * 16 + low);
        }
        if (mode_ == Mode::percent) {
            put(static_cast<std::uint8_t>(c));
            continue;
        }
        // base64: spaces and line breaks are left out; padding ends the quads.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        if (c == '=') {
            padded_ = true;
            continue;
        }
        int value = -1;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        }
        // A character outside the alphabet fails the picture, and so does a further value after
        // padding, as padding can stand only at the end.
        if (value < 0 || padded_) {
            fail(DataURIPicture::Outcome::unsupported);
            return;
        }
        // Four values of 6 bits make three bytes. "TWFu" has the values 19, 22, 5 and 46, which
        // join to 0x4D616E and are stored as 0x4D, 0x61 and 0x6E. The casts to a byte drop the
        // higher bits.
        bits_ = (bits_ << 6) | static_cast<std::uint32_t>(value);
        if (++count_ == 4) {
            put(static_cast<std::uint8_t>(bits_ >> 16));
            put(static_cast<std::uint8_t>(bits_ >> 8));
            put(static_cast<std::uint8_t>(bits_));
            bits_ = 0;
            count_ = 0;
        }
    }
}

// Closes the reading and builds the result from the mode reached. To be called once, after the
// last feed(): the leftover bits are flushed and the picture's bytes are moved out.
URIListReader::Result URIListReader::finish() {
    Result result;
    result.listTooLarge = listTooLarge_;
    // Still undecided here means the text ended early, for example a list shorter than five
    // characters or comments alone; it is read as a list unless it starts as a data: address.
    if (mode_ == Mode::list || (mode_ == Mode::undecided && !failed_)) {
        const bool data = [&] {
            const auto at = pending_.find_first_not_of(" \t\r\n");
            return at != std::string::npos && pending_.size() - at >= 5 &&
                   QByteArrayView(pending_.data() + at, 5).compare("data:", Qt::CaseInsensitive) == 0;
        }();
        if (data) {
            result.picture.outcome = DataURIPicture::Outcome::unsupported; // its header never ended
        } else {
            result.files =
                localPathsFromURIList(QByteArray(pending_.data(), static_cast<qsizetype>(pending_.size())));
        }
        return result;
    }
    if (failed_) {
        result.picture.outcome = *failed_;
        return result;
    }
    // The bits left of the last quad: two characters make a byte, three two; one alone is no base64.
    if (count_ == 1 || !escape_.empty()) {
        result.picture.outcome = DataURIPicture::Outcome::unsupported;
        return result;
    }
    // Two values hold 12 bits, of which the last 4 are filler: "TQ" is 19 * 64 + 16 = 1232, and
    // shifted by 4 that is 77, "M". Three hold 18 bits with 2 of filler. Going by the count lets
    // text without its padding pass too.
    if (count_ == 2) {
        put(static_cast<std::uint8_t>(bits_ >> 4));
    } else if (count_ == 3) {
        put(static_cast<std::uint8_t>(bits_ >> 10));
        put(static_cast<std::uint8_t>(bits_ >> 2));
    }
    count_ = 0;
    // Asked again, because the bytes just flushed may have been the ones that passed the limit.
    if (failed_) {
        result.picture.outcome = *failed_;
        return result;
    }
    // Eight bytes are enough for the longest signature, that of PNG. The array borrows the
    // picture's memory without copying, so the type has to be found before the bytes are moved out
    // below.
    const QByteArray head =
        QByteArray::fromRawData(reinterpret_cast<const char*>(picture_.data()),
                                static_cast<qsizetype>(std::min<std::size_t>(picture_.size(), 8)));
    const std::optional<DroppedPictureType> type = sniffedPictureType(head);
    if (!type) {
        result.picture.outcome = DataURIPicture::Outcome::unsupported;
        return result;
    }
    result.picture.outcome = DataURIPicture::Outcome::picture;
    result.picture.picture.type = *type;
    result.picture.picture.bytes = std::move(picture_);
    return result;
}

// Decodes an address that is already whole in memory. Anything that does not start with "data:"
// gives the default result, while an address that does start so but cannot be used gets an outcome
// that tells why.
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
    // The slack of an eighth plus 16 keeps borderline cases for the exact check. With a limit of
    // 800 the bound is 916: a base64 payload of 1224 characters counts as 918 and is refused here,
    // one of 1220 counts as 915 and is decoded.
    if (least > limit + limit / 8 + 16) {
        result.outcome = DataURIPicture::Outcome::tooLarge;
        return result;
    }
    QByteArray bytes;
    if (base64) {
        // Addresses may carry line breaks or percent-escaped padding; nothing else may stray in.
        QByteArray text = QByteArray::fromPercentEncoding(payload.toByteArray());
        text.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
        // Without this option Qt skips characters that are not base64 and returns whatever the
        // rest decodes to.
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

// Looks in the uri-list first and turns to text/x-moz-url only if no data: address leads that
// list. With neither, the result is the default one.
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
        // A base64 or percent-encoded address is ASCII, so Latin-1 loses nothing of it; the title
        // may be damaged, but it stands after the first line, where the search has already ended.
        uri = firstDataURI(text.toLatin1());
    }
    return uri ? dataURIPicture(*uri, limit) : DataURIPicture{};
}

// The time goes down to seconds, so two pictures dropped within the same second get the same stem.
std::string droppedPictureStem(const QDateTime& when) {
    return "Dropped Image " + droppedImageTimestamp(when).toStdString();
}

} // namespace quillory
