// The replay viewer: the race it shows is the recorded one (the same trace as
// a headless `replay`, at any speed and after skips), its cameras look at the
// car from sensible places, its controls reach the replay's view, and
// leaving returns to where it was opened from. Drawn offscreen, with the
// window's clock and input played by a script.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <stb/stb_image.h>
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
#include "gameplay/sound_manager.h"
#include "platform/audio/mixer.h"
#include "platform/core/log.h"
#include "platform/input/input_script.h"
#include "platform/services/camera.h"
#include "platform/ui_draw/ui_renderer.h"
#include "platform/window/window.h"
#include "scenes/boot_scene.h"
#include "scenes/level_track.h"
#include "scenes/replay_cameras.h"
#include "scenes/replay_viewer.h"
#include "vehicle/engine_sound_bridge.h"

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
    explicit Shell(const std::string& script, const std::string& dataDir = "", int width = 1280,
                   int height = 720) {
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
        so.width = width;
        so.height = height;
        screen = app::GameScreen::open(*session, "", so, err, &code);
        EXPECT_TRUE(screen) << err.str();
        if (screen && dataDir.empty()) screen->ui().clearNotices();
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
        // The window's game keeps its progress in a data folder: the replay
        // (a race won, a best time, a ghost) writes nothing there.
        const fs::path data = dir / (std::string(c.name) + "-data");
        fs::create_directories(data);
        Shell shell(c.script, data.string());
        const fs::path trace = dir / (std::string(c.name) + ".jsonl");
        const app::WatchEnd end =
            app::watchReplay(*shell.session, *shell.screen,
                             watching(rec, trace.string(), c.seconds), shell.out, shell.err);
        EXPECT_EQ(end.code, 0) << shell.err.str();
        EXPECT_EQ(end.runs, c.runs);
        EXPECT_TRUE(shell.link().ended);
        expectSameRace(headless, lines(trace), last);
        EXPECT_FALSE(shell.session->prefs().hasKey("BestTime3"));
        EXPECT_FALSE(shell.session->prefs().hasKey(keys::GameScore));
        for (const auto& f : fs::recursive_directory_iterator(data))
            EXPECT_EQ(f.path().filename().string().find("ghost"), std::string::npos) << f.path();
    }
    fs::remove_all(dir);
}

// The replay is heard through the window's sound device as the race was: at
// 1x its engines and music, the game's menu music stopped meanwhile and back
// after; paused, nothing; a skip's frames unheard, and no burst of what they
// played after it. The window's device is mixed by hand here, a frame's worth
// of sound after every window frame, so what is heard is exact.
TEST(ReplayViewer, TheReplayIsHeardAtOneTimesAndSilentPausedAndWhileSkipping) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    const fs::path dir = scratch("sound");
    // A race with knocks: the player's car is hit at 12.7, 15.5 and 17.5 s,
    // inside the skip below.
    const std::string rec = kReplays + "crash_failure.rec";
    const std::vector<std::string> headless = headlessTrace(rec, dir);
    Shell shell("");
    nr::Engine& e = shell.session->engine();
    auto& device = e.addSystem<nr::AudioDevice>(e, nr::AudioDeviceOptions{.openDevice = false});
    shell.session->registerScenes();
    e.loadSceneNow(scenes::kMenuSceneIndex);
    for (int i = 0; i < 10; ++i) e.frame(1.f / 60.f);
    SoundManager_Script* sm = SoundManager_Script::_instance.get();
    ASSERT_TRUE(sm);
    ASSERT_TRUE(sm->musicPlayer()->isPlaying());

    constexpr int kFrames = 735;  // 1/60 s at 44.1 kHz
    struct Heard {
        double peak = 0.0;
        bool paused = false, seeking = false;
        double timeS = 0.0;
        int engines = 0;        // engine sounds made in the replay
        std::size_t shots = 0;  // one-shots the replay's mixer has waiting or playing
        bool menuMusic = false;
    };
    std::vector<Heard> heard;
    std::vector<float> buffer(std::size_t(kFrames) * 2);
    const fs::path trace = dir / "viewer.jsonl";
    app::WatchOptions w = watching(rec, trace.string(), 17.0);
    scenes::ReplayViewerLink& link = shell.link();
    w.afterFrame = [&](nr::Engine& race) {
        const int n = int(heard.size());
        // 1x to 9 s, paused to 10 s, 1x again, a skip at 11 s, 1x to the end.
        if (n == 540) link.paused = true;
        if (n == 600) link.paused = false;
        if (n == 660) link.seekTo = link.timeS + scenes::kReplaySkipS;
        device.mixer().mix(buffer.data(), kFrames);
        Heard h;
        for (float x : buffer) h.peak = std::max(h.peak, double(std::fabs(x)));
        h.paused = link.paused;
        h.seeking = link.seeking;
        h.timeS = link.timeS;
        for (EngineSoundSynth* s : race.findAll<EngineSoundSynth>()) h.engines += s->hasStream();
        if (auto* a = race.system<nr::AudioDevice>()) h.shots = a->mixer().oneShotCount();
        h.menuMusic = sm->musicPlayer()->isPlaying();
        heard.push_back(h);
    };
    const app::WatchEnd end =
        app::watchReplay(*shell.session, *shell.screen, w, shell.out, shell.err);
    ASSERT_EQ(end.code, 0) << shell.err.str();
    ASSERT_GT(heard.size(), 900u);

    double loudest = 0.0;  // at 1x, racing, before the pause
    for (int i = 300; i < 540; ++i) {
        loudest = std::max(loudest, heard[std::size_t(i)].peak);
        EXPECT_GT(heard[std::size_t(i)].engines, 1) << i;
    }
    EXPECT_GT(loudest, 0.01) << "the race was not heard";
    for (int i = 542; i < 600; ++i) EXPECT_EQ(heard[std::size_t(i)].peak, 0.0) << "paused " << i;
    EXPECT_GT(heard[610].peak, 0.0) << "playing again";
    int seekEnd = -1;
    for (int i = 662; i < int(heard.size()); ++i) {  // 661 glides to silence
        if (heard[std::size_t(i)].seeking) {
            EXPECT_EQ(heard[std::size_t(i)].peak, 0.0) << "seeking " << i;
        } else {
            seekEnd = i;
            break;
        }
    }
    ASSERT_GT(seekEnd, 662) << "the skip ran no frames unheard";
    EXPECT_GT(heard[std::size_t(seekEnd)].timeS, 20.0);
    for (int i = seekEnd; i < seekEnd + 20; ++i) {
        const Heard& h = heard[std::size_t(i)];
        EXPECT_LE(h.shots, 1u) << "the knocks skipped over are heard, " << i;
        EXPECT_LT(h.peak, loudest * 1.5 + 0.02) << "a burst after the skip, " << i;
    }
    EXPECT_GT(heard[std::size_t(seekEnd) + 30].peak, 0.0) << "heard after the skip";
    for (const Heard& h : heard) EXPECT_FALSE(h.menuMusic) << "the menu's music under the race";
    EXPECT_TRUE(sm->musicPlayer()->isPlaying()) << "the menu's music back after";

    // Heard or not, the race is the recorded one.
    const std::vector<std::string> seen = lines(trace);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size() && i < headless.size(); ++i)
        ASSERT_EQ(seen[i], headless[i]) << "line " << i + 1;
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
    const fs::path data = scratch("controls");
    w.g.dataDir = data.string();
    w.videoProgram = NITRORUN_EXE;
    std::string exportNotice;
    nr::Engine& shellEngine = shell.session->engine();
    w.afterFrame = [&](nr::Engine& race) {
        const ReplayView* v = replayView(race);
        ASSERT_TRUE(v);
        EXPECT_NEAR(v->length, double(lastFrameOf(rec)) / 60.0, 1e-4);
        const long frame = long(shellEngine.time().frameCount());
        at[frame] = {v->camera, v->followCar, shell.link().speed(), shell.link().paused};
        if (frame == 390) exportNotice = shell.link().notice;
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
    // EXPORT VIDEO starts making one (a child program does the work); leaving
    // the viewer stops it, and nothing half-made is left in videos/.
    EXPECT_NE(exportNotice.find("MAKING VIDEO"), std::string::npos) << exportNotice;
    std::size_t left = 0;
    if (fs::exists(data / "videos"))
        for ([[maybe_unused]] const auto& f : fs::directory_iterator(data / "videos")) ++left;
    EXPECT_EQ(left, 0u);
}

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    glm::vec3 at(int x, int y) const {
        const unsigned char* p = &rgb[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
        return glm::vec3(p[0], p[1], p[2]) / 255.f;
    }
};

Picture readPicture(const std::string& path) {
    Picture p;
    int n = 0;
    unsigned char* data = stbi_load(path.c_str(), &p.w, &p.h, &n, 3);
    if (!data) return p;
    p.rgb.assign(data, data + std::size_t(p.w) * std::size_t(p.h) * 3);
    stbi_image_free(data);
    return p;
}

// The spread of brightness over the middle of the picture: the race, not a
// cleared screen.
float spread(const Picture& p) {
    double sum = 0, sq = 0;
    int n = 0;
    for (int y = p.h / 4; y < p.h * 3 / 4; y += 4)
        for (int x = p.w / 4; x < p.w * 3 / 4; x += 4) {
            const glm::vec3 c = p.at(x, y);
            const double l = (c.r + c.g + c.b) / 3.0;
            sum += l;
            sq += l * l;
            ++n;
        }
    const double mean = sum / n;
    return float(std::sqrt(std::max(0.0, sq / n - mean * mean)));
}

float difference(const Picture& a, const Picture& b) {
    double d = 0;
    int n = 0;
    for (int y = 0; y < a.h; y += 4)
        for (int x = 0; x < a.w; x += 4, ++n) d += glm::length(a.at(x, y) - b.at(x, y));
    return float(d / n);
}

// The progress bar's colour in the bottom fifth: the viewer's HUD is drawn
// over the race.
bool barShown(const Picture& p) {
    for (int y = p.h * 4 / 5; y < p.h; ++y)
        for (int x = p.w / 4; x < p.w * 3 / 4; ++x) {
            const glm::vec3 c = p.at(x, y);
            if (c.r < 0.3f && c.g > 0.75f && c.b > 0.85f) return true;
        }
    return false;
}

// Each camera draws the race under the viewer's HUD, at both window sizes.
// With NR_VIEWER_PICTURES=DIR the pictures are kept there to look at.
TEST(ReplayViewer, EachCameraDrawsTheRaceUnderTheHud) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    const char* keep = std::getenv("NR_VIEWER_PICTURES");
    const fs::path dir = keep ? fs::path(keep) : scratch("pictures");
    fs::create_directories(dir);
    struct Case {
        const char* level;
        int w, h;
    };
    const Case cases[] = {{"level03", 1280, 720}, {"level12", 1920, 1080}};
    // To 20 s, then a picture of each camera on the player's car, one of the
    // chase on the next car, and one paused.
    const std::string script =
        "2 key Right down\n3 key Right up\n12 key Right down\n13 key Right up\n"
        "31 key C down\n32 key C up\n45 key C down\n46 key C up\n"
        "59 key C down\n60 key C up\n73 key C down\n74 key C up\n"
        "75 key Tab down\n76 key Tab up\n89 key Space down\n90 key Space up\n";
    const std::map<long, std::string> shots = {{30, "chase"}, {44, "cinematic"},  {58, "top"},
                                               {72, "orbit"}, {88, "chase-car2"}, {95, "paused"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Shell shell(script, "", c.w, c.h);
        app::WatchOptions w = watching(kReplays + c.level + ".rec", "", 100.0 / 60.0);
        w.draw = true;
        std::map<std::string, Picture> taken;
        w.afterFrame = [&](nr::Engine&) {
            const long frame = long(shell.session->engine().time().frameCount());
            const auto it = shots.find(frame);
            if (it == shots.end()) return;
            const std::string path = (dir / (std::string(c.level) + "-" + std::to_string(c.w) +
                                             "-" + it->second + ".png"))
                                         .string();
            ASSERT_TRUE(shell.screen->window().saveScreenshot(path));
            taken[it->second] = readPicture(path);
        };
        const app::WatchEnd end =
            app::watchReplay(*shell.session, *shell.screen, w, shell.out, shell.err);
        EXPECT_EQ(end.code, 0) << shell.err.str();
        ASSERT_EQ(taken.size(), shots.size());
        for (const auto& [name, p] : taken) {
            ASSERT_EQ(p.w, c.w) << name;
            ASSERT_EQ(p.h, c.h) << name;
            EXPECT_GT(spread(p), 0.04f) << name << ": no race under the HUD";
            EXPECT_TRUE(barShown(p)) << name << ": no progress bar";
        }
        const char* order[] = {"chase", "cinematic", "top", "orbit", "chase-car2"};
        for (int i = 0; i + 1 < 5; ++i)
            EXPECT_GT(difference(taken[order[i]], taken[order[i + 1]]), 0.05f)
                << order[i] << " and " << order[i + 1] << " look alike";
    }
    if (!keep) fs::remove_all(dir);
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
