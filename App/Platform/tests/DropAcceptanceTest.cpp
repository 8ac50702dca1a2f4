// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropAcceptance.h"
#include "DragOutMimeData.h"
#include "DropResolver.h"
#include "Engines.h"
#include "FakePictures.h"
#include "FileURI.h"
#include "PlatformTestSupport.h"
#include "PrivateFiles.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace quillory {
namespace {

using test::TestFolder;

// The names are sorted because a directory is listed in no particular order. With the error code,
// a folder that can't be opened gives an empty list instead of an exception.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DropAcceptance, AcceptedTypesInOrderOfPreference) {
    // The order is part of the contract: files that already exist come before picture data, and a
    // promised file comes last.
    EXPECT_EQ(acceptedDragTypes(), (QStringList{"text/uri-list", "image/png", "image/tiff", "image/jpeg",
                                                "application/x-qt-image", "XdndDirectSave0"}));
    QMimeData text;
    text.setText("words");
    EXPECT_FALSE(acceptsDrag(text));
    QMimeData promise;
    // The mere presence of the format marks a promise; its data are empty here and still count.
    promise.setData(kDirectSaveFormat, "");
    EXPECT_TRUE(acceptsDrag(promise));
    EXPECT_TRUE(containsFilePromises(promise));
    EXPECT_FALSE(containsFilePromises(text));
}

// What a browser drags for a picture a page shows from a data: address: the address is decoded (base64 or
// percent-escapes), taken by what its bytes are whatever type it claims, and only within the limit.
TEST(DropAcceptance, DataAddressesGiveTheirPictureWithinTheLimit) {
    using Outcome = DataURIPicture::Outcome;
    // The length of 13 is the 8 signature bytes plus the 5 of "-rest". The case that sits exactly
    // at the limit below relies on it.
    const QByteArray png("\x89PNG\r\n\x1a\n-rest", 13);
    const QByteArray jpeg("\xff\xd8\xff\xe0-rest", 9);
    struct Case {
        const char* name;
        QByteArray uri;
        std::size_t limit;
        Outcome outcome;
        std::optional<DroppedPictureType> type;
    };
    // The limit applies to the decoded bytes, so 13 allows the whole PNG, while 4000 base64
    // characters stand for 3000 bytes and go past 100. Outcome none means that this is no data:
    // address, and unsupported that it is one without a picture that can be taken.
    const Case cases[] = {
        {"base64 PNG", "data:image/png;base64," + png.toBase64(), 100, Outcome::picture,
         DroppedPictureType::png},
        {"upper-case scheme, JPEG bytes claimed as PNG", "DATA:image/png;BASE64," + jpeg.toBase64(), 100,
         Outcome::picture, DroppedPictureType::jpeg},
        {"percent-escaped", "data:image/png," + png.toPercentEncoding(), 100, Outcome::picture,
         DroppedPictureType::png},
        {"base64 broken by line breaks and an escaped padding",
         "data:image/png;base64," + png.toBase64().insert(4, "\r\n").replace("=", "%3D"), 100,
         Outcome::picture, DroppedPictureType::png},
        {"exactly at the limit", "data:image/png;base64," + png.toBase64(), 13, Outcome::picture,
         DroppedPictureType::png},
        {"past the limit by its length alone", "data:image/png;base64," + QByteArray(4000, 'A'), 100,
         Outcome::tooLarge, std::nullopt},
        {"a GIF", "data:image/gif;base64," + QByteArray("GIF89a-rest").toBase64(), 100, Outcome::unsupported,
         std::nullopt},
        {"not base64", "data:image/png;base64,**notbase64**", 100, Outcome::unsupported, std::nullopt},
        {"no comma", "data:image/png;base64", 100, Outcome::unsupported, std::nullopt},
        {"a web address", "https://example.com/a.png", 100, Outcome::none, std::nullopt},
    };
    for (const Case& c : cases) {
        const DataURIPicture result = dataURIPicture(c.uri, c.limit);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        if (c.type) {
            EXPECT_EQ(result.picture.type, *c.type) << c.name;
            // This has to stop the test, because front() on an empty vector is undefined. The
            // first byte then shows that the data were really decoded: 0xff for a JPEG, 0x89 for a
            // PNG.
            ASSERT_FALSE(result.picture.bytes.empty()) << c.name;
            EXPECT_EQ(result.picture.bytes.front(), *c.type == DroppedPictureType::jpeg ? 0xffu : 0x89u)
                << c.name;
        }
    }
    // As browsers offer it: Mozilla's UTF-16 address-and-title; or a uri-list, of which the first entry
    // counts.
    QMimeData moz;
    const QString address = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()) +
                            QStringLiteral("\nA title");
    // size() counts UTF-16 units of two bytes each, hence the doubling. The units go in as this
    // machine orders them, without a byte order mark.
    moz.setData(QStringLiteral("text/x-moz-url"),
                QByteArray(reinterpret_cast<const char*>(address.utf16()), address.size() * 2));
    EXPECT_EQ(dataURIPicture(moz, 100).outcome, Outcome::picture);
    QMimeData list;
    // A line that starts with # is a comment in a uri-list and does not count as the first entry.
    list.setData(QStringLiteral("text/uri-list"), "# a comment\r\ndata:image/png;base64," + png.toBase64());
    EXPECT_EQ(dataURIPicture(list, 100).outcome, Outcome::picture);
    // The data: address is still in the list, but a file comes first, so the drop is not treated
    // as a picture from an address.
    list.setData(QStringLiteral("text/uri-list"),
                 "file:///tmp/a.png\r\ndata:image/png;base64," + png.toBase64());
    EXPECT_EQ(dataURIPicture(list, 100).outcome, Outcome::none);
}

TEST(DropAcceptance, FileURIsParseByteExactlyAndOnlyForThisMachine) {
    // A file URI may name the machine it was made on. This machine's own name has to be accepted
    // just as localhost and an empty host are, and it is only known at run time.
    const std::string host = localHostName();
    struct Case {
        std::string uri;
        std::optional<std::string> path;
    };
    // Escapes decode to raw bytes, so %FF stays one byte though it is no UTF-8. A query or
    // fragment is cut off. An escape that is incomplete or not hexadecimal refuses the whole URI,
    // and so does %00, since no path can hold a NUL. The "\xff" and the "1" are separate literals
    // because the hex escape would otherwise take the 1 in as well.
    const std::vector<Case> cases = {
        {"file:///home/u/a.png", "/home/u/a.png"},
        {"FILE:///home/u/a.png", "/home/u/a.png"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"file://" + host + "/tmp/x", "/tmp/x"},
        {"file:/tmp/single-slash", "/tmp/single-slash"},
        {"file:///tmp/a%20b%25c", "/tmp/a b%c"},
        {"file:///tmp/line%0Abreak", "/tmp/line\nbreak"},
        {"file:///tmp/latin%FF1", "/tmp/latin\xff"
                                  "1"},
        {"file:///tmp/caf%C3%A9", "/tmp/caf\xc3\xa9"},
        {"file:///tmp/q?query#frag", "/tmp/q"},
        {"  file:///tmp/trimmed\r", "/tmp/trimmed"},
        {"file://otherhost.example/tmp/x", std::nullopt},
        {"file:///tmp/nul%00name", std::nullopt},
        {"file:///tmp/bad%2", std::nullopt},
        {"file:///tmp/bad%zz", std::nullopt},
        {"file:relative/path", std::nullopt},
        {"file://", std::nullopt},
        {"https://example.com/a.png", std::nullopt},
        {"smb://server/share/a.png", std::nullopt},
        {"/tmp/not-a-uri", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = localPathFromURI(c.uri);
        if (c.path) {
            ASSERT_TRUE(path.has_value()) << c.uri;
            EXPECT_EQ(path->string(), *c.path) << c.uri;
        } else {
            // The message reads the path only when the expectation fails, which is when there is
            // one.
            EXPECT_FALSE(path.has_value()) << c.uri << " -> " << path->string();
        }
    }
    // What we write, we read back, whatever bytes the name holds.
    const std::filesystem::path odd("/tmp/odd name\n\xff%#?.png");
    // The name holds a line break, a byte that is no UTF-8, and %, # and ?. Left unescaped, these
    // would be read back as the end of a line, the start of an escape, a fragment or a query.
    EXPECT_EQ(localPathFromURI(fileURIOf(odd).toStdString()), odd);
}

TEST(DropAcceptance, OnlyExistingLocalFilesAndFoldersOfAUriListAreUsable) {
    TestFolder folder;
    const auto file = folder.write("photo.png", "x");
    const auto newline = folder.write("two\nlines.txt", "x");
    // The lone byte 0xe9 is no valid UTF-8. File names on Linux are plain bytes, so such a file
    // exists and has to come through unchanged.
    const auto latin = folder.write("caf\xe9.txt", "x");
    const auto subfolder = folder / "folder";
    std::filesystem::create_directory(subfolder);
    const auto link = folder / "link.png";
    std::filesystem::create_symlink(file, link);
    const auto broken = folder / "broken.png";
    // The link itself exists and only its target is gone, so a check that does not follow links
    // would take it for usable.
    std::filesystem::create_symlink(folder / "gone.png", broken);
    const auto fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto empty = folder.write("empty.png", "");
    const auto emptyLink = folder / "empty-link.png";
    std::filesystem::create_symlink(empty, emptyLink);

    QByteArray list = "# a comment line\r\n";
    for (const auto& path :
         {file, newline, latin, subfolder, link, broken, fifo, folder / "missing.png", empty, emptyLink}) {
        list += fileURIOf(path) + "\r\n";
    }
    // None of these names a local path: a web address, a file on another host and a path with a
    // NUL. The line ends are mixed and one line is blank, which the parser has to bear.
    list += "https://example.com/remote.png\r\nfile://elsewhere.example/tmp/x\n\nfile:///tmp/%00\n";

    QMimeData mime;
    mime.setData("text/uri-list", list);
    const auto named = fileURLs(mime);
    // Of the 13 entries the last three drop out as they are parsed; the missing file and the
    // broken link are still among the ten.
    EXPECT_EQ(named.size(), 10u); // every local path, before the file system is asked
    // The order of the list is kept, and a link is returned under its own path rather than that of
    // its target.
    EXPECT_EQ(usableLocalFiles(named),
              (std::vector<std::filesystem::path>{file, newline, latin, subfolder, link}));
    // Each one left out says why; the FIFO is told apart without being opened (which would wait for a
    // writer that never comes).
    using Reason = SkippedFile::Reason;
    // The reasons describe what a link leads to: the broken one counts as missing and the one to
    // an empty file as empty.
    EXPECT_EQ(checkLocalFiles(named).skipped,
              (std::vector<SkippedFile>{{broken, Reason::missing},
                                        {fifo, Reason::pipe},
                                        {folder / "missing.png", Reason::missing},
                                        {empty, Reason::empty},
                                        {emptyLink, Reason::empty}}));
    EXPECT_EQ(checkLocalFiles({"/dev/null"}).skipped,
              (std::vector<SkippedFile>{{"/dev/null", Reason::device}}));
    // Root can read a file whatever its mode, so under root the file without permissions would
    // count as usable and these checks would fail.
    if (::geteuid() != 0) { // permissions bind everyone but root
        const auto secret = folder.write("secret.txt", "x");
        std::filesystem::permissions(secret, std::filesystem::perms::none);
        const auto secretLink = folder / "secret-link.txt";
        std::filesystem::create_symlink(secret, secretLink);
        EXPECT_TRUE(usableLocalFiles({secret, secretLink}).empty());
        EXPECT_EQ(checkLocalFiles({secret}).skipped,
                  (std::vector<SkippedFile>{{secret, Reason::unreadable}}));
    }
}

TEST(DropAcceptance, PromisedNamesBecomeOnePlainFileName) {
    const std::string longStem(300, 'a');
    struct Case {
        QByteArray offered;
        std::optional<std::string> name;
    };
    // Only the part behind the last slash is kept, and the name ends at the first NUL. Control
    // characters are dropped, among them DEL and U+0085. A name that comes out blank, as "." or as
    // ".." gives nullopt. The last case keeps its extension when cut: 250 letters and the 5 bytes
    // of ".jpeg" make 255.
    const std::vector<Case> cases = {
        {"Report.pdf", "Report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"/absolute/path/photo.jpg", "photo.jpg"},
        {"dir/", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"  spaced name.txt  ", "spaced name.txt"},
        {"tab\tand\nnewline\x7f.txt", "tabandnewline.txt"},
        {QByteArray("nul\0rest.txt", 12), "nul"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
        {"caf\xe9.txt", "caf\xc3\xa9.txt"}, // not UTF-8: read as Latin-1
        {"c1\xc2\x85"
         "control.txt",
         "c1control.txt"},
        {QByteArray::fromStdString(longStem + ".jpeg"), std::string(250, 'a') + ".jpeg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizedPromiseName(c.offered), c.name) << c.offered.toStdString();
    }
    // A long name of multi-byte characters is cut on a character boundary within 255 bytes.
    QByteArray wide;
    // Each character takes three bytes, which makes 600 bytes and well over the limit.
    for (int i = 0; i < 200; ++i) {
        wide += "\xe6\x96\x87"; // U+6587
    }
    const auto cut = sanitizedPromiseName(wide);
    ASSERT_TRUE(cut.has_value());
    EXPECT_LE(cut->size(), 255u);
    // With three bytes to a character, a remainder here would mean that the last one was cut in
    // two.
    EXPECT_EQ(cut->size() % 3, 0u);
}

TEST(DropAcceptance, DroppedImageTimestampFormat) {
    // Single digits show that each part is padded to two places; the time is written with dots, as
    // the value becomes part of a file name.
    const QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 4));
    EXPECT_EQ(droppedImageTimestamp(when), QStringLiteral("2024-03-09 07.05.04"));
}

// A source that answers as the test tells it, saving the file itself when it reports success.
class FakeDirectSave final : public DirectSaveTransport {
public:
    // save writes the file and answers during the call, refuse answers failed during the call, and
    // silent keeps the callback so that the test decides if and when an answer comes.
    enum class Behaviour { save, refuse, silent };
    Behaviour behaviour = Behaviour::save;
    QByteArray name = "Promised.txt";
    std::vector<std::filesystem::path> requested;
    std::vector<RequestID> cancelled;
    // Set only by a silent source. A test calls it to play an answer that arrives too late.
    std::function<void(DirectSaveReply)> pendingDone;

    std::optional<QByteArray> offeredName(const QMimeData& mime) override {
        return containsFilePromises(mime) ? std::optional<QByteArray>(name) : std::nullopt;
    }
    // For save and refuse the callback runs before this returns, so the resolver has its answer
    // before it knows the request's id and has to cope with that order.
    RequestID requestSave(const std::filesystem::path& destination,
                          std::function<void(DirectSaveReply)> done) override {
        requested.push_back(destination);
        if (behaviour == Behaviour::save) {
            std::ofstream(destination, std::ios::binary) << "promised contents";
            done(DirectSaveReply::saved);
        } else if (behaviour == Behaviour::refuse) {
            done(DirectSaveReply::failed);
        } else {
            pendingDone = std::move(done);
        }
        // The id is the number of requests so far, so the first request gets 1.
        return requested.size();
    }
    void cancel(RequestID request) override { cancelled.push_back(request); }
};

// A source of picture data that offers as many bytes as the test says, in chunks, and counts what it
// was asked for: the seam a real X11 transfer sits behind.
class ChunkedReader final : public DropDataReading {
public:
    explicit ChunkedReader(Executor& pool) : pool_(pool) {}

    std::size_t offeredBytes = 0; // 0: the drop's own data, in chunks
    std::size_t chunkBytes = 1024 * 1024;
    std::vector<QString> typesRead;
    // Shared with the posted work and with the test, so the count can still be read when the
    // resolver has taken over the reader or destroyed it.
    std::shared_ptr<std::atomic<std::size_t>> chunksTaken = std::make_shared<std::atomic<std::size_t>>(0);

    // Declares the drop to come from elsewhere, so that its data are fetched through read().
    [[nodiscard]] bool isLocal(const QMimeData&) const override { return false; }
    // The third parameter, the byte limit, is ignored on purpose: this reader would send
    // everything, so a transfer that ends early was ended by the sink or by the stop token. The
    // drop's data are copied before the work is posted, since the drop need not live until the
    // pool runs.
    void read(const QMimeData& drop, const QString& type, std::size_t, std::stop_token stop, ChunkSink sink,
              Finished done) override {
        typesRead.push_back(type);
        const QByteArray own = drop.data(type);
        // The work captures copies and not the reader itself, so it can run after the reader is
        // gone, and a test may change the sizes for the next drop without touching one already
        // queued.
        pool_.post([own, offered = offeredBytes, chunk = chunkBytes, taken = chunksTaken, stop,
                    sink = std::move(sink), done = std::move(done)] {
            if (offered == 0) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(own.constData());
                const auto size = static_cast<std::size_t>(own.size());
                // The last chunk may be shorter: 16 bytes in chunks of 7 go out as 7, 7 and 2.
                // Empty data send no chunk and end as complete.
                for (std::size_t sent = 0; sent < size; sent += chunk) {
                    ++*taken;
                    // The chunk is counted before the sink sees it, so the count includes the one
                    // that was refused. After a refusal done runs once, with stopped, and nothing
                    // more is sent.
                    if (!sink({bytes + sent, std::min(chunk, size - sent)})) {
                        done(DropReadEnd::stopped);
                        return;
                    }
                }
                done(DropReadEnd::complete);
                return;
            }
            // One buffer serves for all the chunks, so a test can offer 64 MiB without holding
            // that much memory.
            const std::vector<std::uint8_t> bytes(chunk, 0x42);
            for (std::size_t sent = 0; sent < offered; sent += chunk) {
                ++*taken;
                // Here a stop request ends the transfer too, checked before each chunk is handed
                // over.
                if (stop.stop_requested() || !sink({bytes.data(), std::min(chunk, offered - sent)})) {
                    done(DropReadEnd::stopped);
                    return;
                }
            }
            done(DropReadEnd::complete);
        });
    }

private:
    Executor& pool_;
};

class DropResolverTest : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }

    // Builds the resolver under test and replaces an earlier one. It takes over the transport and
    // the reader, so a test that wants to look into them keeps a plain pointer, valid only as long
    // as this resolver lives. Without arguments the real picture engine is used.
    DropResolver& resolver(std::unique_ptr<DirectSaveTransport> transport = nullptr,
                           std::unique_ptr<DropDataReading> reader = nullptr,
                           std::shared_ptr<PictureProviding> pictures = Engines::makeDefaultPictures({}),
                           std::size_t pictureByteLimit = kMaxDroppedPictureBytes) {
        DropResolver::Settings settings;
        // These five seconds pass on the manual scheduler, so only a call to advance() makes them
        // go by.
        settings.promiseTimeLimit = std::chrono::seconds(5);
        settings.pictureByteLimit = pictureByteLimit;
        // The clock stands still at now, which makes the names of saved pictures predictable and
        // puts two drops into the same second.
        settings.clock = [this] { return now; };
        // This has to come before the engine is moved into the resolver. The cast gives null for
        // the real engine, and drain() then leaves that queue out.
        fakeEngine = dynamic_cast<test::FakePictures*>(pictures.get());
        resolver_ = std::make_unique<DropResolver>(
            DropResolver::Services{std::move(transport), std::move(reader), std::move(pictures)}, pool,
            main, scheduler, settings);
        return *resolver_;
    }

    // Resolves a drop and runs the queues until the answer is in (the picture engine answers from its own
    // threads).
    DropResolution resolve(const QMimeData& mime) {
        std::optional<DropResolution> result;
        int calls = 0;
        resolver_->resolveURLs(mime, inbox(), [&](DropResolution r) {
            ++calls;
            result = std::move(r);
        });
        // Nothing has run the queues yet, so a result at this point could only come from a
        // callback made inside resolveURLs, which callers must not have to expect.
        EXPECT_FALSE(result.has_value()) << "completion ran inline";
        // Draining once is not enough with the real engine: its threads post their answer at some
        // later time, so the queues are run again until it is in.
        EXPECT_TRUE(test::waitUntil([&] {
            drain();
            return result.has_value();
        }));
        EXPECT_EQ(calls, 1);
        // If the wait timed out, this gives an empty resolution, and the caller's own checks fail
        // instead of an exception being thrown.
        return result.value_or(DropResolution{});
    }

    // Work in one queue may post to another, so the rounds go on until one of them runs nothing.
    // The counts are added rather than joined with ||, which would skip the later queues whenever
    // the first had work.
    void drain() {
        while (pool.runAll() + main.runAll() + (fakeEngine != nullptr ? fakeEngine->engine.runAll() : 0) >
               0) {
        }
    }

    // Two levels that don't exist at the start, so a test can tell whether a drop created any
    // folder.
    [[nodiscard]] std::filesystem::path inbox() const { return folder / "Staging" / "Inbox"; }

    TestFolder folder;
    ManualExecutor pool;
    ManualExecutor main;
    ManualScheduler scheduler;
    QDateTime now{QDate(2024, 5, 1), QTime(10, 11, 12)};
    // Declared after the queues and the scheduler, so it is destroyed before them and can still
    // use them while it goes.
    std::unique_ptr<DropResolver> resolver_;
    test::FakePictures* fakeEngine = nullptr; // run with the queues when the resolver has one
};

// The caller owns the result. The picture's bytes are copied into it, since the temporary folder
// is gone when this returns.
QMimeData* pngDrop(int width = 40, int height = 30) {
    TestFolder source;
    const auto file = test::writePicture(source / "raw.png", width, height);
    auto* mime = new QMimeData;
    mime->setData("image/png", QByteArray::fromStdString(test::readFile(file)));
    return mime;
}

TEST_F(DropResolverTest, FileURLsAreUsedInPlaceAndNothingIsWritten) {
    // The resolver owns the transport; the plain pointer is kept only to ask later what was
    // requested of it.
    auto* transport = new FakeDirectSave;
    resolver(std::unique_ptr<DirectSaveTransport>(transport));
    const auto a = folder.write("a.txt", "a");
    const auto b = folder.write("b.txt", "b");
    std::unique_ptr<QMimeData> mime(pngDrop());
    mime->setData("text/uri-list", fileURIOf(a) + "\r\n" + fileURIOf(b) + "\r\n");
    // The drop now offers files, picture data and a promise at once. The files have to win, with
    // the other two neither read nor asked for.
    mime->setData(kDirectSaveFormat, "");
    const DropResolution result = resolve(*mime);
    EXPECT_EQ(result.files, (std::vector<std::filesystem::path>{a, b}));
    EXPECT_EQ(result.failedCount, 0);
    EXPECT_TRUE(transport->requested.empty());
    EXPECT_FALSE(std::filesystem::exists(inbox()));

    // The island's own drag of results comes back as the same files, whatever bytes their names hold.
    const auto odd = folder.write("odd \xff name\n#1.png", "c");
    // No picture engine is given: a drag of two files offers no PNG, so there is nothing to ask it
    // for.
    DragOutMimeData ownDrag({odd, a}, nullptr, main);
    EXPECT_EQ(resolve(ownDrag).files, (std::vector<std::filesystem::path>{odd, a}));
}

TEST_F(DropResolverTest, RawImageIsSavedAndASecondDropInTheSameSecondGetsItsOwnFile) {
    resolver();
    std::unique_ptr<QMimeData> mime(pngDrop(40, 30));
    // The clock doesn't move between the two drops, so both want the same name and the second has
    // to take the suffix _2 instead of overwriting the first.
    const DropResolution first = resolve(*mime);
    const DropResolution second = resolve(*mime);
    ASSERT_EQ(first.files.size(), 1u);
    ASSERT_EQ(second.files.size(), 1u);
    EXPECT_EQ(first.files[0], inbox() / "Dropped Image 2024-05-01 10.11.12.png");
    EXPECT_EQ(second.files[0], inbox() / "Dropped Image 2024-05-01 10.11.12_2.png");
    for (const auto& file : {first.files[0], second.files[0]}) {
        EXPECT_EQ(test::pictureSize(QByteArray::fromStdString(test::readFile(file))), std::make_pair(40, 30));
    }
    EXPECT_EQ(namesIn(inbox()).size(), 2u); // no temporary file left behind
    // A dropped screenshot may be dragged on from the shelf: it has the user's mode; the folders made for it
    // are the user's alone.
    const std::pair<std::filesystem::path, mode_t> modes[] = {
        {first.files[0], PrivateFiles::resultFileMode()}, {inbox(), 0700}, {inbox().parent_path(), 0700}};
    for (const auto& [path, mode] : modes) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        // The mask removes the file type but keeps the set-id and sticky bits, so a stray one of
        // those would show as well.
        EXPECT_EQ(info.st_mode & 07777, mode) << path;
    }
}

// Raw picture data are kept as dropped, under the extension of what they are, whatever type they were
// offered as; pixels of this process's own drag become a PNG.
TEST_F(DropResolverTest, RawPicturesAreKeptAsDropped) {
    resolver();
    TestFolder source;
    const auto png = test::writePicture(source / "raw.png", 24, 16);
    const auto jpeg = test::writePicture(source / "raw.jpg", 24, 16);
    const auto tiff = test::writePicture(source / "raw.tif", 24, 16);
    const std::tuple<const char*, std::filesystem::path, const char*> cases[] = {
        {"image/jpeg", jpeg, ".jpg"}, {"image/tiff", tiff, ".tif"}, {"image/jpeg", png, ".png"}};
    // The third case offers PNG bytes as image/jpeg and expects .png: the extension follows the
    // bytes and not the offered type.
    for (const auto& [format, file, extension] : cases) {
        QMimeData mime;
        mime.setData(format, QByteArray::fromStdString(test::readFile(file)));
        const DropResolution result = resolve(mime);
        ASSERT_EQ(result.files.size(), 1u) << format << " " << file;
        EXPECT_EQ(result.files[0].extension(), extension) << format << " " << file;
        // Comparing whole files shows that the picture was written as it came and not decoded and
        // encoded again.
        EXPECT_EQ(test::readFile(result.files[0]), test::readFile(file)) << format << " " << file;
    }
    QMimeData inProcess;
    QImage picture(10, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // This sets pixels without any encoded bytes, so there is no original to keep, and only the
    // size of the saved picture can be compared.
    inProcess.setImageData(picture);
    const DropResolution result = resolve(inProcess);
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(test::pictureSize(QByteArray::fromStdString(test::readFile(result.files[0]))),
              std::make_pair(10, 20));
}

// A browser's drag of a picture shown from a data: address (it promises a file as well, which it can't keep
// for such an address): the picture is saved; one that is no PNG, JPEG or TIFF is refused with a reason, and
// the promise is not asked for.
TEST_F(DropResolverTest, APictureFromADataAddressIsSavedOrRefusedWithAReason) {
    auto* transport = new FakeDirectSave;
    resolver(std::unique_ptr<DirectSaveTransport>(transport));
    TestFolder source;
    const QByteArray png =
        QByteArray::fromStdString(test::readFile(test::writePicture(source / "p.png", 40, 30)));
    QMimeData browser;
    browser.setData("text/uri-list", "data:image/png;base64," + png.toBase64());
    browser.setData(kDirectSaveFormat, "");
    const DropResolution saved = resolve(browser);
    ASSERT_EQ(saved.files.size(), 1u);
    EXPECT_EQ(saved.files[0], inbox() / "Dropped Image 2024-05-01 10.11.12.png");
    EXPECT_EQ(test::pictureSize(QByteArray::fromStdString(test::readFile(saved.files[0]))),
              std::make_pair(40, 30));

    QMimeData gif;
    gif.setData("text/uri-list", "data:image/gif;base64," + QByteArray("GIF89a....").toBase64());
    gif.setData(kDirectSaveFormat, "");
    const DropResolution refused = resolve(gif);
    EXPECT_TRUE(refused.files.empty());
    EXPECT_TRUE(refused.pictureUnsupported);
    // This covers both drops: neither the saved picture nor the refused one made the resolver turn
    // to the promise, though each drop offered one.
    EXPECT_TRUE(transport->requested.empty());
    EXPECT_EQ(namesIn(inbox()).size(), 1u);
}

// A drop that offers nothing but its uri-list has it read once, through the reader (off the GUI thread): a
// data: address is decoded as it arrives, split anywhere, and one whose picture passes the limit ends the
// transfer there.
TEST_F(DropResolverTest, AUriListIsReadOnceAndItsDataAddressDecodedAsItArrives) {
    class CountedReads final : public QMimeData {
    public:
        // Mutable because retrieveData() is const and still has to count.
        mutable int reads = 0;

    protected:
        // QMimeData's readers, such as data() and urls(), come through here, so a second look at
        // the list by another route would be counted too.
        QVariant retrieveData(const QString& type, QMetaType metaType) const override {
            ++reads;
            return QMimeData::retrieveData(type, metaType);
        }
    };
    auto* reader = new ChunkedReader(pool);
    // Base64 comes in groups of four characters and an escape has three, and 7 is a multiple of
    // neither, so the cuts fall at changing places within both.
    reader->chunkBytes = 7; // splits quads and escapes
    const auto taken = reader->chunksTaken;
    auto pictures = std::make_shared<test::FakePictures>();
    resolver(nullptr, std::unique_ptr<DropDataReading>(reader), pictures, 4096);
    TestFolder source;
    const QByteArray png =
        QByteArray::fromStdString(test::readFile(test::writePicture(source / "p.png", 40, 30)));
    CountedReads browser;
    // The comment line has to be skipped, the escaped padding decoded across chunks, and the file
    // behind the address left alone, since only the first entry counts.
    browser.setData("text/uri-list", "# from a page\r\ndata:image/png;base64," +
                                         png.toBase64().replace("=", "%3D") + "\r\nfile:///tmp/ignored\r\n");
    resolve(browser);
    EXPECT_EQ(browser.reads, 1) << "read once, by the reader";
    EXPECT_EQ(reader->typesRead, std::vector<QString>{"text/uri-list"});
    ASSERT_EQ(pictures->dropCalls, 1);
    const DroppedPicture dropped = pictures->lastDroppedPicture();
    EXPECT_EQ(dropped.type, DroppedPictureType::png);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(dropped.bytes.data()),
                         static_cast<qsizetype>(dropped.bytes.size())),
              png);

    QMimeData huge;
    // Every four characters decode to three bytes, so this stands for 300,000 bytes against a
    // limit of 4096.
    huge.setData("text/uri-list", "data:image/png;base64," + QByteArray(400'000, 'A'));
    reader->chunkBytes = 1024;
    // The counter is shared by all drops of this reader, so the chunks of the first one have to be
    // cleared away.
    taken->store(0);
    const DropResolution refused = resolve(huge);
    EXPECT_TRUE(refused.pictureTooLarge);
    // Passing 4096 bytes takes 5464 characters of base64, and with the 22 of the prefix that is
    // 5486, which falls into the sixth chunk of 1024. The bound leaves one chunk to spare; the
    // whole list would take nearly 400.
    EXPECT_LE(taken->load(), 7u) << "the transfer ended at the chunk that passed the limit";
    // Still the one call from the first drop: the picture that was too large never reached the
    // engine.
    EXPECT_EQ(pictures->dropCalls, 1);

    // A list of files is read the same way, and says what it left out.
    const auto photo = folder.write("photo.png", "x");
    QMimeData files;
    files.setData("text/uri-list", "file://" + QByteArray::fromStdString(photo.string()) + "\r\nfile://" +
                                       QByteArray::fromStdString((folder / "gone.png").string()) + "\r\n");
    const DropResolution listed = resolve(files);
    EXPECT_EQ(listed.files, std::vector<std::filesystem::path>{photo});
    EXPECT_EQ(listed.skipped,
              (std::vector<SkippedFile>{{folder / "gone.png", SkippedFile::Reason::missing}}));
}

TEST_F(DropResolverTest, NothingUsableChangesNothing) {
    resolver(std::make_unique<FakeDirectSave>());
    QMimeData text;
    text.setText("just words");
    text.setData("text/uri-list", "https://example.com/a.png\r\n");
    QMimeData undecodable;
    undecodable.setData("image/png", "not a picture at all");
    QMimeData bomb;
    // The header declares 20,000 x 20,000, which is 400 million pixels. It has to be turned down
    // like data that can't be decoded.
    bomb.setData("image/png", QByteArray::fromStdString(test::declaredHugePNG(20'000, 20'000)));
    // Data are decoded only as what the source says they are: a BMP or a PDF sent as PNG is no picture.
    QMimeData bmpAsPNG;
    bmpAsPNG.setData("image/png", QByteArray::fromStdString(test::bmp(8, 8)));
    QMimeData pdfAsPNG;
    pdfAsPNG.setData("image/png", QByteArray::fromStdString(test::simplePDF(100, 100)));
    QMimeData bmpOnly;
    bmpOnly.setData("image/bmp", QByteArray::fromStdString(test::bmp(8, 8)));
    for (const QMimeData* mime : {&text, &undecodable, &bomb, &bmpAsPNG, &pdfAsPNG, &bmpOnly}) {
        const DropResolution result = resolve(*mime);
        EXPECT_TRUE(result.files.empty()) << mime->formats().join(' ').toStdString();
        EXPECT_EQ(result.failedCount, 0);
        // The flag speaks of bytes past the limit. These drops are small and fail for what they
        // hold, so it stays false even for the picture that declares a huge size.
        EXPECT_FALSE(result.pictureTooLarge);
    }
    // Checked after all six drops: the inbox must not be created before there is something to put
    // into it.
    EXPECT_FALSE(std::filesystem::exists(inbox()));
}

TEST_F(DropResolverTest, PictureDataPastTheLimitAreRefusedAsTheyArrive) {
    auto* reader = new ChunkedReader(pool);
    reader->offeredBytes = 64 * 1024 * 1024;
    const auto taken = reader->chunksTaken;
    auto pictures = std::make_shared<test::FakePictures>();
    resolver(nullptr, std::unique_ptr<DropDataReading>(reader), pictures, 3 * 1024 * 1024);
    QMimeData mime;
    mime.setData("image/png", "announced; the reader offers its own bytes");
    const DropResolution result = resolve(mime);
    EXPECT_TRUE(result.pictureTooLarge);
    EXPECT_TRUE(result.files.empty());
    // Chunks are 1 MiB: three fill the limit of 3 MiB exactly and are accepted, and the fourth
    // passes it. The other 60 are never sent.
    EXPECT_EQ(taken->load(), 4u) << "the transfer stopped at the first chunk past the limit";
    EXPECT_EQ(pictures->dropCalls, 0);
    EXPECT_FALSE(std::filesystem::exists(inbox()));

    reader->offeredBytes = 3 * 1024 * 1024; // exactly at the limit: taken
    taken->store(0);
    resolve(mime);
    EXPECT_EQ(pictures->dropCalls, 1);
    EXPECT_EQ(pictures->lastDroppedPicture().bytes.size(), 3u * 1024 * 1024);
}

TEST_F(DropResolverTest, OnlyTheFirstOfferedPictureTypeIsReadAndItIsDecodedAsThatType) {
    auto* reader = new ChunkedReader(pool);
    auto pictures = std::make_shared<test::FakePictures>();
    resolver(nullptr, std::unique_ptr<DropDataReading>(reader), pictures);
    struct Case {
        std::vector<const char*> offered;
        const char* read;
        DroppedPictureType type;
    };
    // The resolver's own preference decides, PNG before TIFF before JPEG, and not the order in
    // which the source offers them. BMP and WebP are passed over.
    const std::vector<Case> cases = {
        {{"image/jpeg", "image/png"}, "image/png", DroppedPictureType::png},
        {{"image/jpeg", "image/tiff", "image/bmp"}, "image/tiff", DroppedPictureType::tiff},
        {{"image/webp", "image/jpeg"}, "image/jpeg", DroppedPictureType::jpeg},
    };
    for (const auto& c : cases) {
        QMimeData mime;
        for (const char* type : c.offered) {
            // The data of each type are its own name, so the bytes that reach the engine tell
            // which type was read.
            mime.setData(type, QByteArray(type));
        }
        reader->typesRead.clear();
        resolve(mime);
        EXPECT_EQ(reader->typesRead, (std::vector<QString>{c.read})) << c.read;
        EXPECT_EQ(pictures->lastDroppedPicture().type, c.type) << c.read;
        EXPECT_EQ(pictures->lastDroppedPicture().bytes,
                  std::vector<std::uint8_t>(c.read, c.read + std::strlen(c.read)));
    }
}

TEST_F(DropResolverTest, PromisedFileArrivesInAFreshFolderUnderASafeName) {
    auto* transport = new FakeDirectSave;
    // The directories are stripped and the line break is dropped, which leaves
    // QuarterlyReport.pdf.
    transport->name = "../../outside/Quarterly\nReport.pdf";
    resolver(std::unique_ptr<DirectSaveTransport>(transport));
    QMimeData mime;
    mime.setData(kDirectSaveFormat, "");
    const DropResolution first = resolve(mime);
    const DropResolution second = resolve(mime);
    ASSERT_EQ(first.files.size(), 1u);
    ASSERT_EQ(second.files.size(), 1u);
    EXPECT_EQ(first.files[0].filename(), "QuarterlyReport.pdf");
    // Exactly one folder lies between the file and the inbox. Each promise gets its own, so two
    // files with the same name don't clash and neither is renamed.
    EXPECT_EQ(first.files[0].parent_path().parent_path(), inbox());
    EXPECT_NE(first.files[0].parent_path(), second.files[0].parent_path());
    EXPECT_EQ(test::readFile(first.files[0]), "promised contents");
    EXPECT_EQ(first.failedCount, 0);
    // Two levels up from the inbox is this test's own folder, so that is where the offered path
    // would have led.
    EXPECT_FALSE(std::filesystem::exists(folder / "outside"));
}

TEST_F(DropResolverTest, SilentSourceRunsIntoTheTimeLimitAndCountsAsFailed) {
    auto* transport = new FakeDirectSave;
    transport->behaviour = FakeDirectSave::Behaviour::silent;
    resolver(std::unique_ptr<DirectSaveTransport>(transport));
    QMimeData mime;
    mime.setData(kDirectSaveFormat, "");
    std::optional<DropResolution> result;
    // resolve() can't be used here, as it waits for an answer that must not come before the
    // scheduler is advanced.
    resolver_->resolveURLs(mime, inbox(), [&](DropResolution r) { result = std::move(r); });
    drain();
    scheduler.advance(std::chrono::milliseconds(4'900));
    drain();
    EXPECT_FALSE(result.has_value()) << "answered before the time limit";
    // 4.9 seconds have passed and 0.2 more make 5.1, just past the limit of five.
    scheduler.advance(std::chrono::milliseconds(200));
    drain();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->files.empty());
    EXPECT_EQ(result->failedCount, 1);
    // The source is told that its file is no longer wanted, so the request is not left open.
    EXPECT_EQ(transport->cancelled.size(), 1u);
    EXPECT_TRUE(namesIn(inbox()).empty()) << "the empty promise folder is removed";
    // An answer after the limit changes nothing.
    transport->pendingDone(DirectSaveReply::saved);
    drain();
    EXPECT_EQ(result->failedCount, 1);
}

TEST_F(DropResolverTest, FailedPromiseFallsBackToTheDroppedImage) {
    auto* transport = new FakeDirectSave;
    transport->behaviour = FakeDirectSave::Behaviour::refuse;
    resolver(std::unique_ptr<DirectSaveTransport>(transport));
    std::unique_ptr<QMimeData> mime(pngDrop());
    mime->setData(kDirectSaveFormat, "");
    const DropResolution result = resolve(*mime);
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files[0].filename(), "Dropped Image 2024-05-01 10.11.12.png");
    // The failed promise is counted even though the drop still gave a file, so the caller can
    // report both.
    EXPECT_EQ(result.failedCount, 1);
    // The picture is the only entry, so the folder made for the promise was removed again.
    EXPECT_EQ(namesIn(inbox()), (std::vector<std::string>{"Dropped Image 2024-05-01 10.11.12.png"}));
}

TEST_F(DropResolverTest, SourceClaimingSuccessWithoutAFileCountsAsFailed) {
    class Liar final : public DirectSaveTransport {
    public:
        std::optional<QByteArray> offeredName(const QMimeData&) override { return QByteArray("x.txt"); }
        RequestID requestSave(const std::filesystem::path&,
                              std::function<void(DirectSaveReply)> done) override {
            // The source reports success without having written anything, so the resolver has to
            // look for the file itself before it counts the promise as kept.
            done(DirectSaveReply::saved);
            return 1;
        }
        void cancel(RequestID) override {}
    };
    resolver(std::make_unique<Liar>());
    QMimeData mime;
    mime.setData(kDirectSaveFormat, "");
    const DropResolution result = resolve(mime);
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(result.failedCount, 1);
    EXPECT_TRUE(namesIn(inbox()).empty());
}

TEST_F(DropResolverTest, NoCompletionAfterTheResolverIsGone) {
    auto* transport = new FakeDirectSave;
    transport->behaviour = FakeDirectSave::Behaviour::silent;
    // The test keeps its own share of the engine. drain() reaches it through a plain pointer,
    // which has to stay valid after the resolver is destroyed.
    auto pictures = std::make_shared<test::FakePictures>();
    resolver(std::unique_ptr<DirectSaveTransport>(transport), nullptr, pictures);
    QMimeData promise;
    promise.setData(kDirectSaveFormat, "");
    std::unique_ptr<QMimeData> image(pngDrop());
    int calls = 0;
    resolver_->resolveURLs(promise, inbox(), [&](DropResolution) { ++calls; });
    // Two drops are now open at once, one with a source that will not answer and one with picture
    // data to go through the engine, so both ways to a completion are covered.
    resolver_->resolveURLs(*image, inbox(), [&](DropResolution) { ++calls; });
    // The queues have not run yet, so work for both drops may still be waiting in them. It runs
    // below, without a resolver, and has to end without calling back.
    resolver_.reset();
    // Ten seconds go past the five-second limit, so a timer left behind by the resolver would fire
    // here.
    scheduler.advance(std::chrono::seconds(10));
    drain();
    pictures->engine.runAll();
    drain();
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace quillory
