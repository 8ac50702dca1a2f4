// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShakeGestureRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace quillory;

namespace {

struct Sample {
    double x;
    double t;
    double y = 500;
};

// The indices of the samples on which the recognizer fired.
std::vector<int> firings(ShakeGestureRecognizer& recognizer, const std::vector<Sample>& samples) {
    std::vector<int> fired;
    for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
        if (recognizer.add({samples[i].x, samples[i].y}, samples[i].t)) {
            fired.push_back(i);
        }
    }
    return fired;
}

std::vector<int> firings(ShakeSensitivity sensitivity, const std::vector<Sample>& samples) {
    ShakeGestureRecognizer recognizer(*ShakeGestureRecognizer::Thresholds::forSensitivity(sensitivity));
    return firings(recognizer, samples);
}

// Back and forth between two x positions, one sample every 0.1 s: sample i (from 2 on) is reversal i - 1.
std::vector<Sample> wiggle(int samples, double left = 100, double right = 140) {
    std::vector<Sample> result;
    for (int i = 0; i < samples; ++i) {
        result.push_back({i % 2 == 0 ? left : right, 0.1 * i});
    }
    return result;
}

} // namespace

TEST(ShakeGestureRecognizer, SensitivityRows) {
    using T = ShakeGestureRecognizer::Thresholds;
    EXPECT_FALSE(T::forSensitivity(ShakeSensitivity::off));
    EXPECT_EQ(T::forSensitivity(ShakeSensitivity::low), (T{1.2, 4, 36, 300, 110}));
    EXPECT_EQ(T::forSensitivity(ShakeSensitivity::normal), (T{1.6, 3, 24, 320, 140}));
    EXPECT_EQ(T::forSensitivity(ShakeSensitivity::high), (T{1.9, 2, 18, 360, 160}));
    EXPECT_EQ(T::normal, *T::forSensitivity(ShakeSensitivity::normal));

    // A more sensitive row fires on an earlier reversal: high on the 2nd, normal on the 3rd, low on the 4th.
    EXPECT_EQ(firings(ShakeSensitivity::high, wiggle(8)), std::vector<int>{3});
    EXPECT_EQ(firings(ShakeSensitivity::normal, wiggle(8)), std::vector<int>{4});
    EXPECT_EQ(firings(ShakeSensitivity::low, wiggle(8)), std::vector<int>{5});
}

TEST(ShakeGestureRecognizer, WorkedExampleFiresOnceUntilReset) {
    const std::vector<Sample> samples{{100, 0}, {130, 0.1}, {95, 0.2}, {130, 0.3}, {95, 0.4}};
    ShakeGestureRecognizer recognizer(ShakeGestureRecognizer::Thresholds::normal);
    EXPECT_EQ(firings(recognizer, samples), std::vector<int>{4});
    EXPECT_TRUE(firings(recognizer, wiggle(10)).empty()); // fired: ignores everything

    recognizer.reset();
    EXPECT_EQ(recognizer.thresholds(), ShakeGestureRecognizer::Thresholds::normal);
    EXPECT_EQ(firings(recognizer, samples), std::vector<int>{4});
}

TEST(ShakeGestureRecognizer, ReversalSlop) {
    // Under 6 points from the first sample never takes a direction.
    EXPECT_TRUE(firings(ShakeSensitivity::high, wiggle(20, 100, 105.9)).empty());

    // high needs two reversals; the second one comes from moving back `back` points from the extreme at 70.
    struct Case {
        double back;
        bool fires;
    };
    for (const Case c : {Case{6, true}, Case{5.9, false}}) {
        const std::vector<Sample> samples{{100, 0}, {130, 0.1}, {100, 0.2}, {70, 0.3}, {70 + c.back, 0.4}};
        EXPECT_EQ(firings(ShakeSensitivity::high, samples).size(), c.fires ? 1u : 0u) << "back " << c.back;
    }
}

TEST(ShakeGestureRecognizer, SwingBandIsInclusiveAndAnOutlierStartsOver) {
    // normal: legs of 30 except the second, of `swing`. In the band the third reversal fires (sample 4);
    // outside it the one counted reversal is dropped too, so only the third good one after it fires (sample
    // 6).
    struct Case {
        double swing;
        bool inBand;
    };
    for (const Case c : {Case{24, true}, Case{23.5, false}, Case{320, true}, Case{320.5, false}}) {
        const double low = 1030 - c.swing;
        const std::vector<Sample> samples{{1000, 0},  {1030, 0.1},     {low, 0.2}, {low + 30, 0.3},
                                          {low, 0.4}, {low + 30, 0.5}, {low, 0.6}};
        EXPECT_EQ(firings(ShakeSensitivity::normal, samples), std::vector<int>{c.inBand ? 4 : 6}) << c.swing;
    }
    // A wide sweep between small wiggles starts the count over: it needs three good reversals after it.
    const std::vector<Sample> sweep{{100, 0},   {140, 0.1}, {100, 0.2}, {500, 0.3},
                                    {460, 0.4}, {500, 0.5}, {460, 0.6}, {500, 0.7}};
    EXPECT_EQ(firings(ShakeSensitivity::normal, sweep), std::vector<int>{7});
}

TEST(ShakeGestureRecognizer, ReversalsOutsideTheWindowNeverAddUp) {
    // normal (window 1.6 s): reversals at 0, 1.0 and 2.0 leave two in the window; one more at 2.1 makes
    // three.
    const std::vector<Sample> samples{{100, -0.4}, {140, -0.2}, {100, 0}, {140, 1.0}, {100, 2.0}, {140, 2.1}};
    EXPECT_EQ(firings(ShakeSensitivity::normal, samples), std::vector<int>{5});
}

TEST(ShakeGestureRecognizer, VerticalTravelMustStayStrictlyBelowTheLimit) {
    // Three 200-px swings, the last two rising by half the spread each (as far as a swing may rise): normal
    // allows a spread below 140.
    for (const double rise : {139.9, 140.0}) {
        const std::vector<Sample> samples{
            {100, 0}, {300, 0.1}, {100, 0.2}, {300, 0.3, 500 + rise / 2}, {100, 0.4, 500 + rise}};
        EXPECT_EQ(firings(ShakeSensitivity::normal, samples).size(), rise < 140 ? 1u : 0u) << "rise " << rise;
    }
    // Samples older than the window no longer count towards the spread.
    const std::vector<Sample> old{{100, 0, 900}, {100, 2.0}, {130, 2.1}, {95, 2.2}, {130, 2.3}, {95, 2.4}};
    EXPECT_EQ(firings(ShakeSensitivity::normal, old), std::vector<int>{5});
}

// Tracks as hands make them, sampled as the drag watcher sees them (a mouse at 125 Hz, a touchpad at 60 Hz)
// with a little jitter: wiggles slow and fast fire, what a drag does on its way somewhere does not.
TEST(ShakeGestureRecognizer, HandLikeTracks) {
    struct Track {
        const char* name;
        double rate;     // samples per second
        double duration; // seconds
        std::function<Sample(double t)> at;
        bool low, normal, high; // fires at each sensitivity
    };
    const double pi = std::numbers::pi;
    // Swings of `width` px, each taking `half` seconds, smooth as a hand turns.
    const auto swinging = [pi](double width, double half, double drift) {
        return [=](double t) {
            return Sample{600 + width / 2 * std::cos(pi * t / half), t, 500 + drift * t};
        };
    };
    const Track tracks[] = {
        {"fast mouse wiggle, 80 px, 8 swings a second", 125, 0.8, swinging(80, 0.12, 0), true, true, true},
        {"slow wide wiggle, 120-px swings over 1.5 s", 125, 1.6, swinging(120, 0.5, 10), false, true, true},
        {"touchpad wiggle, 70 px at 60 Hz, drifting down", 60, 1.5, swinging(70, 0.35, 25), true, true, true},
        {"straight drag across the screen", 125, 0.8,
         [](double t) {
             return Sample{100 + 1000 * t, t, 300 + 200 * t};
         },
         false, false, false},
        {"slow curve around a window", 125, 3.0,
         [pi](double t) {
             return Sample{400 + 300 * std::sin(pi * t / 2.0), t, 200 + 60 * t};
         },
         false, false, false},
        {"aiming: overshoot, correct, settle", 125, 1.6,
         [](double t) {
             // 100 → 500, back to 460, on to 475, back to 470: ever smaller swings.
             const double x = t < 0.6   ? 100 + 400 * t / 0.6
                              : t < 0.9 ? 500 - 40 * (t - 0.6) / 0.3
                              : t < 1.2 ? 460 + 15 * (t - 0.9) / 0.3
                                        : 475 - 5 * std::min(1.0, (t - 1.2) / 0.3);
             return Sample{x, t, 400};
         },
         false, false, false},
        {"circling while deciding", 125, 2.4,
         [pi](double t) {
             return Sample{600 + 150 * std::cos(2 * pi * t / 1.2), t, 500 + 150 * std::sin(2 * pi * t / 1.2)};
         },
         false, false, false},
        // Small circles are no wiggle, however evenly they reverse across.
        {"small circles, 40 px round at 1 Hz", 125, 3.0,
         [pi](double t) {
             return Sample{600 + 40 * std::cos(2 * pi * t), t, 500 + 40 * std::sin(2 * pi * t)};
         },
         false, false, false},
        {"small circles, 60 px round at 1 Hz", 125, 3.0,
         [pi](double t) {
             return Sample{600 + 60 * std::cos(2 * pi * t), t, 500 + 60 * std::sin(2 * pi * t)};
         },
         false, false, false},
        {"a tilted wiggle, 100-px swings rising 35 px", 125, 1.2,
         [pi](double t) {
             const double phase = std::cos(pi * t / 0.2);
             return Sample{600 + 50 * phase, t, 500 + 17.5 * phase};
         },
         true, true, true},
        {"a hand resting on the pointer", 125, 2.0,
         [](double t) {
             return Sample{600, t, 500};
         },
         false, false, false},
    };
    for (const Track& track : tracks) {
        std::vector<Sample> samples;
        unsigned seed = 12345;
        for (int i = 0; i <= static_cast<int>(track.duration * track.rate); ++i) {
            Sample s = track.at(i / track.rate);
            // ±2 px of jitter, the same every run.
            seed = seed * 1103515245u + 12345u;
            s.x += static_cast<double>((seed >> 16) % 5) - 2;
            s.y += static_cast<double>((seed >> 8) % 5) - 2;
            samples.push_back(s);
        }
        EXPECT_EQ(!firings(ShakeSensitivity::low, samples).empty(), track.low) << track.name << " (low)";
        EXPECT_EQ(!firings(ShakeSensitivity::normal, samples).empty(), track.normal)
            << track.name << " (normal)";
        EXPECT_EQ(!firings(ShakeSensitivity::high, samples).empty(), track.high) << track.name << " (high)";
    }
}
