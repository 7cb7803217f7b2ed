// The physics world. Sections:
//   helpers      conversions, links, the pair filter, the material callback
//   set-up       world construction, registration of components
//   reconcile    what is in the Bullet world follows the components
//   the step     push moved objects, step, pull poses, collect and dispatch events
//   rays
#include "platform/physics/physics_world.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/log.h"
#include "platform/core/math.h"
#include "platform/physics/collider.h"
#include "platform/physics/internal/ray_index.h"
#include "platform/physics/rigid_body.h"

namespace nr {

using physics_internal::kLinkTag;
using physics_internal::PhysicsLink;

// ---- helpers -------------------------------------------------------------------

namespace {

constexpr float kMaxRayLength = 1.0e5f;  // metres; longer rays lose precision

glm::vec3 lossyScale(const Object& o) {
    const glm::mat4 m = o.localToWorld();
    return glm::vec3(glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])),
                     glm::length(glm::vec3(m[2])));
}

const PhysicsLink* linkOf(const btCollisionObject* o) {
    if (!o || o->getUserIndex() != kLinkTag) return nullptr;
    return static_cast<const PhysicsLink*>(o->getUserPointer());
}

bool isTriggerLink(const PhysicsLink* l) {
    return l && l->collider && l->collider->isTrigger();
}

// The object and its parents as they stand, to tell later whether any moved.
template <class Link>
void recordChain(const Object& o, std::vector<Link>& chain) {
    chain.clear();
    for (const Object* a = &o; a; a = a->parent()) chain.push_back({a, a->transformStamp()});
}

template <class Link>
bool chainUnchanged(const Object& o, const std::vector<Link>& chain) {
    std::size_t i = 0;
    for (const Object* a = &o; a; a = a->parent(), ++i) {
        if (i >= chain.size()) return false;
        const Link& l = chain[i];
        if (l.object != a || l.stamp != a->transformStamp()) return false;
    }
    return i == chain.size();
}

// A body's compound (not a trigger riding on it) that Bullet moves.
bool isDynamicLink(const PhysicsLink* l) {
    return l && !l->collider && l->body && !l->body->isKinematic();
}

}  // namespace

// Which pairs Bullet looks at: nothing between two static things and nothing
// within one body. Objects that are not ours keep Bullet's group/mask rule.
struct PhysicsWorld::Filter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const PhysicsLink* a = linkOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
        const PhysicsLink* b = linkOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
        if (!a || !b)
            return (p0->m_collisionFilterGroup & p1->m_collisionFilterMask) != 0 &&
                   (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) != 0;
        if (!a->body && !b->body) return false;
        if (a->body == b->body) return false;
        if ((a->host && a->host == b->body) || (b->host && b->host == a->body)) return false;
        return true;
    }
};

struct PhysicsWorld::Observation {
    PairKey key;
    const btCollisionObject* lo = nullptr;
    const btCollisionObject* hi = nullptr;
    bool trigger = false;
    bool start = false;   // meets the condition for a new entry or contact
    float impulse = 0.f;  // contacts: sum over the pair's points
    float rank = -std::numeric_limits<float>::infinity();  // of the point kept below
    glm::vec3 point{0.f};
    glm::vec3 normalLo{0.f, 1.f, 0.f};  // points towards the lo side
    int indexLo = -1, indexHi = -1;
};

struct PhysicsWorld::TriggerEvent {
    Handle<Collider> first, second;  // the entering side is called first
};

struct PhysicsWorld::ContactEvent {
    Handle<Collider> lo, hi;
    Collision forLo, forHi;
};

Collider* PhysicsWorld::colliderOf(const btCollisionObject* obj, int index) {
    const PhysicsLink* l = linkOf(obj);
    if (!l) return nullptr;
    if (l->collider) return l->collider;
    if (!l->body) return nullptr;
    const std::vector<Collider*>& kids = l->body->children_;
    if (kids.empty()) return nullptr;
    if (index < 0 || index >= static_cast<int>(kids.size())) index = 0;
    return kids[static_cast<std::size_t>(index)];
}

// Two touching colliders use the average of their friction and bounciness.
// Contacts on a mesh's inner edges get the surface normal (meshes are
// two-sided: walls are hit from either side).
bool PhysicsWorld::onContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0,
                                  int part0, int index0, const btCollisionObjectWrapper* w1,
                                  int part1, int index1) {
    constexpr int kTwoSided = BT_TRIANGLE_CONVEX_DOUBLE_SIDED | BT_TRIANGLE_CONCAVE_DOUBLE_SIDED;
    if (w1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1, kTwoSided);
    else if (w0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0, kTwoSided);
    const Collider* a = colliderOf(w0->getCollisionObject(), index0);
    const Collider* b = colliderOf(w1->getCollisionObject(), index1);
    if (!a && !b) return false;
    const float fa = a ? a->friction() : 0.6f, fb = b ? b->friction() : 0.6f;
    const float ra = a ? a->restitution() : 0.f, rb = b ? b->restitution() : 0.f;
    cp.m_combinedFriction = 0.5f * (fa + fb);
    cp.m_combinedRestitution = 0.5f * (ra + rb);
    return false;
}

// ---- set-up --------------------------------------------------------------------

namespace {
constexpr int kManifoldPool = 256;   // contact manifolds kept in Bullet's pool
constexpr int kAlgorithmPool = 256;  // pair algorithms kept in Bullet's pool
constexpr int kSolverBatch = 16;     // contact manifolds per solver batch, at least

// Bullet refreshes the bounds of every object every step, static ones too
// (their broadphase entries must be touched each step: that is what keeps
// the pair order the races were recorded with). A static collider's bounds
// (a plain collision object, not a body) only change with its transform or
// its shape, both of which bump its update revision, so they are worked out
// once and handed to the broadphase again as they were; everything else goes
// through Bullet's own refresh.
class StepWorld final : public btDiscreteDynamicsWorld {
  public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    void updateAabbs() override {
        BT_PROFILE("updateAabbs");
        kept_.resize(std::size_t(m_collisionObjects.size()));
        for (int i = 0; i < m_collisionObjects.size(); i++) {
            btCollisionObject* o = m_collisionObjects[i];
            if (!m_forceUpdateAllAabbs && !o->isActive()) continue;
            // Bodies (static or kinematic ones too) are moved through
            // setCenterOfMassTransform, which leaves the revision alone.
            if (!o->isStaticObject() ||
                o->getInternalType() != btCollisionObject::CO_COLLISION_OBJECT) {
                updateSingleAabb(o);
                continue;
            }
            Kept& k = kept_[std::size_t(i)];
            if (k.object != o || k.shape != o->getCollisionShape() ||
                k.revision != o->getUpdateRevisionInternal() ||
                k.threshold != gContactBreakingThreshold) {
                // As updateSingleAabb works them out for a static object.
                k.object = o;
                k.shape = o->getCollisionShape();
                k.revision = o->getUpdateRevisionInternal();
                k.threshold = gContactBreakingThreshold;
                k.shape->getAabb(o->getWorldTransform(), k.lo, k.hi);
                const btVector3 t(k.threshold, k.threshold, k.threshold);
                k.lo -= t;
                k.hi += t;
            }
            m_broadphasePairCache->setAabb(o->getBroadphaseHandle(), k.lo, k.hi, m_dispatcher1);
        }
    }
    // A removed object's memory may come back as another one: forget all.
    void removeCollisionObject(btCollisionObject* o) override {
        kept_.clear();
        btDiscreteDynamicsWorld::removeCollisionObject(o);
    }
    void removeRigidBody(btRigidBody* b) override {
        kept_.clear();
        btDiscreteDynamicsWorld::removeRigidBody(b);
    }

  private:
    struct Kept {
        const btCollisionObject* object = nullptr;
        const btCollisionShape* shape = nullptr;
        int revision = 0;
        btScalar threshold = 0;
        btVector3 lo{0, 0, 0}, hi{0, 0, 0};
    };
    std::vector<Kept> kept_;  // by the objects' place in the world's list
};
}  // namespace

PhysicsWorld::PhysicsWorld(Engine& engine)
    : engine_(&engine), rays_(std::make_unique<physics_internal::RayIndex>()) {
    // Bullet's default pools hold 4,096 contact manifolds and as many pair
    // algorithms, written through at start-up (about 4 MB); a race has a few
    // dozen at once, and past the pool Bullet allocates from the heap with
    // the same results.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = kManifoldPool;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = kAlgorithmPool;
    config_ = std::make_unique<btDefaultCollisionConfiguration>(pools);
    dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<StepWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                         config_.get());
    world_->setGravity(toBt(gravity_));
    // Bullet solves the contact islands in batches of at least this many
    // contact manifolds (its default 128); islands share no body, so the
    // batching leaves every result as it is. Small batches keep a crowd's
    // solver rows in the first-level cache through the solver's iterations.
    world_->getSolverInfo().m_minimumSolverBatchSize = kSolverBatch;
    filter_ = std::make_unique<Filter>();
    world_->getPairCache()->setOverlapFilterCallback(filter_.get());
    gContactAddedCallback = &PhysicsWorld::onContactAdded;
}

PhysicsWorld::~PhysicsWorld() {
    // Components may outlive the world: take their Bullet objects out and
    // forget them; they free their own objects later.
    for (RigidBody* b : bodies_) {
        if (b->inBullet_) removeBodyFromBullet(*b);
        b->world_ = nullptr;
    }
    for (Collider* c : colliders_) {
        if (c->inBullet_) removeStandalone(*c);
        c->world_ = nullptr;
    }
    world_->getPairCache()->setOverlapFilterCallback(nullptr);
}

void PhysicsWorld::registerBody(RigidBody& b) {
    b.link_.seq = nextSeq_++;
    b.link_.body = &b;
    bodies_.push_back(&b);
    markOwnersDirty();
}

void PhysicsWorld::unregisterBody(RigidBody& b) {
    if (b.inBullet_) removeBodyFromBullet(b);
    dropPairs(b.link_.seq);
    for (Collider* c : colliders_) {
        if (c->link_.host == &b) c->link_.host = nullptr;
        if (c->owner_ != &b) continue;
        if (c->inBullet_) {
            removeStandalone(*c);
            dropPairs(c->link_.seq);
        }
        c->owner_ = nullptr;
        c->link_.body = nullptr;
        c->mode_ = Collider::Mode::None;
        c->dirty_ = true;
    }
    std::erase(bodies_, &b);
    b.world_ = nullptr;
    markOwnersDirty();
}

void PhysicsWorld::registerCollider(Collider& c) {
    c.link_.seq = nextSeq_++;
    c.link_.collider = &c;
    colliders_.push_back(&c);
    markOwnersDirty();
}

void PhysicsWorld::unregisterCollider(Collider& c) {
    if (c.inBullet_) removeStandalone(c);
    dropPairs(c.link_.seq);
    if (c.owner_) {
        std::replace(c.owner_->children_.begin(), c.owner_->children_.end(), &c,
                     static_cast<Collider*>(nullptr));
        if (c.mode_ == Collider::Mode::InBody) c.owner_->shapeDirty_ = true;
    }
    std::erase(colliders_, &c);
    c.world_ = nullptr;
    markDirty();
}

void PhysicsWorld::setGravity(glm::vec3 g) {
    gravity_ = g;
    world_->setGravity(toBt(g));
    for (RigidBody* b : bodies_)
        if (b->inBullet_ && !b->kinematic_) {
            b->body_->setGravity(toBt(g));
            b->body_->activate(true);
        }
}

// ---- reconcile -----------------------------------------------------------------

void PhysicsWorld::sync() {
    if (stepping_ || !dirty_) return;
    reconcile();
}

void PhysicsWorld::reconcile() {
    dirty_ = false;
    if (ownersDirty_) {
        ownersDirty_ = false;
        resolveOwners();
    }
    for (RigidBody* b : bodies_) {
        b->want_ = b->isActiveAndEnabled() && !b->object().destroyPending();
        if (b->cycled_) {
            b->cycled_ = false;
            if (b->inBullet_) {
                removeBodyFromBullet(*b);
                dropPairs(b->link_.seq);
            }
        }
    }
    for (Collider* c : colliders_) reconcileCollider(*c);
    for (RigidBody* b : bodies_) reconcileBody(*b);
}

void PhysicsWorld::resolveOwners() {
    for (Collider* c : colliders_) {
        RigidBody* found = c->object().componentInParent<RigidBody>();
        if (found && found->world_ != this) found = nullptr;
        RigidBody* owner = c->alwaysStatic() ? nullptr : found;
        c->link_.host = c->alwaysStatic() ? found : nullptr;
        if (c->alwaysStatic() && found && !c->warnedMeshOnBody_) {
            c->warnedMeshOnBody_ = true;
            logWarn("mesh collider on '" + c->object().path() +
                    "' is under a rigid body but stays static; give moving bodies box, sphere, "
                    "capsule or convex hull colliders");
        }
        if (owner == c->owner_) continue;
        if (c->owner_) {
            std::replace(c->owner_->children_.begin(), c->owner_->children_.end(), c,
                         static_cast<Collider*>(nullptr));
            if (c->mode_ == Collider::Mode::InBody) c->owner_->shapeDirty_ = true;
        }
        if (c->inBullet_) {
            removeStandalone(*c);
            dropPairs(c->link_.seq);
        }
        c->owner_ = owner;
        c->link_.body = owner;
        c->mode_ = Collider::Mode::None;
        c->dirty_ = true;
    }
}

void PhysicsWorld::reconcileCollider(Collider& c) {
    using Mode = Collider::Mode;
    const bool want = c.isActiveAndEnabled() && !c.object().destroyPending();
    if (c.cycled_) {
        c.cycled_ = false;
        if (c.inBullet_) {
            removeStandalone(c);
            dropPairs(c.link_.seq);
        }
    }
    Mode desired = Mode::None;
    if (want) {
        if (c.owner_ && !c.trigger_)
            desired = Mode::InBody;
        else if (!c.owner_ || c.owner_->want_)
            desired = Mode::Standalone;
    }
    if (c.mode_ == Mode::InBody && (desired != Mode::InBody || c.dirty_))
        c.owner_->shapeDirty_ = true;
    if (desired == Mode::InBody && c.mode_ != Mode::InBody) c.owner_->shapeDirty_ = true;
    if (c.inBullet_ && (desired != Mode::Standalone || c.dirty_)) {
        removeStandalone(c);
        if (desired != Mode::Standalone) dropPairs(c.link_.seq);
    }
    // A disabled collider keeps its shape for when it comes back.
    if (desired == Mode::InBody && c.shape_) c.shape_.reset();
    if (desired == Mode::Standalone && (c.dirty_ || !c.shape_)) {
        const glm::vec3 scale = lossyScale(c.object());
        c.shape_ = c.buildShape(scale);
        c.offset_ = scale * c.shapeCenter();
    }
    c.mode_ = desired;
    c.dirty_ = false;
    if (desired == Mode::Standalone && !c.inBullet_ && c.shape_) addStandalone(c);
}

void PhysicsWorld::reconcileBody(RigidBody& b) {
    if (!b.want_) {
        if (b.inBullet_) {
            removeBodyFromBullet(b);
            dropPairs(b.link_.seq);
        }
        return;
    }
    if (!b.body_ || b.shapeDirty_) rebuildBodyShape(b);
    if (!b.inBullet_) addBodyToBullet(b);
}

void PhysicsWorld::rebuildBodyShape(RigidBody& b) {
    const bool wasIn = b.inBullet_;
    if (wasIn) removeBodyFromBullet(b);  // pairs are kept: the body stays where it was

    struct Part {
        std::unique_ptr<btCollisionShape> shape;
        btTransform local;
        Collider* collider;
        bool identity;
    };
    std::vector<Part> parts;
    const Object& bo = b.object();
    const glm::vec3 bp = bo.position();
    const glm::quat bq = bo.rotation();
    const glm::quat bqInv = glm::inverse(bq);
    for (Collider* c : colliders_) {
        if (c->owner_ != &b || c->mode_ != Collider::Mode::InBody) continue;
        const Object& co = c->object();
        const glm::vec3 scale = lossyScale(co);
        auto shape = c->buildShape(scale);
        if (!shape) continue;
        const glm::quat cq = co.rotation();
        const glm::vec3 centre = co.position() + cq * (scale * c->shapeCenter());
        glm::vec3 rel = bqInv * (centre - bp) - b.centerOfMass_;
        glm::quat relQ = glm::normalize(bqInv * cq);
        if (&co == &bo) relQ = glm::quat(1.f, 0.f, 0.f, 0.f);  // exact for the usual case
        if (&co == &bo && c->shapeCenter() == glm::vec3(0.f)) rel = -b.centerOfMass_;
        const bool identity = rel == glm::vec3(0.f) && relQ == glm::quat(1.f, 0.f, 0.f, 0.f);
        parts.push_back({std::move(shape), toBt(rel, relQ), c, identity});
    }

    // Keep the old shapes alive until the body has let go of them.
    auto oldShape = std::move(b.shape_);
    auto oldChildren = std::move(b.childShapes_);
    b.childShapes_.clear();
    b.children_.clear();
    if (parts.size() == 1 && parts[0].identity) {
        b.shape_ = std::move(parts[0].shape);
        b.children_.push_back(parts[0].collider);
    } else {
        auto compound =
            std::make_unique<btCompoundShape>(parts.size() > 4, static_cast<int>(parts.size()));
        for (Part& p : parts) {
            compound->addChildShape(p.local, p.shape.get());
            b.children_.push_back(p.collider);
            b.childShapes_.push_back(std::move(p.shape));
        }
        b.shape_ = std::move(compound);
    }

    const glm::vec3 inertia = b.localInertia();
    if (!b.body_) {
        btRigidBody::btRigidBodyConstructionInfo info(b.mass_, nullptr, b.shape_.get(),
                                                      toBt(inertia));
        b.body_ = std::make_unique<btRigidBody>(info);
        b.body_->setUserPointer(&b.link_);
        b.body_->setUserIndex(kLinkTag);
        if (!b.kinematic_) {
            b.body_->setLinearVelocity(toBt(b.pendingVelocity_));
            b.body_->setAngularVelocity(toBt(b.pendingAngular_));
        }
    } else {
        b.body_->setCollisionShape(b.shape_.get());
    }
    applyKinematicState(b);
    b.shapeDirty_ = false;
    if (wasIn) addBodyToBullet(b);
}

void PhysicsWorld::applyKinematicState(RigidBody& b) {
    btRigidBody& r = *b.body_;
    if (b.kinematic_) {
        r.setMassProps(0.f, btVector3(0, 0, 0));
        r.setLinearVelocity(btVector3(0, 0, 0));
        r.setAngularVelocity(btVector3(0, 0, 0));
        r.setCollisionFlags(r.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT |
                            btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    } else {
        r.setMassProps(b.mass_, toBt(b.localInertia()));
        r.setCollisionFlags((r.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT) |
                            btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    }
    r.updateInertiaTensor();
    r.clearForces();
}

void PhysicsWorld::addBodyToBullet(RigidBody& b) {
    const Object& o = b.object();
    const glm::vec3 p = o.position();
    const glm::quat q = o.rotation();
    b.body_->setCenterOfMassTransform(toBt(p + q * b.centerOfMass_, q));
    world_->addRigidBody(b.body_.get());
    if (!b.kinematic_) b.body_->setGravity(toBt(gravity_));
    b.noteOutsideHold();
    b.applyActivation();
    b.inBullet_ = true;
    b.syncedPosition_ = p;
    b.syncedRotation_ = q;
    b.dampingDt_ = -1.f;
    rays_->markDirty();
}

void PhysicsWorld::removeBodyFromBullet(RigidBody& b) {
    b.noteOutsideHold();
    world_->removeRigidBody(b.body_.get());
    b.inBullet_ = false;
    rays_->markDirty();
}

void PhysicsWorld::addStandalone(Collider& c) {
    if (!c.object_) {
        c.object_ = std::make_unique<btCollisionObject>();
        c.object_->setUserPointer(&c.link_);
        c.object_->setUserIndex(kLinkTag);
    }
    btCollisionObject& obj = *c.object_;
    obj.setCollisionShape(c.shape_.get());
    int flags =
        btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (c.trigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    obj.setCollisionFlags(flags);
    const Object& o = c.object();
    c.placedPosition_ = o.position();
    c.placedRotation_ = o.rotation();
    recordChain(o, c.placedChain_);
    const btTransform t =
        toBt(c.placedPosition_ + c.placedRotation_ * c.offset_, c.placedRotation_);
    obj.setWorldTransform(t);
    obj.setInterpolationWorldTransform(t);
    // A trigger keeps looking at sleeping bodies inside it.
    if (c.trigger_) obj.forceActivationState(DISABLE_DEACTIVATION);
    world_->addCollisionObject(&obj, btBroadphaseProxy::StaticFilter,
                               btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    c.inBullet_ = true;
    rays_->markDirty();
}

void PhysicsWorld::removeStandalone(Collider& c) {
    wakeTouching(c.object_.get());
    world_->removeCollisionObject(c.object_.get());
    c.inBullet_ = false;
    rays_->forget(c.shape_.get());
}

void PhysicsWorld::dropPairs(std::uint64_t seq) {
    auto has = [seq](const PairKey& k) { return k.lo == seq || k.hi == seq; };
    std::erase_if(inside_, has);
    std::erase_if(touching_, has);
}

void PhysicsWorld::wakeTouching(const btCollisionObject* obj) {
    const int n = dispatcher_->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        const btCollisionObject* other = m->getBody0() == obj   ? m->getBody1()
                                         : m->getBody1() == obj ? m->getBody0()
                                                                : nullptr;
        if (other) const_cast<btCollisionObject*>(other)->activate(true);
    }
}

// ---- the step ------------------------------------------------------------------

namespace {
struct Flag {
    explicit Flag(bool& f) : f(f) { f = true; }
    ~Flag() { f = false; }
    bool& f;
};
}  // namespace

void PhysicsWorld::onPhysicsStep(float dt) {
    if (!(dt > 0.f) || !std::isfinite(dt)) return;
    reconcile();  // every step: also catches state changes that came without a hook
    pushMovedObjects(dt);
    rays_->markMoversStale();  // the step moves them before the wheels' rays
    {
        Flag stepping(stepping_);
        world_->stepSimulation(dt, 0, dt);
    }
    ++steps_;
    pullBodies();
    collectEvents();
    dispatchEvents();
}

void PhysicsWorld::pushMovedObjects(float dt) {
    for (RigidBody* b : bodies_) {
        if (!b->inBullet_) continue;
        btRigidBody& r = *b->body_;
        const Object& o = b->object();
        const glm::vec3 p = o.position();
        const glm::quat q = o.rotation();
        if (p != b->syncedPosition_ || q != b->syncedRotation_) {
            // Moved by code: a jump, not a motion, so velocities stay as they are.
            r.setCenterOfMassTransform(toBt(p + q * b->centerOfMass_, q));
            r.activate(true);
            b->syncedPosition_ = p;
            b->syncedRotation_ = q;
        }
        b->applyDamping(dt);
        b->preLinear_ = toGlm(r.getLinearVelocity());
        b->preAngular_ = toGlm(r.getAngularVelocity());
        b->preCom_ = toGlm(r.getCenterOfMassPosition());
    }
    for (Collider* c : colliders_) {
        if (!c->inBullet_) continue;
        const Object& o = c->object();
        if (chainUnchanged(o, c->placedChain_)) continue;
        recordChain(o, c->placedChain_);
        const glm::vec3 p = o.position();
        const glm::quat q = o.rotation();
        if (p == c->placedPosition_ && q == c->placedRotation_) continue;
        c->placedPosition_ = p;
        c->placedRotation_ = q;
        const btTransform t = toBt(p + q * c->offset_, q);
        c->object_->setWorldTransform(t);
        c->object_->setInterpolationWorldTransform(t);
        if (!c->owner_) rays_->markDirty();
        if (!c->owner_ && !c->trigger_) wakeTouching(c->object_.get());
    }
}

void PhysicsWorld::pullBodies() {
    for (RigidBody* b : bodies_) {
        if (!b->inBullet_ || b->kinematic_ || !b->body_->isActive()) continue;
        const btTransform& t = b->body_->getWorldTransform();
        const glm::quat q = glm::normalize(toGlm(t.getRotation()));
        const glm::vec3 p = toGlm(t.getOrigin()) - q * b->centerOfMass_;
        Object& o = b->object();
        o.setPositionAndRotation(p, q);
        b->syncedPosition_ = o.position();
        b->syncedRotation_ = o.rotation();
    }
}

void PhysicsWorld::collectEvents() {
    observations_.clear();
    const int n = dispatcher_->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        const PhysicsLink* la = linkOf(m->getBody0());
        const PhysicsLink* lb = linkOf(m->getBody1());
        if (!la || !lb) continue;
        const bool swap = la->seq > lb->seq;
        Observation ob;
        ob.key = swap ? PairKey{lb->seq, la->seq} : PairKey{la->seq, lb->seq};
        ob.lo = swap ? m->getBody1() : m->getBody0();
        ob.hi = swap ? m->getBody0() : m->getBody1();
        ob.trigger = isTriggerLink(la) || isTriggerLink(lb);
        for (int k = 0; k < points; ++k) {
            const btManifoldPoint& pt = m->getContactPoint(k);
            const float d = pt.getDistance();
            const float imp = pt.getAppliedImpulse();
            float rank;
            if (ob.trigger) {
                if (d < 0.f) ob.start = true;  // a real overlap, not a near miss
                rank = -d;
            } else {
                if (d <= 0.f || imp > 0.f) ob.start = true;
                ob.impulse += imp;
                rank = imp;
            }
            if (rank > ob.rank) {
                ob.rank = rank;
                ob.point =
                    0.5f * (toGlm(pt.getPositionWorldOnA()) + toGlm(pt.getPositionWorldOnB()));
                // Bullet's normal points from body 1 towards body 0.
                ob.normalLo = swap ? -toGlm(pt.m_normalWorldOnB) : toGlm(pt.m_normalWorldOnB);
                ob.indexLo = swap ? pt.m_index1 : pt.m_index0;
                ob.indexHi = swap ? pt.m_index0 : pt.m_index1;
            }
        }
        observations_.push_back(ob);
    }
    std::stable_sort(observations_.begin(), observations_.end(),
                     [](const Observation& a, const Observation& b) { return a.key < b.key; });
    // A compound touches through one manifold per child: merge them per pair.
    std::size_t out = 0;
    for (std::size_t i = 0; i < observations_.size(); ++i) {
        if (out > 0 && observations_[out - 1].key == observations_[i].key) {
            Observation& into = observations_[out - 1];
            const Observation& from = observations_[i];
            into.start = into.start || from.start;
            into.impulse += from.impulse;
            if (from.rank > into.rank) {
                into.rank = from.rank;
                into.point = from.point;
                into.normalLo = from.normalLo;
                into.indexLo = from.indexLo;
                into.indexHi = from.indexHi;
            }
        } else {
            observations_[out++] = observations_[i];
        }
    }
    observations_.resize(out);

    std::vector<PairKey> inside, touching;
    for (const Observation& ob : observations_) {
        std::vector<PairKey>& was = ob.trigger ? inside_ : touching_;
        const bool before = std::binary_search(was.begin(), was.end(), ob.key);
        // Once in, a pair stays in while Bullet keeps any point for it.
        if (!before && !ob.start) continue;
        (ob.trigger ? inside : touching).push_back(ob.key);
        if (before) continue;
        Collider* lo = colliderOf(ob.lo, ob.indexLo);
        Collider* hi = colliderOf(ob.hi, ob.indexHi);
        if (!lo || !hi) continue;
        if (ob.trigger) {
            // The side that entered is called first.
            const bool loIsVolume = lo->isTrigger() && !hi->isTrigger();
            triggerEvents_.push_back(loIsVolume ? TriggerEvent{hi, lo} : TriggerEvent{lo, hi});
            continue;
        }
        const PhysicsLink* l0 = linkOf(ob.lo);
        const PhysicsLink* l1 = linkOf(ob.hi);
        if (!isDynamicLink(l0) && !isDynamicLink(l1)) continue;  // kinematic or static only
        auto velocityAt = [&](const PhysicsLink* l) {
            if (!isDynamicLink(l)) return glm::vec3(0.f);
            const RigidBody& b = *l->body;
            return b.preLinear_ + glm::cross(b.preAngular_, ob.point - b.preCom_);
        };
        const glm::vec3 rel = velocityAt(l1) - velocityAt(l0);  // hi as seen from lo
        ContactEvent e{lo, hi, {}, {}};
        e.forLo = Collision{&hi->object(), ob.point, ob.normalLo, ob.impulse, rel};
        e.forHi = Collision{&lo->object(), ob.point, -ob.normalLo, ob.impulse, -rel};
        contactEvents_.push_back(e);
    }
    inside_ = std::move(inside);
    touching_ = std::move(touching);
}

void PhysicsWorld::dispatchEvents() {
    if (triggerEvents_.empty() && contactEvents_.empty()) return;
    std::vector<TriggerEvent> triggers;
    std::vector<ContactEvent> contacts;
    triggers.swap(triggerEvents_);
    contacts.swap(contactEvents_);

    // A collider that left the world during dispatch (deactivated, disabled,
    // destroyed) neither gets nor causes further calls.
    auto present = [this](const Handle<Collider>& h) {
        const Collider* c = h.get();
        return c && c->world_ == this && c->isActiveAndEnabled() && !c->object().destroyPending();
    };
    // The components of the collider's object, then of its body's object.
    auto deliver = [&](const Handle<Collider>& self, const Handle<Collider>& other,
                       const auto& call) {
        if (!present(self) || !present(other)) return;
        Collider& c = *self.get();
        Object* targets[2] = {&c.object(), nullptr};
        if (c.owner_ && &c.owner_->object() != &c.object()) targets[1] = &c.owner_->object();
        for (Object* target : targets) {
            if (!target || target->destroyPending() || !target->activeInHierarchy()) continue;
            std::vector<Handle<Component>> receivers;
            receivers.reserve(target->components().size());
            for (const auto& comp : target->components()) receivers.emplace_back(comp.get());
            for (const Handle<Component>& h : receivers) {
                Component* comp = h.get();
                if (comp && comp->isActiveAndEnabled()) call(*comp);
            }
        }
    };
    for (const TriggerEvent& e : triggers) {
        deliver(e.first, e.second,
                [&](Component& comp) { comp.onTriggerEnter(e.second.get()->object()); });
        deliver(e.second, e.first,
                [&](Component& comp) { comp.onTriggerEnter(e.first.get()->object()); });
    }
    for (const ContactEvent& e : contacts) {
        deliver(e.lo, e.hi, [&](Component& comp) { comp.onCollision(e.forLo); });
        deliver(e.hi, e.lo, [&](Component& comp) { comp.onCollision(e.forHi); });
    }
}

// ---- rays ----------------------------------------------------------------------

struct PhysicsWorld::RayCallback : btCollisionWorld::RayResultCallback {
    RayCallback(std::uint32_t mask, bool hitTriggers, const RigidBody* ignore)
        : mask(mask), hitTriggers(hitTriggers), ignore(ignore) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const PhysicsLink* l = linkOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!l) return false;
        if (ignore && l->body == ignore) return false;
        if (l->collider) {
            if (l->collider->isTrigger() && !hitTriggers) return false;
            if (!(layerBit(l->collider->object().layer()) & mask)) return false;
        }
        return true;
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r,
                             bool normalInWorldSpace) override {
        const int index = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        Collider* c = colliderOf(r.m_collisionObject, index);
        // A body's children can sit on different layers.
        if (!c || !(layerBit(c->object().layer()) & mask)) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        collider = c;
        normal = normalInWorldSpace
                     ? r.m_hitNormalLocal
                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }

    std::uint32_t mask;
    bool hitTriggers;
    const RigidBody* ignore;
    Collider* collider = nullptr;
    btVector3 normal{0, 0, 0};
};

namespace {

// Hits on a mesh handed over as Bullet's own ray test against a triangle mesh
// hands them over: normal turned into the world, the triangle's number.
struct MeshRayBridge : btTriangleRaycastCallback {
    MeshRayBridge(const btVector3& from, const btVector3& to,
                  btCollisionWorld::RayResultCallback& result, const btCollisionObject* object)
        : btTriangleRaycastCallback(from, to, result.m_flags), result(result), object(object) {}

    btScalar reportHit(const btVector3& hitNormalLocal, btScalar hitFraction, int partId,
                       int triangleIndex) override {
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = partId;
        info.m_triangleIndex = triangleIndex;
        const btVector3 normalWorld = object->getWorldTransform().getBasis() * hitNormalLocal;
        btCollisionWorld::LocalRayResult r(object, &info, normalWorld, hitFraction);
        return result.addSingleResult(r, true);
    }

    btCollisionWorld::RayResultCallback& result;
    const btCollisionObject* object;
};

// A segment, set up once for many box tests.
struct Segment {
    Segment(const btVector3& from, const btVector3& to) : from(from) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(from[a], to[a]);
            hi[a] = std::max(from[a], to[a]);
            const btScalar d = to[a] - from[a];
            flat[a] = std::fabs(d) < btScalar(1e-12);
            inv[a] = flat[a] ? btScalar(0) : btScalar(1) / d;
        }
    }
    // Does the segment pass through the box (conservatively) before the
    // fraction maxT of its length?
    bool meets(const btVector3& boxLo, const btVector3& boxHi, btScalar maxT) const {
        for (int a = 0; a < 3; ++a)
            if (hi[a] < boxLo[a] || lo[a] > boxHi[a]) return false;
        btScalar t0 = 0, t1 = std::min(btScalar(1), maxT);
        for (int a = 0; a < 3; ++a) {
            if (flat[a]) continue;  // inside the slab: the bounds test said so
            btScalar u = (boxLo[a] - from[a]) * inv[a], v = (boxHi[a] - from[a]) * inv[a];
            if (u > v) std::swap(u, v);
            t0 = std::max(t0, u);
            t1 = std::min(t1, v);
            if (t0 > t1 + btScalar(1e-6)) return false;
        }
        return true;
    }
    btVector3 from;
    btScalar lo[3], hi[3], inv[3];
    bool flat[3];
};

// Can the segment from..to (world) meet the convex shape placed at t? False
// only when it passes the shape's own bounds, margin included, by more than a
// centimetre: Bullet's ray test against a convex shape reports a hit only
// within a millimetre of the shape and its margin, so a false here is a miss
// there too.
bool mayMeetConvex(const btConvexShape& shape, const btTransform& t, const btVector3& from,
                   const btVector3& to) {
    btTransform identity;
    identity.setIdentity();
    btVector3 lo, hi;
    shape.getAabb(identity, lo, hi);
    const btTransform toLocal = t.inverse();
    const btVector3 a = toLocal * from, b = toLocal * to;
    // Room for the rounding of coordinates far from the origin.
    const btScalar reach = std::max(from.length(), to.length()) + t.getOrigin().length();
    const btScalar tol = btScalar(0.01) + btScalar(1e-5) * reach;
    btScalar t0 = 0, t1 = 1;
    for (int k = 0; k < 3; ++k) {
        const btScalar l = lo[k] - tol, h = hi[k] + tol, d = b[k] - a[k];
        if (!std::isfinite(l) || !std::isfinite(h) || !std::isfinite(a[k]) || !std::isfinite(d))
            return true;
        if (std::fabs(d) < btScalar(1e-12)) {
            if (a[k] < l || a[k] > h) return false;
            continue;
        }
        btScalar u = (l - a[k]) / d, v = (h - a[k]) / d;
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1) return false;
    }
    return true;
}

// The same for a collision object: true unless every part of its shape is
// convex and the segment passes them all (other shapes: always true).
bool mayMeetShape(const btCollisionObject& obj, const btVector3& from, const btVector3& to) {
    const btCollisionShape* shape = obj.getCollisionShape();
    const btTransform& t = obj.getWorldTransform();
    if (shape->isConvex())
        return mayMeetConvex(*static_cast<const btConvexShape*>(shape), t, from, to);
    if (!shape->isCompound()) return true;
    const auto* compound = static_cast<const btCompoundShape*>(shape);
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        const btCollisionShape* child = compound->getChildShape(i);
        if (!child->isConvex()) return true;
        if (mayMeetConvex(*static_cast<const btConvexShape*>(child),
                          t * compound->getChildTransform(i), from, to))
            return true;
    }
    return false;
}

}  // namespace

void PhysicsWorld::rebuildRayIndex() const {
    std::vector<btCollisionObject*> statics, movers;
    for (const Collider* c : colliders_)
        if (c->inBullet_ && c->object_) (c->owner_ ? movers : statics).push_back(c->object_.get());
    for (const RigidBody* b : bodies_)
        if (b->inBullet_ && b->body_) movers.push_back(b->body_.get());
    rays_->rebuild(statics, movers);
}

bool PhysicsWorld::castShortRay(const btVector3& from, const btVector3& to, RayCallback& cb) const {
    if (rays_->dirty()) rebuildRayIndex();
    const Segment seg(from, to);
    const btVector3 lo(seg.lo[0], seg.lo[1], seg.lo[2]), hi(seg.hi[0], seg.hi[1], seg.hi[2]);
    const btCollisionObject* skip =
        cb.ignore && cb.ignore->inBullet_ ? cb.ignore->body_.get() : nullptr;
    return rays_->forEach(lo, hi, skip, [&](const physics_internal::RayIndex::Entry& e) {
        if (cb.m_closestHitFraction == btScalar(0)) return;
        btCollisionObject* obj = e.object;
        btBroadphaseProxy* proxy = obj->getBroadphaseHandle();
        if (!proxy || !seg.meets(e.lo, e.hi, cb.m_closestHitFraction) || !cb.needsCollision(proxy))
            return;
        if (e.mesh) {
            btVector3 a = from, b = to;
            if (!e.identity) {
                const btTransform toLocal = obj->getWorldTransform().inverse();
                a = toLocal * from;
                b = toLocal * to;
            }
            MeshRayBridge bridge(a, b, cb, obj);
            bridge.m_hitFraction = cb.m_closestHitFraction;
            // Only triangles before the nearest hit so far can matter.
            if (e.mesh->cast(a, a + (b - a) * cb.m_closestHitFraction, bridge)) return;
        }
        // Other shapes (cars' bodies, mostly): Bullet's own test, when the
        // ray comes near one of their parts at all; in a crowd most rays
        // that cross a neighbour's bounds pass beside its body.
        if (!mayMeetShape(*obj, from, to)) return;
        btTransform fromT, toT;
        fromT.setIdentity();
        fromT.setOrigin(from);
        toT.setIdentity();
        toT.setOrigin(to);
        btCollisionWorld::rayTestSingle(fromT, toT, obj, obj->getCollisionShape(),
                                        obj->getWorldTransform(), cb);
    });
}

PhysicsWorld::RayHit PhysicsWorld::raycast(glm::vec3 origin, glm::vec3 direction, float maxDistance,
                                           std::uint32_t layerMask, bool hitTriggers,
                                           const RigidBody* ignore) const {
    RayHit out;
    const float len = glm::length(direction);
    if (!(len > 1e-12f) || !std::isfinite(len) || !(maxDistance > 0.f) ||
        !std::isfinite(origin.x + origin.y + origin.z))
        return out;
    const_cast<PhysicsWorld*>(this)->sync();
    const glm::vec3 dir = direction / len;
    const float reach = std::min(maxDistance, kMaxRayLength);
    const std::uint32_t mask = layerMask == ~0u ? kDefaultRaycastLayers : layerMask;
    RayCallback cb(mask, hitTriggers, ignore);
    // The default sub-simplex cast is off by centimetres against large boxes,
    // which makes wheels on a big ground box jitter.
    cb.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    const btVector3 from = toBt(origin), to = toBt(origin + dir * reach);
    // Short rays (wheels, probes) through our own grids; nothing has been
    // tested when that declines.
    if (reach > physics_internal::RayIndex::kMaxLengthM || !castShortRay(from, to, cb))
        world_->rayTest(from, to, cb);
    if (!cb.collider) return out;
    out.hit = true;
    out.distance = cb.m_closestHitFraction * reach;
    out.point = origin + dir * out.distance;
    const float nl = cb.normal.length();
    out.normal = nl > 0.f ? toGlm(cb.normal) / nl : -dir;
    out.collider = cb.collider;
    out.object = &cb.collider->object();
    return out;
}

}  // namespace nr
