// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThumbnailDecoder.h"

#include "MediaKind.h"
#include "PixelBudget.h"
#include "VipsRuntime.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <poppler-document.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace quillory {
namespace {

// A video whose first picture is not found within this many packets gives no thumbnail.
constexpr int kMaxVideoPacketsRead = 600;

// Works in two passes: the header is checked against the pixel budget first, then vips_thumbnail
// shrinks the file and the result is brought step by step to four 8-bit bands, the layout QImage's
// RGBA8888 expects. Each failing path clears libvips' error buffer where a libvips call failed,
// because that buffer otherwise keeps growing across calls.
std::optional<QImage> imageThumbnail(const std::filesystem::path& path, int maxEdge) {
    ensureVipsStarted();
    const std::string file = path.string();
    // The header alone tells whether the picture fits the budget; a decompression bomb stops here.
    VipsImageHandle header(vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header ||
        !fitsPixelBudget(vips_image_get_width(header.get()), vips_image_get_height(header.get()))) {
        vips_error_clear();
        return std::nullopt;
    }
    // The header image is released before the real load: vips_thumbnail opens the file again by
    // name, as it has to choose the loader's own shrink factor at opening.
    header.reset();
    VipsImage* out = nullptr;
    // Width and height are both maxEdge, so the longer side decides; VIPS_SIZE_DOWN leaves a
    // smaller picture at its own size. With fail_on at error level, a damaged file gives no
    // thumbnail instead of a partly filled one.
    if (vips_thumbnail(file.c_str(), &out, maxEdge, "height", maxEdge, "size", VIPS_SIZE_DOWN, "fail_on",
                       VIPS_FAIL_ON_ERROR, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    VipsImageHandle image(out);
    // Runs one operation and makes its output the current image. The old handle can be dropped at
    // once, since a libvips image holds its own references to the images it is computed from. On
    // failure the current image stays as it was and the caller gives up.
    const auto step = [&image](auto&& operation) {
        VipsImage* next = nullptr;
        if (operation(image.get(), &next) != 0) {
            vips_error_clear();
            return false;
        }
        image.reset(next);
        return true;
    };
    // The order of the conversions matters: going to sRGB first turns grey or CMYK into three
    // colour bands, so the band counts below can be read as colour plus extras, and the cast to 8
    // bits comes before the alpha band, where 255 means opaque.
    if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB &&
        !step([](VipsImage* in, VipsImage** result) {
            return vips_colourspace(in, result, VIPS_INTERPRETATION_sRGB, nullptr);
        })) {
        return std::nullopt;
    }
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
        !step([](VipsImage* in, VipsImage** result) { return vips_cast_uchar(in, result, nullptr); })) {
        return std::nullopt;
    }
    if (vips_image_get_bands(image.get()) == 3 && !step([](VipsImage* in, VipsImage** result) {
            return vips_bandjoin_const1(in, result, 255, nullptr);
        })) {
        return std::nullopt;
    }
    if (vips_image_get_bands(image.get()) > 4 && !step([](VipsImage* in, VipsImage** result) {
            return vips_extract_band(in, result, 0, "n", 4, nullptr);
        })) {
        return std::nullopt;
    }
    // Catches what the steps above leave alone, such as an image already tagged sRGB with only one
    // or two bands.
    if (vips_image_get_bands(image.get()) != 4) {
        return std::nullopt;
    }
    const int width = vips_image_get_width(image.get());
    const int height = vips_image_get_height(image.get());
    size_t length = 0;
    // libvips computes lazily, so this call may be the one that decodes the pixels, and a damaged
    // file can still fail here. The length must be exactly width × height × 4, as the row copies
    // below read that much.
    VipsBuffer pixels(vips_image_write_to_memory(image.get(), &length));
    if (!pixels || length != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        vips_error_clear();
        return std::nullopt;
    }
    QImage result(width, height, QImage::Format_RGBA8888);
    if (result.isNull()) {
        return std::nullopt;
    }
    const auto* source = static_cast<const uchar*>(pixels.get());
    for (int y = 0; y < height; ++y) {
        std::memcpy(result.scanLine(y), source + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                    static_cast<size_t>(width) * 4);
    }
    return result;
}

// Renders page one so that its longer side comes to about maxEdge. Unlike images and videos, a
// small page is enlarged, since it is drawn at whatever resolution is asked for.
std::optional<QImage> pdfThumbnail(const std::filesystem::path& path, int maxEdge) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path.string()));
    if (!document || document->is_locked() || document->pages() < 1) {
        return std::nullopt;
    }
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) {
        return std::nullopt;
    }
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double width = box.width();
    double height = box.height();
    if (page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape) {
        std::swap(width, height);
    }
    // Written as negated comparisons so that a NaN size is refused together with empty and tiny
    // pages; the division below then has a divisor of at least 1.
    if (!(width >= 1) || !(height >= 1)) {
        return std::nullopt;
    }
    // Page sizes are in points, 72 to the inch, so 72 dpi gives one pixel per point. An A4 page of
    // 595 × 842 points at maxEdge 512 has a scale of about 0.608 and is rendered at about 43.8
    // dpi, roughly 362 × 512 pixels.
    const double scale = maxEdge / std::max(width, height);
    const double dpi = 72.0 * scale;
    poppler::page_renderer renderer;
    renderer.set_paper_color(0xffffffff);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image bitmap = renderer.render_page(page.get(), dpi, dpi);
    // The two extra pixels leave room for rounding in the renderer; a bitmap larger than that is
    // refused before it is copied.
    if (!bitmap.is_valid() || bitmap.format() != poppler::image::format_argb32 || bitmap.width() < 1 ||
        bitmap.height() < 1 || bitmap.width() > maxEdge + 2 || bitmap.height() > maxEdge + 2) {
        return std::nullopt;
    }
    QImage result(bitmap.width(), bitmap.height(), QImage::Format_ARGB32);
    if (result.isNull()) {
        return std::nullopt;
    }
    // Copied row by row, as poppler's row length in bytes need not be the width times four.
    for (int y = 0; y < bitmap.height(); ++y) {
        std::memcpy(result.scanLine(y),
                    bitmap.const_data() + static_cast<std::ptrdiff_t>(y) * bitmap.bytes_per_row(),
                    static_cast<size_t>(bitmap.width()) * 4);
    }
    return result;
}

// The deleters let unique_ptr own FFmpeg's objects. Most FFmpeg free functions take the address of
// a pointer and set it to null; here that is the deleter's own parameter, so the unique_ptr is not
// touched.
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

// The rotation a player applies to the stream, in degrees clockwise (0, 90, 180 or 270).
int displayRotation(const AVStream* stream) {
    size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    // The display matrix is 3 × 3 integers; a shorter block would be read past its end.
    if (matrix == nullptr || size < 9 * sizeof(int32_t)) {
        return 0;
    }
    const double counterClockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(counterClockwise)) {
        return 0;
    }
    // FFmpeg gives the angle counterclockwise, so the sign is flipped and the angle rounded to the
    // nearest quarter turn. For 90 that is -1 turn; C++'s remainder keeps the sign, hence the
    // added 4: (-1 + 4) % 4 = 3, which gives 270 clockwise.
    const int quarterTurns = static_cast<int>(std::lround(-counterClockwise / 90.0));
    return ((quarterTurns % 4) + 4) % 4 * 90;
}

// Decodes the stream's first picture, reading at most kMaxVideoPacketsRead packets.
std::unique_ptr<AVFrame, FrameFree> firstFrame(AVFormatContext* format, AVCodecContext* decoder, int stream) {
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame) {
        return nullptr;
    }
    bool flushed = false;
    // Packets of other streams count towards the limit too, so a file with much audio before its
    // first picture still ends in bounded time.
    for (int read = 0; read < kMaxVideoPacketsRead && !flushed; ++read) {
        const int status = av_read_frame(format, packet.get());
        if (status < 0) {
            avcodec_send_packet(decoder, nullptr); // end of file: drain what the decoder holds
            flushed = true;
        } else if (packet->stream_index == stream) {
            const int sent = avcodec_send_packet(decoder, packet.get());
            // The decoder keeps its own reference to the data, and the packet must be emptied
            // before the next av_read_frame fills it again.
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
        // EAGAIN means the decoder needs more packets before it can give a picture, so reading
        // goes on; any other code, including end of stream after the drain, ends the search.
        if (received != AVERROR(EAGAIN)) {
            return nullptr;
        }
    }
    return nullptr;
}

// Opens the container, picks its best video stream, decodes one frame, then scales and rotates it.
// The format context is declared first and so is freed last, after the decoder and the frame; the
// stream pointer used up to the end belongs to it.
std::optional<QImage> videoThumbnail(const std::filesystem::path& path, int maxEdge) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    std::unique_ptr<AVFormatContext, FormatClose> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return std::nullopt;
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || codec == nullptr) {
        return std::nullopt;
    }
    const AVStream* video = format->streams[stream];
    // The declared size is checked before a decoder is opened; the decoded frame is checked again
    // below, because its real size can differ from what the container declares.
    if (!fitsPixelBudget(video->codecpar->width, video->codecpar->height)) {
        return std::nullopt;
    }
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), video->codecpar) < 0) {
        return std::nullopt;
    }
    // Frame threading would hold back pictures until several packets are in, and only one picture
    // is wanted here.
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return std::nullopt;
    }
    const auto frame = firstFrame(format.get(), decoder.get(), stream);
    if (!frame || !fitsPixelBudget(frame->width, frame->height)) {
        return std::nullopt;
    }
    // The displayed shape: stored size times the sample aspect ratio, fitted into maxEdge.
    double displayWidth = frame->width;
    // The frame's own aspect ratio wins over the stream's; a numerator of 0 means unknown, and
    // with neither known the pixels count as square.
    const AVRational aspect =
        frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : video->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) {
        displayWidth *= av_q2d(aspect);
    }
    // A 720 × 576 frame with 16:15 pixels is shown 768 wide; at maxEdge 256 the scale is 1/3 and
    // the result 256 × 192. The lower bound of 1 keeps a very thin picture from rounding to a side
    // of zero.
    const double scale = std::min(1.0, maxEdge / std::max(displayWidth, static_cast<double>(frame->height)));
    const int width = std::max(1, static_cast<int>(std::lround(displayWidth * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(frame->height * scale)));
    std::unique_ptr<SwsContext, ScalerFree> scaler(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width, height,
                       AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) {
        return std::nullopt;
    }
    QImage result(width, height, QImage::Format_RGBA8888);
    if (result.isNull()) {
        return std::nullopt;
    }
    // RGBA is a packed format, so only the first plane is used.
    uint8_t* destination[4] = {result.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(result.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, destination, strides) !=
        height) {
        return std::nullopt;
    }
    // Rotating after scaling is enough: both sides are within maxEdge already, and a quarter turn
    // merely swaps them. QTransform turns clockwise on screen, as displayRotation counts.
    if (const int rotation = displayRotation(video); rotation != 0) {
        result = result.transformed(QTransform().rotate(rotation));
    }
    return result;
}

} // namespace

// Picks the decoder by the file's media kind. The edge is clamped first, so 0 or a negative value
// becomes 1 and the decoders can divide and allocate by it.
std::optional<QImage> decodeThumbnail(const std::filesystem::path& path, int maxEdge) {
    maxEdge = std::clamp(maxEdge, 1, kMaxThumbnailEdge);
    std::error_code error;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    // Directories, pipes and devices stop here too; opening a pipe could block the worker.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    switch (mediaKindForFile(path)) {
    case MediaKind::image:
        return imageThumbnail(path, maxEdge);
    case MediaKind::pdf:
        return pdfThumbnail(path, maxEdge);
    case MediaKind::video:
        return videoThumbnail(path, maxEdge);
    case MediaKind::other:
        break;
    }
    return std::nullopt;
}

} // namespace quillory
