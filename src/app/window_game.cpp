#include "app/window_game.h"

#include <algorithm>
#include <chrono>
#include <ostream>

#include "app/game_session.h"
#include "platform/audio/mixer.h"
#include "platform/core/log.h"
#include "platform/render/renderer.h"
#include "platform/ui_draw/ui_renderer.h"
#include "platform/window/window.h"
#include "scenes/boot_scene.h"
#include "scenes/touch_controls.h"
#include "vehicle/engine_sound_bridge.h"

namespace nitro::app {

namespace {

// A frame's real step is capped so that a stall does not become a leap.
constexpr double kMaxRealStep = 0.1;

// Holds the on-screen driving buttons while the pointer or a finger is on them.
void followHeldButtons(nr::Engine& engine, const nr::UiRenderer& ui) {
    const std::vector<nr::Object*> held = ui.heldObjects();
    for (scenes::TouchHoldButton* b : engine.findAll<scenes::TouchHoldButton>())
        b->setHeld(std::find(held.begin(), held.end(), &b->object()) != held.end());
}

}  // namespace

int runWindowedGame(const GlobalOptions& g, const std::string& dataDir, const std::string& program,
                    std::ostream& out, std::ostream& err) {
    auto content = loadContentOrReport("", program, err);
    if (!content) return 2;
    SessionSetup setup;
    setup.dataDir = dataDir;
    int code = 0;
    auto session = GameSession::create(g, content, std::move(setup), err, &code);
    if (!session) return code;
    nr::Engine& engine = session->engine();
    engine.setHeadless(false);

    nr::WindowConfig config;
    config.screenshotFolder = dataDir + "/screenshots";
    std::string error;
    auto window = nr::Window::open(engine, config, &error);
    if (!window) {
        err << "nitrorun: cannot open a window: " << error << "\n";
        return 1;
    }
    nr::Window& win = engine.adoptSystem(std::move(window));
    auto& renderer = engine.addSystem<nr::Renderer>(engine, win);
    if (!renderer.ready()) {
        err << "nitrorun: cannot draw: " << renderer.error() << "\n";
        return 1;
    }
    auto& ui = engine.addSystem<nr::UiRenderer>(engine, win.sdlWindow());
    if (!session->prefs().persistent())
        ui.showNotice("Progress will not be kept: " + session->prefs().problem());
    auto& audio = engine.addSystem<nr::AudioDevice>(engine);
    audio.feedEngineSynths<EngineSoundSynth>();

    session->registerScenes();
    engine.loadSceneNow(scenes::kBootSceneIndex);
    out << "nitrorun: playing in a window; close it to quit\n";

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    bool shotTaken = g.screenshotPath.empty();
    while (!engine.quitRequested()) {
        const auto now = Clock::now();
        const double dt = std::min(std::chrono::duration<double>(now - last).count(), kMaxRealStep);
        last = now;
        engine.frame(static_cast<float>(dt));
        followHeldButtons(engine, ui);
        if (!shotTaken && engine.time().realtimeSinceStartup() >= g.screenshotAt) {
            shotTaken = true;
            if (!win.saveScreenshot(g.screenshotPath)) {
                err << "nitrorun: cannot write the screenshot " << g.screenshotPath << "\n";
                engine.requestQuit(1);
            } else if (!nr::Window::displayAvailable()) {
                engine.requestQuit(0);  // an offscreen run exists for its picture
            }
        }
        win.present();
    }
    return session->finish(engine.exitCode(), err);
}

}  // namespace nitro::app
