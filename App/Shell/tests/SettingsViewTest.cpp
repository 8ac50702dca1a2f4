// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsView.h"

#include "Autostart.h"
#include "AppStateFixture.h"
#include "PopupPicker.h"
#include "RadioOption.h"
#include "SettingsForm.h"
#include "ShellButton.h"
#include "ToggleSwitch.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace quillory::shell {
namespace {

using namespace std::chrono_literals;

// A fixed instant, 24 * 365 * 55 = 481,800 hours after the default Date, so that no expectation
// depends on when the tests run.
const Date kNow = Date{} + std::chrono::hours(24 * 365 * 55);

// The controls of the form's rows, found by their labels; a missing one fails the test that asks for it.
template <class Control> Control* rowControl(const SettingsView& view, const char* label) {
    // Throws instead of using ASSERT_NE, because GoogleTest's ASSERT macros can only leave
    // functions that return void. The exception fails the running test with the label in its
    // message, where a null pointer would crash it.
    auto* control = view.control<Control>(QString::fromUtf8(label));
    if (control == nullptr) {
        throw std::runtime_error(std::string("no control for ") + label);
    }
    return control;
}
ToggleSwitch* toggle(const SettingsView& view, const char* label) {
    return rowControl<ToggleSwitch>(view, label);
}
PopupPicker* picker(const SettingsView& view, const char* label) {
    return rowControl<PopupPicker>(view, label);
}

// Adds to the app state fixture a way to build the view, a clock the test controls and one counter
// for each action closure.
class SettingsViewTest : public test::AppStateFixture {
protected:
    // The closures and the clock capture the fixture and read its members when called, so a test
    // that changes `now` moves the view's time as well. The view must not outlive the fixture.
    std::unique_ptr<SettingsView> makeView(Autostart& autostart) {
        SettingsView::Actions actions;
        actions.showIsland = [this] { ++islandSummons; };
        actions.showDemo = [this] { ++demoOpenings; };
        actions.quit = [this] { ++quits; };
        auto view = std::make_unique<SettingsView>(*appState, autostart, QStringLiteral("1.2.3"), actions);
        view->setClock([this] { return now; });
        return view;
    }

    // A member rather than a local of makeView(), since the view is given a reference to it and
    // has to find it alive for the whole test.
    NullAutostart noAutostart;
    Date now = kNow;
    int islandSummons = 0;
    int demoOpenings = 0;
    int quits = 0;
};

// Compares whole lists, so an added, missing or reordered section or label fails. That is also how
// the absence of a haptics switch is checked: its label would be one too many. Rows without a
// label are left out of the comparison.
TEST(SettingsForm, SectionsAndLabelsInOrderWithoutTheHapticsSwitch) {
    QStringList headers;
    QStringList labels;
    QHash<QString, QStringList> options;
    for (const SettingsSection& section : settingsFormSections()) {
        headers << section.header;
        for (const SettingsRow& row : section.rows) {
            if (!row.label.isEmpty()) {
                labels << row.label;
                options.insert(row.label, row.options);
            }
        }
    }
    EXPECT_EQ(headers, (QStringList{"Summon the island", "Feel", "AI Rename", "Quick Actions", "About"}));
    EXPECT_EQ(labels, (QStringList{"Top centre of the screen", "Right screen edge", "Left screen edge",
                                   "Shake while dragging", "Global shortcut Ctrl+Shift+D",
                                   "Stay quiet during full-screen videos and presentations", "Sound effects",
                                   "Open at login", "Mode", "Name language", "Version"}));
    EXPECT_EQ(options.value("Shake while dragging"), (QStringList{"Off", "Gentle", "Normal", "Sensitive"}));
    EXPECT_EQ(options.value("Name language"),
              (QStringList{"Match the text in the file", "English", "Chinese"}));
    // value(0) gives an empty string when the list is missing or empty, so the test fails on the
    // comparison instead of indexing out of range.
    EXPECT_EQ(options.value("Mode").value(0), "Make a renamed copy (original untouched)");
}

// Each option of a preference's control stands for its own value, and the control shows it again once chosen.
TEST(SettingsForm, EveryOptionOfABoundRowReadsBackAsChosen) {
    for (const SettingsSection& section : settingsFormSections()) {
        for (const SettingsRow& row : section.rows) {
            // A row without a `choose` function is not bound to a preference, so there is nothing
            // to read back.
            if (!row.binding.choose) {
                continue;
            }
            // A toggle counts as two options, 0 and 1, whatever its option list holds. Other
            // controls have as many as they list.
            const int count =
                row.control == SettingsControl::toggle ? 2 : static_cast<int>(row.options.size());
            // Collects the preferences each option leads to. Every option starts from fresh
            // defaults, so two equal entries mean that two options store the same value. For the
            // four shake options this compares 0 + 1 + 2 + 3 = 6 pairs.
            std::vector<QuilloryPreferences> chosen;
            for (int option = 0; option < count; ++option) {
                QuilloryPreferences preferences;
                row.binding.choose(preferences, option);
                EXPECT_EQ(row.binding.shownOption(preferences), option) << row.label.toStdString();
                EXPECT_EQ(std::count(chosen.begin(), chosen.end(), preferences), 0)
                    << row.label.toStdString() << " option " << option;
                chosen.push_back(preferences);
            }
        }
    }
}

// Asks for each control as a plain QWidget, so any kind of control will do. The checks after the
// loop look at the particular kinds.
TEST_F(SettingsViewTest, EveryRowOfTheFormGetsItsControl) {
    const auto view = makeView(noAutostart);
    for (const SettingsSection& section : settingsFormSections()) {
        for (const SettingsRow& row : section.rows) {
            if (!row.label.isEmpty()) {
                EXPECT_NE(view->control<QWidget>(row.label), nullptr) << row.label.toStdString();
            }
        }
    }
    EXPECT_EQ(picker(*view, "Shake while dragging")->options(),
              (QStringList{"Off", "Gentle", "Normal", "Sensitive"}));
    EXPECT_EQ(view->radioOptions("Mode").size(), 2);
    EXPECT_EQ(view->radioOptions("Mode").at(0)->text(), "Make a renamed copy (original untouched)");
    EXPECT_EQ(view->control<QLabel>("Version")->text(), "1.2.3");
    EXPECT_GE(view->minimumWidth(), 480);
    EXPECT_GE(view->minimumHeight(), 520);
}

// Each case names one user action and the one change it should make. Whole preference objects are
// compared, so an action that also disturbs another field fails too.
TEST_F(SettingsViewTest, EveryControlWritesItsPreferenceAndSavesAtOnce) {
    struct Case {
        const char* what;
        std::function<void(SettingsView&)> act;
        std::function<void(QuilloryPreferences&)> expectedChange;
    };
    // The numbers given to choose() are positions in the option list: for the shake row 0 is Off,
    // 1 Gentle, 2 Normal and 3 Sensitive. Normal has no case because it is the default, and
    // choosing it would save nothing.
    const std::vector<Case> cases = {
        {"notch off", [](SettingsView& v) { toggle(v, "Top centre of the screen")->click(); },
         [](QuilloryPreferences& p) { p.triggerZones.notch = false; }},
        {"right edge on", [](SettingsView& v) { toggle(v, "Right screen edge")->click(); },
         [](QuilloryPreferences& p) { p.triggerZones.rightEdge = true; }},
        {"left edge on", [](SettingsView& v) { toggle(v, "Left screen edge")->click(); },
         [](QuilloryPreferences& p) { p.triggerZones.leftEdge = true; }},
        {"shake gentle", [](SettingsView& v) { picker(v, "Shake while dragging")->choose(1); },
         [](QuilloryPreferences& p) { p.shakeSensitivity = ShakeSensitivity::low; }},
        {"shake sensitive", [](SettingsView& v) { picker(v, "Shake while dragging")->choose(3); },
         [](QuilloryPreferences& p) { p.shakeSensitivity = ShakeSensitivity::high; }},
        {"shake off", [](SettingsView& v) { picker(v, "Shake while dragging")->choose(0); },
         [](QuilloryPreferences& p) { p.shakeSensitivity = ShakeSensitivity::off; }},
        {"hot key off", [](SettingsView& v) { toggle(v, "Global shortcut Ctrl+Shift+D")->click(); },
         [](QuilloryPreferences& p) { p.globalHotkeyEnabled = false; }},
        {"full screen off",
         [](SettingsView& v) {
             toggle(v, "Stay quiet during full-screen videos and presentations")->click();
         },
         [](QuilloryPreferences& p) { p.silenceDuringFullScreen = false; }},
        {"sounds off", [](SettingsView& v) { toggle(v, "Sound effects")->click(); },
         [](QuilloryPreferences& p) { p.soundEffectsEnabled = false; }},
        {"rename in place", [](SettingsView& v) { v.radioOptions("Mode").at(1)->click(); },
         [](QuilloryPreferences& p) { p.renameMode = RenameMode::inPlace; }},
        {"names in Chinese", [](SettingsView& v) { picker(v, "Name language")->choose(2); },
         [](QuilloryPreferences& p) { p.renameLanguage = RenameLanguagePreference::chinese; }},
        {"names in English", [](SettingsView& v) { picker(v, "Name language")->choose(1); },
         [](QuilloryPreferences& p) { p.renameLanguage = RenameLanguagePreference::english; }},
    };
    for (const Case& c : cases) {
        // Has to come before the signal connection and the view, which both use the `appState` of
        // this round. The view of the round before is already destroyed, as it is local to the
        // loop body.
        makeAppState();
        // From here on each save counts, those made while building the view included. A view that
        // wrote its values back on construction would break the count of one below.
        preferences->saved.clear();
        std::vector<QuilloryPreferences> reported;
        QObject::connect(appState.get(), &AppState::preferencesChangedFrom, appState.get(),
                         [&](const QuilloryPreferences& previous) { reported.push_back(previous); });
        // Taken before the view exists, so a change made by merely building it would show up as a
        // difference as well.
        const QuilloryPreferences before = appState->preferences();
        const auto view = makeView(noAutostart);
        c.act(*view);
        QuilloryPreferences expected = before;
        c.expectedChange(expected);
        EXPECT_EQ(appState->preferences(), expected) << c.what;
        // ASSERT rather than EXPECT, because back() on an empty vector is undefined behaviour.
        ASSERT_EQ(preferences->saved.size(), 1u) << c.what;
        EXPECT_EQ(preferences->saved.back(), expected) << c.what;
        ASSERT_EQ(reported.size(), 1u) << c.what;
        // The signal carries the preferences from before the change, not the new ones.
        EXPECT_EQ(reported.back(), before) << c.what;
    }
}

TEST_F(SettingsViewTest, ChoosingTheCurrentOptionAgainChangesNothing) {
    const auto view = makeView(noAutostart);
    picker(*view, "Shake while dragging")->choose(2); // "Normal", the default
    // Option 0 is the mode already in force, so this clicks a radio button that is checked
    // already.
    view->radioOptions("Mode").at(0)->click();
    EXPECT_TRUE(preferences->saved.empty());
}

TEST_F(SettingsViewTest, FollowsChangesMadeElsewhere) {
    // Built before the update below, so the controls can show the new values only by following the
    // app state, not by reading it once at construction.
    const auto view = makeView(noAutostart);
    EXPECT_EQ(view->pauseButton()->text(), "Pause Drag Triggers for 1 Hour");
    appState->updatePreferences([&](QuilloryPreferences& p) {
        // One hour ahead of the clock the view uses, so the pause is still running and the button
        // has to offer to resume.
        p.triggersPausedUntil = now + 1h; // the tray menu paused the triggers
        p.triggerZones.leftEdge = true;
        p.shakeSensitivity = ShakeSensitivity::high;
        p.renameMode = RenameMode::inPlace;
        p.soundEffectsEnabled = false;
    });
    EXPECT_EQ(view->pauseButton()->text(), "Resume Drag Triggers");
    EXPECT_TRUE(toggle(*view, "Left screen edge")->isChecked());
    EXPECT_EQ(picker(*view, "Shake while dragging")->currentText(), "Sensitive");
    EXPECT_TRUE(view->radioOptions("Mode").at(1)->isChecked());
    EXPECT_FALSE(view->radioOptions("Mode").at(0)->isChecked());
    EXPECT_FALSE(toggle(*view, "Sound effects")->isChecked());
    // Showing the app state's values wrote nothing back.
    EXPECT_EQ(preferences->saved.size(), 1u);
}

TEST_F(SettingsViewTest, PauseButtonPausesForAnHourAndResumes) {
    // A pause that ended a minute ago is still stored. The button must treat it as no pause, so
    // the first click starts a new one instead of clearing the old.
    appState->updatePreferences([&](QuilloryPreferences& p) { p.triggersPausedUntil = now - 1min; });
    const auto view = makeView(noAutostart);
    EXPECT_EQ(view->pauseButton()->text(), "Pause Drag Triggers for 1 Hour");

    view->pauseButton()->click();
    // The end is counted from the view's clock, which stands still here, so it can be compared
    // exactly: `now` plus 3600 seconds.
    EXPECT_EQ(appState->preferences().triggersPausedUntil, std::optional<Date>(now + 3600s));
    EXPECT_EQ(view->pauseButton()->text(), "Resume Drag Triggers");

    view->pauseButton()->click();
    // Resuming empties the optional instead of storing a time that has passed.
    EXPECT_EQ(appState->preferences().triggersPausedUntil, std::nullopt);
    EXPECT_EQ(view->pauseButton()->text(), "Pause Drag Triggers for 1 Hour");
}

TEST_F(SettingsViewTest, QuickActionsCallTheirClosures) {
    const auto view = makeView(noAutostart);
    view->showIslandButton()->click();
    view->demoButton()->click();
    view->quitButton()->click();
    // Each counter at exactly one shows that every button runs its own closure, once, and none of
    // the others.
    EXPECT_EQ(islandSummons, 1);
    EXPECT_EQ(demoOpenings, 1);
    EXPECT_EQ(quits, 1);

    // Before start-up has set the summon callback the button does nothing.
    SettingsView bare(*appState, noAutostart, QString(), {});
    // Calling an empty std::function throws std::bad_function_call, so this click passes only if
    // the view checks the closure first.
    bare.showIslandButton()->click();
}

TEST_F(SettingsViewTest, OpenAtLoginWritesAndRemovesTheAutostartEntry) {
    // The entry is written below the fixture's folder, so the test leaves the autostart settings
    // of the user who runs it alone.
    const std::filesystem::path config = folder.path() / "config";
    XdgAutostart autostart("app.quillory.Quillory", "Quillory", "/usr/bin/quillory", config);
    const std::filesystem::path entry = config / "autostart" / "app.quillory.Quillory.desktop";
    {
        // The inner scope destroys this view before the second one is built, so the second can
        // learn the state only from `autostart`.
        const auto view = makeView(autostart);
        EXPECT_FALSE(toggle(*view, "Open at login")->isChecked());
        toggle(*view, "Open at login")->click();
        // Stops the test here if the entry is missing, since the next lines read it.
        ASSERT_TRUE(std::filesystem::exists(entry));
        std::ifstream in(entry);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The newline is part of the search, so the line must end right after the path, with no
        // arguments behind it.
        EXPECT_NE(text.find("Exec=/usr/bin/quillory\n"), std::string::npos) << text;
        EXPECT_TRUE(toggle(*view, "Open at login")->isChecked());
    }
    {
        // A window opened while the entry exists shows the switch on; switching it off removes the entry.
        const auto view = makeView(autostart);
        EXPECT_TRUE(toggle(*view, "Open at login")->isChecked());
        toggle(*view, "Open at login")->click();
        EXPECT_FALSE(std::filesystem::exists(entry));
        EXPECT_FALSE(toggle(*view, "Open at login")->isChecked());
    }
    // Preferences are not involved.
    EXPECT_TRUE(preferences->saved.empty());
}

TEST_F(SettingsViewTest, RefusedAutostartChangeShowsWhatTheSessionHas) {
    // A configuration folder that can't be written (a file stands where the folder should be).
    const std::filesystem::path config = folder.path() / "config";
    // The parent folder has to exist, or the stream on the next line could not create its file.
    std::filesystem::create_directories(config);
    // The temporary stream is closed at the end of this statement, so the blocking file is in
    // place before the autostart object is made.
    std::ofstream(config / "autostart") << "not a folder";
    XdgAutostart autostart("app.quillory.Quillory", "Quillory", "/usr/bin/quillory", config);
    const auto view = makeView(autostart);
    toggle(*view, "Open at login")->click();
    // The click asked for "on", but no entry can be created below a plain file. The switch must
    // therefore go back to off instead of keeping the state the click gave it.
    EXPECT_FALSE(toggle(*view, "Open at login")->isChecked());
}

} // namespace
} // namespace quillory::shell
