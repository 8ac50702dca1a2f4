// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsView.h"

#include "LoginItem.h"
#include "ModelFixture.h"
#include "PopupPicker.h"
#include "RadioOption.h"
#include "ShellButton.h"
#include "ToggleSwitch.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace quillory::shell {
namespace {

using namespace std::chrono_literals;

const Date kNow = Date{} + std::chrono::hours(24 * 365 * 55);

class SettingsViewTest : public test::ModelFixture {
protected:
    std::unique_ptr<SettingsView> makeView(LoginItemService& loginItem) {
        SettingsView::Actions actions;
        actions.showIsland = [this] { ++islandSummons; };
        actions.showDemo = [this] { ++demoOpenings; };
        actions.quit = [this] { ++quits; };
        auto view = std::make_unique<SettingsView>(*model, loginItem, QStringLiteral("1.2.3"), actions);
        view->setClock([this] { return now; });
        return view;
    }

    NullLoginItem loginItem;
    Date now = kNow;
    int islandSummons = 0;
    int demoOpenings = 0;
    int quits = 0;
};

TEST_F(SettingsViewTest, SectionsAndLabelsInOrderWithoutTheHapticsSwitch) {
    const auto view = makeView(loginItem);
    EXPECT_EQ(view->sectionHeaders(),
              (QStringList{"Summon the island", "Feel", "AI Rename", "Quick Actions", "About"}));
    EXPECT_EQ(view->rowLabels(),
              (QStringList{"Top centre of the screen", "Right screen edge", "Left screen edge",
                           "Shake while dragging", "Global shortcut Ctrl+Shift+D",
                           "Stay quiet during full-screen videos and presentations", "Sound effects",
                           "Open at login", "Mode", "Name language", "Version"}));
    EXPECT_EQ(view->shakePicker()->options(), (QStringList{"Off", "Gentle", "Normal", "Sensitive"}));
    EXPECT_EQ(view->languagePicker()->options(),
              (QStringList{"Match the text in the file", "English", "Chinese"}));
    EXPECT_EQ(view->safeCopyOption()->text(), "Make a renamed copy (original untouched)");
    EXPECT_EQ(view->versionLabel()->text(), "1.2.3");
    EXPECT_GE(view->minimumWidth(), 480);
    EXPECT_GE(view->minimumHeight(), 520);
}

TEST_F(SettingsViewTest, EveryControlWritesItsPreferenceAndSavesAtOnce) {
    struct Case {
        const char* what;
        std::function<void(SettingsView&)> act;
        std::function<void(QuilloryPreferences&)> expectedChange;
    };
    const std::vector<Case> cases = {
        {"notch off", [](SettingsView& v) { v.notchToggle()->click(); },
         [](QuilloryPreferences& p) { p.triggerZones.notch = false; }},
        {"right edge on", [](SettingsView& v) { v.rightEdgeToggle()->click(); },
         [](QuilloryPreferences& p) { p.triggerZones.rightEdge = true; }},
        {"left edge on", [](SettingsView& v) { v.leftEdgeToggle()->click(); },
         [](QuilloryPreferences& p) { p.triggerZones.leftEdge = true; }},
        {"shake gentle", [](SettingsView& v) { v.shakePicker()->choose(1); },
         [](QuilloryPreferences& p) { p.shakeSensitivity = ShakeSensitivity::low; }},
        {"shake sensitive", [](SettingsView& v) { v.shakePicker()->choose(3); },
         [](QuilloryPreferences& p) { p.shakeSensitivity = ShakeSensitivity::high; }},
        {"shake off", [](SettingsView& v) { v.shakePicker()->choose(0); },
         [](QuilloryPreferences& p) { p.shakeSensitivity = ShakeSensitivity::off; }},
        {"hot key off", [](SettingsView& v) { v.hotkeyToggle()->click(); },
         [](QuilloryPreferences& p) { p.globalHotkeyEnabled = false; }},
        {"full screen off", [](SettingsView& v) { v.fullScreenToggle()->click(); },
         [](QuilloryPreferences& p) { p.silenceDuringFullScreen = false; }},
        {"sounds off", [](SettingsView& v) { v.soundToggle()->click(); },
         [](QuilloryPreferences& p) { p.soundEffectsEnabled = false; }},
        {"rename in place", [](SettingsView& v) { v.inPlaceOption()->click(); },
         [](QuilloryPreferences& p) { p.renameMode = RenameMode::inPlace; }},
        {"names in Chinese", [](SettingsView& v) { v.languagePicker()->choose(2); },
         [](QuilloryPreferences& p) { p.renameLanguage = RenameLanguagePreference::chinese; }},
        {"names in English", [](SettingsView& v) { v.languagePicker()->choose(1); },
         [](QuilloryPreferences& p) { p.renameLanguage = RenameLanguagePreference::english; }},
    };
    for (const Case& c : cases) {
        makeModel();
        preferences->saved.clear();
        std::vector<QuilloryPreferences> reported;
        QObject::connect(model.get(), &AppState::preferencesChangedFrom, model.get(),
                         [&](const QuilloryPreferences& previous) { reported.push_back(previous); });
        const QuilloryPreferences before = model->preferences();
        const auto view = makeView(loginItem);
        c.act(*view);
        QuilloryPreferences expected = before;
        c.expectedChange(expected);
        EXPECT_EQ(model->preferences(), expected) << c.what;
        ASSERT_EQ(preferences->saved.size(), 1u) << c.what;
        EXPECT_EQ(preferences->saved.back(), expected) << c.what;
        ASSERT_EQ(reported.size(), 1u) << c.what;
        EXPECT_EQ(reported.back(), before) << c.what;
    }
}

TEST_F(SettingsViewTest, ChoosingTheCurrentOptionAgainChangesNothing) {
    const auto view = makeView(loginItem);
    view->shakePicker()->choose(2); // "Normal", the default
    view->safeCopyOption()->click();
    EXPECT_TRUE(preferences->saved.empty());
}

TEST_F(SettingsViewTest, FollowsChangesMadeElsewhere) {
    const auto view = makeView(loginItem);
    EXPECT_EQ(view->pauseButton()->text(), "Pause Drag Triggers for 1 Hour");
    model->updatePreferences([&](QuilloryPreferences& p) {
        p.triggersPausedUntil = now + 1h; // the status menu paused the triggers
        p.triggerZones.leftEdge = true;
        p.shakeSensitivity = ShakeSensitivity::high;
        p.renameMode = RenameMode::inPlace;
        p.soundEffectsEnabled = false;
    });
    EXPECT_EQ(view->pauseButton()->text(), "Resume Drag Triggers");
    EXPECT_TRUE(view->leftEdgeToggle()->isChecked());
    EXPECT_EQ(view->shakePicker()->currentText(), "Sensitive");
    EXPECT_TRUE(view->inPlaceOption()->isChecked());
    EXPECT_FALSE(view->safeCopyOption()->isChecked());
    EXPECT_FALSE(view->soundToggle()->isChecked());
    // Showing the model's values wrote nothing back.
    EXPECT_EQ(preferences->saved.size(), 1u);
}

TEST_F(SettingsViewTest, PauseButtonPausesForAnHourAndResumes) {
    model->updatePreferences([&](QuilloryPreferences& p) { p.triggersPausedUntil = now - 1min; });
    const auto view = makeView(loginItem);
    EXPECT_EQ(view->pauseButton()->text(), "Pause Drag Triggers for 1 Hour");

    view->pauseButton()->click();
    EXPECT_EQ(model->preferences().triggersPausedUntil, std::optional<Date>(now + 3600s));
    EXPECT_EQ(view->pauseButton()->text(), "Resume Drag Triggers");

    view->pauseButton()->click();
    EXPECT_EQ(model->preferences().triggersPausedUntil, std::nullopt);
    EXPECT_EQ(view->pauseButton()->text(), "Pause Drag Triggers for 1 Hour");
}

TEST_F(SettingsViewTest, QuickActionsCallTheirClosures) {
    const auto view = makeView(loginItem);
    view->showIslandButton()->click();
    view->demoButton()->click();
    view->quitButton()->click();
    EXPECT_EQ(islandSummons, 1);
    EXPECT_EQ(demoOpenings, 1);
    EXPECT_EQ(quits, 1);

    // Before start-up has set the summon callback the button does nothing.
    SettingsView bare(*model, loginItem, QString(), {});
    bare.showIslandButton()->click();
}

TEST_F(SettingsViewTest, OpenAtLoginWritesAndRemovesTheAutostartEntry) {
    const std::filesystem::path config = folder.path() / "config";
    XdgAutostartLoginItem autostart("app.quillory.Quillory", "Quillory", "/usr/bin/quillory", config);
    const std::filesystem::path entry = config / "autostart" / "app.quillory.Quillory.desktop";
    {
        const auto view = makeView(autostart);
        EXPECT_FALSE(view->loginToggle()->isChecked());
        view->loginToggle()->click();
        ASSERT_TRUE(std::filesystem::exists(entry));
        std::ifstream in(entry);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(text.find("Exec=/usr/bin/quillory\n"), std::string::npos) << text;
        EXPECT_TRUE(view->loginToggle()->isChecked());
    }
    {
        // A window opened while the entry exists shows the switch on; switching it off removes the entry.
        const auto view = makeView(autostart);
        EXPECT_TRUE(view->loginToggle()->isChecked());
        view->loginToggle()->click();
        EXPECT_FALSE(std::filesystem::exists(entry));
        EXPECT_FALSE(view->loginToggle()->isChecked());
    }
    // Preferences are not involved.
    EXPECT_TRUE(preferences->saved.empty());
}

TEST_F(SettingsViewTest, RefusedLoginChangeShowsWhatTheSessionHas) {
    // A configuration folder that can't be written (a file stands where the folder should be).
    const std::filesystem::path config = folder.path() / "config";
    std::filesystem::create_directories(config);
    std::ofstream(config / "autostart") << "not a folder";
    XdgAutostartLoginItem autostart("app.quillory.Quillory", "Quillory", "/usr/bin/quillory", config);
    const auto view = makeView(autostart);
    view->loginToggle()->click();
    EXPECT_FALSE(view->loginToggle()->isChecked());
}

} // namespace
} // namespace quillory::shell
