// The replay viewer: the race it shows is the recorded one (the same trace as
// a headless `replay`, at any speed and after skips), its cameras look at the
// car from sensible places, its controls reach the replay's view, and
// leaving returns to where it was opened from. Drawn offscreen, with the
// window's clock and input played by a script.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/cli.h"
#include "app/game_session.h"
#include "app/replay_viewer.h"
#include "app/window_game.h"
#include "base/prefs_keys.h"
#include "base/replay_view.h"
#include "platform/core/log.h"
#include "platform/input/input_script.h"
#include "platform/services/camera.h"
#include "scenes/boot_scene.h"
#include "scenes/level_track.h"
#include "scenes/replay_cameras.h"
#include "scenes/replay_viewer.h"

namespace {

namespace fs = std::filesystem;
using namespace nitro;

const std::string kReplays = std::string(NR_SOURCE_DIR) + "/tests/replays/";

bool offscreenDrawing() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

fs::path scratch(const std::string& name) {
    const fs::path dir =
        fs::temp_directory_path() / ("nr-viewer-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::shared_ptr<const scenes::GameContent> content() {
    scenes::DataProblems p;
    auto c = scenes::loadGameContent(std::string(NR_SOURCE_DIR) + "/data", p);
    EXPECT_TRUE(c) << p.text();
    return std::make_shared<const scenes::GameContent>(std::move(*c));
}

// The window's side: a session with an offscreen screen, its input played
// from a script (by the window's frames).
struct Shell {
    explicit Shell(const std::string& script, const std::string& dataDir = "") {
        nr::logging::setConsoleQuiet(true);
        app::SessionSetup setup;
        setup.inMemorySave = dataDir.empty();
        setup.dataDir = dataDir;
        if (!script.empty()) {
            nr::ScriptParse p = nr::InputScript::parse(script, "shell");
            EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error->text());
            setup.script = std::move(p.events);
        }
        app::GlobalOptions g;
        g.noAnalytics = true;
        int code = 0;
        session = app::GameSession::create(g, content(), std::move(setup), err, &code);
        EXPECT_TRUE(session) << err.str();
        session->engine().setHeadless(false);
        app::ScreenOptions so;
        so.sound = false;
        so.forceOffscreen = true;
        screen = app::GameScreen::open(*session, "", so, err, &code);
        EXPECT_TRUE(screen) << err.str();
    }
    scenes::ReplayViewerLink& link() { return scenes::replayViewerLink(session->engine()); }

    std::ostringstream out, err;
    std::unique_ptr<app::GameSession> session;
    std::unique_ptr<app::GameScreen> screen;
};

app::WatchOptions watching(const std::string& recording, const std::string& trace,
                           double maxSeconds) {
    app::WatchOptions w;
    w.path = recording;
    w.gameDataDir = std::string(NR_SOURCE_DIR) + "/data";
    w.g.tracePath = trace;
    w.clock = [] { return 1.0 / 60.0; };
    w.maxSeconds = maxSeconds;
    w.draw = false;  // the pictures have tests of their own; these watch the race
    return w;
}

std::vector<std::string> lines(const fs::path& p) {
    std::ifstream f(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
}

long frameOf(const std::string& line) {
    return nlohmann::json::parse(line).value("frame", -1L);
}

// The trace of `replay FILE --headless`.
std::vector<std::string> headlessTrace(const std::string& recording, const fs::path& dir) {
    const std::string trace = (dir / "headless.jsonl").string();
    std::vector<std::string> args = {"nitrorun",
                                     "replay",
                                     recording,
                                     "--headless",
                                     "--quiet",
                                     "--game-data",
                                     std::string(NR_SOURCE_DIR) + "/data",
                                     "--trace",
                                     trace};
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    EXPECT_EQ(app::run(int(argv.size()), argv.data(), out, err), 0) << err.str();
    return lines(trace);
}

// The viewer's trace is the headless one, line for line, as far as both go;
// and it went to the recording's end.
void expectSameRace(const std::vector<std::string>& headless, const std::vector<std::string>& seen,
                    long lastFrame) {
    ASSERT_FALSE(seen.empty());
    ASSERT_FALSE(headless.empty());
    EXPECT_GE(frameOf(seen.back()), lastFrame - 120) << "the viewer stopped early";
    const long upTo = std::min(frameOf(seen.back()), frameOf(headless.back()));
    std::size_t compared = 0;
    for (std::size_t i = 0; i < headless.size() && frameOf(headless[i]) <= upTo; ++i) {
        ASSERT_LT(i, seen.size());
        ASSERT_EQ(seen[i], headless[i]) << "line " << i + 1;
        ++compared;
    }
    EXPECT_GT(compared, 100u);
}

long lastFrameOf(const std::string& recording) {
    long last = 0;
    for (const std::string& l : lines(recording)) {
        if (l.empty() || l[0] == '#') continue;
        last = std::max(last, std::stol(l));
    }
    return last;
}

TEST(ReplayViewer, ShowsTheRecordedRaceAtOneAndFourTimesAndAfterSkips) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    const fs::path dir = scratch("exact");
    const std::string rec = kReplays + "level03.rec";
    const long last = lastFrameOf(rec);
    const std::vector<std::string> headless = headlessTrace(rec, dir);
    const double length = double(last) / 60.0;

    struct Case {
        const char* name;
        std::string script;  // the window's input, by its frames
        double seconds;      // of the window's time
        int runs;            // the replay built this often
    };
    const Case cases[] = {
        {"1x", "", length + 1.0, 1},
        {"4x", "2 key Up down\n3 key Up up\n4 key Up down\n5 key Up up\n", length / 4.0 + 1.0, 1},
        // +10 s at 1 s, then -10 s at 4 s (a run anew to 1 + 10 + 3 - 10 = 4 s),
        // then +10 s twice and on to the end.
        {"skips",
         "60 key Right down\n61 key Right up\n240 key Left down\n241 key Left up\n"
         "300 click Controls/skip(10)\n400 click Controls/skip(10)\n",
         length + 1.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell(c.script);
        const fs::path trace = dir / (std::string(c.name) + ".jsonl");
        const app::WatchEnd end =
            app::watchReplay(*shell.session, *shell.screen,
                             watching(rec, trace.string(), c.seconds), shell.out, shell.err);
        EXPECT_EQ(end.code, 0) << shell.err.str();
        EXPECT_EQ(end.runs, c.runs);
        EXPECT_TRUE(shell.link().ended);
        expectSameRace(headless, lines(trace), last);
    }
    fs::remove_all(dir);
}

// The camera looks at the car from above the road, whatever the mode.
TEST(ReplayViewer, EveryCameraLooksAtItsCarFromAboveTheRoad) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    const std::string rec = kReplays + "level12.rec";
    // Each camera on the player's car, then each on the next car, 5 s apart,
    // from 15 s (the race under way) on.
    std::string script;
    long f = 900;
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 4; ++k, f += 300)
            script += std::to_string(f) + " key C down\n" + std::to_string(f + 1) + " key C up\n";
        script += std::to_string(f) + " key Tab down\n" + std::to_string(f + 1) + " key Tab up\n";
        f += 10;
    }
    Shell shell(script);
    std::map<ReplayCamera, int> checked;
    std::map<ReplayCamera, int> carsSeen;
    app::WatchOptions w = watching(rec, "", double(f) / 60.0 + 1.0);
    w.afterFrame = [&](nr::Engine& race) {
        scenes::ReplayCameras* cams = scenes::replayCameras(race);
        ASSERT_TRUE(cams);
        const ReplayView* view = replayView(race);
        ASSERT_TRUE(view);
        nr::Object* car = cams->followed();
        if (!cams->active() || !car) return;
        const scenes::ReplayCameraPose& p = cams->pose();
        ASSERT_TRUE(std::isfinite(p.eye.x) && std::isfinite(p.eye.y) && std::isfinite(p.eye.z));
        ASSERT_TRUE(std::isfinite(p.fovDeg));
        EXPECT_GT(p.fovDeg, 5.f);
        EXPECT_LT(p.fovDeg, 120.f);
        const scenes::LevelTrack* track = scenes::LevelTrack::current();
        ASSERT_TRUE(track);
        const float road = track->geometry().nearest(p.eye).point.y;
        EXPECT_GT(p.eye.y, road + 0.5f) << replayCameraName(view->camera);
        // The car is in the picture (16:9), not just ahead.
        const nr::Object& eye = cams->object();
        const glm::vec3 toCar = car->position() - eye.position();
        const glm::quat q = eye.rotation();
        const float z = glm::dot(toCar, q * glm::vec3(0, 0, 1));
        const float x = glm::dot(toCar, q * glm::vec3(1, 0, 0));
        const float y = glm::dot(toCar, q * glm::vec3(0, 1, 0));
        const float tanHalf = std::tan(glm::radians(p.fovDeg) * 0.5f);
        ASSERT_GT(z, 0.f) << replayCameraName(view->camera);
        EXPECT_LT(std::fabs(y / z), tanHalf)
            << replayCameraName(view->camera) << " at " << race.time().realtimeSinceStartup();
        EXPECT_LT(std::fabs(x / z), tanHalf * 16.f / 9.f) << replayCameraName(view->camera);
        EXPECT_TRUE(cams->camera()->enabled());
        ++checked[view->camera];
        if (view->followCar != 0) ++carsSeen[view->camera];
    };
    const app::WatchEnd end =
        app::watchReplay(*shell.session, *shell.screen, w, shell.out, shell.err);
    EXPECT_EQ(end.code, 0) << shell.err.str();
    for (ReplayCamera c : kReplayCameras) {
        EXPECT_GT(checked[c], 100) << replayCameraName(c);
        EXPECT_GT(carsSeen[c], 100) << replayCameraName(c) << " on another car";
    }
}

// The buttons and keys reach the replay's view and speed; Escape leaves.
TEST(ReplayViewer, ControlsReachTheReplaysViewAndEscapeLeaves) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    const std::string rec = kReplays + "level03.rec";
    Shell shell(
        "300 click Controls/nextCamera\n"
        "301 click cars/nextCar\n"
        "302 click Controls/cycleSpeed\n"
        "310 key Space down\n311 key Space up\n"
        "320 key LeftBracket down\n321 key LeftBracket up\n"
        "330 key Down down\n331 key Down up\n"
        "332 key Down down\n333 key Down up\n"
        "340 click Controls/exportVideo\n"
        "400 key Escape down\n401 key Escape up\n");
    std::map<long, std::tuple<ReplayCamera, int, double, bool>> at;  // by window frame
    app::WatchOptions w = watching(rec, "", 60.0);
    nr::Engine& shellEngine = shell.session->engine();
    w.afterFrame = [&](nr::Engine& race) {
        const ReplayView* v = replayView(race);
        ASSERT_TRUE(v);
        EXPECT_NEAR(v->length, double(lastFrameOf(rec)) / 60.0, 1e-4);
        const long frame = long(shellEngine.time().frameCount());
        at[frame] = {v->camera, v->followCar, shell.link().speed(), shell.link().paused};
    };
    const app::WatchEnd end =
        app::watchReplay(*shell.session, *shell.screen, w, shell.out, shell.err);
    EXPECT_EQ(end.code, 0);
    EXPECT_FALSE(end.windowClosed);
    EXPECT_EQ(end.runs, 1);
    // Left at the Escape, long before the 60 s.
    ASSERT_FALSE(at.empty());
    EXPECT_LT(at.rbegin()->first, 420);
    auto state = [&](long frame) { return at.at(frame); };
    // A click acts in the frame after it; the link reaches the view a frame later.
    EXPECT_EQ(state(299), std::make_tuple(ReplayCamera::Chase, 0, 1.0, false));
    EXPECT_EQ(state(305), std::make_tuple(ReplayCamera::Cinematic, 1, 2.0, false));
    EXPECT_EQ(state(315), std::make_tuple(ReplayCamera::Cinematic, 1, 2.0, true));
    EXPECT_EQ(state(325), std::make_tuple(ReplayCamera::Cinematic, 0, 2.0, true));
    EXPECT_EQ(state(335), std::make_tuple(ReplayCamera::Cinematic, 0, 0.5, true));
    EXPECT_NE(shell.link().notice.find("--video"), std::string::npos);
}

// A scene's request opens the viewer in the game's window and the menu
// comes back after; the player's saved progress is the game's own.
TEST(ReplayViewer, AWatchRequestFromTheMenuOpensTheViewerAndReturns) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    const fs::path dir = scratch("request");
    Shell shell("120 key Escape down\n121 key Escape up\n", dir.string());
    nr::Engine& e = shell.session->engine();
    shell.session->registerScenes();
    e.loadSceneNow(scenes::kMenuSceneIndex);
    for (int i = 0; i < 30; ++i) {
        e.frame(1.f / 60.f);
        shell.screen->afterFrame();
    }
    const int coins = shell.session->prefs().getInt(keys::GameScore, -1);
    app::GlobalOptions g;
    EXPECT_FALSE(
        app::serveWatchRequest(*shell.session, *shell.screen, g, "", shell.out, shell.err));
    requestReplayWatch(e, kReplays + "level03.rec");
    // The game's data is found beside no program here: name it.
    setenv("NITRORUN_DATA", (std::string(NR_SOURCE_DIR) + "/data").c_str(), 1);
    EXPECT_TRUE(app::serveWatchRequest(*shell.session, *shell.screen, g, "", shell.out, shell.err));
    unsetenv("NITRORUN_DATA");
    EXPECT_EQ(e.activeSceneIndex(), scenes::kMenuSceneIndex);
    EXPECT_GE(e.time().frameCount(), 120);  // the viewer ran until the Escape
    EXPECT_FALSE(takeReplayWatchRequest(e));
    EXPECT_EQ(shell.session->prefs().getInt(keys::GameScore, -1), coins);
    EXPECT_FALSE(shell.session->prefs().hasKey("BestTime3"));
    e.frame(1.f / 60.f);  // the menu runs on
    shell.session.reset();
    fs::remove_all(dir);
}

}  // namespace
