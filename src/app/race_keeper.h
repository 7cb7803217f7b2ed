// Keeps every race played in a window: each one the player finishes or fails
// is written to the data folder's replays/ (frontend/replay_library.h) as a
// recording that `nitrorun replay FILE` plays back to the same race, bit for
// bit.
//
// A race started from the menu has a history a fresh process lacks (time in
// the menu, random draws, the sound manager's and the services' state, earlier
// races of the session). Rather than capture all of that at the race's start,
// the keeper records the whole session from its first frame, in memory, with
// the saved progress and the ghost files the session started from; a kept race
// is that recording up to the race's end, with `races` set to the race's
// number in the session, so its replay plays the session again headless (the
// menu and any earlier races take a few seconds) and stops at the race's end.
// Its '# option race-start-frame F' line names the frame at which the race's
// scene loaded, for a viewer that skips to it.
//
// A `race` run keeps its one race as `--record` would write it; the file is
// written when the race ends (so the results dialog can offer it) and again,
// complete, when the run ends.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "app/game_session.h"
#include "platform/core/engine.h"

namespace nr {
class Recorder;
}

namespace nitro::app {

class GameSession;

struct KeepSetup {
    std::string dataDir;  // the data folder; kept races go to its replays/
    std::string command;  // "play" (a session from the boot screen) or "race"
    // The session's header options (command, seed, fps, ...), as --record writes them.
    std::vector<std::pair<std::string, std::string>> options;
    // The most a kept file may hold (what a replay reads of a kept race);
    // past it a race is not kept, and the log says why.
    std::size_t maxFileBytes = kKeptRecordingMaxBytes;
};

class RaceKeeper : public nr::System {
  public:
    RaceKeeper(GameSession& session, KeepSetup setup);

    // After every frame: a race whose result dialog has just opened is kept.
    void onDraw() override;
    // The end of the run: a race run's kept file is rewritten with the whole
    // recording (so its replay runs to the same end).
    void finish();

    int racesKept() const { return kept_; }
    const std::string& lastKept() const { return lastPath_; }

  private:
    void keep(bool completed);
    std::string fileText(const std::string& keptLine) const;

    GameSession& session_;
    KeepSetup setup_;
    nr::Recorder* recorder_ = nullptr;
    std::string startLines_;  // saved progress and ghosts at the session's start
    int sceneLoads_ = -1;
    bool raceOpen_ = false;
    int level_ = 1;
    long long raceStartFrame_ = 0;
    int racesEnded_ = 0;  // finished or failed, as a replay's watcher counts them
    int kept_ = 0;
    std::string lastPath_;
    std::string lastKeptLine_;
};

// Adds a keeper to a run in a window, unless progress is not kept on disk
// (the data folder cannot be written). Null when none was added.
RaceKeeper* keepRaces(GameSession& session, KeepSetup setup);

}  // namespace nitro::app
