#include "app/window_game.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>

#include "app/game_session.h"
#include "app/headless.h"
#include "app/play_command.h"
#include "app/race_keeper.h"
#include "app/replay_viewer.h"
#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "base/replay_view.h"
#include "frontend/link_opener.h"
#include "look/sprites.h"
#include "platform/audio/mixer.h"
#include "platform/core/log.h"
#include "platform/input/haptics.h"
#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/interaction.h"
#include "platform/ui_draw/ui_renderer.h"
#include "platform/window/window.h"
#include "scenes/boot_scene.h"
#include "scenes/touch_controls.h"
#include "vehicle/input_adapters.h"

namespace nitro::app {

namespace {

// A frame's real step is capped so that a stall does not become a leap.
constexpr double kMaxRealStep = 0.1;

// Holds the on-screen driving buttons while the pointer or a finger is on
// them. Only a change of what the pointers hold presses or lets go: a button
// the pointers never touched keeps whatever the autopilot, a script or its key
// gave it, so drawing the race never changes it. The change goes through the
// input queue as a hold or a release (applied at the start of the next
// frame, when the button's state is first read), so a recording holds it.
void followHeldButtons(nr::Engine& engine, const nr::UiRenderer& ui,
                       std::vector<nr::Handle<scenes::TouchHoldButton>>& pointerHeld) {
    nr::Input* in = engine.system<nr::Input>();
    const std::vector<nr::Object*> under = ui.heldObjects();
    std::vector<nr::Handle<scenes::TouchHoldButton>> now;
    for (scenes::TouchHoldButton* b : engine.findAll<scenes::TouchHoldButton>()) {
        const bool held = std::find(under.begin(), under.end(), &b->object()) != under.end();
        const bool was = std::find(pointerHeld.begin(), pointerHeld.end(), b) != pointerHeld.end();
        if (held != was && in) in->push(nr::HoldEvent{b->object().path(), held});
        if (held) now.emplace_back(b);
    }
    pointerHeld = std::move(now);
}

float storedDeadZone(const nr::SaveStore& prefs) {
    const float z = prefs.getFloat(keys::SteerDeadZone, defaults::SteerDeadZone);
    return std::isnan(z) ? defaults::SteerDeadZone : std::clamp(z, 0.f, 0.5f);
}

}  // namespace

bool holdScreenButton(nr::Engine& engine, std::string_view path, bool held) {
    for (scenes::TouchHoldButton* b : engine.findAll<scenes::TouchHoldButton>()) {
        if (!nr::pathEndsWith(b->object().path(), path)) continue;
        b->setHeld(held);
        return true;
    }
    return false;
}

bool pauseForFocusLoss(nr::Engine& engine) {
    if (prefs(engine).getInt(keys::PauseOnFocusLoss, defaults::PauseOnFocusLoss) == 0) return false;
    nr::Input* in = engine.system<nr::Input>();
    if (!in) return false;
    // The race's pause button is on screen only while the race can be paused.
    for (RunButton* r : engine.findAll<RunButton>()) {
        if (r->keyPress != actions::Pause) continue;
        nr::Button* b = r->component<nr::Button>();
        if (!b || !b->acceptsInput()) continue;
        nr::logInfo("window: focus lost, the race pauses");
        // A click on it through the input queue, so a recording holds the pause.
        in->push(nr::ClickEvent{b->object().path()});
        return true;
    }
    return false;
}

GameScreen::GameScreen(GameSession& session, ScreenOptions options, std::ostream& err)
    : session_(session), options_(std::move(options)), err_(err) {
    shotTaken_ = options_.screenshotPath.empty();
}

GameScreen::~GameScreen() = default;

std::unique_ptr<GameScreen> GameScreen::open(GameSession& session, const std::string& dataDir,
                                             const ScreenOptions& options, std::ostream& err,
                                             int* code) {
    std::unique_ptr<GameScreen> s(new GameScreen(session, options, err));
    nr::Engine& engine = session.engine();
    nr::SaveStore& prefs = session.prefs();
    *code = 0;

    nr::WindowConfig config;
    config.width = options.width;
    config.height = options.height;
    config.screenshotFolder = dataDir.empty() ? std::string() : dataDir + "/screenshots";
    const bool offscreen = options.forceOffscreen || !nr::Window::displayAvailable();
    if (offscreen) {
        config.videoDriver = "offscreen";
        config.vsync = false;
    } else {
        config.fullscreen = prefs.getInt(keys::Fullscreen, 0) != 0;
    }
    config.stickDeadZone = storedDeadZone(prefs);
    std::string error;
    auto window = nr::Window::open(engine, config, &error);
    if (!window) {
        err << "nitrorun: cannot open a window: " << error << "\n";
        *code = 1;
        return nullptr;
    }
    s->window_ = &engine.adoptSystem(std::move(window));
    // In a real window the link buttons open the user's browser or mail
    // program (http, https and mailto, by argument vector); offscreen they
    // only say why not.
    if (!offscreen) nitro::links(engine).setOpener(nr::UrlOpener());
    s->fullscreenApplied_ = offscreen ? -1 : int(s->window_->fullscreen());
    s->deadZoneApplied_ = config.stickDeadZone;
    s->renderer_ = &engine.addSystem<nr::Renderer>(engine, *s->window_);
    if (!s->renderer_->ready()) {
        err << "nitrorun: cannot draw: " << s->renderer_->error() << "\n";
        *code = 1;
        return nullptr;
    }
    s->ui_ = &engine.addSystem<nr::UiRenderer>(engine, s->window_->sdlWindow());
    look::registerGameSprites(s->ui_->sprites());
    // A store kept in memory on purpose (a replay) has no problem to tell.
    if (!prefs.persistent() && !prefs.problem().empty())
        s->ui_->showNotice("Progress will not be kept: " + prefs.problem());
    // The engines and every other stream player are found by the device.
    if (options.sound) engine.addSystem<nr::AudioDevice>(engine);
    if (!engine.system<nr::Haptics>()) engine.addSystem<nr::Haptics>();
    nr::Engine* e = &engine;
    s->window_->setFocusCallback([e](bool focused) {
        if (!focused) pauseForFocusLoss(*e);
    });
    return s;
}

void GameScreen::followSettings() {
    nr::SaveStore& prefs = session_.prefs();
    const float zone = storedDeadZone(prefs);
    if (zone != deadZoneApplied_) {
        window_->setStickDeadZone(zone);
        deadZoneApplied_ = zone;
    }
    if (fullscreenApplied_ < 0) return;  // offscreen: no fullscreen to follow
    const int stored = prefs.getInt(keys::Fullscreen, 0) != 0 ? 1 : 0;
    if (stored != fullscreenApplied_) {
        // The settings changed it.
        window_->setFullscreen(stored == 1);
        fullscreenApplied_ = stored;
    } else if (int(window_->fullscreen()) != fullscreenApplied_) {
        // F11 changed it: remembered for the next start.
        fullscreenApplied_ = int(window_->fullscreen());
        prefs.setInt(keys::Fullscreen, fullscreenApplied_);
    }
}

void GameScreen::afterFrame() {
    nr::Engine& engine = session_.engine();
    followHeldButtons(engine, *ui_, pointerHeld_);
    followSettings();
    if (!shotTaken_ && engine.time().realtimeSinceStartup() >= options_.screenshotAt) {
        shotTaken_ = true;
        shotOk_ = window_->saveScreenshot(options_.screenshotPath);
        if (!shotOk_)
            err_ << "nitrorun: cannot write the screenshot " << options_.screenshotPath << "\n";
    }
    // The frames about to be kept in the picture are drawn wholly in their
    // own frame (the shadow map is not drawn a frame ahead).
    window_->expectScreenshot(!shotTaken_ &&
                              engine.time().realtimeSinceStartup() + 0.5 >= options_.screenshotAt);
    window_->present();
}

void GameScreen::stopDrawing() {
    renderer_->drawing = false;
    ui_->drawing = false;
}

void GameScreen::startDrawing() {
    renderer_->drawing = true;
    ui_->drawing = true;
}

void GameScreen::setSceneDrawing(bool on) {
    renderer_->drawing = on;
}

bool HeadlessShot::open(GameSession& session, const GlobalOptions& g, const std::string& dataDir,
                        std::ostream& err, int* code) {
    *code = 0;
    if (g.screenshotPath.empty()) return true;
    at_ = g.screenshotAt;
    ScreenOptions options;
    options.sound = false;
    options.forceOffscreen = true;
    options.screenshotPath = g.screenshotPath;
    options.screenshotAt = g.screenshotAt;
    options.width = g.width;
    options.height = g.height;
    screen_ = GameScreen::open(session, dataDir, options, err, code);
    if (!screen_) return false;
    session_ = &session;
    drawing_ = at_ <= kWarmUpS;
    if (!drawing_) screen_->stopDrawing();
    return true;
}

void HeadlessShot::afterFrame() {
    if (!screen_ || !screen_->screenshotDue()) return;
    if (!drawing_) {
        // Drawing never changes the race, so the frames before the warm-up
        // need not be drawn at all.
        if (session_->engine().time().realtimeSinceStartup() < at_ - kWarmUpS) return;
        drawing_ = true;
        screen_->startDrawing();
        return;
    }
    screen_->afterFrame();
    if (!screen_->screenshotDue()) screen_->stopDrawing();  // the rest of the run needs no pictures
}

bool HeadlessShot::finish(double endedAt, std::ostream& err) const {
    if (!screen_) return true;
    if (screen_->screenshotDue()) {
        err << "nitrorun: the run ended at " << endedAt << " s, before --at " << at_
            << "; no screenshot written\n";
        return false;
    }
    return screen_->screenshotTaken();
}

bool wantsWindow(const GlobalOptions& g, bool replay, const char* doing, std::ostream& err) {
    if (g.driver) return false;  // the replay viewer has its own window
    if (g.headless) return false;
    if (replay) {
        err << "nitrorun: a replay runs headless; " << doing << " with no window.\n";
        return false;
    }
    if (nr::Window::displayAvailable()) return true;
    err << "nitrorun: no display; " << doing << " headless.\n";
    return false;
}

RunEnd driveRun(GameSession& session, const GlobalOptions& g, const std::string& dataDir,
                bool windowed, double maxSeconds, const std::function<bool()>& done,
                std::ostream& err) {
    if (g.driver) return g.driver->drive(session, done, err);
    nr::Engine& engine = session.engine();
    RunEnd end;
    if (!windowed) {
        HeadlessShot shot;
        if (!shot.open(session, g, dataDir, err, &end.code)) return end;
        end.started = true;
        runHeadless(
            engine, g.fps, maxSeconds, done, [&shot] { shot.afterFrame(); },
            [&session](std::int64_t frame, float fixed) {
                return session.frameStep(frame, fixed);
            });
        if (!shot.finish(engine.time().realtimeSinceStartup(), err)) end.code = 1;
        return end;
    }

    engine.setHeadless(false);
    ScreenOptions options;
    options.screenshotPath = g.screenshotPath;
    options.screenshotAt = g.screenshotAt;
    options.width = g.width;
    options.height = g.height;
    auto screen = GameScreen::open(session, dataDir, options, err, &end.code);
    if (!screen) return end;
    end.started = true;
    using Clock = std::chrono::steady_clock;
    const double start = engine.time().realtimeSinceStartup();
    auto last = Clock::now();
    while (!engine.quitRequested()) {
        if (done && done()) break;
        if (engine.time().realtimeSinceStartup() - start >= maxSeconds - 1e-9) break;
        const auto now = Clock::now();
        const double dt = std::min(std::chrono::duration<double>(now - last).count(), kMaxRealStep);
        last = now;
        engine.frame(static_cast<float>(dt));
        screen->afterFrame();
    }
    end.windowClosed = engine.quitRequested();
    if (screen->screenshotFailed()) {
        end.code = 1;
    } else if (!options.screenshotPath.empty() && screen->screenshotDue()) {
        err << "nitrorun: the run ended at " << engine.time().realtimeSinceStartup() - start
            << " s, before --at " << options.screenshotAt << "; no screenshot written\n";
        end.code = 1;
    }
    return end;
}

void watchFromGame(GameSession& session, GameScreen& screen, const std::string& path,
                   const GlobalOptions& g, const std::string& program, std::ostream& out,
                   std::ostream& err) {
    WatchOptions w;
    w.path = path;
    w.programPath = program;
    w.g = g;
    // The game's trace and recording are the game's, not the replay's.
    w.g.tracePath.clear();
    w.g.recordPath.clear();
    w.g.screenshotPath.clear();
    const WatchEnd end = watchReplay(session, screen, w, out, err);
    if (end.code != 0) screen.ui().showNotice("This replay cannot be watched: " + path);
    nr::Engine& engine = session.engine();
    if (!engine.quitRequested()) engine.loadSceneNow(scenes::kMenuSceneIndex);
}

bool serveWatchRequest(GameSession& session, GameScreen& screen, const GlobalOptions& g,
                       const std::string& program, std::ostream& out, std::ostream& err) {
    auto path = takeReplayWatchRequest(session.engine());
    if (!path) return false;
    watchFromGame(session, screen, *path, g, program, out, err);
    return true;
}

int runWindowedGame(const GlobalOptions& g, const std::string& dataDir, const std::string& program,
                    std::ostream& out, std::ostream& err) {
    auto content = loadContentOrReport("", program, err);
    if (!content) return 2;
    SessionSetup setup;
    setup.dataDir = dataDir;
    int code = 0;
    auto session = GameSession::create(g, content, std::move(setup), err, &code);
    if (!session) return code;
    // Every race of the session is kept in the data folder's replays/.
    keepRaces(*session, {dataDir, "play", playRecordOptions(g, PlayOptions{})});
    nr::Engine& engine = session->engine();
    engine.setHeadless(false);

    ScreenOptions options;
    options.screenshotPath = g.screenshotPath;
    options.screenshotAt = g.screenshotAt;
    options.width = g.width;
    options.height = g.height;
    auto screen = GameScreen::open(*session, dataDir, options, err, &code);
    if (!screen) return code;

    session->registerScenes();
    engine.loadSceneNow(scenes::kBootSceneIndex);
    out << "nitrorun: playing in a window; close it to quit\n";

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    while (!engine.quitRequested()) {
        const auto now = Clock::now();
        const double dt = std::min(std::chrono::duration<double>(now - last).count(), kMaxRealStep);
        last = now;
        engine.frame(static_cast<float>(dt));
        const bool due = screen->screenshotDue();
        screen->afterFrame();
        if (due && !screen->screenshotDue()) {
            if (screen->screenshotFailed())
                engine.requestQuit(1);
            else if (!nr::Window::displayAvailable())
                engine.requestQuit(0);  // an offscreen run exists for its picture
        }
        if (serveWatchRequest(*session, *screen, g, program, out, err)) last = Clock::now();
    }
    return session->finish(engine.exitCode(), err);
}

}  // namespace nitro::app
