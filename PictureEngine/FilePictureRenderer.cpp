// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilePictureRenderer.h"

#include "Cancellation.h"
#include "MediaKind.h"
#include "PixelBudget.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace quillory::FilePictureRenderer {
namespace {

// A video whose first picture is not found within this many packets gives none.
constexpr int kMaxVideoPacketsRead = 600;

// Reports the file name without its folder. The detail names the step that gave up, so each caller
// passes its own word. Being noreturn, a call needs no return after it, and the code below it can
// rely on the check that led there.
[[noreturn]] void fail(const std::filesystem::path& file, const char* detail) {
    throw QuilloryError::imageDecodingFailed(file.filename().string(), detail);
}

// The buffer is tightly packed RGBA: width * 4 bytes a row with no padding, which the copies and
// strides below count on. Resizing fills it with zeros, so it starts fully transparent. Both sides
// are widened before multiplying, so large sizes do not overflow int.
RasterPicture blank(int width, int height) {
    RasterPicture picture{width, height, {}};
    picture.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    return picture;
}

// Opens the file twice: once for its size, then through vips_thumbnail, which decodes and shrinks
// it. What comes out is brought to 8-bit, four-band sRGB by steps whose order matters, then copied
// out.
RasterPicture imagePicture(const std::filesystem::path& file, int maxEdge, const std::stop_token& stop) {
    ensureVipsStarted();
    const std::string name = file.string();
    // The header alone tells whether the picture fits the budget; a decompression bomb stops here.
    VipsImageHandle header(vips_image_new_from_file(name.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header ||
        !fitsPixelBudget(vips_image_get_width(header.get()), vips_image_get_height(header.get()))) {
        vips_error_clear();
        fail(file, "header");
    }
    header.reset();
    checkCancellation(stop);
    VipsImage* out = nullptr;
    // VIPS_SIZE_DOWN shrinks but does not enlarge: with maxEdge 1000 a 4000x3000 picture becomes
    // 1000x750, while a 100x50 one stays as it is. Passing maxEdge as both width and height makes
    // it a bounding box.
    if (vips_thumbnail(name.c_str(), &out, maxEdge, "height", maxEdge, "size", VIPS_SIZE_DOWN, "fail_on",
                       VIPS_FAIL_ON_ERROR, nullptr) != 0) {
        vips_error_clear();
        fail(file, "thumbnail");
    }
    VipsImageHandle image(out);
    // Replaces the image by the operation's result. Dropping the handle on the input is fine
    // because a libvips result holds its own reference to what it is computed from.
    const auto step = [&](auto&& operation) {
        VipsImage* next = nullptr;
        if (operation(image.get(), &next) != 0) {
            vips_error_clear();
            fail(file, "convert");
        }
        image.reset(next);
    };
    // Comes before the band checks because it changes the band count: grey becomes three bands,
    // and grey with alpha becomes four.
    if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB) {
        step([](VipsImage* in, VipsImage** result) {
            return vips_colourspace(in, result, VIPS_INTERPRETATION_sRGB, nullptr);
        });
    }
    // Must precede adding alpha, since 255 means opaque only in 8-bit samples.
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        step([](VipsImage* in, VipsImage** result) { return vips_cast_uchar(in, result, nullptr); });
    }
    if (vips_image_get_bands(image.get()) == 3) {
        step(
            [](VipsImage* in, VipsImage** result) { return vips_bandjoin_const1(in, result, 255, nullptr); });
    }
    // Keeps the first four bands, taken as red, green, blue and alpha, and drops the extra ones.
    if (vips_image_get_bands(image.get()) > 4) {
        step([](VipsImage* in, VipsImage** result) {
            return vips_extract_band(in, result, 0, "n", 4, nullptr);
        });
    }
    // One or two bands can still arrive here when the image was already tagged sRGB and so skipped
    // the conversion.
    if (vips_image_get_bands(image.get()) != 4) {
        fail(file, "bands");
    }
    checkCancellation(stop);
    const int width = vips_image_get_width(image.get());
    const int height = vips_image_get_height(image.get());
    size_t length = 0;
    // libvips works lazily, so this call is what runs the pipeline, and damage in the pixel data
    // may show up only here. The length check guarantees that the memcpy below exactly fills the
    // picture.
    VipsBuffer pixels(vips_image_write_to_memory(image.get(), &length));
    if (!pixels || length != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        vips_error_clear();
        fail(file, "pixels");
    }
    RasterPicture picture = blank(width, height);
    std::memcpy(picture.rgba.data(), pixels.get(), length);
    return picture;
}

// The handler is process-wide and throws poppler's messages away. call_once lets several threads
// render their first PDF at the same time.
void quietPoppler() {
    static std::once_flag once;
    std::call_once(once,
                   [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Draws the first page so that its longer side comes to about maxEdge. Unlike images and videos, a
// small page is enlarged to that size, as it is drawn at the resolution needed.
RasterPicture pdfPicture(const std::filesystem::path& file, int maxEdge, const std::stop_token& stop) {
    quietPoppler();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    // A locked document still needs a password, so its pages cannot be read.
    if (!document || document->is_locked() || document->pages() < 1) {
        fail(file, "pdf");
    }
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) {
        fail(file, "pdf page");
    }
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double width = box.width();
    double height = box.height();
    if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape) {
        std::swap(width, height);
    }
    // Written as a negated comparison so that NaN fails too. It also keeps the division for dpi
    // away from zero.
    if (!(width >= 1) || !(height >= 1)) {
        fail(file, "pdf page size");
    }
    // The last chance to stop: render_page is not given the stop token.
    checkCancellation(stop);
    // Page sizes are in points, 72 to the inch. A 612x792 page with maxEdge 396 gives 72 * 396 /
    // 792 = 36 dpi, hence a bitmap of 306x396.
    const double dpi = 72.0 * maxEdge / std::max(width, height);
    poppler::page_renderer renderer;
    renderer.set_paper_color(0xffffffff);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image bitmap = renderer.render_page(page.get(), dpi, dpi);
    // The two spare pixels allow for rounding when the page size is turned into whole pixels. The
    // format must match because the loop below reads four bytes per pixel.
    if (!bitmap.is_valid() || bitmap.format() != poppler::image::format_argb32 || bitmap.width() < 1 ||
        bitmap.height() < 1 || bitmap.width() > maxEdge + 2 || bitmap.height() > maxEdge + 2) {
        fail(file, "pdf bitmap");
    }
    // poppler's ARGB32 is one native-endian word per pixel (blue first in memory here), premultiplied; the
    // page is drawn on opaque paper, so every pixel is opaque and premultiplying changes nothing.
    RasterPicture picture = blank(bitmap.width(), bitmap.height());
    for (int y = 0; y < bitmap.height(); ++y) {
        // Rows are found through bytes_per_row, since a bitmap's rows may be padded beyond width *
        // 4. The output has no padding.
        const auto* row = reinterpret_cast<const std::uint8_t*>(bitmap.const_data()) +
                          static_cast<std::ptrdiff_t>(y) * bitmap.bytes_per_row();
        std::uint8_t* out = picture.rgba.data() + static_cast<std::size_t>(y) * picture.width * 4;
        for (int x = 0; x < bitmap.width(); ++x) {
            // Shifting the whole word gives the channels whatever the byte order: 0xff336699 is
            // written as 33, 66, 99, ff. The memcpy avoids reading a byte pointer as an integer.
            std::uint32_t word = 0;
            std::memcpy(&word, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
            out[x * 4] = static_cast<std::uint8_t>(word >> 16);
            out[x * 4 + 1] = static_cast<std::uint8_t>(word >> 8);
            out[x * 4 + 2] = static_cast<std::uint8_t>(word);
            out[x * 4 + 3] = static_cast<std::uint8_t>(word >> 24);
        }
    }
    return picture;
}

// FFmpeg's closing functions take the address of a pointer and null it. Here that is the deleter's
// own copy, which unique_ptr does not look at again.
struct FormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// The log level is global to FFmpeg, so this silences it for the whole process.
void quietFFmpeg() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The rotation a player applies to the stream, in degrees clockwise (0, 90, 180 or 270).
int displayRotation(const AVStream* stream) {
    size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    // The matrix is 3x3, so shorter side data cannot be read as one and count as no rotation.
    if (matrix == nullptr || size < 9 * sizeof(int32_t)) {
        return 0;
    }
    const double counterClockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterClockwise)) {
        return 0;
    }
    // FFmpeg's angle is counterclockwise, hence the minus, and is rounded to the nearest quarter
    // turn. As % keeps the sign, 4 is added before the second %: 90 counterclockwise gives -1,
    // then 3, then 270 clockwise.
    const long quarterTurns = std::lround(-counterClockwise / 90.0);
    return static_cast<int>(((quarterTurns % 4) + 4) % 4 * 90);
}

// Decodes the stream's first picture, reading at most kMaxVideoPacketsRead packets.
std::unique_ptr<AVFrame, FrameFree> firstFrame(AVFormatContext* format, AVCodecContext* decoder, int stream,
                                               const std::stop_token& stop) {
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame) {
        return nullptr;
    }
    bool flushed = false;
    // Packets of other streams count towards the limit too, so a file with long runs of audio
    // before its first picture can reach it.
    for (int read = 0; read < kMaxVideoPacketsRead && !flushed; ++read) {
        checkCancellation(stop);
        const int status = av_read_frame(format, packet.get());
        // Any read error is treated like the end of the file: the decoder gets one last chance to
        // hand over a picture it was holding back.
        if (status < 0) {
            avcodec_send_packet(decoder, nullptr); // end of file: drain what the decoder holds
            flushed = true;
        } else if (packet->stream_index == stream) {
            const int sent = avcodec_send_packet(decoder, packet.get());
            // av_read_frame hands over a reference with each packet, which must be released before
            // the packet is reused, whether or not the decoder accepted it.
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                return nullptr;
            }
        } else {
            av_packet_unref(packet.get());
            continue;
        }
        const int received = avcodec_receive_frame(decoder, frame.get());
        if (received == 0) {
            return frame;
        }
        // EAGAIN means the decoder needs more packets before it can give a picture. Anything else
        // ends the search, including the end-of-stream answer after draining.
        if (received != AVERROR(EAGAIN)) {
            return nullptr;
        }
    }
    return nullptr;
}

// Opens the container, decodes one picture, then scales and converts it in one pass and turns it
// last. The format context must outlive the stream pointer, which is still read for the rotation
// at the end.
RasterPicture videoPicture(const std::filesystem::path& file, int maxEdge, const std::stop_token& stop) {
    quietFFmpeg();
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, file.c_str(), nullptr, nullptr) < 0) {
        fail(file, "video open");
    }
    // Owned only from here on: when opening fails, avformat_open_input leaves nothing to close.
    std::unique_ptr<AVFormatContext, FormatClose> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        fail(file, "video streams");
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || codec == nullptr) {
        fail(file, "video stream");
    }
    const AVStream* video = format->streams[stream];
    // The size the container declares is checked before a decoder is set up for it. The decoded
    // frame is checked again below, as its size may differ.
    if (!fitsPixelBudget(video->codecpar->width, video->codecpar->height)) {
        fail(file, "video size");
    }
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), video->codecpar) < 0) {
        fail(file, "video decoder");
    }
    // Frame threading delays output by a picture per extra thread; with one thread the first
    // picture needs fewer packets.
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        fail(file, "video decoder");
    }
    const auto frame = firstFrame(format.get(), decoder.get(), stream, stop);
    if (!frame || !fitsPixelBudget(frame->width, frame->height)) {
        fail(file, "video frame");
    }
    // The displayed shape: stored size times the sample aspect ratio, fitted into maxEdge.
    double displayWidth = frame->width;
    // The frame's own ratio wins over the stream's. A numerator of 0 means unknown, and if both
    // are unknown the pixels are taken as square.
    const AVRational aspect =
        frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : video->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) {
        displayWidth *= av_q2d(aspect);
    }
    if (!std::isfinite(displayWidth) || displayWidth < 1 || displayWidth > kMaxImageEdge) {
        fail(file, "video aspect");
    }
    // Capped at 1, so small videos are not enlarged. For 720x576 at 16:11 the display width is
    // 1047.3; with maxEdge 512 the scale is 0.489 and the result 512x282.
    const double scale = std::min(1.0, maxEdge / std::max(displayWidth, static_cast<double>(frame->height)));
    const int width = std::max(1, static_cast<int>(std::lround(displayWidth * scale)));
    // At least 1, because a very flat picture would round to nothing: 4000x2 fitted into 100 has a
    // height of 0.05.
    const int height = std::max(1, static_cast<int>(std::lround(frame->height * scale)));
    std::unique_ptr<SwsContext, ScalerFree> scaler(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width, height,
                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) {
        fail(file, "video scale");
    }
    RasterPicture picture = blank(width, height);
    // RGBA is a packed format, so it uses the first plane alone. The scaler writes straight into
    // the picture, whose rows are width * 4 bytes.
    uint8_t* destination[4] = {picture.rgba.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {width * 4, 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, destination, strides) !=
        height) {
        fail(file, "video scale");
    }
    // Turning after scaling moves fewer pixels, and swapping the sides keeps both within maxEdge.
    return rotated(std::move(picture), displayRotation(video));
}

} // namespace

RasterPicture rotated(RasterPicture picture, int clockwiseDegrees) {
    // Other angles, 0 and negative ones included, return the picture unchanged.
    if (clockwiseDegrees != 90 && clockwiseDegrees != 180 && clockwiseDegrees != 270) {
        return picture;
    }
    const int width = picture.width;
    const int height = picture.height;
    RasterPicture turned = clockwiseDegrees == 180 ? blank(width, height) : blank(height, width);
    const std::uint8_t* in = picture.rgba.data();
    std::uint8_t* out = turned.rgba.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int toX = x;
            int toY = y;
            // In a picture 3 wide and 2 high, a 90 degree turn sends the top left pixel to (1, 0),
            // the top right of the 2x3 result. A 270 degree turn sends it to (0, 2), the bottom
            // left.
            if (clockwiseDegrees == 90) {
                toX = height - 1 - y;
                toY = x;
            } else if (clockwiseDegrees == 180) {
                toX = width - 1 - x;
                toY = height - 1 - y;
            } else {
                toX = y;
                toY = width - 1 - x;
            }
            // The target row length is turned.width, which is the old height after a quarter turn;
            // the source keeps the old width.
            std::memcpy(out + (static_cast<std::size_t>(toY) * turned.width + toX) * 4,
                        in + (static_cast<std::size_t>(y) * width + x) * 4, 4);
        }
    }
    return turned;
}

RasterPicture render(const std::filesystem::path& file, int maxEdge, const std::stop_token& stop) {
    // Clamped first, so the renderers can divide and scale by it: zero or a negative edge becomes
    // 1.
    maxEdge = std::clamp(maxEdge, 1, PictureProviding::kMaxPictureEdge);
    checkCancellation(stop);
    std::error_code error;
    // With an error_code, a missing or unreachable path gives false instead of a filesystem
    // exception, so callers get the same error type as for a broken picture.
    if (!std::filesystem::is_regular_file(file, error)) {
        fail(file, "not a file");
    }
    switch (mediaKindForFile(file)) {
    case MediaKind::image:
        return imagePicture(file, maxEdge, stop);
    case MediaKind::pdf:
        return pdfPicture(file, maxEdge, stop);
    case MediaKind::video:
        return videoPicture(file, maxEdge, stop);
    case MediaKind::other:
        break;
    }
    throw QuilloryError::imageDecodingFailed(file.filename().string(), "kind");
}

} // namespace quillory::FilePictureRenderer
