/*
 * Runs one level of the career from checked options to an exit code. runRace first loads the game
 * data and rejects a bad level, car, script or result path, then creates the session, stores the
 * chosen level and car in the prefs and loads the race scene. From there driveRun calls
 * Monitor::step between frames: it prints the board, asks RaceEndWatch whether a result dialog has
 * opened, and captures the result at that moment. The balance must be read before the scene loads,
 * as coins are reported as a difference. A replay takes the same path with a RaceReplaySource.
 */
#include "app/race_command.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/autopilot.h"
#include "app/game_session.h"
#include "app/headless.h"
#include "app/hud_trace.h"
#include "app/race_end.h"
#include "app/race_keeper.h"
#include "app/replay_command.h"
#include "app/window_game.h"
#include "base/prefs_keys.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/star_fx.h"
#include "platform/core/trace.h"
#include "platform/save/save_store.h"
#include "platform/ui/rich_text.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "scenes/game_data.h"
#include "scenes/race_scene.h"
#include "vehicle/vehicle_menu.h"

#include "app/result_text.h"

namespace nitro::app {

namespace {

// The board as one terminal line: the rows without their tags.
std::string boardLine(const std::string& board) {
    // Tags go first, then empty rows are dropped, so "1 Ann\n\n2 Bob" becomes "1 Ann | 2 Bob". The
    // separator is added only once something is in out.
    std::string plain = nr::stripRichText(board), out;
    std::size_t start = 0;
    // With no newline left, end is the size and start becomes size + 1, which ends the loop. A
    // start equal to the size is still valid for substr and gives an empty row.
    while (start <= plain.size()) {
        std::size_t end = plain.find('\n', start);
        if (end == std::string::npos) end = plain.size();
        const std::string row = plain.substr(start, end - start);
        if (!row.empty()) out += (out.empty() ? "" : " | ") + row;
        start = end + 1;
    }
    return out;
}

// Filled in one go by Monitor::capture when the dialog opens. Later only the standings are
// replaced, so place, time and coins stay those of that moment.
struct RaceResult {
    bool completed = false;  // the complete dialog opened (false: the fail dialog)
    int place = 0;
    float time = 0.f;
    int stars = 0;
    int coins = 0;
    bool bestTime = false;
    nlohmann::json standings = nlohmann::json::array();
    double at = 0.0;  // real seconds when it was taken
};

// Watches the race from outside between frames: the live board, timer and HUD
// once a second, and the result once a dialog has opened.
class Monitor {
  public:
    // coinsBefore is the balance from before the race scene was loaded. The autopilot and then
    // options go to the end watch, which uses them to choose how long to wait after the result.
    Monitor(nr::Engine& e, nr::SaveStore& prefs, std::ostream& out, const RaceOptions& o,
            int coinsBefore)
        : e_(e), prefs_(prefs), out_(out), coinsBefore_(coinsBefore), end_(o.autopilot, o.then) {}

    const std::optional<RaceResult>& result() const { return result_; }

    // The standings as they are now (cars that finished after the player included).
    void refreshStandings() {
        // Cars still driving when the player finished may have come in since, so the order and
        // times are read again. Without a result there is nothing to refresh.
        if (result_) result_->standings = standings();
    }

    // True when the run is over.
    bool step() {
        // The scene is tested before anything else, so once the race has been left neither the
        // board nor a dialog is read again.
        if (e_.activeSceneIndex() != scenes::kRaceSceneIndex)
            return true;  // Home or Next left the race
        GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        // No handler yet means the race is not set up: keep the run going and look again next
        // frame.
        if (!g) return false;
        const double now = e_.time().realtimeSinceStartup();
        Racer* player = playerRacer();
        if (!result_ && g->raceStarted() && player && player->raceState == RaceState::Racing) {
            // Truncating to whole seconds gives one report for many frames: 12.98 and 12.99 are
            // both second 12, and 13.01 starts the next. Reports stop when the player is no longer
            // Racing or a result is held.
            const long second = long(now);
            if (second != lastSecond_) {
                lastSecond_ = second;
                report(*g);
            }
        }
        // The watch keeps its own state and returns ResultOpened a single time, so capture runs
        // once per Monitor. It is asked on every frame that gets here, also before the start.
        switch (end_.step(e_)) {
            case RaceEndWatch::Step::ResultOpened: {
                const bool completed = end_.completed();
                // completed is true only when the watch has just found level_complete set, in this
                // same step, so it can be followed here. The fail dialog has no stars to pass.
                capture(*g, player, completed,
                        completed ? g->level_complete->component<starFxController>() : nullptr);
                return false;
            }
            case RaceEndWatch::Step::Over:
                return true;
            default:
                return false;
        }
    }

  private:
    // Gives null while there is no menu object, no spawned car or no Racer on it; callers test for
    // that.
    Racer* playerRacer() const {
        VehicleMenu* vm = VehicleMenu::VM.get();
        nr::Object* car = vm ? vm->newVehicle.get() : nullptr;
        return car ? car->component<Racer>() : nullptr;
    }

    void report(GamePlayScript_Handler& g) {
        // A text object that is missing is shown as empty, so a report can be made whatever part
        // of the HUD exists.
        const std::string board = g.positionText ? g.positionText->text() : "";
        const std::string timer = g.timerText ? g.timerText->text() : "";
        out_ << timer << "  " << boardLine(board) << "\n";
        if (nr::Trace* t = e_.trace()) traceHud(*t, g);
    }

    // The race controller's racers in its current order: by time once a car has
    // finished (the standings board sorts them), by place before.
    static nlohmann::json standings() {
        // Without a race manager this stays an empty array, and empty handles are skipped. The
        // array's size is therefore also the number of cars that capture prints.
        nlohmann::json out = nlohmann::json::array();
        RaceManager* race = RaceManager::instance.get();
        if (!race) return out;
        for (const auto& h : race->racers) {
            const Racer* x = h.get();
            if (!x) continue;
            out.push_back({{"name", x->Name},
                           {"time", std::round(double(x->timeElapsed) * 1000.0) / 1000.0},
                           {"finished", x->raceState == RaceState::Finished},
                           {"player", x->isPlayer}});
        }
        return out;
    }

    void capture(GamePlayScript_Handler& g, Racer* player, bool completed,
                 const starFxController* stars) {
        // Must run while the race scene is still loaded, since place, time and standings are read
        // from its live objects.
        RaceResult r;
        r.completed = completed;
        // playerPosition counts from 0, so a leader at 0 is reported as place 1.
        r.place = g.playerPosition + 1;
        r.time = player ? player->timeElapsed : 0.f;
        r.stars = completed && stars ? stars->ea : 0;
        // Coins are what this race added: 500 before and 650 now give 150. That includes the
        // prize, because the watch reports a completed race only after the stars component, if
        // there is one, says it is paid.
        r.coins = prefs_.getInt(keys::GameScore, 0) - coinsBefore_;
        r.bestTime = player && player->isBestTime;
        r.at = e_.time().realtimeSinceStartup();
        r.standings = standings();
        const std::size_t cars = r.standings.size();
        // A plus sign is written for zero or more; a negative number brings its own minus. The
        // fail line leaves out stars and coins, though the result still holds the coins.
        if (completed)
            out_ << "race: finished " << ordinal(r.place) << " of " << cars << " in "
                 << clockText(r.time) << (r.bestTime ? " (best time)" : "") << "; " << r.stars
                 << (r.stars == 1 ? " star" : " stars") << ", " << (r.coins >= 0 ? "+" : "")
                 << r.coins << " coins\n";
        else
            out_ << "race: level failed, " << ordinal(r.place) << " of " << cars << " after "
                 << clockText(r.time) << "\n";
        // Setting result_ comes last. From here on step prints no more board lines and
        // refreshStandings has something to update.
        result_ = std::move(r);
    }

    // These references are borrowed from the session and the caller, so a Monitor must not outlive
    // them.
    nr::Engine& e_;
    nr::SaveStore& prefs_;
    std::ostream& out_;
    int coinsBefore_;
    RaceEndWatch end_;
    // Starts at -1, which no real second equals, so the first racing frame is reported at once.
    long lastSecond_ = -1;
    std::optional<RaceResult> result_;
};

}  // namespace

// The options are bound to the fields of o, so o has to live until the command line has been
// parsed. Range checks here are only rough bounds: runRace compares level and car with the loaded
// data.
CLI::App* addRaceCommand(CLI::App& app, RaceOptions& o) {
    CLI::App* race =
        app.add_subcommand("race", "Race one level of the career and print the live board");
    race->add_option("--level", o.level, "Level to race, 1-based")
        ->required()
        ->type_name("N")
        ->check(CLI::Range(1, 9999));
    race->add_option("--car", o.car, "Car to drive, 0-based (default: the stored current car)")
        ->type_name("K")
        ->check(CLI::Range(0, 9999));
    race->add_flag("--autopilot", o.autopilot, "A computer driver plays the player's part");
    race->add_option("--skill", o.skill, "Autopilot pace, 0..1 (default 0.8)")
        ->type_name("0..1")
        ->check(CLI::Range(0.0, 1.0));
    race->add_option("--json", o.jsonPath, "Write the result as JSON to FILE")->type_name("FILE");
    race->add_option("--inject", o.injectPath, "Apply an input script's events at their frames")
        ->type_name("FILE");
    race->add_option("--game-data", o.gameDataDir, "Folder of the game's data (levels, cars)")
        ->type_name("DIR");
    // Only these three words get through, and runRace relies on that: whatever is neither next nor
    // home is treated as stay.
    race->add_option("--then", o.then,
                     "After the results the autopilot presses: stay, next or home")
        ->check(CLI::IsMember({"stay", "next", "home"}));
    race->add_flag("--keep-replays", o.keepReplays,
                   "Keep the race in the data folder's replays/, as a window run always does");
    race->add_option("--max-seconds", o.maxSeconds, "Give up after this many seconds (default 900)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1.0, 1e6));
    return race;
}

namespace {

// A null pointer to this means an ordinary run. When one is given, no autopilot is added and the
// race is not kept.
struct RaceReplaySource {
    std::string scriptPath;
    RunOutcome* outcome = nullptr;  // receives the result and the keys written
};

// Usage and data errors return 2 before a session exists. Once there is a session, every way out
// goes through session->finish, which receives the exit code so far.
int runRace(const GlobalOptions& g, const RaceOptions& o, const std::string& dataDir,
            const std::string& programPath, std::ostream& out, std::ostream& err,
            const RaceReplaySource* replay) {
    // ---- the game's data ----
    auto loaded = loadContentOrReport(o.gameDataDir, programPath, err);
    if (!loaded) return 2;
    const int levelCount = int(loaded->levels.size());
    // Levels count from 1, so the number of levels is itself valid: with 12 levels, 12 passes and
    // 13 is refused.
    if (o.level > levelCount) {
        err << "nitrorun: --level " << o.level << ": there is no such level; the career has "
            << levelCount
            << (levelCount == 1 ? " level (1)"
                                : " levels (1 to " + std::to_string(levelCount) + ")")
            << "\n";
        return 2;
    }
    const int carCount = int(loaded->cars.cars.size());
    // Cars count from 0, so the number of cars is already too high: with 5 cars, 4 is the last one
    // accepted.
    if (o.car && *o.car >= carCount) {
        err << "nitrorun: --car " << *o.car << ": there is no such car; the cars are 0 to "
            << carCount - 1 << "\n";
        return 2;
    }
    SessionSetup setup;
    setup.dataDir = dataDir;
    if (!loadSessionScript(setup, replay ? replay->scriptPath : std::string(), o.injectPath, err))
        return 2;
    if (!o.jsonPath.empty()) {
        // Tries the path now, so a long race isn't run only to lose its result. Append mode leaves
        // an existing file's contents alone; a missing file is created empty and stays so if no
        // result comes.
        std::ofstream probe(o.jsonPath, std::ios::app);
        if (!probe) {
            err << "nitrorun: cannot write the result file " << o.jsonPath << "\n";
            return 2;
        }
    }
    // These become the header options of the recording. RaceKeeper also looks up fps here to set
    // its recording step, so that key must keep its name.
    setup.recordOptions = {{"command", "race"},
                           {"seed", std::to_string(g.seed)},
                           {"fps", std::to_string(g.fps)},
                           {"memory-mb", std::to_string(g.memoryMb.value_or(machineMemoryMb()))},
                           {"level", std::to_string(o.level)},
                           {"max-seconds", std::to_string(o.maxSeconds)},
                           {"then", o.then},
                           {"autopilot", o.autopilot ? "1" : "0"},
                           {"no-ads", g.noAds ? "1" : "0"}};
    // Left out when no car was asked for, as the stored current car then decides.
    if (o.car) setup.recordOptions.emplace_back("car", std::to_string(*o.car));

    // ---- saved progress, engine, services ----
    const bool windowed = wantsWindow(g, replay != nullptr, "racing", err);
    // Copied before setup is moved away on the create call, because the keeper needs the same
    // options afterwards.
    const auto recordOptions = setup.recordOptions;
    int setupCode = 0;
    auto session = GameSession::create(g, loaded, std::move(setup), err, &setupCode);
    // create has put the exit code in setupCode when it returns null.
    if (!session) return setupCode;
    if (replay && replay->outcome) watchOutcome(*session, *replay->outcome);
    // A race in a window is kept (a replay keeps nothing).
    RaceKeeper* keeper = !replay && (windowed || o.keepReplays)
                             ? keepRaces(*session, {dataDir, "race", recordOptions})
                             : nullptr;
    nr::Engine& engine = session->engine();
    nr::SaveStore& prefs = session->prefs();
    // A replay takes its input from the recording, so a second driver must not be added.
    // o.autopilot still reaches the Monitor, which keeps the waiting time after the result the
    // same as in the recorded run.
    if (o.autopilot && !replay) {
        AutopilotConfig ac;
        ac.skill = o.skill;
        ac.afterRace = o.then == "next"   ? AutopilotConfig::AfterRace::Next
                       : o.then == "home" ? AutopilotConfig::AfterRace::Home
                                          : AutopilotConfig::AfterRace::Stay;
        engine.addSystem<Autopilot>(engine, ac);
    }

    // ---- the hand-over the menu would make, then the race scene ----
    prefs.setInt(keys::CurrentLevelNumber, o.level - 1);
    if (o.car) prefs.setInt(keys::CurrentVehicle, *o.car);
    const int coinsBefore = prefs.getInt(keys::GameScore, 0);
    const auto& content = loaded;
    const scenes::LevelData& level = content->levels[std::size_t(o.level - 1)];
    // Read back from the prefs, since without --car it is whatever was stored. That number has not
    // been checked against the loaded cars, so one out of range is printed as "car 12" instead of
    // being used as an index.
    const int car = prefs.getInt(keys::CurrentVehicle, 0);
    out << "race: level " << o.level << " \"" << level.name << "\", "
        << (car >= 0 && car < carCount ? content->cars.cars[std::size_t(car)].name
                                       : "car " + std::to_string(car))
        << " against " << level.opponents.size() << " opponents"
        << (o.autopilot ? ", autopilot" : "") << "\n";
    scenes::registerRaceScene(engine, content);
    if (!engine.hasScene(1))  // the menu comes with the front end; leaving the race ends the run
        engine.registerScene(1, [](nr::Engine& e) { e.createObject("Menu"); });
    // Loaded at once, because Monitor::step takes any other active scene to mean that the race was
    // left and would end the run on its first call.
    engine.loadSceneNow(scenes::kRaceSceneIndex);

    // The step function given to driveRun captures the monitor by reference, and its result is
    // read after the run, so it is declared outside both.
    Monitor monitor(engine, prefs, out, o, coinsBefore);
    const RunEnd ran = driveRun(
        *session, g, dataDir, windowed, o.maxSeconds, [&monitor] { return monitor.step(); }, err);
    // Called while the session still exists, as the keeper reads its engine and prefs. It extends
    // the kept file to the end of the run.
    if (keeper) keeper->finish();
    // If the run never started there is no result to look for, and its own code is passed on.
    if (!ran.started) return session->finish(ran.code, err);
    int code = ran.code;
    // After Home or Next the race scene is no longer active, so the standings taken with the
    // result are kept.
    if (engine.activeSceneIndex() == scenes::kRaceSceneIndex) monitor.refreshStandings();
    // A result counts however the run ended: with one in hand, a closed window or spent time limit
    // adds no message here, and the code stays the one driveRun gave.
    if (const auto& r = monitor.result()) {
        if (replay && replay->outcome)
            replay->outcome->races.push_back(
                {o.level, r->completed, r->place, r->time, r->stars, r->coins});
        if (!o.jsonPath.empty()) {
            // Time is rounded to milliseconds, so 83.45678 is written as 83.457, the same way as
            // in the standings.
            nlohmann::json j = {{"level", o.level},
                                {"place", r->place},
                                {"time", std::round(double(r->time) * 1000.0) / 1000.0},
                                {"stars", r->stars},
                                {"coins", r->coins},
                                {"standings", r->standings}};
            std::ofstream f(o.jsonPath, std::ios::trunc);
            f << j.dump(2) << "\n";
            if (!f) {
                err << "nitrorun: cannot write the result file " << o.jsonPath << "\n";
                code = 1;
            }
        }
    } else if (ran.windowClosed) {
        // The player closed the window: a way to stop, not a failure, unless
        // a result file was asked for.
        err << "nitrorun: the window was closed before the race ended"
            << (o.jsonPath.empty() ? "" : "; no result written to " + o.jsonPath) << "\n";
        // Closing the window leaves the code as it was, unless a result file was requested that
        // can't be delivered.
        if (!o.jsonPath.empty()) code = 1;
    } else {
        err << "nitrorun: the race did not end within " << o.maxSeconds << " s"
            << (o.autopilot ? ""
                            : " (nobody drove: pass --autopilot, or --inject a script that does)")
            << "\n";
        code = 1;
    }
    return session->finish(code, err);
}

}  // namespace

int runRace(const GlobalOptions& g, const RaceOptions& o, const std::string& dataDir,
            const std::string& programPath, std::ostream& out, std::ostream& err) {
    // The null source marks an ordinary run, with autopilot and race keeping as the options ask.
    return runRace(g, o, dataDir, programPath, out, err, nullptr);
}

int runRaceReplay(const GlobalOptions& g, const RaceOptions& o, const std::string& programPath,
                  const std::string& scriptPath, std::ostream& out, std::ostream& err,
                  RunOutcome* outcome) {
    // Lives on this stack frame, which is enough because runRace returns only when the replay is
    // over. No data folder is passed, and a replay keeps no race that would need one.
    const RaceReplaySource source{scriptPath, outcome};
    return runRace(g, o, "", programPath, out, err, &source);
}

}  // namespace nitro::app
