// Input: the one queue every input event enters, and the state the game
// reads from it (keys, axes, named buttons, touches, tilt, mouse).
//
// Events pushed during frame N are applied, in the order pushed, at the start
// of frame N+1 (Input::onInput, the first thing in a frame). Feeders (script
// players) run just before that and push the events due in that frame behind
// the queued ones, so a scripted event for frame N is applied at the start of
// frame N. Listeners
// (the recorder) see every applied event with the frame number.
//
// "Pressed this frame" and "released this frame" hold from the start of the
// frame they happened in until the start of the next. A touch that goes down
// and up in the same frame ends in the next frame, so its Began phase is seen.
//
// Default axes: "Horizontal" Left/Right and A/D, "Vertical" Down/Up and S/W.
// Default buttons: "Reset Rotation" R, "Reset Position" T, "Jump" Space,
// "Submit" Enter and KeypadEnter, "Cancel" Escape. Axis and button names
// ignore case, spaces, '_' and '-'.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input_event.h"
#include "platform/core/engine.h"

namespace nr {

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0.f};       // screen pixels, top-left origin
    glm::vec2 deltaPosition{0.f};  // movement since the previous frame
    TouchPhase phase = TouchPhase::Began;
};

// Keeps a feeder or a listener registered; dropping it (or reset) removes it.
class InputHook {
  public:
    InputHook() = default;
    void reset() { token_.reset(); }
    explicit operator bool() const { return token_ != nullptr; }

  private:
    friend class Input;
    explicit InputHook(std::shared_ptr<void> token) : token_(std::move(token)) {}
    std::shared_ptr<void> token_;
};

struct MissedClick {
    std::int64_t frame = 0;
    std::string path;
};

class Input : public System {
  public:
    using Feeder = std::function<void(Input&, std::int64_t frame)>;
    using Listener = std::function<void(std::int64_t frame, const InputEvent&)>;
    // Presses the interface button a click names; false when none matched.
    using ClickAction = std::function<bool(std::string_view path)>;
    // Holds or lets go of the on-screen hold button a hold event names; false
    // when none matched.
    using HoldAction = std::function<bool(std::string_view path, bool held)>;
    // Sets the interface slider a slide event names; false when none matched.
    using SlideAction = std::function<bool(std::string_view path, float value)>;

    static constexpr int kMouseButtons = 5;

    explicit Input(const Time& time);

    // ---- the queue ----
    void push(const InputEvent& event);
    std::size_t pendingCount() const { return queue_.size(); }
    void onInput() override;

    InputHook addFeeder(Feeder feeder);
    InputHook addListener(Listener listener);
    void setClickAction(ClickAction action) { clickAction_ = std::move(action); }
    void setHoldAction(HoldAction action) { holdAction_ = std::move(action); }
    void setSlideAction(SlideAction action) { slideAction_ = std::move(action); }
    // Clicks, holds and slides that matched nothing (also logged), in order.
    const std::vector<MissedClick>& missedClicks() const { return missedClicks_; }
    // The events are a recording played back. What the recorded run's
    // pointers pressed is in it already, as the clicks, holds and releases
    // they made, so the interface lets its replayed touches point but press
    // nothing again (a replay drawn acts as one not drawn). Off for a script
    // injected on top of a run, whose touches press what they touch.
    void setReplaying(bool on) { replaying_ = on; }
    bool replaying() const { return replaying_; }

    // ---- keys ----
    bool key(std::string_view name) const;      // held
    bool keyDown(std::string_view name) const;  // went down this frame
    bool keyUp(std::string_view name) const;    // went up this frame
    bool anyKey() const;

    // ---- axes, -1..1 ----
    // The axis's value: of its last axis event and its key pairs, the one
    // farthest from 0.
    float axis(std::string_view name) const;
    // Adds a key pair to an axis (negative key gives -1, positive +1).
    void addAxisKeys(std::string_view axis, std::string negativeKey, std::string positiveKey);
    void clearAxisKeys(std::string_view axis);

    // ---- named buttons ----
    void mapButton(std::string_view button, std::vector<std::string> keys);  // replaces
    bool button(std::string_view name) const;                                // any of its keys held
    bool buttonDown(std::string_view name) const;  // any of its keys went down this frame
    bool buttonUp(std::string_view name) const;    // any of its keys went up this frame
    bool hasButton(std::string_view name) const;   // mapped, with keys or not

    // ---- touches ----
    const std::vector<Touch>& touches() const { return touches_; }
    int touchCount() const { return int(touches_.size()); }
    const Touch* touch(int index) const;

    // ---- tilt ----
    // Zero until a tilt event arrives (a desktop has no accelerometer).
    glm::vec3 acceleration() const { return acceleration_; }

    // ---- mouse ----
    glm::vec2 mousePosition() const { return mousePosition_; }
    bool mouseButton(int button) const;
    bool mouseButtonDown(int button) const;
    bool mouseButtonUp(int button) const;

  private:
    struct KeyState {
        bool held = false, down = false, up = false;
    };
    struct AxisKeys {
        std::string negative, positive;  // key ids
    };

    static std::string keyId(std::string_view name);
    const KeyState* keyState(std::string_view id) const;
    void apply(std::int64_t frame, const InputEvent& e);
    void applyKey(const KeyEvent& e);
    void applyTouch(const TouchEvent& e);
    void applyMouse(const MouseEvent& e);

    const Time& time_;
    std::vector<InputEvent> queue_;
    std::vector<std::weak_ptr<Feeder>> feeders_;
    std::vector<std::weak_ptr<Listener>> listeners_;
    ClickAction clickAction_;
    HoldAction holdAction_;
    SlideAction slideAction_;
    std::vector<MissedClick> missedClicks_;
    bool replaying_ = false;

    std::map<std::string, KeyState, std::less<>> keys_;
    std::map<std::string, float, std::less<>> axisValues_;
    std::map<std::string, std::vector<AxisKeys>, std::less<>> axisKeys_;
    std::map<std::string, std::vector<std::string>, std::less<>> buttons_;
    std::vector<Touch> touches_;
    std::vector<TouchEvent> deferredTouches_;
    glm::vec3 acceleration_{0.f};
    glm::vec2 mousePosition_{0.f};
    KeyState mouse_[kMouseButtons];
};

}  // namespace nr
