// The physics world: rigid bodies and colliders on Bullet, stepped once per
// engine physics step.
//
// Added to the engine with `engine.addSystem<PhysicsWorld>(engine)`; RigidBody
// and Collider components find it through `engine().system<PhysicsWorld>()` and
// do nothing when there is none.
//
// Each step (onPhysicsStep):
//   1. pending adds, removes and shape rebuilds are applied, in creation order
//   2. objects moved by code since the last step push their pose to Bullet
//      (bodies keep their velocity; kinematic bodies and static colliders just
//      follow their object)
//   3. Bullet steps exactly dt
//   4. dynamic bodies write their pose back to their objects
//   5. trigger entries and new contacts are collected, then dispatched to the
//      components (triggers first, then contacts, each in creation order of the
//      colliders involved)
//
// Units: metres, kilograms, seconds. Gravity is (0, -9.81, 0).
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/math.h"

class btDiscreteDynamicsWorld;
class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btCollisionObject;
class btManifoldPoint;
class btVector3;
struct btCollisionObjectWrapper;

namespace nr {

class RigidBody;
class Collider;
namespace physics_internal {
class RayIndex;
}

constexpr int kDefaultLayer = 0;
constexpr int kIgnoreRaycastLayer = 2;
// Every layer but the ignore-raycast one: what a ray tests by default. A mask
// of ~0u means the same; pass a mask with the ignore-raycast bit and any other
// bit cleared to hit that layer on purpose.
constexpr std::uint32_t kDefaultRaycastLayers = ~(1u << kIgnoreRaycastLayer);

// Bit of a layer in a layer mask; 0 for layers outside 0..31.
constexpr std::uint32_t layerBit(int layer) {
    return layer >= 0 && layer < 32 ? (1u << layer) : 0u;
}

class PhysicsWorld : public System {
  public:
    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    void onPhysicsStep(float dt) override;

    // The Bullet world, for the vehicle package (its ray-cast vehicle runs as
    // an action of this world). Add and remove only actions and constraints:
    // bodies and colliders are ours.
    btDiscreteDynamicsWorld& bullet() { return *world_; }
    const btDiscreteDynamicsWorld& bullet() const { return *world_; }

    struct RayHit {
        bool hit = false;
        glm::vec3 point{0.f}, normal{0.f};
        float distance = 0.f;      // metres from the origin along the direction
        Object* object = nullptr;  // the object of the collider that was hit
        Collider* collider = nullptr;
    };
    // Closest hit of a ray from origin along direction (normalised here) up to
    // maxDistance. Tests every layer but kIgnoreRaycastLayer unless layerMask
    // says otherwise (~0u is the default set, see kDefaultRaycastLayers);
    // trigger volumes are skipped when hitTriggers is false; `ignore` skips the
    // colliders of that body. Sees objects where the last physics step left
    // them, and bodies moved by teleport(). Short rays (wheels, probes) skip
    // Bullet's broadphase for grids of our own; they hit the same things.
    RayHit raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance,
                   std::uint32_t layerMask = ~0u, bool hitTriggers = true,
                   const RigidBody* ignore = nullptr) const;

    glm::vec3 gravity() const { return gravity_; }
    void setGravity(glm::vec3 g);

    Engine& engine() const { return *engine_; }
    // Physics steps taken so far.
    std::uint64_t stepCount() const { return steps_; }
    // Applies pending adds, removes and shape rebuilds now. Done before every
    // step and every ray, and when a body's Bullet object is asked for; a no-op
    // while Bullet is stepping.
    void sync();

  private:
    friend class RigidBody;
    friend class Collider;
    struct Filter;
    struct PairKey {
        std::uint64_t lo = 0, hi = 0;
        friend auto operator<=>(const PairKey&, const PairKey&) = default;
    };
    struct Observation;
    struct TriggerEvent;
    struct ContactEvent;

    // Called by the components.
    void registerBody(RigidBody& b);
    void unregisterBody(RigidBody& b);
    void registerCollider(Collider& c);
    void unregisterCollider(Collider& c);
    void markDirty() { dirty_ = true; }
    void markOwnersDirty() { dirty_ = ownersDirty_ = true; }

    void reconcile();
    void resolveOwners();
    void reconcileCollider(Collider& c);
    void reconcileBody(RigidBody& b);
    void rebuildBodyShape(RigidBody& b);
    void addBodyToBullet(RigidBody& b);
    void removeBodyFromBullet(RigidBody& b);
    void addStandalone(Collider& c);
    void removeStandalone(Collider& c);
    void applyKinematicState(RigidBody& b);
    void dropPairs(std::uint64_t seq);
    void wakeTouching(const btCollisionObject* obj);

    // The collider behind a collision object of ours; `index` picks a child of
    // a body's compound (Bullet reports it in contact points and ray results).
    static Collider* colliderOf(const btCollisionObject* obj, int index);
    static bool onContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0,
                               int index0, const btCollisionObjectWrapper* w1, int part1,
                               int index1);
    struct RayCallback;
    // Short rays through our own grids; false when the ray needs Bullet's
    // broadphase after all.
    bool castShortRay(const btVector3& from, const btVector3& to, RayCallback& cb) const;
    void rebuildRayIndex() const;

    void pushMovedObjects(float dt);
    void pullBodies();
    void collectEvents();
    void dispatchEvents();

    Engine* engine_;
    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<Filter> filter_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    glm::vec3 gravity_{0.f, -kGravityMs2, 0.f};

    std::uint64_t nextSeq_ = 1;
    std::vector<RigidBody*> bodies_;    // creation order
    std::vector<Collider*> colliders_;  // creation order
    bool dirty_ = false;
    bool ownersDirty_ = false;
    bool stepping_ = false;
    std::uint64_t steps_ = 0;

    // Pairs overlapping (triggers) or touching (contacts) after the last step,
    // sorted by creation order.
    std::vector<PairKey> inside_, touching_;
    std::vector<Observation> observations_;
    std::vector<TriggerEvent> triggerEvents_;
    std::vector<ContactEvent> contactEvents_;

    std::unique_ptr<physics_internal::RayIndex> rays_;
};

}  // namespace nr
