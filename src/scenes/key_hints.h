// The race HUD's line of control hints, where no touch buttons show: the
// player's own key bindings (nr.KeyBindings over the defaults), or the pad's
// buttons by name (nr.PadBindings) once a pad was the last device used. A key
// pressed (or a pad button, a trigger, the stick moved) switches it; the
// line follows a rebinding at once.
#pragma once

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

// Keeps its object's text on the hint for the bindings stored now and the
// device last used.
class KeyHints : public nr::Component {
  public:
    void awake() override;
    void lateUpdate() override;

    HintDevice device() const { return *lastDevice_; }

  private:
    std::shared_ptr<HintDevice> lastDevice_ = std::make_shared<HintDevice>(HintDevice::Keyboard);
    nr::InputHook listener_;
    std::string shownFor_;  // the stored bindings and device the text was made for
};

}  // namespace nitro::scenes
