// Key names. Keys are named as the game's scripts and settings write them:
// "A".."Z", "0".."9", "F1".."F12", "Space", "Escape", "Enter", "Tab",
// "Backspace", "Left", "Right", "Up", "Down", "LeftShift", "LeftCtrl", ...
// (the full list is kKeyNames in keys.cpp). Lookups ignore case, spaces,
// '_' and '-', and know a few other spellings ("Esc", "Return",
// "LeftArrow", "Alpha1", "Spacebar", ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nr {

// The canonical name of a key, or nullopt when no key has that name.
std::optional<std::string> canonicalKeyName(std::string_view name);

// Every canonical key name, in a fixed order.
const std::vector<std::string>& allKeyNames();

// Lower case without spaces, '_' and '-': how axis and button names compare
// ("Reset Rotation" and "ResetRotation" are the same button).
std::string normalizeInputName(std::string_view name);

}  // namespace nr
