// SPDX-License-Identifier: GPL-3.0-or-later
// Where a cut-out's time goes. A thread that installs a recorder gets the seconds of each stage of the
// cut-outs it runs added up in it (the benchmark prints them); without one, recording costs a clock read.
#pragma once

#include <chrono>

namespace quillory {

struct CutoutStageTimes {
    double decode = 0;       // the picture decoded upright (both decodes of a large one)
    double networkInput = 0; // the network's input made from the picture
    double modelLoad = 0;    // waiting for the subject model: its reading from file (first runs), another run's turn
    double network = 0;     // the forward pass
    double refinement = 0;  // subjects counted, coverage firmed, the guided filter's coefficients
    double mask = 0;        // the trim's bounds, or a large picture's mask applied and scaled
    double composite = 0;   // rows composited, filtered and deflated into the PNG
    double write = 0;       // the file written
    double total = 0;       // the run from start to end

    CutoutStageTimes& operator+=(const CutoutStageTimes& other);
};

namespace CutoutStages {

using Clock = std::chrono::steady_clock;

// Adds the time since `start` to `stage` of this thread's recorder, if it has one.
void record(double CutoutStageTimes::*stage, Clock::time_point start);

// Installs `times` as this thread's recorder for its lifetime.
class Recording {
public:
    explicit Recording(CutoutStageTimes& times);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

private:
    CutoutStageTimes* previous_;
};

} // namespace CutoutStages
} // namespace quillory
