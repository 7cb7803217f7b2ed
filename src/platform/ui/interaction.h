// How the player (or a script) operates the interface: clicks by path, hit
// tests for taps, and the tap itself (down and up on the same widget).
#pragma once

#include <glm/glm.hpp>
#include <map>
#include <string_view>

#include "button.h"
#include "platform/core/engine.h"
#include "platform/core/handle.h"
#include "selectable.h"

namespace nr {

// True when path is suffix, or ends with '/' followed by suffix: the suffix
// is made of whole names ("HUD/gp_1" matches "Canvas/HUD/gp_1", "p_1" does
// not). An empty suffix matches nothing.
bool pathEndsWith(std::string_view path, std::string_view suffix);

// Presses (as a tap) the first clickable widget (button or toggle) in scene
// order whose object is active in the hierarchy, which is enabled and
// interactable, and whose path ends with pathSuffix. False when none matched.
bool clickButton(Engine& engine, std::string_view pathSuffix);
// Sets (notifying its listeners, as a drag does) the first slider in scene
// order that takes input and whose path ends with pathSuffix. False when none
// matched.
bool setSlider(Engine& engine, std::string_view pathSuffix, float value);

// The top-most active, enabled button under the point (screen pixels, top-left
// origin), whether interactable or not; null when there is none. Top-most is
// the last one drawn (layout.h).
Button* buttonAt(Engine& engine, glm::vec2 screenPoint, glm::vec2 screenSize);
// The same over every widget (buttons, toggles, sliders).
Selectable* selectableAt(Engine& engine, glm::vec2 screenPoint, glm::vec2 screenSize);

// Turns pointer presses into taps: a tap is a press and a release over the
// same clickable widget, which must still take input at the release. The
// caller decides what a tap does (the game pushes a click of the widget's
// path into the input queue, so a recording replays it).
class TapTracker {
  public:
    explicit TapTracker(Engine& engine) : engine_(engine) {}

    void pointerDown(int pointerId, glm::vec2 screenPoint, glm::vec2 screenSize);
    // The tapped widget, or null.
    Selectable* pointerUp(int pointerId, glm::vec2 screenPoint, glm::vec2 screenSize);
    void pointerCancel(int pointerId) { pressed_.erase(pointerId); }
    void clear() { pressed_.clear(); }

  private:
    Engine& engine_;
    std::map<int, Handle<Component>> pressed_;
};

}  // namespace nr
