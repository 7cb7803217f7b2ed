// The base of widgets the player operates: buttons, toggles, sliders.
#pragma once

#include "platform/core/object.h"

namespace nr {

class Selectable : public Component {
  public:
    // A widget that is not interactable is drawn but ignores the player; it
    // still covers what lies under it.
    bool interactable() const { return interactable_; }
    void setInteractable(bool on) { interactable_ = on; }

    // Takes the player's input now: on an active, enabled, interactable widget.
    bool acceptsInput() const { return interactable_ && isActiveAndEnabled(); }

    // Whether a tap (or a scripted click) operates this widget.
    virtual bool clickable() const { return false; }
    // Operates the widget as a tap would; false when it took no input.
    virtual bool press() { return false; }

  private:
    bool interactable_ = true;
};

}  // namespace nr
