// SPDX-License-Identifier: GPL-3.0-or-later
// Reduce motion as each desktop keeps it: the XSETTINGS block, KDE's kdeglobals, gsettings' answers, which
// source counts where, and the watcher following a kdeglobals file as KDE rewrites it.
#include "DesktopMotion.h"
#include "PlatformTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>

namespace quillory::test {
namespace {

// An XSETTINGS block in either byte order: integers, strings and colours.
class XSettingsBlock {
public:
    explicit XSettingsBlock(bool bigEndian = false) : bigEndian_(bigEndian) {}

    // The cast keeps the bit pattern of a negative value, so -1 goes out as four 0xff bytes and
    // the parser has to read it back as signed.
    XSettingsBlock& integer(const std::string& name, std::int32_t value) {
        header(0, name);
        card32(static_cast<std::uint32_t>(value));
        ++count_;
        return *this;
    }
    // The length field counts the value's own bytes and leaves out the padding, so a reader has to
    // round it up itself to find the next setting.
    XSettingsBlock& text(const std::string& name, const std::string& value) {
        header(1, name);
        card32(static_cast<std::uint32_t>(value.size()));
        body_ += value;
        // The outer modulo turns a padding of 4 into 0 when the size is already a multiple of
        // four: the 7 bytes of "Adwaita" get one NUL, while 8 bytes would get none.
        body_.append((4 - value.size() % 4) % 4, '\0');
        ++count_;
        return *this;
    }
    // A colour carries eight bytes of channel data and no length, so a reader has to know that
    // size to step over it and reach the settings behind it.
    XSettingsBlock& colour(const std::string& name) {
        header(2, name);
        body_.append(8, '\x7f');
        ++count_;
        return *this;
    }
    // Puts the 12-byte header (order byte, three unused bytes, serial, count) before the settings
    // collected so far. claimedCount replaces the true count, which lets a test promise settings
    // the body does not hold.
    [[nodiscard]] std::string bytes(std::optional<std::uint32_t> claimedCount = std::nullopt) const {
        std::string out;
        out += static_cast<char>(bigEndian_ ? 1 : 0);
        out.append(3, '\0');
        out += word(7); // serial
        out += word(claimedCount.value_or(count_));
        return out + body_;
    }

private:
    // Writes what the three kinds of setting share: the type byte, an unused byte, the 16-bit name
    // length in the block's byte order, the name padded to four bytes and a serial. The value has
    // to follow directly after this call.
    void header(std::uint8_t type, const std::string& name) {
        body_ += static_cast<char>(type);
        body_ += '\0';
        const auto length = static_cast<std::uint16_t>(name.size());
        if (bigEndian_) {
            body_ += static_cast<char>(length >> 8);
            body_ += static_cast<char>(length & 0xff);
        } else {
            body_ += static_cast<char>(length & 0xff);
            body_ += static_cast<char>(length >> 8);
        }
        body_ += name;
        body_.append((4 - name.size() % 4) % 4, '\0');
        card32(0); // last change serial
    }
    void card32(std::uint32_t value) { body_ += word(value); }
    // Takes the value from its lowest byte upwards and places it from the front or from the back:
    // 7 becomes 07 00 00 00 in little-endian order and 00 00 00 07 in big-endian order.
    [[nodiscard]] std::string word(std::uint32_t value) const {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) {
            out[static_cast<std::size_t>(bigEndian_ ? 3 - i : i)] =
                static_cast<char>((value >> (8 * i)) & 0xff);
        }
        return out;
    }

    bool bigEndian_;
    // Each method that adds a setting has to raise this, since bytes() writes it into the header
    // and a reader trusts it to know how many settings follow.
    std::uint32_t count_ = 0;
    std::string body_;
};

TEST(DesktopMotion, XSettingsBlocksInBothByteOrdersAndBrokenOnes) {
    for (const bool bigEndian : {false, true}) {
        // The string and the colour stand before the integers on purpose: a parser that skips
        // either by the wrong length would misread the two integers that are checked below.
        const std::string block = XSettingsBlock(bigEndian)
                                      .text("Net/ThemeName", "Adwaita")
                                      .colour("Gtk/Colour")
                                      .integer("Net/EnableAnimations", 0)
                                      .integer("Xft/DPI", -1)
                                      .bytes();
        const auto integers = xsettingsIntegers(block);
        ASSERT_TRUE(integers) << bigEndian;
        EXPECT_EQ(integers->at("Net/EnableAnimations"), 0);
        EXPECT_EQ(integers->at("Xft/DPI"), -1);
        // Settings that are not integers are stepped over and leave no entry in the map.
        EXPECT_EQ(integers->count("Net/ThemeName"), 0u);

        // Cut anywhere, or promising more settings than it holds, it reads as nothing.
        for (std::size_t length = 0; length < block.size(); ++length) {
            // The last setting is an integer without padding behind it, so even a cut of one byte
            // takes away part of a value. Length 0 covers the empty property.
            EXPECT_FALSE(xsettingsIntegers(block.substr(0, length))) << length;
        }
        // The header claims the largest 32-bit count while the body holds one setting, so the
        // parser has to check what is left before each setting and can't rely on the count.
        EXPECT_FALSE(xsettingsIntegers(XSettingsBlock(bigEndian).integer("a", 1).bytes(0xFFFFFFFFu)));
    }
    // These are twelve bytes, as many as a valid block without settings has, so only the order
    // byte 2, which is neither 0 nor 1, can be why it is refused. The explicit length keeps the
    // NULs that would otherwise end the literal.
    EXPECT_FALSE(xsettingsIntegers(std::string("\x02\0\0\0", 4) + std::string(8, '\0')));
    // A block that holds no settings is still valid: it gives an empty map, which is not the same
    // answer as nullopt for a broken one.
    EXPECT_EQ(xsettingsIntegers(XSettingsBlock().bytes())->size(), 0u);
}

TEST(DesktopMotion, KdeGlobalsAndGsettingsLines) {
    // The key counts only inside a group named exactly KDE, a [$i] marker on group or key is
    // passed over, and a commented line is ignored. A value that is no number gives nullopt rather
    // than 0, since 0 would mean that animations are off.
    const std::pair<const char*, std::optional<double>> kde[] = {
        {"[KDE]\nAnimationDurationFactor=0\n", 0.0},
        {"[General]\nAnimationDurationFactor=0\n[KDE]\nSingleClick=false\n", std::nullopt},
        {"[KDE][$i]\nAnimationDurationFactor[$i] = 0.5\n", 0.5},
        {"[KDE]\nAnimationDurationFactor=fast\n", std::nullopt},
        {"[KDE]\n# AnimationDurationFactor=0\nAnimationDurationFactor=1\n[Icons]\nTheme=breeze", 1.0},
        {"[KDEWhatever]\nAnimationDurationFactor=0\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, factor] : kde) {
        EXPECT_EQ(kdeAnimationDurationFactor(text), factor) << text;
    }
    // Both shapes of answer are read: the bare value, and the value behind the key's name and a
    // colon. Other text, such as an error message, gives no answer instead of false.
    const std::pair<const char*, std::optional<bool>> gnome[] = {
        {"false\n", false},
        {"true", true},
        {"enable-animations: false\n", false},
        {"enable-animations: true", true},
        {"No such schema", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, value] : gnome) {
        EXPECT_EQ(gnomeEnableAnimations(line), value) << line;
    }
}

TEST(DesktopMotion, WhichSourceCounts) {
    // The facts hold, in this order, the desktop's name, the XSETTINGS value, KDE's duration
    // factor and the gsettings answer; {} means that the source said nothing.
    struct Case {
        const char* name;
        DesktopMotionFacts facts;
        std::optional<bool> reduce;
    };
    // The sources say whether animations run, and the result says whether to reduce them, so the
    // sense is turned round: XSETTINGS 0 or gsettings false gives true. Under KDE a factor of 0.0
    // gives true and 2.0 gives false, both against an XSETTINGS value that says the opposite.
    const Case cases[] = {
        {"nothing said", {"openbox", {}, {}, {}}, std::nullopt},
        {"XSETTINGS off", {"XFCE", 0, {}, {}}, true},
        {"XSETTINGS on", {"XFCE", 1, {}, {}}, false},
        {"KDE instant, its XSETTINGS copy stale", {"KDE", 1, 0.0, {}}, true},
        {"KDE slower than usual", {"KDE", 0, 2.0, {}}, false},
        {"KDE without the key: XSETTINGS", {"KDE", 0, {}, {}}, true},
        {"a KDE file outside KDE counts for nothing", {"XFCE", {}, 0.0, {}}, std::nullopt},
        {"GNOME through gsettings", {"ubuntu:GNOME", {}, {}, false}, true},
        {"XSETTINGS before gsettings", {"GNOME", 1, {}, false}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reducedMotionFrom(c.facts), c.reduce) << c.name;
    }
    // The desktop's name is a list separated by colons. An entry has to match as a whole, whatever
    // its case, so "GNOME-Flashback" does not count as GNOME.
    EXPECT_TRUE(namesDesktop("ubuntu:GNOME", "gnome"));
    EXPECT_FALSE(namesDesktop("GNOME-Flashback", "GNOME"));
}

TEST(DesktopMotion, FollowsKdeGlobalsAsKdeRewritesIt) {
    // The application object has to exist before the watcher, because file change notifications
    // arrive through Qt's event loop.
    application();
    TestFolder folder;
    const QString path = QString::fromStdString((folder.path() / "kdeglobals").string());
    // Moving a new file into place gives the path a new inode. A watch that stayed with the old
    // file would see the first rewrite and miss the second, which is why the test rewrites it
    // twice.
    const auto write = [&](const QByteArray& text) {
        // As KConfig saves: a new file moved over the old one.
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        ASSERT_TRUE(file.commit());
    };
    write("[KDE]\nAnimationDurationFactor=1\n");
    DesktopMotionWatcher watcher({QStringLiteral("unix:9999"), "KDE", path, false});
    // No event loop has run since the watcher was built, so this value has to come from a read
    // during construction.
    EXPECT_EQ(watcher.reducedMotion(), false);
    std::vector<std::optional<bool>> changes;
    QObject::connect(&watcher, &DesktopMotionWatcher::reducedMotionChanged,
                     [&](std::optional<bool> reduce) { changes.push_back(reduce); });
    write("[KDE]\nAnimationDurationFactor=0\n");
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes.back(), true);
    // A factor of 0.5 shortens animations without switching them off, so the answer goes back to
    // false. The waits ask for at least so many changes and then look at the last one.
    write("[KDE]\nAnimationDurationFactor=0.5\n");
    ASSERT_TRUE(waitUntil([&] { return changes.size() >= 2; }));
    EXPECT_EQ(changes.back(), false);
    // Without the file there is no factor left to go by, so the watcher has to report nullopt and
    // not keep its last answer.
    QFile::remove(path);
    ASSERT_TRUE(waitUntil([&] { return changes.size() >= 3; }));
    EXPECT_EQ(changes.back(), std::nullopt);
}

TEST(DesktopMotion, TheGsettingsMonitorEndsWithTheWatcher) {
    application();
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) {
        GTEST_SKIP() << "no gsettings (libglib2.0-bin)";
    }
    // A Qt message handler is a plain function pointer, so the lambda can't capture anything and
    // the list has to be static. It is cleared because a repeated run in one process would find
    // the old messages in it.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings.append(message); });
    // Declared outside the inner scope so that the process id outlives the watcher that started
    // the process.
    qint64 monitor = 0;
    {
        TestFolder folder;
        DesktopMotionWatcher watcher(
            {QStringLiteral("unix:9999"), "GNOME", QString::fromStdString((folder.path() / "kde").string()), true});
        ASSERT_TRUE(waitUntil([&] {
            // The watcher may have other child processes as well, so the one wanted is picked by
            // its first argument. Its id is read only while it runs, since processId() gives 0
            // otherwise.
            for (const QProcess* process : watcher.findChildren<QProcess*>()) {
                if (process->arguments().value(0) == QLatin1String("monitor") &&
                    process->state() == QProcess::Running) {
                    monitor = process->processId();
                }
            }
            return monitor != 0;
        }));
    }
    // The handler is put back only after the scope has ended, because the warning looked for here
    // would come from the destruction of a QProcess inside the watcher.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.filter(QStringLiteral("Destroyed while process")).isEmpty()) << warnings.join('\n').toStdString();
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended
    // but was not waited for still exists to kill(), so this also checks that it was reaped.
    EXPECT_NE(::kill(static_cast<pid_t>(monitor), 0), 0) << "gsettings monitor still runs";
}

} // namespace
} // namespace quillory::test
