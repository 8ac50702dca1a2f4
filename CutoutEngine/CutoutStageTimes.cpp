// SPDX-License-Identifier: GPL-3.0-or-later
#include "CutoutStageTimes.h"

namespace quillory {
namespace {
// One recorder per thread, so recording needs no lock, and work a run hands to other threads is
// not recorded here.
thread_local CutoutStageTimes* tRecorder = nullptr;
} // namespace

CutoutStageTimes& CutoutStageTimes::operator+=(const CutoutStageTimes& other) {
    // A new stage must be added to this list too, or sums will leave it out.
    for (double CutoutStageTimes::*stage :
         {&CutoutStageTimes::decode, &CutoutStageTimes::networkInput, &CutoutStageTimes::modelLoad,
          &CutoutStageTimes::network, &CutoutStageTimes::refinement, &CutoutStageTimes::mask,
          &CutoutStageTimes::composite, &CutoutStageTimes::write, &CutoutStageTimes::total}) {
        this->*stage += other.*stage;
    }
    return *this;
}

namespace CutoutStages {

void record(double CutoutStageTimes::*stage, Clock::time_point start) {
    if (tRecorder != nullptr) {
        // Adds instead of assigning: two decodes of 0.2 s and 0.3 s give 0.5 s.
        tRecorder->*stage += std::chrono::duration<double>(Clock::now() - start).count();
    }
}

// Saving the previous recorder lets recordings nest, provided they end in reverse order on the
// same thread.
Recording::Recording(CutoutStageTimes& times) : previous_(tRecorder) {
    tRecorder = &times;
}

Recording::~Recording() {
    tRecorder = previous_;
}

} // namespace CutoutStages
} // namespace quillory
