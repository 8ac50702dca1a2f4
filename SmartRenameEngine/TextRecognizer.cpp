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
#include <omp.h>
#include <optional>
#include <memory>
#include <mutex>
#include <vips/vips.h>

namespace quillory {
namespace {

// Idle recognisers are kept for reuse: loading the Chinese model takes longer than reading a screenshot.
// The recognition permits bound how many exist at once.
constexpr std::size_t kIdleRecognisers = 3;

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
    const auto mode = static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    tone.ground = tone.dark ? 255 - mode : mode;
    return tone;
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
            return vips_embed(in, out, page.margin, page.margin, width, height, "extend", VIPS_EXTEND_BACKGROUND,
                              "background", ground, nullptr);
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
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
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
bool isBlank(UChar32 c) { return c >= 0 && UnicodeText::isBlank(static_cast<char32_t>(c)); }
bool isHan(UChar32 c) { return c >= 0 && RenameTextSupport::isHan(static_cast<char32_t>(c)); }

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

std::vector<OCRTextLine> performTextRecognition(const RecognitionImage& image, std::stop_token stop,
                                                const RecognitionSettings& settings) {
    if (image.width < 1 || image.height < 1 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        throw QuilloryError::renderPipelineFailed("ocr-prepare");
    }
    PreparedPage page = prepare(image, 1, settings.margin);
    checkCancellation(stop);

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
    api->SetImage(page.pixels.data(), page.width, page.height, 1, page.width);
    // Small text (1x screenshots) loses glyphs; large text read at twice the size gets worse, not better. The
    // layout pass tells which it is and is reused when the size stays.
    if (settings.smallTextHeight > 0 && image.width <= kRecognitionMaxPixelSize / 2 &&
        image.height <= kRecognitionMaxPixelSize / 2) {
        const std::optional<int> lineHeight = medianLineHeight(*api);
        if (lineHeight && *lineHeight < settings.smallTextHeight) {
            page = prepare(image, 2, settings.margin);
            api->SetImage(page.pixels.data(), page.width, page.height, 1, page.width);
        }
        checkCancellation(stop);
    }
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopRequested;
    monitor.cancel_this = &stop;
    monitor.set_deadline_msecs(static_cast<std::int32_t>(
        std::clamp<std::chrono::milliseconds::rep>(settings.pageTimeLimit.count(), 1, INT32_MAX)));
    if (api->Recognize(&monitor) != 0) {
        checkCancellation(stop);
        throw QuilloryError::renderPipelineFailed(monitor.deadline_exceeded() ? "ocr-timeout" : "ocr-engine");
    }
    // Recognize gives up quietly on words it did not reach when stopped or out of time.
    checkCancellation(stop);
    if (monitor.deadline_exceeded()) {
        throw QuilloryError::renderPipelineFailed("ocr-timeout");
    }

    std::vector<OCRTextLine> lines;
    std::unique_ptr<tesseract::ResultIterator> iterator(api->GetIterator());
    if (!iterator) {
        return lines;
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
        lines.emplace_back(std::move(text), confidence, box);
    } while (iterator->Next(level));
    return lines;
}

} // namespace quillory
