// SPDX-License-Identifier: GPL-3.0-or-later
#include "PDF/PDFRasterPass.h"

#include "Cancellation.h"
#include "PDF/PDFDocumentSupport.h"
#include "PixelBudget.h"
#include "QuilloryError.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <turbojpeg.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>

namespace quillory {

namespace {

// Turns a PDF into one whose pages each hold a single JPEG picture. For each page, poppler renders
// a bitmap at a size capped by pixel count, TurboJPEG compresses it, the result's header is read
// back as a check, and QPDF wraps the bytes in a new page of the same displayed size. The finished
// pages gather in an in-memory document that is written once, after the last page, so an error, a
// stop or the time limit ends the pass before the output is written. The deleters here tie
// TurboJPEG's C handles and buffers to scope, so a throw releases them too.
struct TurboJPEGDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboJPEGHandle = std::unique_ptr<void, TurboJPEGDeleter>;

// The compressor allocates its output with TurboJPEG's own allocator, so the buffer has to go back
// through tjFree and not through delete.
struct TurboJPEGBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TurboJPEGBuffer = std::unique_ptr<unsigned char, TurboJPEGBufferDeleter>;

int roundedSide(double value) {
    const double rounded = std::round(value); // half away from zero
    // Written as a negated comparison so that NaN also lands here and becomes 1, along with zero,
    // negative and tiny sides: 0.3 gives 1.
    if (!(rounded >= 1)) {
        return 1;
    }
    // Tested before the cast, because converting a double beyond the range of int is undefined.
    if (rounded > static_cast<double>(kMaxImageEdge)) {
        return static_cast<int>(kMaxImageEdge) + 1; // refused by the pixel budget below
    }
    return static_cast<int>(rounded);
}

// poppler reports parse problems on stderr by default; the raster pass has its own error reporting.
void silencePoppler() {
    static std::once_flag once;
    // The error function is global to poppler, so it is replaced once per process, however many
    // passes run or overlap.
    std::call_once(once,
                   [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// poppler's rgb24 is packed 3-byte R, G, B.
std::string encodeJPEG(void* compressor, const poppler::image& image, int quality) {
    // A null pointer with size 0 asks TurboJPEG to allocate the output itself. The row stride is
    // passed along because poppler may pad its rows beyond three bytes per pixel.
    unsigned char* raw = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(compressor, reinterpret_cast<const unsigned char*>(image.const_data()),
                               image.width(), image.bytes_per_row(), image.height(), TJPF_RGB, &raw, &size,
                               TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    // Takes ownership before the result is looked at, so a buffer left by a failed call is freed
    // as well.
    TurboJPEGBuffer buffer(raw);
    if (rc != 0 || !buffer || size == 0) {
        throw QuilloryError::encodingFailed("image: public.jpeg finalize");
    }
    return std::string(reinterpret_cast<const char*>(buffer.get()), size);
}

} // namespace

// The cap applies to the area, so each side shrinks by the square root of the excess. A page of
// 612 x 792 points at 144 dpi has s = 2 and stays at 1224 x 1584. One of 7200 x 7200 points would
// be 14400 pixels a side; k = sqrt(16000000 / 207360000) = 0.2778 brings it to 4000 x 4000.
// Rounding each side afterwards can put the product slightly above the cap.
RasterPixelSize rasterPixelSize(double width, double height, double dpi) {
    const double s = dpi / 72.0;
    const double pixels = (s * width) * (s * height);
    const double k = pixels > kRasterPagePixelCap ? std::sqrt(kRasterPagePixelCap / pixels) : 1.0;
    const double scale = k * s;
    return {roundedSide(width * scale), roundedSide(height * scale)};
}

bool rasterizePDF(const std::filesystem::path& input, const std::string& name,
                  const std::filesystem::path& output, double dpi, double quality,
                  const std::stop_token& stop, const std::function<void(int page, int pageCount)>& onPage,
                  std::chrono::milliseconds timeLimit) {
    silencePoppler();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(input.string()));
    if (!document || document->is_locked()) {
        throw QuilloryError::pdfLoadFailed(name);
    }
    const int pageCount = document->pages();
    if (pageCount <= 0) {
        throw QuilloryError::encodingFailed("pdf: raster context");
    }
    // Both handles are made once and reused for every page.
    TurboJPEGHandle compressor(tjInitCompress());
    TurboJPEGHandle decompressor(tjInitDecompress());
    if (!compressor || !decompressor) {
        throw QuilloryError::encodingFailed("image: no public.jpeg encoder");
    }
    // fmax returns the other operand for NaN, so an undefined quality becomes 0 instead of
    // reaching lround. A quality of 0.8 gives 80, and values above 1 give 100.
    const int jpegQuality = static_cast<int>(std::lround(std::fmin(std::fmax(quality, 0.0), 1.0) * 100.0));

    QPDF written;
    written.emptyPDF();
    QPDFPageDocumentHelper writtenPages(written);
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_rgb24);
    // Opaque white paper: JPEG has no transparency, so unpainted areas need a definite colour.
    renderer.set_paper_color(0xffffffff);
    renderer.set_render_hint(poppler::page_renderer::antialiasing);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing);

    // A steady clock, so that changes to the system time neither shorten nor extend the limit.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    for (int i = 1; i <= pageCount; ++i) {
        checkCancellation(stop);
        if (std::chrono::steady_clock::now() >= deadline) {
            return false; // tens of thousands of pages: the pass gives way to the others' results
        }
        // poppler counts pages from 0, while i counts from 1 for the messages and the progress
        // callback.
        std::unique_ptr<poppler::page> page(document->create_page(i - 1));
        if (!page) {
            throw QuilloryError::pdfLoadFailed(name, "page " + std::to_string(i));
        }
        const poppler::rectf box = page->page_rect(poppler::crop_box);
        auto orientation = page->orientation();
        // The crop box is given unrotated, so a quarter turn swaps its sides: a 612 x 792 box
        // shown in landscape yields a page 792 wide and 612 high. fabs accepts boxes whose corners
        // are listed in reverse.
        const bool quarterTurn =
            orientation == poppler::page::landscape || orientation == poppler::page::seascape;
        const double width = std::fabs(quarterTurn ? box.height() : box.width());
        const double height = std::fabs(quarterTurn ? box.width() : box.height());
        if (!(width > 0) || !(height > 0)) {
            throw QuilloryError::pdfLoadFailed(name, "page " + std::to_string(i));
        }
        // Both sides are whole pixels, so the render below takes its resolution per axis from the
        // rounded size. A width of 100.3 points at 144 dpi becomes 201 pixels and is rendered at
        // 72 * 201 / 100.3 = 144.29 dpi, which makes the page fill the bitmap exactly.
        const RasterPixelSize pixels = rasterPixelSize(width, height, dpi);
        // Checked before rendering, because render_page allocates the whole bitmap.
        if (!fitsPixelBudget(pixels.width, pixels.height)) {
            throw QuilloryError::encodingFailed("pdf: page bitmap");
        }
        // poppler applies the page's own rotation; the horizontal resolution is that of the displayed page.
        const poppler::image image =
            renderer.render_page(page.get(), 72.0 * pixels.width / width, 72.0 * pixels.height / height, 0, 0,
                                 pixels.width, pixels.height);
        // encodeJPEG reads three bytes per pixel for the full width of every row, so format, size
        // and stride must hold before it gets the image.
        if (!image.is_valid() || image.width() != pixels.width || image.height() != pixels.height ||
            image.format() != poppler::image::format_rgb24 || image.bytes_per_row() < 3 * pixels.width) {
            throw QuilloryError::encodingFailed("pdf: page image");
        }
        const std::string jpeg = encodeJPEG(compressor.get(), image, jpegQuality);

        int checkedWidth = 0;
        int checkedHeight = 0;
        int subsampling = 0;
        int colorspace = 0;
        // The image dictionary below states the size separately from the JPEG data, so the two
        // have to agree.
        if (tjDecompressHeader3(decompressor.get(), reinterpret_cast<const unsigned char*>(jpeg.data()),
                                static_cast<unsigned long>(jpeg.size()), &checkedWidth, &checkedHeight,
                                &subsampling, &colorspace) != 0 ||
            checkedWidth != pixels.width || checkedHeight != pixels.height) {
            throw QuilloryError::encodingFailed("pdf: jpeg page");
        }

        auto imageStream = QPDFObjectHandle::newStream(&written);
        // The JPEG bytes go in unchanged, with DCTDecode telling readers how to unpack them; null
        // means no decode parameters.
        imageStream.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                                      QPDFObjectHandle::newNull());
        auto imageDict = imageStream.getDict();
        imageDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        imageDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        imageDict.replaceKey("/Width", QPDFObjectHandle::newInteger(pixels.width));
        imageDict.replaceKey("/Height", QPDFObjectHandle::newInteger(pixels.height));
        imageDict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        imageDict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

        const std::string w = pdfNumberText(width);
        const std::string h = pdfNumberText(height);
        // A PDF image fills a unit square, and the matrix stretches it to width x height points
        // with its corner at the origin. The rotation is already in the pixels, so the new page
        // gets no /Rotate entry.
        auto content = QPDFObjectHandle::newStream(&written, "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n");
        auto pageDict = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + w + " " + h +
                                                "] /Resources << /XObject << >> >> >>");
        // QPDF handles to nested dictionaries refer to the same object, so this edit reaches
        // pageDict.
        pageDict.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", imageStream);
        pageDict.replaceKey("/Contents", content);
        // The false argument appends the page at the end, which keeps the input's order.
        writtenPages.addPage(QPDFPageObjectHelper(written.makeIndirectObject(pageDict)), false);
        onPage(i, pageCount);
    }
    // A document that cannot be written simply yields no raster result.
    return writePDF(written, output);
}

} // namespace quillory
