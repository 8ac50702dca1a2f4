// SPDX-License-Identifier: GPL-3.0-or-later
// Cut-out quality and speed on scenes with known masks, the learned detector (what Cut Out runs) beside the
// classical one (colour and contrast only, kept as the reference) in one run: IoU of the written alpha
// against the truth, the largest enclosed hole that is not background (as a share of the subject), the
// instance count and the time of each. Two sets of scenes: generated ones (always), and composites of real
// photographs (when the photographs that Debian's python3-skimage ships are installed; scripts/deps --tests
// installs them as benchmark reference data). A composite puts a subject cut from one photo, through a known shape
// (geometric, or the outline of a real animal) or lifted whole with its own mask (the camera man against the
// sky), over a studio backdrop or over another photo blurred like a defocused background, so the truth mask
// is exact. Then 12-megapixel photo-sized JPEGs end to end: the
// first run after start (the subject model's loading included), later runs, two at once, and the peak resident
// memory of a run. Run pinned to two cores for the reference figures:
//   taskset -c 0,1 build/release/bench/cutout
// `cutout --photos FOLDER` instead writes the learned cut-outs of the unmasked sample photos into FOLDER, each
// also over a light and a dark checkerboard, for a look.
#include "../CutoutEngine/tests/SceneFixtures.h"

#include "ClassicalForegroundDetector.h"
#include "CutoutProcessor.h"
#include "CutoutStageTimes.h"
#include "GuidedFilter.h"
#include "ImageRoutines.h"
#include "LearnedForegroundDetector.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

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

#include <unistd.h>

using namespace quillory;

namespace {

const std::filesystem::path kPhotoFolder = "/usr/lib/python3/dist-packages/skimage/data";
// The targets: composites at this IoU or better; 12 MP within these times on two cores; this peak memory.
constexpr double kTargetIoU = 0.96;
constexpr double kTarget12MPSeconds = 3.0;
constexpr double kTargetFirst12MPSeconds = 4.0;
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
    std::uintmax_t bytes = 0; // the PNG's size
};

Result cutOut(const std::filesystem::path& input, const scenes::Scene& scene,
              const ForegroundDetector& detector, const std::filesystem::path& folder,
              const std::string& keepAs, CutoutStageTimes* stages = nullptr) {
    const CutoutOptions options{false, 0.04, false};
    Result result;
    std::optional<CutoutStages::Recording> recording;
    if (stages != nullptr) {
        recording.emplace(*stages);
    }
    resetPeakMemory();
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const auto cpuSince = [&] { return static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC; };
    try {
        const ProcessedArtifact artifact =
            CutoutProcessor::processSynchronously(input, options, folder / "out", detector, {});
        result.seconds = secondsSince(start);
        result.cpuSeconds = cpuSince();
        result.peak = peakMegabytes();
        const OpenedImage source = openImage(artifact.outputURL);
        const RGBAImage output = orientedThumbnail(source, std::max(scene.width, scene.height), "out");
        result.subject = true;
        result.iou = scenes::intersectionOverUnion(scene.truth, output.rgba.data() + 3, 4);
        result.hole =
            scenes::largestFalseHoleShare(scene.truth, output.rgba.data() + 3, 4, scene.width, scene.height);
        result.instances = artifact.metadata.at("instances");
        result.bytes = std::filesystem::file_size(artifact.outputURL);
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

// ---- where the time goes ----

using StageField = double CutoutStageTimes::*;
const std::vector<std::pair<const char*, StageField>> kStages{
    {"decode", &CutoutStageTimes::decode},
    {"network input", &CutoutStageTimes::networkInput},
    {"subject model load (what is left of it after the decode) or turn", &CutoutStageTimes::modelLoad},
    {"network forward", &CutoutStageTimes::network},
    {"refinement (guided filter at the network's size)", &CutoutStageTimes::refinement},
    {"mask (trim bounds, or a large picture's mask)", &CutoutStageTimes::mask},
    {"composite + PNG (fused, striped over the cores)", &CutoutStageTimes::composite},
    {"file written", &CutoutStageTimes::write},
    {"total", &CutoutStageTimes::total},
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printStages(const std::vector<CutoutStageTimes>& runs) {
    std::printf("| stage | median s of %zu |\n|---|---|\n", runs.size());
    for (const auto& [name, field] : kStages) {
        std::vector<double> values;
        for (const CutoutStageTimes& run : runs) {
            values.push_back(run.*field);
        }
        std::printf("| %s | %.3f |\n", name, median(values));
    }
}

// The stages around the network as the engine ran them before, measured in this run on the same picture: a
// decode into new memory, the guided filter's coefficients on a 1024 guide, the full-size mask made whole,
// a single-threaded composite into a new picture and libvips' PNG at zlib level 6. Against them the engine's
// own stage times of the same picture.
struct ReferenceStages {
    double decode = 0;
    double guide1024 = 0;
    double guide768 = 0;
    double wholeMask = 0;
    double composite = 0;
    double png = 0;
    size_t pngBytes = 0;
};

ReferenceStages referenceStages(const std::filesystem::path& input,
                                const LearnedForegroundDetector& detector) {
    ReferenceStages reference;
    const OpenedImage source = openImage(input);
    const ImageInfo info = readImageInfo(source, "reference");
    auto start = std::chrono::steady_clock::now();
    const RGBAImage image =
        orientedThumbnail(source, std::max(info.pixelWidth, info.pixelHeight), "reference");
    reference.decode = secondsSince(start);
    CutoutStageTimes detection;
    ForegroundMask mask;
    {
        CutoutStages::Recording recording(detection);
        mask = detector.detect(image, {});
    }
    reference.wholeMask = detection.mask;
    const cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.rgba.data()));
    const cv::Mat full(mask.height, mask.width, CV_32F, mask.coverage.data());
    cv::Mat networkMask;
    cv::resize(full, networkMask, cv::Size(768, 768), 0, 0, cv::INTER_AREA);
    for (const int edge : {1024, 768}) {
        start = std::chrono::steady_clock::now();
        const double scale = std::min(1.0, static_cast<double>(edge) / std::max(image.width, image.height));
        const cv::Size size(static_cast<int>(std::lround(image.width * scale)),
                            static_cast<int>(std::lround(image.height * scale)));
        cv::Mat small;
        cv::resize(rgba, small, size, 0, 0, cv::INTER_AREA);
        cv::Mat guide;
        cv::cvtColor(small, guide, cv::COLOR_RGBA2RGB);
        cv::Mat sourceMask;
        cv::resize(networkMask, sourceMask, size, 0, 0, cv::INTER_LINEAR);
        const int radius =
            std::max(1, static_cast<int>(std::lround(4.0 * std::max(size.width, size.height) / 768)));
        (void)guidedFilterCoefficients(guide, sourceMask, radius, 0.01 * 255 * 255);
        (edge == 1024 ? reference.guide1024 : reference.guide768) = secondsSince(start);
    }
    start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> out(image.rgba.size());
    for (size_t i = 0; i < mask.coverage.size(); ++i) {
        const std::uint8_t* pixel = image.rgba.data() + i * 4;
        std::uint8_t* target = out.data() + i * 4;
        const float alpha = pixel[3] / 255.0f * mask.coverage[i];
        const auto a = static_cast<std::uint8_t>(std::clamp(alpha * 255.0f + 0.5f, 0.0f, 255.0f));
        for (int c = 0; c < 3; ++c) {
            target[c] = a == 0 ? 0 : pixel[c];
        }
        target[3] = a;
    }
    reference.composite = secondsSince(start);
    start = std::chrono::steady_clock::now();
    const auto png = encodePNG(PixelView{out.data(), image.width, image.height, 4}, OutputColorSpace::sRGB);
    reference.png = secondsSince(start);
    reference.pngBytes = png.size();
    return reference;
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

// What a scene asks of the learned detector: composites of real photographs the target IoU; generated scenes
// the lower bar the classical detector was tuned to (0.95, or 0.9 where a pale subject may also be refused).
// Two generated drawings are shown for the classical detector only: a flat oval over a flat dome reads as a
// subject over a hill, and flat pale ovals inside a flat disc as holes, to a model of real subjects (it
// answers so with full confidence); composites of real photographs ask the same ("portrait cut, studio",
// "cat with pale fur, pale studio").
enum class Bar { composite, generated, generatedPale, classicalOnly };

Bar barOf(scenes::Kind kind) {
    if (kind == scenes::Kind::cutByBottom || kind == scenes::Kind::patched) {
        return Bar::classicalOnly;
    }
    return scenes::mayHaveNoSubject(kind) ? Bar::generatedPale : Bar::generated;
}

// One scene through both detectors. The learned one must find the subject at its bar with no false hole, or
// report "no subject" where there is none.
void run(const scenes::Scene& scene, Bar bar, const std::filesystem::path& folder, const char* extension,
         const ForegroundDetector& learned, const ForegroundDetector& classical, Tally& tally) {
    if (gOnly != "*" && scene.name.rfind(gOnly, 0) != 0) {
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
    const double least = bar == Bar::composite ? kTargetIoU : (bar == Bar::generatedPale ? 0.9 : 0.95);
    const bool met = scene.instances == 0
                         ? !after.subject
                         : after.subject && after.iou >= least && after.hole <= 0.005 &&
                               std::to_string(scene.instances) == after.instances;
    if (bar != Bar::classicalOnly) {
        ++tally.scenes;
        tally.met += met;
    }
    std::printf("| %-34s | %5dx%-5d | %s | %s | %d | %s |\n", scene.name.c_str(), scene.width, scene.height,
                describe(before).c_str(), describe(after).c_str(), scene.instances,
                bar == Bar::classicalOnly ? "(drawing: not counted)" : (met ? "yes" : "NO"));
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

// A real subject lifted from its photo: its pixels and its coverage (1 subject, 0 not) at the photo's size.
struct Lifted {
    Picture picture;
    std::vector<float> coverage;
};

// Bilinear sample of `plane` (`stride` values per pixel, `channel` of them) at a point in pixel units.
double sampled(const double* plane, int width, int height, int stride, int channel, double x, double y) {
    const double sx = std::clamp(x - 0.5, 0.0, width - 1.0);
    const double sy = std::clamp(y - 0.5, 0.0, height - 1.0);
    const int x0 = static_cast<int>(sx);
    const int y0 = static_cast<int>(sy);
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const double fx = sx - x0;
    const double fy = sy - y0;
    const auto at = [&](int px, int py) { return plane[(static_cast<size_t>(py) * width + px) * stride + channel]; };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

// Pixels reachable from `seeds` through 4-neighbours for which `passable` holds (seeds included if passable).
std::vector<std::uint8_t> flooded(int width, int height, const std::vector<size_t>& seeds,
                                  const std::function<bool(size_t)>& passable) {
    std::vector<std::uint8_t> reached(static_cast<size_t>(width) * height, 0);
    std::vector<size_t> stack;
    for (const size_t seed : seeds) {
        if (!reached[seed] && passable(seed)) {
            reached[seed] = 1;
            stack.push_back(seed);
        }
    }
    while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        const int x = static_cast<int>(i % static_cast<size_t>(width));
        const int y = static_cast<int>(i / static_cast<size_t>(width));
        const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto& [nx, ny] : neighbours) {
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
                continue;
            }
            const size_t j = static_cast<size_t>(ny) * width + nx;
            if (!reached[j] && passable(j)) {
                reached[j] = 1;
                stack.push_back(j);
            }
        }
    }
    return reached;
}

// The camera man above the horizon: head, shoulders and camera against a smooth bright sky, cut at the chest
// by the crop's bottom edge (the buildings and the horizon are below it). The sky is what joins the crop's top
// and sides within a few levels of its own row's sky (read right of him, where there is only sky); the rest is
// him, the white of his collar included, less specks the sky's edge leaves.
std::optional<Lifted> cameraMan() {
    const auto camera = photo("camera.png", 512, 512);
    if (!camera || camera->width != 512 || camera->height != 512) {
        return std::nullopt;
    }
    constexpr int kWidth = 345;
    constexpr int kHeight = 168;
    constexpr int kSkyLeft = 350;
    constexpr int kSkyRight = 376;
    constexpr double kTolerance = 9;
    Lifted lifted;
    lifted.picture.width = kWidth;
    lifted.picture.height = kHeight;
    lifted.picture.rgb.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    lifted.coverage.resize(static_cast<size_t>(kWidth) * kHeight);
    std::vector<double> sky(kHeight);
    for (int y = 0; y < kHeight; ++y) {
        std::vector<double> row;
        for (int x = kSkyLeft; x < kSkyRight; ++x) {
            row.push_back(camera->at(x, y)[0]);
        }
        std::nth_element(row.begin(), row.begin() + static_cast<long>(row.size() / 2), row.end());
        sky[static_cast<size_t>(y)] = row[row.size() / 2];
        std::copy_n(camera->at(0, y), kWidth * 3, lifted.picture.rgb.data() + static_cast<size_t>(y) * kWidth * 3);
    }
    std::vector<size_t> border;
    for (int x = 0; x < kWidth; ++x) {
        border.push_back(static_cast<size_t>(x));
    }
    for (int y = 0; y < kHeight; ++y) {
        border.push_back(static_cast<size_t>(y) * kWidth);
        border.push_back(static_cast<size_t>(y) * kWidth + kWidth - 1);
    }
    const std::vector<std::uint8_t> isSky = flooded(kWidth, kHeight, border, [&](size_t i) {
        return std::abs(lifted.picture.rgb[i * 3] - sky[i / kWidth]) <= kTolerance;
    });
    // Him: the part of the rest that holds the middle of his head.
    const size_t head = static_cast<size_t>(120) * kWidth + 210;
    const std::vector<std::uint8_t> him =
        flooded(kWidth, kHeight, {head}, [&](size_t i) { return isSky[i] == 0; });
    if (!him[head]) {
        return std::nullopt;
    }
    std::transform(him.begin(), him.end(), lifted.coverage.begin(), [](std::uint8_t v) { return v ? 1.0f : 0.0f; });
    return lifted;
}

// `subject` scaled by `scale` with its top left corner at (left, top) over `background`; its coverage,
// interpolated bilinearly, above half is the subject.
scenes::Scene placed(const std::string& name, const Picture& background, const Lifted& subject, double scale,
                     double left, double top) {
    const int width = subject.picture.width;
    const int height = subject.picture.height;
    Picture front{background.width, background.height,
                  std::vector<double>(static_cast<size_t>(background.width) * background.height * 3)};
    for (int y = 0; y < front.height; ++y) {
        for (int x = 0; x < front.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                front.rgb[(static_cast<size_t>(y) * front.width + x) * 3 + c] =
                    sampled(subject.picture.rgb.data(), width, height, 3, c, (x + 0.5 - left) / scale,
                            (y + 0.5 - top) / scale);
            }
        }
    }
    std::vector<double> coverage(subject.coverage.begin(), subject.coverage.end());
    const Shape shape = [&, coverage = std::move(coverage)](double x, double y) {
        const double u = (x - left) / scale;
        const double v = (y - top) / scale;
        return u >= 0 && v >= 0 && u < width && v < height &&
               sampled(coverage.data(), width, height, 1, 0, u, v) > 0.5;
    };
    return composite(name, background, front, shape, 1);
}

struct PhotoScene {
    scenes::Scene scene;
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
    const auto person = cameraMan();
    if (!astronaut || !chelsea || !rocket || !coffeeBlurred || !motorcycleBlurred || !grassBlurred ||
        !gravel || !person) {
        return list;
    }
    tint(*grassBlurred, 0.55, 0.85, 0.45);
    // The astronaut's suit, as the material of shapes below.
    const Picture suit = crop(*astronaut, 0.04, 0.55, 0.40, 0.95, width, height);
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
    // A real person cut at the chest by the bottom edge: the camera man lifted from his photo, in the lower
    // middle of a studio backdrop.
    const double personScale = 4.0 * h / 1200;
    list.push_back({placed("portrait cut, studio", backdrop(width, height, 118, 132, 150), *person, personScale,
                           0.5 * (w - person->picture.width * personScale),
                           h - person->picture.height * personScale)});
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
                              })});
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
        list.push_back({composite("white mug, soft shadow", table, white, mug, 1)});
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
    // The camera man's black coat and hair on the dim defocused cafe, cut by the bottom and the left edge.
    list.push_back({placed("dark clothing, blurred cafe", *coffeeBlurred, *person, personScale, -0.19 * w,
                           h - person->picture.height * personScale)});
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
void writeOverCheckerboard(const RGBAImage& rgba, std::uint8_t light, std::uint8_t dark,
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
            const ProcessedArtifact artifact = CutoutProcessor::processSynchronously(
                input, CutoutOptions{false, 0.04, false}, folder, detector, {});
            const OpenedImage source = openImage(artifact.outputURL);
            const ImageInfo info = readImageInfo(source, name);
            const RGBAImage cut =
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

// Usage: cutout [name-prefix]   (only scenes whose name starts with it, or "*" for every scene, without the
//                               12-MP timings; CUTOUT_BENCH_KEEP=folder keeps the inputs and both detectors'
//                               cut-outs there for a look)
//        cutout --photos FOLDER (the sample photos' cut-outs over checkerboards)
//        cutout --large-photo FILE.jpg (writes the 12-MP composite the timings use)
//        cutout --once FILE FOLDER (one cut-out in a new process, model loading included, with its stages)
int main(int argc, char** argv) {
    ensureVipsStarted();
    if (argc == 3 && std::string(argv[1]) == "--photos") {
        return writePhotoCutouts(argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "--large-photo") {
        // The 12-MP composite the timings use, as a JPEG, for timing whole processes.
        const std::vector<PhotoScene> large = photoScenes(4000, 3000);
        const auto found = std::find_if(large.begin(), large.end(), [](const PhotoScene& entry) {
            return entry.scene.name.rfind(kLargeScene, 0) == 0;
        });
        writeScene(found != large.end() ? found->scene : scenes::makeScene(scenes::Kind::flat, 4000, 3000),
                   argv[2]);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--once") {
        // One cut-out in this new process, the subject model's loading included, and where its time went.
        const auto start = std::chrono::steady_clock::now();
        const LearnedForegroundDetector detector;
        CutoutStageTimes stages;
        {
            CutoutStages::Recording recording(stages);
            const ProcessedArtifact artifact = CutoutProcessor::processSynchronously(
                argv[2], CutoutOptions{false, 0.04, false}, argv[3], detector, {});
            std::filesystem::remove(artifact.outputURL);
        }
        std::printf("one cut-out in a new process: %.2f s from main\n", secondsSince(start));
        printStages({stages});
        return 0;
    }
    gOnly = argc > 1 ? argv[1] : "";
    const auto folder =
        std::filesystem::temp_directory_path() / ("quillory-bench-cutout-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const LearnedForegroundDetector learned;
    const ClassicalForegroundDetector classical;
    Tally tally;
    std::printf("subject model: %s (%.1f MB)\n", learned.modelFile().c_str(),
                std::filesystem::exists(learned.modelFile())
                    ? static_cast<double>(std::filesystem::file_size(learned.modelFile())) / (1 << 20)
                    : 0.0);
    std::printf("OpenCV threads: %d\n", cv::getNumThreads());

    // The first 12-MP cut-out after start: the subject model is read from its file on the way. (Only a full
    // run times 12-MP cut-outs; a run of some scenes does not make them.)
    const scenes::Scene bigScene = [] {
        if (!gOnly.empty()) {
            return scenes::Scene{};
        }
        const std::vector<PhotoScene> large = photoScenes(4000, 3000);
        const auto found = std::find_if(large.begin(), large.end(), [](const PhotoScene& entry) {
            return entry.scene.name.rfind(kLargeScene, 0) == 0;
        });
        return found != large.end() ? found->scene : scenes::makeScene(scenes::Kind::flat, 4000, 3000);
    }();
    // What the subject model holds once it has run (weights and working buffers), measured around the first
    // run.
    double modelMegabytes = 0;
    if (gOnly.empty()) {
        const auto input = writeScene(bigScene, folder / "first.jpg");
        const double before = statusMegabytes("VmRSS:");
        const auto loadStart = std::chrono::steady_clock::now();
        learned.load();
        const double load = secondsSince(loadStart);
        CutoutStageTimes firstStages;
        const Result first = cutOut(input, bigScene, learned, folder, "first.png", &firstStages);
        std::printf("subject model load: %.2f s; first 12-MP cut-out: %.2f s (%.2f s of processor time); together "
                    "%.2f s (target %.1f s); IoU %.4f; peak %.0f MB over the resident memory before it (the "
                    "network's buffers allocated on the way)\n",
                    load, first.seconds, first.cpuSeconds, load + first.seconds, kTargetFirst12MPSeconds, first.iou,
                    first.peak);
        std::printf("first 12-MP cut-out, where its time went:\n");
        printStages({firstStages});
        modelMegabytes = statusMegabytes("VmRSS:") - before;
        std::printf("resident after the first run: %.0f MB more than before loading (weights, network buffers)\n",
                    modelMegabytes);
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
        run(scenes::makeScene(kind, 1600, 1200), barOf(kind), folder, ".png", learned, classical, tally);
    }
    const std::vector<PhotoScene> photos = photoScenes(1600, 1200);
    if (photos.empty()) {
        std::printf("(photo composites skipped: %s not installed)\n", kPhotoFolder.c_str());
    }
    for (const PhotoScene& entry : photos) {
        run(entry.scene, Bar::composite, folder, ".png", learned, classical, tally);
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
        run(landscape, Bar::composite, folder, ".png", learned, classical, tally);
    }
    for (const char* name : {"gravel.png", "brick.png"}) {
        if (const auto texture = photo(name, 1600, 1200)) {
            scenes::Scene scene{std::string("texture: ") + name, 1600, 1200, {}, {}, 0};
            scene.truth.assign(1600 * 1200, 0);
            for (const double value : texture->rgb) {
                scene.rgb.push_back(scenes::clampByte(value));
            }
            run(scene, Bar::composite, folder, ".png", learned, classical, tally);
        }
    }

    std::printf("12-MP photos (JPEG), subject model loaded:\n");
    run(scenes::makeScene(scenes::Kind::textured, 4000, 3000), Bar::generated, folder, ".jpg", learned, classical,
        tally);
    if (gOnly.empty()) {
        const auto input = writeScene(bigScene, folder / "big.jpg");
        std::vector<double> times;
        std::vector<double> cpuTimes;
        std::vector<CutoutStageTimes> stages;
        std::uintmax_t lastBytes = 0;
        double peak = 0;
        for (int i = 0; i < 3; ++i) {
            stages.emplace_back();
            const Result result = cutOut(input, bigScene, learned, folder, "big.png", &stages.back());
            lastBytes = result.bytes;
            times.push_back(result.seconds);
            cpuTimes.push_back(result.cpuSeconds);
            peak = std::max(peak, result.peak);
        }
        std::printf("12 MP, subject model loaded, where the time went:\n");
        printStages(stages);
        // The stages around the network as they were before, on the same picture in this run.
        std::vector<ReferenceStages> references;
        for (int i = 0; i < 3; ++i) {
            references.push_back(referenceStages(input, learned));
        }
        const auto medianOf = [&](auto field) {
            std::vector<double> values;
            for (const ReferenceStages& reference : references) {
                values.push_back(reference.*field);
            }
            return median(values);
        };
        const auto engine = [&](StageField field) {
            std::vector<double> values;
            for (const CutoutStageTimes& run : stages) {
                values.push_back(run.*field);
            }
            return median(values);
        };
        const double beforeAround = medianOf(&ReferenceStages::decode) +
                                    medianOf(&ReferenceStages::guide1024) +
                                    medianOf(&ReferenceStages::wholeMask) +
                                    medianOf(&ReferenceStages::composite) + medianOf(&ReferenceStages::png);
        const double afterAround = engine(&CutoutStageTimes::decode) + engine(&CutoutStageTimes::refinement) +
                                   engine(&CutoutStageTimes::mask) + engine(&CutoutStageTimes::composite);
        std::printf(
            "| stage around the network (same picture, this run) | before s | now s | now / before |\n"
            "|---|---|---|---|\n");
        const auto row = [](const char* name, double before, double now) {
            std::printf("| %s | %.3f | %.3f | %.2f |\n", name, before, now, before > 0 ? now / before : 0.0);
        };
        row("decode", medianOf(&ReferenceStages::decode), engine(&CutoutStageTimes::decode));
        row("refinement: guide 1024 -> the network's 768 (coefficients only)",
            medianOf(&ReferenceStages::guide1024), medianOf(&ReferenceStages::guide768));
        row("refinement as the engine runs it (counting, firming, coefficients)",
            medianOf(&ReferenceStages::guide1024), engine(&CutoutStageTimes::refinement));
        row("mask made whole -> rows where used", medianOf(&ReferenceStages::wholeMask),
            engine(&CutoutStageTimes::mask));
        row("composite (one thread) + PNG level 6 -> fused, striped",
            medianOf(&ReferenceStages::composite) + medianOf(&ReferenceStages::png),
            engine(&CutoutStageTimes::composite));
        row("all of them", beforeAround, afterAround);
        std::printf("PNG: %.2f MB at level 6 before, %.2f MB now (%.3f x)\n",
                    static_cast<double>(references.front().pngBytes) / 1e6,
                    static_cast<double>(lastBytes) / 1e6,
                    static_cast<double>(lastBytes) / static_cast<double>(references.front().pngBytes));
        std::sort(times.begin(), times.end());
        std::sort(cpuTimes.begin(), cpuTimes.end());
        std::printf("12 MP, subject model loaded: median %.2f s of 3 (target %.1f s), %.2f s of processor time; "
                    "peak %.0f MB over the resident memory before it, which holds the subject model (%.0f MB with "
                    "its weights and buffers; target %.0f MB)\n",
                    times[1], kTarget12MPSeconds, cpuTimes[1], peak, peak + modelMegabytes, kTargetPeakMegabytes);
        ++tally.scenes;
        tally.met += times[1] <= kTarget12MPSeconds && peak + modelMegabytes <= kTargetPeakMegabytes;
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
