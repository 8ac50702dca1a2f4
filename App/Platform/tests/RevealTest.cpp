// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileRevealing.h"
#include "FileURI.h"
#include "PlatformTestSupport.h"
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace quillory {
namespace {

// Stands in for a file manager on the bus.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Holds the arguments of the latest call only; calls tells whether there was more than one.
    QStringList shown;
    QString startupID;
    int calls = 0;

public Q_SLOTS:
    // The slot's name and parameter types form the D-Bus method: a list of strings and a string.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        ++calls;
        shown = uris;
        startupID = startupId;
    }
};

class RevealTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::application();
        if (!bus.running()) {
            // A skip in SetUp also keeps the test body from running, so no test here uses a bus
            // without an address.
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        }
    }

    test::PrivateBus bus;
    test::TestFolder folder;
    std::vector<QUrl> opened;
    // Records the folder instead of opening it, so no real program starts.
    DesktopFileRevealer::FolderOpener opener = [this](const QUrl& uri) { opened.push_back(uri); };
};

TEST_F(RevealTest, FileManagerShowsEveryOutputSelected) {
    // The fake has a connection of its own, so the revealer's call really crosses the bus.
    QDBusConnection service = bus.connect("file-manager");
    FakeFileManager fake;
    ASSERT_TRUE(service.registerService(DesktopFileRevealer::kService));
    ASSERT_TRUE(service.registerObject(DesktopFileRevealer::kPath, &fake, QDBusConnection::ExportAllSlots));

    DesktopFileRevealer revealer(bus.connect("island"), opener);
    const auto a = folder.write("b result.png", "x");
    // A byte that is not valid UTF-8, next to a name with a space: both must reach the file
    // manager intact as URIs.
    const auto b = folder.write("a\xff.png", "x");
    revealer.revealOutputs({a, b});
    ASSERT_TRUE(test::waitUntil([&] { return fake.calls == 1; }));
    EXPECT_EQ(fake.shown,
              (QStringList{QString::fromLatin1(fileURIOf(a)), QString::fromLatin1(fileURIOf(b))}));
    EXPECT_TRUE(fake.startupID.isEmpty());
    // Let any stray reply arrive: the folder is not opened as well.
    test::waitUntil([] { return false; }, nullptr, std::chrono::milliseconds(200));
    EXPECT_TRUE(opened.empty());
}

TEST_F(RevealTest, WithoutAFileManagerTheFolderOpensOnce) {
    DesktopFileRevealer revealer(bus.connect("island"), opener);
    const auto a = folder.write("one.png", "x");
    const auto b = folder.write("two.png", "x");
    const auto c = folder.write("sub/three.png", "x");
    // Three files in two folders: the first two share one, so two openings are expected, in the
    // order the folders first appear.
    revealer.revealOutputs({a, b, c});
    // The fallback may come only after the bus has answered that no such service exists, so the
    // test waits.
    ASSERT_TRUE(test::waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[0], QUrl::fromEncoded(fileURIOf(folder.path())));
    EXPECT_EQ(opened[1], QUrl::fromEncoded(fileURIOf(folder / "sub")));
}

// Outside the fixture, so it runs even where there is no dbus-daemon.
TEST(Reveal, WithoutABusTheFolderOpensAtOnce) {
    test::application();
    std::vector<QUrl> opened;
    DesktopFileRevealer revealer(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none"),
        [&](const QUrl& uri) { opened.push_back(uri); });
    revealer.revealOutputs({"/tmp/somewhere/file.png"});
    QDBusConnection::disconnectFromBus("none");
    // Checked without waiting: with no connection, the opener must have run inside the call.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("file:///tmp/somewhere"));
    // An empty list opens nothing, so the count stays at one.
    revealer.revealOutputs({});
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace
} // namespace quillory

#include "RevealTest.moc"
