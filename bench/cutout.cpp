// SPDX-License-Identifier: GPL-3.0-or-later
// Cut-out quality and speed on scenes with known masks, the learned detector (what Cut Out runs) beside the
// classical one (colour and contrast only, kept as the reference) in one run: IoU of the written alpha
// against the truth, the largest enclosed hole that is not background (as a share of the subject), the
// instance count and the time of each. Two sets of scenes: generated ones (always), and composites of real
// photographs (when the photographs that Debian's python3-skimage ships are installed; scripts/deps installs
// them as benchmark reference data). A composite puts a subject cut from one photo, through a known shape
// (geometric, or the outline of a real animal), over a studio backdrop or over another photo blurred like a
// defocused background, so the truth mask is exact. Then 12-megapixel photo-sized JPEGs end to end: the
// first run after start (the network's loading included), later runs, two at once, and the peak resident
// memory of a run. Run pinned to two cores for the reference figures:
//   taskset -c 0,1 build/release/bench/cutout
// `cutout --photos FOLDER` instead writes the learned cut-outs of the unmasked sample photos into FOLDER, each
// also over a light and a dark checkerboard, for a look.
#include "../CutoutEngine/tests/SceneFixtures.h"

#include "ClassicalForegroundDetector.h"
#include "ImageRoutines.h"
#include "LearnedForegroundDetector.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"
#include "VisionCutoutProcessor.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace quillory;

namespace {

const std::filesystem::path kPhotoFolder = "/usr/lib/python3/dist-packages/skimage/data";
// The targets: composites at this IoU or better; 12 MP within these times on two cores; this peak memory.
constexpr double kTargetIoU = 0.96;
constexpr double kTarget12MPSeconds = 2.5;
constexpr double kTargetFirst12MPSeconds = 4.5;
constexpr double kTargetPeakMegabytes = 700;
// The composite the 12-MP figures are measured on.
constexpr const char* kLargeScene = "cat cut twice";

std::filesystem::path writeScene(const scenes::Scene& scene, const std::filesystem::path& path) {
    const PixelView view{scene.rgb.data(), scene.width, scene.height, 3};
    const auto bytes = path.extension() == ".jpg"
                           ? encodeJPEG(view, OutputColorSpace::sRGB, 0.9)
                           : encodePNG(view, OutputColorSpace::sRGB, {.unfiltered = true});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resident memory in megabytes from /proc/self/status: "VmRSS:" now, "VmHWM:" the peak since the last reset
// (clear_refs); the benchmark's own scenes are resident too, so a run's figure is its peak over the resident
// memory before it.
double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stod(line.substr(std::char_traits<char>::length(field))) / 1024.0;
        }
    }
    return 0;
}
double gBaselineMegabytes = 0;
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    gBaselineMegabytes = statusMegabytes("VmRSS:");
}
double peakMegabytes() {
    return statusMegabytes("VmHWM:") - gBaselineMegabytes;
}

struct Result {
    bool subject = false; // false: "no subject"
    double iou = 0;
    double hole = 0;
    std::string instances;
    double seconds = 0;
    double cpuSeconds = 0; // the process's processor time over the run, all threads
    double peak = 0;
};

Result cutOut(const std::filesystem::path& input, const scenes::Scene& scene, const ForegroundDetector& detector,
              const std::filesystem::path& folder, const std::string& keepAs) {
    const CutoutOptions options{false, 0.04, false};
    Result result;
    resetPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const auto cpuSince = [&] { return static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC; };
    try {
        const ProcessedArtifact artifact =
            VisionCutoutProcessor::processSynchronously(input, options, folder / "out", detector, {});
        result.seconds = secondsSince(start);
        result.cpuSeconds = cpuSince();
        result.peak = peakMegabytes();
        const ImageSource source = openImageSource(artifact.outputURL);
        const DecodedImage output = orientedThumbnail(source, std::max(scene.width, scene.height), "out");
        result.subject = true;
        result.iou = scenes::intersectionOverUnion(scene.truth, output.rgba.data() + 3, 4);
        result.hole =
            scenes::largestFalseHoleShare(scene.truth, output.rgba.data() + 3, 4, scene.width, scene.height);
        result.instances = artifact.metadata.at("instances");
        if (const char* keep = std::getenv("CUTOUT_BENCH_KEEP")) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(artifact.outputURL, std::filesystem::path(keep) / keepAs,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::remove(artifact.outputURL);
    } catch (const QuilloryError& error) {
        result.seconds = secondsSince(start);
        result.cpuSeconds = cpuSince();
        result.peak = peakMegabytes();
        if (error.errorCase() != QuilloryError::Case::noForegroundSubjectDetected) {
            std::printf("  %s: %s\n", scene.name.c_str(), error.what());
        }
    }
    return result;
}

struct Tally {
    int scenes = 0;
    int met = 0;
};

std::string gOnly;

std::string describe(const Result& result) {
    char text[128];
    if (!result.subject) {
        std::snprintf(text, sizeof text, "no subject | - | - | %6.2f s | %4.0f MB", result.seconds, result.peak);
    } else {
        std::snprintf(text, sizeof text, "%.4f | %5.2f %% | %s | %6.2f s | %4.0f MB", result.iou, 100 * result.hole,
                      result.instances.c_str(), result.seconds, result.peak);
    }
    return text;
}

// One scene through both detectors. The learned one must find the subject with the target IoU and no false
// hole, or report "no subject" where there is none; generated scenes keep the lower bar the classical
// detector was tuned to (0.95, or 0.9 where a pale subject may also be refused).
void run(const scenes::Scene& scene, bool composite, bool mayHaveNoSubject, const std::filesystem::path& folder,
         const char* extension, const ForegroundDetector& learned, const ForegroundDetector& classical,
         Tally& tally) {
    if (scene.name.rfind(gOnly, 0) != 0) {
        return;
    }
    const auto input = writeScene(scene, folder / ("scene" + std::string(extension)));
    if (const char* keep = std::getenv("CUTOUT_BENCH_KEEP")) {
        std::filesystem::create_directories(keep);
        std::filesystem::copy_file(input, std::filesystem::path(keep) / (scene.name + extension),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const Result before = cutOut(input, scene, classical, folder, scene.name + ".classical.png");
    const Result after = cutOut(input, scene, learned, folder, scene.name + ".learned.png");
    const double bar = composite ? kTargetIoU : (mayHaveNoSubject ? 0.9 : 0.95);
    const bool met = scene.instances == 0
                         ? !after.subject
                         : after.subject && after.iou >= bar && after.hole <= 0.005 &&
                               std::to_string(scene.instances) == after.instances;
    ++tally.scenes;
    tally.met += met;
    std::printf("| %-34s | %5dx%-5d | %s | %s | %d | %s |\n", scene.name.c_str(), scene.width, scene.height,
                describe(before).c_str(), describe(after).c_str(), scene.instances, met ? "yes" : "NO");
    std::fflush(stdout);
    std::filesystem::remove(input);
}

// ---- composites of real photographs ----

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<double> rgb; // 0...255
    [[nodiscard]] const double* at(int x, int y) const {
        return rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
    }
};

// A photograph scaled to cover width x height (cropped around its centre), as sRGB, optionally blurred.
std::optional<Picture> photo(const std::string& name, int width, int height, double blurSigma = 0) {
    const std::filesystem::path path = kPhotoFolder / name;
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    VipsImage* out = nullptr;
    if (vips_thumbnail(path.c_str(), &out, width, "height", height, "size", VIPS_SIZE_FORCE, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    Image image(out);
    if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) == 0) {
        image.reset(out);
    }
    if (vips_image_hasalpha(image.get()) && vips_extract_band(image.get(), &out, 0, "n", 3, nullptr) == 0) {
        image.reset(out);
    }
    if (vips_image_get_bands(image.get()) == 1 && vips_bandjoin_const1(image.get(), &out, 0, nullptr) == 0) {
        image.reset(out); // grey textures get tinted below; keep three bands
    }
    if (blurSigma > 0 && vips_gaussblur(image.get(), &out, blurSigma, nullptr) == 0) {
        image.reset(out);
    }
    if (vips_cast_uchar(image.get(), &out, nullptr) == 0) {
        image.reset(out);
    }
    size_t size = 0;
    void* memory = vips_image_write_to_memory(image.get(), &size);
    if (memory == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    Picture picture;
    picture.width = vips_image_get_width(image.get());
    picture.height = vips_image_get_height(image.get());
    const int bands = vips_image_get_bands(image.get());
    picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    for (size_t i = 0; i < static_cast<size_t>(picture.width) * picture.height; ++i) {
        for (int c = 0; c < 3; ++c) {
            // Grey pictures arrive as (grey, 0): repeat the grey.
            picture.rgb[i * 3 + c] = bytes[i * bands + (bands >= 3 ? c : 0)];
        }
    }
    g_free(memory);
    return picture;
}

// A studio backdrop: a colour lit from behind the subject, darker towards the corners, with a little grain.
Picture backdrop(int width, int height, double r, double g, double b) {
    Picture picture{width, height, std::vector<double>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width - 0.5;
            const double v = (y + 0.5) / height - 0.42;
            const double fall = 1.0 - 0.45 * (u * u + v * v);
            const double grain =
                3 *
                (scenes::hashNoise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 21) - 0.5);
            double* p = picture.rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
            p[0] = r * fall + grain;
            p[1] = g * fall + grain;
            p[2] = b * fall + grain;
        }
    }
    return picture;
}

// The subject's coverage at a point, from a shape test supersampled 4 x 4 per pixel.
using Shape = std::function<bool(double x, double y)>;

// Composites `subject` (a picture the size of the scene; its pixels show where the shape covers) over
// `background`; the truth is coverage above half. `tone` maps a subject colour (to make pale subjects).
scenes::Scene composite(const std::string& name, const Picture& background, const Picture& subject,
                        const Shape& shape, int instances, const std::function<void(double*)>& tone = nullptr,
                        double shiftX = 0, double shiftY = 0) {
    scenes::Scene scene;
    scene.name = name;
    scene.width = background.width;
    scene.height = background.height;
    scene.instances = instances;
    scene.rgb.resize(static_cast<size_t>(scene.width) * scene.height * 3);
    scene.truth.assign(static_cast<size_t>(scene.width) * scene.height, 0);
    for (int y = 0; y < scene.height; ++y) {
        for (int x = 0; x < scene.width; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    inside += shape(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
                }
            }
            const double alpha = inside / 16.0;
            // The subject's photo moved by (shiftX, shiftY) shares of the scene, so that the shape holds the
            // photo's subject and none of its own background.
            const int sx = std::clamp(x - static_cast<int>(shiftX * scene.width), 0, subject.width - 1);
            const int sy = std::clamp(y - static_cast<int>(shiftY * scene.height), 0, subject.height - 1);
            double front[3] = {subject.at(sx, sy)[0], subject.at(sx, sy)[1], subject.at(sx, sy)[2]};
            if (tone) {
                tone(front);
            }
            const double* back = background.at(x, y);
            std::uint8_t* out = scene.rgb.data() + (static_cast<size_t>(y) * scene.width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                out[c] = scenes::clampByte(alpha * front[c] + (1 - alpha) * back[c]);
            }
            scene.truth[static_cast<size_t>(y) * scene.width + x] = alpha > 0.5;
        }
    }
    return scene;
}

// The part (x0, y0)-(x1, y1) of a picture (shares of its size) stretched over width x height: a subject's
// material only, none of its photo's own background, so that the whole shape it fills is subject.
Picture crop(const Picture& picture, double x0, double y0, double x1, double y1, int width, int height) {
    Picture out{width, height, std::vector<double>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        const int sy = std::clamp(static_cast<int>((y0 + (y1 - y0) * (y + 0.5) / height) * picture.height), 0,
                                  picture.height - 1);
        for (int x = 0; x < width; ++x) {
            const int sx = std::clamp(static_cast<int>((x0 + (x1 - x0) * (x + 0.5) / width) * picture.width), 0,
                                      picture.width - 1);
            std::copy_n(picture.at(sx, sy), 3, out.rgb.data() + (static_cast<size_t>(y) * width + x) * 3);
        }
    }
    return out;
}

void tint(Picture& picture, double r, double g, double b) {
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
        const double grey = picture.rgb[i];
        picture.rgb[i] = grey * r;
        picture.rgb[i + 1] = grey * g;
        picture.rgb[i + 2] = grey * b;
    }
}

struct PhotoScene {
    scenes::Scene scene;
    bool mayHaveNoSubject = false;
};

std::vector<PhotoScene> photoScenes(int width, int height) {
    std::vector<PhotoScene> list;
    const auto astronaut = photo("astronaut.png", width, height);
    const auto chelsea = photo("chelsea.png", width, height);
    const auto rocket = photo("rocket.jpg", width, height);
    const auto coffeeBlurred = photo("coffee.png", width, height, 18);
    const auto motorcycleBlurred = photo("motorcycle_left.png", width, height, 22);
    auto grassBlurred = photo("grass.png", width, height, 14);
    auto gravel = photo("gravel.png", width, height, 1.5);
    if (!astronaut || !chelsea || !rocket || !coffeeBlurred || !motorcycleBlurred || !grassBlurred ||
        !gravel) {
        return list;
    }
    tint(*grassBlurred, 0.55, 0.85, 0.45);
    // The astronaut's suit, and a person of it: the face's skin for the head, the suit below.
    const Picture suit = crop(*astronaut, 0.04, 0.55, 0.40, 0.95, width, height);
    const Picture skin = crop(*astronaut, 0.36, 0.13, 0.50, 0.30, width, height);
    const double w = width;
    const double h = height;
    const double s = std::min(w, h);
    const auto ellipse = [](double cx, double cy, double rx, double ry) {
        return [=](double x, double y) {
            const double dx = (x - cx) / rx;
            const double dy = (y - cy) / ry;
            return dx * dx + dy * dy <= 1;
        };
    };
    // Head and shoulders, cut at the shoulders by the bottom edge.
    const Shape portrait = [&, head = ellipse(0.5 * w, 0.36 * h, 0.15 * s, 0.2 * s),
                            shoulders = ellipse(0.5 * w, 1.05 * h, 0.4 * w, 0.38 * h)](double x, double y) {
        return head(x, y) || shoulders(x, y) || (std::abs(x - 0.5 * w) < 0.08 * s && y > 0.45 * h);
    };
    Picture person = suit;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - 0.5 * w) / (0.15 * s);
            const double dy = (y + 0.5 - 0.36 * h) / (0.2 * s);
            if (dx * dx + dy * dy <= 1.1) {
                std::copy_n(skin.at(x, y), 3, person.rgb.data() + (static_cast<size_t>(y) * width + x) * 3);
            }
        }
    }
    list.push_back(
        {composite("portrait cut, studio", backdrop(width, height, 118, 132, 150), person, portrait, 1)});
    // A product (rounded box) cut by the bottom edge, on a defocused cafe table.
    const Shape product = [&](double x, double y) {
        const double left = 0.33 * w, right = 0.67 * w, top = 0.3 * h, radius = 0.06 * s;
        if (x < left || x > right || y < top) {
            return false;
        }
        const double cx = std::clamp(x, left + radius, right - radius);
        const double cy = std::max(y, top + radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
    list.push_back({composite("product cut, blurred cafe", *coffeeBlurred, *rocket, product, 1)});
    // The cat, cut by the bottom and the right edge, on a defocused street.
    list.push_back({composite("cat cut twice, blurred street", *motorcycleBlurred, *chelsea,
                              ellipse(0.8 * w, 0.82 * h, 0.36 * w, 0.45 * h), 1, nullptr, 0.4, 0.3)});
    // The suit cut by the left and the bottom edge, on a defocused lawn.
    list.push_back({composite("portrait cut twice, blurred lawn", *grassBlurred, suit,
                              ellipse(0.18 * w, 0.8 * h, 0.42 * w, 0.55 * h), 1)});
    // A ring: the backdrop shows through its hole.
    const Shape ring = [&](double x, double y) {
        const double d = std::hypot(x - 0.5 * w, y - 0.5 * h);
        return d <= 0.36 * s && d >= 0.18 * s;
    };
    list.push_back({composite("ring, studio", backdrop(width, height, 200, 205, 212), *rocket, ring, 1)});
    // A mug with a handle, on a defocused lawn: the lawn shows through the handle.
    const Shape mug = [&](double x, double y) {
        const bool body = std::abs(x - 0.42 * w) < 0.15 * w && y > 0.25 * h && y < 0.8 * h;
        const double d = std::hypot(x - 0.57 * w, y - 0.5 * h);
        return body || (x > 0.56 * w && d <= 0.16 * s && d >= 0.09 * s);
    };
    list.push_back(
        {composite("mug with handle, blurred lawn", *grassBlurred, *coffeeBlurred, mug, 1, [](double* c) {
            c[0] = 0.45 * c[0] + 120, c[1] = 0.4 * c[1] + 40, c[2] = 0.35 * c[2] + 30;
        })});
    // The cat's head on a pale grey backdrop: its white fur is close to the backdrop.
    list.push_back({composite("cat with pale fur, pale studio", backdrop(width, height, 222, 222, 220),
                              *chelsea, ellipse(0.5 * w, 0.5 * h, 0.3 * w, 0.38 * h), 1)});
    // A pale subject on a pale backdrop: the photo washed out towards the backdrop's colour.
    list.push_back({composite("pale on pale, studio", backdrop(width, height, 236, 234, 230), suit,
                              ellipse(0.5 * w, 0.5 * h, 0.24 * w, 0.33 * h), 1,
                              [](double* c) {
                                  for (int k = 0; k < 3; ++k) {
                                      c[k] = 0.12 * c[k] + 0.88 * 238;
                                  }
                              }),
                    true});
    // A white mug on an off-white table (fine gravel as its grain) with a soft grey shadow beside it.
    {
        Picture table = *gravel;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double* p = table.rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
                const double grain = (p[0] - 128) * 0.04;
                const bool wall = y < 0.55 * h;
                const double sx = (x - 0.62 * w) / (0.25 * w);
                const double sy = (y - 0.78 * h) / (0.08 * h);
                const double shadow = wall ? 0 : 70 * std::exp(-2.5 * (sx * sx + sy * sy));
                p[0] = (wall ? 242 : 232) + grain - shadow;
                p[1] = (wall ? 240 : 228) + grain - shadow;
                p[2] = (wall ? 236 : 220) + grain - shadow * 0.95;
            }
        }
        Picture white = backdrop(width, height, 250, 250, 248);
        list.push_back({composite("white mug, soft shadow", table, white, mug, 1), true});
    }
    // The outline of a real animal (the horse silhouette) in the cat's fur, on a defocused lawn.
    if (const auto horse = photo("horse.png", static_cast<int>(0.7 * w), static_cast<int>(0.7 * h))) {
        const Shape outline = [&](double x, double y) {
            const int lx = static_cast<int>(x - 0.15 * w);
            const int ly = static_cast<int>(y - 0.18 * h);
            return lx >= 0 && ly >= 0 && lx < horse->width && ly < horse->height && horse->at(lx, ly)[0] < 128;
        };
        list.push_back({composite("horse outline in fur, blurred lawn", *grassBlurred, *chelsea, outline, 1)});
        // The same outline in the camera man's dark coat, on the dim defocused cafe.
        if (const auto camera = photo("camera.png", width, height)) {
            const Picture coat = crop(*camera, 0.12, 0.45, 0.40, 0.90, width, height);
            list.push_back({composite("horse outline in a dark coat, blurred cafe", *coffeeBlurred, coat, outline, 1)});
        }
    }
    // Head and shoulders in dark clothing (the photo darkened), on a dim defocused cafe.
    list.push_back({composite("dark clothing, blurred cafe", *coffeeBlurred, person, portrait, 1,
                              [](double* c) {
                                  for (int k = 0; k < 3; ++k) {
                                      c[k] = 8 + 0.22 * c[k];
                                  }
                              })});
    // A head with flyaway hair: wavy strands about 3 pixels wide standing out from the top of its outline.
    {
        const double cx = 0.5 * w, cy = 0.45 * h, radius = 0.22 * s, reach = 0.12 * s;
        const double strandWidth = 3.0 * s / 1200;
        const int strands = 48;
        const Shape hair = [=](double x, double y) {
            const double dx = x - cx, dy = y - cy;
            const double r = std::hypot(dx, dy);
            if (r <= radius) {
                return true;
            }
            const double angle = std::atan2(dy, dx); // the top half of the head is angle in (-pi, 0)
            if (r > radius + reach || angle > -0.15 || angle < -3.0) {
                return false;
            }
            const double step = 2.85 / strands;
            const double unwound = angle - 0.04 * std::sin(r / (0.03 * s));
            const double nearest = -0.15 - step * std::round((-0.15 - unwound) / step);
            const int index = static_cast<int>(std::lround((-0.15 - nearest) / step));
            const double length = reach * (0.55 + 0.45 * scenes::hashNoise(index, 3, 17));
            return r <= radius + length && std::abs(r * (unwound - nearest)) <= strandWidth / 2;
        };
        list.push_back({composite("head with flyaway hair, studio", backdrop(width, height, 226, 222, 214),
                                  suit, hair, 1, [](double* c) {
                                      c[0] = 0.35 * c[0] + 30, c[1] = 0.25 * c[1] + 18, c[2] = 0.2 * c[2] + 10;
                                  })});
    }
    return list;
}

// Writes `rgba` over a checkerboard of the two greys as a PNG, to look at a cut-out's edges.
void writeOverCheckerboard(const DecodedImage& rgba, std::uint8_t light, std::uint8_t dark,
                           const std::filesystem::path& path) {
    std::vector<std::uint8_t> rgb(static_cast<size_t>(rgba.width) * rgba.height * 3);
    const int cell = std::max(8, std::max(rgba.width, rgba.height) / 48);
    for (int y = 0; y < rgba.height; ++y) {
        for (int x = 0; x < rgba.width; ++x) {
            const size_t i = static_cast<size_t>(y) * rgba.width + x;
            const double back = ((x / cell + y / cell) % 2) ? light : dark;
            const double a = rgba.rgba[i * 4 + 3] / 255.0;
            for (int c = 0; c < 3; ++c) {
                rgb[i * 3 + c] = scenes::clampByte(a * rgba.rgba[i * 4 + c] + (1 - a) * back);
            }
        }
    }
    const auto png = encodePNG(PixelView{rgb.data(), rgba.width, rgba.height, 3}, OutputColorSpace::sRGB);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// The learned cut-outs of the sample photos themselves (no truth: to be looked at).
int writePhotoCutouts(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const LearnedForegroundDetector detector;
    int status = 0;
    for (const char* name : {"astronaut.png", "chelsea.png", "coffee.png", "camera.png", "rocket.jpg",
                             "motorcycle_left.png", "horse.png", "coins.png", "hubble_deep_field.jpg", "grass.png"}) {
        const std::filesystem::path input = kPhotoFolder / name;
        const std::string stem = std::filesystem::path(name).stem().string();
        const auto start = std::chrono::steady_clock::now();
        try {
            const ProcessedArtifact artifact = VisionCutoutProcessor::processSynchronously(
                input, CutoutOptions{false, 0.04, false}, folder, detector, {});
            const ImageSource source = openImageSource(artifact.outputURL);
            const ImageInfo info = readImageInfo(source, name);
            const DecodedImage cut =
                orientedThumbnail(source, std::max(info.pixelWidth, info.pixelHeight), name);
            writeOverCheckerboard(cut, 235, 200, folder / (stem + ".light.png"));
            writeOverCheckerboard(cut, 70, 30, folder / (stem + ".dark.png"));
            std::printf("%-24s %s instance(s)  %.2f s\n", name, artifact.metadata.at("instances").c_str(),
                        secondsSince(start));
        } catch (const QuilloryError& error) {
            std::printf("%-24s %s  %.2f s\n", name, error.what(), secondsSince(start));
            status |= error.errorCase() != QuilloryError::Case::noForegroundSubjectDetected;
        }
    }
    return status;
}

} // namespace

// Usage: cutout [name-prefix]   (only scenes whose name starts with it; CUTOUT_BENCH_KEEP=folder keeps the
// inputs and both detectors' cut-outs there for a look)
//        cutout --photos FOLDER (the sample photos' cut-outs over checkerboards)
int main(int argc, char** argv) {
    ensureVipsStarted();
    if (argc == 3 && std::string(argv[1]) == "--photos") {
        return writePhotoCutouts(argv[2]);
    }
    gOnly = argc > 1 ? argv[1] : "";
    const auto folder = std::filesystem::temp_directory_path() / "quillory-bench-cutout";
    std::filesystem::create_directories(folder);
    const LearnedForegroundDetector learned;
    const ClassicalForegroundDetector classical;
    Tally tally;
    std::printf("subject model: %s (%.1f MB)\n", learned.modelFile().c_str(),
                std::filesystem::exists(learned.modelFile())
                    ? static_cast<double>(std::filesystem::file_size(learned.modelFile())) / (1 << 20)
                    : 0.0);
    std::printf("OpenCV threads: %d\n", cv::getNumThreads());

    // The first 12-MP cut-out after start: the network is read from its file on the way.
    const scenes::Scene bigScene = [] {
        const std::vector<PhotoScene> large = photoScenes(4000, 3000);
        const auto found = std::find_if(large.begin(), large.end(), [](const PhotoScene& entry) {
            return entry.scene.name.rfind(kLargeScene, 0) == 0;
        });
        return found != large.end() ? found->scene : scenes::makeScene(scenes::Kind::flat, 4000, 3000);
    }();
    // What the network holds once it has run (weights and working buffers), measured around the first run.
    double networkMegabytes = 0;
    if (gOnly.empty()) {
        const auto input = writeScene(bigScene, folder / "first.jpg");
        const double before = statusMegabytes("VmRSS:");
        const auto loadStart = std::chrono::steady_clock::now();
        learned.load();
        const double load = secondsSince(loadStart);
        const Result first = cutOut(input, bigScene, learned, folder, "first.png");
        std::printf("network load: %.2f s; first 12-MP cut-out: %.2f s (%.2f s of processor time); together %.2f s "
                    "(target %.1f s); IoU %.4f; peak %.0f MB over the resident memory before it (the network's "
                    "buffers allocated on the way)\n",
                    load, first.seconds, first.cpuSeconds, load + first.seconds, kTargetFirst12MPSeconds, first.iou,
                    first.peak);
        networkMegabytes = statusMegabytes("VmRSS:") - before;
        std::printf("resident after the first run: %.0f MB more than before loading (weights, network buffers)\n",
                    networkMegabytes);
        ++tally.scenes;
        tally.met += first.subject && load + first.seconds <= kTargetFirst12MPSeconds;
        std::filesystem::remove(input);
    }

    std::printf("| scene | size | classical: IoU | false hole | instances | time | peak | learned: IoU | false "
                "hole | instances | time | peak | expected instances | target met |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const scenes::Kind kind :
         {scenes::Kind::flat, scenes::Kind::gradient, scenes::Kind::textured, scenes::Kind::twoObjects,
          scenes::Kind::uniform, scenes::Kind::noise, scenes::Kind::cutByBottom, scenes::Kind::cutByCorner,
          scenes::Kind::ring, scenes::Kind::patched, scenes::Kind::paleOnPale, scenes::Kind::mugWithShadow,
          scenes::Kind::defocused}) {
        run(scenes::makeScene(kind, 1600, 1200), false, scenes::mayHaveNoSubject(kind), folder, ".png", learned,
            classical, tally);
    }
    const std::vector<PhotoScene> photos = photoScenes(1600, 1200);
    if (photos.empty()) {
        std::printf("(photo composites skipped: %s not installed)\n", kPhotoFolder.c_str());
    }
    for (const PhotoScene& entry : photos) {
        run(entry.scene, true, entry.mayHaveNoSubject, folder, ".png", learned, classical, tally);
    }
    // Real photographs without a subject: a landscape (sky over a lawn), gravel, a brick wall's texture.
    if (const auto grass = photo("grass.png", 1600, 600, 2)) {
        scenes::Scene landscape{"landscape: sky over a lawn", 1600, 1200, {}, {}, 0};
        landscape.rgb.resize(1600 * 1200 * 3);
        landscape.truth.assign(1600 * 1200, 0);
        for (int y = 0; y < 1200; ++y) {
            for (int x = 0; x < 1600; ++x) {
                std::uint8_t* out = landscape.rgb.data() + (static_cast<size_t>(y) * 1600 + x) * 3;
                if (y < 600) {
                    const double t = y / 600.0;
                    out[0] = scenes::clampByte(80 + 120 * t), out[1] = scenes::clampByte(130 + 85 * t);
                    out[2] = scenes::clampByte(210 + 25 * t);
                } else {
                    const double grey = grass->at(x, y - 600)[0];
                    out[0] = scenes::clampByte(0.5 * grey), out[1] = scenes::clampByte(0.8 * grey);
                    out[2] = scenes::clampByte(0.35 * grey);
                }
            }
        }
        run(landscape, true, false, folder, ".png", learned, classical, tally);
    }
    for (const char* name : {"gravel.png", "brick.png"}) {
        if (const auto texture = photo(name, 1600, 1200)) {
            scenes::Scene scene{std::string("texture: ") + name, 1600, 1200, {}, {}, 0};
            scene.truth.assign(1600 * 1200, 0);
            for (const double value : texture->rgb) {
                scene.rgb.push_back(scenes::clampByte(value));
            }
            run(scene, true, false, folder, ".png", learned, classical, tally);
        }
    }

    std::printf("12-MP photos (JPEG), network loaded:\n");
    run(scenes::makeScene(scenes::Kind::textured, 4000, 3000), false, false, folder, ".jpg", learned, classical,
        tally);
    if (gOnly.empty()) {
        const auto input = writeScene(bigScene, folder / "big.jpg");
        std::vector<double> times;
        std::vector<double> cpuTimes;
        double peak = 0;
        for (int i = 0; i < 3; ++i) {
            const Result result = cutOut(input, bigScene, learned, folder, "big.png");
            times.push_back(result.seconds);
            cpuTimes.push_back(result.cpuSeconds);
            peak = std::max(peak, result.peak);
        }
        std::sort(times.begin(), times.end());
        std::sort(cpuTimes.begin(), cpuTimes.end());
        std::printf("12 MP, network loaded: median %.2f s of 3 (target %.1f s), %.2f s of processor time; peak %.0f "
                    "MB over the resident memory before it, which holds the network (%.0f MB with its weights and "
                    "buffers; target %.0f MB)\n",
                    times[1], kTarget12MPSeconds, cpuTimes[1], peak, peak + networkMegabytes, kTargetPeakMegabytes);
        ++tally.scenes;
        tally.met += times[1] <= kTarget12MPSeconds && peak + networkMegabytes <= kTargetPeakMegabytes;
        // Two at once, as the engine allows: both together against two one after the other.
        resetPeakMemory();
        const auto start = std::chrono::steady_clock::now();
        std::thread other([&] { (void)cutOut(input, bigScene, learned, folder, "big2.png"); });
        (void)cutOut(input, bigScene, learned, folder, "big1.png");
        other.join();
        std::printf("12 MP, two at once: %.2f s for both (%.2f x two in a row); peak resident %.0f MB\n",
                    secondsSince(start), secondsSince(start) / (2 * times[1]), peakMegabytes());
        std::filesystem::remove(input);
    }
    std::printf("targets met: %d of %d\n", tally.met, tally.scenes);
    std::filesystem::remove_all(folder);
    return tally.met == tally.scenes ? 0 : 1;
}
