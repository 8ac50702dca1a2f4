// SPDX-License-Identifier: GPL-3.0-or-later
// Cut-out quality and speed on scenes with known masks: IoU of the written alpha against the truth, the
// largest enclosed hole that is not background (as a share of the subject), the instance count and the time;
// then a 12-megapixel photo-sized JPEG end to end. Two sets of scenes: generated ones (always), and
// composites of real photographs (when the photographs that Debian's python3-skimage ships are installed;
// scripts/deps installs them as benchmark reference data). A composite puts a subject cut from one photo,
// through a known shape, over a studio backdrop or over another photo blurred like a defocused background, so
// the truth mask is exact. Run pinned to two cores for the reference figure: taskset -c 0,1
// build/release/bench/cutout
#include "../CutoutEngine/tests/SceneFixtures.h"

#include "ClassicalForegroundDetector.h"
#include "ImageRoutines.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"
#include "VisionCutoutProcessor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

using namespace quillory;

namespace {

const std::filesystem::path kPhotoFolder = "/usr/lib/python3/dist-packages/skimage/data";

std::filesystem::path writeScene(const scenes::Scene& scene, const std::filesystem::path& path) {
    const PixelView view{scene.rgb.data(), scene.width, scene.height, 3};
    const auto bytes = path.extension() == ".jpg"
                           ? encodeJPEG(view, OutputColorSpace::sRGB, 0.9)
                           : encodePNG(view, OutputColorSpace::sRGB, {.unfiltered = true});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct Tally {
    int scenes = 0;
    int met = 0;
};

std::string gOnly;

void run(const scenes::Scene& scene, bool mayHaveNoSubject, const std::filesystem::path& folder,
         const char* extension, Tally& tally) {
    if (scene.name.rfind(gOnly, 0) != 0) {
        return;
    }
    const auto input = writeScene(scene, folder / ("scene" + std::string(extension)));
    const ClassicalForegroundDetector detector;
    const CutoutOptions options{false, 0.04, false};
    const auto start = std::chrono::steady_clock::now();
    ++tally.scenes;
    try {
        const ProcessedArtifact artifact =
            VisionCutoutProcessor::processSynchronously(input, options, folder / "out", detector, {});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const ImageSource source = openImageSource(artifact.outputURL);
        const DecodedImage output = orientedThumbnail(source, std::max(scene.width, scene.height), "out");
        const double iou = scenes::intersectionOverUnion(scene.truth, output.rgba.data() + 3, 4);
        const double hole =
            scenes::largestFalseHoleShare(scene.truth, output.rgba.data() + 3, 4, scene.width, scene.height);
        // A 12 MP photo has its own time target (3 s on 2 cores); smaller scenes are judged on quality only.
        const bool inTime = static_cast<double>(scene.width) * scene.height < 11.5e6 || seconds <= 3.0;
        const bool met = scene.instances == 0
                             ? false
                             : iou >= (mayHaveNoSubject ? 0.9 : 0.95) && hole <= 0.005 && inTime &&
                                   std::to_string(scene.instances) == artifact.metadata.at("instances");
        tally.met += met;
        std::printf("| %-28s | %5dx%-5d | %.4f | %6.2f %% | %s (%d) | %6.3f s | %s |\n", scene.name.c_str(),
                    scene.width, scene.height, iou, 100 * hole, artifact.metadata.at("instances").c_str(),
                    scene.instances, seconds, met ? "yes" : "NO");
        if (const char* keep = std::getenv("CUTOUT_BENCH_KEEP")) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(input, std::filesystem::path(keep) / (scene.name + extension),
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(artifact.outputURL,
                                       std::filesystem::path(keep) / (scene.name + ".cutout.png"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::remove(artifact.outputURL);
    } catch (const QuilloryError& error) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (const char* keep = std::getenv("CUTOUT_BENCH_KEEP")) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(input, std::filesystem::path(keep) / (scene.name + extension),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        const bool met = scene.instances == 0 || mayHaveNoSubject;
        tally.met += met;
        std::printf("| %-28s | %5dx%-5d | no subject | - | - (%d) | %6.3f s | %s |\n", scene.name.c_str(),
                    scene.width, scene.height, scene.instances, seconds, met ? "yes" : "NO");
    }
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
    list.push_back(
        {composite("portrait cut, studio", backdrop(width, height, 118, 132, 150), *astronaut, portrait, 1)});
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
    // The astronaut cut by the left and the bottom edge, on a defocused lawn.
    list.push_back({composite("portrait cut twice, blurred lawn", *grassBlurred, *astronaut,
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
    list.push_back({composite("pale on pale, studio", backdrop(width, height, 236, 234, 230), *astronaut,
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
    return list;
}

} // namespace

// Usage: cutout [name-prefix]   (only scenes whose name starts with it; CUTOUT_BENCH_KEEP=folder keeps the
// inputs and cut-outs there for a look)
int main(int argc, char** argv) {
    ensureVipsStarted();
    gOnly = argc > 1 ? argv[1] : "";
    const auto folder = std::filesystem::temp_directory_path() / "quillory-bench-cutout";
    std::filesystem::create_directories(folder);
    Tally tally;
    std::printf("| scene | size | IoU | largest false hole | instances (expected) | time | target met |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const scenes::Kind kind :
         {scenes::Kind::flat, scenes::Kind::gradient, scenes::Kind::textured, scenes::Kind::twoObjects,
          scenes::Kind::uniform, scenes::Kind::noise, scenes::Kind::cutByBottom, scenes::Kind::cutByCorner,
          scenes::Kind::ring, scenes::Kind::patched, scenes::Kind::paleOnPale, scenes::Kind::mugWithShadow,
          scenes::Kind::defocused}) {
        run(scenes::makeScene(kind, 1600, 1200), scenes::mayHaveNoSubject(kind), folder, ".png", tally);
    }
    const std::vector<PhotoScene> photos = photoScenes(1600, 1200);
    if (photos.empty()) {
        std::printf("(photo composites skipped: %s not installed)\n", kPhotoFolder.c_str());
    }
    for (const PhotoScene& entry : photos) {
        run(entry.scene, entry.mayHaveNoSubject, folder, ".png", tally);
    }
    std::printf("12-MP photos (JPEG):\n");
    run(scenes::makeScene(scenes::Kind::textured, 4000, 3000), false, folder, ".jpg", tally);
    for (const PhotoScene& entry : photoScenes(4000, 3000)) {
        if (entry.scene.name.rfind("portrait cut,", 0) == 0) {
            run(entry.scene, entry.mayHaveNoSubject, folder, ".jpg", tally);
        }
    }
    std::printf("targets met: %d of %d scenes\n", tally.met, tally.scenes);
    std::filesystem::remove_all(folder);
    return tally.met == tally.scenes ? 0 : 1;
}
