// Video playback. Decoding goes through FFmpeg's libraries when the build
// found their headers (NR_HAVE_FFMPEG) and they load at run time; otherwise
// nothing can be played.
#include "platform/video/video_player.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#if NR_HAVE_FFMPEG
#include "platform/video/ffmpeg_api.h"
#endif

namespace nr::video {

// Playback keeps a clock and the decoder is pulled along behind it. open() checks the file, opens
// it and shows the first picture; advance() adds the elapsed seconds and lets catchUp() decode
// until the next picture lies in the future, where it waits in the decoder's one frame. The length
// the file states ends a playback, not the last decoded picture. probe() runs the same opening
// step without a codec. Both ask fileExists() and then noDecoder() before making a decoder, since
// ff() dereferences the loaded library table without a check.
bool decoderAvailable() {
#if NR_HAVE_FFMPEG
    return detail::ffmpeg() != nullptr;
#else
    return false;
#endif
}

namespace {

bool fileExists(const std::string& path, std::string& problem) {
    // With an error_code the check does not throw: a path that cannot be examined, like a
    // directory, is reported as not found.
    std::error_code ec;
    if (path.empty()) {
        problem = "no video file given";
        return false;
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        problem = "video file " + path + " not found";
        return false;
    }
    return true;
}

}  // namespace

#if NR_HAVE_FFMPEG

namespace {

// Only reached once ffmpeg() has loaded (see noDecoder).
const detail::Ffmpeg& ff() {
    return *detail::ffmpeg();
}

// Why nothing can be decoded here, or false when the libraries are loaded.
bool noDecoder(std::string& problem) {
    std::string why;
    if (detail::ffmpeg(&why)) return false;
    problem = "this build has no video decoder (" + why + ")";
    return true;
}

// Sole owner of the raw FFmpeg objects, hence no copying. It may exist only once the libraries are
// loaded, because even the destructor calls through ff().
struct FfmpegDecoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    // Seconds in one tick of the chosen stream's timestamps: at 1/12800, a timestamp of 512 is
    // 0.04 s.
    double timeBase = 0.0;
    double nextPts = 0.0;  // seconds of the frame held in `frame`, when pending
    bool pending = false;  // `frame` holds a decoded picture not yet shown
    // Set when av_read_frame() gives nothing more; after that only pictures still inside the codec
    // come out.
    bool ended = false;

    FfmpegDecoder() = default;
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;
    // open() can stop half way, so some of these may still be null; FFmpeg's free functions accept
    // a pointer to null.
    ~FfmpegDecoder() {
        if (scaler) ff().sws_freeContext(scaler);
        ff().av_frame_free(&frame);
        ff().av_packet_free(&packet);
        ff().avcodec_free_context(&codec);
        ff().avformat_close_input(&format);
    }

    // Opens the container and the decoder; fills info. False with info.problem set.
    bool open(const std::string& path, VideoInfo& info, bool withCodec) {
        // The log level is global to the libraries, so setting it once per process is enough.
        static const bool quiet = [] {
            ff().av_log_set_level(AV_LOG_FATAL);
            return true;
        }();
        (void)quiet;
        if (ff().avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
            info.problem = "video file " + path + " cannot be opened as a video";
            return false;
        }
        if (ff().avformat_find_stream_info(format, nullptr) < 0) {
            info.problem = "video file " + path + " has no readable streams";
            return false;
        }
        const AVCodec* dec = nullptr;
        stream = ff().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
        if (stream < 0 || !dec) {
            info.problem = "video file " + path + " has no video this build can decode";
            return false;
        }
        AVStream* st = format->streams[stream];
        timeBase = av_q2d(st->time_base);
        double seconds = 0.0;
        // The container counts in AV_TIME_BASE units (5000000 is 5 s), the stream in its own ticks
        // (64000 at 1/12800 is also 5 s). The stream's figure is used only when the container has
        // none.
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            seconds = double(format->duration) / AV_TIME_BASE;
        else if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            seconds = double(st->duration) * timeBase;
        // advance() ends a playback by this length, so a file without one is refused here rather
        // than stopping on its first step.
        if (!(seconds > 0.0)) {
            info.problem = "video file " + path + " does not say how long it is";
            return false;
        }
        info.durationSeconds = seconds;
        info.width = st->codecpar->width;
        info.height = st->codecpar->height;
        // Without the codec, frame and packet stay null too, so decodeNext() and catchUp() must
        // not be called on such a decoder.
        if (withCodec) {
            codec = ff().avcodec_alloc_context3(dec);
            if (!codec || ff().avcodec_parameters_to_context(codec, st->codecpar) < 0 ||
                ff().avcodec_open2(codec, dec, nullptr) < 0) {
                info.problem = "video file " + path + ": the decoder would not start";
                return false;
            }
            frame = ff().av_frame_alloc();
            packet = ff().av_packet_alloc();
            if (!frame || !packet) {
                info.problem = "out of memory opening " + path;
                return false;
            }
        }
        info.playable = true;
        return true;
    }

    // Decodes the next picture into `frame`; false at the end of the stream.
    bool decodeNext() {
        while (true) {
            const int r = ff().avcodec_receive_frame(codec, frame);
            if (r == 0) {
                const std::int64_t pts = frame->best_effort_timestamp;
                nextPts = pts == AV_NOPTS_VALUE ? nextPts : double(pts) * timeBase;
                return true;
            }
            // End of stream and decoding errors both end the pictures; only EAGAIN, a codec asking
            // for more input, goes on to read a packet.
            if (r == AVERROR_EOF) return false;
            if (r != AVERROR(EAGAIN)) return false;
            if (ended) return false;
            const int rd = ff().av_read_frame(format, packet);
            if (rd < 0) {
                ended = true;
                // Codecs hold pictures back to reorder them. The null packet makes this one give
                // them up through the receive call at the top of the loop.
                ff().avcodec_send_packet(codec, nullptr);  // drain
                continue;
            }
            if (packet->stream_index == stream) ff().avcodec_send_packet(codec, packet);
            // Each packet read holds a reference, so it is released for the streams passed over as
            // well.
            ff().av_packet_unref(packet);
        }
    }

    void toRgba(std::vector<std::uint8_t>& out, int width, int height) {
        if (width <= 0 || height <= 0) return;
        // Hands back the same scaler while sizes and format stay the same, and otherwise frees it
        // and makes another, so the result must replace the old pointer.
        scaler = ff().sws_getCachedContext(
            scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
            height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) return;
        out.resize(std::size_t(width) * height * 4);
        std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
        // Rows are packed without padding: 1280 pixels wide makes 5120 bytes a row.
        int stride[4] = {width * 4, 0, 0, 0};
        ff().sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, stride);
    }

    // Shows the last picture due at `position` (the first one while none is shown).
    void catchUp(double position, std::vector<std::uint8_t>& out, int width, int height) {
        while (true) {
            if (!pending) {
                if (!decodeNext()) break;
                pending = true;
            }
            // With pictures at 0, 0.04, 0.08 and 0.12 s, a call for 0.1 shows 0.04 and then 0.08,
            // and leaves 0.12 pending. The empty test lets the first picture through even if its
            // time is later than position.
            if (nextPts > position && !out.empty()) break;
            toRgba(out, width, height);
            pending = false;
        }
    }
};

}  // namespace

struct Playback::Decoder : FfmpegDecoder {};

VideoInfo probe(const std::string& path) {
    VideoInfo info;
    if (!fileExists(path, info.problem) || noDecoder(info.problem)) return info;
    FfmpegDecoder d;
    // The result can be dropped: info carries both playable and the problem.
    d.open(path, info, false);
    return info;
}

#else  // no decoder in this build

// The unique_ptr in Playback needs a complete type where its destructor is compiled, even with
// nothing to decode.
struct Playback::Decoder {};

VideoInfo probe(const std::string& path) {
    VideoInfo info;
    if (!fileExists(path, info.problem)) return info;
    info.problem = "this build has no video decoder (FFmpeg's libraries were not found)";
    return info;
}

#endif

bool canPlay(const std::string& path) {
    return probe(path).playable;
}

Playback::Playback() = default;
Playback::~Playback() = default;

bool Playback::open(const std::string& path, bool decodePictures) {
    // Everything of an earlier file goes first, so a failed open leaves no old picture, position
    // or playing flag behind.
    decoder_.reset();
    picture_.clear();
    position_ = 0.0;
    playing_ = false;
    cancelled_ = false;
    info_ = VideoInfo{};
    if (!fileExists(path, info_.problem)) return false;
#if NR_HAVE_FFMPEG
    if (noDecoder(info_.problem)) return false;
    auto d = std::make_unique<Decoder>();
    if (!d->open(path, info_, decodePictures)) {
        info_.playable = false;
        return false;
    }
    if (decodePictures) {
        decoder_ = std::move(d);
        // Fills picture() before the first advance(). Without pictures, d is dropped at the end of
        // this block's scope and closes the file, and only the clock runs on info_.
        decoder_->catchUp(0.0, picture_, info_.width, info_.height);
    }
    playing_ = true;
    return true;
#else
    (void)decodePictures;
    info_ = probe(path);
    return false;
#endif
}

bool Playback::advance(double realSeconds) {
    if (!playing_) return false;
    // A negative step counts as zero, so the clock never runs backwards; the decoder could not
    // follow it, as it only reads forward.
    position_ += std::max(0.0, realSeconds);
    if (position_ >= info_.durationSeconds) {
        // At 4.9 s of a 5 s file, a step of 0.2 gives 5.1, which is held at 5.0. The picture last
        // shown stays, and cancelled() stays false.
        position_ = info_.durationSeconds;
        playing_ = false;
        return false;
    }
#if NR_HAVE_FFMPEG
    if (decoder_) decoder_->catchUp(position_, picture_, info_.width, info_.height);
#endif
    return true;
}

void Playback::cancel() {
    // Cancelling after the end changes nothing, so cancelled() is true only for a playback that
    // was cut short.
    if (!playing_) return;
    playing_ = false;
    cancelled_ = true;
}

}  // namespace nr::video
