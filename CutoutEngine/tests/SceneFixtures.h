// SPDX-License-Identifier: GPL-3.0-or-later
// Generated pictures with a known subject mask, shared by the cut-out tests and the cut-out benchmark:
// subjects on flat, gradient and textured backgrounds, two separate subjects, a uniform picture and noise;
// subjects cut by one and by two frame edges, a ring whose hole shows the background, a subject with pale
// patches close to the backdrop, a pale subject on a pale backdrop and a white mug with a soft shadow.
// Pure C++ so that any program can include it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quillory::scenes {

enum class Kind {
    flat,
    gradient,
    textured,
    twoObjects,
    uniform,
    noise,
    cutByBottom,   // a portrait-like subject cut at the shoulders, on a studio gradient
    cutByCorner,   // a subject cut by the bottom and the right edge, on a smooth mottled background
    ring,          // a ring: the background shows through its hole
    patched,       // a subject with pale patches and eyes, on a pale backdrop
    paleOnPale,    // a pale subject on a pale backdrop
    mugWithShadow, // a white mug on an off-white table with a soft grey shadow; truth is the mug
    defocused,     // a sharp subject cut by the bottom edge on a defocused scene with a vivid blurred object
};

// Whether a correct result may also be "no subject": subjects too close to their backdrop to be sure of.
inline bool mayHaveNoSubject(Kind kind) {
    return kind == Kind::paleOnPale || kind == Kind::mugWithShadow;
}

struct Scene {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;   // width * height * 3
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

inline Scene makeShapeScene(Kind kind, int width, int height);

inline Scene makeScene(Kind kind, int width, int height) {
    if (kind >= Kind::cutByBottom) {
        return makeShapeScene(kind, width, height);
    }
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
    default:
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
                const double grain =
                    hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 7) - 0.5;
                const double stripe = ((x / 6 + y / 6) % 2) ? 14 : -14;
                r = 205 + stripe + 40 * grain, g = 190 + stripe + 40 * grain, b = 160 + stripe + 40 * grain;
                break;
            }
            case Kind::noise:
                r = 255 * hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 1);
                g = 255 * hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 2);
                b = 255 * hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 3);
                break;
            default:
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

// Smooth value noise in 0...1 at a feature size of `cell` pixels (bilinear between hashed lattice points).
inline double smoothNoise(double x, double y, double cell, std::uint32_t seed) {
    const double gx = x / cell;
    const double gy = y / cell;
    const auto ix = static_cast<std::uint32_t>(std::floor(gx));
    const auto iy = static_cast<std::uint32_t>(std::floor(gy));
    double fx = gx - std::floor(gx);
    double fy = gy - std::floor(gy);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const double top = hashNoise(ix, iy, seed) * (1 - fx) + hashNoise(ix + 1, iy, seed) * fx;
    const double bottom = hashNoise(ix, iy + 1, seed) * (1 - fx) + hashNoise(ix + 1, iy + 1, seed) * fx;
    return top * (1 - fy) + bottom * fy;
}

inline bool insideEllipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double dx = (x - cx) / rx;
    const double dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

inline Scene makeShapeScene(Kind kind, int width, int height) {
    Scene scene;
    scene.width = width;
    scene.height = height;
    scene.rgb.resize(static_cast<size_t>(width) * height * 3);
    scene.truth.assign(static_cast<size_t>(width) * height, 0);
    scene.instances = 1;
    const double w = width;
    const double h = height;
    const double s = std::min(w, h);
    switch (kind) {
    case Kind::cutByBottom:
        scene.name = "cut by bottom";
        break;
    case Kind::cutByCorner:
        scene.name = "cut by corner";
        break;
    case Kind::ring:
        scene.name = "ring";
        break;
    case Kind::patched:
        scene.name = "patched";
        break;
    case Kind::paleOnPale:
        scene.name = "pale on pale";
        break;
    case Kind::defocused:
        scene.name = "defocused";
        break;
    default:
        scene.name = "mug and shadow";
        break;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5;
            const double py = y + 0.5;
            const double u = px / w;
            const double v = py / h;
            const double grain =
                hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 11) - 0.5;
            double r = 0, g = 0, b = 0;
            bool subject = false;
            switch (kind) {
            case Kind::cutByBottom: {
                // Studio backdrop: lighter behind the subject, darker towards the corners.
                const double fall = 1.0 - 0.35 * ((u - 0.5) * (u - 0.5) + (v - 0.4) * (v - 0.4));
                r = 120 * fall, g = 140 * fall, b = 165 * fall;
                const bool head = insideEllipse(px, py, 0.5 * w, 0.38 * h, 0.13 * s, 0.17 * s);
                const bool neck = std::abs(px - 0.5 * w) < 0.06 * s && py > 0.45 * h && py < 0.75 * h;
                const bool shoulders = insideEllipse(px, py, 0.5 * w, 1.02 * h, 0.36 * w, 0.34 * h);
                if (head || neck) {
                    const double shade = 0.85 + 0.15 * smoothNoise(px, py, 0.05 * s, 3);
                    r = 224 * shade, g = 176 * shade, b = 150 * shade;
                    subject = true;
                } else if (shoulders) {
                    const double weave = ((x / 3 + y / 3) % 2) ? 8 : -8;
                    r = 60 + weave, g = 45 + weave, b = 40 + weave;
                    subject = true;
                }
                break;
            }
            case Kind::cutByCorner: {
                const double mottle = smoothNoise(px, py, 0.25 * s, 5);
                r = 90 + 60 * mottle, g = 130 + 50 * mottle, b = 80 + 30 * mottle;
                if (insideEllipse(px, py, 0.85 * w, 0.85 * h, 0.4 * w, 0.42 * h)) {
                    const double shade = 0.8 + 0.2 * smoothNoise(px, py, 0.04 * s, 9);
                    r = 210 * shade, g = 60 * shade, b = 120 * shade;
                    subject = true;
                }
                break;
            }
            case Kind::ring: {
                r = 236, g = 238, b = 242;
                const double dx = px - 0.5 * w;
                const double dy = py - 0.5 * h;
                const double radius = std::sqrt(dx * dx + dy * dy);
                if (radius <= 0.34 * s && radius >= 0.17 * s) {
                    const double shade = 0.75 + 0.25 * (0.5 - dy / (0.68 * s));
                    r = 200 * shade, g = 150 * shade, b = 40 * shade;
                    subject = true;
                }
                break;
            }
            case Kind::patched: {
                r = 222, g = 222, b = 218;
                if (insideEllipse(px, py, 0.5 * w, 0.5 * h, 0.3 * w, 0.34 * h)) {
                    const double shade = 0.85 + 0.15 * smoothNoise(px, py, 0.03 * s, 13);
                    r = 150 * shade, g = 105 * shade, b = 70 * shade;
                    // Pale patches of fur, a few ΔE from the backdrop, and two eyes.
                    if (insideEllipse(px, py, 0.4 * w, 0.62 * h, 0.08 * w, 0.07 * h) ||
                        insideEllipse(px, py, 0.62 * w, 0.6 * h, 0.07 * w, 0.09 * h)) {
                        r = 236, g = 228, b = 212;
                    } else if (insideEllipse(px, py, 0.42 * w, 0.4 * h, 0.03 * s, 0.02 * s) ||
                               insideEllipse(px, py, 0.58 * w, 0.4 * h, 0.03 * s, 0.02 * s)) {
                        r = 205, g = 206, b = 200;
                    }
                    subject = true;
                }
                break;
            }
            case Kind::paleOnPale: {
                r = 238, g = 236, b = 232;
                if (insideEllipse(px, py, 0.5 * w, 0.48 * h, 0.22 * w, 0.3 * h)) {
                    const double shade = 0.97 + 0.03 * smoothNoise(px, py, 0.05 * s, 17);
                    r = 236 * shade, g = 222 * shade, b = 208 * shade;
                    subject = true;
                }
                break;
            }
            case Kind::defocused: {
                // Smooth, varied colours and a soft red object: a scene far out of focus.
                const double mottle = smoothNoise(px, py, 0.12 * s, 23);
                const double hue = smoothNoise(px, py, 0.2 * s, 31);
                r = 80 + 150 * mottle, g = 70 + 100 * mottle + 60 * hue, b = 60 + 60 * mottle + 100 * hue;
                const double dx = (px - 0.25 * w) / (0.16 * s);
                const double dy = (py - 0.4 * h) / (0.12 * s);
                const double blob = 1.0 / (1.0 + std::exp(8.0 * (std::sqrt(dx * dx + dy * dy) - 1.0)));
                r = r * (1 - blob) + 200 * blob, g = g * (1 - blob) + 40 * blob,
                b = b * (1 - blob) + 35 * blob;
                if (insideEllipse(px, py, 0.6 * w, 0.85 * h, 0.25 * w, 0.5 * h)) {
                    // Fur-like: the background's own tones, with sharp detail a few pixels wide.
                    const double fine = smoothNoise(px, py, 0.012 * s, 29);
                    r = 120 + 110 * fine, g = 95 + 85 * fine, b = 70 + 60 * fine;
                    subject = true;
                }
                break;
            }
            default: {
                // Wall above, table below; the mug stands on the table with its shadow to the right.
                const bool table = v > 0.55;
                r = table ? 232 : 242, g = table ? 228 : 240, b = table ? 220 : 236;
                const double sx = (px - 0.64 * w) / (0.26 * w);
                const double sy = (py - 0.8 * h) / (0.08 * h);
                const double shadow = std::exp(-2.5 * (sx * sx + sy * sy));
                r -= 70 * shadow, g -= 70 * shadow, b -= 66 * shadow;
                const bool body = std::abs(px - 0.45 * w) < 0.14 * w && py > 0.35 * h && py < 0.82 * h;
                const double hx = px - 0.6 * w;
                const double hy = py - 0.55 * h;
                const double handle = std::sqrt(hx * hx + hy * hy);
                if (body || (px > 0.59 * w && handle <= 0.1 * s && handle >= 0.06 * s)) {
                    const double shade = 0.97 + 0.03 * (0.5 - (px - 0.45 * w) / (0.28 * w));
                    r = 250 * shade, g = 250 * shade, b = 248 * shade;
                    subject = true;
                }
                break;
            }
            }
            std::uint8_t* pixel = scene.rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
            pixel[0] = clampByte(r + 4 * grain);
            pixel[1] = clampByte(g + 4 * grain);
            pixel[2] = clampByte(b + 4 * grain);
            scene.truth[static_cast<size_t>(y) * width + x] = subject ? 1 : 0;
        }
    }
    return scene;
}

// Intersection over union of a coverage (alpha) plane against the truth, coverage counted above half.
inline double intersectionOverUnion(const std::vector<std::uint8_t>& truth, const std::uint8_t* alpha,
                                    size_t stride) {
    size_t both = 0;
    size_t either = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        const bool found = alpha[i * stride] > 127;
        both += found && truth[i];
        either += found || truth[i];
    }
    return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

// The largest hole in the found subject (alpha above half) that is neither truth background nor touching the
// frame, as a share of the true subject's area: enclosed holes the detector should have filled.
inline double largestFalseHoleShare(const std::vector<std::uint8_t>& truth, const std::uint8_t* alpha,
                                    size_t stride, int width, int height) {
    const size_t count = truth.size();
    std::vector<int> label(count, -1);
    std::vector<size_t> stack;
    size_t subjectArea = 0;
    for (size_t i = 0; i < count; ++i) {
        subjectArea += truth[i];
    }
    size_t largest = 0;
    int next = 0;
    for (size_t start = 0; start < count; ++start) {
        if (alpha[start * stride] > 127 || label[start] >= 0) {
            continue;
        }
        // Flood one region of "not found" pixels (4-connected).
        size_t falsePixels = 0;
        bool touchesFrame = false;
        stack.push_back(start);
        label[start] = next;
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            const int x = static_cast<int>(i % static_cast<size_t>(width));
            const int y = static_cast<int>(i / static_cast<size_t>(width));
            touchesFrame |= x == 0 || y == 0 || x == width - 1 || y == height - 1;
            falsePixels += truth[i];
            const int dx[4] = {1, -1, 0, 0};
            const int dy[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
                const int nx = x + dx[k];
                const int ny = y + dy[k];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                    continue;
                }
                const size_t j = static_cast<size_t>(ny) * width + nx;
                if (label[j] < 0 && alpha[j * stride] <= 127) {
                    label[j] = next;
                    stack.push_back(j);
                }
            }
        }
        ++next;
        if (!touchesFrame) {
            largest = std::max(largest, falsePixels);
        }
    }
    return subjectArea == 0 ? 0.0 : static_cast<double>(largest) / static_cast<double>(subjectArea);
}

} // namespace quillory::scenes
