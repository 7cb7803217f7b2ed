// The replay viewer's screen: a scene of its own (build index 3) in the
// window's engine, drawn over the replay's picture. The replay itself runs
// in another engine (the window's loop drives it, src/app/replay_viewer.h);
// the two meet in ReplayViewerLink, which the loop fills with what the
// replay shows and the controls fill with what the player asks for.
//
// What it shows: the position board and timer as in a race, the car the
// camera follows, the camera, the speed, a progress bar of the replay
// (time / length) and the controls as buttons, each also on a key and a pad
// button:
//   Space, pad A            play / pause        (togglePause)
//   Left / Right, d-pad     skip -10 s / +10 s  (skip(-10), skip(10))
//   Up / Down, d-pad        faster / slower     (faster, slower; the button
//                                                 cycles through the speeds)
//   C, pad Y                next camera         (nextCamera)
//   Tab or ], right shoulder  next car;  [, left shoulder  previous car
//                                                 (nextCar, previousCar)
//   R, pad X                restart             (restart)
//   Escape, pad B or Back   leave               (leave)
//   EXPORT VIDEO            asks the window's loop for a video (exportVideo)
// While the replay is made into a video (ReplayView::exporting) no control
// shows. Buttons sit under Canvas/Controls, named after the operation.
#pragma once

#include <optional>
#include <string>

#include "base/replay_view.h"
#include "platform/core/engine.h"

namespace nitro::scenes {

inline constexpr int kReplayViewerSceneIndex = 3;

// The replay's speeds, slowest first; the viewer starts at 1x.
inline constexpr double kReplaySpeeds[] = {0.25, 0.5, 1.0, 2.0, 4.0};
inline constexpr int kReplaySpeedCount = 5;
inline constexpr int kNormalSpeedIndex = 2;
inline constexpr double kReplaySkipS = 10.0;

class ReplayViewerLink : public nr::System {
  public:
    // ---- what the replay shows (the loop writes it every frame) ----
    std::string title;       // the level's number and name
    std::string board;       // the race's position board (rich text)
    std::string timer;       // the race's timer text
    std::string carName;     // the car the camera follows
    int carCount = 0;        // cars in the race, 0 before they come
    double timeS = 0.0;      // where the replay is, seconds from its start
    double lengthS = 0.0;    // the recording's length
    bool seeking = false;    // running undrawn to a skip's target
    bool ended = false;      // at the recording's last frame
    bool exporting = false;  // drawn for a video: no controls
    std::string notice;      // a line shown for a few seconds (the loop's answer)
    double noticeUntilS = 0.0;

    // ---- what the player asks for (the controls write it) ----
    std::string recordingPath;  // what EXPORT VIDEO asks a video of
    bool paused = false;
    int speedIndex = kNormalSpeedIndex;
    ReplayCamera camera = ReplayCamera::Chase;
    int followCar = 0;
    // A jump to this time (from the start, exact): restart is 0, a skip back
    // or forward the time 10 s away. Taken by the loop.
    std::optional<double> seekTo;
    bool leave = false;
    double speed() const { return kReplaySpeeds[speedIndex]; }

    void togglePause();
    void faster();
    void slower();
    void cycleSpeed();  // up through the speeds, back to the slowest after the fastest
    void restart();
    void skip(double seconds);
    void nextCamera();
    void nextCar(int step);  // +1 next, -1 previous
    void exportVideo(nr::Engine& e);
    void say(std::string text, double nowS, double forS = 4.0);
};

// The link of the engine, made when it has none.
ReplayViewerLink& replayViewerLink(nr::Engine& e);

// Registers the viewer's scene under kReplayViewerSceneIndex.
void registerReplayViewerScene(nr::Engine& e);
// Builds it into the current scene.
void buildReplayViewerScene(nr::Engine& e);

// "1:02.5": a replay time for the progress line.
std::string replayClock(double seconds);

}  // namespace nitro::scenes
