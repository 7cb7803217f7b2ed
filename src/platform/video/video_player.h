// Full-screen video playback (the game's brand splash plays through it): it
// only knows files, seconds and pixels. FFmpeg's libraries decode when the
// build found them; without them no file can be played and the splash is
// skipped.
//
// A playback runs on the caller's clock: advance(realSeconds) moves it on and
// reports whether it still plays. Headless the caller advances it without
// decoding pictures, so it "plays" for the video's length in real time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nr::video {

// Whether this build can decode video at all.
bool decoderAvailable();

struct VideoInfo {
    bool playable = false;
    double durationSeconds = 0.0;
    int width = 0;
    int height = 0;
    std::string problem;  // why it cannot be played, in words; empty when playable
};

// Opens the file far enough to know whether it can be played, and how long it is.
VideoInfo probe(const std::string& path);
// probe(path).playable.
bool canPlay(const std::string& path);

class Playback {
  public:
    Playback();
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Starts playing the file from its beginning. With decodePictures the
    // current picture is kept as RGBA (for the window); without, only the
    // clock runs. False, with problem() set, when it cannot be played.
    bool open(const std::string& path, bool decodePictures);
    const VideoInfo& info() const { return info_; }
    const std::string& problem() const { return info_.problem; }

    // Moves the playback on by realSeconds; true while it still plays.
    bool advance(double realSeconds);
    // Stops at once (a touch on the screen).
    void cancel();
    bool playing() const { return playing_; }
    bool cancelled() const { return cancelled_; }
    double position() const { return position_; }

    // The picture for the current position: width × height × 4 bytes, rows
    // from the top. Empty when pictures are not decoded.
    const std::vector<std::uint8_t>& picture() const { return picture_; }
    int pictureWidth() const { return info_.width; }
    int pictureHeight() const { return info_.height; }

  private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    VideoInfo info_;
    std::vector<std::uint8_t> picture_;
    double position_ = 0.0;
    bool playing_ = false;
    bool cancelled_ = false;
};

}  // namespace nr::video
