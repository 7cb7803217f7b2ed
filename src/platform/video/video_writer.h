// Video encoding: a title card written as a short video file, so the game's
// brand splash is made at run time rather than shipped as a download. FFmpeg's
// libraries encode when the build found them; without them nothing is written.
#pragma once

#include <string>

namespace nr::video {

// Writes a short MP4 video (MPEG-4 Visual) of `title` in large letters on a
// dark ground, fading in and out. Letters A-Z, digits, space, '-' and '.';
// others show as blanks. False, with *problem set, when it cannot be written
// (no encoder in this build, a folder that cannot be written).
bool writeTitleVideo(const std::string& path, const std::string& title, double seconds = 2.0,
                     int width = 640, int height = 360, std::string* problem = nullptr);

}  // namespace nr::video
