// The replay viewer: a recording watched in the window, from any camera, at
// any speed, with skips. `nitrorun replay FILE` opens it when a display is
// there, and the window's game opens it when a scene asks to watch a kept
// recording (takeReplayWatchRequest).
//
// The replay runs exactly as `replay` runs it headless: the same run is built
// from the recording (its options, saved progress and ghosts kept in memory,
// its inputs and frame steps), in an engine of its own that never writes
// the player's progress. The viewer only decides when each of its frames
// runs and which are drawn. A skip forward runs the frames up to the target
// undrawn; a skip back or a restart builds the run anew and does the same
// from the start, so every picture is of the same race, bit for bit.
//
// The window stays with the engine that opened it (the shell): its input and
// interface serve the viewer's screen (scenes/replay_viewer.h), which is
// drawn over the replay engine's 3D view. No event of the window reaches the
// replay.
//
// The replay is heard through the shell's sound device, when it has one: the
// replay's engine gets a mixer of its own (the race's players, clips, engines
// and wind, placed against the viewing camera), mixed into the shell's under
// its master volume. At 1x all of it; at other speeds only the race's music,
// at its normal speed; paused, at the end and while a skip runs, nothing, and
// what comes back after starts afresh from where the race is (no burst of
// what ran unheard). The shell's music stops while watching and plays again
// after.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "app/cli.h"
#include "app/replay_command.h"

namespace nr {
class Engine;
}

namespace nitro::app {

class GameSession;
class GameScreen;

struct WatchOptions {
    std::string path;         // the recording
    std::string gameDataDir;  // --game-data DIR
    std::string programPath;
    GlobalOptions g;  // --trace applies to the replay (the last run of it)
    // The real seconds of each window frame; empty: the monotonic clock
    // (each step capped). Tests give a fixed step.
    std::function<double()> clock;
    // False: nothing is drawn, neither the replay nor the screen (tests that
    // only watch the race run; the cameras still move).
    bool draw = true;
    // > 0: leave after this many seconds of the window's time (tests).
    double maxSeconds = 0.0;
    // Called after every window frame is drawn, before it is shown, with the
    // replay's engine (tests look, and take pictures).
    std::function<void(nr::Engine& replay)> afterFrame;
    // The program EXPORT VIDEO runs to make the video; empty: this one.
    std::string videoProgram;
};

struct WatchEnd {
    int code = 0;               // 2: the recording cannot be replayed (printed); 1: it failed
    bool windowClosed = false;  // the player closed the window
    int runs = 0;               // times the replay was built (1 + restarts and skips back)
};

// Watches the recording in the window of shell's screen until the player
// leaves or closes the window: loads the viewer's scene into the shell's
// engine (registering it when needed) and draws the replay under it. The
// shell's scene is not restored: the caller loads where it returns to.
WatchEnd watchReplay(GameSession& shell, GameScreen& screen, const WatchOptions& options,
                     std::ostream& out, std::ostream& err);

// Whether `replay` opens the viewer: a display is there, no --headless, and
// none of the headless-only options (--outcome, --expect) is given.
bool wantsReplayViewer(const GlobalOptions& g, const ReplayOptions& o);

// `nitrorun replay FILE` in a window: a shell of its own with the window,
// then watchReplay. Exit 0 when the player leaves or closes the window.
int runReplayViewer(const GlobalOptions& g, const ReplayOptions& o, const std::string& programPath,
                    std::ostream& out, std::ostream& err);

}  // namespace nitro::app
