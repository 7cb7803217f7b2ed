/*
 * Turns queued input events into per-frame state that the query methods read. onInput drives
 * everything: it clears last frame's edges, replays touches that had to wait, lets the feeders
 * push, then hands each queued event to the listeners and to apply. apply picks the handler by
 * event type, and the handlers update the key, axis, touch, tilt and mouse state. Clicks, holds
 * and slides keep no state here; they go to the installed actions, and those that match nothing
 * are logged and kept. Names pass through the same normalization when stored and when queried, so
 * both sides meet on one map key.
 */
#include "input.h"

#include <algorithm>
#include <cmath>

#include "keys.h"
#include "platform/core/log.h"

namespace nr {

namespace {

// NaN is tested first because std::clamp would hand it back unchanged. Infinities need no test:
// they clamp to -1 or 1.
float sanitizeAxis(float v) {
    return std::isnan(v) ? 0.f : std::clamp(v, -1.f, 1.f);
}

// Hooks don't unregister themselves. Dropping one only expires the weak pointer kept here, and
// this sweep, run from onInput, removes the leftover entry.
template <class T>
void dropExpired(std::vector<std::weak_ptr<T>>& v) {
    std::erase_if(v, [](const std::weak_ptr<T>& w) { return w.expired(); });
}

}  // namespace

// time is kept by reference, so it must outlive this object. The defaults go through the public
// mapping calls, so a later mapButton replaces one of these buttons, while addAxisKeys adds a
// further pair beside the ones set here.
Input::Input(const Time& time) : time_(time) {
    addAxisKeys("Horizontal", "Left", "Right");
    addAxisKeys("Horizontal", "A", "D");
    addAxisKeys("Vertical", "Down", "Up");
    addAxisKeys("Vertical", "S", "W");
    mapButton("Reset Rotation", {"R"});
    mapButton("Reset Position", {"T"});
    mapButton("Jump", {"Space"});
    mapButton("Submit", {"Enter", "KeypadEnter"});
    mapButton("Cancel", {"Escape"});
}

// Every key name passes through here before it reaches keys_, the axis pairs or the button lists.
// The fallback lets an unknown name still work, as long as events and queries normalize to the
// same text.
std::string Input::keyId(std::string_view name) {
    if (auto canonical = canonicalKeyName(name)) return *canonical;
    return normalizeInputName(name);  // not a key we know; still usable as a name
}

// ---- the queue ---------------------------------------------------------------

void Input::push(const InputEvent& event) {
    queue_.push_back(event);
}

// The hook owns the function and feeders_ only observes it, so the caller must keep the returned
// hook. Discarding it expires the entry at once.
InputHook Input::addFeeder(Feeder feeder) {
    auto token = std::make_shared<Feeder>(std::move(feeder));
    feeders_.push_back(token);
    return InputHook(token);
}

InputHook Input::addListener(Listener listener) {
    auto token = std::make_shared<Listener>(std::move(listener));
    listeners_.push_back(token);
    return InputHook(token);
}

void Input::onInput() {
    // One frame number serves the whole call, so feeders, listeners and missed clicks agree on it.
    const std::int64_t frame = time_.frameCount();

    // What happened last frame is over.
    for (auto& [id, k] : keys_) k.down = k.up = false;
    for (KeyState& m : mouse_) m.down = m.up = false;
    // Ended touches go before the deferred ones are applied. A waiting Down of the same finger
    // then finds no old touch and starts a new one.
    std::erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::Ended; });
    for (Touch& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = glm::vec2(0.f);
    }
    std::vector<TouchEvent> deferred;
    // Swapped out first because applyTouch may append to deferredTouches_ again. Down, Up, Down in
    // one frame takes three: Began, then Ended with the second Down waiting again, then Began.
    deferred.swap(deferredTouches_);
    for (const TouchEvent& e : deferred) applyTouch(e);

    dropExpired(feeders_);
    const auto feeders = feeders_;  // a feeder may add another
    // lock holds the function alive during the call, so a feeder may drop its own hook while it
    // runs.
    for (const auto& w : feeders)
        if (auto f = w.lock()) (*f)(*this, frame);

    std::vector<InputEvent> events;
    // Taken after the feeders ran, so their events are applied in this frame. Whatever a listener
    // or an action pushes during the loop lands in the emptied queue_ and waits for the next
    // frame.
    events.swap(queue_);
    dropExpired(listeners_);
    for (const InputEvent& e : events) {
        // Copied for each event, since a callback may register a listener and reallocate the
        // vector. One added during an event sees the events after it. Listeners run before apply
        // and get the event as pushed, before any clamping.
        const auto listeners = listeners_;
        for (const auto& w : listeners)
            if (auto l = w.lock()) (*l)(frame, e);
        apply(frame, e);
    }
}

void Input::apply(std::int64_t frame, const InputEvent& event) {
    std::visit(
        [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, KeyEvent>) {
                applyKey(e);
            } else if constexpr (std::is_same_v<T, AxisEvent>) {
                axisValues_[normalizeInputName(e.axis)] = sanitizeAxis(e.value);
            } else if constexpr (std::is_same_v<T, TiltEvent>) {
                glm::vec3 a = e.acceleration;
                // A bad component becomes 0 on its own; the other two keep their values.
                for (int i = 0; i < 3; ++i)
                    if (!std::isfinite(a[i])) a[i] = 0.f;
                acceleration_ = a;
            } else if constexpr (std::is_same_v<T, TouchEvent>) {
                applyTouch(e);
            } else if constexpr (std::is_same_v<T, MouseEvent>) {
                applyMouse(e);
            } else if constexpr (std::is_same_v<T, ClickEvent>) {
                // With no action installed the click counts as missed, just like a path that
                // matches nothing.
                const bool pressed = clickAction_ && clickAction_(e.path);
                if (!pressed) {
                    logWarn("input: frame " + std::to_string(frame) + ": click '" + e.path +
                            "' matched no active, interactable button");
                    missedClicks_.push_back({frame, e.path});
                }
            } else if constexpr (std::is_same_v<T, HoldEvent>) {
                const bool matched = holdAction_ && holdAction_(e.path, e.held);
                if (!matched) {
                    logWarn("input: frame " + std::to_string(frame) + ": " +
                            (e.held ? "hold '" : "release '") + e.path +
                            "' matched no on-screen hold button");
                    missedClicks_.push_back({frame, e.path});
                }
            } else if constexpr (std::is_same_v<T, SlideEvent>) {
                // The finite test comes first, so the slider action never receives NaN or
                // infinity; such a slide is recorded as missed.
                const bool matched =
                    std::isfinite(e.value) && slideAction_ && slideAction_(e.path, e.value);
                if (!matched) {
                    logWarn("input: frame " + std::to_string(frame) + ": slide '" + e.path +
                            "' matched no active, interactable slider");
                    missedClicks_.push_back({frame, e.path});
                }
            }
        },
        event);
}

void Input::applyKey(const KeyEvent& e) {
    // The first event for a key creates its entry. Only changes count: a repeated down while held
    // sets no new edge. Down and up within one frame leave held false but both down and up true,
    // so a quick tap is still seen.
    KeyState& k = keys_[keyId(e.key)];
    if (e.down && !k.held) {
        k.held = true;
        k.down = true;
    } else if (!e.down && k.held) {
        k.held = false;
        k.up = true;
    }
}

// Moves a finger through Began, Moved or Stationary, and Ended. An event that would hide a phase
// from the game waits in deferredTouches_ for the next onInput. Moves and ups for an unknown or
// ended finger are ignored.
void Input::applyTouch(const TouchEvent& e) {
    // Keep a finger's events in order once one of them has to wait.
    for (const TouchEvent& d : deferredTouches_)
        if (d.id == e.id) {
            deferredTouches_.push_back(e);
            return;
        }
    auto it = std::find_if(touches_.begin(), touches_.end(),
                           [&](const Touch& t) { return t.fingerId == e.id; });
    Touch* t = it == touches_.end() ? nullptr : &*it;
    const glm::vec2 pos(std::isfinite(e.position.x) ? e.position.x : 0.f,
                        std::isfinite(e.position.y) ? e.position.y : 0.f);
    switch (e.action) {
        case TouchAction::Down:
            if (!t) {
                touches_.push_back(Touch{e.id, pos, glm::vec2(0.f), TouchPhase::Began});
            } else if (t->phase == TouchPhase::Ended) {
                deferredTouches_.push_back(e);  // the same finger again, next frame
            } else {                            // down without an up: the finger just moved
                // Deltas add up over the frame: moves from x 10 to 15 and then to 12 leave a delta
                // of 2. Began is kept even if the finger moves, so the game doesn't miss the
                // start.
                t->deltaPosition += pos - t->position;
                t->position = pos;
                if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
            }
            break;
        case TouchAction::Move:
            if (!t || t->phase == TouchPhase::Ended) break;
            t->deltaPosition += pos - t->position;
            t->position = pos;
            if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
            break;
        case TouchAction::Up:
            if (!t || t->phase == TouchPhase::Ended) break;
            if (t->phase == TouchPhase::Began) {
                deferredTouches_.push_back(e);  // let the game see it begin first
                break;
            }
            t->deltaPosition += pos - t->position;
            t->position = pos;
            t->phase = TouchPhase::Ended;
            break;
    }
}

void Input::applyMouse(const MouseEvent& e) {
    // The position is taken before the button check because a plain move carries button -1 and
    // returns on the next line. A non-finite position leaves the old one in place.
    if (std::isfinite(e.position.x) && std::isfinite(e.position.y)) mousePosition_ = e.position;
    if (e.button < 0 || e.button >= kMouseButtons) return;
    KeyState& m = mouse_[e.button];
    if (e.down && !m.held) {
        m.held = m.down = true;
    } else if (!e.down && m.held) {
        m.held = false;
        m.up = true;
    }
}

// ---- queries -----------------------------------------------------------------

const Input::KeyState* Input::keyState(std::string_view id) const {
    // Null means the key has had no event yet, which the callers treat as not held, down or up.
    auto it = keys_.find(id);
    return it == keys_.end() ? nullptr : &it->second;
}

bool Input::key(std::string_view name) const {
    const KeyState* k = keyState(keyId(name));
    return k && k->held;
}

bool Input::keyDown(std::string_view name) const {
    const KeyState* k = keyState(keyId(name));
    return k && k->down;
}

bool Input::keyUp(std::string_view name) const {
    const KeyState* k = keyState(keyId(name));
    return k && k->up;
}

bool Input::anyKey() const {
    return std::any_of(keys_.begin(), keys_.end(), [](const auto& kv) { return kv.second.held; });
}

// Starts from the last axis event and lets a key pair win only if it is strictly farther from 0.
// With an event value of 0.3 and A held, Horizontal is -1. On a tie the earlier one stays: Left
// and D together give -1, as the Left/Right pair was added first. Both keys of one pair cancel to
// 0.
float Input::axis(std::string_view name) const {
    const std::string id = normalizeInputName(name);
    float best = 0.f;
    if (auto it = axisValues_.find(id); it != axisValues_.end()) best = it->second;
    if (auto it = axisKeys_.find(id); it != axisKeys_.end())
        for (const AxisKeys& pair : it->second) {
            const KeyState* neg = keyState(pair.negative);
            const KeyState* pos = keyState(pair.positive);
            const float v = float(pos && pos->held) - float(neg && neg->held);
            if (std::abs(v) > std::abs(best)) best = v;
        }
    return best;
}

void Input::addAxisKeys(std::string_view axis, std::string negativeKey, std::string positiveKey) {
    axisKeys_[normalizeInputName(axis)].push_back(AxisKeys{keyId(negativeKey), keyId(positiveKey)});
}

void Input::clearAxisKeys(std::string_view axis) {
    // Only the key pairs go; a value set by an axis event stays in force.
    axisKeys_.erase(normalizeInputName(axis));
}

void Input::mapButton(std::string_view button, std::vector<std::string> keys) {
    // Resolved to key ids once here, so the button queries can look keys up directly.
    for (std::string& k : keys) k = keyId(k);
    buttons_[normalizeInputName(button)] = std::move(keys);
}

bool Input::hasButton(std::string_view name) const {
    return buttons_.count(normalizeInputName(name)) != 0;
}

bool Input::button(std::string_view name) const {
    auto it = buttons_.find(normalizeInputName(name));
    if (it == buttons_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](const std::string& k) {
        const KeyState* s = keyState(k);
        return s && s->held;
    });
}

bool Input::buttonDown(std::string_view name) const {
    auto it = buttons_.find(normalizeInputName(name));
    if (it == buttons_.end()) return false;
    // Each key counts by itself: if Enter is already held and KeypadEnter goes down, Submit
    // reports down again.
    return std::any_of(it->second.begin(), it->second.end(), [&](const std::string& k) {
        const KeyState* s = keyState(k);
        return s && s->down;
    });
}

bool Input::buttonUp(std::string_view name) const {
    auto it = buttons_.find(normalizeInputName(name));
    if (it == buttons_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](const std::string& k) {
        const KeyState* s = keyState(k);
        return s && s->up;
    });
}

// The pointer refers into touches_, which onInput erases from and appends to, so don't keep it
// past the current frame.
const Touch* Input::touch(int index) const {
    if (index < 0 || index >= touchCount()) return nullptr;
    return &touches_[std::size_t(index)];
}

bool Input::mouseButton(int b) const {
    return b >= 0 && b < kMouseButtons && mouse_[b].held;
}
bool Input::mouseButtonDown(int b) const {
    return b >= 0 && b < kMouseButtons && mouse_[b].down;
}
bool Input::mouseButtonUp(int b) const {
    return b >= 0 && b < kMouseButtons && mouse_[b].up;
}

}  // namespace nr
