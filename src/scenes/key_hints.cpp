// The HUD's control hints, from the bindings and the last device used.
#include "scenes/key_hints.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <variant>
#include <vector>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "base/replay_view.h"
#include "platform/input/keys.h"
#include "platform/save/save_store.h"
#include "platform/ui/text.h"

namespace nitro::scenes {

namespace {

// With rfind held to position 0 the string is tested at its start only, so a prefix found further
// in does not count.
bool startsWith(const std::string& s, std::string_view prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Works on its own copy and changes plain a to z alone, so digits, signs and the bytes of accented
// letters pass through as they are.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// "UP/W": the first two distinct labels of an action's keys ("" when unbound).
std::string keysOf(const nr::Bindings& bindings, const char* action) {
    std::vector<std::string> labels;
    // Duplicates are dropped by label, not by key name: LeftShift and RightShift both read SHIFT
    // and show once.
    for (const std::string& k : nr::boundKeys(bindings, action)) {
        std::string l = hintKeyLabel(k);
        if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
    }
    // The cut to two comes after the duplicates are gone, so LeftShift, RightShift and Tab give
    // "SHIFT/TAB" and Tab is not lost.
    if (labels.size() > 2) labels.resize(2);
    std::string out;
    for (const std::string& l : labels) out += (out.empty() ? "" : "/") + l;
    return out;
}

// "KEYS: what" entries of one line, two spaces apart; empty keys leave it out.
std::string line(const std::vector<std::pair<std::string, const char*>>& entries) {
    // With every entry unbound this is an empty string; controlHintText still adds its line
    // breaks, so the other lines keep their places.
    std::string out;
    for (const auto& [k, what] : entries)
        if (!k.empty()) out += (out.empty() ? "" : "  ") + k + ": " + what;
    return out;
}

// The separator goes in only between two non-empty sides, so an unbound action leaves no stray "/"
// or comma.
std::string orJoin(const std::string& a, const std::string& b, const char* sep) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + sep + b;
}

}  // namespace

std::string hintKeyLabel(const std::string& key) {
    static const std::map<std::string, std::string> named = {
        {"Escape", "ESC"},
        {"LeftShift", "SHIFT"},
        {"RightShift", "SHIFT"},
        {"LeftCtrl", "CTRL"},
        {"RightCtrl", "CTRL"},
        {"LeftAlt", "ALT"},
        {"RightAlt", "ALT"},
        {"Backspace", "BKSP"},
        {"PageUp", "PGUP"},
        {"PageDown", "PGDN"},
        {"CapsLock", "CAPS"},
        {"Slash", "SLASH"},
        {"Backslash", "\\"},
        {"Minus", "-"},
        {"Equals", "="},
        {"LeftBracket", "["},
        {"RightBracket", "]"},
        {"Semicolon", ";"},
        {"Quote", "'"},
        {"Comma", ","},
        {"Period", "."},
        {"Backquote", "`"},
        {"GamepadDpadUp", "D-UP"},
        {"GamepadDpadDown", "D-DOWN"},
        {"GamepadDpadLeft", "D-LEFT"},
        {"GamepadDpadRight", "D-RIGHT"},
        {"GamepadLeftShoulder", "LB"},
        {"GamepadRightShoulder", "RB"},
        {"GamepadLeftStick", "L3"},
        {"GamepadRightStick", "R3"},
    };
    // The table has to be asked before the prefixes: "GamepadDpadUp" also starts with "Gamepad"
    // and would otherwise take the general pad label.
    if (auto it = named.find(key); it != named.end()) return it->second;
    if (startsWith(key, "Gamepad")) return upper(nr::padButtonLabel(key));
    // "Keypad" is six letters long, so "Keypad7" becomes "KP7".
    if (startsWith(key, "Keypad")) return "KP" + upper(key.substr(6));
    return upper(key);
}

std::string controlHintText(const ControlBindings& b, HintDevice device) {
    using namespace actions;
    const bool pad = device == HintDevice::Pad;
    const nr::Bindings& k = pad ? b.pads : b.keys;
    // The pad's triggers and stick drive whatever the buttons are bound to.
    const std::string gas = pad ? orJoin(keysOf(k, Accelerate), "RT", "/") : keysOf(k, Accelerate);
    const std::string brake = pad ? orJoin(keysOf(k, Brake), "LT", "/") : keysOf(k, Brake);
    // Left and right are parted by a space, as they are two actions, while "/" parts two keys for
    // the same one. On a pad with neither bound this ends as plain "STICK".
    std::string steer = orJoin(keysOf(k, SteerLeft), keysOf(k, SteerRight), " ");
    if (pad) steer = orJoin("STICK", steer, ", ");
    return line({{gas, "gas"}, {brake, "brake"}}) + "\n" +
           line({{steer, "steer"}, {keysOf(k, Handbrake), "handbrake"}}) + "\n" +
           line({{keysOf(k, Boost), "NOS"},
                 {keysOf(k, Camera), "camera"},
                 {keysOf(k, Reset), "reset"},
                 {keysOf(k, Pause), "pause"}});
}

float hintOpacity(float shownS) {
    // At 8.25 s the line below gives 1 - 0.25 / 1 = 0.75, and from 9 s on it gives 0.
    if (!(shownS > kHintsShowS)) return 1.f;  // NaN too
    return std::clamp(1.f - (shownS - kHintsShowS) / kHintsFadeS, 0.f, 1.f);
}

void KeyHints::fade(nr::Text& t) {
    // A negative red means the text's own colours have not been read yet. They must be taken
    // before the first setColor below, or a dimmed colour would be kept as the full one.
    if (fullColor_.r < 0.f) {
        fullColor_ = t.color();
        fullOutline_ = t.outlineColor;
    }
    if (*lastDevice_ != fadedFor_) {
        fadedFor_ = *lastDevice_;
        shownS_ = 0.f;  // the other device's keys: shown again
    }
    // The time stands still while the race is not running, so the countdown uses up none of the
    // eight seconds.
    if (raceRunning && raceRunning()) shownS_ += time().deltaTime();
    const float o = hintOpacity(shownS_);
    // An exact comparison will do: the opacity is exactly 1 before the fade and exactly 0 after
    // it, so the colours are written only while it changes.
    if (o == opacity_) return;
    opacity_ = o;
    // Scales the stored full alpha, not the current one, which would shrink again on each frame of
    // the fade.
    t.setColor({glm::vec3(fullColor_), fullColor_.a * o});
    t.outlineColor = {glm::vec3(fullOutline_), fullOutline_.a * o};
}

void KeyHints::awake() {
    // The listener below holds its own share of lastDevice_ and not this component, so the value
    // it writes to lives as long as the listener does.
    nr::Input* in = engine().system<nr::Input>();
    if (!in) return;
    // Only what the player's hands did counts: pad buttons, the triggers and
    // the stick say pad, any other key says keyboard. Scripted axes (the
    // autopilot's) and taps leave it.
    listener_ = in->addListener([last = lastDevice_](std::int64_t, const nr::InputEvent& ev) {
        if (const auto* key = std::get_if<nr::KeyEvent>(&ev)) {
            // Releases are ignored: letting go of a key after taking up the pad does not switch
            // the hints back.
            if (key->down)
                *last = startsWith(key->key, "Gamepad") ? HintDevice::Pad : HintDevice::Keyboard;
        } else if (const auto* axis = std::get_if<nr::AxisEvent>(&ev)) {
            static const char* const padAxes[] = {"PadAccelerator", "PadBrake", "Horizontal",
                                                  "Vertical"};
            // The value must pass one half in either direction, so a stick resting slightly off
            // centre does not count as use.
            for (const char* a : padAxes)
                if (nr::normalizeInputName(axis->axis) == nr::normalizeInputName(a) &&
                    std::abs(axis->value) > 0.5f)
                    *last = HintDevice::Pad;
        }
    });
}

void KeyHints::lateUpdate() {
    nr::Text* t = component<nr::Text>();
    if (!t) return;
    // A race watched again or made into a video is not driven: no hints.
    if (replayView(engine())) {
        // Forgetting shownFor_ makes the text be rebuilt once the replay view ends; the key made
        // below is never empty, so it cannot match by chance.
        if (!t->text().empty()) t->setText("");
        shownFor_.clear();
        return;
    }
    // Comes before the comparison of keys, since the fade must go on in frames where the text
    // itself does not change.
    fade(*t);
    nr::SaveStore& store = prefs(engine());
    // The raw stored strings stand in for the bindings: they are parsed again only when one of
    // them or the device differs from what is shown.
    std::string key = store.getString(keys::KeyBindings, "") + "\n" +
                      store.getString(keys::PadBindings, "") + "\n" +
                      (*lastDevice_ == HintDevice::Pad ? "pad" : "keys");
    if (key == shownFor_) return;
    shownFor_ = std::move(key);
    t->setText(controlHintText(readControlBindings(store), *lastDevice_));
}

}  // namespace nitro::scenes
