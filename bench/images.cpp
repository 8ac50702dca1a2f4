// SPDX-License-Identifier: GPL-3.0-or-later
// The still-image compressor against the Debian tools doing the same encodes, measured in one run on a
// generated corpus: a 12-megapixel photo-like JPEG, a 4K screenshot PNG with text and flat UI areas, a PNG
// with transparency, a HEIC and a small flat-colour PNG. For every file and preset it prints the bytes of the
// compressor's encode against the tool's at the same quality, the compressor's time against the tools' (one
// tool run per encode the compressor makes, so the smart preset's second encode is budgeted, nothing more),
// and the peak memory of the engine runner against the tools' and per pixel written (what a job adds to the
// runner's start-up size). Last, four images at once against one.
//
// Tool time counts what a tool needs to do the same job from the same file: where an encoder can't read the
// source (cjpeg reads no JPEG or PNG, cwebp no HEIC), the Debian decoder writing a raw picture is timed
// instead and the encoder is given a raw picture prepared beforehand. The run pins itself to four cores so
// that the concurrency figure means "four images on four cores". One figure per line.
//
// Usage: images [RUNS [FILTER]]: RUNS per figure (median, default 3); FILTER runs only the figures whose
// label contains it ("four_at_once", "screenshot.png", "imageExtreme"). QUILLORY_BENCH_KEEP=1 keeps the
// corpus.
#include "BenchSupport.h"
#include "Images/ImageCodec.h"
#include "Images/ImageCompressor.h"
#include "Images/WebPOutput.h"
#include "MediaCompressor.h"
#include "VipsRuntime.h"

#include <vips/vips.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <optional>

namespace {

using namespace quillory;
namespace fs = std::filesystem;
using bench::median;
using bench::printFigure;

struct VipsUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsPtr = std::unique_ptr<VipsImage, VipsUnref>;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "images bench: %s %s\n", what.c_str(), vips_error_buffer());
    std::exit(1);
}

// Takes the output variable by reference: it is read after the call that fills it.
VipsPtr check(int status, VipsImage*& image, const char* what) {
    if (status != 0 || image == nullptr) {
        die(what);
    }
    return VipsPtr(image);
}

// ---- corpus ----------------------------------------------------------------------------------------------

// Smooth blobs (noise enlarged 16x), a diagonal light fall-off and fine grain: textures a JPEG encoder has to
// spend bits on, unlike a plain gradient.
VipsPtr photoPixels(int width, int height) {
    VipsImage* out = nullptr;
    VipsImage* bands[3] = {};
    std::vector<VipsPtr> keep;
    for (int band = 0; band < 3; ++band) {
        VipsImage* layer = nullptr;
        keep.push_back(check(vips_gaussnoise(&layer, width / 16 + 1, height / 16 + 1, "sigma", 40.0, "mean",
                                             110.0 + 20.0 * band, nullptr),
                             layer, "noise"));
        VipsImage* big = nullptr;
        keep.push_back(
            check(vips_resize(layer, &big, 16.0, "kernel", VIPS_KERNEL_CUBIC, nullptr), big, "resize"));
        VipsImage* cropped = nullptr;
        keep.push_back(
            check(vips_extract_area(big, &cropped, 0, 0, width, height, nullptr), cropped, "crop"));
        bands[band] = cropped;
    }
    VipsPtr joined = check(vips_bandjoin(bands, &out, 3, nullptr), out, "join");
    VipsImage* xyz = nullptr;
    VipsPtr coordinates = check(vips_xyz(&xyz, width, height, nullptr), xyz, "xyz");
    VipsImage* x = nullptr;
    VipsPtr xBand = check(vips_extract_band(coordinates.get(), &x, 0, nullptr), x, "band");
    VipsImage* light = nullptr;
    VipsPtr fallOff = check(vips_linear1(x, &light, -60.0 / width, 30.0, nullptr), light, "linear");
    VipsImage* lit = nullptr;
    VipsPtr litHolder = check(vips_add(joined.get(), fallOff.get(), &lit, nullptr), lit, "add");
    VipsImage* grain = nullptr;
    VipsPtr grainHolder =
        check(vips_gaussnoise(&grain, width, height, "sigma", 5.0, "mean", 0.0, nullptr), grain, "grain");
    VipsImage* grainy = nullptr;
    VipsPtr grainyHolder = check(vips_add(lit, grain, &grainy, nullptr), grainy, "add");
    VipsImage* cast = nullptr;
    VipsPtr castHolder = check(vips_cast_uchar(grainy, &cast, nullptr), cast, "cast");
    VipsImage* typed = nullptr;
    VipsPtr typedHolder =
        check(vips_copy(cast, &typed, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), typed, "copy");
    VipsImage* memory = vips_image_copy_memory(typed);
    return check(memory ? 0 : -1, memory, "render");
}

// A window of flat UI: title bar, sidebar, panels, buttons, and paragraphs of anti-aliased text.
VipsPtr screenshotPixels(int width, int height) {
    VipsImage* black = nullptr;
    VipsPtr blank = check(vips_black(&black, width, height, "bands", 3, nullptr), black, "black");
    VipsImage* memory = vips_image_copy_memory(blank.get());
    VipsPtr canvas = check(memory ? 0 : -1, memory, "memory");
    const auto fill = [&](int left, int top, int w, int h, std::vector<double> colour) {
        if (vips_draw_rect(canvas.get(), colour.data(), int(colour.size()), left, top, w, h, "fill", TRUE,
                           nullptr) != 0) {
            die("draw");
        }
    };
    fill(0, 0, width, height, {246, 246, 248});
    fill(0, 0, width, 72, {52, 56, 64});
    fill(0, 72, 420, height - 72, {33, 37, 43});
    for (int row = 0; row < 6; ++row) {
        fill(2200, 200 + row * 300, 1500, 240, {row % 2 ? 255.0 : 236.0, 240, 250});
        fill(3300, 260 + row * 300, 300, 80, {0, 122, 255});
    }
    std::string paragraph;
    for (int i = 0; i < 40; ++i) {
        paragraph += "Quarterly figures, compression settings and build notes: line " +
                     std::to_string(i + 1) +
                     " of the report with numbers 0123456789 and symbols ()[]{}&lt;&gt;.\n";
    }
    VipsImage* text = nullptr;
    VipsPtr mask =
        check(vips_text(&text, paragraph.c_str(), "width", 1700, "dpi", 110, "font", "Sans 11", nullptr),
              text, "text");
    VipsImage* placed = nullptr;
    VipsPtr placedMask =
        check(vips_embed(mask.get(), &placed, 480, 130, width, height, nullptr), placed, "embed");
    VipsImage* ink = nullptr;
    const double inkColour[3] = {20, 24, 30};
    VipsPtr inkImage = check(vips_black(&ink, width, height, "bands", 3, nullptr), ink, "ink");
    VipsImage* inked = nullptr;
    VipsPtr inkedImage = check(vips_linear(ink, &inked, std::vector<double>{0, 0, 0}.data(),
                                           const_cast<double*>(inkColour), 3, nullptr),
                               inked, "ink");
    VipsImage* blended = nullptr;
    VipsPtr result =
        check(vips_ifthenelse(placedMask.get(), inked, canvas.get(), &blended, "blend", TRUE, nullptr),
              blended, "blend");
    VipsImage* cast = nullptr;
    VipsPtr castImage = check(vips_cast_uchar(blended, &cast, nullptr), cast, "cast");
    VipsImage* typed = nullptr;
    VipsPtr typedImage =
        check(vips_copy(cast, &typed, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), typed, "copy");
    VipsImage* rendered = vips_image_copy_memory(typed);
    return check(rendered ? 0 : -1, rendered, "render");
}

// A colour gradient whose alpha falls off from the centre: soft edges, fully transparent corners.
VipsPtr transparentPixels(int width, int height) {
    VipsPtr photo = photoPixels(width, height);
    VipsImage* xyz = nullptr;
    VipsPtr coordinates = check(vips_xyz(&xyz, width, height, nullptr), xyz, "xyz");
    VipsImage* centred = nullptr;
    const double offsets[2] = {-width / 2.0, -height / 2.0};
    const double ones[2] = {1, 1};
    VipsPtr centredHolder =
        check(vips_linear(xyz, &centred, const_cast<double*>(ones), const_cast<double*>(offsets), 2, nullptr),
              centred, "centre");
    VipsImage* squared = nullptr;
    VipsPtr squaredHolder = check(vips_multiply(centred, centred, &squared, nullptr), squared, "square");
    VipsImage* a = nullptr;
    VipsImage* b = nullptr;
    VipsPtr aHolder = check(vips_extract_band(squared, &a, 0, nullptr), a, "band");
    VipsPtr bHolder = check(vips_extract_band(squared, &b, 1, nullptr), b, "band");
    VipsImage* distance2 = nullptr;
    VipsPtr distanceHolder = check(vips_add(a, b, &distance2, nullptr), distance2, "add");
    VipsImage* distance = nullptr;
    VipsPtr rootHolder = check(vips_pow_const1(distance2, &distance, 0.5, nullptr), distance, "sqrt");
    const double radius = std::min(width, height) / 2.0;
    VipsImage* alpha = nullptr;
    VipsPtr alphaHolder =
        check(vips_linear1(distance, &alpha, -255.0 / (radius * 0.3), 255.0 * (1.0 / 0.3), nullptr), alpha,
              "alpha");
    VipsImage* alpha8 = nullptr;
    VipsPtr alpha8Holder = check(vips_cast_uchar(alpha, &alpha8, nullptr), alpha8, "cast");
    VipsImage* joined = nullptr;
    VipsPtr joinedHolder = check(vips_bandjoin2(photo.get(), alpha8, &joined, nullptr), joined, "join");
    VipsImage* typed = nullptr;
    VipsPtr typedHolder =
        check(vips_copy(joined, &typed, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), typed, "copy");
    VipsImage* memory = vips_image_copy_memory(typed);
    return check(memory ? 0 : -1, memory, "render");
}

VipsPtr flatPixels(int width, int height) {
    VipsImage* black = nullptr;
    VipsPtr blackHolder = check(vips_black(&black, width, height, "bands", 3, nullptr), black, "black");
    const double colour[3] = {64, 140, 210};
    const double zero[3] = {0, 0, 0};
    VipsImage* flat = nullptr;
    VipsPtr flatHolder =
        check(vips_linear(black, &flat, const_cast<double*>(zero), const_cast<double*>(colour), 3, nullptr),
              flat, "flat");
    VipsImage* cast = nullptr;
    VipsPtr castHolder = check(vips_cast_uchar(flat, &cast, nullptr), cast, "cast");
    VipsImage* typed = nullptr;
    VipsPtr typedHolder =
        check(vips_copy(cast, &typed, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), typed, "copy");
    VipsImage* memory = vips_image_copy_memory(typed);
    return check(memory ? 0 : -1, memory, "render");
}

void save(VipsImage* image, const fs::path& path, const char* options) {
    if (vips_image_write_to_file(image, (path.string() + options).c_str(), nullptr) != 0) {
        die("save " + path.string());
    }
}

// A raw copy of what the compressor encodes, for encoders that can't read the source: the stored picture, or
// the thumbnail the extreme preset makes.
void saveRaw(const fs::path& source, const fs::path& raw, int bound) {
    const ImageSourceInfo info = ImageCodec::readSourceInfo(source);
    const ImageCodec::DecodedImage decoded = bound > 0 ? ImageCodec::decodeImage(info, bound, false, true)
                                                       : ImageCodec::decodeImage(info, 0, true, false);
    VipsImage* flat = nullptr;
    VipsImage* pixels = decoded.vipsImage();
    VipsPtr flatHolder;
    if (vips_image_hasalpha(pixels)) {
        flatHolder = check(vips_flatten(pixels, &flat, nullptr), flat, "flatten");
        pixels = flat;
    }
    save(pixels, raw, "");
}

// ---- runs ------------------------------------------------------------------------------------------------

struct ChildRun {
    bool ok = false;
    double seconds = 0;
};

// Runs argv (no shell), output discarded, and times it.
ChildRun runChild(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return {};
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
        return {};
    }
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0,
            bench::Seconds(std::chrono::steady_clock::now() - start).count()};
}

// A child's peak resident memory in KiB, or -1. Read through GNU time, which forks the command from a small
// process: a child spawned directly from this one inherits our own high-water mark in its accounting.
long peakMemoryKiB(const std::vector<std::string>& argv, const fs::path& scratch, bool allowFailure = false) {
    const fs::path report = scratch / "peak-memory.txt";
    std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", report.string()};
    timed.insert(timed.end(), argv.begin(), argv.end());
    const bool ok = runChild(timed).ok;
    // The figure is the report's last line; a failed command gets a status line before it.
    std::ifstream in(report);
    std::string line, last;
    while (std::getline(in, line)) {
        last = line;
    }
    fs::remove(report);
    return (ok || allowFailure) && !last.empty() ? std::atol(last.c_str()) : -1;
}

std::int64_t sizeOf(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : std::int64_t(size);
}

// One reference step: a tool run, and whether its output stands for one of the compressor's encodes.
struct Step {
    std::vector<std::string> argv;
    fs::path output;       // empty: a decode stand-in
    std::string encodes;   // the candidate extension/kind this output is compared with: "jpg", "webp", ...
    bool lossless = false; // a lossless encode (compared within 5 %) rather than a lossy one
    bool timed = true;     // false: run once for its output only (the same encode from the compressor's
                           // pixels)
};

struct Case {
    std::string file;
    CompressionPreset preset;
    std::vector<Step> steps;
};

struct Corpus {
    fs::path dir;
    fs::path path(const std::string& name) const { return dir / name; }
};

int kRuns = 3;

long gRunnerBaselineKiB = 0; // the runner with its engines loaded, reading one small header

// Width times height of the one file in `folder`, or 0.
std::int64_t outputPixels(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        VipsImage* header = vips_image_new_from_file(entry.path().c_str(), nullptr);
        if (header == nullptr) {
            vips_error_clear();
            return 0;
        }
        const VipsPtr holder(header);
        return std::int64_t(header->Xsize) * header->Ysize;
    }
    return 0;
}

void runCase(const Corpus& corpus, const Case& c, const fs::path& runner) {
    const fs::path input = corpus.path(c.file);
    const std::string label = c.file + " " + std::string(rawValue(c.preset));

    // The compressor, end to end, in process.
    std::vector<double> ours;
    std::int64_t outputBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        const fs::path workFolder = corpus.dir / ("work-" + std::to_string(run));
        fs::create_directories(workFolder);
        const double seconds = bench::timeOnce([&] {
            const StagedOutput staged = ImageCompressor::compress(input, workFolder, c.preset);
            outputBytes = sizeOf(staged.fileURL);
        });
        ours.push_back(seconds);
        fs::remove_all(workFolder);
    }
    // The candidate the compressor built, for the bytes figure.
    std::optional<ImageCompressor::Candidate> candidate;
    if (c.preset != CompressionPreset::imageStripExifOnly) {
        const ImageSourceInfo info = ImageCodec::readSourceInfo(input);
        const ImagePresetParameters& parameters = *presetFacts(c.preset).image;
        switch (c.preset) {
        case CompressionPreset::imageSmart:
            candidate = ImageCompressor::smartCandidate(info, parameters);
            break;
        case CompressionPreset::imageWebP:
            candidate = ImageCompressor::webPCandidate(
                ImageCodec::decodeImage(info, kLargestWebPSide, false, true), parameters.webPQuality);
            break;
        default:
            candidate = ImageCompressor::extremeCandidate(info, parameters);
            break;
        }
    }

    // The tools, each step once per run.
    std::vector<double> tools;
    long toolPeak = 0;
    for (int run = 0; run < kRuns; ++run) {
        double total = 0;
        for (const Step& step : c.steps) {
            if (!step.timed && run > 0) {
                continue;
            }
            const ChildRun child = runChild(step.argv);
            if (!child.ok) {
                die("tool failed: " + step.argv.front());
            }
            total += step.timed ? child.seconds : 0;
        }
        tools.push_back(total);
    }
    for (const Step& step : c.steps) {
        if (step.timed) {
            toolPeak = std::max(toolPeak, peakMemoryKiB(step.argv, corpus.dir));
        }
    }

    // Peak memory of our side: the engine runner doing the same job as a child of its own.
    const fs::path out = corpus.dir / "runner-out";
    const long enginePeak = peakMemoryKiB(
        {runner.string(), "compress", std::string(rawValue(c.preset)), input.string(), "-o", out.string()},
        corpus.dir);
    const std::int64_t pixelsOut = outputPixels(out);
    fs::remove_all(out);

    std::string toolNames;
    for (const Step& step : c.steps) {
        if (step.timed) {
            toolNames += (toolNames.empty() ? "" : " + ") + step.argv.front();
        }
    }
    const double ourSeconds = median(ours);
    const double toolSeconds = median(tools);
    printFigure(label + " time_ratio", ourSeconds / toolSeconds, "",
                "ours " + std::to_string(ourSeconds).substr(0, 6) + " s / " + toolNames + " " +
                    std::to_string(toolSeconds).substr(0, 6) + " s (target <= 1.3)");
    if (candidate) {
        for (const Step& step : c.steps) {
            if (step.output.empty() || step.encodes != candidate->fileExtension ||
                step.lossless == candidate->lossy) {
                continue;
            }
            const double ratio = double(candidate->data.size()) / double(sizeOf(step.output));
            printFigure(label + " bytes_ratio", ratio, "",
                        std::string(candidate->lossy ? "lossy " : "lossless ") + candidate->fileExtension +
                            " " + std::to_string(candidate->data.size()) + " / " + step.argv.front() + " " +
                            std::to_string(sizeOf(step.output)) +
                            (candidate->lossy ? " (target <= 1.0)" : " (target <= 1.05)"));
        }
    }
    printFigure(label + " output_bytes", double(outputBytes), "",
                "input " + std::to_string(sizeOf(input)) +
                    (candidate ? ", candidate " + candidate->fileExtension + " " +
                                     std::to_string(candidate->data.size())
                               : std::string()));
    // What one job adds to the runner's start-up size, per pixel it writes (the pool reserves 24 per pixel of
    // the source) and per pixel of its source.
    const ImageSourceInfo source = ImageCodec::readSourceInfo(input);
    const double added = double(std::max(0L, enginePeak - gRunnerBaselineKiB)) * 1024.0;
    printFigure(label + " peak_bytes_per_output_pixel", pixelsOut > 0 ? added / double(pixelsOut) : -1, "B",
                "runner peak " + std::to_string(enginePeak / 1024) + " MiB less start-up " +
                    std::to_string(gRunnerBaselineKiB / 1024) + " MiB over " + std::to_string(pixelsOut) +
                    " output pixels; per source pixel " +
                    std::to_string(added / double(std::max<std::int64_t>(1, source.width * source.height)))
                        .substr(0, 5) +
                    " (target <= 24)");
    printFigure(label + " peak_memory_ratio", enginePeak > 0 ? double(enginePeak) / double(toolPeak) : -1, "",
                "runner " + std::to_string(enginePeak / 1024) + " MiB / largest tool " +
                    std::to_string(toolPeak / 1024) + " MiB" + (enginePeak > 0 ? "" : " (runner failed)"));
}

// The PNG encode on its own against optipng -o2: the lossless figure that decides whether PNG settings hold
// up.
void pngFigure(const Corpus& corpus, const std::string& file) {
    const fs::path input = corpus.path(file);
    const ImageSourceInfo info = ImageCodec::readSourceInfo(input);
    const ImageCodec::DecodedImage decoded = ImageCodec::decodeImage(info, 0, true, false);
    std::vector<double> ours;
    Bytes png;
    for (int run = 0; run < kRuns; ++run) {
        ours.push_back(
            bench::timeOnce([&] { png = ImageCodec::encode(decoded, "public.png", std::nullopt, 1); }));
    }
    std::vector<double> tools;
    const fs::path copy = corpus.dir / ("optipng-" + file);
    for (int run = 0; run < kRuns; ++run) {
        fs::copy_file(input, copy, fs::copy_options::overwrite_existing);
        const ChildRun child = runChild({"optipng", "-quiet", "-o2", copy.string()});
        if (!child.ok) {
            die("optipng failed");
        }
        tools.push_back(child.seconds);
    }
    printFigure(file + " png_encode bytes_ratio", double(png.size()) / double(sizeOf(copy)), "",
                std::to_string(png.size()) + " / optipng -o2 " + std::to_string(sizeOf(copy)) +
                    " (target <= 1.05)");
    printFigure(file + " png_encode time_ratio", median(ours) / median(tools), "",
                "encode only " + std::to_string(median(ours)).substr(0, 6) +
                    " s / optipng -o2 (with its decode) " + std::to_string(median(tools)).substr(0, 6) +
                    " s");
}

// Four images at once through the compressor (its image permits allow four) against one.
void concurrencyFigure(const Corpus& corpus, const std::string& file, CompressionPreset preset, int cores) {
    MediaCompressor compressor;
    std::vector<fs::path> copies;
    for (int i = 0; i < 4; ++i) {
        copies.push_back(corpus.dir / ("copy" + std::to_string(i) + "-" + file));
        fs::copy_file(corpus.path(file), copies.back(), fs::copy_options::overwrite_existing);
    }
    // Wall time, and the process's CPU time: CPU time that grows with four jobs means extra work (contention
    // inside the process); wall time that grows while CPU time does not means waiting for a free core.
    struct Run {
        double seconds = 0;
        double cpuSeconds = 0;
    };
    const auto cpuNow = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const auto runAll = [&](std::size_t count) {
        const fs::path outputDirectory = corpus.dir / "concurrent-out";
        std::vector<std::future<bool>> pending;
        const double cpuBefore = cpuNow();
        const double seconds = bench::timeOnce([&] {
            for (std::size_t i = 0; i < count; ++i) {
                auto promise = std::make_shared<std::promise<bool>>();
                pending.push_back(promise->get_future());
                compressor.compress(
                    copies[i], preset, outputDirectory, [](double) {}, {},
                    [promise](Outcome<ProcessedArtifact> outcome) {
                        promise->set_value(succeeded(outcome));
                    });
            }
            for (auto& each : pending) {
                if (!each.get()) {
                    die("concurrent compress failed");
                }
            }
        });
        const double cpuSeconds = cpuNow() - cpuBefore;
        fs::remove_all(outputDirectory);
        return Run{seconds, cpuSeconds};
    };
    std::vector<double> one, four, oneCPU, fourCPU;
    for (int run = 0; run < kRuns; ++run) {
        const Run single = runAll(1);
        const Run quadruple = runAll(4);
        one.push_back(single.seconds);
        oneCPU.push_back(single.cpuSeconds);
        four.push_back(quadruple.seconds);
        fourCPU.push_back(quadruple.cpuSeconds);
    }
    const std::string label = file + " " + std::string(rawValue(preset));
    printFigure(label + " four_at_once_time_ratio", median(four) / median(one), "",
                "four " + std::to_string(median(four)).substr(0, 6) + " s / one " +
                    std::to_string(median(one)).substr(0, 6) + " s on " + std::to_string(cores) +
                    " cores (target <= 1.5)");
    printFigure(
        label + " four_at_once_cpu_per_job_ratio", median(fourCPU) / (4 * median(oneCPU)), "",
        "CPU time per job, four at once / one alone (1.0: no extra work from running together); one job "
        "alone keeps " +
            std::to_string(median(oneCPU) / median(one)).substr(0, 4) + " cores busy");
}

// Keeps the whole run on four cores (or fewer when fewer are available), before libvips sizes its pools.
int pinToFourCores() {
    cpu_set_t available;
    CPU_ZERO(&available);
    if (sched_getaffinity(0, sizeof available, &available) != 0) {
        return 0;
    }
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < 4; ++cpu) {
        if (CPU_ISSET(cpu, &available)) {
            CPU_SET(cpu, &chosen);
            ++count;
        }
    }
    return sched_setaffinity(0, sizeof chosen, &chosen) == 0 ? count : 0;
}

} // namespace

int main(int argc, char** argv) {
    const int cores = pinToFourCores();
    ensureVipsStarted();
    if (argc > 1) {
        kRuns = std::max(1, std::atoi(argv[1]));
    }
    const fs::path runner = fs::read_symlink("/proc/self/exe").parent_path() / "quillory-engine";
    Corpus corpus{fs::temp_directory_path() / ("quillory-images-bench-" + std::to_string(::getpid()))};
    fs::create_directories(corpus.dir);
    const auto p = [&](const std::string& name) { return corpus.path(name).string(); };

    {
        VipsPtr photo = photoPixels(4000, 3000);
        save(photo.get(), corpus.path("photo.jpg"), "[Q=92]");
        VipsImage* small = nullptr;
        VipsPtr smallHolder = check(vips_resize(photo.get(), &small, 0.5, nullptr), small, "resize");
        save(small, corpus.path("photo.heic"), "[Q=60]");
        save(screenshotPixels(3840, 2160).get(), corpus.path("screenshot.png"), "[compression=1]");
        save(transparentPixels(1600, 1200).get(), corpus.path("alpha.png"), "[compression=6]");
        save(flatPixels(256, 256).get(), corpus.path("flat.png"), "[compression=9]");
    }
    // The tools run at the presets' own settings, qualities on the tools' 0...100 scales.
    const ImagePresetParameters& smart = *presetFacts(CompressionPreset::imageSmart).image;
    const ImagePresetParameters& webP = *presetFacts(CompressionPreset::imageWebP).image;
    const ImagePresetParameters& extreme = *presetFacts(CompressionPreset::imageExtreme).image;
    const auto percent = [](double quality) { return static_cast<int>(std::lround(quality * 100)); };
    const int smartJPEG = percent(smart.jpegQuality);
    const int smartOpaqueJPEG = percent(smart.opaqueJPEGQuality);
    const int webPQuality = static_cast<int>(webP.webPQuality);
    const int extremeJPEG = percent(extreme.jpegQuality);
    const int extremeWebP = static_cast<int>(extreme.webPQuality);
    const int extremeSide = static_cast<int>(extreme.longestSide);

    // Raw pictures for encoders that can't read the source.
    saveRaw(corpus.path("photo.jpg"), corpus.path("photo-extreme.ppm"), extremeSide);
    saveRaw(corpus.path("photo.heic"), corpus.path("heic.ppm"), 0);
    saveRaw(corpus.path("screenshot.png"), corpus.path("screenshot.ppm"), 0);
    saveRaw(corpus.path("screenshot.png"), corpus.path("screenshot-extreme.ppm"), extremeSide);
    saveRaw(corpus.path("flat.png"), corpus.path("flat.ppm"), 0);

    std::printf("cores: %d, runs per figure: %d (median)\n", cores, kRuns);
    for (const char* name : {"photo.jpg", "photo.heic", "screenshot.png", "alpha.png", "flat.png"}) {
        std::printf("input %s: %lld bytes\n", name, static_cast<long long>(sizeOf(corpus.path(name))));
    }

    const auto lossless = [&](const std::string& image) {
        // The WebP lossless trial runs only on pictures with at most 256 colours.
        const ImageSourceInfo info = ImageCodec::readSourceInfo(corpus.path(image));
        const RGBAPixels pixels =
            rgbaPixels(ImageCodec::decodeImage(info, kLargestWebPSide, false, true).vipsImage());
        return pixels.width * pixels.height <= 8'000'000 && hasAtMostDistinctColors(256, pixels.bytes);
    };
    const auto webpSteps = [&](const std::string& source, const std::string& image, int quality,
                               std::vector<std::string> resize) {
        std::vector<Step> steps;
        const std::string stem = image + (resize.empty() ? "" : "-resized");
        const std::string lossyOutput = p(stem + "-q" + std::to_string(quality) + ".webp");
        std::vector<std::string> lossy{"cwebp", "-quiet", "-q", std::to_string(quality)};
        lossy.insert(lossy.end(), resize.begin(), resize.end());
        lossy.insert(lossy.end(), {source, "-o", lossyOutput});
        steps.push_back({lossy, lossyOutput, "webp", false});
        if (lossless(image)) {
            const std::string losslessOutput = p(stem + "-lossless.webp");
            std::vector<std::string> exact{"cwebp", "-quiet", "-lossless", "-q", "100"};
            exact.insert(exact.end(), resize.begin(), resize.end());
            exact.insert(exact.end(), {source, "-o", losslessOutput});
            steps.push_back({exact, losslessOutput, "webp", true});
        }
        return steps;
    };
    const auto concat = [](std::vector<Step> a, const std::vector<Step>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto timeOnly = [](std::vector<Step> steps) {
        for (Step& step : steps) {
            step.output.clear();
        }
        return steps;
    };
    const auto bytesOnly = [](std::vector<Step> steps) {
        for (Step& step : steps) {
            step.timed = false;
        }
        return steps;
    };
    const Step djpeg{{"djpeg", "-outfile", p("photo-decoded.ppm"), p("photo.jpg")}, {}, "", false};
    const Step heifDecode{{"heif-convert", "--quiet", p("photo.heic"), p("heic-decoded.y4m")}, {}, "", false};
    const auto cjpeg = [&](const std::string& raw, int quality, const std::string& output) {
        return Step{
            {"cjpeg", "-quality", std::to_string(quality), "-optimize", "-outfile", p(output), p(raw)},
            p(output),
            "jpg",
            false};
    };
    const auto optipng = [&](const std::string& image) {
        // optipng works in place: it gets a fresh copy made by cp, which is part of its time (a few ms).
        return std::vector<Step>{
            {{"cp", p(image), p("opt-" + image)}, {}, "", false},
            {{"optipng", "-quiet", "-o2", p("opt-" + image)}, p("opt-" + image), "png", true}};
    };

    const std::vector<Case> cases = {
        {"photo.jpg",
         CompressionPreset::imageSmart,
         {djpeg, cjpeg("photo-decoded.ppm", smartJPEG, "photo-smart.jpg")}},
        {"photo.jpg", CompressionPreset::imageWebP, webpSteps(p("photo.jpg"), "photo.jpg", webPQuality, {})},
        {"photo.jpg", CompressionPreset::imageExtreme,
         {djpeg, cjpeg("photo-extreme.ppm", extremeJPEG, "photo-extreme.jpg")}},
        {"photo.jpg",
         CompressionPreset::imageStripExifOnly,
         {{{"jpegtran", "-copy", "none", "-outfile", p("photo-stripped.jpg"), p("photo.jpg")},
           {},
           "",
           false}}},
        {"photo.heic",
         CompressionPreset::imageSmart,
         {heifDecode,
          {{"heif-enc", "-q", "60", "-o", p("heic-60.heic"), p("heic-decoded.y4m")},
           p("heic-60.heic"),
           "heic",
           false}}},
        {"photo.heic", CompressionPreset::imageWebP,
         concat({heifDecode}, webpSteps(p("heic.ppm"), "photo.heic", webPQuality, {}))},
        {"photo.heic",
         CompressionPreset::imageExtreme,
         {{{"heif-convert", "--quiet", "-q", std::to_string(extremeJPEG), p("photo.heic"),
            p("heic-extreme.jpg")},
           p("heic-extreme.jpg"),
           "jpg",
           false}}},
        {"screenshot.png", CompressionPreset::imageSmart,
         concat(optipng("screenshot.png"),
                {cjpeg("screenshot.ppm", smartOpaqueJPEG, "screenshot-smart.jpg")})},
        {"screenshot.png", CompressionPreset::imageWebP,
         webpSteps(p("screenshot.png"), "screenshot.png", webPQuality, {})},
        {"screenshot.png", CompressionPreset::imageExtreme,
         // cwebp decodes and scales the PNG itself for the time; its bytes come from the compressor's own
         // pixels, as its scaler differs from ours.
         concat(
             concat({cjpeg("screenshot-extreme.ppm", extremeJPEG, "screenshot-extreme.jpg")},
                    timeOnly(webpSteps(p("screenshot.png"), "screenshot.png", extremeWebP,
                                       {"-resize", std::to_string(extremeSide), "0"}))),
             bytesOnly(webpSteps(p("screenshot-extreme.ppm"), "screenshot.png", extremeWebP, {})))},
        {"alpha.png", CompressionPreset::imageSmart, optipng("alpha.png")},
        {"alpha.png", CompressionPreset::imageWebP, webpSteps(p("alpha.png"), "alpha.png", webPQuality, {})},
        {"alpha.png", CompressionPreset::imageExtreme,
         webpSteps(p("alpha.png"), "alpha.png", extremeWebP, {})},
        {"flat.png", CompressionPreset::imageSmart,
         concat(optipng("flat.png"), {cjpeg("flat.ppm", smartOpaqueJPEG, "flat-smart.jpg")})},
        {"flat.png", CompressionPreset::imageWebP, webpSteps(p("flat.png"), "flat.png", webPQuality, {})},
        {"flat.png", CompressionPreset::imageExtreme,
         concat({cjpeg("flat.ppm", extremeJPEG, "flat-extreme.jpg")},
                webpSteps(p("flat.png"), "flat.png", extremeWebP, {}))},
    };
    const std::string only = argc > 2 ? argv[2] : "";
    const auto selected = [&](const std::string& label) { return label.find(only) != std::string::npos; };
    // The fixed start-up size a job adds to is the runner with its engines' module and media stacks loaded
    // (they load with the first command), not the bare runner printing its usage.
    gRunnerBaselineKiB = std::max(
        0L, peakMemoryKiB({runner.string(), "info", corpus.path("flat.png").string()}, corpus.dir, true));
    if (selected("peak_memory")) {
        printFigure("runner baseline peak_memory", double(gRunnerBaselineKiB) / 1024, "MiB",
                    "the runner with its engines loaded, reading one small picture's header");
    }
    for (const Case& c : cases) {
        if (selected(c.file + " " + std::string(rawValue(c.preset)))) {
            runCase(corpus, c, runner);
        }
    }
    for (const char* name : {"screenshot.png", "alpha.png", "flat.png"}) {
        if (selected(std::string(name) + " png_encode")) {
            pngFigure(corpus, name);
        }
    }
    if (selected("four_at_once")) {
        concurrencyFigure(corpus, "photo.jpg", CompressionPreset::imageSmart, cores);
        concurrencyFigure(corpus, "screenshot.png", CompressionPreset::imageWebP, cores);
    }
    if (std::getenv("QUILLORY_BENCH_KEEP") == nullptr) {
        std::error_code ignored;
        fs::remove_all(corpus.dir, ignored);
    } else {
        std::printf("corpus kept in %s\n", corpus.dir.c_str());
    }
    return 0;
}
