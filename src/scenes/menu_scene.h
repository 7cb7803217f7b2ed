// The menu scene (build index 1), built from the game's data: the menu
// controller with its panels (main menu, garage with the turntable and paint
// pickers, level select with locks, stars and best times, settings, the
// not-enough-coins notice, the loading bar), one turntable car per car of
// cars.json and one level button per career level.
#pragma once

#include <memory>

#include "platform/core/engine.h"
#include "scenes/game_data.h"
#include "scenes/menu_interface.h"

namespace nitro::scenes {

// A level's track seen from above, north up: points along the centreline as
// fractions of a square picture (y down), at most about maxPoints of them;
// empty when the level has no geometry.
std::vector<glm::vec2> trackOutline(const LevelData& level, int maxPoints);

// The menu's configuration taken from the game's data.
MenuConfig menuConfig(const GameContent& content);

void registerMenuScene(nr::Engine& engine, std::shared_ptr<const GameContent> content);
// What the registered builder does (hooks held, as during a scene load).
MenuObjects buildMenuScene(nr::Engine& engine, const GameContent& content);

}  // namespace nitro::scenes
