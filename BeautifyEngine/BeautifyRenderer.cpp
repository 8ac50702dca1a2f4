// SPDX-License-Identifier: GPL-3.0-or-later
// Memory: the decoded image (freed before encoding) and one 4-byte-per-pixel output bitmap are the only
// full-size buffers; backgrounds and shadows live on small planes.
#include "BeautifyRenderer.h"

#include "BackgroundPresets.h"
#include "BeautifyCompositor.h"
#include "BeautifyStyle.h"
#include "Cancellation.h"
#include "ImageRoutines.h"
#include "PixelBudget.h"
#include "QuilloryError.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>
#include <cmath>
#include <memory>
#include <new>

namespace quillory::BeautifyRenderer {
namespace {

// Renders one source file to encoded bytes. render() reads the image's dimensions first, so
// planRender() can settle the scale and the decode size before any pixels are decoded. The decoded
// image then decides the output colour space, composite() fills the bitmap, and the encoder reads
// that bitmap through a view. Cancellation is checked after the decode and again after
// compositing, the points between the expensive steps.
constexpr double kBudgetShrink = 0.999; // steps down when rounding pushed a scaled canvas over the budget
constexpr int kBytesPerPixel = 4;

// Orientations 5 to 8 include a quarter turn, so the stored width is the upright height.
bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

bool canvasFits(const BeautifyRenderLayout& layout) {
    return fitsPixelBudget(layout.canvasWidth, layout.canvasHeight, kMaxCanvasPixels);
}

} // namespace

RenderPlan planRender(const BeautifyLayout& layout, int storedLongSide, std::optional<double> maxEdge) {
    const double canvasLong = std::max(layout.canvasWidth, layout.canvasHeight);
    double s = 1.0;
    if (maxEdge && std::isfinite(*maxEdge)) {
        // The requested edge applies to the whole canvas, margins included, not to the image
        // alone. A request larger than the canvas gives s above 1, which ends in the unscaled
        // branch: nothing is enlarged.
        s = std::max(*maxEdge, BeautifyStyle::kMinPreviewEdge) / canvasLong;
    }
    const double pixels = static_cast<double>(layout.canvasWidth) * layout.canvasHeight;
    // Pixel count grows with the square of the scale, hence the root. A 20000 x 12500 canvas has
    // 250 million pixels, so this term is about 0.7071.
    s = std::min({s, std::sqrt(static_cast<double>(kMaxCanvasPixels) / pixels),
                  static_cast<double>(kMaxImageEdge) / canvasLong});
    RenderPlan plan;
    if (s < 1.0) {
        plan.layout = layout.scaled(s);
        // Rounding each side can still overshoot: 20000 x 12500 at 0.7071 becomes 14142 x 8839, or
        // 125,001,138 pixels. One step down gives 14128 x 8830, which is under the limit. The
        // minimum scale guarantees that the loop ends.
        while (!canvasFits(plan.layout) && s > BeautifyStyle::kMinRenderScale) {
            s *= kBudgetShrink;
            plan.layout = layout.scaled(s);
        }
        // Rounded up so the decode is not smaller than the area it fills; a long side of 4001 at
        // scale 0.25 decodes at 1001.
        plan.decodeSize = std::max(1, static_cast<int>(std::ceil(s * storedLongSide)));
    } else {
        plan.layout = layout.scaled(1.0);
        plan.decodeSize = storedLongSide;
    }
    return plan;
}

bool isJPEGFamily(const std::filesystem::path& url) {
    // Decided by the leading bytes alone: a renamed file keeps its real format.
    constexpr size_t kHeaderBytes = 12;
    constexpr size_t kBrandOffset = 8;
    std::array<char, kHeaderBytes> header{};
    std::ifstream file(url, std::ios::binary);
    // A file that can't be opened or has fewer than 12 bytes counts as not JPEG, so the output
    // becomes PNG.
    if (!file.read(header.data(), header.size())) {
        return false;
    }
    // Plain char may be signed, in which case 0xFF would read as -1 and the comparisons below
    // would fail.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(header[i]); };
    if (byte(0) == 0xFF && byte(1) == 0xD8 && byte(2) == 0xFF) {
        return true;
    }
    // HEIF files start with a box: four bytes of size, the type "ftyp", then the major brand. Only
    // that major brand is compared, not the compatible brands after it.
    if (std::string_view(header.data() + 4, 4) != "ftyp") {
        return false;
    }
    static constexpr std::array<std::string_view, 9> kHEIFBrands = {"heic", "heix", "hevc", "hevx", "heim",
                                                                    "heis", "mif1", "msf1", "heif"};
    const std::string_view brand(header.data() + kBrandOffset, 4);
    return std::find(kHEIFBrands.begin(), kHEIFBrands.end(), brand) != kHEIFBrands.end();
}

Output render(const std::filesystem::path& url, const BeautifyConfig& config, std::optional<double> maxEdge,
              bool allowJPEG, const std::stop_token& stop) {
    const std::string fileName = url.filename().string();
    const OpenedImage source = openImage(url);
    const ImageInfo info = readImageInfo(source, fileName);
    const bool swapped = swapsSides(info.orientation);
    const int width = swapped ? info.pixelHeight : info.pixelWidth;
    const int height = swapped ? info.pixelWidth : info.pixelHeight;
    const BeautifyLayout layout = BeautifyRenderer::layout(width, height, config);
    // The long side is the same before and after a quarter turn, so the stored dimensions serve
    // here unswapped.
    const RenderPlan plan = planRender(layout, std::max(info.pixelWidth, info.pixelHeight), maxEdge);

    RGBAImage image = orientedThumbnail(source, plan.decodeSize, fileName);
    checkCancellation(stop);
    const BackgroundPreset& preset = BackgroundPresets::preset(config.presetID);
    const OutputColorSpace space = outputColorSpace(image, info.isDisplayP3);
    const bool jpeg = allowJPEG && isJPEGFamily(url);

    const int canvasWidth = plan.layout.canvasWidth;
    const int canvasHeight = plan.layout.canvasHeight;
    const size_t bytes = static_cast<size_t>(canvasWidth) * static_cast<size_t>(canvasHeight) * kBytesPerPixel;
    // The array is left uninitialised, so composite() has to write every pixel. The non-throwing
    // form lets a failed allocation surface as a QuilloryError instead of std::bad_alloc.
    std::unique_ptr<std::uint8_t[]> bitmap(new (std::nothrow) std::uint8_t[bytes]);
    if (!bitmap) {
        throw QuilloryError::renderPipelineFailed("beautify-alloc");
    }
    composite(image, plan.layout, preset.family, preset.colors, config.shadowIntensity, space, bitmap.get(), stop);
    // Has to come after composite(), its last reader, and before encoding, so the decoded pixels
    // and the encoder's memory don't add up.
    image = RGBAImage{};
    checkCancellation(stop);

    // The view only points into the bitmap, which must stay alive until encoding is done.
    const PixelView view{bitmap.get(), canvasWidth, canvasHeight, kBytesPerPixel, true};
    Output output;
    if (jpeg) {
        output.data = encodeJPEG(view, space, BeautifyStyle::kJPEGQuality);
        output.fileExtension = "jpg";
    } else {
        output.data = encodePNG(view, space, PNGOptions{.unfiltered = true});
        output.fileExtension = "png";
    }
    output.width = canvasWidth;
    output.height = canvasHeight;
    output.preset = preset;
    return output;
}

} // namespace quillory::BeautifyRenderer
