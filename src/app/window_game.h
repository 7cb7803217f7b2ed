// The game in a window: the same session, scenes and systems as a headless
// run, plus the window with its event pump, the 3D renderer, the interface
// drawing and the sound device, driven by the monotonic clock.
//
// GameScreen is that set of systems on a session's engine. The windowed game
// drives it by the clock, and so do `race` and `play` in a window
// (driveRun); headless, they attach one (offscreen, no sound) only to take
// --screenshot, and keep their fixed frame time, so a picture never changes
// the race. The desktop settings live here: fullscreen
// (nr.Fullscreen, also flipped by F11 and remembered), the stick's dead zone
// (nr.SteerDeadZone), and pausing the race when the window loses focus
// (nr.PauseOnFocusLoss).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "platform/core/handle.h"

namespace nr {
class Engine;
class Window;
class Renderer;
class UiRenderer;
}  // namespace nr

namespace nitro::scenes {
class TouchHoldButton;
}

namespace nitro::app {

class GameSession;

struct ScreenOptions {
    bool sound = true;            // open the audio device
    bool forceOffscreen = false;  // draw with no display even when one exists
    std::string screenshotPath;   // empty: none
    double screenshotAt = 0.0;    // real seconds since start
    int width = 1280;             // window size (--size)
    int height = 720;
};

class GameScreen {
  public:
    // Opens the window and its systems on the session's engine; null (the
    // message printed to err, *code set to 1) when it cannot.
    static std::unique_ptr<GameScreen> open(GameSession& session, const std::string& dataDir,
                                            const ScreenOptions& options, std::ostream& err,
                                            int* code);
    ~GameScreen();

    // After each Engine::frame: the held on-screen buttons, the desktop
    // settings, the screenshot when its time has come, then the swap.
    void afterFrame();
    bool screenshotDue() const { return !shotTaken_; }
    bool screenshotTaken() const { return shotTaken_ && shotOk_; }
    // A shot was asked for and could not be written (logged and printed).
    // Only a shot that was asked for can fail: a window run without
    // --screenshot has nothing to report.
    bool screenshotFailed() const {
        return !options_.screenshotPath.empty() && shotTaken_ && !shotOk_;
    }
    // Stops drawing (a headless run past its picture); events still pump.
    void stopDrawing();
    void startDrawing();
    // The 3D view of this screen's own engine on or off, its interface still
    // drawn: the replay viewer draws another engine's race under it.
    void setSceneDrawing(bool on);

    nr::Window& window() { return *window_; }
    nr::UiRenderer& ui() { return *ui_; }

  private:
    GameScreen(GameSession& session, ScreenOptions options, std::ostream& err);
    void followSettings();

    GameSession& session_;
    ScreenOptions options_;
    std::ostream& err_;
    nr::Window* window_ = nullptr;
    nr::Renderer* renderer_ = nullptr;
    nr::UiRenderer* ui_ = nullptr;
    bool shotTaken_ = false, shotOk_ = false;
    int fullscreenApplied_ = -1;
    float deadZoneApplied_ = -1.f;
    std::vector<nr::Handle<scenes::TouchHoldButton>>
        pointerHeld_;  // the hold buttons under a pointer last frame
};

// --screenshot on a headless command: an offscreen screen drawing each frame
// until the shot is written at --at (real seconds, simulated), then nothing.
// The frame time stays the command's, so the run is the same with or without.
class HeadlessShot {
  public:
    // No-op without --screenshot. False (message printed, *code 1) when the
    // offscreen window cannot be had.
    bool open(GameSession& session, const GlobalOptions& g, const std::string& dataDir,
              std::ostream& err, int* code);
    void afterFrame();
    // False (message printed) when a shot was asked for and not written: it
    // failed, or the run ended at endedAt seconds before --at.
    bool finish(double endedAt, std::ostream& err) const;

    // A headless shot draws only the last frames before its time (smoke,
    // trails and fades need a moment to build up), not the whole run.
    static constexpr double kWarmUpS = 1.0;

  private:
    std::unique_ptr<GameScreen> screen_;
    GameSession* session_ = nullptr;
    double at_ = 0.0;
    bool drawing_ = false;
};

// Whether a `race` or `play` run gets a window: not with --headless, not for
// a replay (its frames are the recorded ones), and only where a display
// exists. When one was wanted and none exists, says on err that the run goes
// on headless (what it is doing: "racing", "playing").
bool wantsWindow(const GlobalOptions& g, bool replay, const char* doing, std::ostream& err);

struct RunEnd {
    int code = 0;               // 1: the window, the drawing or the picture failed (printed)
    bool started = false;       // false: the window or the offscreen picture could not be had
    bool windowClosed = false;  // the player closed the window before done()
};

// Runs the session's frames until done() says so, a quit, or maxSeconds of
// real time. In a window: by the monotonic clock (each step capped), with
// sound, --screenshot taken from the window. Headless: at --fps with
// simulated clocks, --screenshot drawn offscreen (HeadlessShot).
RunEnd driveRun(GameSession& session, const GlobalOptions& g, const std::string& dataDir,
                bool windowed, double maxSeconds, const std::function<bool()>& done,
                std::ostream& err);

// The window lost focus: with nr.PauseOnFocusLoss on (the default) and a race
// being driven, clicks the race's own pause button through the input queue
// (so a recording holds it), and in the next frame the pause dialog shows and
// the race waits. True when it clicked.
bool pauseForFocusLoss(nr::Engine& engine);

// The input's hold action: holds or lets go of the first active on-screen
// hold button (accelerator, brake, steering, NOS) whose path ends with path,
// as a finger or the mouse on it does. False when none matched.
bool holdScreenButton(nr::Engine& engine, std::string_view path, bool held);

// Serves a scene's request to watch a kept recording: the viewer in the
// same window (the player's saved progress untouched), then the menu again.
void watchFromGame(GameSession& session, GameScreen& screen, const std::string& path,
                   const GlobalOptions& g, const std::string& program, std::ostream& out,
                   std::ostream& err);

// Takes a scene's pending request to watch a recording, if there is one, and
// serves it (watchFromGame). True when it did.
bool serveWatchRequest(GameSession& session, GameScreen& screen, const GlobalOptions& g,
                       const std::string& program, std::ostream& out, std::ostream& err);

// Plays from scene 0 until the window is closed; a scene's request to watch
// a kept recording opens the viewer (watchFromGame). Exit 1 when no window can
// be opened (the message says why).
int runWindowedGame(const GlobalOptions& g, const std::string& dataDir, const std::string& program,
                    std::ostream& out, std::ostream& err);

}  // namespace nitro::app
