/*
 * Records a whole session's input in memory and writes a replay file each time a race ends. onDraw
 * notices a newly loaded race scene, waits for a result dialog and calls keep, which names the
 * file, builds its text and prunes older ones. A file always holds the input since the session
 * began, not just the race, so its header also gives the frame at which the race started. For a
 * single race, finish rewrites the file at the end of the run.
 */
#include "app/race_keeper.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/game_session.h"
#include "base/kept_replay.h"
#include "base/prefs_keys.h"
#include "frontend/replay_library.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/star_fx.h"
#include "platform/core/log.h"
#include "platform/core/safe_file.h"
#include "platform/input/recorder.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "scenes/race_scene.h"
#include "vehicle/vehicle_menu.h"

namespace nitro::app {

namespace {

bool shown(const nr::Handle<nr::Object>& h) {
    return h && h->activeInHierarchy();
}

Racer* playerRacer() {
    VehicleMenu* vm = VehicleMenu::VM.get();
    nr::Object* car = vm ? vm->newVehicle.get() : nullptr;
    return car ? car->component<Racer>() : nullptr;
}

// The folder for kept races, made when missing; never through a link.
bool replayFolder(const std::string& dataDir, std::string& folder, std::string& why) {
    folder = (std::filesystem::path(dataDir) / replays::kFolder).string();
    // Tested before mkdir, which reports a link of that name as EEXIST, just like a folder that is
    // already there.
    if (nr::safefile::isSymlink(folder)) {
        why = folder + " is a symbolic link; not following it";
        return false;
    }
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        why = "cannot make " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // EEXIST also comes for an ordinary file of that name. lstat looks at the entry itself, so
    // only a real folder passes.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = folder + " is not a folder";
        return false;
    }
    return true;
}

// Replaces the first entry with this key or adds one at the end, so a key isn't listed twice.
void setOption(std::vector<std::pair<std::string, std::string>>& options, const std::string& key,
               const std::string& value) {
    for (auto& [k, v] : options)
        if (k == key) {
            v = value;
            return;
        }
    options.emplace_back(key, value);
}

}  // namespace

// Has to be built before the first frame runs, or the recording would lack the session's
// beginning.
RaceKeeper::RaceKeeper(GameSession& session, KeepSetup setup)
    : session_(session), setup_(std::move(setup)) {
    nr::Engine& e = session_.engine();
    // Before the first frame: what the session starts from.
    startLines_ = recordingStartLines(e, session_.prefs(), int(session_.content()->levels.size()));
    recorder_ = &e.addSystem<nr::Recorder>(session_.input());
    const std::string* fps = nullptr;
    for (const auto& [k, v] : setup_.options)
        if (k == "fps") fps = &v;
    // Text that is no number gives 0 and is raised to 1, so the step below never divides by zero.
    // Without an fps option the rate is 60, a step of 1/60 s.
    const int rate = fps ? std::max(1, std::atoi(fps->c_str())) : 60;
    recorder_->recordSteps(e.time(), 1.f / float(rate));
    recorder_->openInMemory();
}

void RaceKeeper::onDraw() {
    // The frame is over: what a replay's watcher sees between frames.
    nr::Engine& e = session_.engine();
    // Compares the number of loads, not the scene index: a restarted race has the same index but
    // must be followed as a new one.
    if (e.sceneLoadCount() != sceneLoads_) {
        sceneLoads_ = e.sceneLoadCount();
        raceOpen_ = e.activeSceneIndex() == scenes::kRaceSceneIndex;
        if (raceOpen_) {
            level_ = session_.prefs().getInt(keys::CurrentLevelNumber, 0) + 1;
            raceStartFrame_ = e.time().frameCount();
        }
    }
    if (!raceOpen_) return;
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    if (!g) return;
    const starFxController* stars =
        g->level_complete ? g->level_complete->component<starFxController>() : nullptr;
    // The same test as RaceEndWatch makes: a complete dialog counts once its prize is paid, so the
    // kept file includes the payment.
    const bool complete = shown(g->level_complete) && (!stars || stars->paid());
    const bool failed = !complete && shown(g->level_fail);
    if (!complete && !failed) return;
    // Cleared before keep, so a dialog that stays open for many frames gives one file. Only
    // another scene load opens it again.
    raceOpen_ = false;
    ++racesEnded_;
    keep(complete);
}

// Header lines come first, then the start state, then the input recorded up to this call. Options
// are changed in a copy, so each race starts from the session's own.
std::string RaceKeeper::fileText(const std::string& keptLine) const {
    std::vector<std::pair<std::string, std::string>> options = setup_.options;
    // In a play session the file of the third race says races 3, since the replay has to run the
    // first two to get there.
    if (setup_.command == "play") {
        // The replay stops at this race's end; the time spent in the menus
        // before it must not read as a run that stopped moving.
        setOption(options, "races", std::to_string(racesEnded_));
        double most = 0;
        for (const auto& [k, v] : options)
            if (k == "max-seconds") most = std::atof(v.c_str());
        // The limit only ever grows: with 900 set, a session at 200.4 s keeps 900, while one at
        // 1500.2 s gets 1501 + 60 = 1561. It is capped at 1e6.
        const double ran = std::ceil(session_.engine().time().realtimeSinceStartup()) + 60.0;
        setOption(options, "max-seconds", std::to_string(std::min(1e6, std::max(most, ran))));
    }
    setOption(options, "race-start-frame", std::to_string(raceStartFrame_));
    std::string text = "# nitrorun recording: replay with `nitrorun replay FILE`\n" + keptLine;
    for (const auto& [k, v] : options) text += "# option " + k + " " + v + "\n";
    return text + startLines_ + recorder_->text();
}

void RaceKeeper::keep(bool completed) {
    nr::Engine& e = session_.engine();
    // Read at each race end, so a change of the setting during the session applies from the next
    // result.
    if (session_.prefs().getInt(keys::KeepReplays, defaults::KeepReplays) == 0) return;
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    const Racer* player = playerRacer();
    const RaceManager* race = RaceManager::instance.get();

    // The wall clock names the file and dates it; it reaches nothing else.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    replays::KeptRace r;
    r.level = level_;
    const auto& levels = session_.content()->levels;
    r.name = level_ >= 1 && level_ <= int(levels.size()) ? levels[std::size_t(level_ - 1)].name
                                                         : "Level " + std::to_string(level_);
    // Place, cars and time fall back to 0 when the object they come from is gone.
    r.place = g ? g->playerPosition + 1 : 0;
    r.cars = race ? int(race->racers.size()) : 0;
    r.timeS = player ? double(player->timeElapsed) : 0.0;
    r.completed = completed;
    r.best = completed && player && player->isBestTime;
    r.date = replays::dateText(local);

    std::string folder, why;
    if (!replayFolder(setup_.dataDir, folder, why)) {
        nr::logWarn("replays: the race was not kept: " + why);
        return;
    }
    std::string path;
    // Takes the first free number. symlink_status doesn't follow links, so even a link that points
    // nowhere counts as taken.
    for (int n = 1; n < 1000; ++n) {
        path = (std::filesystem::path(folder) / replays::fileName(local, level_, n)).string();
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) break;
    }
    lastKeptLine_ = replays::keptLine(r);
    const std::string text = fileText(lastKeptLine_);
    if (text.size() > setup_.maxFileBytes) {
        // A file no replay would read is not written.
        nr::logWarn("replays: the race was not kept: this session's recording (" +
                    std::to_string(text.size() >> 20) + " MB) is past the " +
                    std::to_string(setup_.maxFileBytes >> 20) +
                    " MB a kept race may hold; races of a new session are kept again");
        return;
    }
    // Only a successful write gets past here and sets lastPath_, without which finish does
    // nothing.
    if (!nr::safefile::writeWhole(path, text, why)) {
        nr::logWarn("replays: the race was not kept: " + why);
        return;
    }
    ++kept_;
    lastPath_ = path;
    noteKeptReplay(e, path);
    nr::logInfo("replays: kept " + path);
    // Pruning waits until the new file is written, so a failed write costs no older replay.
    for (const std::string& gone : replays::prune(folder))
        nr::logInfo("replays: deleted the old " + gone);
}

void RaceKeeper::finish() {
    // Files of a play session stay as written at their result. A single race is written again to
    // take in the input that followed, such as the button that left the results.
    if (setup_.command != "race" || lastPath_.empty()) return;
    std::string why;
    const std::string text = fileText(lastKeptLine_);
    if (text.size() > setup_.maxFileBytes) return;  // the file kept at the result stays
    if (!nr::safefile::writeWhole(lastPath_, text, why))
        nr::logWarn("replays: the kept race is cut at its result: " + why);
}

RaceKeeper* keepRaces(GameSession& session, KeepSetup setup) {
    // Returns null when there is no data folder or the prefs aren't persistent, so callers must
    // test the pointer. The keeper lives among the engine's systems and must not be deleted by
    // them.
    if (setup.dataDir.empty() || !session.prefs().persistent()) return nullptr;
    return &session.engine().addSystem<RaceKeeper>(session, std::move(setup));
}

}  // namespace nitro::app
