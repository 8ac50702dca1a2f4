// SPDX-License-Identifier: GPL-3.0-or-later
// Converts decoded frames to what an encoder takes: scaled, in the wanted pixel format, optionally turned
// upright. Phone HDR footage (10-bit HLG or PQ) is tone-mapped to 8-bit BT.709 on the way; simply
// reinterpreting its values as SDR gives the washed-out grey picture users complain about. SDR frames keep
// their colour description.
#pragma once

#include "Video/FFmpegHandles.h"

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace quillory {

class VideoFrameFilter {
public:
    enum class Turn { none, clockwise, counterClockwise, halfTurn };

    VideoFrameFilter(const AVCodecContext& decoder, AVRational timeBase, int width, int height, AVPixelFormat format,
                     Turn turn, const std::string& stage);

    // Hands one decoded frame to the graph (nullptr ends the stream).
    void push(AVFrame* frame);
    // The next converted frame into `frame`; false when none is ready yet or the stream has ended.
    [[nodiscard]] bool pull(AVFrame* frame);

    // True for transfer functions of high-dynamic-range video (PQ, HLG).
    [[nodiscard]] static bool isHighDynamicRange(AVColorTransferCharacteristic transfer);
    // The filter chain used between the source and the scaler (empty for SDR sources).
    [[nodiscard]] static std::string toneMappingChain(const AVCodecContext& decoder);

private:
    ffmpeg::FilterGraph graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    std::string stage_;
};

} // namespace quillory
