// The common set-up of a run: the game's data, saved progress, the engine
// with its systems, the scenes registered, the trace, and the input wiring
// (the touch-control bridge, --inject, --record, replays).
//
// Every input that steers the player's car or presses a button enters the
// input queue (nr::Input), whoever makes it: a window's event pump, the
// autopilot, an injected script or a replay. The touch-control bridge turns
// the axes "Accelerator", "Brake", "Steering", "EmergencyBrake" and "Boost"
// into the scene's on-screen touch input. So the recorder sees everything
// that moved the game, and playing its script back reproduces the run.
//
// A recording starts with '#' lines that name what else a replay needs:
//   # nitrorun recording
//   # option command play              (and seed, fps, memory-mb, races, ...)
//   # save KEY TYPE VALUE               (saved progress at the start)
//   # ghost NN BASE64                   (each ghost_NN.bin of the data folder at
//                                        the start, its bytes in base64)
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "platform/core/engine.h"
#include "platform/core/trace.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/save/save_store.h"
#include "scenes/game_data.h"

namespace nr {
class Recorder;
}  // namespace nr

namespace nitro::app {

// The axes the touch-control bridge hands to the touch input.
namespace touch_axes {
inline constexpr const char* Accelerator = "Accelerator";        // 0..1
inline constexpr const char* Brake = "Brake";                    // 0..1
inline constexpr const char* Steering = "Steering";              // -1..1, + right
inline constexpr const char* EmergencyBrake = "EmergencyBrake";  // 0..1
inline constexpr const char* Boost = "Boost";                    // > 0.5 held
}  // namespace touch_axes

// Hands the touch axes to the scene's on-screen touch input as the input
// queue applies them. The session adds one; an autopilot in a hand-built
// engine adds one when there is none.
class TouchAxisBridge : public nr::System {
  public:
    TouchAxisBridge(nr::Engine& engine, nr::Input& input);

  private:
    nr::InputHook hook_;
};

// Loads the game's data (--game-data or the folder found beside the program);
// on failure prints why to err and returns nullopt (exit code 2).
std::shared_ptr<const scenes::GameContent> loadContentOrReport(const std::string& gameDataDir,
                                                               const std::string& programPath,
                                                               std::ostream& err);

// Reads an input script (as readInputFileOrReport does) and parses it; on
// failure prints "nitrorun: FILE:LINE: what" and returns nullopt (exit code 2).
std::optional<nr::ScriptParse> loadScriptOrReport(const std::string& path, std::ostream& err);

// What a recording's header holds.
struct RecordingHeader {
    std::map<std::string, std::string> options;  // "command", "seed", "fps", ...
    std::vector<nr::SaveEntry> save;             // saved progress at the start
    std::map<int, std::vector<std::uint8_t>>
        ghosts;  // the player's ghost files at the start, by level
};
// Reads the header of a recording; on a malformed header line prints
// "nitrorun: FILE:LINE: what" and returns nullopt.
// The file is read as an input script is (a regular text file of bounded size).
std::optional<RecordingHeader> readRecordingHeader(const std::string& path, std::ostream& err);
// The same from the recording's text; path only names it in messages.
std::optional<RecordingHeader> parseRecordingHeader(const std::string& text,
                                                    const std::string& path, std::ostream& err);

// The '# save' and '# ghost' lines of a recording that starts now: the saved
// progress and the player's ghost files (as a race of this engine would read
// them) as they are at this moment.
std::string recordingStartLines(nr::Engine& engine, const nr::SaveStore& store, int levelCount);

// A race kept from a window session holds the whole session up to the race's
// end (race_keeper.h), about 10 MB an hour at 144 frames a second: a kept
// recording (a '# kept' line at its top) may be this big, some 25 hours.
inline constexpr std::size_t kKeptRecordingMaxBytes = std::size_t(256) << 20;

// Reads a text file given on the command line (input script, recording):
// only a regular file, at most 64 MB (a kept recording kKeptRecordingMaxBytes),
// lines of at most 1 MB, no binary byte.
// On failure prints "nitrorun: FILE: cannot use it as WHAT: why" and returns
// nullopt (exit code 2).
std::optional<std::string> readInputFileOrReport(const std::string& path, const char* what,
                                                 std::ostream& err);

struct SessionSetup {
    std::string dataDir;        // saved progress; ignored when inMemorySave is set
    bool inMemorySave = false;  // replays start from the recorded progress, kept in memory
    std::vector<nr::SaveEntry> initialSave;  // written before anything runs (replays)
    // The player's ghost files, by level, kept in memory with the progress (replays).
    std::map<int, std::vector<std::uint8_t>> initialGhosts;
    std::vector<nr::ScriptEvent> script;  // injected or replayed events
    std::vector<nr::FrameStep> steps;     // their frames' real steps, where not the fixed one
    bool replaying = false;  // the script is a recording played back (Input::setReplaying)
    // Header options written at the top of a recording (command, seed, ...).
    std::vector<std::pair<std::string, std::string>> recordOptions;
};

// Fills the setup's script from a recording to replay (with the saved
// progress and the ghost files it started from, kept in memory) or from a
// script to inject;
// neither when both paths are empty. On a bad file prints why and returns false
// (exit code 2).
bool loadSessionScript(SessionSetup& setup, const std::string& replayPath,
                       const std::string& injectPath, std::ostream& err);

struct RunEnd;
class GameSession;

// Drives a run's frames from outside: the replay viewer, which watches a
// replay's session from the window it owns and starts the session over for a
// skip back. A run given one (GlobalOptions::driver) is built as always, and
// the driver takes over where the run would drive its frames.
class SessionDriver {
  public:
    virtual ~SessionDriver() = default;
    // The session's systems are in place and no scene is loaded yet. False
    // (the message printed to err) stops the run with exit code 1.
    virtual bool attach(GameSession& session, std::ostream& err) = 0;
    // Runs the session's frames in place of driveRun (window_game.h), asking
    // done() before each frame as driveRun does (the run's own watcher
    // prints and traces from it), though not stopping for it.
    virtual RunEnd drive(GameSession& session, const std::function<bool()>& done,
                         std::ostream& err) = 0;
};

class GameSession {
  public:
    // Builds the run; on a problem prints it and returns null with *code set
    // (2 bad usage or files, 1 the game cannot run).
    static std::unique_ptr<GameSession> create(const GlobalOptions& g,
                                               std::shared_ptr<const scenes::GameContent> content,
                                               SessionSetup setup, std::ostream& err, int* code);
    ~GameSession();
    // The real step frame `frame` runs with: the script's where it gives one
    // (a replayed window run), else `fixed`.
    float frameStep(std::int64_t frame, float fixed) const;
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    nr::Engine& engine() { return engine_; }
    nr::SaveStore& prefs() { return *prefs_; }
    nr::Input& input() { return *input_; }
    nr::Trace& trace() { return trace_; }
    const std::shared_ptr<const scenes::GameContent>& content() const { return content_; }

    // Registers scenes 0 (boot), 1 (menu) and 2 (race).
    void registerScenes();
    // Closes the recording (with its header) and the trace; returns code, or 1
    // when the recording could not be written completely.
    int finish(int code, std::ostream& err);

  private:
    GameSession(const GlobalOptions& g, std::shared_ptr<const scenes::GameContent> content);

    GlobalOptions g_;
    std::shared_ptr<const scenes::GameContent> content_;
    nr::Engine engine_;
    nr::Trace trace_;
    nr::SaveStore* prefs_ = nullptr;
    nr::Input* input_ = nullptr;
    nr::Recorder* recorder_ = nullptr;
    std::map<std::int64_t, float> steps_;  // by frame
    std::string recordHeader_;
    bool finished_ = false;
};

}  // namespace nitro::app
