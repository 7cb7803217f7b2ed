// Objects and components: the scene graph the game is built from.
//
// An Object has a name, a tag, a layer, an active flag, a transform with a
// parent and children, and components. A Component gets lifecycle hooks:
//   awake        once, when its object is first active in the hierarchy
//   onEnable     each time it becomes enabled on an active object
//   start        once, before its first frame or physics hook
//   fixedUpdate  every physics step          update      every frame
//   lateUpdate   late in every frame         onTriggerEnter  when this object
//                                            enters a trigger volume
//   onCollision  a contact with an impulse (from the physics world)
//   onDisable    when disabled or its object leaves the active hierarchy
//   onDestroy    when destroyed (only if it had awoken)
// Lookups: component<T>(), allComponents<T>(), componentInChildren<T>(),
// componentsInChildren<T>(), componentInParent<T>().
// Deactivating an object stops every routine its components started. A
// disabled component gets no frame or physics hooks; its routines go on.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "handle.h"
#include "routine.h"

namespace nr {

class Engine;
class Object;
class Time;
class Random;

// Contact reported by the physics world: the other object and the impulse (N·s).
struct Collision {
    Object* other = nullptr;
    glm::vec3 point{0.f};
    glm::vec3 normal{0.f, 1.f, 0.f};
    float impulse = 0.f;
    glm::vec3 relativeVelocity{0.f};
};

class Component {
  public:
    Component() = default;
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Object& object() const { return *object_; }
    Engine& engine() const;
    Time& time() const;
    Random& random() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }
    // Engine-wide creation order: the order hooks run in, and a stable sort key.
    std::uint64_t creationOrder() const { return order_; }
    bool awoken() const { return awoken_; }

    template <class T>
    T* component() const;

    // Starts a routine owned by this component. Refused (logged, empty id) when
    // the object is not active.
    RoutineId startRoutine(Routine routine);
    void stopRoutine(RoutineId id);
    void stopAllRoutines();

    Lifetime& lifetime() { return life_; }
    Handle<Component> handle() { return Handle<Component>(this); }

    // Hooks, called by the engine only.
    virtual void awake() {}
    virtual void onEnable() {}
    virtual void start() {}
    // The frame and physics hooks a class leaves as they are note it on their
    // first call, and the engine calls them no more (nothing may call these
    // three of the base class from an override).
    virtual void fixedUpdate() { emptyHooks_ |= kEmptyFixedUpdate; }
    virtual void update() { emptyHooks_ |= kEmptyUpdate; }
    virtual void lateUpdate() { emptyHooks_ |= kEmptyLateUpdate; }
    virtual void onTriggerEnter(Object& /*other*/) {}
    virtual void onCollision(const Collision& /*c*/) {}
    virtual void onDisable() {}
    virtual void onDestroy() {}

  private:
    friend class Object;
    friend class Engine;
    Object* object_ = nullptr;
    Lifetime life_;
    std::vector<RoutineId> routines_;
    std::size_t pruneAt_ = 16;  // prune ended ids when the list reaches this
    std::uint64_t order_ = 0;   // creation order, the engine's iteration order
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enableNotified_ = false;  // onEnable called, onDisable not yet
    bool destroyPending_ = false;
    bool startQueued_ = false;
    std::uint8_t liveState_ = 0;  // 0 not in the engine's live list, 1 in it, 2 leaving it
    static constexpr std::uint8_t kEmptyFixedUpdate = 1, kEmptyUpdate = 2, kEmptyLateUpdate = 4;
    std::uint8_t emptyHooks_ = 0;  // the kEmpty* hooks found to be the base's
};

class Object {
  public:
    Object(Engine& engine, std::string name);
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Engine& engine() const { return *engine_; }

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void setTag(std::string t) { tag_ = std::move(t); }
    int layer() const { return layer_; }
    void setLayer(int l) { layer_ = l; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool active);
    bool destroyPending() const { return destroyPending_; }

    // Hierarchy. setParent keeps the world transform when keepWorld is true.
    Object* parent() const { return parent_; }
    const std::vector<Object*>& children() const { return children_; }
    void setParent(Object* parent, bool keepWorld = false);
    Object* root();
    // Child by path relative to this object: "chassis/engine".
    Object* findChild(std::string_view path) const;
    // Names from the scene root joined by '/'.
    std::string path() const;

    // Transform. Local values are relative to the parent.
    glm::vec3 localPosition() const { return localPosition_; }
    glm::quat localRotation() const { return localRotation_; }
    glm::vec3 localScale() const { return localScale_; }
    void setLocalPosition(glm::vec3 p) {
        localPosition_ = p;
        transformChanged();
    }
    void setLocalRotation(glm::quat q) {
        localRotation_ = glm::normalize(q);
        transformChanged();
    }
    void setLocalScale(glm::vec3 s) {
        localScale_ = s;
        transformChanged();
    }
    glm::vec3 position() const;
    glm::quat rotation() const;
    void setPosition(glm::vec3 p);
    void setRotation(glm::quat q);
    void setPositionAndRotation(glm::vec3 p, glm::quat q);
    // Euler angles in degrees, each in [0, 360): x pitch, y yaw, z roll,
    // applied roll first, then pitch, then yaw.
    glm::vec3 eulerAngles() const;
    void setEulerAngles(glm::vec3 degrees);
    glm::vec3 localEulerAngles() const;
    void setLocalEulerAngles(glm::vec3 degrees);
    // Axes: forward +Z, up +Y, right +X, in world space.
    glm::vec3 forward() const;
    glm::vec3 up() const;
    glm::vec3 right() const;
    glm::mat4 localToWorld() const;
    // Changes whenever the local transform or the parent is set (to the same
    // values too): while it stays, so do the local values and the parent.
    std::uint64_t transformStamp() const { return transformStamp_; }
    glm::vec3 transformPoint(glm::vec3 local) const;
    glm::vec3 transformDirection(glm::vec3 local) const;
    glm::vec3 inverseTransformPoint(glm::vec3 world) const;
    glm::vec3 inverseTransformDirection(glm::vec3 world) const;

    // Components. addComponent runs awake/onEnable at once when the object is
    // active (and not being built).
    template <class T, class... Args>
    T* addComponent(Args&&... args);
    template <class T>
    T* component() const;
    template <class T>
    std::vector<T*> allComponents() const;
    template <class T>
    T* componentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> componentsInChildren(bool includeInactive = false) const;
    template <class T>
    T* componentInParent() const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    Lifetime& lifetime() { return life_; }
    Handle<Object> handle() { return Handle<Object>(this); }

  private:
    friend class Engine;
    Component* attach(std::unique_ptr<Component> c);
    void refreshActive(std::vector<Object*>& changed);

    Engine* engine_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroyPending_ = false;
    Object* parent_ = nullptr;
    std::vector<Object*> children_;
    glm::vec3 localPosition_{0.f};
    glm::quat localRotation_{1.f, 0.f, 0.f, 0.f};
    glm::vec3 localScale_{1.f};
    // localToWorld() as last worked out, for objects it is asked of (most
    // never are: a pointer here keeps the others small). Kept only while
    // every parent's is kept too, so a stale one has none kept below it.
    mutable std::unique_ptr<glm::mat4> world_;
    mutable bool worldKept_ = false;
    // The local transform or the parent changed: this object's and its
    // children's world transforms are worked out afresh when next asked.
    void transformChanged() {
        ++transformStamp_;
        if (worldKept_) forgetWorld();
    }
    std::uint64_t transformStamp_ = 0;
    void forgetWorld();
    std::vector<std::unique_ptr<Component>> components_;
    // component<T>()'s answers (null included) since components_ last changed.
    struct FoundComponent {
        const std::type_info* type;
        void* component;  // a T*, for the T of type
    };
    mutable std::vector<FoundComponent> foundComponents_;
    void componentsChanged() { foundComponents_.clear(); }
    Lifetime life_;
    int sceneId_ = 0;  // which scene owns it (engine side)
};

// ---- templates -------------------------------------------------------------

template <class T, class... Args>
T* Object::addComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    attach(std::move(c));
    return raw;
}

// The first answer per type is kept until the components change (one is
// added, marked for destruction or removed): game code asks the same car for
// the same component every frame, and a failing dynamic_cast over every
// component of a car is not cheap.
template <class T>
T* Object::component() const {
    const std::type_info* type = &typeid(T);
    for (const FoundComponent& f : foundComponents_)
        if (f.type == type) return static_cast<T*>(f.component);
    T* found = nullptr;
    for (const auto& c : components_)
        if (!c->destroyPending_)
            if (auto* t = dynamic_cast<T*>(c.get())) {
                found = t;
                break;
            }
    foundComponents_.push_back({type, found});
    return found;
}

template <class T>
std::vector<T*> Object::allComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
        if (!c->destroyPending_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

template <class T>
T* Object::componentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (auto* t = component<T>()) return t;
    for (Object* ch : children_)
        if (auto* t = ch->componentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> Object::componentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !activeInHierarchy_) return out;
    for (T* t : allComponents<T>()) out.push_back(t);
    for (Object* ch : children_)
        for (T* t : ch->componentsInChildren<T>(includeInactive)) out.push_back(t);
    return out;
}

template <class T>
T* Object::componentInParent() const {
    for (const Object* o = this; o; o = o->parent_)
        if (auto* t = o->component<T>()) return t;
    return nullptr;
}

template <class T>
T* Component::component() const {
    return object_->component<T>();
}

}  // namespace nr
