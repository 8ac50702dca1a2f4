// SPDX-License-Identifier: GPL-3.0-or-later
// Text recognition against the tesseract command line on the same rendered images, in one run: the
// character error rate of each against the known text (blanks ignored, so the command line's blanks between
// Chinese characters don't count against it) and the time ratio (ours / command line). Our recogniser is
// warmed up first, as it stays loaded in the application; the command line loads its models on every run.
// Our recogniser keeps tesseract's parallel regions on the calling thread; the command line runs as Debian
// ships it. Run with OMP_THREAD_LIMIT=1 in the environment to compare both single-threaded.
// Pages lit unevenly, photographed and of low contrast are in the set, and the unevenly lit scan that
// Debian's python3-skimage ships when it is installed. Word agreement: of the words the command line reads
// right, the share that we read too. Usage: ocr [--explore]   (--explore also prints our error rate under
// other margins, scales and languages)
#include "QuilloryError.h"
#include "TextRecognitionService.h"
#include "VipsRuntime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <vector>
#include <vips/vips.h>

using namespace quillory;

namespace {

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

Image checked(int status, VipsImage*& out) {
    if (status != 0 || out == nullptr) {
        throw std::runtime_error(std::string("libvips: ") + vips_error_buffer() + " status " +
                                 std::to_string(status));
    }
    return Image(out);
}

struct Block {
    int x;
    int y;
    std::string font;
    std::string text;
};

struct Fixture {
    std::string name;
    int width;
    int height;
    int ground;
    int ink;
    std::vector<Block> blocks;
    double noise = 0; // sigma of grain for a scanned look
    // Uneven light: the page's brightness falls to this share at the left edge (1 = even).
    double leftLight = 1;
    bool photographed = false; // soft focus, vignette, a slight turn and sensor noise, as from a phone
};

// Draws each block's text at its place: ink where the glyph mask is, ground elsewhere.
void render(const Fixture& fixture, const std::filesystem::path& path) {
    VipsImage* out = nullptr;
    Image canvas = checked(vips_black(&out, fixture.width, fixture.height, nullptr), out);
    canvas = checked(vips_linear1(canvas.get(), &out, 1.0, fixture.ground, nullptr), out);
    for (const Block& block : fixture.blocks) {
        Image mask =
            checked(vips_text(&out, block.text.c_str(), "font", block.font.c_str(), "dpi", 72, "spacing",
                              block.font.find("Mono") != std::string::npos ? 6 : 10, nullptr),
                    out);
        Image alpha = checked(vips_linear1(mask.get(), &out, 1.0 / 255.0, 0.0, nullptr), out);
        // region = ground + alpha * (ink - ground), placed into a full-size layer
        Image layer =
            checked(vips_linear1(alpha.get(), &out, fixture.ink - fixture.ground, 0.0, nullptr), out);
        Image placed = checked(
            vips_embed(layer.get(), &out, block.x, block.y, fixture.width, fixture.height, nullptr), out);
        canvas = checked(vips_add(canvas.get(), placed.get(), &out, nullptr), out);
    }
    if (fixture.leftLight < 1) {
        // light = leftLight at x = 0 rising smoothly to 1 at the right edge
        Image ramp = checked(vips_xyz(&out, fixture.width, fixture.height, nullptr), out);
        Image x = checked(vips_extract_band(ramp.get(), &out, 0, nullptr), out);
        const double slope = (1.0 - fixture.leftLight) / fixture.width;
        Image light = checked(vips_linear1(x.get(), &out, slope, fixture.leftLight, nullptr), out);
        canvas = checked(vips_multiply(canvas.get(), light.get(), &out, nullptr), out);
    }
    if (fixture.photographed) {
        Image ramp = checked(vips_xyz(&out, fixture.width, fixture.height, nullptr), out);
        Image centred = checked(vips_linear1(ramp.get(), &out, 1.0, -0.5 * fixture.width, nullptr), out);
        Image squared = checked(vips_multiply(centred.get(), centred.get(), &out, nullptr), out);
        Image sum = checked(vips_bandmean(squared.get(), &out, nullptr), out);
        const double reach = 0.5 * (fixture.width * fixture.width + fixture.height * fixture.height) / 4.0;
        Image vignette = checked(vips_linear1(sum.get(), &out, -0.35 / reach, 1.0, nullptr), out);
        canvas = checked(vips_multiply(canvas.get(), vignette.get(), &out, nullptr), out);
        canvas = checked(vips_gaussblur(canvas.get(), &out, 1.1, nullptr), out);
        canvas = checked(vips_similarity(canvas.get(), &out, "angle", 0.8, "background",
                                         vips_array_double_newv(1, 90.0), nullptr),
                         out);
        Image grain =
            checked(vips_gaussnoise(&out, vips_image_get_width(canvas.get()),
                                    vips_image_get_height(canvas.get()), "sigma", 6.0, "mean", 0.0, nullptr),
                    out);
        canvas = checked(vips_add(canvas.get(), grain.get(), &out, nullptr), out);
    }
    if (fixture.noise > 0) {
        Image grain = checked(vips_gaussnoise(&out, fixture.width, fixture.height, "sigma", fixture.noise,
                                              "mean", 0.0, nullptr),
                              out);
        canvas = checked(vips_add(canvas.get(), grain.get(), &out, nullptr), out);
        canvas = checked(vips_gaussblur(canvas.get(), &out, 0.7, nullptr), out);
    }
    canvas = checked(vips_cast_uchar(canvas.get(), &out, nullptr), out);
    if (vips_pngsave(canvas.get(), path.c_str(), nullptr) != 0) {
        throw std::runtime_error("cannot save " + path.string());
    }
}

std::string knownText(const Fixture& fixture) {
    std::string text;
    for (const Block& block : fixture.blocks) {
        text += block.text + "\n";
    }
    return text;
}

std::u32string withoutBlanks(const std::string& utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    std::u32string result;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (!u_isspace(c)) {
            result.push_back(static_cast<char32_t>(c));
        }
    }
    return result;
}

double characterErrorRate(const std::string& reference, const std::string& hypothesis) {
    const std::u32string a = withoutBlanks(reference);
    const std::u32string b = withoutBlanks(hypothesis);
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            current[j] = std::min(
                {previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
        std::swap(previous, current);
    }
    return a.empty() ? 0.0 : static_cast<double>(previous[b.size()]) / static_cast<double>(a.size());
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : text + " ") {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') {
            if (!word.empty()) {
                out.push_back(word);
                word.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    return out;
}

// The share of the command line's words that our text has too (each word counted as often as it occurs);
// with a known text, only the command line's words that are right count. Negative when it has none.
double wordAgreement(const std::string& ours, const std::string& theirs, const std::string& known = {}) {
    std::vector<std::string> mine = words(ours);
    std::vector<std::string> reference = words(theirs);
    if (!known.empty()) {
        std::vector<std::string> truth = words(known);
        std::vector<std::string> right;
        for (const std::string& word : reference) {
            const auto found = std::find(truth.begin(), truth.end(), word);
            if (found != truth.end()) {
                right.push_back(word);
                truth.erase(found);
            }
        }
        reference = std::move(right);
    }
    if (reference.empty()) {
        return -1;
    }
    std::size_t shared = 0;
    for (const std::string& word : reference) {
        const auto found = std::find(mine.begin(), mine.end(), word);
        if (found != mine.end()) {
            ++shared;
            mine.erase(found);
        }
    }
    return static_cast<double>(shared) / static_cast<double>(reference.size());
}

std::string commandLineText(const std::filesystem::path& image, const std::string& languages) {
    const std::string command = "tesseract '" + image.string() + "' stdout -l " + languages + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run tesseract");
    }
    std::string text;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        text.append(buffer, got);
    }
    return text;
}

// Nothing read counts as empty text; another failure is shown and also counts as empty text.
std::string ourText(const std::filesystem::path& image, const RecognitionSettings& settings) {
    try {
        return TextRecognitionService(settings).extractTextSynchronously(image, {});
    } catch (const QuilloryError& error) {
        if (error.errorCase() != QuilloryError::Case::noTextRecognized) {
            std::printf("    (%s: %s)\n", image.filename().c_str(), error.what());
        }
        return {};
    }
}

template <class Work> double secondsOf(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<Fixture> fixtures() {
    std::vector<Fixture> list;
    const std::vector<Block> ui = {
        {24, 14, "Noto Sans 13", "File  Edit  View  Window  Help"},
        {40, 70, "Noto Sans Bold 20", "Account Settings"},
        {40, 120, "Noto Sans 13",
         "Email notifications are enabled for this device.\nSign in with your work account to sync your "
         "files."},
        {40, 200, "Noto Sans 13", "Storage used: 12.4 GB of 50 GB"},
        {700, 200, "Noto Sans 13", "Last backup: 15 March 2024"},
        {40, 300, "Noto Sans 13", "Save Changes"},
        {200, 300, "Noto Sans 13", "Cancel"},
    };
    list.push_back({"ui-1x", 1000, 360, 246, 30, ui});
    std::vector<Block> ui2;
    for (Block block : ui) {
        const std::size_t space = block.font.rfind(' ');
        block.font =
            block.font.substr(0, space + 1) + std::to_string(2 * std::stoi(block.font.substr(space + 1)));
        block.x *= 2;
        block.y *= 2;
        ui2.push_back(block);
    }
    list.push_back({"ui-2x", 2000, 720, 246, 30, ui2});
    list.push_back(
        {"receipt-zh",
         700,
         520,
         252,
         20,
         {{60, 30, "Noto Sans CJK SC Bold 30", "超市购物小票"},
          {60, 110, "Noto Sans CJK SC 22",
           "商品名称 数量 金额\n有机牛奶 2 ¥25.80\n全麦面包 1 ¥12.50\n苹果 3 ¥18.00"},
          {60, 330, "Noto Sans CJK SC 22", "合计金额 ¥56.30\n订单号 20240315\n谢谢惠顾 欢迎再次光临"}}});
    list.push_back(
        {"label-tight", 560, 34, 255, 0, {{0, 0, "Noto Sans CJK SC 24", "发票 金额 ¥128.00 订单号 2024"}}});
    list.push_back({"code-dark",
                    900,
                    300,
                    32,
                    215,
                    {{30, 30, "Noto Sans Mono 15",
                      "func loadConfig(path string) (*Config, error) {\n    data, err := os.ReadFile(path)\n"
                      "    if err != nil {\n        return nil, fmt.Errorf(\"read config: %w\", err)\n    }\n"
                      "    return parse(data)\n}"}}});
    list.push_back(
        {"scan-page",
         1700,
         1100,
         236,
         40,
         {{120, 100, "DejaVu Serif Bold 34", "Quarterly Report"},
          {120, 200, "DejaVu Serif 24",
           "Revenue grew by eight percent compared with the previous\nquarter, driven by strong demand in "
           "the northern region.\nOperating costs remained stable while the team invested\nin new "
           "tooling and customer support staff.\n\nThe board approved the budget for the next year."}},
         10});
    const std::vector<Block> letter = {
        {120, 90, "DejaVu Serif Bold 30", "Notice of Annual Meeting"},
        {120, 180, "DejaVu Serif 22",
         "Members are invited to the annual meeting on the first\nMonday of June at the town library. The "
         "agenda "
         "covers\nthe budget, the election of the committee and the plans\nfor the summer festival. Please "
         "bring "
         "your membership\ncard and arrive early, as seating is limited."},
        {120, 500, "DejaVu Serif 22", "With kind regards, the Secretary"},
    };
    Fixture uneven{"uneven-light", 1500, 640, 238, 35, letter, 5};
    uneven.leftLight = 0.3;
    list.push_back(uneven);
    Fixture photo{"photographed", 1500, 640, 225, 45, letter, 4};
    photo.photographed = true;
    photo.leftLight = 0.7;
    list.push_back(photo);
    list.push_back({"low-contrast", 1500, 640, 200, 150, letter, 3});
    return list;
}

} // namespace

int main(int argc, char** argv) {
    const bool explore = argc > 1 && std::string(argv[1]) == "--explore";
    ensureVipsStarted();
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-ocr-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const RecognitionSettings settings;
    int status = 0;
    bool cold = true;
    // Word agreement: of the words the command line reads right, the share that we read too (target >= 0.97).
    std::printf("| page | word agreement with the CLI | CER ours | CER tesseract CLI | time ours | time CLI "
                "| ratio |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Fixture& fixture : fixtures()) {
        const std::filesystem::path image = folder / (fixture.name + ".png");
        render(fixture, image);
        const std::string reference = knownText(fixture);
        // Warm-up: the first call of the process also loads the models, once, as the application does.
        const double warmUpSeconds = secondsOf([&] { (void)ourText(image, settings); });
        if (cold) {
            std::fprintf(stderr, "first recognition of the process (models loaded): %.2fs\n", warmUpSeconds);
            cold = false;
        }
        std::string ours;
        std::string theirs;
        const double ourSeconds = secondsOf([&] { ours = ourText(image, settings); });
        const double theirSeconds = secondsOf([&] { theirs = commandLineText(image, settings.languages); });
        const double ourCER = characterErrorRate(reference, ours);
        const double theirCER = characterErrorRate(reference, theirs);
        const double agreement = wordAgreement(ours, theirs, reference);
        const std::string agreementText = agreement < 0 ? std::string("- (the CLI read no word right)")
                                                        : std::to_string(agreement).substr(0, 5);
        std::printf("| %-12s | %s | %.3f | %.3f | %.2f s | %.2f s | %.2f |\n", fixture.name.c_str(),
                    agreementText.c_str(), ourCER, theirCER, ourSeconds, theirSeconds,
                    ourSeconds / theirSeconds);
        if (explore) {
            struct Variant {
                const char* label;
                RecognitionSettings settings;
            };
            std::vector<Variant> variants;
            auto add = [&](const char* label, auto change) {
                RecognitionSettings s;
                change(s);
                variants.push_back({label, s});
            };
            add("margin 0", [](RecognitionSettings& s) { s.margin = 0; });
            add("margin 12", [](RecognitionSettings& s) { s.margin = 12; });
            add("margin 64", [](RecognitionSettings& s) { s.margin = 64; });
            add("no upscale", [](RecognitionSettings& s) { s.smallTextHeight = 0; });
            add("upscale <28px", [](RecognitionSettings& s) { s.smallTextHeight = 28; });
            add("upscale <40px", [](RecognitionSettings& s) { s.smallTextHeight = 40; });
            add("chi_sim", [](RecognitionSettings& s) { s.languages = "chi_sim"; });
            add("eng+chi_sim", [](RecognitionSettings& s) { s.languages = "eng+chi_sim"; });
            for (const Variant& variant : variants) {
                std::string text;
                const double seconds = secondsOf([&] { text = ourText(image, variant.settings); });
                std::printf("    %-14s CER %.3f  %.2fs\n", variant.label, characterErrorRate(reference, text),
                            seconds);
            }
        }
        if (std::getenv("OCR_BENCH_SHOW") != nullptr) {
            std::printf("--- ours\n%s\n--- tesseract\n%s\n", ours.c_str(), theirs.c_str());
        }
    }
    // A real scan, lit unevenly, when Debian's python3-skimage is installed (its text is not known: no CER).
    const std::filesystem::path scan = "/usr/lib/python3/dist-packages/skimage/data/page.png";
    if (std::filesystem::exists(scan)) {
        const std::string ours = ourText(scan, settings);
        const std::string theirs = commandLineText(scan, settings.languages);
        std::printf("| %-12s | %.3f (of all its words) | - | - | - | - | - |\n", "scan (real)",
                    wordAgreement(ours, theirs));
        if (std::getenv("OCR_BENCH_SHOW") != nullptr) {
            std::printf("--- ours\n%s\n--- tesseract\n%s\n", ours.c_str(), theirs.c_str());
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
