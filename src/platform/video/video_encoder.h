// Video files made from pictures and sound as they are produced: RGBA
// pictures at a fixed frame rate and interleaved stereo float samples, encoded
// as H.264 (MPEG-4 Part 2 where no H.264 encoder exists) with an AAC track
// (MP2 where no AAC encoder exists, none where neither does) in an MP4 file.
//
// The encoding runs on a thread of its own behind a bounded queue, so the
// caller draws the next picture while the last is being encoded; the queue is
// taken in order by that one thread, so the file is the same bytes from run
// to run. The encoder's own thread count is fixed (not the machine's core
// count), so the same pictures make the same file on any machine.
//
// The file is written through a descriptor the caller's path was opened with
// (created, never through a symbolic link); the caller names a temporary
// file and renames it when finish() succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nr::video {

struct EncoderSettings {
    int width = 1280;  // pixels, even, 16..7680
    int height = 720;  // pixels, even, 16..4320
    int fps = 30;      // pictures a second, 1..240
    // Sound samples a second; 0 for a file with no sound track.
    int sampleRate = 44100;
    // Threads of the video encoder itself: fixed, so the bytes do not depend
    // on the machine.
    int encoderThreads = 4;
    // Pictures waiting for the encoder thread before addPicture() waits.
    std::size_t queuePictures = 3;
    // False: pass over the first choice, as a machine without it would
    // (MPEG-4 Part 2 pictures, MP2 sound).
    bool useH264 = true;
    bool useAac = true;
};

// Whether a video file can be made here at all: FFmpeg's libraries load and
// hold an H.264 or an MPEG-4 Part 2 encoder. False with *problem saying why.
bool videoEncoderAvailable(std::string* problem = nullptr);

class VideoEncoder {
  public:
    // Starts a file at path (created anew: an existing file or a link there
    // is refused). Null with *problem set when no encoder is available or the
    // file cannot be made.
    static std::unique_ptr<VideoEncoder> create(const std::string& path,
                                                const EncoderSettings& settings,
                                                std::string* problem);
    // Stops the thread and closes the file; a file not finished is left as
    // far as it got (the caller removes it).
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // "H.264" or "MPEG-4 Part 2".
    const std::string& videoCodec() const;
    // "AAC", "MP2", or empty when the file has no sound track.
    const std::string& audioCodec() const;
    // Why there is no sound track, when there is none though one was asked for.
    const std::string& audioProblem() const;

    // The next picture: width × height RGBA, rows from the top (or from the
    // bottom, as OpenGL reads them, with bottomUp). Copied before it returns.
    // False once encoding has failed (problem() says why).
    bool addPicture(const std::uint8_t* rgba, bool bottomUp = false);
    // The same without a copy: a buffer of the picture's size (from
    // pictureBuffer(), which reuses the ones the encoder is done with).
    bool addPicture(std::vector<std::uint8_t>&& rgba, bool bottomUp = false);
    std::vector<std::uint8_t> pictureBuffer();
    // The next stereo frames (left, right interleaved), continuing the track.
    // Ignored when the file has no sound track.
    bool addSound(const float* stereo, std::size_t frames);
    // Encodes what is queued, flushes the encoders and writes the file's
    // index. False with problem() set when any of it failed.
    bool finish();
    const std::string& problem() const;
    // Pictures handed over so far.
    std::int64_t pictures() const;

  private:
    struct Impl;
    explicit VideoEncoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace nr::video
