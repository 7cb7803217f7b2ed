// SDL's keys and pad buttons under the names the input layer uses (keys.h).
#pragma once

#include <optional>
#include <string>

namespace nr {

// The key name of an SDL scancode (the physical key), nullopt for keys the
// game has no name for.
std::optional<std::string> keyNameForScancode(int sdlScancode);

// "GamepadA", "GamepadStart", "GamepadDpadUp", ... for an SDL game-controller
// button; empty for an unknown button.
std::string gamepadButtonKey(int sdlButton);

}  // namespace nr
