// SPDX-License-Identifier: GPL-3.0-or-later
// The island's views over the app state's fixture: a manual animation clock, desktop services that
// record what they were asked (the gallery scenes' own) and thumbnails answered only when the test says so.
#pragma once

#include "Toolkit/Animator.h"
#include "IslandScene.h"
#include "Views/IslandViewServices.h"
#include "AppStateFixture.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace quillory::island::test {

class FakeThumbnails final : public ThumbnailSource {
public:
    struct Request {
        std::filesystem::path path;
        int maxEdge = 0;
        Completion done;
        std::shared_ptr<bool> dropped;
    };
    class Ticket final : public ThumbnailRequest {
    public:
        explicit Ticket(std::shared_ptr<bool> dropped) : dropped_(std::move(dropped)) {}
        ~Ticket() override { *dropped_ = true; }

    private:
        std::shared_ptr<bool> dropped_;
    };

    [[nodiscard]] std::unique_ptr<ThumbnailRequest> load(const std::filesystem::path& path, int maxEdge,
                                                         Completion done) override {
        auto dropped = std::make_shared<bool>(false);
        requests.push_back({path, maxEdge, std::move(done), dropped});
        return std::make_unique<Ticket>(dropped);
    }
    [[nodiscard]] std::optional<QImage> cached(const std::filesystem::path&, int) const override {
        return std::nullopt;
    }
    [[nodiscard]] QPixmap icon(const std::filesystem::path&, int side, qreal ratio) const override {
        QPixmap pixmap(QSize(side, side) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::gray);
        ++iconRequests;
        return pixmap;
    }
    // Answers the request at `index` (unless its view dropped it).
    void answer(std::size_t index, std::optional<QImage> image) {
        Request& request = requests.at(index);
        if (!*request.dropped && request.done) {
            request.done(image);
        }
    }

    std::vector<Request> requests;
    mutable int iconRequests = 0;
};

class IslandViewTest : public quillory::test::AppStateFixture {
protected:
    [[nodiscard]] IslandViewServices services() { return {&thumbnails, &outputs, &drags}; }

    // Lets posted work (frame reports, queued calls) run, and moves the animation clock on until every
    // spring has settled.
    void settleViews(double seconds = 3) {
        settle();
        QCoreApplication::processEvents();
        clock.advance(seconds);
        QCoreApplication::processEvents();
    }

    // A finished card: dropped on `target`, every engine call answered with an output in the same format.
    ResultCard& doneCard(std::vector<std::filesystem::path> inputs, const DropTarget& target,
                         const std::string& operation,
                         std::optional<SizeDeltaMetrics> metrics = std::nullopt) {
        ResultCard& card = drop(std::move(inputs), target);
        for (quillory::test::EngineCall* call : engines->pending(operation)) {
            quillory::test::FakeEngines::succeed(
                *call, quillory::test::FakeEngines::artifactFor(*call, target.actionKind(), metrics));
        }
        settle();
        return card;
    }

    ManualAnimationClock clock;
    ScopedAnimationClock scopedClock{clock};
    FakeThumbnails thumbnails;
    scenes::RecordingFileActions outputs;
    scenes::RecordingDragData drags;
};

} // namespace quillory::island::test
