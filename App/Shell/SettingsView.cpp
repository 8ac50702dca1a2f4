// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsView.h"

#include "AppState.h"
#include "FormSection.h"
#include "LoginItem.h"
#include "PopupPicker.h"
#include "RadioOption.h"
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
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillory::shell {
namespace {

namespace m = metrics::settings;

// The shake picker's options in order, and the sensitivity each stands for.
constexpr std::array<ShakeSensitivity, 4> kShakeOptions{ShakeSensitivity::off, ShakeSensitivity::low,
                                                        ShakeSensitivity::normal, ShakeSensitivity::high};
constexpr std::array<RenameLanguagePreference, 3> kLanguageOptions{RenameLanguagePreference::automatic,
                                                                   RenameLanguagePreference::english,
                                                                   RenameLanguagePreference::chinese};

template <class Options, class Value> int indexOf(const Options& options, Value value) {
    const auto found = std::find(options.begin(), options.end(), value);
    return found == options.end() ? 0 : static_cast<int>(found - options.begin());
}

// The form's own background: the window colour, following the appearance.
class FormCanvas final : public QWidget {
public:
    explicit FormCanvas(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), currentShellPalette().windowBackground);
    }
};

} // namespace

SettingsView::SettingsView(AppState& state, LoginItemService& loginItem, QString version, Actions actions,
                           QWidget* parent)
    : QWidget(parent), state_(state), loginItem_(loginItem), actions_(std::move(actions)),
      clock_([] { return std::chrono::system_clock::now(); }) {
    setMinimumSize(m::kMinimumWidth, m::kMinimumHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    auto* canvas = new FormCanvas(scroll_);
    auto* form = new QVBoxLayout(canvas);
    const int padding = static_cast<int>(m::kOuterPadding);
    form->setContentsMargins(padding, padding, padding, padding);
    form->setSpacing(static_cast<int>(m::kSectionSpacing));

    const auto section = [&](const QString& header) {
        auto* added = new FormSection(header, canvas);
        sections_ << added;
        form->addWidget(added);
        return added;
    };
    const auto row = [&](FormSection* into, const QString& label, QWidget* control,
                         Qt::Alignment alignment = Qt::AlignVCenter) {
        into->addRow(label, control, alignment);
        rowLabels_ << label;
    };
    const auto toggle = [&](const QString& name) {
        auto* created = new ToggleSwitch;
        created->setObjectName(name);
        created->setAccessibleName(name);
        return created;
    };

    // Summon the island (the right edge is listed before the left).
    FormSection* summon = section(texts::summonSection());
    notch_ = toggle(texts::notchZone());
    row(summon, texts::notchZone(), notch_);
    rightEdge_ = toggle(texts::rightEdge());
    row(summon, texts::rightEdge(), rightEdge_);
    leftEdge_ = toggle(texts::leftEdge());
    row(summon, texts::leftEdge(), leftEdge_);
    shake_ = new PopupPicker(
        {texts::shakeOff(), texts::shakeGentle(), texts::shakeNormal(), texts::shakeSensitive()});
    shake_->setAccessibleName(texts::shakeWhileDragging());
    row(summon, texts::shakeWhileDragging(), shake_);
    hotkey_ = toggle(texts::globalShortcut());
    row(summon, texts::globalShortcut(), hotkey_);
    fullScreen_ = toggle(texts::silenceDuringFullScreen());
    row(summon, texts::silenceDuringFullScreen(), fullScreen_);
    summon->addNote(texts::summonNote());

    FormSection* feel = section(texts::feelSection());
    sound_ = toggle(texts::soundEffects());
    row(feel, texts::soundEffects(), sound_);
    login_ = toggle(texts::openAtLogin());
    row(feel, texts::openAtLogin(), login_);

    FormSection* rename = section(texts::renameSection());
    auto* modes = new QWidget;
    auto* modeLayout = new QVBoxLayout(modes);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(static_cast<int>(metrics::controls::kRadioRowSpacing));
    safeCopy_ = new RadioOption(texts::renameSafeCopy(), modes);
    inPlace_ = new RadioOption(texts::renameInPlace(), modes);
    modeLayout->addWidget(safeCopy_);
    modeLayout->addWidget(inPlace_);
    row(rename, texts::renameModeLabel(), modes, Qt::AlignTop);
    language_ =
        new PopupPicker({texts::languageAutomatic(), texts::languageEnglish(), texts::languageChinese()});
    language_->setAccessibleName(texts::nameLanguage());
    row(rename, texts::nameLanguage(), language_);
    rename->addNote(texts::renameNote());

    FormSection* quick = section(texts::quickActionsSection());
    auto* firstRow = new QWidget;
    auto* firstLayout = new QHBoxLayout(firstRow);
    firstLayout->setContentsMargins(0, 0, 0, 0);
    firstLayout->setSpacing(static_cast<int>(m::kQuickActionSpacing));
    showIslandButton_ = new ShellButton(texts::showIsland(), firstRow);
    pauseButton_ = new ShellButton(texts::pauseTriggers(), firstRow);
    firstLayout->addWidget(showIslandButton_, 0, Qt::AlignVCenter);
    firstLayout->addWidget(pauseButton_, 0, Qt::AlignVCenter);
    firstLayout->addStretch(1);
    quick->addWideRow(firstRow);
    auto* secondRow = new QWidget;
    auto* secondLayout = new QHBoxLayout(secondRow);
    secondLayout->setContentsMargins(0, 0, 0, 0);
    secondLayout->setSpacing(static_cast<int>(m::kQuickActionSpacing));
    demoButton_ = new ShellButton(texts::tryTheDemo(), secondRow);
    quitButton_ = new ShellButton(texts::quitApplication(), secondRow);
    secondLayout->addWidget(demoButton_);
    secondLayout->addStretch(1);
    secondLayout->addWidget(quitButton_);
    quick->addWideRow(secondRow);
    quick->addNote(texts::quickActionsNote());

    FormSection* about = section(texts::aboutSection());
    version_ = makeShellLabel(version, metrics::controls::kLabelFontSize, true);
    version_->setWordWrap(false);
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row(about, texts::version(), version_);
    about->addNote(texts::aboutNote());

    form->addStretch(1);
    scroll_->setWidget(canvas);

    // Writes: one change of the preferences per user action.
    const auto write = [this](auto change) { state_.updatePreferences(change); };
    connect(notch_, &QAbstractButton::clicked, this,
            [write](bool on) { write([on](QuilloryPreferences& p) { p.triggerZones.notch = on; }); });
    connect(rightEdge_, &QAbstractButton::clicked, this,
            [write](bool on) { write([on](QuilloryPreferences& p) { p.triggerZones.rightEdge = on; }); });
    connect(leftEdge_, &QAbstractButton::clicked, this,
            [write](bool on) { write([on](QuilloryPreferences& p) { p.triggerZones.leftEdge = on; }); });
    connect(shake_, &PopupPicker::activated, this, [write](int index) {
        const ShakeSensitivity value = kShakeOptions.at(static_cast<std::size_t>(index));
        write([value](QuilloryPreferences& p) { p.shakeSensitivity = value; });
    });
    connect(hotkey_, &QAbstractButton::clicked, this,
            [write](bool on) { write([on](QuilloryPreferences& p) { p.globalHotkeyEnabled = on; }); });
    connect(fullScreen_, &QAbstractButton::clicked, this,
            [write](bool on) { write([on](QuilloryPreferences& p) { p.silenceDuringFullScreen = on; }); });
    connect(sound_, &QAbstractButton::clicked, this,
            [write](bool on) { write([on](QuilloryPreferences& p) { p.soundEffectsEnabled = on; }); });
    connect(login_, &QAbstractButton::clicked, this, [this](bool on) { loginChanged(on); });
    connect(safeCopy_, &QAbstractButton::clicked, this,
            [write] { write([](QuilloryPreferences& p) { p.renameMode = RenameMode::safeCopy; }); });
    connect(inPlace_, &QAbstractButton::clicked, this,
            [write] { write([](QuilloryPreferences& p) { p.renameMode = RenameMode::inPlace; }); });
    connect(language_, &PopupPicker::activated, this, [write](int index) {
        const RenameLanguagePreference value = kLanguageOptions.at(static_cast<std::size_t>(index));
        write([value](QuilloryPreferences& p) { p.renameLanguage = value; });
    });
    connect(showIslandButton_, &QAbstractButton::clicked, this, [this] {
        if (actions_.showIsland) {
            actions_.showIsland();
        }
    });
    connect(pauseButton_, &QAbstractButton::clicked, this, [this] { togglePause(); });
    connect(demoButton_, &QAbstractButton::clicked, this, [this] {
        if (actions_.showDemo) {
            actions_.showDemo();
        }
    });
    connect(quitButton_, &QAbstractButton::clicked, this, [this] {
        if (actions_.quit) {
            actions_.quit();
        }
    });

    connect(&state_, &AppState::preferencesChanged, this, [this] { refresh(); });
    login_->setCheckedQuietly(loginItem_.isEnabled());
    refresh();
}

void SettingsView::setClock(std::function<Date()> clock) {
    clock_ = std::move(clock);
    refresh();
}

QStringList SettingsView::sectionHeaders() const {
    QStringList headers;
    for (const FormSection* each : sections_) {
        headers << each->header();
    }
    return headers;
}

QStringList SettingsView::rowLabels() const {
    return rowLabels_;
}

void SettingsView::refresh() {
    const QuilloryPreferences& p = state_.preferences();
    notch_->setCheckedQuietly(p.triggerZones.notch);
    rightEdge_->setCheckedQuietly(p.triggerZones.rightEdge);
    leftEdge_->setCheckedQuietly(p.triggerZones.leftEdge);
    shake_->setCurrentIndex(indexOf(kShakeOptions, p.shakeSensitivity));
    hotkey_->setCheckedQuietly(p.globalHotkeyEnabled);
    fullScreen_->setCheckedQuietly(p.silenceDuringFullScreen);
    sound_->setCheckedQuietly(p.soundEffectsEnabled);
    (p.renameMode == RenameMode::inPlace ? inPlace_ : safeCopy_)->setChecked(true);
    language_->setCurrentIndex(indexOf(kLanguageOptions, p.renameLanguage));
    pauseButton_->setText(p.triggersArePaused(clock_()) ? texts::resumeTriggers() : texts::pauseTriggers());
}

void SettingsView::togglePause() {
    const Date now = clock_();
    setTriggersPaused(state_, !state_.preferences().triggersArePaused(now), now);
}

void SettingsView::loginChanged(bool enabled) {
    if (!loginItem_.setEnabled(enabled)) {
        // Refused: show what the session really has, without a message.
        login_->setCheckedQuietly(loginItem_.isEnabled());
    }
}

} // namespace quillory::shell
