// The race scene (build index 2), built from the game's data: the gameplay
// controller with every reference it holds, the interface (HUD, button groups,
// dialogs), the camera rig and intro camera, the minimap, the screen filters,
// the four environments, one level object per career level (each inactive,
// with its race controller, track, sensors, gates, triggers and spawn points),
// the player's and the opponents' car templates, the vehicle spawner, the
// stunt table and the on-screen touch input.
//
// Interface objects are named after the field that holds them and buttons
// after the operation they call (Canvas/ObjectiveDialog/StartTheGame,
// Canvas/HUD/gp_1/pause_game_play, Canvas/level_complete/next_button_pressed);
// dialogs, button groups and the wrong-way warning carry nr::TracedPanel.
#pragma once

#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "scenes/game_data.h"

namespace nitro::scenes {

inline constexpr int kRaceSceneIndex = 2;

// What the platform services of a race are set up with.
struct RaceSystemsConfig {
    std::string dataDir;        // the analytics file goes here; empty: no file
    bool adsEnabled = true;     // false: no banners or interstitials (--no-ads)
    bool analyticsFile = true;  // false: analytics only in the trace (--no-analytics)
    bool openUrls = false;      // false: addresses are logged, not opened (headless)
};

// Adds every system a race needs that the engine does not have yet: the save
// store (in memory), input, physics, tweens, adverts, analytics, audio, render
// settings, graphics quality (from the stored "QualitySettings") and the
// sprite sizes of the countdown pictures.
void addRaceSystems(nr::Engine& engine, const GameInfo& game, const RaceSystemsConfig& config = {});

// Registers the race scene's builder under build index 2. The content is
// shared by every load of the scene.
void registerRaceScene(nr::Engine& engine, std::shared_ptr<const GameContent> content);

// Builds the race scene into the engine's current scene (what the registered
// builder does; hooks must be held, as during a scene load).
void buildRaceScene(nr::Engine& engine, std::shared_ptr<const GameContent> content);

// The car templates of the scene: the player's (spawned by the vehicle
// spawner) and the opponents' (drawn by the gameplay controller).
nr::ObjectTemplate playerCarTemplate(std::shared_ptr<const GameContent> content, int carIndex);
nr::ObjectTemplate opponentCarTemplate(std::shared_ptr<const GameContent> content, int carIndex);

}  // namespace nitro::scenes
