// SPDX-License-Identifier: GPL-3.0-or-later
// Cut-out quality and speed on generated scenes with known masks: IoU of the written alpha against the truth,
// the instance count, and time per megapixel; then a 12-megapixel photo-sized JPEG end to end.
// Run pinned to two cores for the reference figure: taskset -c 0,1 build/release/bench/cutout
#include "../CutoutEngine/tests/SceneFixtures.h"

#include "ClassicalForegroundDetector.h"
#include "ImageRoutines.h"
#include "QuilloryError.h"
#include "VisionCutoutProcessor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace quillory;

namespace {

std::filesystem::path writeScene(const scenes::Scene& scene, const std::filesystem::path& path) {
    const PixelView view{scene.rgb.data(), scene.width, scene.height, 3};
    const auto bytes = path.extension() == ".jpg" ? encodeJPEG(view, OutputColorSpace::sRGB, 0.9)
                                                  : encodePNG(view, OutputColorSpace::sRGB, {.unfiltered = true});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

void run(const scenes::Scene& scene, const std::filesystem::path& folder, const char* extension) {
    const auto input = writeScene(scene, folder / ("scene" + std::string(extension)));
    const ClassicalForegroundDetector detector;
    const CutoutOptions options{false, 0.04, false};
    const auto start = std::chrono::steady_clock::now();
    std::string result;
    double iou = 0;
    try {
        const ProcessedArtifact artifact =
            VisionCutoutProcessor::processSynchronously(input, options, folder / "out", detector, {});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const ImageSource source = openImageSource(artifact.outputURL);
        const DecodedImage output = orientedThumbnail(source, std::max(scene.width, scene.height), "out");
        iou = scenes::intersectionOverUnion(scene.truth, output.rgba.data() + 3, 4);
        result = "instances " + artifact.metadata.at("instances") + " (expected " +
                 std::to_string(scene.instances) + ")";
        std::printf("%-12s %5dx%-5d IoU %.4f  %s  %.3f s  %.3f s/MP\n", scene.name.c_str(), scene.width,
                    scene.height, iou, result.c_str(), seconds, seconds / (scene.width * scene.height / 1e6));
        std::filesystem::remove(artifact.outputURL);
    } catch (const QuilloryError& error) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-12s %5dx%-5d %s (expected %s)  %.3f s\n", scene.name.c_str(), scene.width, scene.height,
                    error.what(), scene.instances == 0 ? "no subject" : "a subject", seconds);
    }
    std::filesystem::remove(input);
}

} // namespace

int main() {
    const auto folder = std::filesystem::temp_directory_path() / "quillory-bench-cutout";
    std::filesystem::create_directories(folder);
    for (const scenes::Kind kind : {scenes::Kind::flat, scenes::Kind::gradient, scenes::Kind::textured,
                                    scenes::Kind::twoObjects, scenes::Kind::uniform, scenes::Kind::noise}) {
        run(scenes::makeScene(kind, 1600, 1200), folder, ".png");
    }
    std::printf("12-MP photo (textured scene, JPEG):\n");
    run(scenes::makeScene(scenes::Kind::textured, 4000, 3000), folder, ".jpg");
    std::filesystem::remove_all(folder);
    return 0;
}
