/*
 * Runs timed value changes: tweens and sequences live in reusable slots, and onTweens() advances
 * the top-level ones once per pass. make() and sequence() allocate an entry and queue its id in
 * running_; handles look the entry up by id on each call, so a stale handle does nothing.
 * advance() waits out the delay, applies the eased fraction and returns the unused time, which a
 * sequence hands to its next member. Setters and callbacks may kill or add entries midway, so
 * pointers are looked up again after them.
 */
#include "platform/services/tween_system.h"

#include <cmath>
#include <string>

#include "platform/core/log.h"

namespace nr {

namespace {

// Sums of many 1/60 s steps miss a whole duration by a hair; a tween that is
// this close to its end is at its end, not one frame short of it.
constexpr double kEndTolerance = 1e-6;

// Negative, infinite and NaN durations become 0, which makes the tween jump to its end on its
// first advance.
float checkedSeconds(float seconds, const char* what) {
    if (std::isfinite(seconds) && seconds >= 0.f) return seconds;
    logWarn(std::string("tween: ") + what + " duration " + std::to_string(seconds) +
            " is not a non-negative number of seconds; using 0");
    return 0.f;
}

}  // namespace

// The product applies right to left: roll about Z first, then pitch about X, then yaw about Y.
glm::quat eulerDegToQuat(glm::vec3 degrees) {
    const glm::vec3 r = glm::radians(degrees);
    return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
           glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

// ---- handles ---------------------------------------------------------------------

Tween& Tween::ease(Ease e) {
    if (TweenSystem* s = system())
        if (auto* en = s->entry(id_)) en->ease = e;
    return *this;
}

Tween& Tween::fromValue(const tween_detail::Value& v) {
    if (TweenSystem* s = system())
        if (auto* en = s->entry(id_)) {
            // An entry without a track, such as a sequence's gap, has no start to set and ends up
            // here as well.
            if (!en->track || !en->track->setStart(v))
                logWarn(
                    "tween: from() was given a value of another type than the tweened one; "
                    "ignored");
        }
    return *this;
}

Sequence& Sequence::append(const Tween& t) {
    return appendId(t.id());
}
Sequence& Sequence::append(const Sequence& s) {
    return appendId(s.id());
}

Sequence& Sequence::appendId(TweenId child) {
    if (TweenSystem* s = system()) s->appendToSequence(id_, child);
    return *this;
}

Sequence& Sequence::appendInterval(float seconds) {
    if (TweenSystem* s = system())
        if (s->entry(id_)) {
            // A tween without a track changes nothing and only uses up time.
            Tween gap = s->make(nullptr, checkedSeconds(seconds, "interval"));
            s->appendToSequence(id_, gap.id());
        }
    return *this;
}

Sequence& Sequence::appendCallback(std::function<void()> fn) {
    if (TweenSystem* s = system())
        if (s->entry(id_)) {
            // A zero-length member completes as soon as the sequence reaches it and passes all its
            // time on, so the callback costs the sequence nothing.
            Tween call = s->make(nullptr, 0.f);
            call.onComplete(std::move(fn));
            s->appendToSequence(id_, call.id());
        }
    return *this;
}

void Sequence::play() {
    if (TweenSystem* s = system())
        if (auto* e = s->entry(id_)) e->playing = true;
}

bool Sequence::playing() const {
    TweenSystem* s = system();
    const auto* e = s ? s->entry(id_) : nullptr;
    return e && e->playing;
}

// ---- the system ----------------------------------------------------------------

TweenSystem::TweenSystem(Engine& engine) : engine_(engine) {}

TweenSystem::~TweenSystem() {
    life_.end();
}

TweenId TweenSystem::allocate() {
    std::uint32_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Entry& e = slots_[slot];
    // The generation must survive the reset, or ids from the slot's earlier uses could match the
    // new entry.
    const std::uint32_t gen = e.generation;
    e = Entry{};
    e.generation = gen;
    e.inUse = true;
    ++live_;
    return TweenId{slot, gen};
}

TweenSystem::Entry* TweenSystem::entry(TweenId id) {
    if (!id || id.slot >= slots_.size()) return nullptr;
    Entry& e = slots_[id.slot];
    // An id is good for one use of a slot: after slot 3 is released at generation 1, {3, 1} no
    // longer matches, even once the slot is reused.
    return (e.inUse && e.generation == id.generation) ? &e : nullptr;
}

const TweenSystem::Entry* TweenSystem::entry(TweenId id) const {
    return const_cast<TweenSystem*>(this)->entry(id);
}

// The id must be live, as nothing is checked here. Its copy in running_ stays behind and is
// dropped at the end of the next onTweens().
void TweenSystem::release(TweenId id) {
    Entry& e = slots_[id.slot];
    e.inUse = false;
    ++e.generation;
    // Skips 0 when the counter wraps round.
    if (e.generation == 0) e.generation = 1;
    e.track.reset();
    e.members.clear();
    e.onComplete = nullptr;
    e.guard.reset();
    free_.push_back(id.slot);
    --live_;
}

// The tween is queued at once and needs no play(). Append it to a sequence before the next pass,
// or it will already have started on its own.
Tween TweenSystem::make(std::unique_ptr<tween_detail::Track> track, float seconds) {
    const TweenId id = allocate();
    Entry& e = slots_[id.slot];
    e.track = std::move(track);
    e.duration = checkedSeconds(seconds, "tween");
    running_.push_back(id);
    return handle(id);
}

Tween TweenSystem::to(float* value, float target, float seconds) {
    if (!value) {
        logWarn("tween: to() was given no value to move");
        return Tween();
    }
    // Both lambdas hold the bare pointer, so the float must outlive the tween.
    return to([value] { return *value; }, [value](float v) { *value = v; }, target, seconds);
}

Tween TweenSystem::moveTo(Object* obj, glm::vec3 worldPosition, float seconds) {
    if (!obj) return Tween();
    // The setter holds a bare Object pointer. Naming the object as target is what lets
    // onObjectDestroyed() find and kill the tween; the other object tweens below rely on this too.
    return to([obj] { return obj->position(); }, [obj](glm::vec3 p) { obj->setPosition(p); },
              worldPosition, seconds)
        .target(obj);
}

Tween TweenSystem::localMoveTo(Object* obj, glm::vec3 localPosition, float seconds) {
    if (!obj) return Tween();
    return to([obj] { return obj->localPosition(); },
              [obj](glm::vec3 p) { obj->setLocalPosition(p); }, localPosition, seconds)
        .target(obj);
}

Tween TweenSystem::rotateTo(Object* obj, glm::quat worldRotation, float seconds) {
    if (!obj) return Tween();
    return to([obj] { return obj->rotation(); }, [obj](glm::quat q) { obj->setRotation(q); },
              glm::normalize(worldRotation), seconds)
        .target(obj);
}

Tween TweenSystem::rotateTo(Object* obj, glm::vec3 worldEulerDeg, float seconds) {
    return rotateTo(obj, eulerDegToQuat(worldEulerDeg), seconds);
}

Tween TweenSystem::localRotateTo(Object* obj, glm::quat localRotation, float seconds) {
    if (!obj) return Tween();
    return to([obj] { return obj->localRotation(); },
              [obj](glm::quat q) { obj->setLocalRotation(q); }, glm::normalize(localRotation),
              seconds)
        .target(obj);
}

Tween TweenSystem::localRotateTo(Object* obj, glm::vec3 localEulerDeg, float seconds) {
    return localRotateTo(obj, eulerDegToQuat(localEulerDeg), seconds);
}

Tween TweenSystem::scaleTo(Object* obj, glm::vec3 localScale, float seconds) {
    if (!obj) return Tween();
    return to([obj] { return obj->localScale(); }, [obj](glm::vec3 s) { obj->setLocalScale(s); },
              localScale, seconds)
        .target(obj);
}

Tween TweenSystem::scaleTo(Object* obj, float uniformScale, float seconds) {
    return scaleTo(obj, glm::vec3(uniformScale), seconds);
}

Tween TweenSystem::colorTo(std::function<glm::vec4()> get, std::function<void(glm::vec4)> set,
                           glm::vec4 target, float seconds) {
    if (!get || !set) return Tween();
    return to(std::move(get), std::move(set), target, seconds);
}

Tween TweenSystem::alphaTo(std::function<glm::vec4()> get, std::function<void(glm::vec4)> set,
                           float targetAlpha, float seconds) {
    if (!get || !set) return Tween();
    auto readAlpha = [get] { return get().a; };
    // The colour is read again at each write, so only alpha is replaced and changes made to red,
    // green and blue meanwhile survive.
    auto writeAlpha = [get, set](float a) {
        glm::vec4 c = get();
        c.a = a;
        set(c);
    };
    return to(readAlpha, writeAlpha, targetAlpha, seconds);
}

Sequence TweenSystem::sequence() {
    const TweenId id = allocate();
    Entry& e = slots_[id.slot];
    e.isSequence = true;
    // Unlike a tween, a sequence waits for play(), which leaves time to append its members.
    e.playing = false;
    running_.push_back(id);
    return Sequence(this, life_.watch(), id);
}

void TweenSystem::appendToSequence(TweenId seq, TweenId child) {
    Entry* s = entry(seq);
    Entry* c = entry(child);
    if (!s || !c) return;
    // A child that already has a parent is refused, since two sequences would both advance it.
    if (seq == child || c->parent) {
        logWarn("tween: a tween can join one sequence once; append ignored");
        return;
    }
    // A sequence may not end up inside itself.
    for (TweenId p = s->parent; p; p = entry(p) ? entry(p)->parent : TweenId{})
        if (p == child) {
            logWarn("tween: a sequence cannot be appended inside itself; append ignored");
            return;
        }
    c->parent = seq;
    // The start is read when the child's turn comes. After a move from 0 to 10, an appended move
    // to 20 starts at 10, not at the 0 seen when it was made.
    c->captureOnBegin = true;
    c->playing = true;
    s->members.push_back(child);
}

// Returns the part of dt left over once the entry is done, or -1 while it still runs or if it was
// killed midway. With 0.03 s to go, a step of 0.05 returns 0.02.
double TweenSystem::advance(TweenId id, double dt) {
    Entry* e = entry(id);
    // A member killed earlier counts as done and takes no time, so its sequence moves on.
    if (!e) return dt;
    // An expired guard ends the entry before its setter can run, and without calling onComplete.
    if (e->guarded && e->guard.expired()) {
        killEntry(id);
        return dt;
    }
    if (e->delayLeft > 0.0) {
        if (dt < e->delayLeft) {
            e->delayLeft -= dt;
            return -1.0;
        }
        // Only the rest of the step counts towards the tween: a 0.016 step with 0.01 of delay left
        // gives it 0.006.
        dt -= e->delayLeft;
        e->delayLeft = 0.0;
    }
    if (!e->begun) {
        e->begun = true;
        if (e->captureOnBegin && e->track) e->track->captureStart();
    }

    if (e->isSequence) {
        // One step can finish several members. A step of 0.1 over a 0.04 gap and a callback leaves
        // 0.06 for the member after them.
        while (true) {
            e = entry(id);
            if (!e) return -1.0;  // killed by a member's callback
            if (e->current >= e->members.size()) break;
            const double left = advance(e->members[e->current], dt);
            e = entry(id);
            if (!e) return -1.0;
            if (left < 0.0) return -1.0;
            dt = left;
            // Moves on only when the member is done, so the next frame resumes an unfinished one.
            ++e->current;
        }
        finish(id);
        return dt;
    }

    e->elapsed += dt;
    // The zero test comes first and also keeps the division below from dividing by zero.
    const bool done = e->duration <= 0.0 || e->elapsed >= e->duration - kEndTolerance;
    if (e->track) {
        const float t = done ? 1.f : static_cast<float>(e->elapsed / e->duration);
        e->track->apply(applyEase(e->ease, t), done);
        e = entry(id);
        if (!e) return -1.0;  // its own setter killed it
    }
    if (!done) return -1.0;
    // The tolerance can end a tween a hair before its duration. Without the max, that tiny
    // negative remainder would look like "still running" to the sequence.
    const double left = e->duration <= 0.0 ? dt : std::max(0.0, e->elapsed - e->duration);
    finish(id);
    return left;
}

void TweenSystem::finish(TweenId id) {
    Entry* e = entry(id);
    if (!e) return;
    // The callback is moved out and the entry released before it runs, so it sees the tween as
    // gone and may start new ones, even in the same slot.
    std::function<void()> done = std::move(e->onComplete);
    release(id);
    if (done) done();
}

void TweenSystem::killEntry(TweenId id) {
    Entry* e = entry(id);
    if (!e) return;
    // Copied because release() clears the list. Killing skips onComplete, and members that already
    // finished are ignored by their stale ids.
    const std::vector<TweenId> members = e->members;
    release(id);
    for (TweenId m : members) killEntry(m);
}

// The result counts the entries matched by target, not the members that die along with a matched
// sequence.
int TweenSystem::killTweensOf(const void* target) {
    if (!target) return 0;
    int killed = 0;
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
        Entry& e = slots_[i];
        if (e.inUse && e.target == target) {
            killEntry(TweenId{i, e.generation});
            ++killed;
        }
    }
    return killed;
}

void TweenSystem::killAll() {
    // running_ is left to the next pass to tidy: this may be called from a
    // completion callback while that list is being walked.
    for (std::uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].inUse) release(TweenId{i, slots_[i].generation});
}

// Delayed tweens and sequences not yet played count as well.
bool TweenSystem::isTweening(const void* target) const {
    if (!target) return false;
    for (const Entry& e : slots_)
        if (e.inUse && e.target == target) return true;
    return false;
}

void TweenSystem::onTweens() {
    const Time& time = engine_.time();
    const double scaled = time.deltaTime();
    const double real = time.unscaledDeltaTime();
    // Tweens made by callbacks during this pass wait for the next frame.
    const std::size_t count = running_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Copied by index because a callback may append to running_ and move its storage.
        const TweenId id = running_[i];
        const Entry* e = entry(id);
        // Members are advanced by their sequence, on the clock of the outermost one; advancing
        // them here too would run them twice.
        if (!e || e->parent || !e->playing) continue;
        advance(id, e->realTime ? real : scaled);
    }
    // Tidied only after the walk, so the indices above stay valid. Sequences still waiting for
    // play() are kept.
    std::erase_if(running_, [this](TweenId id) {
        const Entry* e = entry(id);
        return !e || e->parent;
    });
}

void TweenSystem::onObjectDestroyed(Object& obj) {
    killTweensOf(&obj);
    // Tweens may name a component as their target instead of the object, so those are ended too.
    for (const auto& c : obj.components()) killTweensOf(c.get());
}

}  // namespace nr
