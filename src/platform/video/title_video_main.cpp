// nr_title_video OUT TITLE [SECONDS]: writes the title card video the boot
// splash plays (scripts/make-splash runs it to make data/Elbrin.mp4).
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/video/video_writer.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: nr_title_video OUT.mp4 TITLE [SECONDS]\n";
        return 2;
    }
    double seconds = 2.5;
    if (argc == 4) {
        char* end = nullptr;
        seconds = std::strtod(argv[3], &end);
        if (end == argv[3] || *end != '\0' || !(seconds > 0.0 && seconds <= 10.0)) {
            std::cerr << "nr_title_video: SECONDS must be a number above 0 and at most 10, got "
                      << argv[3] << "\n";
            return 2;
        }
    }
    std::string problem;
    if (!nr::video::writeTitleVideo(argv[1], argv[2], seconds, 640, 360, &problem)) {
        std::cerr << "nr_title_video: cannot write " << argv[1] << ": " << problem << "\n";
        return 1;
    }
    return 0;
}
