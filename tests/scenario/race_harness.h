// A race scene run headless in the test process, the way `nitrorun race`
// runs it: the game's data, an in-memory save store, the race systems, the
// race scene loaded and optionally the autopilot; frames of 1/60 s.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/autopilot.h"
#include "platform/core/engine.h"
#include "platform/core/trace.h"
#include "scenes/game_data.h"

namespace nitro {
class GamePlayScript_Handler;
class RaceManager;
class Racer;
class Motor;
}  // namespace nitro

namespace nr {
class SaveStore;
class TouchInput;
}  // namespace nr

namespace nitro::test {

// The program run in-process as `nitrorun ARGS...`, with what it printed.
struct CommandRun {
    int code = -1;
    std::string out, err;
};
CommandRun nitrorun(std::vector<std::string> args);

struct HarnessOptions {
    std::uint64_t seed = 7;
    int memoryMb = 4096;
    bool autopilot = true;
    app::AutopilotConfig autopilotConfig{};
    // Levels to race instead of the career (data/levels/<name>.json), in order.
    std::vector<std::string> levelFiles;
    // Settings written before the scene loads (as the menu would).
    std::function<void(nr::SaveStore&)> prepare;
    // Changes to the loaded data (what a data file could say).
    std::function<void(scenes::GameContent&)> editContent;
    // Systems added before the game's own (a sound device, as a window run has).
    std::function<void(nr::Engine&)> addSystems;
    // As a game that draws: the scene gets its visual geometry (car bodies,
    // wheels, effects), though nothing is drawn.
    bool drawsScene = false;
};

class RaceHarness {
  public:
    explicit RaceHarness(HarnessOptions options = {});
    ~RaceHarness();

    nr::Engine& engine() { return *engine_; }
    nr::SaveStore& prefs();
    const scenes::GameContent& content() const { return *content_; }
    app::Autopilot* autopilot() const { return autopilot_; }
    // Every trace event so far.
    const std::vector<nlohmann::json>& events() const { return events_; }
    std::vector<nlohmann::json> events(const std::string& ev) const;

    GamePlayScript_Handler& gph() const;
    RaceManager* race() const;
    nr::Object* playerCar() const;
    Racer* playerRacer() const;
    Motor* playerMotor() const;
    nr::TouchInput* touch() const;

    void frame();
    // Frames for this many seconds of real (simulated) time.
    void run(double realSeconds);
    // Frames until pred is true; false when maxRealSeconds passed first.
    bool runUntil(const std::function<bool()>& pred, double maxRealSeconds);
    double realTime() const;
    // Waits for the countdown to end and the race to start.
    bool runToRaceStart(double maxRealSeconds = 20.0);
    bool dialogOpen(const nr::Handle<nr::Object>& dialog) const;

  private:
    std::unique_ptr<nr::Engine> engine_;
    std::shared_ptr<const scenes::GameContent> content_;
    app::Autopilot* autopilot_ = nullptr;
    nr::Trace trace_;
    std::vector<nlohmann::json> events_;
};

}  // namespace nitro::test
