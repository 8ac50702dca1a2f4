// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextRecognizer.h"

#include "Cancellation.h"
#include "QuilloryError.h"
#include "RenameTextSupport.h"
#include "UnicodeText.h"
#include "VipsRuntime.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <omp.h>
#include <optional>
#include <vips/vips.h>

namespace quillory {
namespace {

// Idle recognisers are kept for reuse: loading the Chinese model takes longer than reading a screenshot.
// The recognition permits bound how many exist at once.
constexpr std::size_t kIdleRecognisers = 3;
// The local ground is estimated over about this many blocks across the page's longer side (at least
// kMinGroundBlock pixels each), as the brightness that this share of a block's pixels stays below.
constexpr int kGroundBlocksAcross = 48;
constexpr int kMinGroundBlock = 8;
constexpr double kGroundPercentile = 0.9;
// A page whose grounds differ by more than this many grey levels is lit unevenly and is read flattened; up to
// kClearlyUneven it is a matter of doubt, and both readings are made and the more confident one kept.
constexpr double kUnevenGround = 24;
constexpr double kClearlyUneven = 72;
// Words at least this confident (0...100) count towards a reading's confidence.
constexpr float kConfidentWord = 60;

struct TessDeleter {
    void operator()(tesseract::TessBaseAPI* api) const {
        api->End();
        delete api;
    }
};
using TessPtr = std::unique_ptr<tesseract::TessBaseAPI, TessDeleter>;

struct PooledRecogniser {
    RecognitionSettings settings;
    TessPtr api;
};

class RecogniserPool {
public:
    static RecogniserPool& shared() {
        static RecogniserPool pool;
        return pool;
    }

    TessPtr take(const RecognitionSettings& settings) {
        {
            std::lock_guard lock(mutex_);
            const auto found = std::find_if(idle_.begin(), idle_.end(), [&](const PooledRecogniser& entry) {
                return sameModel(entry.settings, settings);
            });
            if (found != idle_.end()) {
                TessPtr api = std::move(found->api);
                idle_.erase(found);
                return api;
            }
        }
        return make(settings); // outside the lock: loading takes a while
    }

    void giveBack(const RecognitionSettings& settings, TessPtr api) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < kIdleRecognisers) {
            idle_.push_back(PooledRecogniser{settings, std::move(api)});
        }
    }

private:
    static bool sameModel(const RecognitionSettings& a, const RecognitionSettings& b) {
        return a.dataPath == b.dataPath && a.languages == b.languages;
    }

    static TessPtr make(const RecognitionSettings& settings) {
        TessPtr api(new tesseract::TessBaseAPI());
        // Diagnostics go nowhere; failures are reported through return codes.
        api->SetVariable("debug_file", "/dev/null");
        const char* dataPath = settings.dataPath.empty() ? nullptr : settings.dataPath.c_str();
        if (api->Init(dataPath, settings.languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            throw QuilloryError::renderPipelineFailed("ocr-engine");
        }
        api->SetPageSegMode(tesseract::PSM_AUTO);
        return api;
    }

    std::mutex mutex_;
    std::vector<PooledRecogniser> idle_;
};

// Borrows a recogniser for one page and returns it afterwards, cleared.
class BorrowedRecogniser {
public:
    explicit BorrowedRecogniser(const RecognitionSettings& settings)
        : settings_(settings), api_(RecogniserPool::shared().take(settings)) {}
    ~BorrowedRecogniser() {
        if (api_) {
            api_->Clear();
            RecogniserPool::shared().giveBack(settings_, std::move(api_));
        }
    }
    BorrowedRecogniser(const BorrowedRecogniser&) = delete;
    BorrowedRecogniser& operator=(const BorrowedRecogniser&) = delete;
    tesseract::TessBaseAPI* operator->() const { return api_.get(); }
    tesseract::TessBaseAPI& operator*() const { return *api_; }

private:
    RecognitionSettings settings_;
    TessPtr api_;
};

struct GObjectUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsImagePtr = std::unique_ptr<VipsImage, GObjectUnref>;

struct PreparedPage {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    double scale = 1; // prepared pixels per source pixel
    int margin = 0;   // in prepared pixels
};

struct GroundTone {
    bool dark = false; // light text on a dark ground
    int ground = 255;  // the most common grey level once a dark picture is inverted
};

GroundTone groundTone(const RecognitionImage& image) {
    std::array<std::uint64_t, 256> histogram{};
    std::uint64_t sum = 0;
    for (const std::uint8_t value : image.pixels) {
        ++histogram[value];
        sum += value;
    }
    GroundTone tone;
    tone.dark = !image.pixels.empty() && sum < 128 * static_cast<std::uint64_t>(image.pixels.size());
    const auto mode =
        static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    tone.ground = tone.dark ? 255 - mode : mode;
    return tone;
}

// The page's ground, estimated block by block: a page lit from one side is dark there and bright elsewhere,
// and one tone for the whole picture then misjudges half of it (the margin and the inversion are chosen
// wrongly, and the first word of every line on the dark side is lost).
struct LocalGround {
    int blockSize = 0;
    int columns = 0;
    int rows = 0;
    std::vector<float> tone; // per block, row by row
    bool dark = false;       // most blocks are dark: light text on a dark ground
    double spread = 0;       // grey levels between the brighter and darker grounds of the page
};

LocalGround localGround(const RecognitionImage& image) {
    LocalGround ground;
    ground.blockSize = std::max(kMinGroundBlock, std::max(image.width, image.height) / kGroundBlocksAcross);
    ground.columns = (image.width + ground.blockSize - 1) / ground.blockSize;
    ground.rows = (image.height + ground.blockSize - 1) / ground.blockSize;
    std::vector<float> medians;
    std::vector<std::array<std::uint32_t, 256>> histograms(static_cast<std::size_t>(ground.columns) *
                                                           ground.rows);
    for (auto& histogram : histograms) {
        histogram.fill(0);
    }
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        auto* blocks = histograms.data() + static_cast<std::size_t>(y / ground.blockSize) * ground.columns;
        for (int x = 0; x < image.width; ++x) {
            ++blocks[x / ground.blockSize][row[x]];
        }
    }
    const auto percentileOf = [](const std::array<std::uint32_t, 256>& histogram, double share) {
        std::uint64_t total = 0;
        for (const std::uint32_t count : histogram) {
            total += count;
        }
        const auto wanted = static_cast<std::uint64_t>(share * static_cast<double>(total));
        std::uint64_t seen = 0;
        for (int value = 0; value < 256; ++value) {
            seen += histogram[static_cast<std::size_t>(value)];
            if (seen > wanted) {
                return value;
            }
        }
        return 255;
    };
    std::size_t darkBlocks = 0;
    for (const auto& histogram : histograms) {
        darkBlocks += percentileOf(histogram, 0.5) < 128 ? 1 : 0;
    }
    ground.dark = 2 * darkBlocks > histograms.size();
    // The ground is the bright side of a block (ink is the minority); on a dark page, the dark side.
    for (const auto& histogram : histograms) {
        const int value = percentileOf(histogram, ground.dark ? 1.0 - kGroundPercentile : kGroundPercentile);
        ground.tone.push_back(static_cast<float>(ground.dark ? 255 - value : value));
    }
    std::vector<float> sorted = ground.tone;
    std::sort(sorted.begin(), sorted.end());
    ground.spread = sorted[sorted.size() * 95 / 100] - sorted[sorted.size() * 5 / 100];
    return ground;
}

// The page divided by its local ground (bilinear between block centres): an even white ground, ink kept dark.
RecognitionImage flattened(const RecognitionImage& image, const LocalGround& ground) {
    RecognitionImage out{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size())};
    const double block = ground.blockSize;
    for (int y = 0; y < image.height; ++y) {
        const double gy = std::clamp((y + 0.5) / block - 0.5, 0.0, static_cast<double>(ground.rows - 1));
        const int y0 = static_cast<int>(gy);
        const int y1 = std::min(y0 + 1, ground.rows - 1);
        const double fy = gy - y0;
        for (int x = 0; x < image.width; ++x) {
            const double gx =
                std::clamp((x + 0.5) / block - 0.5, 0.0, static_cast<double>(ground.columns - 1));
            const int x0 = static_cast<int>(gx);
            const int x1 = std::min(x0 + 1, ground.columns - 1);
            const double fx = gx - x0;
            const auto at = [&](int column, int row) {
                return static_cast<double>(
                    ground.tone[static_cast<std::size_t>(row) * ground.columns + column]);
            };
            const double tone = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                                (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
            const std::size_t index = static_cast<std::size_t>(y) * image.width + x;
            const double value = ground.dark ? 255 - image.pixels[index] : image.pixels[index];
            out.pixels[index] =
                static_cast<std::uint8_t>(std::clamp(255.0 * value / std::max(tone, 1.0), 0.0, 255.0));
        }
    }
    return out;
}

PreparedPage prepare(const RecognitionImage& image, double scale, int margin) {
    ensureVipsStarted();
    auto step = [](VipsImagePtr& current, auto&& operation) {
        VipsImage* out = nullptr;
        if (operation(current.get(), &out) != 0 || out == nullptr) {
            vips_error_clear();
            throw QuilloryError::renderPipelineFailed("ocr-prepare");
        }
        current.reset(out);
    };
    VipsImagePtr current(vips_image_new_from_memory(image.pixels.data(), image.pixels.size(), image.width,
                                                    image.height, 1, VIPS_FORMAT_UCHAR));
    if (!current) {
        vips_error_clear();
        throw QuilloryError::renderPipelineFailed("ocr-prepare");
    }
    // Light text on a dark ground (dark mode) reads far better inverted.
    const GroundTone tone = groundTone(image);
    if (tone.dark) {
        step(current, [](VipsImage* in, VipsImage** out) { return vips_invert(in, out, nullptr); });
    }
    PreparedPage page;
    if (scale != 1) {
        page.scale = scale;
        step(current, [scale](VipsImage* in, VipsImage** out) {
            return vips_resize(in, out, scale, "kernel", VIPS_KERNEL_CUBIC, nullptr);
        });
    }
    page.margin = std::max(0, margin);
    if (page.margin > 0) {
        const int width = vips_image_get_width(current.get()) + 2 * page.margin;
        const int height = vips_image_get_height(current.get()) + 2 * page.margin;
        // The margin takes the picture's own ground: a white frame around a grey ground reads as a picture
        // region, and the text inside it is then skipped.
        VipsArrayDouble* ground = vips_array_double_newv(1, static_cast<double>(tone.ground));
        step(current, [&](VipsImage* in, VipsImage** out) {
            return vips_embed(in, out, page.margin, page.margin, width, height, "extend",
                              VIPS_EXTEND_BACKGROUND, "background", ground, nullptr);
        });
        vips_area_unref(VIPS_AREA(ground));
    }
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(current.get(), &size);
    if (memory == nullptr) {
        vips_error_clear();
        throw QuilloryError::renderPipelineFailed("ocr-prepare");
    }
    page.width = vips_image_get_width(current.get());
    page.height = vips_image_get_height(current.get());
    page.pixels.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
    g_free(memory);
    if (size != static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height)) {
        throw QuilloryError::renderPipelineFailed("ocr-prepare");
    }
    return page;
}

// The median height in pixels of the text lines that layout analysis finds; absent when it finds none.
std::optional<int> medianLineHeight(tesseract::TessBaseAPI& api) {
    std::unique_ptr<tesseract::PageIterator> layout(api.AnalyseLayout());
    if (!layout) {
        return std::nullopt;
    }
    std::vector<int> heights;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!layout->Empty(tesseract::RIL_TEXTLINE) &&
            layout->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) && bottom > top) {
            heights.push_back(bottom - top);
        }
    } while (layout->Next(tesseract::RIL_TEXTLINE));
    if (heights.empty()) {
        return std::nullopt;
    }
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                     heights.end());
    return heights[heights.size() / 2];
}

bool stopRequested(void* token, int /*words*/) {
    return static_cast<const std::stop_token*>(token)->stop_requested();
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Blanks and Han as the name builders see them.
bool isBlank(UChar32 c) {
    return c >= 0 && UnicodeText::isBlank(static_cast<char32_t>(c));
}
bool isHan(UChar32 c) {
    return c >= 0 && RenameTextSupport::isHan(static_cast<char32_t>(c));
}

} // namespace

std::string removingBlanksBetweenHan(const std::string& text) {
    struct Piece {
        UChar32 c;
        std::size_t start;
        std::size_t end;
    };
    std::vector<Piece> pieces;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        pieces.push_back(Piece{c, static_cast<std::size_t>(start), static_cast<std::size_t>(i)});
    }
    std::string result;
    result.reserve(text.size());
    for (std::size_t k = 0; k < pieces.size();) {
        if (isBlank(pieces[k].c) && k > 0 && isHan(pieces[k - 1].c)) {
            std::size_t next = k;
            while (next < pieces.size() && isBlank(pieces[next].c)) {
                ++next;
            }
            if (next < pieces.size() && isHan(pieces[next].c)) {
                k = next; // drop the run
                continue;
            }
        }
        result.append(text, pieces[k].start, pieces[k].end - pieces[k].start);
        ++k;
    }
    return result;
}

namespace {

struct Reading {
    std::vector<OCRTextLine> lines;
    double confidentCharacters = 0; // characters of the words read with at least kConfidentWord confidence
};

// One recognition of `image` (already a page as the recogniser should see it, before margin and scale).
Reading readPage(tesseract::TessBaseAPI& api, const RecognitionImage& image,
                 const RecognitionSettings& settings, const std::stop_token& stop,
                 std::chrono::steady_clock::time_point deadline) {
    PreparedPage page = prepare(image, 1, settings.margin);
    checkCancellation(stop);
    api.SetImage(page.pixels.data(), page.width, page.height, 1, page.width);
    // Small text (1x screenshots) loses glyphs; large text read at twice the size gets worse, not better. The
    // layout pass tells which it is and is reused when the size stays.
    if (settings.smallTextHeight > 0 && image.width <= kRecognitionMaxPixelSize / 2 &&
        image.height <= kRecognitionMaxPixelSize / 2) {
        const std::optional<int> lineHeight = medianLineHeight(api);
        if (lineHeight && *lineHeight < settings.smallTextHeight) {
            page = prepare(image, 2, settings.margin);
            api.SetImage(page.pixels.data(), page.width, page.height, 1, page.width);
        }
        checkCancellation(stop);
    }
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopRequested;
    monitor.cancel_this = const_cast<std::stop_token*>(&stop);
    monitor.set_deadline_msecs(static_cast<std::int32_t>(std::clamp<long long>(remaining, 1, INT32_MAX)));
    if (api.Recognize(&monitor) != 0) {
        checkCancellation(stop);
        throw QuilloryError::renderPipelineFailed(monitor.deadline_exceeded() ? "ocr-timeout" : "ocr-engine");
    }
    // Recognize gives up quietly on words it did not reach when stopped or out of time.
    checkCancellation(stop);
    if (monitor.deadline_exceeded()) {
        throw QuilloryError::renderPipelineFailed("ocr-timeout");
    }

    Reading reading;
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (!iterator) {
        return reading;
    }
    const double width = image.width;
    const double height = image.height;
    const tesseract::PageIteratorLevel level = tesseract::RIL_TEXTLINE;
    do {
        if (iterator->Empty(level)) {
            continue;
        }
        std::unique_ptr<char[]> raw(iterator->GetUTF8Text(level));
        if (!raw) {
            continue;
        }
        std::string text = trimmed(removingBlanksBetweenHan(raw.get()));
        if (text.empty()) {
            continue;
        }
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!iterator->BoundingBox(level, &left, &top, &right, &bottom)) {
            continue;
        }
        // Prepared pixels (top-left origin, margin, scale) -> the image's own, normalised, lower-left origin.
        auto toSourceX = [&](int x) { return std::clamp((x - page.margin) / page.scale / width, 0.0, 1.0); };
        auto toSourceY = [&](int y) { return std::clamp((y - page.margin) / page.scale / height, 0.0, 1.0); };
        const double minX = toSourceX(left);
        const double maxX = toSourceX(right);
        const double topY = toSourceY(top);
        const double bottomY = toSourceY(bottom);
        const NormalizedRect box{minX, 1.0 - bottomY, maxX - minX, bottomY - topY};
        const float confidence = std::clamp(iterator->Confidence(level) / 100.0f, 0.0f, 1.0f);
        reading.lines.emplace_back(std::move(text), confidence, box);
    } while (iterator->Next(level));

    std::unique_ptr<tesseract::ResultIterator> words(api.GetIterator());
    if (words) {
        do {
            if (words->Empty(tesseract::RIL_WORD) ||
                words->Confidence(tesseract::RIL_WORD) < kConfidentWord) {
                continue;
            }
            std::unique_ptr<char[]> word(words->GetUTF8Text(tesseract::RIL_WORD));
            if (word) {
                reading.confidentCharacters += static_cast<double>(UnicodeText::graphemeCount(word.get()));
            }
        } while (words->Next(tesseract::RIL_WORD));
    }
    return reading;
}

} // namespace

std::vector<OCRTextLine> performTextRecognition(const RecognitionImage& image, std::stop_token stop,
                                                const RecognitionSettings& settings) {
    if (image.width < 1 || image.height < 1 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        throw QuilloryError::renderPipelineFailed("ocr-prepare");
    }
    checkCancellation(stop);
    const auto deadline = std::chrono::steady_clock::now() + settings.pageTimeLimit;
    const LocalGround ground = localGround(image);

    // tesseract splits each line over OpenMP threads that spin while they wait. Next to the other
    // recognitions and engines they starve one another: a quarter-second page took over ten seconds on a
    // busy machine. Concurrency comes from the recognition permits instead, so parallel regions started from
    // this thread run on it alone. Some of tesseract's regions ask for their thread count explicitly, which
    // overrides the default count, so no level of parallelism is allowed to become active at all (a page that
    // took 13 s under load then takes 0.1 s). Both settings belong to the calling thread; other users of
    // OpenMP in the process keep theirs.
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
    BorrowedRecogniser api(settings);
    if (ground.spread <= kUnevenGround) {
        return readPage(*api, image, settings, stop, deadline).lines;
    }
    Reading flat = readPage(*api, flattened(image, ground), settings, stop, deadline);
    if (ground.spread > kClearlyUneven) {
        return std::move(flat.lines);
    }
    // In doubt: the picture as it is may read better (a photo, a deliberate tint); the more confident wins.
    try {
        Reading plain = readPage(*api, image, settings, stop, deadline);
        return plain.confidentCharacters > flat.confidentCharacters ? std::move(plain.lines)
                                                                    : std::move(flat.lines);
    } catch (const QuilloryError&) {
        return std::move(flat.lines); // no time left for the second reading: the first stands
    }
}

} // namespace quillory
