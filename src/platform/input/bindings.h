// Rebindable controls: named actions and the keys or pad buttons that press
// them, read from the text a settings row stores ("Action=KEY,KEY;Action=KEY").
//
// The caller owns the list of actions and their defaults; the text only
// changes what it names; "Action=" with nothing after it leaves the action
// unbound. A bad entry never costs the player a control: an unknown action,
// an unknown key or an entry with no usable key is skipped with a message and
// the action keeps what it had. Actions compare like input
// names (case, spaces, '_' and '-' ignored); keys are the names of keys.h,
// pad buttons those below ("A", "Start", "LeftShoulder", with or without the
// "Gamepad" prefix the input queue uses).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nr {

class Input;

enum class BindingDevice { Keyboard, Gamepad };

struct BindingAction {
    std::string name;               // "Accelerate"
    std::vector<std::string> keys;  // canonical key or pad button names, in order
    friend bool operator==(const BindingAction&, const BindingAction&) = default;
};
using Bindings = std::vector<BindingAction>;

struct BindingParse {
    Bindings bindings;  // the defaults with the text's changes, in the defaults' order
    std::vector<std::string> problems;  // one line per skipped entry or key, naming it
};

// Applies the text's entries to the defaults.
BindingParse parseBindings(std::string_view text, const Bindings& defaults, BindingDevice device);

// The text parseBindings reads back to the same bindings.
std::string formatBindings(const Bindings& bindings);

// The keys bound to an action (empty when there is no such action).
const std::vector<std::string>& boundKeys(const Bindings& bindings, std::string_view action);

// Binds key to action alone: it leaves the other actions (so one key never
// drives two of them) and replaces the action's keys of that device.
void rebind(Bindings& bindings, std::string_view action, const std::string& key);

// The pad button names as the input queue writes them ("GamepadA", ...).
const std::vector<std::string>& allPadButtonNames();
// "A", "gamepad a", "RB", "Select" → "GamepadA", "GamepadRightShoulder", ...
std::optional<std::string> canonicalPadButtonName(std::string_view name);
// A pad button's name without the prefix, for the screen ("GamepadA" → "A").
std::string padButtonLabel(const std::string& name);

// Maps each action to an Input named button held by its keys and its pad
// buttons together (Input::mapButton replaces what the name had).
void mapBindings(Input& input, const Bindings& keys, const Bindings& pads);

// A stick or tilt value with the dead zone around the centre cut away and the
// rest rescaled, so it still reaches ±1 at full travel. zone is clamped to
// 0..0.95.
float applyDeadZone(float value, float zone);

}  // namespace nr
