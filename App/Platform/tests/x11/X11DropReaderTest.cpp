// SPDX-License-Identifier: GPL-3.0-or-later
// The X11 drop data reader against a real drag source (XdndFixture.h): the data arrive whole, also when the
// source sends them incrementally, and the receiver can stop a transfer part-way, all while the GUI thread
// goes on handling events.
#include "DropAcceptance.h"
#include "DropPattern.h"
#include "X11DropDataReader.h"
#include "XdndFixture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

#include <mutex>

namespace quillory {
namespace {

class ReaderTarget final : public QWidget {
public:
    ReaderTarget(DropDataReading& reader, std::size_t stopAfter,
                 std::size_t byteLimit = std::numeric_limits<std::size_t>::max())
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), reader_(reader), stopAfter_(stopAfter),
          byteLimit_(byteLimit) {
        setAcceptDrops(true);
    }

    std::mutex mutex;
    std::string bytes;
    std::size_t chunks = 0;
    std::optional<DropReadEnd> end;
    QStringList offered;

    bool finished() {
        std::lock_guard lock(mutex);
        return end.has_value();
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        event->acceptProposedAction();
        offered = event->mimeData()->formats();
        reader_.read(
            *event->mimeData(), QStringLiteral("image/png"), byteLimit_, {},
            [this](std::span<const std::uint8_t> chunk) {
                std::lock_guard lock(mutex);
                bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                ++chunks;
                return bytes.size() < stopAfter_;
            },
            [this](DropReadEnd result) {
                std::lock_guard lock(mutex);
                end = result;
            });
    }

private:
    DropDataReading& reader_;
    std::size_t stopAfter_;
    std::size_t byteLimit_;
};

// The last "incr-sent <total>" the source reported: what it put up for the receiver; 0 for none.
std::size_t lastSent(const QByteArray& sent) {
    const qsizetype last = sent.lastIndexOf("incr-sent ");
    return last < 0 ? 0 : sent.mid(last + 10, sent.indexOf('\n', last) - last - 10).toULongLong();
}

class X11DropReaderTest : public test::XdndFixture {};

TEST_F(X11DropReaderTest, DataArriveWholeInOnePieceOrIncrementally) {
    // Small data come in one property (Qt's own drag source); large ones in an INCR transfer (the helper's).
    for (const std::size_t size : {std::size_t{3000}, std::size_t{24'000'000}}) {
        X11DropDataReader reader(pool);
        ReaderTarget target(reader, std::numeric_limits<std::size_t>::max());
        showTarget(target);
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        QStringList arguments{"--bytes", QString::number(size)};
        if (size > 1'000'000) {
            arguments << "--incr" << QString::number(1'000'000);
        }
        startSource(arguments);
        dragFromSourceToTarget();
        ASSERT_TRUE(test::waitUntil([&] { return target.finished(); })) << output().toStdString();
        std::lock_guard lock(target.mutex);
        EXPECT_EQ(*target.end, DropReadEnd::complete) << size;
        ASSERT_EQ(target.bytes.size(), size);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i) {
            wrong += target.bytes[i] != test::dropPatternByte(i) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << size;
        EXPECT_GT(ticks, 0) << "the GUI thread kept handling events";
        TearDown();
        sourceOutput.clear();
    }
}

TEST_F(X11DropReaderTest, TheReceiverStopsATransferPartWay) {
    X11DropDataReader reader(pool);
    ReaderTarget target(reader, 2 * 1024 * 1024);
    showTarget(target);
    startSource({"--bytes", QString::number(64 * 1024 * 1024), "--incr", QString::number(256 * 1024)});
    dragFromSourceToTarget();
    ASSERT_TRUE(test::waitUntil([&] { return target.finished(); })) << output().toStdString();
    std::lock_guard lock(target.mutex);
    EXPECT_EQ(*target.end, DropReadEnd::stopped);
    EXPECT_EQ(target.bytes.size(), 2u * 1024 * 1024);
    test::XdndFixture::settle();
    // The source was asked for no more than the pieces taken, and one it had already put up.
    const QByteArray sent = output();
    const qsizetype last = sent.lastIndexOf("incr-sent ");
    ASSERT_GE(last, 0) << sent.toStdString();
    const std::size_t total = sent.mid(last + 10, sent.indexOf('\n', last) - last - 10).toULongLong();
    EXPECT_LE(total, 2u * 1024 * 1024 + 256 * 1024) << "the transfer stopped part-way";
}

// A source announces the size of a transfer in pieces before it sends any: an offer over the limit is
// refused then, and the source is never asked for a piece (500 MB once went on arriving after the refusal).
// One whose announcement says less is ended as its pieces pass the limit.
TEST_F(X11DropReaderTest, AnOfferOverTheLimitIsRefusedWithoutReadingIt) {
    const std::size_t limit = 4 * 1024 * 1024;
    X11DropDataReader reader(pool);
    ReaderTarget target(reader, std::numeric_limits<std::size_t>::max(), limit);
    showTarget(target);
    startSource({"--bytes", QString::number(64 * 1024 * 1024), "--incr", QString::number(256 * 1024)});
    dragFromSourceToTarget();
    ASSERT_TRUE(test::waitUntil([&] { return target.finished(); })) << output().toStdString();
    std::lock_guard lock(target.mutex);
    EXPECT_EQ(*target.end, DropReadEnd::tooLarge);
    EXPECT_TRUE(target.bytes.empty());
    test::XdndFixture::settle();
    EXPECT_EQ(lastSent(output()), 0u) << output().toStdString();
}

TEST_F(X11DropReaderTest, ATypeTheSourceDoesNotServeIsUnavailable) {
    X11DropDataReader reader(pool);
    ReaderTarget target(reader, std::numeric_limits<std::size_t>::max());
    showTarget(target);
    startSource({"--bytes", "1000", "--type", "image/jpeg"});
    dragFromSourceToTarget();
    ASSERT_TRUE(test::waitUntil([&] { return target.finished(); })) << output().toStdString();
    std::lock_guard lock(target.mutex);
    EXPECT_EQ(*target.end, DropReadEnd::unavailable);
    EXPECT_TRUE(target.bytes.empty());
}

} // namespace
} // namespace quillory
