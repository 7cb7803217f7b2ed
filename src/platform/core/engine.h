// The engine: owns the objects of the active scene and of the kept set, the
// clocks, the routine scheduler, the random source, the trace and the systems
// (physics, tweens, audio, drawing) that plug into the frame.
//
// One frame (Engine::frame):
//   input (System::onInput)
//   pending starts
//   physics steps from the scaled-time accumulator, each:
//       fixedUpdate hooks, System::onPhysicsStep (world step, trigger entries
//       and contacts dispatched), routines waiting for a physics step
//   pending starts, update hooks
//   routines (next frame, scaled waits, real waits)
//   System::onTweens
//   lateUpdate hooks
//   System::onAudio, System::onDrawEarly (all systems), System::onDraw
//   end of frame: destroyed objects removed, a pending scene load takes effect
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "object.h"
#include "random.h"
#include "scheduler.h"
#include "time.h"

namespace nr {

class Trace;

// A subsystem that takes part in the frame. Registered systems are called in
// registration order.
class System {
  public:
    virtual ~System() = default;
    virtual void onInput() {}
    virtual void onPhysicsStep(float /*dt*/) {}
    virtual void onTweens() {}
    virtual void onAudio() {}
    // Drawing comes in two halves: every system's onDrawEarly, then every
    // system's onDraw. The early half is for work that can go on while a
    // software rasteriser draws what another system has already sent (the 3D
    // renderer sends its shadow map there; the interface lays out its
    // widgets); a system that draws only in onDraw still works on its own.
    virtual void onDrawEarly() {}
    virtual void onDraw() {}
    // Before the objects of a scene are destroyed by a scene load.
    virtual void onSceneUnload() {}
    // An object is about to be destroyed (components still attached).
    virtual void onObjectDestroyed(Object& /*obj*/) {}
};

// A template object: a data record plus the builder that makes a fresh object
// from it. Copies are built anew, never cloned field by field.
struct ObjectTemplate {
    std::string name;
    // Builds the object (with children and components) under parent. Hooks are
    // held while it runs; instantiate() fires them afterwards.
    std::function<Object*(Engine&, Object* parent)> build;
    explicit operator bool() const { return bool(build); }
};

// Progress of an asynchronous scene load.
class SceneLoad {
  public:
    float progress() const { return progress_; }  // 0..0.9 while loading, 1 when done
    bool isDone() const { return done_; }
    bool allowSceneActivation = true;
    int buildIndex() const { return index_; }

  private:
    friend class Engine;
    int index_ = -1;
    float progress_ = 0.f;
    bool done_ = false;
};

class Engine {
  public:
    using SceneBuilder = std::function<void(Engine&)>;

    explicit Engine(std::uint64_t seed = 1);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Random& random() { return random_; }
    Scheduler& scheduler() { return scheduler_; }
    Trace* trace() const { return trace_; }
    void setTrace(Trace* t) {
        trace_ = t;
        time_.setTrace(t);
    }

    // Device memory in megabytes (the machine's, or --memory-mb).
    int memoryMb() const { return memoryMb_; }
    void setMemoryMb(int mb) { memoryMb_ = mb; }
    bool headless() const { return headless_; }
    void setHeadless(bool h) { headless_ = h; }

    // ---- systems ----
    template <class T, class... Args>
    T& addSystem(Args&&... args) {
        auto s = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *s;
        systems_.push_back(std::move(s));
        foundSystems_.clear();
        return ref;
    }
    // Takes over a system made elsewhere (a store opened from a file, say).
    template <class T>
    T& adoptSystem(std::unique_ptr<T> s) {
        T& ref = *s;
        systems_.push_back(std::move(s));
        foundSystems_.clear();
        return ref;
    }
    // The first system that is a T, or null. Asked every step by many
    // components: answers (null included) are kept until a system is added.
    template <class T>
    T* system() const {
        const std::type_info* type = &typeid(T);
        for (const FoundSystem& f : foundSystems_)
            if (f.type == type) return static_cast<T*>(f.system);
        T* found = nullptr;
        for (const auto& s : systems_)
            if (auto* t = dynamic_cast<T*>(s.get())) {
                found = t;
                break;
            }
        foundSystems_.push_back({type, found});
        return found;
    }

    // ---- objects ----
    // A new object, active, at the root of the active scene or under parent.
    Object* createObject(std::string name, Object* parent = nullptr);
    // Builds a copy of a template under parent at the given world pose and fires
    // its hooks. The template decides whether the copy starts active.
    Object* instantiate(const ObjectTemplate& tmpl, glm::vec3 position, glm::quat rotation,
                        Object* parent = nullptr);
    Object* instantiate(const ObjectTemplate& tmpl, Object* parent = nullptr);
    // Deferred to the end of the frame; children go with it.
    void destroy(Object* obj);
    void destroy(Component* c);
    // Keeps a root object (and its children) across scene loads.
    void keepAcrossLoads(Object* obj);

    // Root objects in scene order (active scene first, then kept objects).
    std::vector<Object*> roots() const;
    // First active object with the name, in scene order.
    Object* find(std::string_view name) const;
    // Object by its path from the scene root ("Canvas/HUD/gp_1"), active or not.
    Object* findByPath(std::string_view path) const;
    // First component of type T in scene order.
    template <class T>
    T* findFirst(bool includeInactive = false) const {
        for (Object* r : roots())
            if (auto* t = r->componentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> findAll(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Object* r : roots())
            for (T* t : r->componentsInChildren<T>(includeInactive)) out.push_back(t);
        return out;
    }
    // Visits every live object, depth first in scene order.
    void forEachObject(const std::function<void(Object&)>& fn) const;

    // ---- scenes ----
    void registerScene(int buildIndex, SceneBuilder builder);
    bool hasScene(int buildIndex) const { return builders_.count(buildIndex) != 0; }
    // Takes effect at the end of the frame.
    void loadScene(int buildIndex);
    // Loads over a few frames; progress 0..0.9 while loading, then holds until
    // allowSceneActivation is true; the switch happens at the end of a frame.
    std::shared_ptr<SceneLoad> loadSceneAsync(int buildIndex);
    // Builds a scene now (tests, start-up). Destroys the current one first.
    void loadSceneNow(int buildIndex);
    int activeSceneIndex() const { return activeScene_; }
    int sceneLoadCount() const { return sceneLoads_; }
    void setSceneChangedCallback(std::function<void(int)> cb) { sceneChanged_ = std::move(cb); }

    // ---- the frame ----
    void frame(float realDt);
    bool quitRequested() const { return quit_; }
    int exitCode() const { return exitCode_; }
    void requestQuit(int code = 0) {
        quit_ = true;
        exitCode_ = code;
    }

    // Hooks are held while > 0 (building scenes and templates).
    struct HoldHooks {
        explicit HoldHooks(Engine& e) : e(e) { ++e.holdHooks_; }
        ~HoldHooks() { --e.holdHooks_; }
        Engine& e;
    };
    bool hooksHeld() const { return holdHooks_ > 0; }
    // Fires awake/onEnable for every component of the active part of the
    // subtree that has not had them (after a build).
    void activateTree(Object* root);

    std::size_t componentCount() const { return liveComponents_; }

  private:
    friend class Object;
    friend class Component;
    void registerComponent(Component* c);
    void reparent(Object* obj, Object* newParent);
    void fireActivation(const std::vector<Object*>& objs);
    void onActiveChanged(const std::vector<Object*>& changed, bool nowActive);
    void enableComponent(Component* c);
    void joinLive(Component* c);
    void disableComponent(Component* c);
    void runStarts();
    // list: 0 fixedUpdate, 1 update, 2 lateUpdate.
    void runHook(void (Component::*hook)(), int list);
    static void insertInOrder(std::vector<Component*>& list, Component* c);
    void endOfFrame();
    void sweep();
    void compactLive();
    void destroyNow(Object* obj);
    void unloadScene();
    void buildScene(int index);
    void stepAsyncLoad();
    void collectDepthFirst(Object* o, std::vector<Object*>& out) const;

    Time time_;
    Random random_;
    Scheduler scheduler_;
    Trace* trace_ = nullptr;
    int memoryMb_ = 4096;
    bool headless_ = true;
    std::vector<std::unique_ptr<System>> systems_;
    struct FoundSystem {
        const std::type_info* type;
        void* system;  // a T*, for the T of type
    };
    mutable std::vector<FoundSystem> foundSystems_;

    std::vector<std::unique_ptr<Object>> objects_;       // owned, creation order
    std::vector<Object*> sceneRoots_;                    // active scene roots in order
    std::vector<Object*> keptRoots_;                     // kept across loads
    std::vector<Component*> components_;                 // creation order; swept when dead
    std::vector<std::unique_ptr<Component>> graveyard_;  // destroyed, freed at the sweep
    bool needSweep_ = false;
    std::vector<Component*> startQueue_;
    // Started components that are enabled on active objects, in creation
    // order: the ones the frame hooks visit.
    std::vector<Component*> live_;
    // The same per frame hook, less the components known to leave it empty:
    // the lists the hooks walk.
    static constexpr int kHookLists = 3;
    static constexpr std::uint8_t kHookBits[kHookLists] = {
        Component::kEmptyFixedUpdate, Component::kEmptyUpdate, Component::kEmptyLateUpdate};
    std::vector<Component*> hookLive_[kHookLists];
    bool liveDirty_ = false;
    bool walkingLive_ = false;
    std::vector<Component*> joinPending_;  // joined during a walk
    std::vector<Object*> destroyQueue_;
    std::vector<Component*> componentDestroyQueue_;
    std::size_t liveComponents_ = 0;
    std::uint64_t nextOrder_ = 1;
    int holdHooks_ = 0;

    std::map<int, SceneBuilder> builders_;
    int activeScene_ = -1;
    int pendingScene_ = -1;
    int sceneLoads_ = 0;
    int currentSceneId_ = 1;
    std::shared_ptr<SceneLoad> asyncLoad_;
    std::function<void(int)> sceneChanged_;
    bool quit_ = false;
    int exitCode_ = 0;
};

}  // namespace nr
