// The game's own pictures for the interface, drawn in code: the stars, the
// NOS bottle, the lock and the stopwatch of the level cards, the boost
// vignette, the countdown pictures and the health bar's frame. The platform
// draws only generic widget pictures (buttons, panels, bars); the game
// registers these into its sprite registry when the interface is drawn.
#pragma once

namespace nr {
class SpriteDrawings;
}

namespace nitro::look {

// Adds (or replaces) the game's pictures in the registry, by the sprite
// names the scenes use ("star", "nos_bottle", "countdown_go", ...).
void registerGameSprites(nr::SpriteDrawings& drawings);

}  // namespace nitro::look
