/*
 * Plays the whole game from the boot scene until a set number of races has ended. runPlay loads
 * the content and any script, builds the session, adds the pilots for --autopilot and hands the
 * frames to driveRun. MenuPilot queues the clicks that lead from boot and menu into a race;
 * PlayWatcher.step is polled as the run's done test, reports each race and ends the run by
 * returning true. The two share no state, and each notices a new scene by comparing the engine's
 * load count. Afterwards runPlay turns the watcher's tally into the closing message and exit code.
 */
#include "app/play_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "app/autopilot.h"
#include "app/game_session.h"
#include "app/headless.h"
#include "app/hud_trace.h"
#include "app/replay_command.h"
#include "app/window_game.h"
#include "base/prefs_keys.h"
#include "frontend/main_menu.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/star_fx.h"
#include "platform/input/input.h"
#include "platform/ui/rich_text.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "scenes/boot_scene.h"
#include "scenes/race_scene.h"
#include "vehicle/vehicle_menu.h"

#include "app/progress_line.h"
#include "app/race_keeper.h"
#include "app/result_text.h"

namespace nitro::app {

namespace {

// False for an empty handle and also for an object that is switched off through one of its
// parents.
bool shown(const nr::Handle<nr::Object>& h) {
    return h && h->activeInHierarchy();
}

// The process's resident memory in kB (VmRSS), 0 where /proc has none, after
// handing freed heap back to the system so the figure is what is in use, not
// what the allocator keeps on hand. Shown on the console only: it differs
// from run to run, so it stays out of the log and the trace, which replays
// compare.
long residentKb() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    // rfind at position 0 is a starts-with test. atol then skips the blanks after "VmRSS:" and
    // stops at the unit, so "VmRSS:   51200 kB" gives 51200.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Null when there is no vehicle menu, no car in it yet, or no Racer on the car; callers must
// check.
Racer* playerRacer() {
    VehicleMenu* vm = VehicleMenu::VM.get();
    nr::Object* car = vm ? vm->newVehicle.get() : nullptr;
    return car ? car->component<Racer>() : nullptr;
}

// The autopilot's way through the front end: it answers the consent question,
// and in the menu goes to level select, picks the newest open level and
// starts it. Every press is a click event in the input queue, so recordings
// hold it.
class MenuPilot : public nr::System {
  public:
    // reactionS is the shortest time in seconds between two presses, and between a scene load and
    // the first press in it.
    MenuPilot(nr::Engine& engine, nr::Input& input, float reactionS)
        : engine_(engine), input_(input), reactionS_(reactionS) {}

    // Makes at most one press per call and looks at the scene afresh each time, so it needs no
    // plan of the route: whichever panel is active decides the next click.
    void onInput() override {
        // A count rather than the scene's index, so loading the same scene again also restarts the
        // wait.
        if (engine_.sceneLoadCount() != sceneLoads_) {
            sceneLoads_ = engine_.sceneLoadCount();
            lastPress_ = engine_.time().realtimeSinceStartup();
        }
        const double now = engine_.time().realtimeSinceStartup();
        if (now - lastPress_ < reactionS_) return;
        const int scene = engine_.activeSceneIndex();
        if (scene == scenes::kBootSceneIndex) {
            auto* prompt = engine_.findFirst<scenes::ConsentPrompt>();
            if (prompt && shown(prompt->dialog)) press(now, "ConsentDialog/answerConsent(1)");
        } else if (scene == scenes::kMenuSceneIndex) {
            MainMenu* menu = engine_.findFirst<MainMenu>();
            // Holds back until the menu has finished its load sequence, and again once a game is
            // starting, so no stray click lands while the race loads.
            if (!menu || !menu->loadSequenceDone() || menu->startingGame) return;
            switch (menu->activePanel) {
                case Panels::MainMenu:
                    press(now, "MainMenu/CurrentPanel(2)");
                    break;
                case Panels::SelectVehicle:
                    press(now, "SelectVehicle/CurrentPanel(2)");
                    break;
                case Panels::Settings:
                    press(now, "SettingActive(false)");
                    break;
                case Panels::SelectLevel: {
                    // Ends as the highest index that is not locked; with levels 0 to 3 open it is
                    // 3. It stays 0 when the list is empty or wholly locked.
                    int newest = 0;
                    for (int i = 0; i < int(menu->levelSetting.size()); ++i)
                        if (!menu->levelSetting[std::size_t(i)].locked) newest = i;
                    // Selecting and starting are separate presses, a reaction time apart. With
                    // newest 3, the first press selects 3; once currentLevelNumber reads 3 and
                    // pickedLevel_ is set, the next one starts the game and clears the flag for
                    // the following visit. The flag forces a selecting press even if the newest
                    // level is already current, and a selection that has not taken hold is pressed
                    // again.
                    if (menu->currentLevelNumber != newest || !pickedLevel_)
                        press(now, "SelectLevel/currentLevel(" + std::to_string(newest) + ")"),
                            pickedLevel_ = true;
                    else
                        press(now, "SelectLevel/StartGame"), pickedLevel_ = false;
                    break;
                }
            }
        }
    }

  private:
    // Queues the click and restarts the reaction wait; going round this would break the spacing of
    // presses.
    void press(double now, const std::string& path) {
        input_.push(nr::ClickEvent{path});
        lastPress_ = now;
    }

    nr::Engine& engine_;
    nr::Input& input_;
    float reactionS_;
    double lastPress_ = 0.0;
    // -1 differs from a real load count, so the first call starts the wait.
    int sceneLoads_ = -1;
    bool pickedLevel_ = false;
};

// Watches the run between frames: a result line per race, a progress line
// while a race runs (every second of it rewritten in place on a terminal,
// every ten seconds as a line of its own elsewhere), the HUD in the trace
// once a second.
class PlayWatcher {
  public:
    // Keeps references to all three arguments, which must outlive the watcher.
    PlayWatcher(GameSession& s, const PlayOptions& o, ProgressLine& progress)
        : s_(s), o_(o), progress_(progress) {}

    int racesDone() const { return done_; }
    long residentAfterFirstKb() const { return rssFirstKb_; }
    bool stuck() const { return stuck_; }
    void setOutcome(RunOutcome* outcome) { outcome_ = outcome; }

    // True when the run is over (the races are done, or nothing moves).
    bool step() {
        // Polled between frames. It follows scene loads, checks for a stall, reports progress
        // while the player is racing, and on a result panel books the race once.
        nr::Engine& e = s_.engine();
        const double now = e.time().realtimeSinceStartup();
        if (e.sceneLoadCount() != sceneLoads_) {
            sceneLoads_ = e.sceneLoadCount();
            if (e.activeSceneIndex() == scenes::kRaceSceneIndex) {
                raceOpen_ = true;
                // The balance at the race's load; the difference from the balance at its end is
                // what the race earned.
                coinsBefore_ = s_.prefs().getInt(keys::GameScore, 0);
                // The saved number counts from 0 and the shown one from 1: a saved 1 is level 2.
                level_ = s_.prefs().getInt(keys::CurrentLevelNumber, 0) + 1;
                // Forgetting the last step and second lets a new race report from its beginning,
                // even where its values match the previous race's.
                lastProgress_ = -1;
                lastHud_ = -1;
            } else {
                raceOpen_ = false;
            }
        }
        // lastChange_ moves only when a race ends, so the limit covers the menu and the race
        // together. At 900 s, a race that ended at 200 s leaves the next one until 1100 s.
        if (now - lastChange_ > o_.maxSeconds) {
            stuck_ = true;
            return true;
        }
        // Also false between a booked result and the next scene load, which keeps a result panel
        // left on screen from being counted again.
        if (!raceOpen_) return false;
        GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        if (!g) return false;
        Racer* player = playerRacer();
        if (g->raceStarted() && player && player->raceState == RaceState::Racing) {
            // The HUD event goes by the engine's clock cut to whole seconds, while the progress
            // line below goes by the race's own time.
            const long second = long(now);
            if (second != lastHud_) {
                lastHud_ = second;
                hud(*g);
            }
            const float every = progress_.inPlace() ? 1.f : 10.f;
            // Whole intervals elapsed: 25.3 s gives step 25 in place and step 2 otherwise. Step 0
            // prints nothing.
            const long step = long(player->timeElapsed / every);
            if (step != lastProgress_ && step > 0) {
                lastProgress_ = step;
                progress_.update("play: race " + std::to_string(done_ + 1) + "/" +
                                 std::to_string(o_.races) + ", level " + std::to_string(level_) +
                                 ", " + clockText(player->timeElapsed) + ", " +
                                 ordinal(g->playerPosition + 1) + " of " + std::to_string(cars()));
            }
        }
        const starFxController* stars =
            g->level_complete ? g->level_complete->component<starFxController>() : nullptr;
        // Where the panel has a star effect, the race counts as complete only after paid() turns
        // true, because the coin balance is read just below. Without the effect, the visible panel
        // is enough.
        const bool complete = shown(g->level_complete) && (!stars || stars->paid());
        const bool failed = !complete && shown(g->level_fail);
        if (!complete && !failed) return false;
        // Closes the race before booking it; the next race scene load opens it again.
        raceOpen_ = false;
        ++done_;
        // The baseline for the memory comparison at the end, taken after one race so that start-up
        // and first-time loading are not counted as growth.
        if (done_ == 1) rssFirstKb_ = residentKb();
        lastChange_ = now;
        const int balance = s_.prefs().getInt(keys::GameScore, 0);
        const float time = player ? player->timeElapsed : 0.f;
        // Hands the caller the same figures as the printed line, with 0 stars for a failed race.
        if (outcome_)
            outcome_->races.push_back({level_, complete, g->playerPosition + 1, time,
                                       complete && stars ? stars->ea : 0, balance - coinsBefore_});
        std::ostringstream line;
        line << "play: race " << done_ << "/" << o_.races << ": level " << level_;
        if (complete) {
            const int n = stars ? stars->ea : 0;
            line << ", " << ordinal(g->playerPosition + 1) << " of " << cars() << " in "
                 << clockText(time) << ", " << n << (n == 1 ? " star" : " stars");
        } else {
            line << ", failed after " << clockText(time) << ", 0 stars";
        }
        // Can be negative; the number then brings its own minus sign. From 1200 to 1500 coins
        // prints "+300 coins".
        const int coins = balance - coinsBefore_;
        line << ", " << (coins >= 0 ? "+" : "") << coins << " coins, balance " << balance;
        progress_.line(line.str());
        // True on the last race asked for, which ends the run.
        return done_ >= o_.races;
    }

  private:
    // 0 while no race manager exists.
    static std::size_t cars() {
        RaceManager* race = RaceManager::instance.get();
        return race ? race->racers.size() : 0;
    }

    void hud(GamePlayScript_Handler& g) { traceHud(s_.trace(), g); }

    GameSession& s_;
    const PlayOptions& o_;
    ProgressLine& progress_;
    int sceneLoads_ = -1;
    bool raceOpen_ = false;
    int coinsBefore_ = 0;
    int level_ = 1;
    long lastProgress_ = -1, lastHud_ = -1;
    double lastChange_ = 0.0;
    int done_ = 0;
    bool stuck_ = false;
    // Not owned, and null unless setOutcome was given one; results are then only printed.
    RunOutcome* outcome_ = nullptr;
    long rssFirstKb_ = 0;
};

}  // namespace

// CLI11 writes the parsed values into o through references, so o must live until parsing is done.
CLI::App* addPlayCommand(CLI::App& app, PlayOptions& o) {
    CLI::App* play = app.add_subcommand(
        "play", "Play the whole game from the boot screen: menu, races, results");
    play->add_flag("--autopilot", o.autopilot, "A computer player plays: menu, races, results");
    play->add_option("--races", o.races, "Races to run before the program ends (default 1)")
        ->type_name("N")
        ->check(CLI::Range(1, 10000));
    play->add_option("--skill", o.skill, "Autopilot pace, 0..1 (default 0.8)")
        ->type_name("0..1")
        ->check(CLI::Range(0.0, 1.0));
    play->add_option("--inject", o.injectPath, "Apply an input script's events at their frames")
        ->type_name("FILE");
    play->add_option("--game-data", o.gameDataDir, "Folder of the game's data (levels, cars)")
        ->type_name("DIR");
    play->add_flag("--keep-replays", o.keepReplays,
                   "Keep each race in the data folder's replays/, as a window run always does");
    play->add_option("--max-seconds", o.maxSeconds,
                     "Give up when a race, or the way to it, takes this many seconds (default 900)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1.0, 1e6));
    return play;
}

// The settings a replay needs to run the same session, as text for the recording's header. The
// autopilot and its skill are left out because the recording holds the inputs they produced.
// Without an explicit memory size the machine's own is written, so the header names a definite
// figure.
std::vector<std::pair<std::string, std::string>> playRecordOptions(const GlobalOptions& g,
                                                                   const PlayOptions& o) {
    return {{"command", "play"},
            {"seed", std::to_string(g.seed)},
            {"fps", std::to_string(g.fps)},
            {"memory-mb", std::to_string(g.memoryMb.value_or(machineMemoryMb()))},
            {"races", std::to_string(o.races)},
            {"max-seconds", std::to_string(o.maxSeconds)},
            {"no-ads", g.noAds ? "1" : "0"}};
}

// Returns 2 for bad usage or files and 1 when the run stops short of its races. Closing the window
// early is reported but does not itself change the code.
int runPlay(const GlobalOptions& g, const PlayOptions& o, const std::string& dataDir,
            const std::string& programPath, std::ostream& out, std::ostream& err,
            const PlayReplay& replay) {
    // A replay brings its own inputs and an injected script may supply them; without either, and
    // with no autopilot, nothing would leave the boot scene.
    if (!replay.active && !o.autopilot && o.injectPath.empty()) {
        err << "nitrorun: play has nobody to play: pass --autopilot, or --inject a script that "
               "plays\n";
        return 2;
    }
    auto content = loadContentOrReport(o.gameDataDir, programPath, err);
    if (!content) return 2;

    SessionSetup setup;
    setup.dataDir = dataDir;
    if (!loadSessionScript(setup, replay.active ? replay.scriptPath : std::string(), o.injectPath,
                           err))
        return 2;
    char skill[32];
    std::snprintf(skill, sizeof skill, "%.9g", double(o.skill));
    // Has to be filled in before setup is moved into create.
    setup.recordOptions = playRecordOptions(g, o);
    const bool windowed = wantsWindow(g, replay.active, "playing", err);

    int code = 0;
    auto session = GameSession::create(g, content, std::move(setup), err, &code);
    if (!session) return code;
    if (replay.outcome) watchOutcome(*session, *replay.outcome);
    // Every race of a window session is kept (a replay keeps nothing).
    RaceKeeper* keeper = !replay.active && (windowed || o.keepReplays)
                             ? keepRaces(*session, {dataDir, "play", playRecordOptions(g, o)})
                             : nullptr;
    nr::Engine& engine = session->engine();
    // A replay must not add the pilots: the recording already holds their presses and steering,
    // and live ones would add a second set of inputs.
    if (o.autopilot && !replay.active) {
        AutopilotConfig ac;
        ac.skill = o.skill;
        ac.afterRace = AutopilotConfig::AfterRace::Next;
        auto& pilot = engine.addSystem<Autopilot>(engine, ac);
        // Shares the race pilot's reaction time, read back from its configuration, so menu and
        // race are played at one pace.
        engine.addSystem<MenuPilot>(engine, session->input(), pilot.config().reactionS);
    }
    // Registration has to come before loadSceneNow asks for the boot scene by its index.
    session->registerScenes();
    if (!g.quiet)
        out << "play: " << content->levels.size() << " levels, " << content->cars.cars.size()
            << " cars; " << o.races << (o.races == 1 ? " race" : " races")
            << (replay.active ? ", replay"
                : o.autopilot ? ", autopilot"
                              : "")
            << "\n";
    engine.loadSceneNow(scenes::kBootSceneIndex);

    ProgressLine progress(out, g.terminal, !g.quiet);
    PlayWatcher watcher(*session, o, progress);
    watcher.setOutcome(replay.outcome);
    // An outer limit one race longer than the watcher can need. With 3 races at 900 s it is 3600
    // s, while the watcher gives up by 2700 s at the latest, so its own stall check comes first.
    const RunEnd ran = driveRun(
        *session, g, dataDir, windowed, o.maxSeconds * (o.races + 1),
        [&watcher] { return watcher.step(); }, err);
    // Runs before either way out through session->finish, including when the run never started.
    if (keeper) keeper->finish();
    if (!ran.started) return session->finish(ran.code, err);
    // A failure from the driver replaces the code; a zero leaves the earlier one in place.
    if (ran.code != 0) code = ran.code;
    // Ends the rewritten progress line before the closing messages are printed.
    progress.end();
    if (ran.windowClosed && watcher.racesDone() < o.races) {
        // The player closed the window: a way to stop, not a failure.
        err << "nitrorun: the window was closed after " << watcher.racesDone() << " of " << o.races
            << " races\n";
    } else if (watcher.racesDone() < o.races) {
        const int scene = engine.activeSceneIndex();
        err << "nitrorun: the run stopped after " << watcher.racesDone() << " of " << o.races
            << " races: nothing happened for " << o.maxSeconds << " s in the "
            << (scene == 0   ? "boot"
                : scene == 1 ? "menu"
                             : "race")
            << " scene\n";
        code = 1;
    } else {
        out << "play: done, " << o.races << (o.races == 1 ? " race" : " races") << ", balance "
            << session->prefs().getInt(keys::GameScore, 0)
            << " coins, "
            // Past the last level the career replays it; the count stops there.
            << std::min(session->prefs().getInt(keys::CurrentLevelUnlocked, 1),
                        int(content->levels.size()))
            << " levels open";
        // Compares memory now with the figure after race 1: 200000 kB growing to 210000 kB prints
        // "+5.0%". Both must be above 0, which leaves the part out where /proc gives no figure and
        // avoids dividing by zero.
        const long first = watcher.residentAfterFirstKb(), last = residentKb();
        if (first > 0 && last > 0) {
            char change[32];
            std::snprintf(change, sizeof change, "%+.1f%%",
                          100.0 * double(last - first) / double(first));
            out << "; memory " << first << " kB after race 1, " << last << " kB at the end ("
                << change << ")";
        }
        out << "\n";
    }
    return session->finish(code, err);
}

}  // namespace nitro::app
