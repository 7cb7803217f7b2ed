/*
 * Keeps the tree of objects and their components consistent and tells the engine when part of it
 * turns active or inactive. A change of active flag or parent runs in two steps: refreshActive
 * settles the flags of the subtree and collects the objects that flipped, then the engine gets
 * that list in one call. World transforms are derived from local values up the parent chain; the
 * matrix is cached per object and dropped downwards when something above it changes. Components
 * hand their routines to the engine's scheduler and keep the ids, so that they can stop them
 * later.
 */
#include "object.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "engine.h"
#include "log.h"

namespace nr {

// ---- Component -------------------------------------------------------------

Engine& Component::engine() const {
    return object_->engine();
}
Time& Component::time() const {
    return object_->engine().time();
}
Random& Component::random() const {
    return object_->engine().random();
}

// The flag is stored even while hooks are held or the object is inactive; just the engine call is
// skipped then, so whoever activates the object later must read enabled_.
void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Engine& e = engine();
    if (e.hooksHeld() || !object_->activeInHierarchy()) return;
    if (enabled)
        e.enableComponent(this);
    else
        e.disableComponent(this);
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && !destroyPending_ && object_->activeInHierarchy();
}

RoutineId Component::startRoutine(Routine routine) {
    if (!object_->activeInHierarchy() || destroyPending_) {
        logWarn("a routine cannot start on the inactive object '" + object_->path() + "'");
        return {};
    }
    // Drop ids of routines that have ended so the list stays short.
    auto& sched = engine().scheduler();
    // The limit doubles with the survivors, so the scan stays rare: at 16 ids with 10 still
    // running, the next prune waits for 20.
    if (routines_.size() >= pruneAt_) {
        std::erase_if(routines_, [&](RoutineId id) { return !sched.isRunning(id); });
        pruneAt_ = std::max<std::size_t>(16, routines_.size() * 2);
    }
    const RoutineId id = sched.prepare(std::move(routine));
    if (!id) return id;
    // The id is listed before run() because the routine runs up to its first wait inside that
    // call, and a stopAllRoutines made from there must find it.
    routines_.push_back(id);
    if (!sched.run(id)) {
        std::erase(routines_, id);
        return {};
    }
    return id;
}

void Component::stopRoutine(RoutineId id) {
    if (!id) return;
    engine().scheduler().stop(id);
    std::erase(routines_, id);
}

void Component::stopAllRoutines() {
    auto& sched = engine().scheduler();
    std::vector<RoutineId> ids;
    // Emptying the member first means that nothing done while a routine is stopped can disturb
    // this loop.
    ids.swap(routines_);
    for (RoutineId id : ids) sched.stop(id);
}

// ---- Object ----------------------------------------------------------------

Object::Object(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

Object::~Object() = default;

// The component needs its object_ and its place in the engine before awake() runs, since awake may
// use both. With hooks held or the object inactive, awoken_ stays false and no hook runs here.
Component* Object::attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    raw->object_ = this;
    components_.push_back(std::move(c));
    componentsChanged();
    engine_->registerComponent(raw);
    if (activeInHierarchy_ && !engine_->hooksHeld()) {
        raw->awoken_ = true;
        raw->awake();
        // Asked again because awake() may have disabled the component, deactivated the object or
        // marked the component for destruction.
        if (raw->enabled_ && activeInHierarchy_ && !raw->destroyPending_)
            engine_->enableComponent(raw);
    }
    return raw;
}

void Object::setActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    std::vector<Object*> changed;
    refreshActive(changed);
    if (!changed.empty()) engine_->onActiveChanged(changed, activeInHierarchy_);
}

// Stops at an object whose effective state stays the same, as nothing below it can change either:
// a child switched off by itself stays off when its parent comes on. Parents land in the list
// before their children.
void Object::refreshActive(std::vector<Object*>& changed) {
    const bool parentActive = parent_ ? parent_->activeInHierarchy_ : true;
    const bool now = activeSelf_ && parentActive;
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    changed.push_back(this);
    for (Object* ch : children_) ch->refreshActive(changed);
}

void Object::setParent(Object* parent, bool keepWorld) {
    if (parent == parent_ || parent == this) return;
    for (Object* p = parent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    // Read before the parent changes, as both are worked out through the old parent. Scale is not
    // carried over: with keepWorld the object keeps its place and rotation but takes on the new
    // parent's scale.
    const glm::vec3 wp = position();
    const glm::quat wr = rotation();
    engine_->reparent(this, parent);
    if (keepWorld) {
        setPosition(wp);
        setRotation(wr);
    }
    std::vector<Object*> changed;
    refreshActive(changed);
    if (!changed.empty()) engine_->onActiveChanged(changed, activeInHierarchy_);
}

Object* Object::root() {
    Object* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

// Takes the first live child that matches at each level and does not go back to try a later one of
// the same name. An empty path gives this object, and "chassis/" gives the same as "chassis".
Object* Object::findChild(std::string_view path) const {
    const Object* cur = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        const Object* next = nullptr;
        for (const Object* ch : cur->children_)
            if (!ch->destroyPending_ && ch->name_ == name) {
                next = ch;
                break;
            }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<Object*>(cur);
}

std::string Object::path() const {
    std::string p = name_;
    for (const Object* o = parent_; o; o = o->parent_) p = o->name_ + "/" + p;
    return p;
}

glm::mat4 Object::localToWorld() const {
    if (worldKept_) return *world_;
    glm::mat4 m = glm::translate(glm::mat4(1.f), localPosition_) * glm::toMat4(localRotation_) *
                  glm::scale(glm::mat4(1.f), localScale_);
    // Asking the parent also fills its cache, which keeps the rule that a kept matrix has kept
    // matrices all the way up. forgetWorld relies on it.
    if (parent_) m = parent_->localToWorld() * m;
    if (!world_) world_ = std::make_unique<glm::mat4>();
    *world_ = m;
    worldKept_ = true;
    return m;
}

void Object::forgetWorld() {
    // Cleared before the children are visited. A child with no kept matrix ends the descent,
    // because nothing below it can be kept.
    worldKept_ = false;
    for (Object* c : children_) c->transformChanged();
}

glm::vec3 Object::position() const {
    return parent_ ? parent_->transformPoint(localPosition_) : localPosition_;
}

glm::quat Object::rotation() const {
    return parent_ ? glm::normalize(parent_->rotation() * localRotation_) : localRotation_;
}

void Object::setPosition(glm::vec3 p) {
    localPosition_ = parent_ ? parent_->inverseTransformPoint(p) : p;
    transformChanged();
}

void Object::setRotation(glm::quat q) {
    q = glm::normalize(q);
    // World rotation is parent * local, so the local one is inverse(parent) * q. Normalising again
    // stops rounding errors from building up over many calls.
    localRotation_ = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : q;
    transformChanged();
}

void Object::setPositionAndRotation(glm::vec3 p, glm::quat q) {
    setPosition(p);
    setRotation(q);
}

namespace {
float wrap360(float deg) {
    float d = std::fmod(deg, 360.f);
    if (d < 0.f) d += 360.f;
    // A tiny negative angle such as -0.000001 plus 360 rounds to exactly 360 in a float; this
    // brings it back to 0 and keeps the range half open.
    if (d >= 360.f) d -= 360.f;
    return d;
}

// Rotation = yaw(Y) * pitch(X) * roll(Z).
glm::quat fromEulerDeg(glm::vec3 deg) {
    const glm::vec3 r = glm::radians(deg);
    return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
           glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

// Pitch comes from an arcsine, so it lies within 90 degrees of level and other inputs come back as
// an equal rotation with different numbers: pitch 120 with no yaw or roll reads as (60, 180, 180).
// Code that steps an angle should keep its own value instead of reading it back.
glm::vec3 toEulerDeg(glm::quat q) {
    const glm::mat3 m = glm::toMat3(glm::normalize(q));
    // m = Ry * Rx * Rz; element m[col][row].
    const float sx = -m[2][1];  // -(row 1, col 2)
    float x, y, z;
    if (std::fabs(sx) < 0.9999999f) {
        x = std::asin(std::clamp(sx, -1.f, 1.f));
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: fold the roll into the yaw.
        x = sx > 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
        // With the pitch straight up or down just one combined angle is left. At pitch 90, yaw 50
        // and roll 20 this gives yaw 50 - 20 = 30; at pitch 270 the two add up to 70.
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.f;
    }
    return {wrap360(glm::degrees(x)), wrap360(glm::degrees(y)), wrap360(glm::degrees(z))};
}
}  // namespace

glm::vec3 Object::eulerAngles() const {
    return toEulerDeg(rotation());
}
void Object::setEulerAngles(glm::vec3 degrees) {
    setRotation(fromEulerDeg(degrees));
}
glm::vec3 Object::localEulerAngles() const {
    return toEulerDeg(localRotation_);
}
void Object::setLocalEulerAngles(glm::vec3 degrees) {
    localRotation_ = fromEulerDeg(degrees);
    transformChanged();
}

glm::vec3 Object::forward() const {
    return rotation() * glm::vec3(0, 0, 1);
}
glm::vec3 Object::up() const {
    return rotation() * glm::vec3(0, 1, 0);
}
glm::vec3 Object::right() const {
    return rotation() * glm::vec3(1, 0, 0);
}

glm::vec3 Object::transformPoint(glm::vec3 local) const {
    return glm::vec3(localToWorld() * glm::vec4(local, 1.f));
}
// Uses the rotation alone, so the length is kept and scale has no effect, unlike transformPoint.
glm::vec3 Object::transformDirection(glm::vec3 local) const {
    return rotation() * local;
}
// Inverts the full matrix, scale included, so no scale on the way up may be zero.
glm::vec3 Object::inverseTransformPoint(glm::vec3 world) const {
    return glm::vec3(glm::inverse(localToWorld()) * glm::vec4(world, 1.f));
}
glm::vec3 Object::inverseTransformDirection(glm::vec3 world) const {
    return glm::inverse(rotation()) * world;
}

}  // namespace nr
