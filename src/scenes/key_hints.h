// The race HUD's line of control hints, where no touch buttons show: the
// player's own key bindings (nr.KeyBindings over the defaults), or the pad's
// buttons by name (nr.PadBindings) once a pad was the last device used. A key
// pressed (or a pad button, a trigger, the stick moved) switches it; the
// line follows a rebinding at once. The line shows through the countdown and
// the first seconds of the race, then fades out; a change of device brings it
// back for as long again. Only how it looks changes: the text stays.
#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "vehicle/input_adapters.h"

namespace nr {
class Text;
}

namespace nitro::scenes {

enum class HintDevice { Keyboard, Pad };

// The hint text for these bindings, three lines: driving, steering and the
// handbrake, then NOS, camera, reset and pause. An unbound action is left out.
std::string controlHintText(const ControlBindings& bindings, HintDevice device);

// A key's or pad button's name as the hint shows it ("LeftShift" → "SHIFT",
// "GamepadDpadUp" → "D-UP", "GamepadRightShoulder" → "RB").
std::string hintKeyLabel(const std::string& key);

// How long the hints stay after the race starts (or after the device in use
// changes while it runs), and how long they take to fade out, seconds of
// race time (a pause holds them).
inline constexpr float kHintsShowS = 8.f, kHintsFadeS = 1.f;
// The hints' opacity, 1..0, after shownS seconds of the race running.
float hintOpacity(float shownS);

// Keeps its object's text on the hint for the bindings stored now and the
// device last used, and fades it once the race has run a while.
class KeyHints : public nr::Component {
  public:
    // Whether the race is running (the countdown is over); unset: never, so
    // the hints stay (a screen with no race).
    std::function<bool()> raceRunning;

    void awake() override;
    void lateUpdate() override;

    HintDevice device() const { return *lastDevice_; }
    float opacity() const { return opacity_; }

  private:
    void fade(nr::Text& t);

    std::shared_ptr<HintDevice> lastDevice_ = std::make_shared<HintDevice>(HintDevice::Keyboard);
    nr::InputHook listener_;
    std::string shownFor_;  // the stored bindings and device the text was made for
    float shownS_ = 0.f;    // race seconds the hints have shown since the start or a device change
    float opacity_ = 1.f;
    glm::vec4 fullColor_{-1.f}, fullOutline_{0.f};  // the text's own colours, read once
    HintDevice fadedFor_ = HintDevice::Keyboard;
};

}  // namespace nitro::scenes
