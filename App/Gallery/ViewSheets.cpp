// SPDX-License-Identifier: GPL-3.0-or-later
// The views' states: whole islands in every look (folded and open, empty and holding things), drags hovering
// each bubble with its pills, single result cards in every state, the shelf, and each banner, light and dark.
// Every state is built through the app state with engines that answer on command, and drawn at a
// fixed animation time, so two runs give the same pictures.
#include "GallerySheets.h"

#include "Toolkit/Animator.h"
#include "CoreL10n.h"
#include "Controller/DropTargetRegistry.h"
#include "Toolkit/IslandBackground.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Views/IslandRootView.h"
#include "IslandScene.h"
#include "QuilloryError.h"
#include "Views/ResultCardView.h"

#include <QApplication>
#include <QPainter>

#include <cmath>

namespace quillory::gallery {

using namespace quillory::island;
using quillory::scenes::IslandScene;

namespace {

// This is time on the manual clock, so a shot does not wait for it. A looping animation is caught
// at the phase it has then, so another value changes the pictures.
constexpr double kSettleSeconds = 2.75; // every spring at rest; the scan line half-way down

const char* schemeName(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? "dark" : "light";
}

QColor tint(int i) {
    return IslandScene::tint(i);
}

// Handling one round of events can queue more work, so four rounds run before the clock moves. The
// last round lets the scene and widgets react to the new time. With `seconds` at 0 pending work is
// flushed while the animations stay where they are.
void settle(IslandScene& scene, ManualAnimationClock& clock, double seconds = kSettleSeconds) {
    for (int i = 0; i < 4; ++i) {
        scene.settle();
        QApplication::processEvents();
    }
    clock.advance(seconds);
    scene.settle();
    QApplication::processEvents();
}

// Without `retina` only the "@1x" picture is written, which overrides the default of sheet() to
// write both ratios.
void sheetAt(Gallery& gallery, const QString& name, QSize size, const std::function<void(QPainter&)>& paint,
             bool retina) {
    if (retina) {
        gallery.sheet(name, size, paint, {1, 2});
    } else {
        gallery.sheet(name, size, paint, {1});
    }
}

// --- Content builders --------------------------------------------------------------------------------

Uuid runningCompress(IslandScene& scene, double progress, const std::string& name = "Beach Day.jpg") {
    return scene.runningCompress(progress, name);
}

Uuid doneCompress(IslandScene& scene) {
    return scene.doneCompress();
}

Uuid transparentCutout(IslandScene& scene) {
    return scene.transparentCutout();
}

void addShelf(IslandScene& scene, int count) {
    scene.shelve(count);
}

void busyIsland(IslandScene& scene) {
    scene.sampleContent();
}

// Writes a drag straight into the app state; no drag event is sent. `hovered` is the target under
// the pointer and `expanded` the bubble whose pills are open, and the two are independent: a video
// can hover the compress bubble itself while its pills are open, and std::nullopt leaves all pills
// closed.
void hoverDrag(IslandScene& scene, std::optional<MediaKind> kind, int files, DropTarget hovered,
               std::optional<DropActionKind> expanded) {
    AppState& state = scene.state();
    state.setDragKind(kind);
    state.setDragFileCount(files);
    state.setDragOverIsland(true);
    state.setFileDragActive(true);
    state.setHoveredTarget(hovered);
    state.setExpandedBubble(expanded);
}

// --- Whole islands ---------------------------------------------------------------------------------------

struct IslandShot {
    // The middle of the state name: "shelf-3" gives "island-shelf-3-dark" and
    // "island-shelf-3-light".
    QString name;
    IslandStyle style = IslandStyle::floating();
    bool collapsed = false;
    // Runs before the root view is built, so the view starts with this content already in the
    // state. Empty leaves the scene as it is.
    std::function<void(IslandScene&)> content = {};
    // Runs once the view has been shown and sized, so the drag reaches an island that is already
    // there. Empty means no drag.
    std::function<void(IslandScene&)> drag = {};
    bool retina = false;
};

// Takes one shot through its whole life, once for each scheme: fill the scene, build and size the
// view, apply the drag, let time pass, then paint. The clock is declared before the scene and the
// view, and the presentation and registry before the view, so each is destroyed after the objects
// built on it. Keep that order when adding objects.
void shootIsland(Gallery& gallery, const IslandShot& shot) {
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        const QString name = QStringLiteral("island-%1-%2").arg(shot.name, schemeName(scheme));
        if (!gallery.wants(name)) {
            continue;
        }
        // Set before the scene and view exist, so they are built under the scheme being drawn.
        IslandTheme::instance().setSchemeOverride(scheme);
        ManualAnimationClock clock;
        ScopedAnimationClock scoped(clock);
        IslandScene scene;
        if (shot.content) {
            shot.content(scene);
        }
        IslandPresentation presentation;
        presentation.setStyle(shot.style);
        presentation.setCollapsed(shot.collapsed);
        presentation.setShown(true);
        DropTargetRegistry registry;
        IslandRootView root(scene.state(), presentation, registry, scene.services());
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.show();
        // The size is computed from the presentation and the state's content, and settling can
        // change that content, so sizing and settling take turns. The zero keeps the clock still:
        // the passes add nothing to the animation time.
        for (int pass = 0; pass < 3; ++pass) {
            root.resize(islandSize(presentation, islandContent(scene.state())).toSize());
            settle(scene, clock, 0);
        }
        if (shot.drag) {
            shot.drag(scene);
            // The drag has just changed the state the size is computed from, so the view is
            // resized at once and the animations that follow run at the new size.
            root.resize(islandSize(presentation, islandContent(scene.state())).toSize());
        }
        settle(scene, clock);
        root.resize(islandSize(presentation, islandContent(scene.state())).toSize());
        // A short step that lets the last resize take effect before painting. The clock has then
        // moved 2.75 + 0.05 = 2.8 seconds in all, the same for each island shot.
        settle(scene, clock, 0.05);

        const double m = background::kShadowMargin;
        // A notch island touches the top edge of the canvas, so it gets no margin there. If the
        // margin were 40, a 300×100 island would need a canvas of 380×180 when floating and
        // 380×140 as a notch.
        const double top = shot.style.isNotch() ? 0 : m;
        const QSize canvas(static_cast<int>(root.width() + 2 * m), static_cast<int>(root.height() + top + m));
        sheetAt(
            gallery, name, canvas,
            [&](QPainter& p) {
                // Painted from back to front: wallpaper, shadows, island.
                paintWallpaper(p, QRectF(QPointF(0, 0), canvas), scheme);
                for (const auto& shape : root.backgroundShapes()) {
                    // The shadows reach beyond the root view's own rectangle, so they are painted
                    // here and not by its render(). Shape rectangles are in the view's coordinates
                    // and need the same offset as the render() call below, or shadow and island
                    // drift apart.
                    IslandBackground::paintShadow(p, shape.style, shape.rect.translated(m, top));
                }
                // The window background is left out on purpose: it would cover the wallpaper and
                // shadows that should show through.
                root.render(&p, QPoint(static_cast<int>(m), static_cast<int>(top)), QRegion(),
                            QWidget::DrawChildren);
            },
            shot.retina);
    }
}

// Each table below lists shots that shootIsland() draws in turn. A new state needs only a new row,
// with a name no other row uses, because the name decides the file.
void islandSheets(Gallery& gallery) {
    const IslandStyle notch = IslandStyle::notch(panel::kNotchMinimumTopInset);
    const IslandStyle floating = IslandStyle::floating();
    const IslandStyle leading = IslandStyle::side(true);
    const IslandStyle trailing = IslandStyle::side(false);
    // Two shelf items and one compress at 40 percent, so a folded island has something to show.
    auto running = [](IslandScene& scene) {
        addShelf(scene, 2);
        runningCompress(scene, 0.4);
    };
    // Columns follow the fields of IslandShot: name, style, collapsed, content, drag, retina.
    // Columns left off at the end keep their defaults. A row with retina set, such as
    // "notch-collapsed", gives four files: dark and light, each at two ratios.
    const std::vector<IslandShot> looks = {
        {"notch-collapsed", notch, true, {}, {}, true},
        {"notch-collapsed-running", notch, true, running, {}, false},
        {"notch-expanded-empty", notch, false, {}, {}, true},
        {"notch-expanded-content", notch, false, busyIsland, {}, true},
        {"floating-collapsed", floating, true, {}, {}, false},
        {"floating-collapsed-running", floating, true, running, {}, true},
        {"floating-expanded-empty", floating, false, {}, {}, false},
        {"floating-expanded-content", floating, false, busyIsland, {}, true},
        {"side-leading-collapsed", leading, true, running, {}, false},
        {"side-leading-expanded-empty", leading, false, {}, {}, false},
        {"side-leading-expanded-content", leading, false, busyIsland, {}, true},
        {"side-trailing-collapsed", trailing, true, running, {}, false},
        {"side-trailing-expanded-content", trailing, false, busyIsland, {}, false},
    };
    for (const IslandShot& shot : looks) {
        shootIsland(gallery, shot);
    }

    // A drag over each bubble, with its pills open where it has some.
    auto hover = [](std::optional<MediaKind> kind, int files, DropTarget target,
                    std::optional<DropActionKind> open) {
        // Copies its arguments, because the returned function runs later, when the parameters of
        // this call are gone. Capturing by reference would leave it reading dead variables.
        return [=](IslandScene& scene) { hoverDrag(scene, kind, files, target, open); };
    };
    // Read each hover() as kind, file count, target under the pointer, open bubble.
    // "hover-compress-two-pdfs" is two PDFs over the 96 DPI pill while the compress bubble is
    // open. "hover-cutout-image" passes std::nullopt, so no pills open there.
    const std::vector<IslandShot> hovers = {
        {"hover-shelf", floating, false, {}, hover(MediaKind::image, 1, DropTarget::shelf(), std::nullopt)},
        {"hover-cutout-image",
         floating,
         false,
         {},
         hover(MediaKind::image, 1, DropTarget::action(DropActionKind::cutout), std::nullopt),
         true},
        {"hover-compress-image",
         floating,
         false,
         {},
         hover(MediaKind::image, 1, DropTarget::compress(CompressionPreset::imageWebP),
               DropActionKind::compress),
         true},
        {"hover-compress-video",
         floating,
         false,
         {},
         hover(MediaKind::video, 1, DropTarget::action(DropActionKind::compress), DropActionKind::compress)},
        {"hover-compress-pdf",
         floating,
         false,
         {},
         hover(MediaKind::pdf, 1, DropTarget::compress(CompressionPreset::pdfScreen144DPI),
               DropActionKind::compress)},
        {"hover-compress-two-pdfs",
         floating,
         false,
         {},
         hover(MediaKind::pdf, 2, DropTarget::compress(CompressionPreset::pdfEmail96DPI),
               DropActionKind::compress)},
        {"hover-beautify-image",
         floating,
         false,
         {},
         hover(MediaKind::image, 1, DropTarget::beautify(BeautifyAspectRatio::landscape16x9),
               DropActionKind::beautify)},
        {"hover-rename-pdf",
         floating,
         false,
         {},
         hover(MediaKind::pdf, 1, DropTarget::renameCopyText(), DropActionKind::smartRename)},
        {"hover-video-dims",
         floating,
         false,
         {},
         hover(MediaKind::video, 3, DropTarget::action(DropActionKind::beautify), DropActionKind::beautify)},
        {"hover-notch-compress-image", notch, false, busyIsland,
         hover(MediaKind::image, 1, DropTarget::compress(CompressionPreset::imageSmart),
               DropActionKind::compress)},
        {"hover-side-compress-pdf",
         leading,
         false,
         {},
         hover(MediaKind::pdf, 3, DropTarget::compress(CompressionPreset::pdfScreen144DPI),
               DropActionKind::compress)},
        {"hover-side-trailing-rename", trailing, false, busyIsland,
         hover(MediaKind::image, 1, DropTarget::smartRenamePill(), DropActionKind::smartRename)},
    };
    for (const IslandShot& shot : hovers) {
        shootIsland(gallery, shot);
    }

    // The same 12 items are drawn floating and at the side, so the two layouts can be compared
    // when the shelf is long.
    const std::vector<IslandShot> shelves = {
        {"shelf-1", floating, false, [](IslandScene& s) { addShelf(s, 1); }},
        {"shelf-3", floating, false, [](IslandScene& s) { addShelf(s, 3); }, {}, true},
        {"shelf-12", floating, false, [](IslandScene& s) { addShelf(s, 12); }},
        {"shelf-12-side", leading, false, [](IslandScene& s) { addShelf(s, 12); }},
    };
    for (const IslandShot& shot : shelves) {
        shootIsland(gallery, shot);
    }

    auto banner = [](IslandBanner::Style style, const char* text) {
        // Only the pointer to the text is copied, so `text` must outlive the shot. The string
        // literals passed below do.
        return [=](IslandScene& scene) { scene.state().showBanner(text, style); };
    };
    // The long warning appears twice with the same words, once floating and once at the side, to
    // show how it wraps in each shape.
    const std::vector<IslandShot> banners = {
        {"banner-info", floating, false, banner(IslandBanner::Style::info, "Added to the shelf")},
        {"banner-success", floating, false, banner(IslandBanner::Style::success, "Copied")},
        {"banner-warning", floating, false,
         banner(IslandBanner::Style::warning, "Compress works with images, videos and PDFs.")},
        {"banner-warning-long", floating, false,
         banner(
             IslandBanner::Style::warning,
             "Ctrl+Shift+D is already used by another app. Choose another shortcut in the settings, or turn "
             "the shortcut off; the drag triggers keep working either way.")},
        {"banner-notch-success", notch, false,
         [](IslandScene& scene) {
             // The finished card comes first, so this banner is drawn on an island that also holds
             // content.
             doneCompress(scene);
             scene.state().showBanner("Text copied to the clipboard", IslandBanner::Style::success);
         }},
        {"banner-side-warning-long", leading, false,
         banner(
             IslandBanner::Style::warning,
             "Ctrl+Shift+D is already used by another app. Choose another shortcut in the settings, or turn "
             "the shortcut off; the drag triggers keep working either way.")},
    };
    for (const IslandShot& shot : banners) {
        shootIsland(gallery, shot);
    }
}

// --- Single cards ----------------------------------------------------------------------------------------

class CardStage final : public QWidget, public IslandPaletteScope {
public:
    // Parent for a single card, offering the island palette through IslandPaletteScope and
    // painting the backdrop. The palette is chosen once, from the given scheme, so each scheme
    // needs a stage of its own.
    explicit CardStage(ColorScheme scheme) : palette_(paletteFor(scheme)) {}
    [[nodiscard]] const IslandPalette& islandPalette() const override { return palette_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // No wallpaper is painted behind a card, so the opaque material is used; a translucent one
        // would let the empty canvas through.
        painter.fillRect(rect(), palette_.materialOpaque);
    }

private:
    IslandPalette palette_;
};

struct CardShot {
    QString name;
    // Brings the scene to the wanted state and returns the id of the card to draw. Other cards may
    // exist in the scene, but only this one is drawn. shootCard() calls it without a check, so
    // each row must set it: an empty std::function throws when called.
    std::function<Uuid(IslandScene&)> make = {};
    bool retina = false;
};

// Works like shootIsland() but without an island: the scene is brought to its state first, then a
// view is built for the one card whose id came back. The stage is declared after the scene, so the
// card view is gone before the scene it reads from.
void shootCard(Gallery& gallery, const CardShot& shot) {
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        const QString name = QStringLiteral("card-%1-%2").arg(shot.name, schemeName(scheme));
        if (!gallery.wants(name)) {
            continue;
        }
        IslandTheme::instance().setSchemeOverride(scheme);
        ManualAnimationClock clock;
        ScopedAnimationClock scoped(clock);
        IslandScene scene;
        const Uuid id = shot.make(scene);
        CardStage stage(scheme);
        stage.setAttribute(Qt::WA_DontShowOnScreen);
        // The stage is the card's parent and deletes it, so there is no delete here. Being a child
        // before stage.show(), the card is shown along with the stage.
        auto* card = new ResultCardView(scene.state(), id, scene.services(), &stage);
        card->move(12, 12);
        // The card sits at (12, 12), so 24 more each way leaves an even border of 12: a 300×80
        // card gives a 324×104 stage.
        stage.resize(card->width() + 24, card->height() + 24);
        stage.show();
        settle(scene, clock);
        // The card may have changed size while settling, and no layout ties the stage to it, so
        // the stage is fitted again before its size becomes the canvas.
        stage.resize(card->width() + 24, card->height() + 24);
        sheetAt(
            gallery, name, stage.size(),
            [&](QPainter& p) {
                stage.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
            },
            shot.retina);
    }
}

// Most rows follow one pattern: drop() starts the work and gives the card's id, then succeed() or
// fail() plays the engine's answer. Work that gets no answer stays running, which is how the
// unfinished states are made.
void cardSheets(Gallery& gallery) {
    const std::vector<CardShot> shots = {
        {"running-0", [](IslandScene& s) { return runningCompress(s, 0); }},
        {"running-40", [](IslandScene& s) { return runningCompress(s, 0.4); }, true},
        {"running-100", [](IslandScene& s) { return runningCompress(s, 1.0); }},
        {"running-3-of-10",
         [](IslandScene& s) {
             // All ten files go into a single drop, so they share one card.
             std::vector<std::filesystem::path> files;
             for (int i = 0; i < 10; ++i) {
                 files.push_back(
                     s.image("Holiday " + std::to_string(i + 1) + ".jpg", QSize(320, 240), tint(i)));
             }
             const Uuid id = s.drop(files, DropTarget::action(DropActionKind::compress));
             // Three of the ten files are answered and seven are left open, so the card stays at 3
             // of 10. The names must match those built above, which count from 1 while `i` counts
             // from 0.
             for (int i = 0; i < 3; ++i) {
                 s.succeed("compress", "Holiday " + std::to_string(i + 1) + ".jpg",
                           SizeDeltaMetrics{900'000, 300'000});
             }
             return id;
         }},
        {"done-size-badge", [](IslandScene& s) { return doneCompress(s); }, true},
        {"done-already-optimal",
         [](IslandScene& s) {
             const Uuid id = s.drop({s.image("Logo.png", QSize(400, 400), tint(4))},
                                    DropTarget::action(DropActionKind::compress));
             // Equal sizes, 84'000 and 84'000, mean nothing was saved; the final `true` is passed
             // in this row alone.
             s.succeed("compress", "Logo.png", SizeDeltaMetrics{84'000, 84'000}, true);
             return id;
         }},
        {"done-converted-webp",
         [](IslandScene& s) {
             const Uuid id =
                 s.drop({s.image("Screenshot 2024-05-02 at 10.41.17.png", QSize(800, 500), tint(5))},
                        DropTarget::compress(CompressionPreset::imageWebP));
             // The output is named .webp although the input was a .png, because the chosen preset
             // converts the image.
             s.succeed("compress", "Screenshot 2024-05-02 at 10.41.17.webp",
                       SizeDeltaMetrics{1'800'000, 210'000});
             return id;
         }},
        {"done-file-name",
         [](IslandScene& s) {
             const Uuid id = s.drop({s.image("Team photo.jpg", QSize(640, 420), tint(1))},
                                    DropTarget::action(DropActionKind::beautify));
             // No sizes are passed, unlike in the compress rows, so there is no saving to show for
             // this output.
             s.succeed("beautify", "Team photo (beautified).png");
             return id;
         },
         true},
        {"failed",
         [](IslandScene& s) {
             const Uuid id = s.drop({s.image("Scan.jpg", QSize(500, 700), tint(2))},
                                    DropTarget::action(DropActionKind::cutout));
             // The error takes the place of an output, so the card ends with no file.
             s.fail("cutout", QuilloryError::noForegroundSubjectDetected());
             return id;
         }},
        {"cancelled",
         [](IslandScene& s) {
             const Uuid id = runningCompress(s, 0.3);
             // The compress has to be running before it can be cancelled. The engines answer only
             // on command, so the stopped call must be answered by hand, and settle() then lets
             // that answer arrive before the card is drawn.
             s.state().cancelCard(id);
             s.engines().answerStoppedCalls();
             s.settle();
             return id;
         }},
        {"cutout-transparent", [](IslandScene& s) { return transparentCutout(s); }, true},
        {"cutout-white",
         [](IslandScene& s) {
             // The preference is changed and settled before the drop, so the cutout starts with
             // the white background already chosen.
             s.state().updatePreferences(
                 [](QuilloryPreferences& p) { p.cutoutOptions.solidWhiteBackground = true; });
             s.settle();
             const Uuid id = s.drop({s.image("Product.jpg", QSize(500, 500), tint(4))},
                                    DropTarget::action(DropActionKind::cutout));
             s.succeed("cutout", "Product (cut out).png");
             return id;
         }},
        {"rename-copied-text",
         [](IslandScene& s) {
             const Uuid id =
                 s.drop({s.image("Receipt.png", QSize(400, 600), tint(0))}, DropTarget::renameCopyText());
             // This drop is answered with recognised text and not with an output file. The text
             // has eight lines, which shows how the card handles more than a short phrase.
             s.text(
                 "INVOICE 2024-0117\nAcme Supplies Ltd.\nDate: 12 May 2024\nItems: 3 × paper A4, 2 × toner\n"
                 "Subtotal 128.00\nVAT 25.60\nTotal due 153.60 EUR\nThank you for your business");
             return id;
         },
         true},
        {"three-outputs",
         [](IslandScene& s) {
             std::vector<std::filesystem::path> files;
             for (int i = 0; i < 3; ++i) {
                 files.push_back(
                     s.image("City " + std::to_string(i + 1) + ".jpg", QSize(600, 400), tint(i + 1)));
             }
             const Uuid id = s.drop(files, DropTarget::action(DropActionKind::compress));
             // Every file is answered here, so the card is finished with three outputs, in
             // contrast to the 3 of 10 above.
             for (int i = 0; i < 3; ++i) {
                 s.succeed("compress", "City " + std::to_string(i + 1) + ".jpg",
                           SizeDeltaMetrics{1'200'000, 400'000});
             }
             return id;
         }},
        {"failures-1-of-3",
         [](IslandScene& s) {
             std::vector<std::filesystem::path> files;
             for (int i = 0; i < 3; ++i) {
                 files.push_back(
                     s.image("Forest " + std::to_string(i + 1) + ".jpg", QSize(600, 400), tint(i + 2)));
             }
             const Uuid id = s.drop(files, DropTarget::action(DropActionKind::compress));
             // One drop with mixed answers: the first and third file succeed and the second fails.
             // The answers follow the order of the files; fail() takes no output name of its own,
             // the file is named only inside the error.
             s.succeed("compress", "Forest 1.jpg", SizeDeltaMetrics{1'500'000, 500'000});
             s.fail("compress", QuilloryError::imageDecodingFailed("Forest 2.jpg"));
             s.succeed("compress", "Forest 3.jpg", SizeDeltaMetrics{1'300'000, 450'000});
             return id;
         }},
        {"chain-three",
         [](IslandScene& s) {
             const Uuid first = transparentCutout(s);
             // A card has outputs only once its work has been answered, so each step must succeed
             // before its outputs are read and dropped again. Passing the previous card's id as
             // the last argument links the new card to it: cutout, then beautify, then compress.
             const auto firstOutputs = s.state().card(first)->outputURLs();
             const Uuid second = s.drop(firstOutputs, DropTarget::action(DropActionKind::beautify), first);
             s.succeed("beautify", "Portrait (beautified).png");
             const auto secondOutputs = s.state().card(second)->outputURLs();
             const Uuid third = s.drop(secondOutputs, DropTarget::action(DropActionKind::compress), second);
             s.succeed("compress", "Portrait (beautified).png", SizeDeltaMetrics{3'100'000, 5'100});
             // The last card is the one drawn; the two before it remain in the scene as its
             // history.
             return third;
         },
         true},
        {"beautify-quick-bar",
         [](IslandScene& s) {
             const Uuid id = s.drop({s.image("Dashboard.png", QSize(900, 560), tint(5))},
                                    DropTarget::beautify(BeautifyAspectRatio::landscape16x9));
             s.succeed("beautify", "Dashboard (beautified).png");
             return id;
         }},
        {"five-hundred-outputs",
         [](IslandScene& s) {
             // Only one picture is drawn and the rest are file copies, which is much cheaper than
             // drawing 500.
             const std::filesystem::path picture = s.image("Frame 1.jpg", QSize(320, 200), tint(5));
             std::vector<std::filesystem::path> files{picture};
             // Starts at 1 because "Frame 1.jpg" already exists: 499 copies, numbered 2 to 500,
             // plus the original make 500. copy_file() throws if the target is already there, so
             // the numbers must not overlap.
             for (int i = 1; i < 500; ++i) {
                 const auto copy = picture.parent_path() / ("Frame " + std::to_string(i + 1) + ".jpg");
                 std::filesystem::copy_file(picture, copy);
                 files.push_back(copy);
             }
             const Uuid id = s.drop(files, DropTarget::action(DropActionKind::compress));
             for (int i = 0; i < 500; ++i) {
                 s.succeed("compress", "Frame " + std::to_string(i + 1) + ".jpg",
                           SizeDeltaMetrics{60'000, 20'000});
             }
             return id;
         }},
    };
    for (const CardShot& shot : shots) {
        shootCard(gallery, shot);
    }
}

} // namespace

// Both groups leave the override at whatever scheme they drew last, so it is set to dark at the
// end. It stays in force after the call, until something else sets or clears it.
void renderViewSheets(Gallery& gallery) {
    islandSheets(gallery);
    cardSheets(gallery);
    IslandTheme::instance().setSchemeOverride(ColorScheme::dark);
}

} // namespace quillory::gallery
