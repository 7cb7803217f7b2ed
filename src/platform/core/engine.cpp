/*
 * Objects, their components and the scenes they belong to are created, run frame by frame and
 * destroyed here. frame() calls input, starts, physics, updates, tweens, audio and drawing in a
 * fixed order, then endOfFrame() carries out the destruction and scene changes asked for
 * meanwhile. Objects are owned by objects_ and linked into trees by plain pointers. Destruction
 * takes two stages: destroyNow() runs the hooks and ends the objects' lives, and sweep() later
 * clears the lists that point to them and frees them. Components are visited in creation order
 * through live lists that are not reshaped by enabling or disabling during a walk.
 */
#include "engine.h"

#include <algorithm>

#include "log.h"
#include "trace.h"

namespace nr {

Engine::Engine(std::uint64_t seed) : random_(seed) {}

Engine::~Engine() {
    // Systems hear of the unload while the objects still exist. The root lists are then copied,
    // because destroyNow() removes each root from them.
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->onSceneUnload();
    std::vector<Object*> all = sceneRoots_;
    all.insert(all.end(), keptRoots_.begin(), keptRoots_.end());
    for (Object* r : all) destroyNow(r);
    sweep();
    scheduler_.stopAll();
    objects_.clear();
}

// ---- objects ---------------------------------------------------------------

Object* Engine::createObject(std::string name, Object* parent) {
    objects_.push_back(std::make_unique<Object>(*this, std::move(name)));
    Object* o = objects_.back().get();
    // A child takes its parent's scene id, so anything created under a kept object, whose id is
    // -1, is kept as well.
    o->sceneId_ = parent ? parent->sceneId_ : currentSceneId_;
    if (parent) {
        parent->children_.push_back(o);
        o->parent_ = parent;
    } else {
        sceneRoots_.push_back(o);
    }
    o->activeInHierarchy_ = parent ? parent->activeInHierarchy_ : true;
    return o;
}

void Engine::reparent(Object* obj, Object* newParent) {
    // The list to leave is chosen before parent_ changes, since the old parent or the scene id
    // decides which one holds the object. Under a new parent the whole subtree takes that parent's
    // scene id; an object moved to the top keeps its own.
    auto& from =
        obj->parent_ ? obj->parent_->children_ : (obj->sceneId_ < 0 ? keptRoots_ : sceneRoots_);
    std::erase(from, obj);
    obj->parent_ = newParent;
    obj->transformChanged();
    if (newParent) {
        newParent->children_.push_back(obj);
        const int id = newParent->sceneId_;
        std::vector<Object*> sub;
        collectDepthFirst(obj, sub);
        for (Object* o : sub) o->sceneId_ = id;
    } else {
        (obj->sceneId_ < 0 ? keptRoots_ : sceneRoots_).push_back(obj);
    }
}

void Engine::registerComponent(Component* c) {
    // Numbers only grow, so a newly registered component usually goes to the end of the live
    // lists, and hooks run in creation order.
    c->order_ = nextOrder_++;
    components_.push_back(c);
    ++liveComponents_;
}

void Engine::collectDepthFirst(Object* o, std::vector<Object*>& out) const {
    out.push_back(o);
    for (Object* ch : o->children_) collectDepthFirst(ch, out);
}

Object* Engine::instantiate(const ObjectTemplate& tmpl, glm::vec3 position, glm::quat rotation,
                            Object* parent) {
    if (!tmpl.build) return nullptr;
    Object* o;
    {
        // Hooks are held while the template builds, so awake() and onEnable() already see the
        // final position and rotation. If an outer hold is still on afterwards, activateTree()
        // does nothing; inside a scene builder, buildScene() activates the roots later.
        HoldHooks hold(*this);
        o = tmpl.build(*this, parent);
        if (!o) return nullptr;
        o->setPosition(position);
        o->setRotation(rotation);
    }
    activateTree(o);
    return o;
}

Object* Engine::instantiate(const ObjectTemplate& tmpl, Object* parent) {
    if (!tmpl.build) return nullptr;
    Object* o;
    {
        HoldHooks hold(*this);
        o = tmpl.build(*this, parent);
    }
    if (o) activateTree(o);
    return o;
}

void Engine::destroy(Object* obj) {
    if (!obj || obj->destroyPending_) return;
    std::vector<Object*> sub;
    collectDepthFirst(obj, sub);
    // The whole subtree is flagged at once, so roots(), find() and forEachObject() pass over it
    // for the rest of the frame, but only its top is queued. Destroying it or one of its flagged
    // children again does nothing.
    for (Object* o : sub) o->destroyPending_ = true;
    destroyQueue_.push_back(obj);
}

void Engine::destroy(Component* c) {
    if (!c || c->destroyPending_) return;
    c->destroyPending_ = true;
    c->object_->componentsChanged();
    componentDestroyQueue_.push_back(c);
}

void Engine::keepAcrossLoads(Object* obj) {
    if (!obj) return;
    // Keeping applies to the whole tree, whichever object in it was named. The id -1 marks it as
    // kept, and unloadScene() walks only sceneRoots_.
    obj = obj->root();
    if (obj->sceneId_ < 0) return;
    std::erase(sceneRoots_, obj);
    keptRoots_.push_back(obj);
    std::vector<Object*> sub;
    collectDepthFirst(obj, sub);
    for (Object* o : sub) o->sceneId_ = -1;
}

std::vector<Object*> Engine::roots() const {
    std::vector<Object*> r;
    r.reserve(sceneRoots_.size() + keptRoots_.size());
    for (Object* o : sceneRoots_)
        if (!o->destroyPending_) r.push_back(o);
    for (Object* o : keptRoots_)
        if (!o->destroyPending_) r.push_back(o);
    return r;
}

namespace {
Object* findActive(Object* o, std::string_view name) {
    if (o->destroyPending() || !o->activeInHierarchy()) return nullptr;
    if (o->name() == name) return o;
    for (Object* ch : o->children())
        if (Object* f = findActive(ch, name)) return f;
    return nullptr;
}
}  // namespace

Object* Engine::find(std::string_view name) const {
    for (Object* r : roots())
        if (Object* f = findActive(r, name)) return f;
    return nullptr;
}

// For "a/b/c" the root must be named "a", and "b/c" is looked up below it. When a root of that
// name lacks the rest of the path, the next root of the same name is tried.
Object* Engine::findByPath(std::string_view path) const {
    const auto slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (Object* r : roots())
        if (r->name() == first) {
            if (slash == std::string_view::npos) return r;
            if (Object* f = r->findChild(path.substr(slash + 1))) return f;
        }
    return nullptr;
}

void Engine::forEachObject(const std::function<void(Object&)>& fn) const {
    // The objects are gathered before the first call, so fn may create or destroy some: new ones
    // are not visited, and those flagged meanwhile are skipped. Inactive objects are included.
    std::vector<Object*> all;
    for (Object* r : roots()) collectDepthFirst(r, all);
    for (Object* o : all)
        if (!o->destroyPending_) fn(*o);
}

// ---- hooks -----------------------------------------------------------------

void Engine::joinLive(Component* c) {
    // liveState_ is 0 when the component is out of the lists, 1 when it is live and 2 when it was
    // disabled but not yet removed. Going from 2 back to 1 needs no insertion, which also keeps a
    // component from being listed twice.
    if (c->liveState_ == 1) return;
    if (c->liveState_ == 2) {  // still in the list: just stays
        c->liveState_ = 1;
        return;
    }
    c->liveState_ = 1;
    if (walkingLive_) {  // inserting now would shift the walk
        joinPending_.push_back(c);
        return;
    }
    insertInOrder(live_, c);
    // The per-hook lists: only the hooks the class may do something in.
    for (int k = 0; k < kHookLists; ++k)
        if (!(c->emptyHooks_ & kHookBits[k])) insertInOrder(hookLive_[k], c);
}

void Engine::insertInOrder(std::vector<Component*>& list, Component* c) {
    // Appending is the quick path. A component enabled late is placed by its number: 5 joining 3,
    // 7, 9 goes before 7.
    if (list.empty() || list.back()->order_ < c->order_) {
        list.push_back(c);
        return;
    }
    auto at = std::lower_bound(list.begin(), list.end(), c,
                               [](Component* a, Component* b) { return a->order_ < b->order_; });
    list.insert(at, c);
}

void Engine::enableComponent(Component* c) {
    if (c->enableNotified_) return;
    // enableNotified_ pairs each onEnable() with one onDisable(). A component that has started
    // goes straight back to the live lists; one that has not is queued for runStarts(), and
    // startQueued_ keeps it from being queued twice.
    c->enableNotified_ = true;
    if (c->started_) joinLive(c);
    c->onEnable();
    if (!c->started_ && !c->startQueued_) {
        c->startQueued_ = true;
        startQueue_.push_back(c);
    }
}

void Engine::disableComponent(Component* c) {
    if (!c->enableNotified_) return;
    c->enableNotified_ = false;
    if (c->liveState_ == 1) {
        // The component is only marked here, because a hook walk may be going over the lists;
        // compactLive() removes it later.
        c->liveState_ = 2;
        liveDirty_ = true;
    }
    c->onDisable();
}

void Engine::fireActivation(const std::vector<Object*>& objs) {
    for (Object* o : objs) {
        // Hooks may add components; index, don't iterate.
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            if (!o->activeInHierarchy_) break;
            Component* c = o->components_[i].get();
            if (c->destroyPending_) continue;
            if (!c->awoken_) {
                c->awoken_ = true;
                c->awake();
            }
            // Everything is tested again because awake() may have disabled or destroyed the
            // component or switched its object off.
            if (c->enabled_ && o->activeInHierarchy_ && !c->destroyPending_) enableComponent(c);
        }
    }
}

void Engine::activateTree(Object* root) {
    if (!root || hooksHeld()) return;
    std::vector<Object*> sub;
    collectDepthFirst(root, sub);
    std::erase_if(sub, [](Object* o) { return !o->activeInHierarchy_; });
    fireActivation(sub);
}

void Engine::onActiveChanged(const std::vector<Object*>& changed, bool nowActive) {
    if (hooksHeld()) {
        if (!nowActive)  // routines still stop with their object
            for (Object* o : changed)
                for (auto& c : o->components_) c->stopAllRoutines();
        return;
    }
    if (nowActive) {
        fireActivation(changed);
        return;
    }
    for (Object* o : changed)
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component* c = o->components_[i].get();
            if (o->activeInHierarchy_) break;  // re-activated by a hook
            disableComponent(c);
            c->stopAllRoutines();
        }
}

void Engine::runStarts() {
    // Starts may enable further components; those start in the same pass.
    for (int guard = 0; guard < 64 && !startQueue_.empty(); ++guard) {
        std::vector<Component*> batch;
        // Swapping gives newly enabled components a fresh queue while this batch is walked. If 64
        // rounds are not enough, the rest wait for the next call.
        batch.swap(startQueue_);
        for (Component* c : batch) {
            c->startQueued_ = false;
            // A component that is inactive by now is dropped from the queue; enabling it again
            // puts it back.
            if (c->started_ || !c->isActiveAndEnabled()) continue;
            c->started_ = true;
            if (c->enableNotified_) joinLive(c);
            c->start();
        }
    }
}

void Engine::runHook(void (Component::*hook)(), int list) {
    // Components that join during the walk wait for the next hook. The list
    // holds the live components in the same order less those whose class
    // leaves this hook as the base's, so the calls are the same as a walk
    // over every live component.
    const std::uint8_t emptyBit = kHookBits[list];
    std::vector<Component*>& live = hookLive_[list];
    walkingLive_ = true;
    bool foundEmpty = false;
    // The length stays put during the walk because joinLive() sets newcomers aside while
    // walkingLive_ is true. Each component is still tested just before its call, since an earlier
    // hook may have disabled or destroyed it.
    const std::size_t n = live.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = live[i];
        if (!(c->emptyHooks_ & emptyBit) && c->liveState_ == 1 && c->enabled_ &&
            !c->destroyPending_ && c->object_->activeInHierarchy_) {
            (c->*hook)();
            foundEmpty = foundEmpty || (c->emptyHooks_ & emptyBit);
        }
    }
    walkingLive_ = false;
    // Those just found to leave the hook as it is are not visited again.
    if (foundEmpty)
        std::erase_if(live, [emptyBit](Component* c) { return (c->emptyHooks_ & emptyBit) != 0; });
    if (!joinPending_.empty()) {
        std::vector<Component*> pending;
        pending.swap(joinPending_);
        for (Component* c : pending) {
            const bool stillJoining = c->liveState_ == 1;
            // A waiting component already has state 1, which would make joinLive() return at once,
            // so the state goes back to 0 before it is inserted.
            c->liveState_ = 0;            // not in the list yet
            if (!stillJoining) continue;  // left again before joining
            joinLive(c);
        }
    }
}

// ---- the frame -------------------------------------------------------------

// Systems are walked by index: a hook may add a system (a service made on
// first use).
void Engine::frame(float realDt) {
    time_.beginFrame(realDt);
    scheduler_.setClocks(time_.time(), time_.realtimeSinceStartup());
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->onInput();
    runStarts();

    const int steps = time_.takePhysicsSteps();
    for (int i = 0; i < steps; ++i) {
        time_.setInPhysics(true);
        runHook(&Component::fixedUpdate, 0);
        const float dt = time_.fixedDeltaTime();
        for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->onPhysicsStep(dt);
        time_.advanceFixed();
        time_.setInPhysics(false);
        scheduler_.resumePhysics();
    }

    // A second pass, so that components enabled during the physics steps get their start() before
    // their first update().
    runStarts();
    runHook(&Component::update, 1);
    scheduler_.setClocks(time_.time(), time_.realtimeSinceStartup());
    scheduler_.resumeFrame();
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->onTweens();
    runHook(&Component::lateUpdate, 2);
    // Audio comes after lateUpdate(), so sounds are placed where the objects ended up in this
    // frame.
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->onAudio();
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->onDrawEarly();
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->onDraw();
    endOfFrame();
}

void Engine::destroyNow(Object* obj) {
    std::vector<Object*> sub;
    collectDepthFirst(obj, sub);
    // The work goes in passes over the whole subtree: flag, tell the systems, disable, call
    // onDestroy(), detach, end the lives. A later hook can therefore still reach its neighbours,
    // since nothing is freed until sweep(). onDestroy() is called only for components whose
    // awake() ran.
    for (Object* o : sub) o->destroyPending_ = true;
    for (std::size_t i = 0; i < systems_.size(); ++i)
        for (Object* o : sub) systems_[i]->onObjectDestroyed(*o);
    for (Object* o : sub) {
        for (auto& c : o->components_) {
            disableComponent(c.get());
            c->stopAllRoutines();
        }
        o->activeInHierarchy_ = false;
    }
    for (Object* o : sub)
        for (auto& c : o->components_)
            if (c->awoken_) c->onDestroy();
    // Detach from the parent or the root list.
    if (obj->parent_)
        std::erase(obj->parent_->children_, obj);
    else
        std::erase(obj->sceneId_ < 0 ? keptRoots_ : sceneRoots_, obj);
    obj->parent_ = nullptr;
    obj->transformChanged();
    for (Object* o : sub) {
        for (auto& c : o->components_) {
            c->life_.end();
            --liveComponents_;
        }
        o->life_.end();
    }
    needSweep_ = true;
}

void Engine::compactLive() {
    if (!liveDirty_) return;
    liveDirty_ = false;
    // The per-hook lists first: the test reads the state the main list resets.
    for (auto& list : hookLive_)
        std::erase_if(list, [](Component* c) { return c->liveState_ != 1 || !c->life_.alive(); });
    // Resetting the state to 0 lets a disabled component be inserted again if it is enabled later.
    std::erase_if(live_, [](Component* c) {
        if (c->liveState_ == 1 && c->life_.alive()) return false;
        c->liveState_ = 0;
        return true;
    });
}

void Engine::sweep() {
    // This runs even when nothing has died, because components that were merely disabled also have
    // to leave the lists.
    compactLive();
    if (!needSweep_) return;
    needSweep_ = false;
    // Pointers are still valid here: the objects are freed last.
    auto dead = [](Component* c) { return !c || !c->life_.alive(); };
    std::erase_if(components_, dead);
    compactLive();
    std::erase_if(startQueue_, dead);
    // Single components and then whole objects are freed only after the lists of plain pointers
    // have dropped them, as those tests read the components themselves.
    graveyard_.clear();
    std::erase_if(objects_, [](const std::unique_ptr<Object>& p) { return !p->life_.alive(); });
}

void Engine::endOfFrame() {
    // onDestroy() may ask for more destruction, so the queues are emptied in rounds; what remains
    // after 64 waits for the next frame.
    for (int guard = 0; guard < 64 && (!destroyQueue_.empty() || !componentDestroyQueue_.empty());
         ++guard) {
        std::vector<Component*> comps;
        comps.swap(componentDestroyQueue_);
        for (Component* c : comps) {
            Object* o = c->object_;
            if (!o->life_.alive()) continue;
            disableComponent(c);
            c->stopAllRoutines();
            if (c->awoken_) c->onDestroy();
            c->life_.end();
            --liveComponents_;
            auto it =
                std::find_if(o->components_.begin(), o->components_.end(),
                             [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
            if (it != o->components_.end()) {
                // The component is moved rather than freed because other lists still point to it
                // until sweep().
                graveyard_.push_back(std::move(*it));
                o->components_.erase(it);
                o->componentsChanged();
            }
            needSweep_ = true;
        }
        std::vector<Object*> objs;
        objs.swap(destroyQueue_);
        for (Object* o : objs)
            if (o->life_.alive()) destroyNow(o);
    }
    sweep();

    if (pendingScene_ >= 0) {
        const int index = pendingScene_;
        // Cleared before building, so that a scene's hooks can ask for another load, which then
        // happens at the end of a later frame. A plain load also cancels an asynchronous one in
        // progress.
        pendingScene_ = -1;
        asyncLoad_.reset();
        buildScene(index);
    } else if (asyncLoad_) {
        stepAsyncLoad();
    }
}

// ---- scenes ----------------------------------------------------------------

void Engine::registerScene(int buildIndex, SceneBuilder builder) {
    builders_[buildIndex] = std::move(builder);
}

void Engine::loadScene(int buildIndex) {
    if (!hasScene(buildIndex)) {
        logError("no scene with build index " + std::to_string(buildIndex));
        return;
    }
    // Only noted here: endOfFrame() does the loading, and the last request before it wins.
    pendingScene_ = buildIndex;
}

std::shared_ptr<SceneLoad> Engine::loadSceneAsync(int buildIndex) {
    // An unknown index still returns an object, not null, but one that is never advanced. A new
    // request replaces the previous one, which then stops advancing.
    auto op = std::make_shared<SceneLoad>();
    op->index_ = buildIndex;
    if (!hasScene(buildIndex)) {
        logError("no scene with build index " + std::to_string(buildIndex));
        return op;
    }
    asyncLoad_ = op;
    return op;
}

void Engine::stepAsyncLoad() {
    auto op = asyncLoad_;
    // Loading is spread over three frames so that the progress can be seen.
    if (op->progress_ < 0.9f) {
        op->progress_ = std::min(0.9f, op->progress_ + 0.3f);
        return;
    }
    // Progress stays at 0.9 until activation is allowed. done_ is set after buildScene(), so
    // whoever sees it finds the scene already built.
    if (!op->allowSceneActivation) return;
    asyncLoad_.reset();
    buildScene(op->index_);
    op->progress_ = 1.f;
    op->done_ = true;
}

void Engine::loadSceneNow(int buildIndex) {
    if (!hasScene(buildIndex)) {
        logError("no scene with build index " + std::to_string(buildIndex));
        return;
    }
    // The old scene's objects are freed before this returns, so pointers to them must not be used
    // afterwards.
    buildScene(buildIndex);
}

void Engine::unloadScene() {
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->onSceneUnload();
    // Working from a copy keeps the walk steady while destroyNow() edits sceneRoots_; the alive
    // test skips roots that an earlier root's hooks have already brought to an end.
    std::vector<Object*> roots = sceneRoots_;
    for (Object* r : roots)
        if (r->life_.alive()) destroyNow(r);
    destroyQueue_.clear();
    sweep();
}

void Engine::buildScene(int index) {
    unloadScene();
    ++currentSceneId_;
    activeScene_ = index;
    ++sceneLoads_;
    if (trace_) trace_->event("scene", {{"index", index}});
    {
        // The builder runs with hooks held, so every awake() finds the scene complete. The roots
        // are then activated in order, from a copy because hooks may add or remove roots, and
        // start() waits for the next runStarts().
        HoldHooks hold(*this);
        builders_[index](*this);
    }
    std::vector<Object*> roots = sceneRoots_;
    for (Object* r : roots)
        if (r->life_.alive()) activateTree(r);
    if (sceneChanged_) sceneChanged_(index);
}

}  // namespace nr
