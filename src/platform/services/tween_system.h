// Tweens: values carried from where they are to a target over a time, advanced
// once per frame by TweenSystem in the tween phase (after routines, before the
// late hooks).
//
//   TweenSystem& tw = *engine.system<TweenSystem>();
//   tw.to([ai] { return ai->speedFactor; }, [ai](float v) { ai->speedFactor = v; }, 1.2f, 2.f)
//       .target(ai);
//   tw.moveTo(cam, goal, 3.f).ease(Ease::Linear).onComplete([] { ... });
//   Sequence s = tw.sequence();
//   s.append(tw.moveTo(cam, p, 3.f)).append(tw.rotateTo(cam, euler, 3.f)).play();
//
// Rules the game relies on:
// - Scaled time by default (stretched by the time scale); realTime() counts real
//   time. Durations may be of any length, and 0 finishes on the next frame.
// - The default curve is kDefaultEase (ease-out quadratic).
// - A tween takes its start value when it is made. One with a delay, or one
//   inside a sequence, takes it when it begins. from() fixes it instead.
// - Two tweens on one value both run; the one made later writes last.
// - A tween bound to an object or component (moveTo and friends do it, or
//   target(Object*) / target(Component*)) stops silently once that is destroyed.
//   killTweensOf() stops every tween with a given target, without callbacks.
// - Handles are weak: once a tween has finished or been killed its handle is
//   stale and every call on it does nothing.
// - Completion callbacks run in the tween phase; they may start or kill tweens.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/engine.h"
#include "platform/services/ease.h"

namespace nr {

class TweenSystem;

// Same convention as Object::setEulerAngles: roll, then pitch, then yaw.
glm::quat eulerDegToQuat(glm::vec3 degrees);

struct TweenId {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;  // 0 = none
    explicit operator bool() const { return generation != 0; }
    friend bool operator==(TweenId a, TweenId b) = default;
};

namespace tween_detail {

using Value = std::variant<float, glm::vec2, glm::vec3, glm::vec4, glm::quat>;

// Reads and writes the value a tween moves.
class Track {
  public:
    virtual ~Track() = default;
    virtual void captureStart() = 0;
    // Writes the value at eased fraction e; when done, writes the target exactly.
    virtual void apply(float e, bool done) = 0;
    // For from(): false when the value does not fit this track's type.
    virtual bool setStart(const Value& v) = 0;
};

template <class V>
V interpolate(const V& a, const V& b, float t) {
    return a + (b - a) * t;
}
// Rotations turn the shorter way round.
inline glm::quat interpolate(const glm::quat& a, const glm::quat& b, float t) {
    return glm::normalize(glm::slerp(a, b, t));
}

template <class V>
class ValueTrack final : public Track {
  public:
    ValueTrack(std::function<V()> get, std::function<void(V)> set, V end)
        : get_(std::move(get)), set_(std::move(set)), end_(end) {
        start_ = get_();
    }
    void captureStart() override {
        if (!fixedStart_) start_ = get_();
    }
    void apply(float e, bool done) override { set_(done ? end_ : interpolate(start_, end_, e)); }
    bool setStart(const Value& v) override {
        if (const V* p = std::get_if<V>(&v)) {
            start_ = *p;
        } else if constexpr (std::is_same_v<V, glm::quat>) {
            const glm::vec3* deg = std::get_if<glm::vec3>(&v);
            if (!deg) return false;
            start_ = eulerDegToQuat(*deg);
        } else {
            return false;
        }
        fixedStart_ = true;
        set_(start_);
        return true;
    }

  private:
    std::function<V()> get_;
    std::function<void(V)> set_;
    V start_{};
    V end_;
    bool fixedStart_ = false;
};

template <class V>
inline constexpr bool kTweenable =
    std::is_same_v<V, float> || std::is_same_v<V, glm::vec2> || std::is_same_v<V, glm::vec3> ||
    std::is_same_v<V, glm::vec4> || std::is_same_v<V, glm::quat>;

}  // namespace tween_detail

// The settings shared by tweens and sequences. Every call on a stale handle does
// nothing, so chains on a finished tween are harmless.
template <class Self>
class TweenHandle {
  public:
    // Made, and neither finished nor killed.
    bool active() const;
    explicit operator bool() const { return active(); }
    TweenId id() const { return id_; }

    // Runs once when it reaches its end (not when killed).
    Self& onComplete(std::function<void()> fn);
    // Counts real time instead of scaled time. Inside a sequence the
    // sequence's clock counts.
    Self& realTime(bool real = true);
    // Waits this long (on its own clock) before it begins.
    Self& delay(float seconds);
    // The key killTweensOf() finds it by.
    Self& target(const void* key);
    // Also stops it silently once the object or component is destroyed.
    Self& target(Object* obj);
    Self& target(Component* c);
    // Stops it where it is; no callback.
    void kill();

  protected:
    TweenHandle() = default;
    TweenHandle(TweenSystem* sys, std::weak_ptr<void> life, TweenId id)
        : sys_(sys), life_(std::move(life)), id_(id) {}
    TweenSystem* system() const { return life_.expired() ? nullptr : sys_; }
    Self& self() { return static_cast<Self&>(*this); }

    TweenSystem* sys_ = nullptr;
    std::weak_ptr<void> life_;
    TweenId id_;
};

class Tween : public TweenHandle<Tween> {
  public:
    Tween() = default;
    Tween& ease(Ease e);
    // Starts from this value instead of the current one, and jumps there now.
    // A rotation also takes Euler degrees.
    Tween& from(float v) { return fromValue(v); }
    Tween& from(glm::vec2 v) { return fromValue(v); }
    Tween& from(glm::vec3 v) { return fromValue(v); }
    Tween& from(glm::vec4 v) { return fromValue(v); }
    Tween& from(glm::quat v) { return fromValue(v); }

  private:
    friend class TweenSystem;
    using TweenHandle::TweenHandle;
    Tween& fromValue(const tween_detail::Value& v);
};

// Tweens played one after another. Made stopped; play() starts it.
class Sequence : public TweenHandle<Sequence> {
  public:
    Sequence() = default;
    // Takes the tween (or sequence) out of free running and plays it after
    // what is already in the sequence.
    Sequence& append(const Tween& t);
    Sequence& append(const Sequence& s);
    Sequence& appendInterval(float seconds);
    Sequence& appendCallback(std::function<void()> fn);
    void play();
    bool playing() const;

  private:
    friend class TweenSystem;
    using TweenHandle::TweenHandle;
    Sequence& appendId(TweenId child);
};

class TweenSystem final : public System {
  public:
    explicit TweenSystem(Engine& engine);
    ~TweenSystem() override;
    TweenSystem(const TweenSystem&) = delete;
    TweenSystem& operator=(const TweenSystem&) = delete;

    // A value read and written through a getter and a setter. The value type is
    // what the getter returns: float, glm::vec2, glm::vec3, glm::vec4 or glm::quat.
    template <class Get, class Set>
    Tween to(Get get, Set set, std::decay_t<std::invoke_result_t<Get&>> target, float seconds) {
        using V = std::decay_t<std::invoke_result_t<Get&>>;
        static_assert(tween_detail::kTweenable<V>,
                      "tweens move float, vec2, vec3, vec4 or quat values");
        return make(
            std::make_unique<tween_detail::ValueTrack<V>>(
                std::function<V()>(std::move(get)), std::function<void(V)>(std::move(set)), target),
            seconds);
    }
    // A plain float; the caller keeps it alive or binds the tween with target().
    Tween to(float* value, float target, float seconds);

    // Transforms; bound to the object. A null object gives a stale handle.
    Tween moveTo(Object* obj, glm::vec3 worldPosition, float seconds);
    Tween localMoveTo(Object* obj, glm::vec3 localPosition, float seconds);
    Tween rotateTo(Object* obj, glm::quat worldRotation, float seconds);
    Tween rotateTo(Object* obj, glm::vec3 worldEulerDeg, float seconds);
    Tween localRotateTo(Object* obj, glm::quat localRotation, float seconds);
    Tween localRotateTo(Object* obj, glm::vec3 localEulerDeg, float seconds);
    Tween scaleTo(Object* obj, glm::vec3 localScale, float seconds);
    Tween scaleTo(Object* obj, float uniformScale, float seconds);

    // Colours (r, g, b, a in 0..1). alphaTo moves only the alpha and reads the
    // colour afresh each frame, so its other channels stay as they are.
    Tween colorTo(std::function<glm::vec4()> get, std::function<void(glm::vec4)> set,
                  glm::vec4 target, float seconds);
    Tween alphaTo(std::function<glm::vec4()> get, std::function<void(glm::vec4)> set,
                  float targetAlpha, float seconds);

    Sequence sequence();

    // Kills every tween and sequence with this target (and sequence members with
    // it, the sequence going on past them). Returns how many were killed.
    int killTweensOf(const void* target);
    void killAll();
    bool isTweening(const void* target) const;
    // Tweens and sequences made and not yet finished or killed.
    std::size_t activeCount() const { return live_; }

    void onTweens() override;
    void onObjectDestroyed(Object& obj) override;

  private:
    template <class>
    friend class TweenHandle;
    friend class Tween;
    friend class Sequence;

    struct Entry {
        std::uint32_t generation = 1;
        bool inUse = false;
        bool isSequence = false;
        bool playing = true;          // sequences wait for play()
        bool begun = false;           // past its delay
        bool captureOnBegin = false;  // delayed or in a sequence: start value taken late
        bool realTime = false;
        Ease ease = kDefaultEase;
        double duration = 0.0;
        double elapsed = 0.0;
        double delayLeft = 0.0;
        std::unique_ptr<tween_detail::Track> track;  // null for sequences and intervals
        std::vector<TweenId> members;                // sequences
        std::size_t current = 0;
        TweenId parent;  // owning sequence
        const void* target = nullptr;
        std::weak_ptr<void> guard;
        bool guarded = false;
        std::function<void()> onComplete;
    };

    Tween make(std::unique_ptr<tween_detail::Track> track, float seconds);
    TweenId allocate();
    Entry* entry(TweenId id);
    const Entry* entry(TweenId id) const;
    Tween handle(TweenId id) { return Tween(this, life_.watch(), id); }
    // Advances by dt; returns the time left over when it finished in this
    // step (or was already gone), or a negative value while it runs on.
    double advance(TweenId id, double dt);
    void finish(TweenId id);
    void killEntry(TweenId id);
    void release(TweenId id);  // id must be live
    void appendToSequence(TweenId seq, TweenId child);

    Engine& engine_;
    Lifetime life_;
    std::deque<Entry> slots_;
    std::vector<std::uint32_t> free_;
    std::vector<TweenId> running_;  // free-running tweens and sequences, in the order made
    std::size_t live_ = 0;
};

// The name the game's code knows the tween library by.
using TweenLibrary = TweenSystem;

// ---- handle members ------------------------------------------------------------

template <class Self>
bool TweenHandle<Self>::active() const {
    TweenSystem* s = system();
    return s && s->entry(id_) != nullptr;
}

template <class Self>
Self& TweenHandle<Self>::onComplete(std::function<void()> fn) {
    if (TweenSystem* s = system())
        if (auto* e = s->entry(id_)) e->onComplete = std::move(fn);
    return self();
}

template <class Self>
Self& TweenHandle<Self>::realTime(bool real) {
    if (TweenSystem* s = system())
        if (auto* e = s->entry(id_)) e->realTime = real;
    return self();
}

template <class Self>
Self& TweenHandle<Self>::delay(float seconds) {
    if (TweenSystem* s = system())
        if (auto* e = s->entry(id_)) {
            e->delayLeft = seconds > 0.f ? seconds : 0.0;
            if (e->delayLeft > 0.0 && !e->begun) e->captureOnBegin = true;
        }
    return self();
}

template <class Self>
Self& TweenHandle<Self>::target(const void* key) {
    if (TweenSystem* s = system())
        if (auto* e = s->entry(id_)) e->target = key;
    return self();
}

template <class Self>
Self& TweenHandle<Self>::target(Object* obj) {
    if (TweenSystem* s = system())
        if (auto* e = s->entry(id_)) {
            e->target = obj;
            e->guarded = obj != nullptr;
            e->guard = obj ? obj->lifetime().watch() : std::weak_ptr<void>();
        }
    return self();
}

template <class Self>
Self& TweenHandle<Self>::target(Component* c) {
    if (TweenSystem* s = system())
        if (auto* e = s->entry(id_)) {
            e->target = c;
            e->guarded = c != nullptr;
            e->guard = c ? c->lifetime().watch() : std::weak_ptr<void>();
        }
    return self();
}

template <class Self>
void TweenHandle<Self>::kill() {
    if (TweenSystem* s = system()) s->killEntry(id_);
}

}  // namespace nr
