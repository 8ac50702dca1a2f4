// SPDX-License-Identifier: GPL-3.0-or-later
#include "Video/VideoEncodingPass.h"

#include "Cancellation.h"
#include "QuilloryError.h"
#include "Video/FFmpegHandles.h"
#include "Video/FrameThinner.h"
#include "Video/ScopedOutputFile.h"
#include "Video/VideoFrameFilter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <optional>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace quillory {
namespace {

// Transcodes one input into an MP4 with H.264 video and, when the plan asks for sound, AAC audio.
// transcode builds one EncodingPass and runs it once: set-up opens the decoders, encoders and
// output, the pump takes packets of the chosen streams through decoder, filter or resampler,
// encoder and muxer, and the finish checks that the source was read to its end and closes the
// file. Both streams are timed from one common origin, and the frame and packet members are reused
// throughout. The output file is removed again unless the finish succeeds.
struct DictionaryDeleter {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

// Converts a rate for FFmpeg fields of type int. Zero, negative values and NaN give 0 and anything
// from INT_MAX upwards gives INT_MAX, because casting an out-of-range double is undefined.
int clampToInt(double value) {
    if (!(value > 0)) {
        return 0;
    }
    return value >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

// One transcode from start to end. The object holds state of a single run, such as the last
// timestamps and the output context, so it is not meant to be run twice.
class EncodingPass {
public:
    EncodingPass(const std::filesystem::path& input, const VideoSourceInfo& source, const VideoEncodingPlan& plan,
                 bool strictRate, const std::filesystem::path& output, const PassProgress& progress,
                 std::stop_token stop)
        : input_(input), source_(source), plan_(plan), strictRate_(strictRate), output_(output), progress_(progress),
          stop_(std::move(stop)), interrupt_(stop_), remover_(output),
          thinner_(source.sourceFrameRate, plan.frameRate) {}

    // The order is fixed: the muxer accepts packets only after setUp has written the header, and
    // finish can write the trailer only after pump has flushed both encoders.
    void run() {
        setUp();
        pump();
        finish();
    }

private:
    // A failed FFmpeg call while a stop is pending is the cancellation, not a failure of the pass.
    [[noreturn]] void fail(const std::string& stage, int code) {
        // The interrupt callback makes blocked I/O return an error code, so the stop has to be
        // looked at before that code is turned into a message. The stage text is joined without a
        // separator and therefore ends in a space.
        checkCancellation(stop_);
        throw QuilloryError::encodingFailed(stage + ffmpeg::errorText(code));
    }
    // Inside the class this hides ffmpeg::check, which knows nothing of the stop token.
    void check(int code, const std::string& stage) {
        if (code < 0) {
            fail(stage, code);
        }
    }
    // Writing the output: a full disk, a read-only one or a refused folder is the user's to fix and is said
    // as such, not as an encoding failure.
    void checkWrite(int code, const std::string& stage) {
        if (code >= 0) {
            return;
        }
        checkCancellation(stop_);
        for (const int cause : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM}) {
            if (code == AVERROR(cause)) {
                throw QuilloryError::outputWriteFailed(output_.filename().string(), cause);
            }
        }
        fail(stage, code);
    }

    // Opens everything in order of dependence: the decoder supplies colour and aspect data for the
    // encoder, the container says whether the encoders need global headers, and all output streams
    // must exist before the header is written. The output file itself is opened late, after the
    // codecs have been accepted.
    void setUp() {
        int error = 0;
        input_context_ = ffmpeg::openInput(input_, interrupt_, error);
        if (!input_context_) {
            fail("video: reader/writer setup ", error);
        }
        videoIndex_ = ffmpeg::firstVideoStream(input_context_.get());
        if (videoIndex_ < 0) {
            throw QuilloryError::videoHasNoVideoTrack();
        }
        AVStream* videoStream = input_context_->streams[videoIndex_];
        // A stream without a declared start counts as starting at 0.
        videoStart_ = videoStream->start_time != AV_NOPTS_VALUE ? videoStream->start_time : 0;
        videoTimeBase_ = videoStream->time_base;
        videoDecoder_ = ffmpeg::openDecoder(videoStream, "video: reader output");

        AVFormatContext* rawOutput = nullptr;
        check(avformat_alloc_output_context2(&rawOutput, nullptr, "mp4", output_.c_str()), "video: reader/writer setup ");
        output_context_.reset(rawOutput);
        // Covers I/O that the muxer starts itself; the file opened below receives the same
        // callback separately.
        output_context_->interrupt_callback = interrupt_.callback();

        setUpVideoEncoder();
        const int audioIndex = ffmpeg::firstAudioStream(input_context_.get());
        // Without an audio stream or an audio bitrate, audioEncoder_ stays null. The rest of the
        // pass uses that as its sign to ignore sound.
        if (audioIndex >= 0 && plan_.audioBitrate > 0) {
            setUpAudio(audioIndex);
        }
        // Both streams keep their place on the source's timeline: the one that starts first starts at 0, the
        // other as much later as it did in the source (phone and screen recordings often start the sound
        // after the picture). The muxer writes the edit list that says so.
        origin_ = av_rescale_q(videoStart_, videoTimeBase_, AV_TIME_BASE_Q);
        // Takes part only when the sound is encoded and its start is known. With video starting at
        // 0.10 s and sound at 0.05 s, origin_ is 50000 microseconds; in a 1/90000 time base
        // videoOrigin_ is 4500, so a first picture at 9000 gets time 4500, which is 0.05 s after
        // the sound.
        if (audioEncoder_ && audioStart_ != AV_NOPTS_VALUE) {
            origin_ = std::min(origin_, av_rescale_q(audioStart_, audioTimeBase_, AV_TIME_BASE_Q));
        }
        videoOrigin_ = av_rescale_q(origin_, AV_TIME_BASE_Q, videoTimeBase_);

        checkWrite(avio_open2(&output_context_->pb, output_.c_str(), AVIO_FLAG_WRITE,
                              &output_context_->interrupt_callback, nullptr),
                   "video: startWriting ");
        AVDictionary* rawOptions = nullptr;
        // faststart moves the index to the front of the file when the trailer is written, so
        // playback can begin before the whole file has been loaded.
        const int optionSet = av_dict_set(&rawOptions, "movflags", "+faststart", 0);
        std::unique_ptr<AVDictionary, DictionaryDeleter> options(rawOptions);
        check(optionSet, "video: startWriting ");
        // FFmpeg frees the dictionary it is given and puts one with the unused entries in its
        // place. Ownership is therefore released for the call and taken back right after it,
        // before the result can throw.
        rawOptions = options.release();
        const int header = avformat_write_header(output_context_.get(), &rawOptions);
        options.reset(rawOptions);
        checkWrite(header, "video: startWriting ");
    }

    void setUpVideoEncoder() {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr) {
            throw QuilloryError::encodingFailed("video: writer input no H.264 encoder");
        }
        videoEncoder_.reset(avcodec_alloc_context3(codec));
        if (!videoEncoder_) {
            throw std::bad_alloc();
        }
        AVCodecContext& encoder = *videoEncoder_;
        encoder.width = static_cast<int>(plan_.width);
        encoder.height = static_cast<int>(plan_.height);
        encoder.pix_fmt = AV_PIX_FMT_YUV420P;
        // The encoder counts in the source's time base, so variable frame spacing survives without
        // rounding to a fixed frame grid.
        encoder.time_base = videoTimeBase_;
        // Gives the nominal rate as a fraction; the actual frame times come from each frame's pts.
        encoder.framerate = av_d2q(plan_.frameRate, 100000);
        encoder.sample_aspect_ratio = videoDecoder_->sample_aspect_ratio;
        encoder.bit_rate = plan_.videoBitrate;
        if (strictRate_) {
            // At most a quarter above the average in any one second.
            const double peak = static_cast<double>(plan_.videoBitrate) * 1.25;
            // The buffer holds one second at the peak rate. For a plan of 4000000 bit/s, the peak
            // and the buffer are both 5000000. The buffer field is an int, hence the clamp.
            encoder.rc_max_rate = static_cast<std::int64_t>(peak);
            encoder.rc_buffer_size = clampToInt(peak);
        }
        // At most four seconds between key frames, which bounds how far a player has to decode
        // when seeking: 29.97 fps gives 119.88, rounded to 120. Very low rates would round to 0,
        // so the floor is 1.
        encoder.gop_size = std::max(1, static_cast<int>(std::lround(4.0 * plan_.frameRate)));
        // Tone-mapped HDR leaves the filter as BT.709; SDR keeps the source's description, so players show the
        // colours the source had. Full-range sources are brought to video range by the filter.
        const bool toneMapped = VideoFrameFilter::isHighDynamicRange(videoDecoder_->color_trc);
        encoder.color_primaries = toneMapped ? AVCOL_PRI_BT709 : videoDecoder_->color_primaries;
        encoder.color_trc = toneMapped ? AVCOL_TRC_BT709 : videoDecoder_->color_trc;
        encoder.colorspace = toneMapped ? AVCOL_SPC_BT709 : videoDecoder_->colorspace;
        encoder.color_range = AVCOL_RANGE_MPEG;
        // Zero lets the encoder choose its thread count from the machine.
        encoder.thread_count = 0;
        // MP4 keeps the codec parameters in the file header and not in the stream. The flag must
        // be set before the encoder is opened, since the parameters are produced there and copied
        // to the stream afterwards.
        if (output_context_->oformat->flags & AVFMT_GLOBALHEADER) {
            encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        AVDictionary* rawOptions = nullptr;
        const int presetSet = av_dict_set(&rawOptions, "preset", "medium", 0);
        const int profileSet = av_dict_set(&rawOptions, "profile", "high", 0);
        std::unique_ptr<AVDictionary, DictionaryDeleter> options(rawOptions);
        // The smaller of the two results is negative if either call failed. The dictionary already
        // has an owner here, so a throw does not leak it.
        check(std::min(presetSet, profileSet), "video: writer input ");
        rawOptions = options.release();
        const int opened = avcodec_open2(&encoder, codec, &rawOptions);
        options.reset(rawOptions);
        check(opened, "video: writer input ");

        videoOut_ = avformat_new_stream(output_context_.get(), nullptr);
        if (videoOut_ == nullptr) {
            throw std::bad_alloc();
        }
        videoOut_->time_base = encoder.time_base;
        check(avcodec_parameters_from_context(videoOut_->codecpar, &encoder), "video: writer input ");
        writeDisplayMatrix();

        // Built after the encoder so that it delivers the encoder's size and pixel format. It is
        // told not to turn the picture, because the display matrix already carries the rotation
        // and a turn here would apply it twice.
        filter_.emplace(*videoDecoder_, videoTimeBase_, encoder.width, encoder.height, AV_PIX_FMT_YUV420P,
                        VideoFrameFilter::Turn::none, "video: writer input ");
    }

    // Frames stay as stored; players turn them with the matrix, exactly as the source asked.
    void writeDisplayMatrix() {
        const AffineTransform& t = source_.preferredTransform;
        // A default transform needs no matrix, and the stream is left without one.
        if (t == AffineTransform{}) {
            return;
        }
        // The array belongs to the stream and must be attached before the header is written, which
        // is when the muxer reads it.
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(videoOut_, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (matrix == nullptr) {
            throw std::bad_alloc();
        }
        // Converts to 16.16 fixed point: 1.0 becomes 65536 and -1.0 becomes -65536. The clamp
        // keeps the product within 32 bits, from -32768 * 65536 = -2147483648 to 32767 * 65536 =
        // 2147418112.
        const auto fixed = [](double value) {
            return static_cast<int32_t>(std::lround(std::clamp(value, -32768.0, 32767.0) * 65536.0));
        };
        // The last column of the matrix uses 2.30 fixed point instead, so its 1.0 is 1 << 30.
        const int32_t values[9] = {fixed(t.a), fixed(t.b), 0, fixed(t.c), fixed(t.d), 0, fixed(t.tx), fixed(t.ty),
                                   1 << 30};
        std::copy(std::begin(values), std::end(values), matrix);
    }

    // Sets up the chain decoder, resampler, sample queue and AAC encoder. The resampler changes
    // format, rate and channel count in one step; the queue then cuts its output of varying length
    // into frames of the size the encoder wants.
    void setUpAudio(int audioIndex) {
        AVStream* audioStream = input_context_->streams[audioIndex];
        audioIndex_ = audioIndex;
        // Kept as declared, possibly AV_NOPTS_VALUE. The origin and the placing of the first frame
        // each test for that.
        audioStart_ = audioStream->start_time;
        audioTimeBase_ = audioStream->time_base;
        audioDecoder_ = ffmpeg::openDecoder(audioStream, "video: audio reader ");

        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (codec == nullptr) {
            throw QuilloryError::encodingFailed("video: audio writer input no AAC encoder");
        }
        audioEncoder_.reset(avcodec_alloc_context3(codec));
        if (!audioEncoder_) {
            throw std::bad_alloc();
        }
        AVCodecContext& encoder = *audioEncoder_;
        const int sampleRate = aacSampleRate(source_);
        // Planar float is the sample format FFmpeg's own AAC encoder takes.
        encoder.sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder.sample_rate = sampleRate;
        // The sound comes out as mono or stereo: a plan with one channel gives mono, any other
        // count gives stereo.
        av_channel_layout_default(&encoder.ch_layout, plan_.audioChannels == 1 ? 1 : 2);
        encoder.bit_rate = plan_.audioBitrate;
        // One tick per sample, so audio timestamps are plain sample counts.
        encoder.time_base = AVRational{1, sampleRate};
        if (output_context_->oformat->flags & AVFMT_GLOBALHEADER) {
            encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        check(avcodec_open2(&encoder, codec, nullptr), "video: audio writer input ");

        audioOut_ = avformat_new_stream(output_context_.get(), nullptr);
        if (audioOut_ == nullptr) {
            throw std::bad_alloc();
        }
        audioOut_->time_base = encoder.time_base;
        check(avcodec_parameters_from_context(audioOut_->codecpar, &encoder), "video: audio writer input ");

        AVChannelLayout inputLayout{};
        // Some sources give a channel count but no speaker order. The resampler needs an order to
        // mix from, so the usual layout for that count is assumed, with at least one channel.
        if (audioDecoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&inputLayout, std::max(1, audioDecoder_->ch_layout.nb_channels));
        } else {
            check(av_channel_layout_copy(&inputLayout, &audioDecoder_->ch_layout), "video: audio reader output ");
        }
        SwrContext* rawResampler = nullptr;
        const int allocated = swr_alloc_set_opts2(&rawResampler, &encoder.ch_layout, encoder.sample_fmt, sampleRate,
                                                  &inputLayout, audioDecoder_->sample_fmt,
                                                  audioDecoder_->sample_rate, 0, nullptr);
        // The resampler has its own copy of the layout by now. Releasing ours and storing the
        // resampler before the check leaves nothing to leak when it throws.
        av_channel_layout_uninit(&inputLayout);
        resampler_.reset(rawResampler);
        check(allocated, "video: audio reader output ");
        check(swr_init(resampler_.get()), "video: audio reader output ");
        // This is a starting capacity; the queue grows when more samples are written to it.
        fifo_.reset(av_audio_fifo_alloc(encoder.sample_fmt, encoder.ch_layout.nb_channels,
                                        std::max(encoder.frame_size, 1024)));
        if (!fifo_) {
            throw std::bad_alloc();
        }
    }

    // Reads packets in file order and decodes each one fully before the next. At the end, null
    // packets flush the video and then the sound, as decoders and encoders hold back frames that
    // would otherwise be missing from the output.
    void pump() {
        ffmpeg::Packet packet = ffmpeg::makePacket();
        while (true) {
            checkCancellation(stop_);
            const int read = av_read_frame(input_context_.get(), packet.get());
            // A truncated file can end in the same way as a complete one, so finish compares how
            // far reading got with the declared duration.
            if (read == AVERROR_EOF) {
                break;
            }
            check(read, "video: decode ");
            // Packets of streams that are not encoded are noted too, since one of them may set the
            // container's duration.
            noteReadUpTo(packet.get());
            if (packet->stream_index == videoIndex_) {
                decodeVideo(packet.get());
            } else if (audioEncoder_ && packet->stream_index == audioIndex_) {
                decodeAudio(packet.get());
            }
            av_packet_unref(packet.get());
        }
        decodeVideo(nullptr);
        if (audioEncoder_) {
            decodeAudio(nullptr);
        }
    }

    // How far into the file reading got, in seconds from each stream's start: for the video stream, and for
    // any stream (the container's duration may be set by a longer sound track).
    void noteReadUpTo(const AVPacket* packet) {
        if (packet->pts == AV_NOPTS_VALUE || packet->stream_index < 0 ||
            packet->stream_index >= static_cast<int>(input_context_->nb_streams)) {
            return;
        }
        const AVStream* stream = input_context_->streams[packet->stream_index];
        const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        // With a 1/90000 time base, a start of 3600, a pts of 903600 and a duration of 3000, the
        // packet ends at 903000 / 90000 = 10.03 s. An unknown or negative duration adds nothing.
        const double end =
            static_cast<double>(packet->pts - start + std::max<std::int64_t>(packet->duration, 0)) *
            av_q2d(stream->time_base);
        if (!std::isfinite(end)) {
            return;
        }
        // A maximum and not the latest value, because packets arrive in decoding order and their
        // presentation times can step back.
        readEnd_ = std::max(readEnd_, end);
        if (packet->stream_index == videoIndex_) {
            videoReadEnd_ = std::max(videoReadEnd_, end);
        }
    }

    // A file cut short (before or while it is read) ends early at a clean packet boundary; encoding what is
    // there would pass a shorter video off as the whole one. The video track must reach its declared length
    // (or, when it declares none, some stream the container's), give or take a few frames.
    void checkReadToTheEnd() const {
        const AVStream* video = input_context_->streams[videoIndex_];
        const double frame = source_.sourceFrameRate > 0 ? 1.0 / source_.sourceFrameRate : 0.1;
        // Half a second plus two frames. At 25 fps that is 0.58 s, so a video track declared as 10
        // s must have been read to at least 9.42 s. An unknown frame rate counts as 10 fps.
        const double tolerance = 0.5 + 2 * frame;
        const double declaredVideo = video->duration != AV_NOPTS_VALUE && video->duration > 0
                                         ? static_cast<double>(video->duration) * av_q2d(video->time_base)
                                         : 0;
        const bool complete = declaredVideo > 0 ? videoReadEnd_ + tolerance >= declaredVideo
                                                : readEnd_ + tolerance >= source_.durationSeconds;
        if (!complete) {
            throw QuilloryError::encodingFailed("video: decode stream ends before its duration");
        }
    }

    // Sends a packet (nullptr: end of stream) to a decoder. A damaged packet is skipped, as players do.
    bool sendToDecoder(AVCodecContext* decoder, const AVPacket* packet, const std::string& stage) {
        const int sent = avcodec_send_packet(decoder, packet);
        // False tells the caller that this packet brings no frames. Any other error ends the pass.
        if (sent == AVERROR_INVALIDDATA) {
            return false;
        }
        check(sent, stage);
        return true;
    }

    // Takes every frame the decoder has ready, so that it accepts the next packet. One packet may
    // yield no frame or several, since pictures are reordered.
    void decodeVideo(const AVPacket* packet) {
        if (!sendToDecoder(videoDecoder_.get(), packet, "video: decode ")) {
            return;
        }
        while (true) {
            const int received = avcodec_receive_frame(videoDecoder_.get(), decoded_.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                break;
            }
            // Damage can also show up while frames are fetched; the loop carries on with the next
            // frame.
            if (received == AVERROR_INVALIDDATA) {
                continue;
            }
            check(received, "video: decode ");
            takeVideoFrame(decoded_.get());
            av_frame_unref(decoded_.get());
        }
        // Flushing goes downstream in order: the decoder is empty by now, then the filter gives up
        // its last frames, and only then is the encoder told that the input has ended. Ending the
        // encoder first would make it refuse those frames.
        if (packet == nullptr) {
            filter_->push(nullptr);
            drainFilter();
            encodeVideo(nullptr);
        }
    }

    // Gives one decoded frame its output time and passes it on. Times are counted from the common
    // origin in the source's time base, which the filter and the encoder were set up with.
    void takeVideoFrame(AVFrame* frame) {
        const std::int64_t timestamp = frame->best_effort_timestamp;
        const bool timed = timestamp != AV_NOPTS_VALUE;
        // NaN marks a frame without a timestamp: the thinner lets it through and the progress
        // report skips it.
        const double seconds = timed ? static_cast<double>(timestamp - videoOrigin_) * av_q2d(videoTimeBase_)
                                     : std::numeric_limits<double>::quiet_NaN();
        // Thinning comes before the filter, so dropped frames cost no scaling. From 60 to 30 fps
        // the interval is 0.0333 s: the frame at 0 is kept, the one at 0.0167 is dropped and the
        // one at 0.0333 is kept.
        if (!thinner_.shouldWrite(seconds)) {
            return;
        }
        // Encoders and muxers need strictly rising times, whatever a variable-rate or damaged source says.
        std::int64_t pts = timed ? timestamp - videoOrigin_ : lastVideoPts_ + 1;
        // A repeated or backward time moves to one tick after the last: if 3000 was used and 3000
        // comes again, the frame gets 3001.
        if (lastVideoPts_ != AV_NOPTS_VALUE && pts <= lastVideoPts_) {
            pts = lastVideoPts_ + 1;
        }
        lastVideoPts_ = pts;
        frame->pts = pts;
        filter_->push(frame);
        drainFilter();
        if (std::isfinite(seconds)) {
            // The floor on the duration prevents a division by zero when the source declares none.
            progress_(seconds / std::max(0.001, source_.durationSeconds));
        }
    }

    void drainFilter() {
        while (filter_->pull(filtered_.get())) {
            // Clears the picture type inherited from the source. x264 would otherwise take it as
            // an instruction and repeat the source's key frame pattern instead of choosing its
            // own.
            filtered_->pict_type = AV_PICTURE_TYPE_NONE;
            encodeVideo(filtered_.get());
            av_frame_unref(filtered_.get());
        }
    }

    // Sends one frame, or null to end the stream, and collects what the encoder has ready.
    // Emptying it after every send is what keeps it from refusing the next frame.
    void encodeVideo(const AVFrame* frame) {
        check(avcodec_send_frame(videoEncoder_.get(), frame), "video: append ");
        // Counts frames handed to the encoder; the null flush is not one. finish rejects a pass in
        // which the count stayed 0.
        if (frame != nullptr) {
            ++framesWritten_;
        }
        drainEncoder(videoEncoder_.get(), videoOut_, "video: append ");
    }

    // Moves all finished packets from either encoder to the muxer. "Again" means the encoder wants
    // more input, and end of file means it is fully flushed; both end the loop normally.
    void drainEncoder(AVCodecContext* encoder, AVStream* stream, const std::string& stage) {
        while (true) {
            const int received = avcodec_receive_packet(encoder, encoded_.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return;
            }
            check(received, stage);
            // Read from the stream at this point because the muxer may replace the time base it
            // was offered when it writes the header.
            av_packet_rescale_ts(encoded_.get(), encoder->time_base, stream->time_base);
            encoded_->stream_index = stream->index;
            // The interleaving call takes over the packet's data and leaves it blank, so encoded_
            // can be reused without an unref. It may hold packets back to order the two streams by
            // time.
            checkWrite(av_interleaved_write_frame(output_context_.get(), encoded_.get()), stage);
        }
    }

    void decodeAudio(const AVPacket* packet) {
        if (!sendToDecoder(audioDecoder_.get(), packet, "video: audio decode ")) {
            return;
        }
        while (true) {
            const int received = avcodec_receive_frame(audioDecoder_.get(), decoded_.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                break;
            }
            if (received == AVERROR_INVALIDDATA) {
                continue;
            }
            check(received, "video: audio decode ");
            // Has to run before any samples are encoded, since it sets the time the first encoded
            // frame receives.
            placeFirstAudioFrame(*decoded_);
            resample(decoded_.get());
            av_frame_unref(decoded_.get());
            // Encodes what fills whole frames and leaves the remainder queued for the next packet.
            encodeWholeAudioFrames(false);
        }
        // The resampler is emptied first, then the queue including a short last frame, and finally
        // the encoder; each stage feeds the one after it.
        if (packet == nullptr) {
            resample(nullptr); // what the resampler still holds
            encodeWholeAudioFrames(true);
            check(avcodec_send_frame(audioEncoder_.get(), nullptr), "video: audio append ");
            drainEncoder(audioEncoder_.get(), audioOut_, "video: audio append ");
        }
    }

    // The sound starts where the source's first sound frame was, counted from the common origin; from there
    // the samples follow one another.
    void placeFirstAudioFrame(const AVFrame& frame) {
        if (audioPlaced_) {
            return;
        }
        // Set even when no time is found, so a later frame cannot shift sound that has already
        // been placed. Without a time the sound starts at 0.
        audioPlaced_ = true;
        const std::int64_t timestamp =
            frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : audioStart_;
        if (timestamp == AV_NOPTS_VALUE) {
            return;
        }
        const AVRational samples{1, audioEncoder_->sample_rate};
        // Both times are converted to samples before subtracting. Sound that begins 0.25 s after
        // the origin starts at sample 12000 at 48000 Hz. A start ahead of the origin is moved to
        // 0.
        const std::int64_t start =
            av_rescale_q(timestamp, audioTimeBase_, samples) - av_rescale_q(origin_, AV_TIME_BASE_Q, samples);
        nextAudioPts_ = std::max<std::int64_t>(0, start);
    }

    // Converts one decoded frame to the encoder's format and queues the result. A null frame
    // drains the samples the resampler held back for its filter and rate conversion.
    void resample(const AVFrame* frame) {
        const int inputSamples = frame != nullptr ? frame->nb_samples : 0;
        // An upper bound that includes samples still buffered from earlier calls; swr_convert
        // reports how many were really produced, and only those are queued.
        const int capacity = swr_get_out_samples(resampler_.get(), inputSamples);
        check(capacity, "video: audio decode ");
        // A frame buffer cannot be allocated for zero samples, and there is nothing to convert.
        if (capacity == 0) {
            return;
        }
        ffmpeg::Frame converted = ffmpeg::makeFrame();
        converted->format = audioEncoder_->sample_fmt;
        converted->sample_rate = audioEncoder_->sample_rate;
        converted->nb_samples = capacity;
        check(av_channel_layout_copy(&converted->ch_layout, &audioEncoder_->ch_layout), "video: audio decode ");
        check(av_frame_get_buffer(converted.get(), 0), "video: audio decode ");
        // The input uses extended_data because a source may have more channels than the fixed data
        // array has pointers. The output has at most two, so data is enough there.
        const int produced =
            swr_convert(resampler_.get(), converted->data, capacity,
                        frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inputSamples);
        check(produced, "video: audio decode ");
        if (produced > 0 &&
            av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->data), produced) < produced) {
            throw std::bad_alloc();
        }
    }

    void encodeWholeAudioFrames(bool includingLastPartial) {
        // The AAC encoder normally states 1024 samples; that value also stands in when it states
        // none.
        const int frameSize = audioEncoder_->frame_size > 0 ? audioEncoder_->frame_size : 1024;
        // With 2500 samples queued, two frames of 1024 are encoded and 452 stay behind. With the
        // flag set, those 452 go out as a short frame, which the encoder accepts only as the last
        // one.
        while (av_audio_fifo_size(fifo_.get()) >= frameSize ||
               (includingLastPartial && av_audio_fifo_size(fifo_.get()) > 0)) {
            const int count = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
            ffmpeg::Frame frame = ffmpeg::makeFrame();
            frame->format = audioEncoder_->sample_fmt;
            frame->sample_rate = audioEncoder_->sample_rate;
            frame->nb_samples = count;
            check(av_channel_layout_copy(&frame->ch_layout, &audioEncoder_->ch_layout), "video: audio append ");
            check(av_frame_get_buffer(frame.get(), 0), "video: audio append ");
            if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), count) < count) {
                throw QuilloryError::encodingFailed("video: audio append short read");
            }
            // Times come from counting samples and not from the source, so the sound has no gaps
            // or overlaps: a start of 0 gives 0, 1024, 2048 and so on.
            frame->pts = nextAudioPts_;
            nextAudioPts_ += count;
            check(avcodec_send_frame(audioEncoder_.get(), frame.get()), "video: audio append ");
            drainEncoder(audioEncoder_.get(), audioOut_, "video: audio append ");
        }
    }

    void finish() {
        checkCancellation(stop_);
        if (framesWritten_ == 0) {
            throw QuilloryError::encodingFailed("video: decode no frames");
        }
        // Checked before the trailer, so that a truncated source does not get as far as a finished
        // file.
        checkReadToTheEnd();
        checkWrite(av_write_trailer(output_context_.get()), "video: finishWriting ");
        // Closing flushes buffered data and can still report a full disk, so the file is kept only
        // after it has succeeded. The call also clears the pointer, which stops the context's
        // deleter from closing it again.
        checkWrite(avio_closep(&output_context_->pb), "video: finishWriting ");
        remover_.keep();
        progress_(1.0);
    }

    // The references point at transcode's arguments, which outlive the pass because it is a
    // temporary within that call.
    const std::filesystem::path& input_;
    const VideoSourceInfo& source_;
    const VideoEncodingPlan& plan_;
    const bool strictRate_;
    const std::filesystem::path& output_;
    const PassProgress& progress_;
    const std::stop_token stop_;
    // Initialised from stop_, which must stay above it. Both contexts hold a pointer to this
    // object, so it is declared before them and destroyed after them.
    const ffmpeg::InterruptToken interrupt_;
    // Declared before the output context: the file is closed before it is removed.
    ScopedOutputFile remover_;

    ffmpeg::InputContext input_context_;
    ffmpeg::OutputContext output_context_;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    std::int64_t videoStart_ = 0;
    AVRational videoTimeBase_{1, 1};
    std::int64_t audioStart_ = AV_NOPTS_VALUE;
    AVRational audioTimeBase_{1, 1};
    std::int64_t origin_ = 0;      // the earlier stream start, in AV_TIME_BASE units
    std::int64_t videoOrigin_ = 0; // the same in the video's time base
    bool audioPlaced_ = false;
    ffmpeg::CodecContext videoDecoder_;
    ffmpeg::CodecContext videoEncoder_;
    ffmpeg::CodecContext audioDecoder_;
    ffmpeg::CodecContext audioEncoder_;
    ffmpeg::Resampler resampler_;
    ffmpeg::AudioFifo fifo_;
    std::optional<VideoFrameFilter> filter_;
    // Both streams belong to output_context_ and are freed with it.
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    FrameThinner thinner_;
    // Shared by the video and audio decoding loops, which do not overlap: each empties its decoder
    // and releases the frame before the next packet is read.
    ffmpeg::Frame decoded_ = ffmpeg::makeFrame();
    ffmpeg::Frame filtered_ = ffmpeg::makeFrame();
    ffmpeg::Packet encoded_ = ffmpeg::makePacket();
    // AV_NOPTS_VALUE until a first frame has been placed.
    std::int64_t lastVideoPts_ = AV_NOPTS_VALUE;
    // In samples at the encoder's rate, advanced by the length of each frame sent.
    std::int64_t nextAudioPts_ = 0;
    std::int64_t framesWritten_ = 0;
    double readEnd_ = 0;
    double videoReadEnd_ = 0;
};

} // namespace

// Keeps 48000 Hz and brings every other rate, such as 22050 or 96000, to 44100; the resampler does
// the conversion.
int aacSampleRate(const VideoSourceInfo& source) { return source.audioSampleRate == 48000 ? 48000 : 44100; }

void transcode(const std::filesystem::path& input, const VideoSourceInfo& source, const VideoEncodingPlan& plan,
               bool strictRate, const std::filesystem::path& output, const PassProgress& progress,
               std::stop_token stop) {
    // Comes before the pass is built, because its destructor removes the file at the output path
    // unless the run succeeds. A call that is already cancelled leaves that path alone.
    checkCancellation(stop);
    EncodingPass(input, source, plan, strictRate, output, progress, std::move(stop)).run();
}

} // namespace quillory
