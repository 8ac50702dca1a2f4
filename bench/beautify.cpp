// SPDX-License-Identifier: GPL-3.0-or-later
// Beautify export speed and memory: a 12-megapixel screenshot exported with one preset of each family, time
// per megapixel and peak resident memory per output pixel. Also writes a contact sheet of all twelve presets
// (beautify-presets.png in the working folder) to check the gradients by eye.
// Reference run, pinned to two cores: taskset -c 0,1 build/release/bench/beautify [--huge]
// --huge also exports a 16000 x 16000 screenshot with padding 1 (the canvas budget scales it down).
#include "BackgroundPresets.h"
#include "BeautifyRenderer.h"
#include "ImageBeautifier.h"
#include "ImageRoutines.h"
#include "QuilloryError.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace quillory;

namespace {

// Times image exports and measures their memory through the kernel's counters for this process.
// main first draws the contact sheet, then writes a synthetic screenshot to a temporary folder and
// passes it to exportOnce for one preset after another. exportOnce notes the resident memory,
// resets the peak, exports, and divides time and memory growth by the pixels of the written
// picture. The peak belongs to the whole process, so exports must run one at a time. The temporary
// folder goes at the end, while the sheet stays in the working folder.
long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            // stol skips the padding before the number and stops at the unit, so "VmRSS:   123456
            // kB" gives 123456. The field name must include its colon.
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return 0;
}

// Writing 5 makes Linux set VmHWM back to the present resident size. The temporary stream closes
// at the end of the statement, so the reset is done before the function returns.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The temporary stream is closed when the statement ends, so callers can open the file right away.
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A light UI-like picture: window chrome, a sidebar, text lines and a coloured chart.
std::vector<std::uint8_t> screenshot(int width, int height) {
    // Three bytes per pixel, row after row without padding, which is the layout the callers
    // describe to PixelView. The width must be at least 12, or the chart's `width / 12` below
    // becomes a zero divisor.
    std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
            int r = 250, g = 250, b = 252;
            // Sizes follow the picture: at 4000x3000 the top bar is 150 pixels high and the
            // sidebar 800 wide. Text bands are then 76 pixels high, one in three, with a 7-pixel
            // gap in each 77. The + 1 in the row divisor keeps it above zero for very low
            // pictures.
            const int bar = height / 20;
            if (y < bar) {
                r = 232, g = 233, b = 236;
            } else if (x < width / 5) {
                r = 240, g = 242, b = 246;
            } else if ((y / (bar / 2 + 1)) % 3 == 0 && (x / 7) % 11 != 0 && x < width * 4 / 5) {
                r = 60, g = 64, b = 72; // text-like rows
            }
            // Comes after the chain above so that the chart paints over text rows. At width 4000 a
            // bar fills the first 166 of each 333 pixels.
            if (x > width / 2 && y > height / 2 && (x - width / 2) % (width / 12) < width / 24) {
                // The remainder is below half the height, so bars stay in the lower half. At
                // 4000x3000, x = 2010 gives 74370 % 1500 = 870 and a top at 2130.
                const int top = height - (x * 37 % (height / 2));
                if (y > top) {
                    r = 79, g = 70, b = 229;
                }
            }
            p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(b);
        }
    }
    return rgb;
}

void exportOnce(const std::filesystem::path& input, const std::filesystem::path& folder, const std::string& presetID,
                double padding, const char* label) {
    const BeautifyConfig config{presetID, BeautifyAspectRatio::landscape16x9, CornerRadiusLevel::medium, padding, 0.65};
    // Taken before the export as the baseline, so the scratch data already resident is not charged
    // to it.
    const long before = statusKilobytes("VmRSS:");
    resetPeak();
    const auto start = std::chrono::steady_clock::now();
    try {
        const ProcessedArtifact artifact = ImageBeautifier::exportSynchronously(input, config, folder, {});
        // Time and peak are both read before the result is opened, so decoding it for its size
        // counts in neither.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peak = statusKilobytes("VmHWM:");
        const ImageInfo info = readImageInfo(openImage(artifact.outputURL), "out");
        // Uses the size actually written, since the canvas may have been scaled down. Growth of
        // 60000 kB over 20 million pixels prints as 3.07 bytes per pixel.
        const double pixels = static_cast<double>(info.pixelWidth) * info.pixelHeight;
        std::printf("%-16s %-8s canvas %dx%d  %.3f s  %.3f s/MP  peak %.2f bytes per output pixel\n",
                    presetID.c_str(), label, info.pixelWidth, info.pixelHeight, seconds, seconds / (pixels / 1e6),
                    (peak - before) * 1024.0 / pixels);
        std::filesystem::remove(artifact.outputURL);
    } catch (const QuilloryError& error) {
        std::printf("%-16s failed: %s\n", presetID.c_str(), error.what());
    }
}

void contactSheet(const std::filesystem::path& folder) {
    constexpr int kColumns = 4;
    constexpr int kCell = 480;
    const auto small = folder / "small.png";
    // The screenshot is a temporary that lives until the whole statement ends, so its data pointer
    // is valid throughout the encoding.
    writeFile(small, encodePNG(PixelView{screenshot(800, 500).data(), 800, 500, 3}, OutputColorSpace::sRGB));
    const auto& presets = BackgroundPresets::all();
    // Rounds up so that a partly filled last row gets its space: 12 presets make 3 rows, 13 make
    // 4.
    const int rows = static_cast<int>((presets.size() + kColumns - 1) / kColumns);
    const int sheetWidth = kColumns * kCell;
    const int sheetHeight = rows * kCell;
    // Starts white, which is what shows wherever a cell does not reach.
    std::vector<std::uint8_t> sheet(static_cast<size_t>(sheetWidth) * sheetHeight * 3, 255);
    for (size_t i = 0; i < presets.size(); ++i) {
        const BeautifyConfig config{presets[i].id, BeautifyAspectRatio::square1x1, CornerRadiusLevel::large, 0.12, 0.65};
        const auto output = BeautifyRenderer::render(small, config, kCell, false, {});
        const auto path = folder / "cell.png";
        writeFile(path, output.data);
        const RGBAImage cell = orientedThumbnail(openImage(path), kCell, "cell");
        // Fills row by row: preset 5 goes to column 1, row 1, at (480, 480).
        const int left = static_cast<int>(i % kColumns) * kCell;
        const int top = static_cast<int>(i / kColumns) * kCell;
        // A smaller cell leaves a margin, and a larger one cannot spill into its neighbour or past
        // the buffer.
        for (int y = 0; y < cell.height && y < kCell; ++y) {
            for (int x = 0; x < cell.width && x < kCell; ++x) {
                // The source has four bytes per pixel and the sheet three, so alpha is dropped.
                std::memcpy(sheet.data() + (static_cast<size_t>(top + y) * sheetWidth + left + x) * 3,
                            cell.rgba.data() + (static_cast<size_t>(y) * cell.width + x) * 4, 3);
            }
        }
    }
    writeFile("beautify-presets.png",
              encodePNG(PixelView{sheet.data(), sheetWidth, sheetHeight, 3}, OutputColorSpace::sRGB));
    std::printf("contact sheet: beautify-presets.png (%dx%d)\n", sheetWidth, sheetHeight);
}

} // namespace

int main(int argc, char** argv) {
    const bool huge = argc > 1 && std::strcmp(argv[1], "--huge") == 0;
    // The name is fixed, so two runs at once would overwrite and delete each other's files. A
    // folder left by an interrupted run is simply reused.
    const auto folder = std::filesystem::temp_directory_path() / "quillory-bench-beautify";
    std::filesystem::create_directories(folder);
    contactSheet(folder);

    const auto input = folder / "screenshot.png";
    {
        constexpr int kWidth = 4000, kHeight = 3000;
        writeFile(input, encodePNG(PixelView{screenshot(kWidth, kHeight).data(), kWidth, kHeight, 3},
                                   OutputColorSpace::sRGB, {.unfiltered = true}));
    }
    std::printf("12-MP screenshot (4000x3000), padding 0.12, 16:9:\n");
    for (const char* id : {"aurora_indigo", "paper_beige", "mesh_ocean"}) {
        exportOnce(input, folder, id, 0.12, "12MP");
    }
    if (huge) {
        constexpr int kSide = 16000;
        const auto big = folder / "huge.png";
        {
            // The 768 MB of pixels live only in this block, so they are released before the export
            // is measured.
            std::vector<std::uint8_t> rgb(static_cast<size_t>(kSide) * kSide * 3, 245);
            writeFile(big, encodePNG(PixelView{rgb.data(), kSide, kSide, 3}, OutputColorSpace::sRGB));
        }
        std::printf("16000x16000 screenshot, padding 1:\n");
        exportOnce(big, folder, "mesh_dusk", 1.0, "huge");
    }
    std::filesystem::remove_all(folder);
    return 0;
}
