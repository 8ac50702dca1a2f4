// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes are summed with saturation: a hostile file may declare numbers whose products overflow 64 bits.
#include "PDFWorkBounds.h"

#include "QuilloryError.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace quillory::PDFWorkBounds {
namespace {

// Refuses a PDF whose decoded streams or drawn pictures go over the limits, without rendering it.
// The entry points open the document, run a Checker over the whole file or one page, and turn the
// internal OverLimit into a QuilloryError. Two measures run side by side: decoded bytes are taken
// from one budget shared by the streams a Checker meets, while source pixels are summed per page
// by walking content streams and the forms they draw. A stream is charged to the byte budget
// before its content is parsed, so the parse never decodes content that is already over the limit.
constexpr std::int64_t kSaturated = std::numeric_limits<std::int64_t>::max();
// Forms at depths 0 to 11 are followed, so a chain of twelve nested forms passes and the
// thirteenth is refused.
constexpr int kMaxFormDepth = 12;

// Neither operand may be negative: with a negative b, kSaturated - b would itself overflow. The
// callers pass results of multiply or earlier sums, which start at 0.
std::int64_t add(std::int64_t a, std::int64_t b) {
    return a > kSaturated - b ? kSaturated : a + b;
}

// Declared sizes can be zero or negative, and those count as nothing. The division tests for
// overflow without causing it: for 2^62 times 4, kSaturated / 4 is 2^61 - 1, which is smaller than
// 2^62, so the result saturates.
std::int64_t multiply(std::int64_t a, std::int64_t b) {
    if (a <= 0 || b <= 0) {
        return 0;
    }
    return a > kSaturated / b ? kSaturated : a * b;
}

// Which limit the file went over; none for structure no renderer handles (forms nested without end).
struct OverLimit {
    std::optional<SizeExcess> excess;
};

QuilloryError overLimitError(const OverLimit& over, const std::string& fileName) {
    return over.excess ? QuilloryError::fileTooLarge(fileName, *over.excess)
                       : QuilloryError::pdfLoadFailed(fileName, "forms nested too deep");
}

// Counts the bytes a stream decodes to and stops the decoding once the shared budget is spent.
class CountingPipeline : public Pipeline {
public:
    // There is no next pipeline, so the decoded data is dropped as it is counted and memory use
    // doesn't grow with the stream. Both references must outlive the pipeline.
    CountingPipeline(std::int64_t& remaining, bool& exceeded)
        : Pipeline("quillory-count", nullptr), remaining_(remaining), exceeded_(exceeded) {}
    void write(unsigned char const*, size_t length) override {
        remaining_ -= static_cast<std::int64_t>(length);
        if (remaining_ < 0) {
            // The flag is set before the throw because the exception alone looks like a decoding
            // error to whoever catches it.
            exceeded_ = true;
            throw std::length_error("stream data over the limit");
        }
    }
    void finish() override {}

private:
    std::int64_t& remaining_;
    bool& exceeded_;
};

class Checker {
public:
    // With the default limits, a 1 MiB file gets the 512 MiB floor, as 32 times its size is only
    // 32 MiB; from 16 MiB upwards the multiple decides. remainingBytes_ starts from contentLimit_,
    // so contentLimit_ must stay declared before it.
    Checker(QPDF& document, const Limits& limits, std::int64_t fileBytes)
        : document_(document), limits_(limits),
          contentLimit_(
              std::max(limits.decodedBytesFloor, multiply(limits.decodedBytesPerFileByte, fileBytes))),
          remainingBytes_(contentLimit_) {}

    // Counts the decoded bytes of a stream, each stream once.
    void countStream(QPDFObjectHandle stream) {
        // The object is marked before decoding, so a stream shared by several pages, or met again
        // after countAllStreams, is charged once even if its data is damaged.
        if (!stream.isStream() || !counted_.insert(stream.getObjGen()).second) {
            return;
        }
        bool exceeded = false;
        CountingPipeline counter(remainingBytes_, exceeded);
        try {
            // The generalized level undoes filters such as Flate and LZW but not image codecs such
            // as JPEG, so a JPEG image counts with its compressed bytes.
            stream.pipeStreamData(&counter, 0, qpdf_dl_generalized, true, false);
        } catch (const std::exception&) {
            // Damaged data ends the count; the renderers stop at the same place.
        }
        if (exceeded) {
            throw OverLimit{SizeExcess{SizeLimit::pdfContent, contentLimit_, 0}};
        }
    }

    void checkImage(std::int64_t width, std::int64_t height) const {
        // A zero, negative or absent size is tested as 1, while the error reports the numbers as
        // declared.
        if (!fitsPixelBudget(std::max<std::int64_t>(width, 1), std::max<std::int64_t>(height, 1),
                             limits_.imagePixels)) {
            throw OverLimit{SizeExcess{SizeLimit::pdfPicture, width, height}};
        }
    }

    // The source pixels a content stream draws with `resources`, forms followed to their own content.
    std::int64_t drawnPixels(const std::function<void(QPDFObjectHandle::ParserCallbacks*)>& parse,
                             QPDFObjectHandle resources, int depth);

    std::int64_t pagePixels(QPDFPageObjectHelper& page) {
        // Counting comes first because parseContents below decodes the same streams in full.
        for (auto& content : page.getPageContents()) {
            countStream(content);
        }
        const auto resources = page.getAttribute("/Resources", false);
        const std::int64_t pixels =
            drawnPixels([&](QPDFObjectHandle::ParserCallbacks* callbacks) { page.parseContents(callbacks); },
                        resources, 0);
        // Needed besides the comparison in drawnPixels, which runs only after an XObject: a page
        // with nothing but inline images is caught here.
        if (pixels > limits_.pagePixels) {
            throw OverLimit{SizeExcess{SizeLimit::pdfPagePictures, limits_.pagePixels, 0}};
        }
        return pixels;
    }

    void countAllStreams() {
        for (auto& object : document_.getAllObjects()) {
            if (object.isStream()) {
                countStream(object);
            }
        }
    }

private:
    // Returns the pixels of one use; the caller multiplies by the number of uses. Anything other
    // than an image or a form draws no pixels.
    std::int64_t xObjectPixels(QPDFObjectHandle xObject, QPDFObjectHandle inherited, int depth) {
        if (!xObject.isStream()) {
            return 0;
        }
        countStream(xObject);
        auto dictionary = xObject.getDict();
        auto subtype = dictionary.getKey("/Subtype");
        if (subtype.isNameAndEquals("/Image")) {
            auto width = dictionary.getKey("/Width");
            auto height = dictionary.getKey("/Height");
            const std::int64_t w = width.isInteger() ? width.getIntValue() : 0;
            const std::int64_t h = height.isInteger() ? height.getIntValue() : 0;
            checkImage(w, h);
            return multiply(w, h);
        }
        if (!subtype.isNameAndEquals("/Form")) {
            return 0;
        }
        // Tested before the cache lookup, so a form already measured nearer the page is still
        // refused when it is reached too deep.
        if (depth >= kMaxFormDepth) {
            throw OverLimit{}; // forms nested this deep are drawn recursively by some renderers
        }
        const auto key = xObject.getObjGen();
        if (const auto known = formPixels_.find(key); known != formPixels_.end()) {
            return known->second;
        }
        // The entry must exist before the recursion below, which would otherwise follow a loop of
        // forms until the depth limit refused the file.
        formPixels_[key] = 0; // a form that draws itself counts nothing the second time
        auto own = dictionary.getKey("/Resources");
        // A form without its own resources looks its names up in those of the content that draws
        // it.
        const std::int64_t pixels = drawnPixels(
            [&](QPDFObjectHandle::ParserCallbacks* callbacks) { xObject.parseAsContents(callbacks); },
            own.isDictionary() ? own : inherited, depth + 1);
        formPixels_[key] = pixels;
        return pixels;
    }

    QPDF& document_;
    const Limits& limits_;
    std::int64_t contentLimit_;
    std::int64_t remainingBytes_;
    std::set<QPDFObjGen> counted_;
    std::map<QPDFObjGen, std::int64_t> formPixels_;
};

// Collects what one content stream draws: how often each XObject name is used with Do, and the declared size
// of every inline image (between BI and ID).
class DrawCollector : public QPDFObjectHandle::ParserCallbacks {
public:
    std::map<std::string, std::int64_t> uses;
    std::int64_t inlinePixels = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> inlineSizes;

    // Operands precede their operator, so the last name is kept until the next token decides its
    // use. In "/Im0 Do" it is the XObject drawn; in "BI /W 100 /H 50 ID" it is the key of the
    // number after it, giving 5,000 pixels. Any other token clears it.
    void handleObject(QPDFObjectHandle object) override {
        if (object.isOperator()) {
            const std::string op = object.getOperatorValue();
            if (op == "Do" && lastName_) {
                ++uses[*lastName_];
            } else if (op == "BI") {
                inInlineImage_ = true;
                width_ = height_ = 0;
            } else if (op == "ID" && inInlineImage_) {
                inlineSizes.emplace_back(width_, height_);
                inlinePixels = add(inlinePixels, multiply(width_, height_));
                inInlineImage_ = false;
            }
            lastName_.reset();
            return;
        }
        if (inInlineImage_ && object.isInteger() && lastName_) {
            if (*lastName_ == "/W" || *lastName_ == "/Width") {
                width_ = object.getIntValue();
            } else if (*lastName_ == "/H" || *lastName_ == "/Height") {
                height_ = object.getIntValue();
            }
        }
        if (object.isName()) {
            lastName_ = object.getName();
        } else {
            lastName_.reset();
        }
    }
    void handleEOF() override {}

private:
    std::optional<std::string> lastName_;
    bool inInlineImage_ = false;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
};

// Forms make this recursive: drawnPixels asks xObjectPixels for each name, which comes back here
// for a form's content. An image of 1,000 x 1,000 drawn twice by a form that the page draws three
// times adds 6,000,000.
std::int64_t Checker::drawnPixels(const std::function<void(QPDFObjectHandle::ParserCallbacks*)>& parse,
                                  QPDFObjectHandle resources, int depth) {
    DrawCollector collector;
    try {
        parse(&collector);
    } catch (const OverLimit&) {
        throw;
    } catch (const std::exception&) {
        // Damaged content: what was read up to the damage is what a renderer draws.
    }
    std::int64_t pixels = 0;
    // Inline images have no object of their own, so the limit for a single image is applied here
    // rather than in xObjectPixels.
    for (const auto& [width, height] : collector.inlineSizes) {
        checkImage(width, height);
    }
    pixels = add(pixels, collector.inlinePixels);
    auto xObjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    for (const auto& [name, count] : collector.uses) {
        if (!xObjects.isDictionary() || !xObjects.hasKey(name)) {
            continue;
        }
        pixels = add(pixels, multiply(xObjectPixels(xObjects.getKey(name), resources, depth), count));
        // Compared after every name, so the walk ends before further XObjects are decoded. Exactly
        // the limit still passes.
        if (pixels > limits_.pagePixels) {
            throw OverLimit{SizeExcess{SizeLimit::pdfPagePictures, limits_.pagePixels, 0}};
        }
    }
    return pixels;
}

std::unique_ptr<QPDF> open(const std::filesystem::path& file, const std::string& fileName) {
    auto document = std::make_unique<QPDF>();
    try {
        document->setSuppressWarnings(true);
        document->processFile(file.c_str());
    } catch (const std::exception&) {
        throw QuilloryError::pdfLoadFailed(fileName);
    }
    return document;
}

// A size that can't be read becomes 0, which leaves the floor as the byte limit.
std::int64_t fileBytes(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(std::min<std::uintmax_t>(size, kSaturated));
}

} // namespace

void checkDocument(const std::filesystem::path& file, const std::string& fileName, const Limits& limits) {
    auto document = open(file, fileName);
    try {
        Checker checker(*document, limits, fileBytes(file));
        // Includes streams that no page draws. The page loop then finds the streams already
        // counted and adds only pixels; one Checker for all pages also lets them share the
        // measured forms.
        checker.countAllStreams();
        for (auto& page : QPDFPageDocumentHelper(*document).getAllPages()) {
            (void)checker.pagePixels(page);
        }
    } catch (const OverLimit& over) {
        throw overLimitError(over, fileName);
    } catch (const std::exception&) {
        throw QuilloryError::pdfLoadFailed(fileName); // a page tree qpdf cannot read
    }
}

void checkPage(const std::filesystem::path& file, int pageIndex, const std::string& fileName,
               const Limits& limits) {
    auto document = open(file, fileName);
    checkPage(*document, file, pageIndex, fileName, limits);
}

// The index counts from 0. A new Checker gives the page the full byte budget, spent only on its
// own content streams and the XObjects reached from them, though the limit still follows the size
// of the whole file.
void checkPage(QPDF& document, const std::filesystem::path& file, int pageIndex, const std::string& fileName,
               const Limits& limits) {
    try {
        auto pages = QPDFPageDocumentHelper(document).getAllPages();
        if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= pages.size()) {
            throw QuilloryError::pdfLoadFailed(fileName);
        }
        Checker checker(document, limits, fileBytes(file));
        (void)checker.pagePixels(pages[static_cast<std::size_t>(pageIndex)]);
    } catch (const OverLimit& over) {
        throw overLimitError(over, fileName);
    } catch (const QuilloryError&) {
        throw;
    } catch (const std::exception&) {
        throw QuilloryError::pdfLoadFailed(fileName);
    }
}

} // namespace quillory::PDFWorkBounds
