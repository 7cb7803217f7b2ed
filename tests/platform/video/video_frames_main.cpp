// nr_video_frames VIDEO [OUTDIR N...]: what a video file holds (streams,
// size, length, pictures) and pictures N... as OUTDIR/frame_N.png, to look at
// an export the way a player decodes it. A developer's tool, not a test.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/video/video_reader.h"
#include "platform/window/screenshot.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: nr_video_frames VIDEO [OUTDIR N...]\n";
        return 2;
    }
    const nr::video::DecodedVideo v = nr::video::readVideo(argv[1]);
    if (!v.ok) {
        std::cerr << "nr_video_frames: " << v.problem << "\n";
        return 1;
    }
    std::cout << v.videoCodec << " " << v.width << "x" << v.height << " " << v.fps << " fps, "
              << v.pictureHashes.size() << " pictures, " << v.durationSeconds << " s; sound "
              << (v.audioCodec.empty() ? "none" : v.audioCodec) << " " << v.sampleRate << " Hz "
              << v.channels << " ch " << v.audioSeconds << " s\n";
    std::vector<int> want;
    for (int i = 3; i < argc; ++i) want.push_back(std::atoi(argv[i]));
    if (want.empty()) return 0;
    const std::string dir = argc > 2 ? argv[2] : ".";
    bool written = true;
    nr::video::readVideo(argv[1], want, [&](int index, const std::vector<std::uint8_t>& rgba) {
        std::string why;
        const std::string path = dir + "/frame_" + std::to_string(index) + ".png";
        if (!nr::writePng(path, v.width, v.height, rgba, &why)) {
            std::cerr << "nr_video_frames: " << why << "\n";
            written = false;
        }
    });
    return written ? 0 : 1;
}
