// The encoder thread and its queue, the codecs chosen by what the loaded
// FFmpeg holds, and the MP4 written through our own descriptor.
#include "platform/video/video_encoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/safe_file.h"

#if NR_HAVE_FFMPEG
#include "platform/video/ffmpeg_api.h"
#endif

namespace nr::video {

namespace {

// Callers may pass null when they don't want the reason.
void tell(std::string* problem, std::string text) {
    if (problem) *problem = std::move(text);
}

}  // namespace

#if NR_HAVE_FFMPEG

namespace {

// Dereferences the table without a check, so it may run only after detail::ffmpeg() has succeeded.
// create() makes sure of that through videoEncoderAvailable() before an Impl exists, which also
// covers the calls in ~Impl.
const detail::Ffmpeg& ff() {
    return *detail::ffmpeg();
}

// x264's look-ahead and B-pictures each hold whole pictures: without them a
// 1280x720 encoder takes about 30 MB instead of 100, for a slightly bigger
// file at the same quality.
constexpr const char* kX264Memory = "rc-lookahead=0:sync-lookahead=0:bframes=0";

// The video encoders in the order they are wanted.
struct VideoChoice {
    // Null when neither encoder was found; callers test this before using the rest.
    const AVCodec* codec = nullptr;
    const char* name = "";
    // Selects libx264's private options in openVideo; the other encoder gets a plain bit rate.
    bool x264 = false;
};

// With h264 false the lookup by name is skipped, and the choice goes straight to MPEG-4 Part 2.
VideoChoice chooseVideo(bool h264 = true) {
    if (const AVCodec* c = h264 ? ff().avcodec_find_encoder_by_name("libx264") : nullptr)
        return {c, "H.264", true};
    if (const AVCodec* c = ff().avcodec_find_encoder(AV_CODEC_ID_MPEG4))
        return {c, "MPEG-4 Part 2", false};
    return {};
}

// A codec that lists no formats counts as unsupported here, so openAudio passes over it rather
// than guess. supportsRate treats a missing list the opposite way.
bool supportsFormat(const AVCodec* c, AVSampleFormat f) {
    if (!c->sample_fmts) return false;
    for (const AVSampleFormat* p = c->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == f) return true;
    return false;
}

bool supportsRate(const AVCodec* c, int rate) {
    // No list means the codec names no restriction, so any rate is tried and avcodec_open2 has the
    // last word.
    if (!c->supported_samplerates) return true;
    for (const int* p = c->supported_samplerates; *p != 0; ++p)
        if (*p == rate) return true;
    return false;
}

// Reads, writes and seeks on the descriptor the file was created with.
int writeFd(void* opaque, std::uint8_t* buf, int size) {
    const int fd = *static_cast<int*>(opaque);
    // FFmpeg expects the byte count or a negative error. Should errno be 0 after a failed write,
    // EIO stands in, because AVERROR(0) would read as zero and not as an error.
    return safefile::writeAll(
               fd, std::string_view(reinterpret_cast<const char*>(buf), std::size_t(size)))
               ? size
               : AVERROR(errno ? errno : EIO);
}

int readFd(void* opaque, std::uint8_t* buf, int size) {
    const int fd = *static_cast<int*>(opaque);
    const ssize_t n = ::read(fd, buf, std::size_t(size));
    if (n < 0) return AVERROR(errno);
    // End of file has its own code in FFmpeg's callbacks; a plain 0 is not how they report it.
    return n == 0 ? AVERROR_EOF : int(n);
}

std::int64_t seekFd(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE is a question, not a move: the answer is the file's size and the position stays
    // where it was.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is an FFmpeg hint that lseek doesn't know, so it is masked off to leave a plain
    // SEEK_SET, SEEK_CUR or SEEK_END.
    const off_t r = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : std::int64_t(r);
}

}  // namespace

// The caller's thread sets everything up in start(), then the worker alone touches the codecs, the
// frames and the file until it is joined. The two sides meet only in the job queue. Each FFmpeg
// object starts null, so the destructor can clean up after a start() that stopped halfway.
struct VideoEncoder::Impl {
    EncoderSettings s;
    std::string path;
    // The I/O callbacks get this field's address, so an Impl must stay at one place in memory
    // while io exists.
    int fd = -1;
    AVFormatContext* oc = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* vc = nullptr;
    AVCodecContext* ac = nullptr;
    // Both streams belong to oc and go when it is freed; they are never freed on their own.
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    AVFrame* vframe = nullptr;
    AVFrame* aframe = nullptr;
    AVPacket* pkt = nullptr;
    SwsContext* sws = nullptr;
    bool headerWritten = false;
    bool audioS16 = false;   // MP2 takes 16-bit samples, AAC planar floats
    bool smallLast = false;  // the audio encoder takes a short last frame
    std::string videoName, audioName, audioProblem;
    // Counted in each encoder's own time base: videoPts in pictures, audioPts in samples per
    // channel. At 30 pictures a second, videoPts 60 is two seconds in.
    std::int64_t videoPts = 0, audioPts = 0;
    std::vector<float> audioPending;  // interleaved, not yet a whole encoder frame

    // ---- the queue ----
    struct Job {
        // Finish goes through the same queue as the data, so everything handed in before it is
        // encoded first.
        enum Kind { Picture, Sound, Finish } kind = Picture;
        std::vector<std::uint8_t> pixels;
        bool bottomUp = false;
        std::vector<float> samples;
    };
    // Guards jobs, queuedPictures, spare, failed, finished and problem. The one condition variable
    // serves the worker, a blocked push() and finish(), hence notify_all throughout.
    std::mutex m;
    std::condition_variable changed;
    std::deque<Job> jobs;
    // Includes the picture being encoded, not just those still in jobs: the worker lowers it after
    // encoding. This is what bounds the memory held by pictures.
    std::size_t queuedPictures = 0;
    std::vector<std::vector<std::uint8_t>> spare;  // picture buffers to reuse
    bool failed = false;
    bool finished = false;
    std::string problem;
    std::thread worker;
    // Changed without the lock, so pictures are to be added from one thread.
    std::int64_t handed = 0;

    // The worker has to be gone before anything it uses is freed. Destroying an encoder without
    // finish() drops the queued jobs, and no trailer is written. After a successful finish() the
    // thread is already joined and this part is skipped.
    ~Impl() {
        if (worker.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m);
                failed = true;  // stop at once
                jobs.clear();
            }
            changed.notify_all();
            worker.join();
        }
        if (sws) ff().sws_freeContext(sws);
        ff().av_frame_free(&vframe);
        ff().av_frame_free(&aframe);
        ff().av_packet_free(&pkt);
        ff().avcodec_free_context(&vc);
        ff().avcodec_free_context(&ac);
        if (oc) {
            // io is ours and is freed separately below, so the format context must not keep a
            // pointer to it.
            oc->pb = nullptr;
            ff().avformat_free_context(oc);
        }
        if (io) {
            // The buffer is freed through io and not through the pointer given to
            // avio_alloc_context, since FFmpeg may have replaced it. avio_context_free doesn't
            // free it.
            ff().av_free(io->buffer);
            ff().avio_context_free(&io);
        }
        if (fd >= 0) ::close(fd);
    }

    // Keeps the first reason; later failures are mostly consequences of it. Takes the lock itself,
    // so it must not be called with m held: the mutex is not recursive and the thread would block
    // on itself.
    void fail(std::string why) {
        std::lock_guard<std::mutex> lock(m);
        if (!failed) problem = std::move(why);
        failed = true;
        changed.notify_all();
    }

    // Makes the stream, the encoder, the reusable picture and the colour converter. On false,
    // whatever was already made stays in the fields for ~Impl to free.
    bool openVideo(std::string& why) {
        const VideoChoice choice = chooseVideo(s.useH264);
        if (!choice.codec) {
            why = "FFmpeg's libraries hold neither an H.264 nor an MPEG-4 Part 2 encoder";
            return false;
        }
        videoName = choice.name;
        vs = ff().avformat_new_stream(oc, nullptr);
        vc = ff().avcodec_alloc_context3(choice.codec);
        if (!vs || !vc) {
            why = "out of memory starting the video encoder";
            return false;
        }
        vc->width = s.width;
        vc->height = s.height;
        // One tick is one picture, so encodePicture can number pictures 0, 1, 2 and so on as their
        // timestamps.
        vc->time_base = AVRational{1, s.fps};
        vc->framerate = AVRational{s.fps, 1};
        vc->pix_fmt = AV_PIX_FMT_YUV420P;
        // At most two seconds between key pictures, which bounds how far back a player must go
        // when seeking: 60 pictures at 30 a second.
        vc->gop_size = 2 * s.fps;
        vc->thread_count = std::max(1, s.encoderThreads);
        // What the colour conversion below makes: BT.601 in the video range.
        vc->colorspace = AVCOL_SPC_SMPTE170M;
        vc->color_range = AVCOL_RANGE_MPEG;
        // MP4 keeps the codec's headers once in the file's index, not in the stream. The flag must
        // be set before avcodec_open2, which produces those headers.
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (choice.x264) {
            ff().av_opt_set(vc->priv_data, "preset", "veryfast", 0);
            ff().av_opt_set(vc->priv_data, "crf", "20", 0);
            // Few pictures held in the encoder: memory stays low at any size.
            ff().av_opt_set(vc->priv_data, "x264-params", kX264Memory, 0);
        } else {
            // About 0.12 bits a pixel: clean at race speed for this encoder.
            vc->bit_rate = std::int64_t(double(s.width) * s.height * s.fps * 0.12);
            vc->max_b_frames = 0;
        }
        if (ff().avcodec_open2(vc, choice.codec, nullptr) < 0 ||
            ff().avcodec_parameters_from_context(vs->codecpar, vc) < 0) {
            why = "the " + videoName + " encoder would not start at " + std::to_string(s.width) +
                  "x" + std::to_string(s.height);
            return false;
        }
        vs->time_base = vc->time_base;
        vframe = ff().av_frame_alloc();
        if (!vframe) {
            why = "out of memory for a video picture";
            return false;
        }
        // av_frame_get_buffer works out the planes from format, width and height, so these come
        // first.
        vframe->format = vc->pix_fmt;
        vframe->width = s.width;
        vframe->height = s.height;
        if (ff().av_frame_get_buffer(vframe, 0) < 0) {
            why = "out of memory for a video picture";
            return false;
        }
        // Source and target have the same size: this only turns RGBA into YUV 4:2:0.
        sws = ff().sws_getCachedContext(nullptr, s.width, s.height, AV_PIX_FMT_RGBA, s.width,
                                        s.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                        nullptr, nullptr);
        if (!sws) {
            why = "cannot convert the pictures' colours";
            return false;
        }
        return true;
    }

    // The sound track, where an encoder exists; none (with audioProblem) otherwise.
    void openAudio() {
        if (s.sampleRate <= 0) return;
        struct Option {
            const char* encoder;
            const char* name;
            AVSampleFormat format;
            std::int64_t bitRate;
        };
        const Option options[] = {{"aac", "AAC", AV_SAMPLE_FMT_FLTP, 160000},
                                  {"mp2", "MP2", AV_SAMPLE_FMT_S16, 192000}};
        for (const Option& o : options) {
            // The planar float entry is the AAC one, so this is how useAac false leads to MP2.
            if (!s.useAac && o.format == AV_SAMPLE_FMT_FLTP) continue;
            const AVCodec* codec = ff().avcodec_find_encoder_by_name(o.encoder);
            if (!codec || !supportsFormat(codec, o.format) || !supportsRate(codec, s.sampleRate))
                continue;
            AVCodecContext* c = ff().avcodec_alloc_context3(codec);
            if (!c) continue;
            c->sample_fmt = o.format;
            c->sample_rate = s.sampleRate;
            c->bit_rate = o.bitRate;
            ff().av_channel_layout_default(&c->ch_layout, 2);
            c->time_base = AVRational{1, s.sampleRate};
            c->thread_count = 1;
            if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            AVStream* st = nullptr;
            if (ff().avcodec_open2(c, codec, nullptr) < 0 ||
                !(st = ff().avformat_new_stream(oc, nullptr)) ||
                ff().avcodec_parameters_from_context(st->codecpar, c) < 0) {
                // When opening the encoder failed, no stream exists yet and the next option can
                // still be tried.
                ff().avcodec_free_context(&c);
                if (st) {  // a stream cannot be taken back: the file cannot be made right
                    audioProblem = std::string("the ") + o.name + " encoder failed to start";
                    return;
                }
                continue;
            }
            st->time_base = c->time_base;
            ac = c;
            as = st;
            audioName = o.name;
            audioS16 = o.format == AV_SAMPLE_FMT_S16;
            // Decides in encodeSound whether the final, shorter piece goes in as it is or is
            // padded.
            smallLast = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
            aframe = ff().av_frame_alloc();
            if (!aframe) {
                audioProblem = "out of memory for the sound";
                return;
            }
            return;
        }
        audioProblem = "FFmpeg's libraries hold neither an AAC nor an MP2 encoder";
    }

    // Runs after both streams exist, because the header describes them and none can be added
    // afterwards.
    bool openFile(std::string& why) {
        std::string linkWhy;
        // O_EXCL refuses a path that already exists, so an older file is never overwritten.
        // Reading is asked for as well, for readFd.
        fd = safefile::openNoFollow(path, O_RDWR | O_CREAT | O_EXCL, 0644, linkWhy);
        if (fd < 0) {
            why = linkWhy.empty() ? "cannot create " + path + ": " + std::strerror(errno) : linkWhy;
            return false;
        }
        constexpr int kBuffer = 1 << 16;
        auto* buffer = static_cast<std::uint8_t*>(ff().av_malloc(kBuffer));
        io = buffer ? ff().avio_alloc_context(buffer, kBuffer, 1, &fd, readFd, writeFd, seekFd)
                    : nullptr;
        if (!io) {
            // Without an AVIOContext nobody else owns the buffer. av_free accepts null, which
            // covers a failed av_malloc.
            ff().av_free(buffer);
            why = "out of memory opening " + path;
            return false;
        }
        oc->pb = io;
        // Tells FFmpeg the I/O context is the caller's, so it won't close it.
        oc->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* opts = nullptr;
        // The index at the front, so the file plays while it downloads.
        ff().av_dict_set(&opts, "movflags", "+faststart", 0);
        const int r = ff().avformat_write_header(oc, &opts);
        // avformat_write_header leaves the options it didn't use in the dictionary, so it is freed
        // whether or not the call worked.
        ff().av_dict_free(&opts);
        if (r < 0) {
            why = "cannot write the header of " + path;
            return false;
        }
        headerWritten = true;
        return true;
    }

    // The order matters: the streams attach to oc, the header needs the streams, and the thread
    // starts last, when nothing it reads will be changed by this side any more. The file is
    // created late, so an encoder that won't start leaves no file behind.
    bool start(std::string& why) {
        if (ff().avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()) < 0 || !oc) {
            why = "this build's FFmpeg cannot write MP4 files";
            return false;
        }
        pkt = ff().av_packet_alloc();
        if (!pkt) {
            why = "out of memory";
            return false;
        }
        if (!openVideo(why)) return false;
        openAudio();
        if (!openFile(why)) return false;
        worker = std::thread([this] { run(); });
        return true;
    }

    // ---- the encoder thread ----
    bool drain(AVCodecContext* c, AVStream* st) {
        while (true) {
            const int r = ff().avcodec_receive_packet(c, pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // A picture lasts one step: the file's length and rate count the last one too.
            if (c == vc && pkt->duration <= 0) pkt->duration = 1;
            // The muxer may pick a finer time base than the encoder's when it writes the header.
            // If the stream ticked at 1/15360 and the encoder at 1/30, picture 2 would move from 2
            // to 1024. The duration set above is in encoder ticks, so it must come before this.
            ff().av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->stream_index = st->index;
            const int w = ff().av_interleaved_write_frame(oc, pkt);
            ff().av_packet_unref(pkt);
            if (w < 0) return false;
        }
    }

    bool encodePicture(const std::vector<std::uint8_t>& rgba, bool bottomUp) {
        // The encoder may still hold a reference to the last picture's buffer; this gives vframe
        // its own copy before the new pixels overwrite it.
        if (ff().av_frame_make_writable(vframe) < 0) return false;
        const int stride = s.width * 4;
        const std::uint8_t* src[4] = {
            bottomUp ? rgba.data() + std::size_t(s.height - 1) * stride : rgba.data(), nullptr,
            nullptr, nullptr};
        const int strides[4] = {bottomUp ? -stride : stride, 0, 0, 0};
        ff().sws_scale(sws, src, strides, 0, s.height, vframe->data, vframe->linesize);
        vframe->pts = videoPts++;
        return ff().avcodec_send_frame(vc, vframe) >= 0 && drain(vc, vs);
    }

    // One encoder frame of `count` stereo frames from the front of audioPending
    // (padded with silence to the encoder's frame size where it needs it).
    bool encodeSound(int count) {
        // A frame_size of 0 means the encoder takes any length. With 1024 and 500 frames left, an
        // encoder that needs full frames gets 500 of sound and 524 of silence; one that accepts a
        // short last frame gets just the 500. audioPending must hold at least 2 * count values.
        const int size = ac->frame_size > 0 ? ac->frame_size : count;
        const int frames = smallLast || ac->frame_size == 0 ? count : size;
        // A fresh frame each time: the encoder may still hold the last one.
        ff().av_frame_free(&aframe);
        aframe = ff().av_frame_alloc();
        if (!aframe) return false;
        aframe->nb_samples = frames;
        aframe->format = ac->sample_fmt;
        aframe->sample_rate = ac->sample_rate;
        ff().av_channel_layout_default(&aframe->ch_layout, 2);
        if (ff().av_frame_get_buffer(aframe, 0) < 0) return false;
        for (int i = 0; i < frames; ++i) {
            const float l = i < count ? audioPending[std::size_t(2 * i)] : 0.f;
            const float r = i < count ? audioPending[std::size_t(2 * i + 1)] : 0.f;
            if (audioS16) {
                auto* out = reinterpret_cast<std::int16_t*>(aframe->data[0]);
                // Clamped first, because a value beyond full scale would not fit in 16 bits. 1.0
                // becomes 32767 and -1.0 becomes -32767.
                out[2 * i] = std::int16_t(std::clamp(l, -1.f, 1.f) * 32767.f);
                out[2 * i + 1] = std::int16_t(std::clamp(r, -1.f, 1.f) * 32767.f);
            } else {
                // Planar: left and right each have their own plane, where the 16-bit format
                // alternates them in one.
                reinterpret_cast<float*>(aframe->data[0])[i] = l;
                reinterpret_cast<float*>(aframe->data[1])[i] = r;
            }
        }
        audioPending.erase(audioPending.begin(), audioPending.begin() + 2 * std::ptrdiff_t(count));
        aframe->pts = audioPts;
        // Advances by what was encoded, padding included, to stay in step with the encoder.
        audioPts += frames;
        return ff().avcodec_send_frame(ac, aframe) >= 0 && drain(ac, as);
    }

    bool takeSound(const std::vector<float>& samples) {
        if (!ac) return true;
        audioPending.insert(audioPending.end(), samples.begin(), samples.end());
        const int size = ac->frame_size > 0 ? ac->frame_size : 1024;
        // Two floats a frame: with a size of 1024, 3000 new frames on an empty buffer make two
        // encoder frames and leave 952 for the next call or for close().
        while (audioPending.size() >= std::size_t(2 * size))
            if (!encodeSound(size)) return false;
        return true;
    }

    // The leftover sound goes first, since an encoder takes no more input once it is flushed.
    // Sending null starts the flush, and drain() then collects the delayed packets. The trailer
    // must follow the last packet.
    bool close() {
        if (ac && !audioPending.empty() && !encodeSound(int(audioPending.size() / 2))) return false;
        if (ff().avcodec_send_frame(vc, nullptr) < 0 || !drain(vc, vs)) return false;
        if (ac && (ff().avcodec_send_frame(ac, nullptr) < 0 || !drain(ac, as))) return false;
        if (ff().av_write_trailer(oc) < 0) return false;
        ff().avio_flush(io);
        // Buffered writes can fail without the call that caused them reporting it; io->error
        // remembers that. fsync then brings out errors the system had put off, such as a full
        // disk.
        return io->error == 0 && ::fsync(fd) == 0;
    }

    // The lock is held only to take a job or update the counters, never while encoding, so the
    // caller can go on queuing meanwhile.
    void run() {
        while (true) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [&] { return failed || !jobs.empty(); });
                // Checked before the queue, so a failure or the destructor stops the thread even
                // with jobs waiting.
                if (failed) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            bool ok = true;
            if (job.kind == Job::Picture) {
                ok = encodePicture(job.pixels, job.bottomUp);
                // Released at the end of this branch, before the fail() below needs the same
                // mutex. The count goes down even when encoding failed.
                std::lock_guard<std::mutex> lock(m);
                --queuedPictures;
                // Keeps at most queuePictures buffers for pictureBuffer() to hand out again, which
                // saves allocating a whole picture each time.
                if (spare.size() < s.queuePictures) spare.push_back(std::move(job.pixels));
                changed.notify_all();
            } else if (job.kind == Job::Sound) {
                ok = takeSound(job.samples);
            } else {
                ok = close();
                if (!ok) {
                    fail("cannot finish " + path + " (is the disk full?)");
                    return;
                }
                std::lock_guard<std::mutex> lock(m);
                finished = true;
                changed.notify_all();
                return;
            }
            if (!ok) {
                fail("encoding " + path + " failed (is the disk full?)");
                return;
            }
        }
    }

    // Only pictures wait for room: with queuePictures at 3, a fourth blocks its caller until one
    // has been encoded. Sound and Finish are queued at once. False means the encoder has failed
    // and the job was dropped.
    bool push(Job job) {
        std::unique_lock<std::mutex> lock(m);
        if (job.kind == Job::Picture) {
            changed.wait(lock, [&] { return failed || queuedPictures < s.queuePictures; });
            if (!failed) ++queuedPictures;
        }
        if (failed) return false;
        jobs.push_back(std::move(job));
        changed.notify_all();
        return true;
    }
};

bool videoEncoderAvailable(std::string* problem) {
    std::string why;
    if (!detail::ffmpeg(&why)) {
        tell(problem, "no video encoder: " + why);
        return false;
    }
    // Asks with H.264 allowed. When the settings rule it out, openVideo chooses again and reports
    // its own problem.
    if (!chooseVideo().codec) {
        tell(problem,
             "no video encoder: FFmpeg's libraries hold neither an H.264 nor an MPEG-4 Part 2 "
             "encoder");
        return false;
    }
    return true;
}

std::unique_ptr<VideoEncoder> VideoEncoder::create(const std::string& path,
                                                   const EncoderSettings& settings,
                                                   std::string* problem) {
    if (!videoEncoderAvailable(problem)) return nullptr;
    // Sizes must be even because 4:2:0 halves the colour planes both ways: 640x360 has 320x180 of
    // colour. A queue of 0 pictures would leave push() waiting forever.
    if (settings.width < 16 || settings.height < 16 || settings.width > 7680 ||
        settings.height > 4320 || settings.width % 2 || settings.height % 2 || settings.fps < 1 ||
        settings.fps > 240 || settings.queuePictures < 1) {
        tell(problem, "a video of " + std::to_string(settings.width) + "x" +
                          std::to_string(settings.height) + " at " + std::to_string(settings.fps) +
                          " pictures a second cannot be made");
        return nullptr;
    }
    // A static initialiser, so the log level is set once for the whole process, after the library
    // is known to be loaded.
    static const bool quiet = [] {
        ff().av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
    auto impl = std::make_unique<Impl>();
    impl->s = settings;
    impl->path = path;
    std::string why;
    if (!impl->start(why)) {
        tell(problem, why);
        return nullptr;
    }
    return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(impl)));
}

// A reused buffer still holds an older picture, so the caller must fill all of it. Handing it back
// through the moving addPicture() avoids a copy.
std::vector<std::uint8_t> VideoEncoder::pictureBuffer() {
    std::vector<std::uint8_t> b;
    {
        std::lock_guard<std::mutex> lock(impl_->m);
        if (!impl_->spare.empty()) {
            b = std::move(impl_->spare.back());
            impl_->spare.pop_back();
        }
    }
    b.resize(std::size_t(impl_->s.width) * impl_->s.height * 4);
    return b;
}

bool VideoEncoder::addPicture(std::vector<std::uint8_t>&& rgba, bool bottomUp) {
    if (rgba.size() != std::size_t(impl_->s.width) * impl_->s.height * 4) {
        // A wrong size ends the whole encoding, not just this picture: later calls return false
        // too.
        impl_->fail("a picture of the wrong size");
        return false;
    }
    Impl::Job job;
    job.kind = Impl::Job::Picture;
    job.bottomUp = bottomUp;
    job.pixels = std::move(rgba);
    // Counted before push(), so pictures() includes one that a failed encoder refused.
    ++impl_->handed;
    return impl_->push(std::move(job));
}

// Reads width * height * 4 bytes, so the rows must be packed with no padding between them.
bool VideoEncoder::addPicture(const std::uint8_t* rgba, bool bottomUp) {
    std::vector<std::uint8_t> b = pictureBuffer();
    std::copy(rgba, rgba + b.size(), b.begin());
    return addPicture(std::move(b), bottomUp);
}

bool VideoEncoder::addSound(const float* stereo, std::size_t frames) {
    // ac is fixed before the worker starts, so it can be read without the lock. With no sound
    // track the samples are dropped and the answer is still true unless the encoder has failed.
    if (!impl_->ac || frames == 0) {
        std::lock_guard<std::mutex> lock(impl_->m);
        return !impl_->failed;
    }
    Impl::Job job;
    job.kind = Impl::Job::Sound;
    job.samples.assign(stereo, stereo + 2 * frames);
    return impl_->push(std::move(job));
}

// Blocks until everything queued is encoded and on disk. Call it once, after the last picture and
// sound: the worker ends here and takes no more jobs. If the encoder had already failed it returns
// false at once and leaves the join to ~Impl.
bool VideoEncoder::finish() {
    Impl::Job job;
    job.kind = Impl::Job::Finish;
    if (!impl_->push(std::move(job))) return false;
    std::unique_lock<std::mutex> lock(impl_->m);
    impl_->changed.wait(lock, [&] { return impl_->failed || impl_->finished; });
    const bool ok = impl_->finished;
    lock.unlock();
    impl_->worker.join();
    return ok;
}

#else  // no FFmpeg in this build

// Never created, as create() returns null here; it gives the accessors below something to compile
// against.
struct VideoEncoder::Impl {
    std::string none, problem = "this build has no video encoder";
    std::int64_t handed = 0;
};

bool videoEncoderAvailable(std::string* problem) {
    tell(problem, "no video encoder: this build was made without FFmpeg's libraries");
    return false;
}

std::unique_ptr<VideoEncoder> VideoEncoder::create(const std::string&, const EncoderSettings&,
                                                   std::string* problem) {
    videoEncoderAvailable(problem);
    return nullptr;
}

std::vector<std::uint8_t> VideoEncoder::pictureBuffer() {
    return {};
}
bool VideoEncoder::addPicture(std::vector<std::uint8_t>&&, bool) {
    return false;
}
bool VideoEncoder::addPicture(const std::uint8_t*, bool) {
    return false;
}
bool VideoEncoder::addSound(const float*, std::size_t) {
    return false;
}
bool VideoEncoder::finish() {
    return false;
}

#endif

// Defined here, along with the destructor, because unique_ptr needs the complete Impl to delete
// it.
VideoEncoder::VideoEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoEncoder::~VideoEncoder() = default;

const std::string& VideoEncoder::videoCodec() const {
#if NR_HAVE_FFMPEG
    return impl_->videoName;
#else
    return impl_->none;
#endif
}
const std::string& VideoEncoder::audioCodec() const {
#if NR_HAVE_FFMPEG
    return impl_->audioName;
#else
    return impl_->none;
#endif
}
// Empty when a sound track was set up and also when none was asked for (a sampleRate of 0 or
// less).
const std::string& VideoEncoder::audioProblem() const {
#if NR_HAVE_FFMPEG
    return impl_->audioProblem;
#else
    return impl_->none;
#endif
}
// Returns a reference without locking, so read it after a call has returned false: the first
// reason is set by then and later failures don't replace it.
const std::string& VideoEncoder::problem() const {
    return impl_->problem;
}
std::int64_t VideoEncoder::pictures() const {
    return impl_->handed;
}

}  // namespace nr::video
