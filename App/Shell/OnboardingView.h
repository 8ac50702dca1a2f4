// SPDX-License-Identifier: GPL-3.0-or-later
// The first-run lesson: pick up a file, wiggle it to open the island, drop it on an action. The lesson is
// live. It offers a real sample screenshot (drawn into the staging workspace and dragged like a result
// card), and it follows what the application really does: a file drag in progress, the island open during
// it, a new result card. Beside the sample the wiggle demo shows the gesture.
//
// The window's view is made anew for every opening, and it writes nothing to the app state: "Start Using
// Quillory" (or "Skip", Return or Escape) calls `onDone`, which the window presenter turns into the completed
// preference and a closed window.
#pragma once

#include "Toolkit/Animator.h"
#include "Executor.h"
#include "OnboardingStep.h"
#include "Uuid.h"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

class QLabel;

namespace quillory {
class AppState;
}

namespace quillory::shell {

class ShellButton;
class SampleCard;
class StepRow;
class WiggleDemoView;

class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    // Makes the widget that lets the user drag the sample file; it is laid over the sample picture.
    using DragSourceFactory = std::function<QWidget*(const std::filesystem::path& sample, QWidget* parent)>;

    // `pool` draws and reads the sample off the main thread; it must outlive the view's pending job (the
    // shared pool does). Without a factory the sample is shown but can't be dragged.
    OnboardingView(AppState& state, std::function<void()> onDone, Executor& pool,
                   DragSourceFactory dragSource = {}, QWidget* parent = nullptr);
    ~OnboardingView() override;

    [[nodiscard]] OnboardingStep step() const { return step_; }
    [[nodiscard]] bool isLoadingSample() const { return loading_; }
    [[nodiscard]] ShellButton* doneButton() const { return button_; }
    // Where the lesson's controls and its closing words are (Qt's global coordinates): the island opened
    // during the lesson leaves them uncovered.
    [[nodiscard]] QRect controlsArea() const;

    // Records the cards present now, once per view (the window does it when it first appears).
    void recordInitialCards();
    // The note on what the desktop lacks (the GNOME Shell extension), shown instead of the footer's; empty
    // hides it.
    void setDesktopNotice(const QString& text);
    [[nodiscard]] QLabel* desktopNotice() const { return desktopNotice_; }

signals:
    void sampleLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void loadSample();
    void sampleArrived(std::optional<std::filesystem::path> url, QImage image);
    void refreshStep(bool animated);

    AppState& state_;
    std::function<void()> onDone_;
    Executor& pool_;
    DragSourceFactory dragSource_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

    std::optional<std::set<Uuid>> initialCardIDs_;
    std::optional<std::filesystem::path> sampleURL_;
    QImage sampleImage_;
    bool loading_ = false;
    OnboardingStep step_ = OnboardingStep::pickUp;

    SampleCard* sampleCard_ = nullptr;
    WiggleDemoView* demo_ = nullptr;
    std::vector<StepRow*> rows_;
    QWidget* doneLabel_ = nullptr;
    QLabel* footerNote_ = nullptr;
    QLabel* desktopNotice_ = nullptr;
    ShellButton* button_ = nullptr;
};

// The sample's card: the picture with "Drag me" once it is there, a spinner until then, and an accent border
// while the lesson waits for the first step.
class SampleCard final : public QWidget {
    Q_OBJECT
public:
    explicit SampleCard(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    // The accent border's opacity animates between shown and hidden.
    void setHighlighted(bool highlighted, bool animated);
    // Where the picture is drawn (the drag source covers it).
    [[nodiscard]] QRectF imageRect() const;
    void setDragSource(QWidget* source);
    [[nodiscard]] QWidget* dragSource() const { return dragSource_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placeDragSource();

    QImage image_;
    QImage scaled_; // the picture at the size and pixel ratio it is drawn
    QWidget* dragSource_ = nullptr;
    island::Animated<double> border_{0.0};
    island::Animated<double> spinner_{0.0};
};

// One row of the step list: a numbered badge (a check mark once done) and the lesson's text, highlighted
// while it is the current step.
class StepRow final : public QWidget {
    Q_OBJECT
public:
    StepRow(int index, QString text, QWidget* parent = nullptr);

    void setState(StepRowState state, bool animated);
    [[nodiscard]] StepRowState state() const { return state_; }
    [[nodiscard]] QString text() const { return text_; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    [[nodiscard]] QRectF textRect(double width) const;
    void applyColours(bool animated);

    int index_;
    QString text_;
    StepRowState state_ = StepRowState::upcoming;
    island::Animated<QColor> fill_;
    island::Animated<QColor> badge_;
};

} // namespace quillory::shell
