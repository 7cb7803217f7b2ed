// The events that enter the input queue. The window's event pump, the
// autopilot, injected scripts and replays all produce these.
//
// Screen positions (touches, mouse) are in pixels with the origin at the
// top-left corner of the window and y pointing down.
#pragma once

#include <glm/glm.hpp>
#include <string>
#include <variant>

namespace nr {

// A key went down or up. key is a key name (keys.h).
struct KeyEvent {
    std::string key;
    bool down = true;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A named axis takes a value, -1..1, until the next event for it.
struct AxisEvent {
    std::string axis;
    float value = 0.f;
    friend bool operator==(const AxisEvent&, const AxisEvent&) = default;
};

// The device acceleration, in units of standard gravity in the device's axes.
struct TiltEvent {
    glm::vec3 acceleration{0.f};
    friend bool operator==(const TiltEvent&, const TiltEvent&) = default;
};

enum class TouchAction { Down, Move, Up };

struct TouchEvent {
    int id = 0;  // finger; scripts without one use 0
    glm::vec2 position{0.f};
    TouchAction action = TouchAction::Down;
    friend bool operator==(const TouchEvent&, const TouchEvent&) = default;
};

// The mouse moved (button < 0) or a button went down or up there. The mouse
// serves the interface only (hover, taps become clicks); the game never reads
// it, so it is not written to recordings.
struct MouseEvent {
    glm::vec2 position{0.f};
    int button = -1;  // 0 left, 1 right, 2 middle; -1 a move
    bool down = false;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// A tap on the interface button whose path ends with path.
struct ClickEvent {
    std::string path;
    friend bool operator==(const ClickEvent&, const ClickEvent&) = default;
};

// A finger or the mouse came onto (held) or left (released) the on-screen
// hold button (accelerator, brake, ...) whose path ends with path. The window
// sends one only when what the pointers hold changes.
struct HoldEvent {
    std::string path;
    bool held = true;
    friend bool operator==(const HoldEvent&, const HoldEvent&) = default;
};

// A pointer dragged the interface slider whose path ends with path to value
// (in the slider's own range). The window sends one each time the dragged
// value changes, so a recording repeats what the drag set.
struct SlideEvent {
    std::string path;
    float value = 0.f;
    friend bool operator==(const SlideEvent&, const SlideEvent&) = default;
};

using InputEvent = std::variant<KeyEvent, AxisEvent, TiltEvent, TouchEvent, MouseEvent, ClickEvent,
                                HoldEvent, SlideEvent>;

}  // namespace nr
