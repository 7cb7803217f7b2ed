// Everything a window race reacts to is in its recording: the on-screen
// driving buttons held with the mouse and the pause on losing focus go through
// the input queue, so `nitrorun replay` of the recording runs the same race.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "app/cli.h"
#include "app/game_session.h"
#include "app/race_command.h"
#include "app/window_game.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui_draw/ui_renderer.h"
#include "platform/window/window.h"
#include "scenes/touch_controls.h"

namespace {

namespace fs = std::filesystem;
using namespace nitro;

bool offscreenDrawing() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

// A player at the window: the offscreen window's event pump, the interface's
// pointers and GameScreen::afterFrame run as in a window run, with the frame
// loop's stopping rules, real (varying) frame steps, and SDL events pushed
// before the frames that pump them.
class PlayerAtWindow : public app::SessionDriver {
  public:
    using Act = std::function<void(app::GameScreen&, nr::Engine&)>;
    std::map<std::int64_t, Act> at;  // frame → what the player does before it
    double seconds = 10.0;           // the run's --max-seconds

    bool attach(app::GameSession&, std::ostream&) override { return true; }

    app::RunEnd drive(app::GameSession& session, const std::function<bool()>& done,
                      std::ostream& err) override {
        app::RunEnd end;
        app::ScreenOptions o;
        o.sound = false;
        o.forceOffscreen = true;
        o.width = 640;
        o.height = 360;
        auto screen = app::GameScreen::open(session, "", o, err, &end.code);
        if (!screen) return end;
        end.started = true;
        // Not drawn (drawing never changes the race): the pointers still
        // operate the interface.
        screen->stopDrawing();
        nr::Engine& engine = session.engine();
        // Steps a busy desktop gives: none of them the fixed 1/60 s.
        const float steps[] = {0.0171f, 0.0213f, 0.0125f, 0.0166f, 0.0188f};
        const double start = engine.time().realtimeSinceStartup();
        while (!engine.quitRequested()) {
            if (done && done()) break;
            if (engine.time().realtimeSinceStartup() - start >= seconds - 1e-9) break;
            const std::int64_t frame = engine.time().frameCount() + 1;
            if (auto it = at.find(frame); it != at.end()) it->second(*screen, engine);
            engine.frame(steps[frame % 5]);
            screen->afterFrame();
        }
        return end;
    }
};

// Where the pointer holds the shown on-screen button of that name, in window
// coordinates (the offscreen window's are its drawable pixels).
std::optional<glm::vec2> buttonSpot(app::GameScreen& screen, nr::Engine& engine,
                                    const std::string& name) {
    const glm::vec2 size = screen.ui().screenSize();
    for (scenes::TouchHoldButton* b : engine.findAll<scenes::TouchHoldButton>()) {
        if (b->object().name() != name) continue;
        for (float y = 2.f; y < size.y; y += 4.f)
            for (float x = 2.f; x < size.x; x += 4.f)
                if (screen.ui().objectAt({x, y}) == &b->object()) return glm::vec2(x, y);
    }
    return std::nullopt;
}

void pushMouse(nr::Engine& engine, glm::vec2 at, Uint32 type) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = SDL_GetWindowID(engine.system<nr::Window>()->sdlWindow());
        e.motion.x = int(at.x);
        e.motion.y = int(at.y);
    } else {
        e.button.windowID = SDL_GetWindowID(engine.system<nr::Window>()->sdlWindow());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = int(at.x);
        e.button.y = int(at.y);
    }
    SDL_PushEvent(&e);
}

void pushFocus(nr::Engine& engine, Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(engine.system<nr::Window>()->sdlWindow());
    e.window.event = event;
    SDL_PushEvent(&e);
}

std::vector<std::string> lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool anyHas(const std::vector<std::string>& v, const std::string& text) {
    return std::any_of(v.begin(), v.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

int runCli(std::vector<std::string> args, std::string* errText) {
    args.insert(args.begin(), "nitrorun");
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = app::run(int(argv.size()), argv.data(), out, err);
    *errText = err.str();
    return code;
}

// Nobody else drives: the car moves only while the mouse holds GAS. The race
// starts near frame 340; GAS is held from frame 420 to 640, the window loses
// focus at 700 (the race pauses) and gets it back at 720.
TEST(WindowInput, HeldButtonsAndTheFocusPauseAreRecordedAndReplayExactly) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    nr::logging::setConsoleQuiet(true);
    const fs::path dir =
        fs::temp_directory_path() / ("nr-window-input-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string err;
    ASSERT_EQ(runCli({"--data-dir", (dir / "data").string(), "--quiet", "save", "set",
                      "nr.TouchButtons", "string", "on"},
                     &err),
              0)
        << err;
    {
        std::ofstream start(dir / "start.txt");
        start << "30 click ObjectiveDialog/StartTheGame\n";
    }

    PlayerAtWindow player;
    player.seconds = 13.0;
    auto gas = std::make_shared<std::optional<glm::vec2>>();
    player.at[420] = [gas](app::GameScreen& s, nr::Engine& e) {
        *gas = buttonSpot(s, e, "Accelerator");
        ASSERT_TRUE(gas->has_value()) << "no GAS button on screen";
        pushMouse(e, **gas, SDL_MOUSEMOTION);
        pushMouse(e, **gas, SDL_MOUSEBUTTONDOWN);
    };
    player.at[640] = [gas](app::GameScreen&, nr::Engine& e) {
        if (*gas) pushMouse(e, **gas, SDL_MOUSEBUTTONUP);
    };
    player.at[700] = [](app::GameScreen&, nr::Engine& e) {
        pushFocus(e, SDL_WINDOWEVENT_FOCUS_LOST);
    };
    player.at[720] = [](app::GameScreen&, nr::Engine& e) {
        pushFocus(e, SDL_WINDOWEVENT_FOCUS_GAINED);
    };

    app::GlobalOptions g;
    g.dataDir = (dir / "data").string();
    g.quiet = true;
    g.seed = 5;
    g.tracePath = (dir / "window.jsonl").string();
    g.recordPath = (dir / "window.rec").string();
    g.driver = &player;
    app::RaceOptions o;
    o.level = 1;
    o.injectPath = (dir / "start.txt").string();
    o.maxSeconds = player.seconds;
    std::ostringstream out, errs;
    // Cut short (exit 1, said so): the car is slow on GAS alone.
    app::runRace(g, o, g.dataDir, "", out, errs);
    ASSERT_NE(errs.str().find("did not end within"), std::string::npos) << errs.str();

    const auto recording = lines(dir / "window.rec");
    EXPECT_TRUE(anyHas(recording, " hold Canvas/")) << "the held GAS is not in the recording";
    EXPECT_TRUE(anyHas(recording, " release Canvas/"));
    EXPECT_TRUE(anyHas(recording, "/Accelerator"));
    EXPECT_TRUE(anyHas(recording, " click Canvas/")) << "the focus pause is not in the recording";
    EXPECT_TRUE(anyHas(recording, " step 0.0213"));
    const auto window = lines(dir / "window.jsonl");
    // The race is one the hold and the pause changed: the car got going, then paused.
    EXPECT_TRUE(anyHas(window, "\"gear\":\"Gear: 2\"")) << "the car never got going on GAS";
    EXPECT_TRUE(anyHas(window, "\"activate\",\"path\":\"Canvas/pause_dailoug\""));

    ASSERT_EQ(runCli({"--data-dir", (dir / "replay").string(), "--quiet", "--trace",
                      (dir / "replay.jsonl").string(), "replay", (dir / "window.rec").string()},
                     &err),
              1)
        << err;
    const auto replayed = lines(dir / "replay.jsonl");
    ASSERT_GT(window.size(), 30u);
    EXPECT_EQ(replayed, window);
    fs::remove_all(dir);
}

}  // namespace
