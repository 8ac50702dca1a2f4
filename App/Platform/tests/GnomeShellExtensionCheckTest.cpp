// SPDX-License-Identifier: GPL-3.0-or-later
// When the user is told about the GNOME Shell extension: a table of sessions and of what the shell says.
#include "GnomeShellExtensionCheck.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

using Notice = GnomeShellExtensionNotice;

QVariantMap state(double value) {
    return {{QStringLiteral("uuid"), QStringLiteral("quillory@quillory.app")},
            {QStringLiteral("state"), value}};
}

TEST(GnomeShellExtensionCheck, ToldOnlyOnGnomeWaylandWhenTheExtensionIsMissingOrOff) {
    struct Case {
        const char* what;
        GnomeSessionFacts facts;
        Notice notice;
    };
    const GnomeSessionFacts gnome{"wayland", "GNOME", true, "xcb", state(1), true};
    const auto with = [&](auto change) {
        GnomeSessionFacts facts = gnome;
        change(facts);
        return facts;
    };
    const Case cases[] = {
        {"running", gnome, Notice::none},
        {"turned off", with([](auto& f) { f.extensionInfo = state(2); }), Notice::turnOn},
        {"installed, never turned on", with([](auto& f) { f.extensionInfo = state(6); }), Notice::turnOn},
        {"unknown to the shell", with([](auto& f) { f.extensionInfo = QVariantMap{}; }), Notice::install},
        {"uninstalled", with([](auto& f) { f.extensionInfo = state(99); }), Notice::install},
        {"all user extensions off", with([](auto& f) {
             f.extensionInfo = state(6);
             f.userExtensionsEnabled = false;
         }),
         Notice::turnOnExtensions},
        {"a shell version it does not support", with([](auto& f) { f.extensionInfo = state(4); }),
         Notice::none},
        {"failed in the shell", with([](auto& f) { f.extensionInfo = state(3); }), Notice::none},
        {"no state in the answer", with([](auto& f) {
             f.extensionInfo = QVariantMap{{QStringLiteral("uuid"), QStringLiteral("x")}};
         }),
         Notice::none},
        {"the shell did not answer", with([](auto& f) { f.extensionInfo.reset(); }), Notice::none},
        {"desktop list naming GNOME among others", with([](auto& f) {
             f.currentDesktop = "ubuntu:GNOME";
             f.waylandDisplay = false;
             f.extensionInfo = state(2);
         }),
         Notice::turnOn},
        {"no session type, but a Wayland display beside XWayland", with([](auto& f) {
             f.sessionType.clear();
             f.currentDesktop.clear();
             f.extensionInfo = state(2);
         }),
         Notice::turnOn},
        {"GNOME on X11", with([](auto& f) {
             f.sessionType = "x11";
             f.waylandDisplay = false;
             f.extensionInfo = state(2);
         }),
         Notice::none},
        {"another Wayland desktop, run on Wayland itself", with([](auto& f) {
             f.currentDesktop = "KDE";
             f.qtPlatform = "wayland";
             f.extensionInfo = QVariantMap{};
         }),
         Notice::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gnomeShellExtensionNotice(c.facts), c.notice) << c.what;
    }
}

} // namespace
} // namespace quillory
