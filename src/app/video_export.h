// A recorded race made into a video file: the replay run exactly as
// `replay` runs it (its recorded inputs and frame steps), drawn offscreen at a
// fixed picture step of race time, with the game's sound mixed offline (the
// mixer and clips a window plays, no audio device), encoded by the platform's
// video encoder.
//
// Pictures: the one at time T shows the last simulated frame at or before T
// (race time as the replay's real seconds since its start, the clock --at
// uses). The race runs undrawn up to a second before --from (effects build up
// in that second), so a cut costs little more than its own length.
//
// A `play` recording (a race kept from the menu: the whole session up to the
// race's result) is run as `replay` runs it, undrawn and unheard up to the
// last load of the race scene; the video's clock (--from, --to, its length)
// starts there.
//
// The file is written under a temporary name in the target's folder and
// renamed when complete: nothing half-written is ever left under the final
// name, and the temporary is removed on failure or cancel.
//
// The command line (`replay FILE --video OUT.mp4`) and the window's export
// button both call exportReplayVideo. The window calls it with
// separateProcess set: the export then runs as a child `nitrorun` with its own
// offscreen drawing, so it never shares the window's event queue or context.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/replay_view.h"

namespace CLI {
class App;
}

namespace nitro::app {

struct VideoExportOptions {
    std::string replayPath;  // the recording: a `race` one, or a `play` one (a kept menu race)
    // The file to write. Empty: videos/NAME.mp4 in dataDir, NAME from the
    // recording's file name (a number added when one exists).
    std::string outputPath;
    std::string dataDir;      // the data folder, for videos/ when no output is named
    std::string gameDataDir;  // the game's data; empty: found beside the program
    std::string programPath;  // argv[0], to find the game's data (and the child program)
    int width = 1280;         // even, 320x240 to 3840x2160
    int height = 720;
    int fps = 30;  // 30 or 60
    ReplayCamera camera = ReplayCamera::Chase;
    std::optional<double> fromS, toS;  // race seconds; default the whole replay
    bool sound = true;                 // false: no sound track
    // Run the export in a child process (the window's button); progress comes
    // back through a pipe.
    bool separateProcess = false;
    // The child program; empty: this one (/proc/self/exe).
    std::string childProgram;
};

struct VideoExportResult {
    // 0 written; 1 failed while making it, or cancelled; 2 bad options, a bad
    // recording, no encoder, or an output that cannot be written.
    int code = 1;
    bool cancelled = false;
    std::string message;  // why not, in words (empty when written)
    std::string path;     // the file written
    int pictures = 0;
    double seconds = 0.0;                // the video's length
    double raceSeconds = 0.0;            // the replay's whole length
    std::string videoCodec, audioCodec;  // "H.264", "AAC"; audio empty when none
    std::vector<std::string> notes;      // lines worth a log (no sound track, and why)
};

// progress(done, total) in seconds of video, after each picture; return
// false to stop (the temporary file is removed, the result is cancelled).
VideoExportResult exportReplayVideo(const VideoExportOptions& options,
                                    const std::function<bool(double done, double total)>& progress);

// Checks what can be checked before any work: size, fps, range order, the
// output's folder. Empty when fine; else the message (exit 2).
std::string videoOptionsProblem(const VideoExportOptions& options);

}  // namespace nitro::app

namespace nitro::app {

struct GlobalOptions;
struct ReplayOptions;

// The video options of `replay`: --video, --fps, --camera, --from, --to (the
// picture size is the global --size).
void addVideoOptions(CLI::App& replay, ReplayOptions& o);

// `replay FILE --video OUT`: the export with a progress bar (time left) on a
// terminal, plain progress lines elsewhere, none with --quiet. Ctrl-C stops
// it and removes the unfinished file. Exit 0, 1 (failed, interrupted) or 2.
int runReplayVideo(const GlobalOptions& g, const ReplayOptions& o, const std::string& programPath,
                   std::ostream& out, std::ostream& err);

}  // namespace nitro::app
