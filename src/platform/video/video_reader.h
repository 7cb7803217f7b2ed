// Reading a video file back whole: its streams as the container states them,
// every picture decoded (with a hash of its exact pixels, and the picture
// itself for whoever wants to look), so an encode can be checked from the
// outside, the way a player would open it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nr::video {

struct DecodedVideo {
    bool ok = false;
    std::string problem;  // why it could not be read; empty when ok
    // The picture stream.
    std::string videoCodec;  // FFmpeg's short name: "h264", "mpeg4", ...
    int width = 0, height = 0;
    double fps = 0.0;              // the stream's average frame rate
    double durationSeconds = 0.0;  // the container's
    // Every picture decoded, in order: a 64-bit FNV-1a hash of its planes' pixels.
    std::vector<std::uint64_t> pictureHashes;
    // The sound stream; empty codec when there is none.
    std::string audioCodec;  // "aac", "mp2", ...
    int sampleRate = 0;
    int channels = 0;
    double audioSeconds = 0.0;  // the stream's own length
};

// Called with each decoded picture as RGBA, rows from the top, for the pictures
// asked for (an empty list: none).
using PictureSink = std::function<void(int index, const std::vector<std::uint8_t>& rgba)>;

DecodedVideo readVideo(const std::string& path, const std::vector<int>& wantPictures = {},
                       const PictureSink& sink = {});

}  // namespace nr::video
