// SPDX-License-Identifier: GPL-3.0-or-later
// Generated pictures with a known subject mask, shared by the cut-out tests and the cut-out benchmark:
// subjects on flat, gradient and textured backgrounds, two separate subjects, a uniform picture and noise.
// Pure C++ so that any program can include it.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quillory::scenes {

enum class Kind { flat, gradient, textured, twoObjects, uniform, noise };

struct Scene {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3
    std::vector<std::uint8_t> truth; // 1 where the subject is
    int instances = 0;               // 0: no subject
};

// Deterministic hash noise in 0...1 (no global random state, the same picture on every run).
inline double hashNoise(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffffffu) / static_cast<double>(0xffffff);
}

inline std::uint8_t clampByte(double value) {
    return static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value))));
}

inline Scene makeScene(Kind kind, int width, int height) {
    Scene scene;
    scene.width = width;
    scene.height = height;
    scene.rgb.resize(static_cast<size_t>(width) * height * 3);
    scene.truth.assign(static_cast<size_t>(width) * height, 0);
    const double w = width;
    const double h = height;
    struct Blob {
        double cx, cy, rx, ry;
        double r, g, b;
    };
    std::vector<Blob> blobs;
    switch (kind) {
    case Kind::flat:
        scene.name = "flat";
        blobs.push_back({0.5 * w, 0.52 * h, 0.28 * w, 0.3 * h, 200, 60, 40});
        break;
    case Kind::gradient:
        scene.name = "gradient";
        blobs.push_back({0.48 * w, 0.5 * h, 0.25 * w, 0.3 * h, 230, 150, 30});
        break;
    case Kind::textured:
        scene.name = "textured";
        blobs.push_back({0.5 * w, 0.5 * h, 0.24 * w, 0.28 * h, 30, 70, 200});
        break;
    case Kind::twoObjects:
        scene.name = "two objects";
        blobs.push_back({0.27 * w, 0.45 * h, 0.15 * w, 0.2 * h, 40, 140, 60});
        blobs.push_back({0.72 * w, 0.58 * h, 0.14 * w, 0.22 * h, 180, 40, 150});
        break;
    case Kind::uniform:
        scene.name = "uniform";
        break;
    case Kind::noise:
        scene.name = "noise";
        break;
    }
    scene.instances = static_cast<int>(blobs.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = x / w;
            const double v = y / h;
            double r = 0, g = 0, b = 0;
            switch (kind) {
            case Kind::flat:
            case Kind::twoObjects:
            case Kind::uniform:
                r = 236, g = 238, b = 242;
                break;
            case Kind::gradient:
                r = 40 + 160 * u, g = 90 + 120 * v, b = 170 + 70 * (u + v) / 2;
                break;
            case Kind::textured: {
                const double grain = hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 7) - 0.5;
                const double stripe = ((x / 6 + y / 6) % 2) ? 14 : -14;
                r = 205 + stripe + 40 * grain, g = 190 + stripe + 40 * grain, b = 160 + stripe + 40 * grain;
                break;
            }
            case Kind::noise:
                r = 255 * hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 1);
                g = 255 * hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 2);
                b = 255 * hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 3);
                break;
            }
            for (const Blob& blob : blobs) {
                const double dx = (x + 0.5 - blob.cx) / blob.rx;
                const double dy = (y + 0.5 - blob.cy) / blob.ry;
                if (dx * dx + dy * dy <= 1.0) {
                    // Soft shading inside the subject, as on a lit object.
                    const double shade = 0.8 + 0.2 * (1.0 - dy) / 2.0;
                    r = blob.r * shade, g = blob.g * shade, b = blob.b * shade;
                    scene.truth[static_cast<size_t>(y) * width + x] = 1;
                }
            }
            std::uint8_t* pixel = scene.rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
            pixel[0] = clampByte(r);
            pixel[1] = clampByte(g);
            pixel[2] = clampByte(b);
        }
    }
    return scene;
}

// Intersection over union of a coverage (alpha) plane against the truth, coverage counted above half.
inline double intersectionOverUnion(const std::vector<std::uint8_t>& truth, const std::uint8_t* alpha, size_t stride) {
    size_t both = 0;
    size_t either = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        const bool found = alpha[i * stride] > 127;
        both += found && truth[i];
        either += found || truth[i];
    }
    return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

} // namespace quillory::scenes
