// The window's part of a run: pausing the race when the window loses focus,
// and --screenshot on the headless commands (drawn offscreen).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/cli.h"
#include "app/game_session.h"
#include "app/window_game.h"
#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "gameplay/gameplay_controller.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/interaction.h"
#include "platform/ui_draw/ui_renderer.h"
#include "platform/video/video_player.h"
#include "scenes/game_data.h"
#include "scenes/race_scene.h"

namespace {

namespace fs = std::filesystem;
using namespace nitro;

std::shared_ptr<const scenes::GameContent> content() {
    scenes::DataProblems p;
    auto c = scenes::loadGameContent(std::string(NR_SOURCE_DIR) + "/data", p);
    EXPECT_TRUE(c) << p.text();
    return std::make_shared<const scenes::GameContent>(std::move(*c));
}

struct Race {
    Race() {
        addGameServices(engine);
        nr::logging::setConsoleQuiet(true);
        // Wired as the game wires it: the focus pause is a click through the queue.
        engine.addSystem<nr::Input>(engine.time()).setClickAction([this](std::string_view path) {
            return nr::clickButton(engine, path);
        });
        scenes::registerRaceScene(engine, content());
        engine.registerScene(1, [](nr::Engine& e) { e.createObject("Menu"); });
        engine.loadSceneNow(scenes::kRaceSceneIndex);
        gph = GamePlayScript_Handler::gph.get();
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) engine.frame(1.f / 60.f);
    }
    void start() {
        run(12);
        ASSERT_TRUE(nr::clickButton(engine, "ObjectiveDialog/StartTheGame"));
        for (int i = 0; i < 60 * 20 && !gph->raceStarted(); ++i) run(1);
        ASSERT_TRUE(gph->raceStarted());
        run(2);
    }
    bool active(const char* path) const {
        nr::Object* o = engine.findByPath(path);
        return o && o->activeInHierarchy();
    }
    nr::Engine engine{5};
    GamePlayScript_Handler* gph = nullptr;
};

TEST(FocusPause, LosingFocusMidRacePausesWithTheRacesOwnDialog) {
    Race r;
    EXPECT_FALSE(app::pauseForFocusLoss(r.engine));  // the objective dialog: nothing to pause yet
    r.start();
    ASSERT_TRUE(app::pauseForFocusLoss(r.engine));
    r.run(40);
    EXPECT_TRUE(r.gph->paused());
    EXPECT_TRUE(r.active("Canvas/pause_dailoug"));
    EXPECT_LT(r.engine.time().timeScale(), 0.01f);
    EXPECT_FALSE(app::pauseForFocusLoss(r.engine));  // already paused: the button is hidden
}

TEST(FocusPause, TheSettingTurnsItOff) {
    Race r;
    prefs(r.engine).setInt(keys::PauseOnFocusLoss, 0);
    r.start();
    EXPECT_FALSE(app::pauseForFocusLoss(r.engine));
    r.run(5);
    EXPECT_FALSE(r.gph->paused());
}

// The offscreen driver, or a skip when this machine has none.
bool offscreenDrawing() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

struct Cli {
    int code;
    std::string err;
};

Cli runCli(std::vector<std::string> args) {
    args.insert(args.begin(), "nitrorun");
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = app::run(int(argv.size()), argv.data(), out, err);
    return {code, err.str()};
}

TEST(HeadlessShot, RaceWritesTheFrameAtItsTimeOrSaysWhyNot) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    const fs::path dir =
        fs::temp_directory_path() / ("nr-window-game-shot-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string shot = (dir / "race.png").string();
    const Cli ran = runCli({"race", "--level", "1", "--autopilot", "--headless", "--quiet",
                            "--data-dir", (dir / "data").string(), "--max-seconds", "1.5",
                            "--screenshot", shot, "--at", "1"});
    // The race cannot end in 1.5 s; the picture is there all the same.
    EXPECT_EQ(ran.err.find("screenshot"), std::string::npos) << ran.err;
    std::ifstream png(shot, std::ios::binary);
    ASSERT_TRUE(png) << ran.err;
    char head[24] = {};
    png.read(head, sizeof head);
    EXPECT_EQ(std::string(head + 1, 3), "PNG");
    auto be32 = [&](int at) {
        return (unsigned(std::uint8_t(head[at])) << 24) |
               (unsigned(std::uint8_t(head[at + 1])) << 16) |
               (unsigned(std::uint8_t(head[at + 2])) << 8) | unsigned(std::uint8_t(head[at + 3]));
    };
    EXPECT_EQ(be32(16), 1280u);
    EXPECT_EQ(be32(20), 720u);

    const Cli early = runCli({"race", "--level", "1", "--autopilot", "--headless", "--quiet",
                              "--data-dir", (dir / "data").string(), "--max-seconds", "1",
                              "--screenshot", (dir / "late.png").string(), "--at", "50"});
    EXPECT_EQ(early.code, 1);
    EXPECT_NE(early.err.find("before --at 50"), std::string::npos) << early.err;
    EXPECT_FALSE(fs::exists(dir / "late.png"));
    fs::remove_all(dir);
}

// Sets or clears an environment variable for a scope, then puts it back.
class EnvScope {
  public:
    EnvScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(WindowRuns, AWindowOnlyWhereADisplayIsAndNeverForReplaysOrHeadless) {
    struct Case {
        const char* display;
        bool headless, replay, window;
        const char* says;  // on err, empty for nothing
    };
    const Case cases[] = {
        {":0", false, false, true, ""},
        {":0", true, false, false, ""},
        {":0", false, true, false, "a replay runs headless"},
        {nullptr, false, false, false, "no display; racing headless"},
        {nullptr, true, false, false, ""},
    };
    for (const Case& c : cases) {
        EnvScope display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", nullptr);
        app::GlobalOptions g;
        g.headless = c.headless;
        std::ostringstream err;
        EXPECT_EQ(app::wantsWindow(g, c.replay, "racing", err), c.window)
            << (c.display ? c.display : "no display") << " headless " << c.headless << " replay "
            << c.replay;
        if (*c.says)
            EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        else
            EXPECT_EQ(err.str(), "");
    }
}

// A player who asks for a race on a machine with no display still gets the
// race, run headless, with a line saying so: the board, the result and the
// exit code are those of a --headless run.
TEST(WindowRuns, RaceWithNoDisplayRunsHeadlessAndSaysSo) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    EnvScope display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    const fs::path dir =
        fs::temp_directory_path() / ("nr-window-game-nodisplay-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string json = (dir / "result.json").string();
    const Cli ran = runCli({"race", "--level", "1", "--autopilot", "--quiet", "--data-dir",
                            (dir / "data").string(), "--json", json});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_NE(ran.err.find("no display; racing headless"), std::string::npos) << ran.err;
    std::ifstream result(json);
    std::stringstream text;
    text << result.rdbuf();
    EXPECT_NE(text.str().find("\"place\""), std::string::npos) << text.str();
    fs::remove_all(dir);
}

// Drawing never changes the race: the same seed and input script (keys, an
// axis and clicks on top of the autopilot) give the same trace headless,
// with an early screenshot at the lowest quality (drawn for a second, then
// not), and drawn every frame in the offscreen window. Only the real-time
// stamps may differ.
class DrawnRace : public ::testing::TestWithParam<int> {};

std::vector<std::string> traceLinesLessTimes(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const auto t = line.find("\"t\":");
        const auto comma = line.find(',', t);
        if (t != std::string::npos && comma != std::string::npos) line.erase(t, comma + 1 - t);
        lines.push_back(line);
    }
    return lines;
}

TEST_P(DrawnRace, SameTraceHeadlessWithAScreenshotAndDrawnEveryFrame) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    EnvScope display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    const int level = GetParam();
    const fs::path dir =
        fs::temp_directory_path() /
        ("nr-window-game-drawn-" + std::to_string(level) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The race starts at frame 340 on these levels: boost, steering, the
    // handbrake, then a pause and a resume while the car is under way.
    {
        std::ofstream script(dir / "events.txt");
        script << "400 key N down\n420 key N up\n450 axis Steering 0.6\n480 axis Steering 0\n"
                  "500 key Space down\n515 key Space up\n600 click pause_game_play\n"
                  "660 click pause_dailoug/resume_game_play\n";
    }
    auto run = [&](const std::string& name, std::vector<std::string> drawing) {
        std::vector<std::string> args = {"--data-dir",
                                         (dir / name).string(),
                                         "--seed",
                                         "3",
                                         "--quiet",
                                         "--trace",
                                         (dir / (name + ".jsonl")).string()};
        args.insert(args.end(), drawing.begin(), drawing.end());
        for (const char* a : {"race", "--autopilot", "--max-seconds", "14", "--inject"})
            args.push_back(a);
        args.push_back((dir / "events.txt").string());
        args.push_back("--level");
        args.push_back(std::to_string(level));
        const Cli ran = runCli(args);
        // The race is cut short at 14 s (exit 1, said so); the picture is written.
        EXPECT_NE(ran.err.find("did not end within 14 s"), std::string::npos)
            << name << ": " << ran.err;
        EXPECT_EQ(ran.err.find("screenshot"), std::string::npos) << name << ": " << ran.err;
        return traceLinesLessTimes(dir / (name + ".jsonl"));
    };
    const auto headless = run("headless", {});
    // The early picture at the lowest quality, the drawn run at the stored default.
    ASSERT_EQ(runCli({"--data-dir", (dir / "shot").string(), "--quiet", "save", "set",
                      "QualitySettings", "int", "1"})
                  .code,
              0);
    const auto shot = run(
        "shot", {"--size", "427x240", "--screenshot", (dir / "early.png").string(), "--at", "1"});
    const auto drawn = run("drawn", {"--size", "427x240", "--screenshot",
                                     (dir / "late.png").string(), "--at", "13.9"});
    ASSERT_GT(headless.size(), 30u);
    // The car got going and the pause happened (so the comparison is of a race).
    const auto has = [&](const char* text) {
        return std::any_of(headless.begin(), headless.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("\"activate\",\"path\":\"Canvas/pause_dailoug\""));
    EXPECT_TRUE(has("\"gear\":\"Gear: 3\""));
    EXPECT_EQ(shot, headless);
    EXPECT_EQ(drawn, headless);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Levels, DrawnRace, ::testing::Values(1, 3));

// Every HUD text reads on snow: on the Winter level, in the frame at 7.5 s
// (racing, 1280x720), the brightest and darkest pixels of each text's box
// (the glyphs and the rim around them) differ by a contrast ratio of at
// least 4.5 (the usual rule for readable text), where bare white text on
// snow comes to about 1.5.
TEST(HudLook, TextsReadOnSnow) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    EnvScope display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    const fs::path dir =
        fs::temp_directory_path() / ("nr-window-game-snow-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string shot = (dir / "winter.png").string();
    const Cli ran =
        runCli({"--data-dir", (dir / "data").string(), "--quiet", "--screenshot", shot, "--at",
                "7.5", "race", "--level", "4", "--autopilot", "--max-seconds", "8"});
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << ran.err;
    ASSERT_EQ(w, 1280);
    auto luminance = [&](int x, int y) {
        double l = 0.0;
        const double k[3] = {0.2126, 0.7152, 0.0722};
        for (int c = 0; c < 3; ++c) {
            const double v = px[(y * w + x) * 3 + c] / 255.0;
            l += k[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    struct Box {
        const char* what;
        int x0, y0, x1, y1;  // pixels, top-left origin: the texts' boxes in the HUD's layout
    };
    const Box boxes[] = {{"speed", 1040, 535, 1260, 605}, {"MPH", 1040, 585, 1260, 629},
                         {"gear", 1040, 631, 1260, 661},  {"timer", 530, 20, 750, 76},
                         {"board", 20, 20, 280, 280},     {"key hints", 420, 620, 860, 680}};
    for (const Box& b : boxes) {
        std::vector<double> l;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) l.push_back(luminance(x, y));
        std::sort(l.begin(), l.end());
        const double dark = l[l.size() * 2 / 100], light = l[l.size() * 98 / 100];
        EXPECT_GE((light + 0.05) / (dark + 0.05), 4.5) << b.what;
    }
    stbi_image_free(px);
    fs::remove_all(dir);
}

// Between RACE and the race's first frame the loading screen shows with its
// bar (orange, in the lower part of the picture), not a black screen: after
// the 2.5 s splash the autopilot presses RACE at 11.4 s, the loading screen
// shows from 12.9 s and the race scene comes at 15.1 s.
TEST(LoadingLook, TheRaceLoadsBehindTheLoadingBar) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    EnvScope display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    const fs::path dir =
        fs::temp_directory_path() / ("nr-window-game-loading-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string shot = (dir / "loading.png").string();
    const Cli ran = runCli({"--data-dir", (dir / "data").string(), "--quiet", "--size", "427x240",
                            "--screenshot", shot, "--at", "14.5", "play", "--headless",
                            "--autopilot", "--races", "1", "--max-seconds", "15"});
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << ran.err;
    int bar = 0, lit = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = px + (y * w + x) * 3;
            if (p[0] > 180 && p[1] > 80 && p[1] < 190 && p[2] < 90 && y > h * 2 / 3) ++bar;
            if (p[0] + p[1] + p[2] > 300) ++lit;
        }
    stbi_image_free(px);
    EXPECT_GT(bar, w) << "no loading bar in the frame at 14.5 s";
    EXPECT_GT(lit, 50) << "no LOADING text";
    fs::remove_all(dir);
}

// After RACE the menu waits 1.5 s before it shows the loading screen; its
// fade ends on the loading screen's own picture, so the frames of that wait
// are not black: at 11.9 s (the fade just done) and 12.5 s (before the
// loading screen at 12.9 s) the LOADING text and the bar's frame show.
TEST(LoadingLook, NoBlackFramesBetweenRaceAndTheLoadingScreen) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    EnvScope display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    for (const char* at : {"11.9", "12.5"}) {
        SCOPED_TRACE(at);
        const fs::path dir = fs::temp_directory_path() /
                             ("nr-window-game-fade-" + std::to_string(::getpid()) + "-" + at);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string shot = (dir / "fade.png").string();
        const Cli ran = runCli({"--data-dir", (dir / "data").string(), "--quiet", "--size",
                                "427x240", "--screenshot", shot, "--at", at, "play", "--headless",
                                "--autopilot", "--races", "1", "--max-seconds", "13"});
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr) << ran.err;
        int text = 0, frame = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = px + (y * w + x) * 3;
                const int sum = p[0] + p[1] + p[2];
                if (sum > 600 && y > h / 3 && y < h / 2) ++text;            // LOADING..., white
                if (sum > 300 && y > h * 3 / 4 && y < h * 9 / 10) ++frame;  // the bar's rim
            }
        stbi_image_free(px);
        EXPECT_GT(text, 40) << "no LOADING text at " << at << " s";
        EXPECT_GT(frame, w / 2) << "no loading bar at " << at << " s";
        fs::remove_all(dir);
    }
}

// The crash-failure script drives the wrong way from 17.5 s and wrecks the car
// at 41.2 s: the warning stays up (the game's state) but is not drawn under
// the fail dialog. Where the warning would lie, the dialog's panel has the
// same colour as its plain part below; the warning showing through tints it
// red (the r - g balance moves by about 2).
TEST(FailDialogLook, NoWrongWayWarningShowsThroughTheDialog) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    EnvScope display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    const fs::path dir =
        fs::temp_directory_path() / ("nr-window-game-fail-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string shot = (dir / "fail.png").string(), trace = (dir / "trace.jsonl").string();
    const std::string script =
        std::string(NR_SOURCE_DIR) + "/tests/replays/scripts/crash_failure.txt";
    const Cli ran = runCli({"--data-dir", (dir / "data").string(), "--quiet", "--size", "1280x720",
                            "--trace", trace, "--screenshot", shot, "--at", "42", "race", "--level",
                            "1", "--inject", script, "--max-seconds", "42.5"});
    std::ifstream in(trace);
    std::string line;
    bool warned = false, failed = false;
    while (std::getline(in, line)) {
        if (line.find("\"path\":\"Canvas/HUD/wrongWayObject\"") != std::string::npos)
            warned = line.find("\"activate\"") != std::string::npos;
        if (line.find("\"activate\",\"path\":\"Canvas/level_fail\"") != std::string::npos)
            failed = true;
    }
    ASSERT_TRUE(failed) << "the fail dialog never opened";
    EXPECT_TRUE(warned) << "the warning was not up under the dialog: the picture shows nothing";
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << ran.err;
    ASSERT_EQ(w, 1280);
    // Mean red minus green over a patch (left of the fail reason's text).
    auto redness = [&](int x0, int y0, int x1, int y1) {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char* p = px + (y * w + x) * 3;
                sum += double(p[0]) - double(p[1]);
            }
        return sum / double((x1 - x0) * (y1 - y0));
    };
    const double underWarning = redness(440, 286, 520, 360), plain = redness(440, 370, 520, 410);
    stbi_image_free(px);
    EXPECT_NEAR(underWarning, plain, 0.8);
    fs::remove_all(dir);
}

// The boot splash shows the video's picture (the game's name, light on dark)
// centred and with its own proportions, on a wide screen and on a 4:3 one: the
// name's box is in the middle and has the same shape at both sizes, and the
// bars at 4:3 have the picture's ground colour.
TEST(SplashLook, TheVideoIsCentredAndNotStretched) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    if (!nr::video::decoderAvailable()) GTEST_SKIP() << "built without a video decoder";
    EnvScope display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    const fs::path dir =
        fs::temp_directory_path() / ("nr-window-game-splash-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream idle(dir / "idle.txt");
        idle << "5000 key Escape down\n";  // a player who does nothing
    }
    double shape[2] = {0.0, 0.0};
    const char* const sizes[] = {"1280x720", "960x720"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(sizes[k]);
        const std::string shot = (dir / (std::string(sizes[k]) + ".png")).string();
        const Cli ran = runCli({"--data-dir", (dir / "data").string(), "--quiet", "--size",
                                sizes[k], "--screenshot", shot, "--at", "1.5", "play", "--headless",
                                "--inject", (dir / "idle.txt").string(), "--max-seconds", "2"});
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr) << ran.err;
        int x0 = w, x1 = -1, y0 = h, y1 = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = px + (y * w + x) * 3;
                if (p[0] > 200 && p[1] > 170) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            }
        // The bars (above and below at 4:3) are the picture's own ground.
        const unsigned char *top = px + (2 * w + w / 2) * 3, *side = px + ((h / 2) * w + 2) * 3;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(top[c], side[c], 2) << "a seam at the bars";
        stbi_image_free(px);
        ASSERT_GT(x1, x0) << "no title in the splash at 1.5 s";
        EXPECT_NEAR((x0 + x1) / 2.0, w / 2.0, w * 0.02);
        EXPECT_NEAR((y0 + y1) / 2.0, h / 2.0, h * 0.03);
        shape[k] = double(x1 - x0) / double(y1 - y0);
    }
    EXPECT_NEAR(shape[1], shape[0], shape[0] * 0.05) << "the picture is stretched at 4:3";
    fs::remove_all(dir);
}

}  // namespace

// A window run with no --screenshot has no picture to fail: a finished race
// in a window exited 1 with no message because the missing shot counted as a
// failed one.
// A headless session with an offscreen screen that asks for no picture.
struct PlainScreen {
    explicit PlainScreen(app::SessionSetup setup) {
        app::GlobalOptions g;
        g.headless = true;
        session = app::GameSession::create(g, content(), std::move(setup), err, &code);
        if (!session) return;
        app::ScreenOptions none;
        none.sound = false;
        none.forceOffscreen = true;
        screen = app::GameScreen::open(*session, "", none, err, &code);
    }
    int code = 0;
    std::ostringstream err;
    std::unique_ptr<app::GameSession> session;
    std::unique_ptr<app::GameScreen> screen;  // after the session: goes first
};

TEST(WindowRuns, NoScreenshotAskedIsNoScreenshotFailed) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    PlainScreen s{app::SessionSetup{}};
    ASSERT_TRUE(s.screen) << s.err.str();
    s.session->engine().frame(1.f / 60.f);
    s.screen->afterFrame();
    EXPECT_FALSE(s.screen->screenshotFailed());
    EXPECT_FALSE(s.screen->screenshotDue());
    EXPECT_EQ(s.code, 0);
}

// A replay keeps saved progress in memory on purpose: its screen has nothing
// to warn about (it showed "Progress will not be kept: " with no reason).
TEST(WindowRuns, AStoreKeptInMemoryOnPurposeShowsNoWarning) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    app::SessionSetup setup;
    setup.inMemorySave = true;
    PlainScreen s{std::move(setup)};
    ASSERT_TRUE(s.screen) << s.err.str();
    EXPECT_TRUE(s.screen->ui().notices().empty()) << s.screen->ui().notices().front();
}
