// SPDX-License-Identifier: GPL-3.0-or-later
// One result card in the card row: the chain of actions as its title, a preview of the result, and a status
// area that follows the card (the action or "3 / 10" while it runs, the failure, "Cancelled", or once done
// the size saving or file name, the quick actions, the option controls and a failure count). A finished
// card's preview drags its outputs out. While the card runs its preview is dimmed under a scan line and a
// progress ring.
//
// The card is held by id and looked up in the app state whenever it is needed; a view whose card the app
// state has removed paints nothing and waits for the card row to take it away. Only the first output's
// picture is ever asked for, however many outputs the card has.
//
// What the card shows and where is one pure function of the card, layoutCard(); the view applies its
// CardLayout to its buttons and child controls and paints the rest from it.
#pragma once

#include "Toolkit/Animator.h"
#include "Toolkit/IslandText.h"
#include "Toolkit/IslandTheme.h"
#include "Views/IslandViewServices.h"
#include "Views/ThumbnailView.h"

#include "AppState.h"

#include <QPointer>
#include <QWidget>

#include <QPoint>
#include <QRectF>

#include <filesystem>
#include <optional>
#include <vector>

namespace quillory::island {

class BeautifyQuickBar;
class CutoutToggles;
class DragOutSourceView;
class IconButton;

// Colours are resolved when painting, from the palette of the look the card is in then: a card keeps its
// layout across a change of look (floating to notch, light to dark) but never its old colours.
enum class CardTextTone { primary, secondary, failure };
struct CardText {
    QRectF rect;
    TextLines text;
    QFont font;
    CardTextTone tone = CardTextTone::primary;
    QString toolTip;
};

// The buttons of a done card's quick-action row, in the order they stand.
enum class CardQuickAction { copy, reveal, copyText, undoRename };
// The option controls of a done card's action.
enum class CardOptions { none, cutout, beautify };

// Everything the card shows and where, in the card's coordinates. Widget positions are whole pixels.
struct CardLayout {
    struct SizeBadge {
        QString text;
        bool optimal = false; // "already optimal" rather than a saving
        QRectF rect;
        QFont font;
        TextLines lines;
    };

    bool running = false; // the remove button cancels
    QPoint removeAt;
    std::optional<QPoint> backAt; // the back button shows
    QRectF title;
    QRectF preview;
    std::optional<std::filesystem::path> previewFile;
    std::optional<CardText> copiedText; // stands in the preview for a picture
    bool dragsOut = false;              // the preview drags the outputs out
    std::optional<SizeBadge> badge;
    std::vector<CardText> status; // the status area's texts, top to bottom, after the badge
    std::vector<std::pair<CardQuickAction, QPoint>> quickActions;
    QString copyTextValue; // what "Copy Text" copies
    CardOptions options = CardOptions::none;
    QPoint optionsAt;
    double height = 0;
};

class ResultCardView final : public QWidget {
    Q_OBJECT
public:
    ResultCardView(AppState& state, const Uuid& cardID, IslandViewServices services,
                   QWidget* parent = nullptr);
    ~ResultCardView() override;

    [[nodiscard]] const Uuid& cardID() const { return cardID_; }
    [[nodiscard]] QPointer<ResultCard> card() const { return state_.card(cardID_); }

    // --- What the card shows, as functions of the card -----------------------------------------------
    // The action history's titles joined with " → ".
    [[nodiscard]] static QString titleText(const ResultCard& card);
    // The status line of a running, failed or cancelled card; empty for a done one.
    [[nodiscard]] static QString statusText(const ResultCard& card);
    // The file the preview shows: the first output; without outputs the first input unless copied text
    // replaces the picture.
    [[nodiscard]] static std::optional<std::filesystem::path> previewFile(const ResultCard& card);
    // The text "Copy Text" copies: the first output's recognised text, else the copied text.
    [[nodiscard]] static std::optional<QString> copyTextSource(const ResultCard& card);
    // The output's name when the card's single image output changed format ("photo.webp" from a PNG).
    [[nodiscard]] static std::optional<QString> convertedFileName(const ResultCard& card);
    // The extension in lower case with jpeg/jpe → jpg, heif → heic, tif → tiff.
    [[nodiscard]] static QString normalizedExtension(const std::filesystem::path& file);
    // The size badge of a done compression card with size figures, and whether it reads "already optimal".
    [[nodiscard]] static std::optional<std::pair<QString, bool>> sizeBadge(const ResultCard& card);
    // The checkerboard shows behind the preview: a transparent cut-out with outputs.
    [[nodiscard]] static bool showsCheckerboard(const ResultCard& card);

    // The size badge's text set for `width`: one line in the badge font when it fits; else the same face set
    // narrower, just enough to fit on one line, down to three quarters of its width; else wrapped.
    struct BadgeText {
        QFont font;
        TextLines lines;
    };
    [[nodiscard]] static BadgeText fitBadgeText(const QString& text, double width);
    // The option controls a card shows: those of its action once it is done.
    [[nodiscard]] static CardOptions optionsOf(const ResultCard& card);
    // The whole layout of `card` in a card `width` wide whose option controls (if it shows any) are
    // `optionsHeight` tall.
    [[nodiscard]] static CardLayout layoutCard(const ResultCard& card, double width, double optionsHeight);

    // --- Parts, for the card row and tests -------------------------------------------------------------
    [[nodiscard]] IconButton* backButton() const { return back_; }
    [[nodiscard]] IconButton* removeButton() const { return remove_; }
    [[nodiscard]] IconButton* copyButton() const { return copy_; }
    [[nodiscard]] IconButton* revealButton() const { return reveal_; }
    [[nodiscard]] IconButton* copyTextButton() const { return copyText_; }
    [[nodiscard]] IconButton* undoButton() const { return undo_; }
    [[nodiscard]] DragOutSourceView* dragHandle() const { return drag_; }
    [[nodiscard]] CutoutToggles* cutoutToggles() const { return cutout_; }
    [[nodiscard]] BeautifyQuickBar* beautifyBar() const { return beautify_; }
    [[nodiscard]] const ThumbnailView& thumbnail() const { return thumbnail_; }
    [[nodiscard]] QRectF previewRect() const { return layout_.preview; }
    // The texts the status area shows now, top to bottom (for tests and accessibility).
    [[nodiscard]] QStringList statusLines() const;

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // The card's height changed; the card row lays itself out again.
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    [[nodiscard]] static QColor colorOf(CardTextTone tone, const IslandPalette& palette);

    void connectCard();
    // Lays the card out again and applies the layout.
    void sync();
    void hideControls();
    // The option control for `options`, made on first use and brought up to date; null for none.
    [[nodiscard]] QWidget* optionControl(CardOptions options);
    [[nodiscard]] IconButton* button(CardQuickAction action) const;
    void followRunning(bool running);
    void paintPreview(QPainter& painter, const ResultCard& card, const IslandPalette& palette);

    AppState& state_;
    const Uuid cardID_;
    IslandViewServices services_;
    QPointer<ResultCard> connected_;

    IconButton* back_;
    IconButton* remove_;
    IconButton* copy_;
    IconButton* reveal_;
    IconButton* copyText_;
    IconButton* undo_;
    DragOutSourceView* drag_;
    CutoutToggles* cutout_ = nullptr;
    BeautifyQuickBar* beautify_ = nullptr;
    ThumbnailView thumbnail_;

    Animated<double> scan_{0.0};     // scan line phase while running
    Animated<double> progress_{0.0}; // ring
    Animated<double> badge_{0.0};    // size badge: 0 gone, 1 shown
    bool running_ = false;

    CardLayout layout_; // of the last sync
    double height_ = 0; // as applied; kept when the card goes
};

} // namespace quillory::island
