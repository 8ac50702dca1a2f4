// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsView.h"

#include "AppState.h"
#include "Autostart.h"
#include "FormSection.h"
#include "PopupPicker.h"
#include "RadioOption.h"
#include "SettingsForm.h"
#include "ShellButton.h"
#include "ShellMetrics.h"
#include "ShellTexts.h"
#include "ShellTheme.h"
#include "ToggleSwitch.h"
#include "TriggerPause.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillory::shell {
namespace {

namespace m = metrics::settings;

// The form's own background: the window colour, following the appearance.
class FormCanvas final : public QWidget {
public:
    // paintEvent() covers the whole rectangle itself, so Qt's own background fill isn't needed.
    explicit FormCanvas(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The palette is asked for at every paint and not stored, so a new appearance shows with
        // the next repaint.
        painter.fillRect(rect(), currentShellPalette().windowBackground);
    }
};

// Where a row of two buttons puts them: side by side at its leading end, or one at each end.
enum class ButtonPlacement { together, atBothEnds };

// Two buttons across the whole width of a row, without margins of its own.
QWidget* buttonRow(ShellButton* first, ShellButton* second, ButtonPlacement placement) {
    // The row has no parent yet; it becomes the parent of both buttons when they join its layout.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(m::kQuickActionSpacing));
    layout->addWidget(first, 0, Qt::AlignVCenter);
    // The stretch takes the spare width: between the buttons it pushes them to the two ends, after
    // them it holds both at the leading end.
    if (placement == ButtonPlacement::atBothEnds) {
        layout->addStretch(1);
    }
    layout->addWidget(second, 0, Qt::AlignVCenter);
    if (placement == ButtonPlacement::together) {
        layout->addStretch(1);
    }
    return row;
}

// A switch that tests and assistive technology find by its row's label.
ToggleSwitch* labelledToggle(const QString& label) {
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(label);
    toggle->setAccessibleName(label);
    return toggle;
}

QLabel* versionLabel(const QString& version) {
    QLabel* label = makeShellLabel(version, metrics::controls::kLabelFontSize, true);
    label->setWordWrap(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void callIfSet(const std::function<void()>& action) {
    // An empty std::function throws when called; with this check, a button whose action was left
    // out does nothing.
    if (action) {
        action();
    }
}

} // namespace

// Builds the form once from the data in settingsFormSections() and afterwards only updates it. A
// control bound to a preference gets two links: a click goes through write() into AppState, and a
// function in shows_ sets the control from the preferences. Each preferencesChanged signal runs
// refresh(), which calls those functions. The view works on the caller's AppState, which must
// outlive it.
SettingsView::SettingsView(AppState& state, Autostart& autostart, QString version, Actions actions,
                           QWidget* parent)
    : QWidget(parent), state_(state), autostart_(autostart), version_(std::move(version)),
      actions_(std::move(actions)), clock_([] { return std::chrono::system_clock::now(); }) {
    setMinimumSize(m::kMinimumWidth, m::kMinimumHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the viewport's width, so that text wraps; with the horizontal bar off,
    // anything wider would be hard to reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* canvas = new FormCanvas(scroll);
    auto* form = new QVBoxLayout(canvas);
    const int padding = static_cast<int>(m::kOuterPadding);
    form->setContentsMargins(padding, padding, padding, padding);
    form->setSpacing(static_cast<int>(m::kSectionSpacing));
    // Selectable, so that a command it names can be copied.
    desktopNotice_ =
        makeShellLabel({}, metrics::controls::kLabelFontSize, false, island::FontWeight::regular, canvas);
    desktopNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A hidden widget takes no room in the layout, so the form starts with its first section until
    // setDesktopNotice() gets a text.
    desktopNotice_->hide();
    form->addWidget(desktopNotice_);
    for (const SettingsSection& section : settingsFormSections()) {
        auto* added = new FormSection(section.header, canvas);
        for (const SettingsRow& row : section.rows) {
            // This also fills shows_ and sets the button members, which refresh() relies on.
            QWidget* control = makeControl(row);
            if (row.label.isEmpty()) {
                added->addWideRow(control);
            } else {
                // A radio group is several lines high, so its label is aligned with the top; other
                // controls are centred on theirs.
                added->addRow(row.label, control,
                              row.control == SettingsControl::radioGroup ? Qt::AlignTop : Qt::AlignVCenter);
                // Kept by label for radioOptions(). Button rows have no label and can't be looked
                // up.
                controls_.insert(row.label, control);
            }
        }
        if (!section.note.isEmpty()) {
            added->addNote(section.note);
        }
        form->addWidget(added);
    }
    // Takes the leftover height, so the sections stay together at the top of a tall window.
    form->addStretch(1);
    scroll->setWidget(canvas);

    connect(&state_, &AppState::preferencesChanged, this, [this] { refresh(); });
    // Gives the new controls their first values. It has to follow the loop, because refresh() sets
    // the text of pauseButton_.
    refresh();
}

QWidget* SettingsView::makeControl(const SettingsRow& row) {
    // Without a default branch, compilers that check enum switches can point here when a kind of
    // control is added. The empty widget at the end serves only values outside the enumeration.
    switch (row.control) {
    case SettingsControl::toggle:
        return makeToggle(row);
    case SettingsControl::picker:
        return makePicker(row);
    case SettingsControl::radioGroup:
        return makeRadioGroup(row);
    case SettingsControl::autostart:
        return makeAutostartToggle(row);
    case SettingsControl::version:
        return versionLabel(version_);
    case SettingsControl::islandAndPause:
        return makeIslandAndPauseButtons();
    case SettingsControl::demoAndQuit:
        return makeDemoAndQuitButtons();
    }
    return new QWidget;
}

QWidget* SettingsView::makeToggle(const SettingsRow& row) {
    ToggleSwitch* toggle = labelledToggle(row.label);
    // The binding's functions are copied into the lambdas, since the row is gone once the
    // constructor has finished. Qt emits clicked for a click but not for setChecked(), so showing
    // a value doesn't write it back.
    connect(toggle, &QAbstractButton::clicked, this,
            [this, choose = row.binding.choose](bool on) { write(choose, on ? 1 : 0); });
    shows_.push_back([toggle, shown = row.binding.shownOption](const QuilloryPreferences& p) {
        toggle->setCheckedQuietly(shown(p) == 1);
    });
    return toggle;
}

QWidget* SettingsView::makePicker(const SettingsRow& row) {
    auto* picker = new PopupPicker(row.options);
    picker->setAccessibleName(row.label);
    // The option is an index into the row's options, which is what the binding expects.
    connect(picker, &PopupPicker::activated, this,
            [this, choose = row.binding.choose](int option) { write(choose, option); });
    shows_.push_back([picker, shown = row.binding.shownOption](const QuilloryPreferences& p) {
        picker->setCurrentIndex(shown(p));
    });
    return picker;
}

QWidget* SettingsView::makeRadioGroup(const SettingsRow& row) {
    auto* group = new QWidget;
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(metrics::controls::kRadioRowSpacing));
    QList<RadioOption*> options;
    for (const QString& text : row.options) {
        auto* option = new RadioOption(text, group);
        // The index is taken before the option joins the list, so the first gets 0 and the second
        // 1, in the order of the row's options. The toggled signal wouldn't do here: it also fires
        // from setChecked() and for the option being switched off.
        connect(option, &QAbstractButton::clicked, this,
                [this, choose = row.binding.choose, index = options.size()] {
                    write(choose, static_cast<int>(index));
                });
        layout->addWidget(option);
        options << option;
    }
    shows_.push_back([options, shown = row.binding.shownOption](const QuilloryPreferences& p) {
        // Checking one option unchecks its siblings. The index stays in range because choiceRow()
        // answers a position in its own list, or 0 for an unknown value, so the row needs at least
        // one option.
        options.at(shown(p))->setChecked(true);
    });
    return group;
}

QWidget* SettingsView::makeAutostartToggle(const SettingsRow& row) {
    autostartToggle_ = labelledToggle(row.label);
    connect(autostartToggle_, &QAbstractButton::clicked, this, [this](bool on) { autostartChanged(on); });
    // Autostart isn't part of the preferences, so nothing is added to shows_ and refresh() leaves
    // this switch alone. It is read here, and again when a change is refused.
    autostartToggle_->setCheckedQuietly(autostart_.isEnabled());
    return autostartToggle_;
}

QWidget* SettingsView::makeIslandAndPauseButtons() {
    showIslandButton_ = new ShellButton(texts::showIsland());
    // This text is only a start; refresh() picks pause or resume from the preferences.
    pauseButton_ = new ShellButton(texts::pauseTriggers());
    connect(showIslandButton_, &QAbstractButton::clicked, this, [this] { callIfSet(actions_.showIsland); });
    connect(pauseButton_, &QAbstractButton::clicked, this, [this] { togglePause(); });
    return buttonRow(showIslandButton_, pauseButton_, ButtonPlacement::together);
}

QWidget* SettingsView::makeDemoAndQuitButtons() {
    demoButton_ = new ShellButton(texts::tryTheDemo());
    quitButton_ = new ShellButton(texts::quitApplication());
    connect(demoButton_, &QAbstractButton::clicked, this, [this] { callIfSet(actions_.showDemo); });
    connect(quitButton_, &QAbstractButton::clicked, this, [this] { callIfSet(actions_.quit); });
    return buttonRow(demoButton_, quitButton_, ButtonPlacement::atBothEnds);
}

void SettingsView::setDesktopNotice(const QString& text) {
    desktopNotice_->setText(text);
    desktopNotice_->setVisible(!text.isEmpty());
}

void SettingsView::setClock(std::function<Date()> clock) {
    clock_ = std::move(clock);
    // Whether triggers are paused depends on the time, so a new clock can change the pause
    // button's text at once.
    refresh();
}

QList<RadioOption*> SettingsView::radioOptions(const QString& label) const {
    // An unknown label gives an empty list, and so does a row without radio buttons. The options
    // are direct children because makeRadioGroup() names the group as their parent.
    const QWidget* group = controls_.value(label);
    return group == nullptr ? QList<RadioOption*>{}
                            : group->findChildren<RadioOption*>(QString(), Qt::FindDirectChildrenOnly);
}

void SettingsView::write(const std::function<void(QuilloryPreferences&, int)>& choose, int option) {
    // The lambda refers to this call's arguments, so updatePreferences() has to run it before
    // returning.
    state_.updatePreferences([&](QuilloryPreferences& p) { choose(p, option); });
}

void SettingsView::refresh() {
    const QuilloryPreferences& p = state_.preferences();
    for (const auto& show : shows_) {
        show(p);
    }
    // The button names what a click will do, not the present state: it offers to resume while
    // triggers are paused.
    pauseButton_->setText(p.triggersArePaused(clock_()) ? texts::resumeTriggers() : texts::pauseTriggers());
}

void SettingsView::togglePause() {
    // The clock is read once, so that the test and the new pause go by the same moment.
    const Date now = clock_();
    setTriggersPaused(state_, !state_.preferences().triggersArePaused(now), now);
}

void SettingsView::autostartChanged(bool enabled) {
    if (!autostart_.setEnabled(enabled)) {
        // Refused: show what the session really has, without a message.
        autostartToggle_->setCheckedQuietly(autostart_.isEnabled());
    }
}

} // namespace quillory::shell
