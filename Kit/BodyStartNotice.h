// SPDX-License-Identifier: GPL-3.0-or-later
// Hearing when an engine call's body begins. An engine's asynchronous entry point returns at once and its
// body runs later, once a permit is free; the engine worker process needs to know which of its calls have
// begun, because after a crash those are the inputs that failed, while the others never started and can go
// to a new worker. A caller sets a notice on its own thread for the duration of one engine call; the first
// helper of the concurrency kit called under it (runGated and its kin) takes it along and calls it once,
// on the pool thread, right before the body runs. A body that never runs (cancelled while queued) never
// calls it.
#pragma once

#include <functional>

namespace quillory {

class BodyStartNotice {
public:
    // Installs `onStart` for the calling thread until this object goes away.
    explicit BodyStartNotice(std::function<void()> onStart);
    ~BodyStartNotice();
    BodyStartNotice(const BodyStartNotice&) = delete;
    BodyStartNotice& operator=(const BodyStartNotice&) = delete;

    // The calling thread's notice, handed out once: later calls under the same notice get an empty one.
    [[nodiscard]] static std::function<void()> take();

private:
    std::function<void()>* previous_;
    std::function<void()> onStart_;
};

} // namespace quillory
