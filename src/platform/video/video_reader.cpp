// A whole video file decoded through the same loaded FFmpeg as playback.
#include "platform/video/video_reader.h"

#include <algorithm>

#if NR_HAVE_FFMPEG
#include "platform/video/ffmpeg_api.h"
#endif

namespace nr::video {

#if NR_HAVE_FFMPEG

namespace {

// Decodes a file from start to end in one call and reports what its streams state together with a
// hash for each picture. readVideo() copies the stream facts first, then sends the video packets
// to the codec one at a time; after each, receive() empties the codec and take() hashes the
// picture and, if it was asked for, passes it to the sink as RGBA. A failure returns early with
// problem set and whatever was gathered so far, and ok is set only at the very end. The libraries
// must be loaded before ff() or a Reader is used, which readVideo() checks first.
const detail::Ffmpeg& ff() {
    return *detail::ffmpeg();
}

// Takes the running hash and returns it, so rows and planes chain into one value. The
// multiplication is meant to wrap at 64 bits.
std::uint64_t fnv1a(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The pixels of a decoded picture, plane by plane, row by row (not the
// padding at the end of each row).
std::uint64_t pictureHash(const AVFrame* f) {
    std::uint64_t h = 14695981039346656037ull;
    // Both formats have the same three-plane layout, one byte a sample, and differ only in their
    // value range.
    const bool chroma420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
    const int planes = chroma420 ? 3 : 1;
    for (int p = 0; p < planes; ++p) {
        // Chroma planes are half size rounded up: a picture 1281 wide has 641 chroma samples in a
        // row, and rounding down would miss the last one.
        const int w = p == 0 ? f->width : (f->width + 1) / 2;
        const int rows = p == 0 ? f->height : (f->height + 1) / 2;
        const int bytes = chroma420 ? w : f->linesize[0];
        for (int y = 0; y < rows; ++y)
            h = fnv1a(h, f->data[p] + std::size_t(y) * f->linesize[p], std::size_t(bytes));
    }
    return h;
}

// Frees everything on each way out of readVideo(), including the early returns where some pointers
// are still null.
struct Reader {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    ~Reader() {
        if (scaler) ff().sws_freeContext(scaler);
        ff().av_frame_free(&frame);
        ff().av_packet_free(&packet);
        ff().avcodec_free_context(&codec);
        ff().avformat_close_input(&format);
    }
};

}  // namespace

DecodedVideo readVideo(const std::string& path, const std::vector<int>& want,
                       const PictureSink& sink) {
    DecodedVideo out;
    std::string why;
    if (!detail::ffmpeg(&why)) {
        out.problem = "no video decoder: " + why;
        return out;
    }
    static const bool quiet = [] {
        ff().av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
    Reader r;
    if (ff().avformat_open_input(&r.format, path.c_str(), nullptr, nullptr) < 0) {
        out.problem = path + " cannot be opened as a video";
        return out;
    }
    if (ff().avformat_find_stream_info(r.format, nullptr) < 0) {
        out.problem = path + " has no readable streams";
        return out;
    }
    const AVCodec* dec = nullptr;
    const int vi = ff().av_find_best_stream(r.format, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
    if (vi < 0 || !dec) {
        out.problem = path + " has no video stream this build can decode";
        return out;
    }
    const AVStream* vs = r.format->streams[vi];
    out.videoCodec = ff().avcodec_get_name(vs->codecpar->codec_id);
    out.width = vs->codecpar->width;
    out.height = vs->codecpar->height;
    // A zero denominator means the rate is not known; fps then stays 0 instead of becoming a
    // division by zero.
    if (vs->avg_frame_rate.den > 0) out.fps = av_q2d(vs->avg_frame_rate);
    if (r.format->duration != AV_NOPTS_VALUE)
        out.durationSeconds = double(r.format->duration) / AV_TIME_BASE;
    // No decoder is asked for, because the sound is only described, never decoded. A file without
    // sound is no error and leaves these fields as they were.
    const int ai = ff().av_find_best_stream(r.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (ai >= 0) {
        const AVStream* as = r.format->streams[ai];
        out.audioCodec = ff().avcodec_get_name(as->codecpar->codec_id);
        out.sampleRate = as->codecpar->sample_rate;
        out.channels = as->codecpar->ch_layout.nb_channels;
        if (as->duration != AV_NOPTS_VALUE)
            out.audioSeconds = double(as->duration) * av_q2d(as->time_base);
    }

    r.codec = ff().avcodec_alloc_context3(dec);
    r.frame = ff().av_frame_alloc();
    r.packet = ff().av_packet_alloc();
    if (!r.codec || !r.frame || !r.packet ||
        ff().avcodec_parameters_to_context(r.codec, vs->codecpar) < 0) {
        out.problem = "out of memory reading " + path;
        return out;
    }
    // Must be set before avcodec_open2(), which sets up the threads. With one thread no pictures
    // are held back by frame threading.
    r.codec->thread_count = 1;
    if (ff().avcodec_open2(r.codec, dec, nullptr) < 0) {
        out.problem = path + ": the " + out.videoCodec + " decoder would not start";
        return out;
    }
    std::vector<std::uint8_t> rgba;
    auto take = [&] {
        // Taken before the push, so the first picture is 0 and index is also its place in
        // pictureHashes.
        const int index = int(out.pictureHashes.size());
        out.pictureHashes.push_back(pictureHash(r.frame));
        // Every picture is hashed, but only those in want pay for the conversion. A number listed
        // twice still reaches the sink once.
        if (!sink || std::find(want.begin(), want.end(), index) == want.end()) return;
        r.scaler = ff().sws_getCachedContext(r.scaler, r.frame->width, r.frame->height,
                                             AVPixelFormat(r.frame->format), r.frame->width,
                                             r.frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                                             nullptr, nullptr, nullptr);
        if (!r.scaler) return;
        rgba.resize(std::size_t(r.frame->width) * r.frame->height * 4);
        std::uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
        const int stride[4] = {r.frame->width * 4, 0, 0, 0};
        ff().sws_scale(r.scaler, r.frame->data, r.frame->linesize, 0, r.frame->height, dst, stride);
        // The buffer is reused for the next wanted picture, so a sink that keeps the pixels must
        // copy them.
        sink(index, rgba);
    };
    // One packet can yield no picture or several, so this reads until the codec wants more input
    // or is drained. False means a decoding error.
    auto receive = [&]() -> bool {
        while (true) {
            const int got = ff().avcodec_receive_frame(r.codec, r.frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return false;
            take();
        }
    };
    while (ff().av_read_frame(r.format, r.packet) >= 0) {
        // Read before the unref below, which resets the packet's fields.
        const bool mine = r.packet->stream_index == vi;
        const int sent = mine ? ff().avcodec_send_packet(r.codec, r.packet) : 0;
        ff().av_packet_unref(r.packet);
        if (sent < 0 || !receive()) {
            // The count of pictures already taken is the number of the next one: after pictures 0
            // to 11 the message says 12.
            out.problem = path + ": picture " + std::to_string(out.pictureHashes.size()) +
                          " cannot be decoded";
            return out;
        }
    }
    // The null packet starts the drain; without it the pictures held for reordering would be
    // missing from the end of the hashes.
    ff().avcodec_send_packet(r.codec, nullptr);
    if (!receive()) {
        out.problem = path + ": the last pictures cannot be decoded";
        return out;
    }
    out.ok = true;
    return out;
}

#else

DecodedVideo readVideo(const std::string&, const std::vector<int>&, const PictureSink&) {
    DecodedVideo out;
    out.problem = "no video decoder: this build was made without FFmpeg's libraries";
    return out;
}

#endif

}  // namespace nr::video
