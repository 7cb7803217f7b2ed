// Colliders: the shapes of the physics world.
//
// A collider belongs to the nearest RigidBody on its object or a parent and
// moves with it; without one it is static, and follows its object when code
// moves that. A trigger collider has no contact response: when another collider
// starts to overlap it, both sides' components get one onTriggerEnter naming
// the other side's object; none while it stays inside, a new one after it has
// left and come back. A trigger sees the colliders of bodies (triggers
// included); one that rides on a body also sees static colliders. A body's own
// colliders never touch each other.
//
// Calls go to the components of the collider's own object and, when different,
// of the object carrying its rigid body.
//
// Shapes are built from the fields below when the collider first enters the
// world, scaled by its object's world scale. Once it is in the world, call
// refresh() after changing a field, its scale, its place relative to its body,
// or the parent of its object (which may change the body it belongs to).
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "platform/core/object.h"
#include "platform/physics/internal/physics_link.h"

class btCollisionShape;
class btCollisionObject;

namespace nr {

class PhysicsWorld;
class RigidBody;

class Collider : public Component {
  public:
    ~Collider() override;

    bool isTrigger() const { return trigger_; }
    void setTrigger(bool trigger);
    // Friction coefficient (>= 0, default 0.6) and bounciness (0..1, default
    // 0). Two touching colliders use the average of theirs.
    float friction() const { return friction_; }
    void setFriction(float f);
    float restitution() const { return restitution_; }
    void setRestitution(float r);

    // The body this collider moves with (null for static colliders and before
    // the collider has been in a world).
    RigidBody* attachedRigidBody() const { return owner_; }
    // True while the collider takes part in the simulation.
    bool inWorld() const;
    // Rebuilds the shape from the current fields and placement and looks for
    // its body again.
    void refresh();

    void awake() override;
    void onEnable() override;
    void onDisable() override;

  protected:
    Collider();

    // The shape in the collider's frame, sizes multiplied by `scale` (the
    // object's world scale, positive); null when the fields make no shape (the
    // reason is logged).
    virtual std::unique_ptr<btCollisionShape> buildShape(glm::vec3 scale) const = 0;
    // Offset of the shape in the object's local frame (before scaling).
    virtual glm::vec3 shapeCenter() const { return glm::vec3(0.f); }
    // Mesh colliders never join a body.
    virtual bool alwaysStatic() const { return false; }

  private:
    friend class PhysicsWorld;
    friend class RigidBody;
    enum class Mode { None, InBody, Standalone };
    void attachToWorld();

    bool trigger_ = false;
    float friction_ = 0.6f;
    float restitution_ = 0.f;

    // World side.
    PhysicsWorld* world_ = nullptr;
    physics_internal::PhysicsLink link_;
    RigidBody* owner_ = nullptr;
    Mode mode_ = Mode::None;
    bool want_ = false;
    bool dirty_ = true;
    bool cycled_ = false;
    bool inBullet_ = false;
    bool warnedMeshOnBody_ = false;
    std::unique_ptr<btCollisionShape> shape_;  // when standing alone
    std::unique_ptr<btCollisionObject> object_;
    glm::vec3 offset_{0.f};  // scaled shape centre, in the object's rotated frame
    glm::vec3 placedPosition_{0.f};
    glm::quat placedRotation_{1.f, 0.f, 0.f, 0.f};
    // The object and its parents with their transform stamps when last
    // placed: as long as none changed, the collider has not moved (cheaper to
    // check each step than its world pose).
    struct PlacedLink {
        const Object* object = nullptr;
        std::uint64_t stamp = 0;
    };
    std::vector<PlacedLink> placedChain_;
};

// A box of `size` metres (full edge lengths) centred at `center`.
class BoxCollider : public Collider {
  public:
    explicit BoxCollider(glm::vec3 size = glm::vec3(1.f), glm::vec3 center = glm::vec3(0.f))
        : size(size), center(center) {}
    glm::vec3 size{1.f};
    glm::vec3 center{0.f};

  protected:
    std::unique_ptr<btCollisionShape> buildShape(glm::vec3 scale) const override;
    glm::vec3 shapeCenter() const override { return center; }
};

class SphereCollider : public Collider {
  public:
    explicit SphereCollider(float radius = 0.5f, glm::vec3 center = glm::vec3(0.f))
        : radius(radius), center(center) {}
    float radius = 0.5f;
    glm::vec3 center{0.f};

  protected:
    std::unique_ptr<btCollisionShape> buildShape(glm::vec3 scale) const override;
    glm::vec3 shapeCenter() const override { return center; }
};

// A capsule along the object's Y axis; height is the full length, caps
// included (a height below 2 × radius gives a sphere).
class CapsuleCollider : public Collider {
  public:
    explicit CapsuleCollider(float radius = 0.5f, float height = 2.f,
                             glm::vec3 center = glm::vec3(0.f))
        : radius(radius), height(height), center(center) {}
    float radius = 0.5f;
    float height = 2.f;
    glm::vec3 center{0.f};

  protected:
    std::unique_ptr<btCollisionShape> buildShape(glm::vec3 scale) const override;
    glm::vec3 shapeCenter() const override { return center; }
};

// The convex hull of points in the object's local frame (at least 4, not all
// in one plane).
class ConvexHullCollider : public Collider {
  public:
    explicit ConvexHullCollider(std::vector<glm::vec3> points = {}) : points(std::move(points)) {}
    std::vector<glm::vec3> points;

  protected:
    std::unique_ptr<btCollisionShape> buildShape(glm::vec3 scale) const override;
};

// A static triangle mesh (road, walls, terrain) in the object's local frame:
// three indices a triangle. Always static, also under a rigid body; it follows
// its object when code moves that. Triangles with an index out of range are
// skipped with a warning.
class MeshCollider : public Collider {
  public:
    MeshCollider() = default;
    MeshCollider(std::vector<glm::vec3> vertices, std::vector<std::uint32_t> indices)
        : vertices(std::move(vertices)), indices(std::move(indices)) {}
    std::vector<glm::vec3> vertices;
    std::vector<std::uint32_t> indices;
    // Replaces the mesh (and rebuilds it when in the world).
    void setMesh(std::vector<glm::vec3> vertices, std::vector<std::uint32_t> indices);

  protected:
    std::unique_ptr<btCollisionShape> buildShape(glm::vec3 scale) const override;
    bool alwaysStatic() const override { return true; }
};

}  // namespace nr
