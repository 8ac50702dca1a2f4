// SPDX-License-Identifier: GPL-3.0-or-later
#include "Video/VideoGIFMaker.h"

#include "Cancellation.h"
#include "QuilloryError.h"
#include "Video/FFmpegHandles.h"
#include "Video/ScopedOutputFile.h"
#include "Video/VideoFrameFilter.h"
#include "Video/VideoSourceInfo.h"

#include <cgif.h>
#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace quillory {
namespace {

// A requested time may be served by a frame up to half a GIF frame late.
constexpr double kToleranceSeconds = 1.0 / 24.0;
// Time stamps in a stream's own time base land a rounding error away from the requested times.
constexpr double kTimeSlack = 0.000001;
constexpr double kProgressShare = 0.95;
// A GIF's size is mostly the compressed palette indices, and noise in them (many near-identical colours,
// dithering that changes from frame to frame) defeats both the compression and cgif's reuse of unchanged
// pixels. Measured on generated clips, 128 colours remapped without dithering give no lower SSIM than 255
// colours with full dithering at about a quarter fewer bytes. Fewer than 256 also leaves the entry free that
// cgif needs for the transparent colour.
constexpr int kPaletteColours = 128;
constexpr float kDitheringLevel = 0.0f;
// libimagequant trades palette search effort for time (1 slowest ... 10 fastest); the default (4) costs
// several times the decoding and scaling of a frame.
constexpr int kQuantizerSpeed = 8;

struct LiqAttrDeleter {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct LiqImageDeleter {
    void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct LiqResultDeleter {
    void operator()(liq_result* result) const { liq_result_destroy(result); }
};
struct CGIFDeleter {
    void operator()(CGIF* gif) const { cgif_close(gif); }
};

// One source frame in GIF form: palette indices and the palette (RGB triplets).
struct IndexedFrame {
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> palette;
};

VideoFrameFilter::Turn turnFor(const AffineTransform& transform) {
    if (transform.isQuarterTurn()) {
        // b > 0: the stored top row ends up as the right-hand column, a clockwise turn.
        return transform.b > 0 ? VideoFrameFilter::Turn::clockwise : VideoFrameFilter::Turn::counterClockwise;
    }
    if (transform.a < 0 && transform.d < 0) {
        return VideoFrameFilter::Turn::halfTurn;
    }
    return VideoFrameFilter::Turn::none;
}

class GIFWriter {
public:
    GIFWriter(const std::filesystem::path& input, const VideoSourceInfo& info, const std::filesystem::path& output,
              const ProgressHandler& progress, std::stop_token stop)
        : input_(input), info_(info), progress_(progress), stop_(std::move(stop)), interrupt_(stop_), file_(output) {}

    void run() {
        const bool quarterTurn = info_.preferredTransform.isQuarterTurn();
        const double displayWidth = std::fabs(quarterTurn ? info_.naturalSize.height : info_.naturalSize.width);
        const double displayHeight = std::fabs(quarterTurn ? info_.naturalSize.width : info_.naturalSize.height);
        std::tie(width_, height_) = gifPixelSize(displayWidth, displayHeight);
        frameCount_ = gifFrameCount(info_.durationSeconds);

        openSource();
        openDestination();
        openQuantizer();
        decode();
        checkCancellation(stop_);
        if (!latest_) {
            throw QuilloryError::encodingFailed("gif: no frames");
        }
        // The source ended early: the last picture stands for the rest.
        while (added_ < frameCount_) {
            addFrame(false);
        }
        CGIF* gif = gif_.release();
        if (cgif_close(gif) != CGIF_OK) {
            throw QuilloryError::encodingFailed("gif: finalize");
        }
        file_.keep();
    }

private:
    void openSource() {
        int error = 0;
        input_context_ = ffmpeg::openInput(input_, interrupt_, error);
        checkCancellation(stop_);
        if (!input_context_) {
            throw QuilloryError::fileNotReadable(input_.filename().string());
        }
        videoIndex_ = ffmpeg::firstVideoStream(input_context_.get());
        if (videoIndex_ < 0) {
            throw QuilloryError::videoHasNoVideoTrack();
        }
        const AVStream* stream = input_context_->streams[videoIndex_];
        videoStart_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        timeBase_ = stream->time_base;
        decoder_ = ffmpeg::openDecoder(stream, "gif: first frame");
        filter_.emplace(*decoder_, timeBase_, static_cast<int>(width_), static_cast<int>(height_), AV_PIX_FMT_RGBA,
                        turnFor(info_.preferredTransform), "gif: first frame");
    }

    void openDestination() {
        CGIF_Config config{};
        const std::string path = file_.path().string();
        config.path = path.c_str();
        config.attrFlags = CGIF_ATTR_IS_ANIMATED | CGIF_ATTR_NO_GLOBAL_TABLE;
        config.width = static_cast<std::uint16_t>(width_);
        config.height = static_cast<std::uint16_t>(height_);
        config.numLoops = CGIF_INFINITE_LOOP;
        gif_.reset(cgif_newgif(&config));
        if (!gif_) {
            throw QuilloryError::encodingFailed("gif: destination");
        }
    }

    void openQuantizer() {
        attr_.reset(liq_attr_create());
        if (!attr_ || liq_set_max_colors(attr_.get(), kPaletteColours) != LIQ_OK ||
            liq_set_speed(attr_.get(), kQuantizerSpeed) != LIQ_OK) {
            throw QuilloryError::encodingFailed("gif: destination");
        }
    }

    // Frames arrive in presentation order. Requested time i/12 is served by the latest frame shown at or
    // before it (within the tolerance); a request that no new frame reaches repeats the previous picture.
    void decode() {
        ffmpeg::Packet packet = ffmpeg::makePacket();
        bool ended = false;
        while (!ended && added_ < frameCount_) {
            checkCancellation(stop_);
            const int read = av_read_frame(input_context_.get(), packet.get());
            if (read == AVERROR_EOF) {
                ended = true;
                sendToDecoder(nullptr);
            } else if (read < 0) {
                checkCancellation(stop_);
                break; // a damaged tail: what was decoded so far stands, as for a frame that failed
            } else {
                if (packet->stream_index == videoIndex_) {
                    sendToDecoder(packet.get());
                }
                av_packet_unref(packet.get());
            }
        }
        if (!ended) {
            sendToDecoder(nullptr);
        }
    }

    void sendToDecoder(const AVPacket* packet) {
        const int sent = avcodec_send_packet(decoder_.get(), packet);
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR_EOF) {
            checkCancellation(stop_);
            return; // the decoder gave up: later requests repeat the last good picture
        }
        ffmpeg::Frame frame = ffmpeg::makeFrame();
        while (added_ < frameCount_) {
            const int received = avcodec_receive_frame(decoder_.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return;
            }
            if (received < 0) {
                continue;
            }
            takeFrame(frame.get());
            av_frame_unref(frame.get());
        }
    }

    [[nodiscard]] double requestedTime(std::int64_t index) const {
        return static_cast<double>(index) / kGIFFrameRate;
    }

    void takeFrame(AVFrame* frame) {
        const std::int64_t timestamp = frame->best_effort_timestamp;
        const double seconds = timestamp != AV_NOPTS_VALUE
                                   ? static_cast<double>(timestamp - videoStart_) * av_q2d(timeBase_)
                                   : (latestSeconds_ + 1.0 / 1000);
        // Every request this frame comes after is served by the picture shown at that moment, the frame
        // before this one. Only a source whose first frame starts late uses a frame just after the request.
        bool isLatest = false;
        while (added_ < frameCount_ && seconds > requestedTime(added_) + kTimeSlack) {
            if (!latest_) {
                if (seconds > requestedTime(added_) + kToleranceSeconds) {
                    throw QuilloryError::encodingFailed("gif: first frame");
                }
                setLatest(frame, seconds);
                isLatest = true;
            }
            addFrame(true);
        }
        if (added_ < frameCount_ && !isLatest) {
            setLatest(frame, seconds);
        }
    }

    void setLatest(AVFrame* frame, double seconds) {
        latestSeconds_ = seconds;
        latestFrame_ = ffmpeg::makeFrame();
        ffmpeg::check(av_frame_ref(latestFrame_.get(), frame), "gif: first frame");
        latestIndexed_ = false;
        latest_ = true;
    }

    // Adds the latest picture for the next requested time.
    void addFrame(bool reportProgress) {
        checkCancellation(stop_);
        if (!latestIndexed_) {
            indexed_ = quantize(convert(latestFrame_.get()));
            latestIndexed_ = true;
        }
        CGIF_FrameConfig config{};
        config.pLocalPalette = indexed_.palette.data();
        config.numLocalPaletteEntries = static_cast<std::uint16_t>(indexed_.palette.size() / 3);
        config.pImageData = indexed_.indices.data();
        config.attrFlags = CGIF_FRAME_ATTR_USE_LOCAL_TABLE;
        config.genFlags = CGIF_FRAME_GEN_USE_TRANSPARENCY | CGIF_FRAME_GEN_USE_DIFF_WINDOW;
        config.delay = static_cast<std::uint16_t>(gifFrameDelayCentiseconds(added_));
        if (cgif_addframe(gif_.get(), &config) != CGIF_OK) {
            throw QuilloryError::encodingFailed("gif: finalize");
        }
        ++added_;
        if (reportProgress) {
            const double value =
                std::clamp(std::min(static_cast<double>(added_) / static_cast<double>(frameCount_), 1.0) *
                               kProgressShare,
                           0.0, 1.0);
            if (value - lastReported_ >= 0.01) {
                lastReported_ = value;
                if (progress_) {
                    progress_(value);
                }
            }
        }
    }

    std::vector<std::uint8_t> convert(AVFrame* frame) {
        filter_->push(frame);
        ffmpeg::Frame converted = ffmpeg::makeFrame();
        if (!filter_->pull(converted.get())) {
            throw QuilloryError::encodingFailed("gif: first frame");
        }
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width_ * height_ * 4));
        for (std::int64_t row = 0; row < height_; ++row) {
            std::copy_n(converted->data[0] + row * converted->linesize[0], width_ * 4,
                        rgba.begin() + row * width_ * 4);
        }
        return rgba;
    }

    IndexedFrame quantize(std::vector<std::uint8_t> rgba) {
        const std::unique_ptr<liq_image, LiqImageDeleter> image(liq_image_create_rgba(
            attr_.get(), rgba.data(), static_cast<int>(width_), static_cast<int>(height_), 0));
        if (!image) {
            throw QuilloryError::encodingFailed("gif: palette");
        }
        liq_result* rawResult = nullptr;
        if (liq_image_quantize(image.get(), attr_.get(), &rawResult) != LIQ_OK) {
            throw QuilloryError::encodingFailed("gif: palette");
        }
        const std::unique_ptr<liq_result, LiqResultDeleter> result(rawResult);
        if (liq_set_dithering_level(result.get(), kDitheringLevel) != LIQ_OK) {
            throw QuilloryError::encodingFailed("gif: palette");
        }
        IndexedFrame indexed;
        indexed.indices.resize(rgba.size() / 4);
        if (liq_write_remapped_image(result.get(), image.get(), indexed.indices.data(), indexed.indices.size()) !=
            LIQ_OK) {
            throw QuilloryError::encodingFailed("gif: palette");
        }
        const liq_palette* palette = liq_get_palette(result.get());
        for (unsigned i = 0; i < palette->count; ++i) {
            indexed.palette.insert(indexed.palette.end(),
                                   {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
        }
        return indexed;
    }

    const std::filesystem::path& input_;
    const VideoSourceInfo& info_;
    const ProgressHandler& progress_;
    const std::stop_token stop_;
    const ffmpeg::InterruptToken interrupt_;
    ScopedOutputFile file_; // declared first among the outputs: the GIF is closed before it would be removed
    std::unique_ptr<CGIF, CGIFDeleter> gif_;
    std::unique_ptr<liq_attr, LiqAttrDeleter> attr_;
    ffmpeg::InputContext input_context_;
    ffmpeg::CodecContext decoder_;
    std::optional<VideoFrameFilter> filter_;
    int videoIndex_ = -1;
    std::int64_t videoStart_ = 0;
    AVRational timeBase_{1, 1};
    std::int64_t width_ = 1;
    std::int64_t height_ = 1;
    std::int64_t frameCount_ = 1;
    std::int64_t added_ = 0;
    double lastReported_ = -1;
    bool latest_ = false;
    bool latestIndexed_ = false;
    double latestSeconds_ = 0;
    ffmpeg::Frame latestFrame_;
    IndexedFrame indexed_;
};

} // namespace

std::pair<std::int64_t, std::int64_t> gifPixelSize(double width, double height) {
    const auto usable = [](double side) { return std::isfinite(side) ? std::max(side, 1.0) : 1.0; };
    const double w = usable(width);
    const double h = usable(height);
    const double scale = std::min(kGIFLongSide / std::max(w, h), 1.0);
    // Both sides end at most at 640, so the rounding stays far inside the integer range.
    return {std::max<std::int64_t>(1, std::lround(w * scale)), std::max<std::int64_t>(1, std::lround(h * scale))};
}

std::int64_t gifFrameCount(double duration) {
    if (!(duration >= 0)) {
        return 1;
    }
    const double frames = std::ceil(std::min(duration, kGIFLongestSeconds) * kGIFFrameRate - 0.000001);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(frames));
}

int gifFrameDelayCentiseconds(std::int64_t index) {
    // round(k · 100 / 12), halves away from zero, in integers.
    const auto boundary = [](std::int64_t k) { return (k * 100 + 6) / 12; };
    const std::int64_t i = index % kGIFFrameRate; // the pattern repeats every second
    return static_cast<int>(boundary(i + 1) - boundary(i));
}

StagedOutput makeGIF(const std::filesystem::path& input, const std::filesystem::path& workFolder,
                     const ProgressHandler& progress, std::stop_token stop) {
    const VideoSourceInfo info = loadVideoSourceInfo(input, input.filename().string(), stop);
    checkCancellation(stop);
    const auto output = stagedFileURL(workFolder, "gif");
    GIFWriter(input, info, output, progress, stop).run();
    StagedOutput staged{output, "gif", {}};
    if (info.durationSeconds > kGIFLongestSeconds) {
        // The duration is bounded by the loader, so the rounding is defined.
        staged.metadata[ArtifactMetadataKey::truncatedSeconds] = std::to_string(std::lround(info.durationSeconds));
    }
    return staged;
}

} // namespace quillory
