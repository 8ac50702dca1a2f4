// SPDX-License-Identifier: GPL-3.0-or-later
#include "Video/VideoSourceInfo.h"

#include "Cancellation.h"
#include "PixelBudget.h"
#include "QuilloryError.h"
#include "Video/FFmpegHandles.h"

#include <cmath>

extern "C" {
#include <libavutil/display.h>
}

namespace quillory {
namespace {

// Reads a video's container and stream headers into a VideoSourceInfo and refuses sources whose
// duration or frame size is out of bounds. loadVideoSourceInfo opens the input, picks the first
// video and audio streams and fills the fields through the small helpers, which fall back to 0 or
// the identity transform when a value is missing. Its checks come last, so a missing duration ends
// in an error while an unknown frame rate or bit rate is passed on as 0.
double durationOf(const AVFormatContext* context, const AVStream* video) {
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0) {
        return static_cast<double>(context->duration) / AV_TIME_BASE;
    }
    // The stream counts in its own time base: 1152000 ticks of 1/90000 s are 12.8 seconds.
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
        return static_cast<double>(video->duration) * av_q2d(video->time_base);
    }
    return 0;
}

double frameRateOf(const AVStream* video) {
    // The average rate is preferred; an unset one such as 0/0 is skipped, which also keeps av_q2d
    // from dividing by zero.
    for (const AVRational rate : {video->avg_frame_rate, video->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0) {
            return av_q2d(rate);
        }
    }
    return 0;
}

} // namespace

AffineTransform displayTransform(const AVStream* stream) {
    size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (matrix == nullptr || size < 9 * sizeof(int32_t)) {
        return {};
    }
    // Same row-vector layout as the track header: a b u / c d v / tx ty w, the first two columns in 16.16.
    constexpr double kOne = 65536.0;
    // Entries 2, 5 and 8 are left out because they hold u, v and w. A matrix starting 0, 65536, 0,
    // -65536, 0 gives a=0, b=1, c=-1, d=0, a quarter turn.
    return AffineTransform{matrix[0] / kOne, matrix[1] / kOne, matrix[3] / kOne,
                           matrix[4] / kOne, matrix[6] / kOne, matrix[7] / kOne};
}

VideoSourceInfo loadVideoSourceInfo(const std::filesystem::path& input, const std::string& fileName,
                                    std::stop_token stop) {
    const ffmpeg::InterruptToken interrupt(stop);
    int error = 0;
    const ffmpeg::InputContext context = ffmpeg::openInput(input, interrupt, error);
    // Cancellation is checked before the null test, so that an interrupted open is not reported as
    // an unreadable file.
    checkCancellation(stop);
    if (!context) {
        throw QuilloryError::fileNotReadable(fileName);
    }
    const int videoIndex = ffmpeg::firstVideoStream(context.get());
    if (videoIndex < 0) {
        throw QuilloryError::videoHasNoVideoTrack();
    }
    const AVStream* video = context->streams[videoIndex];
    const int audioIndex = ffmpeg::firstAudioStream(context.get());

    VideoSourceInfo info;
    info.durationSeconds = durationOf(context.get(), video);
    // This is the stored size; a quarter turn is not applied here but left to preferredTransform.
    info.naturalSize = {static_cast<double>(video->codecpar->width), static_cast<double>(video->codecpar->height)};
    info.preferredTransform = displayTransform(video);
    info.sourceFrameRate = frameRateOf(video);
    info.sourceVideoBitrate = video->codecpar->bit_rate > 0 ? static_cast<double>(video->codecpar->bit_rate) : 0;
    info.hasAudio = audioIndex >= 0;
    // Only 48000 is kept; 32000, for example, becomes 44100, as does a source without audio.
    info.audioSampleRate = info.hasAudio && context->streams[audioIndex]->codecpar->sample_rate == 48000 ? 48000 : 44100;

    const bool durationUsable = std::isfinite(info.durationSeconds) && info.durationSeconds > 0 &&
                                info.durationSeconds <= kMaximumVideoDurationSeconds;
    const std::int64_t width = video->codecpar->width;
    const std::int64_t height = video->codecpar->height;
    if (!durationUsable || width <= 0 || height <= 0) {
        throw QuilloryError::fileNotReadable(fileName);
    }
    // The edges are tested first, so the product is formed only from bounded sides. A long, narrow
    // frame has to satisfy both limits.
    if (width > kMaximumVideoEdge || height > kMaximumVideoEdge ||
        width * height > kMaxVideoFrameWidth * kMaxVideoFrameHeight) {
        throw QuilloryError::fileTooLarge(fileName, {SizeLimit::videoFrame, width, height});
    }
    return info;
}

} // namespace quillory
