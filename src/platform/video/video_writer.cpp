// A title card drawn and encoded here: the title in a 5x7 block font, faded
// in and out, as MPEG-4 video in an MP4 file.
#include "platform/video/video_writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>
#include <vector>

#if NR_HAVE_FFMPEG
#include "platform/video/ffmpeg_api.h"
#endif

namespace nr::video {

namespace {

// Rows of a 5x7 glyph, top first; '#' is ink.
struct Glyph {
    // Capital letter, digit or sign. glyph() folds the title to upper case before comparing, so a
    // lower-case entry here would not be found.
    char c;
    // Each string needs its five characters, blanks included: titleMask() reads columns 0 to 4
    // without checking the length.
    std::array<const char*, 7> rows;
};

constexpr Glyph kGlyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ####", "#    ", "#    ", "#  ##", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "#   #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "#   #", "# # #", "## ##", "#   #"}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#### ", "    #", "    #", " ### ", "    #", "    #", "#### "}},
    {'4', {"#   #", "#   #", "#   #", "#####", "    #", "    #", "    #"}},
    {'5', {"#####", "#    ", "#    ", "#### ", "    #", "    #", "#### "}},
    {'6', {" ### ", "#    ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "    #", " ### "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", "     ", "  #  "}},
};

const Glyph* glyph(char c) {
    // toupper() is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast to unsigned char first.
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : kGlyphs)
        if (g.c == u) return &g;
    // Null for a space or any character not in the table; titleMask() then leaves that cell blank
    // but still moves on by one.
    return nullptr;
}

// Luma of the title picture at full brightness: 1 where ink, 0 elsewhere.
std::vector<float> titleMask(std::string_view title, int width, int height) {
    std::vector<float> mask(std::size_t(width) * height, 0.f);
    // At least 1, so an empty title does not divide by zero below; it gives a mask with no ink.
    const int n = std::max<int>(1, int(title.size()));
    // Each glyph cell is 6 units wide (5 + gap), 7 high.
    const int unit = std::max(1, std::min(width * 8 / 10 / (6 * n), height / 3 / 7));
    // The gap after the last letter is left off so the text sits in the centre. For 8 letters at
    // 1280x720 the unit is min(1024 / 48, 240 / 7) = 21, the text is 47 * 21 = 987 wide, and x0 is
    // 146.
    const int textW = (6 * n - 1) * unit;
    const int x0 = (width - textW) / 2;
    const int y0 = (height - 7 * unit) / 2;
    for (int k = 0; k < int(title.size()); ++k) {
        const Glyph* g = glyph(title[k]);
        if (!g) continue;
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 5; ++col) {
                if (g->rows[r][col] != '#') continue;
                for (int dy = 0; dy < unit; ++dy)
                    for (int dx = 0; dx < unit; ++dx) {
                        const int px = x0 + (6 * k + col) * unit + dx;
                        const int py = y0 + r * unit + dy;
                        // The unit is never below 1, so a long title on a small picture can be
                        // wider than the picture; what falls outside is cut off here.
                        if (px >= 0 && px < width && py >= 0 && py < height)
                            mask[std::size_t(py) * width + px] = 1.f;
                    }
            }
    }
    return mask;
}

// Callers may pass null when they do not want the reason.
void fail(std::string* problem, std::string text) {
    if (problem) *problem = std::move(text);
}

}  // namespace

#if NR_HAVE_FFMPEG

namespace {

// Only reached once ffmpeg() has loaded.
const detail::Ffmpeg& ff() {
    return *detail::ffmpeg();
}

}  // namespace

// Sets up muxer and encoder, opens the file and writes the header, then draws each picture into
// one reused frame and drains the encoder after it. Each early exit after the library check goes
// through cleanup(), which copes with whatever has been made by then.
bool writeTitleVideo(const std::string& path, const std::string& title, double seconds, int width,
                     int height, std::string* problem) {
    std::string why;
    if (!detail::ffmpeg(&why)) {
        fail(problem, "this build has no video encoder (" + why + "); " + path + " not written");
        return false;
    }
    constexpr int kFps = 25;
    // Odd sizes go down to the next even one, 1281 to 1280, and nothing is smaller than 16. The
    // mask and the planes below use these adjusted sizes, not the caller's.
    width = std::max(16, width / 2 * 2);  // 4:2:0 wants even sizes
    height = std::max(16, height / 2 * 2);
    // Rounded to the nearest picture, and never none: 2.5 s is 62.5 and gives 63, 0.01 s gives 1.
    const int frames = std::max(1, int(std::lround(seconds * kFps)));

    AVFormatContext* oc = nullptr;
    AVCodecContext* c = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    bool ok = false;
    bool headerWritten = false;
    auto cleanup = [&] {
        // A trailer may only follow a written header, and it goes out through pb, so it has to
        // come before the close. The context is freed last because it owns the stream and is
        // needed by both steps above.
        if (oc && headerWritten) ff().av_write_trailer(oc);
        if (oc && oc->pb) ff().avio_closep(&oc->pb);
        ff().av_frame_free(&frame);
        ff().av_packet_free(&pkt);
        ff().avcodec_free_context(&c);
        ff().avformat_free_context(oc);
    };

    if (ff().avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()) < 0 || !oc) {
        fail(problem, "cannot make an MP4 file here");
        cleanup();
        return false;
    }
    const AVCodec* codec = ff().avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    // With no encoder the calls that depend on it are skipped, and the one test below covers every
    // missing piece.
    AVStream* st = codec ? ff().avformat_new_stream(oc, nullptr) : nullptr;
    c = codec ? ff().avcodec_alloc_context3(codec) : nullptr;
    frame = ff().av_frame_alloc();
    pkt = ff().av_packet_alloc();
    if (!codec || !st || !c || !frame || !pkt) {
        fail(problem, "no MPEG-4 video encoder in this build's FFmpeg");
        cleanup();
        return false;
    }
    c->width = width;
    c->height = height;
    // One tick is one picture, so the picture's number can serve directly as its timestamp.
    c->time_base = AVRational{1, kFps};
    c->framerate = AVRational{kFps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->bit_rate = 600000;
    c->gop_size = kFps;
    c->thread_count = 1;  // the same bytes on every machine
    // MP4 keeps the codec's setup data in the file's header instead of in the pictures. The flag
    // has to be set before avcodec_open2(), and the parameters copied to the stream after it.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ff().avcodec_open2(c, codec, nullptr) < 0 ||
        ff().avcodec_parameters_from_context(st->codecpar, c) < 0) {
        fail(problem, "the MPEG-4 encoder would not start");
        cleanup();
        return false;
    }
    // Only a request: avformat_write_header() may choose another time base, which is why drain()
    // rescales each packet.
    st->time_base = c->time_base;
    // From here on a failure leaves a file at path; cleanup() closes it but does not remove it.
    if (ff().avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        fail(problem, "cannot write " + path);
        cleanup();
        return false;
    }
    if (ff().avformat_write_header(oc, nullptr) < 0) {
        fail(problem, "cannot write the header of " + path);
        cleanup();
        return false;
    }
    headerWritten = true;

    // av_frame_get_buffer() works out the planes from the format and size, so these come first.
    frame->format = c->pix_fmt;
    frame->width = width;
    frame->height = height;
    if (ff().av_frame_get_buffer(frame, 0) < 0) {
        fail(problem, "out of memory for a video picture");
        cleanup();
        return false;
    }
    // Made once, since only the fade changes from picture to picture.
    const std::vector<float> mask = titleMask(title, width, height);

    // Writes out every packet the encoder has ready. EAGAIN means it wants another picture and EOF
    // that the flush is complete; both count as success.
    auto drain = [&]() -> bool {
        while (true) {
            const int r = ff().avcodec_receive_packet(c, pkt);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            // From encoder ticks to the stream's: picture 25 is at 1 s, which would be 12800 if
            // the muxer had chosen 1/12800.
            ff().av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->stream_index = st->index;
            const int w = ff().av_interleaved_write_frame(oc, pkt);
            ff().av_packet_unref(pkt);
            if (w < 0) return false;
        }
    };

    ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        // The encoder may still hold a reference to the buffer of the last picture. This gives the
        // frame a buffer of its own when it does, so drawing cannot alter a picture not yet
        // encoded.
        if (ff().av_frame_make_writable(frame) < 0) {
            ok = false;
            break;
        }
        // Fade in over the first quarter, out over the last.
        const float t = frames > 1 ? float(i) / float(frames - 1) : 1.f;
        // With 101 pictures, number 10 has t = 0.1 and a fade of 0.4, numbers 25 to 75 are at full
        // strength, and number 100 is back at 0.
        const float fade = std::clamp(std::min(t, 1.f - t) * 4.f, 0.f, 1.f);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = frame->data[0] + std::size_t(y) * frame->linesize[0];
            for (int x = 0; x < width; ++x) {
                const float ink = mask[std::size_t(y) * width + x];
                // Stays in video range, where 16 is black and 235 white. At full fade ink is 16 +
                // 219 = 235 and the ground 16 + 12 = 28; at fade 0 both are 16.
                const float luma = 16.f + (ink * 219.f + (1.f - ink) * 12.f) * fade;
                row[x] = static_cast<std::uint8_t>(luma);
            }
        }
        // In 4:2:0 one chroma sample covers a block of 2x2 pixels, so these planes have half the
        // rows and columns.
        for (int y = 0; y < height / 2; ++y) {
            std::uint8_t* u = frame->data[1] + std::size_t(y) * frame->linesize[1];
            std::uint8_t* v = frame->data[2] + std::size_t(y) * frame->linesize[2];
            for (int x = 0; x < width / 2; ++x) {
                // The block's top left pixel stands for all four. At full fade ink gives u = 88
                // and v = 178, while the ground stays at the neutral 128.
                const float ink = mask[std::size_t(2 * y) * width + 2 * x];
                // Ink in a warm orange, the ground neutral.
                u[x] = static_cast<std::uint8_t>(128.f - 40.f * ink * fade);
                v[x] = static_cast<std::uint8_t>(128.f + 50.f * ink * fade);
            }
        }
        frame->pts = i;
        ok = ff().avcodec_send_frame(c, frame) >= 0 && drain();
    }
    // The null frame flushes the encoder, so pictures it still holds reach the file before
    // cleanup() writes the trailer.
    if (ok) ok = ff().avcodec_send_frame(c, nullptr) >= 0 && drain();
    if (!ok) fail(problem, "encoding " + path + " failed");
    cleanup();
    return ok;
}

#else

bool writeTitleVideo(const std::string& path, const std::string&, double, int, int,
                     std::string* problem) {
    fail(problem, "this build has no video encoder (FFmpeg's libraries were not found); " + path +
                      " not written");
    return false;
}

#endif

}  // namespace nr::video
