// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecognitionImage.h"

#include "MediaKind.h"
#include "PDFLoading.h"
#include "PathFacts.h"
#include "PixelBudget.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vips/vips.h>

namespace quillory {
namespace {

// Turns an image file or a PDF's first page into a tightly packed 8-bit grey bitmap.
// makeRecognitionImage checks access and file type, then picks one of two routes. On the image
// route libvips reads the header, the pixel budget is checked, and a thumbnail is flattened to
// grey; on the PDF route poppler draws the page at the size pdfRenderSize works out. VipsImagePtr
// owns each libvips image through this deleter, and a failed step becomes a null pointer that the
// loader turns into an exception.
struct GObjectUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsImagePtr = std::unique_ptr<VipsImage, GObjectUnref>;

// Runs one libvips operation whose last output argument is a new image; null on failure.
template <class Operation>
VipsImagePtr vipsStep(Operation&& operation) {
    VipsImage* out = nullptr;
    // An output set by a failed operation still holds a reference, so it is dropped here. The
    // error buffer is cleared because libvips appends to it.
    if (operation(&out) != 0 || out == nullptr) {
        if (out != nullptr) {
            g_object_unref(out);
        }
        vips_error_clear();
        return nullptr;
    }
    return VipsImagePtr(out);
}

// Any decoded picture -> 8-bit grey over white.
VipsImagePtr greyOnWhite(VipsImagePtr image) {
    // Null passes through, so the caller needs one check after the whole chain.
    if (!image) {
        return nullptr;
    }
    // sRGB first: it turns CMYK, palette, 16-bit and grey-with-alpha into 8-bit RGB(A) for the flatten.
    image = vipsStep([&](VipsImage** out) { return vips_colourspace(image.get(), out, VIPS_INTERPRETATION_sRGB, nullptr); });
    if (image && vips_image_hasalpha(image.get())) {
        // Three values for the three colour bands. The operation takes its own reference to the
        // array, so ours is released whether or not the flatten worked.
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        image = vipsStep([&](VipsImage** out) { return vips_flatten(image.get(), out, "background", white, nullptr); });
        vips_area_unref(VIPS_AREA(white));
    }
    if (image) {
        image = vipsStep([&](VipsImage** out) { return vips_colourspace(image.get(), out, VIPS_INTERPRETATION_B_W, nullptr); });
    }
    // copyPixels accepts exactly one byte per pixel, so sample format and band count are both
    // forced here.
    if (image && image->BandFmt != VIPS_FORMAT_UCHAR) {
        image = vipsStep([&](VipsImage** out) { return vips_cast_uchar(image.get(), out, nullptr); });
    }
    if (image && image->Bands != 1) {
        image = vipsStep([&](VipsImage** out) { return vips_extract_band(image.get(), out, 0, nullptr); });
    }
    return image;
}

bool copyPixels(VipsImage* image, RecognitionImage& result) {
    std::size_t size = 0;
    // libvips computes pixels on demand, so damage in the body of a file may show up only at this
    // call.
    void* memory = vips_image_write_to_memory(image, &size);
    if (memory == nullptr) {
        vips_error_clear();
        return false;
    }
    const int width = vips_image_get_width(image);
    const int height = vips_image_get_height(image);
    // A 3 x 2 picture must give 6 bytes; with another size the result stays untouched.
    const bool complete = size == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (complete) {
        result.width = width;
        result.height = height;
        result.pixels.assign(static_cast<const std::uint8_t*>(memory), static_cast<const std::uint8_t*>(memory) + size);
    }
    g_free(memory);
    return complete;
}

long roundHalfAway(double value) { return std::lround(value); } // lround rounds halves away from zero

} // namespace

PDFRenderSize pdfRenderSize(double width, double height, int rotationDegrees) {
    int rotation = rotationDegrees % 360;
    // The remainder keeps its sign in C++: -90 stays -90 and becomes 270 here.
    if (rotation < 0) {
        rotation += 360;
    }
    if (rotation == 90 || rotation == 270) {
        std::swap(width, height);
    }
    PDFRenderSize size;
    // The negated tests also refuse NaN. The size returned then has zero pixels, which
    // renderFirstPDFPage rejects.
    if (!(width >= 1) || !(height >= 1)) {
        return size;
    }
    // A page of 612 x 792 points is held at scale 2 and gives 1224 x 1584 pixels; one of 4000 x
    // 5000 gets 6144 / 5000 = 1.2288 and gives 4915 x 6144.
    size.scale = std::min(kRecognitionMaxPixelSize / std::max(width, height), kPDFMaxScale);
    size.pixelWidth = static_cast<int>(roundHalfAway(width * size.scale));
    size.pixelHeight = static_cast<int>(roundHalfAway(height * size.scale));
    return size;
}

RecognitionImage loadImageForOCR(const std::filesystem::path& path, const std::string& name) {
    ensureVipsStarted();
    // The header alone tells whether the picture fits the budget; a decompression bomb stops here.
    VipsImagePtr header = vipsStep([&](VipsImage** out) {
        *out = vips_image_new_from_file(path.c_str(), nullptr);
        return *out == nullptr ? -1 : 0;
    });
    if (!header || vips_image_get_width(header.get()) <= 0 || vips_image_get_height(header.get()) <= 0) {
        throw QuilloryError::imageDecodingFailed(name);
    }
    requirePixelBudget(vips_image_get_width(header.get()), vips_image_get_height(header.get()), name);
    header.reset();
    // The thumbnail applies the orientation tag and shrinks on load where the format allows; "down" keeps
    // smaller pictures at their own size.
    VipsImagePtr image = vipsStep([&](VipsImage** out) {
        // Both sides are bounded, so 12288 x 3000 becomes 6144 x 1500.
        return vips_thumbnail(path.c_str(), out, kRecognitionMaxPixelSize, "height", kRecognitionMaxPixelSize, "size",
                              VIPS_SIZE_DOWN, nullptr);
    });
    image = greyOnWhite(std::move(image));
    RecognitionImage result;
    if (!image || !copyPixels(image.get(), result)) {
        throw QuilloryError::imageDecodingFailed(name);
    }
    return result;
}

RecognitionImage renderFirstPDFPage(const std::filesystem::path& path, const std::string& name) {
    // The page is read from the document as compression loads it, repairs included, and what it costs to draw
    // is checked before the renderer, which can't be stopped part-way, runs.
    const std::optional<std::string> repaired = pdfPageForRendering(path, 0, name);
    // The poppler call takes its length as an int, so larger data must be refused before the cast.
    if (repaired && repaired->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw QuilloryError::pdfLoadFailed(name);
    }
    // load_from_raw_data doesn't copy the bytes: `repaired` has to outlive the document, which its
    // earlier declaration ensures.
    std::unique_ptr<poppler::document> document(
        repaired ? poppler::document::load_from_raw_data(repaired->data(), static_cast<int>(repaired->size()))
                 : poppler::document::load_from_file(path.string()));
    if (!document) {
        throw QuilloryError::pdfLoadFailed(name);
    }
    // unlock() answers whether the document is still locked.
    if (document->is_locked() && document->unlock("", "")) {
        throw QuilloryError::pdfLoadFailed(name);
    }
    if (document->pages() < 1) {
        throw QuilloryError::pdfLoadFailed(name);
    }
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) {
        throw QuilloryError::pdfLoadFailed(name);
    }
    // The box is in the page's unrotated axes, so pdfRenderSize needs the rotation to exchange the
    // sides of a landscape or seascape page.
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    int rotation = 0;
    switch (page->orientation()) {
    case poppler::page::landscape: rotation = 90; break;
    case poppler::page::upside_down: rotation = 180; break;
    case poppler::page::seascape: rotation = 270; break;
    case poppler::page::portrait: break;
    }
    const PDFRenderSize size = pdfRenderSize(box.width(), box.height(), rotation);
    // A very narrow page can still round to nothing: 1 x 20000 points scales by 0.3072 to a width
    // of 0.
    if (size.pixelWidth < 1 || size.pixelHeight < 1) {
        throw QuilloryError::pdfLoadFailed(name);
    }

    poppler::page_renderer renderer;
    renderer.set_paper_color(0xffffffff);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_gray8);
    // The renderer applies the page's own rotation; the slice pins the pixel size to the rounded one.
    const double dpi = 72.0 * size.scale;
    // PDF points are 1/72 inch, so a scale of 2 renders at 144 dpi.
    const poppler::image bitmap =
        renderer.render_page(page.get(), dpi, dpi, 0, 0, size.pixelWidth, size.pixelHeight, poppler::rotate_0);
    // The copy below relies on each of these properties; a shorter row or another format would
    // make it read wrong or foreign bytes.
    if (!bitmap.is_valid() || bitmap.format() != poppler::image::format_gray8 || bitmap.width() != size.pixelWidth ||
        bitmap.height() != size.pixelHeight || bitmap.bytes_per_row() < size.pixelWidth) {
        throw QuilloryError::renderPipelineFailed("pdf: page bitmap");
    }
    RecognitionImage result;
    result.width = size.pixelWidth;
    result.height = size.pixelHeight;
    result.pixels.resize(static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height));
    const char* rows = bitmap.const_data();
    // Rows of the bitmap may be padded while the result has no padding, so each row is copied with
    // its own source and target stride.
    for (int y = 0; y < result.height; ++y) {
        std::memcpy(result.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(result.width),
                    rows + static_cast<std::ptrdiff_t>(y) * bitmap.bytes_per_row(), static_cast<std::size_t>(result.width));
    }
    return result;
}

RecognitionImage makeRecognitionImage(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // Tested first, so a missing file is reported as not readable rather than as an unsupported
    // type.
    if (::access(path.c_str(), R_OK) != 0) {
        throw QuilloryError::fileNotReadable(name);
    }
    // A directory can pass the access test, so it is turned away here.
    if (!isRegularFile(path)) {
        throw QuilloryError::unsupportedFileType(name);
    }
    switch (mediaKindForFile(path)) {
    case MediaKind::image:
        return loadImageForOCR(path, name);
    case MediaKind::pdf:
        return renderFirstPDFPage(path, name);
    case MediaKind::video:
    case MediaKind::other:
        break;
    }
    throw QuilloryError::unsupportedFileType(name);
}

} // namespace quillory
