// Colliders: component side and the Bullet shapes built from their fields.
#include "platform/physics/collider.h"

#include <LinearMath/btConvexHullComputer.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/internal/edge_info.h"
#include "platform/physics/internal/mesh_bvh.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"

namespace nr {

namespace {

constexpr float kMinExtent = 0.0005f;  // metres; smaller sizes are raised to this
constexpr float kHullMargin = 0.04f;   // Bullet's default skin, taken out of the hull

// Makes a size usable: a mirrored scale of -2 counts as 2, and NaN or infinity becomes 0, which
// the shape builders then raise to kMinExtent or treat as no length.
float sane(float v) {
    return std::isfinite(v) ? std::fabs(v) : 0.f;
}

std::string where(const Collider& c) {
    return "'" + c.object().path() + "'";
}

// A triangle mesh that owns its vertex and index arrays, its tree and its
// edge data. The storage base is built before the Bullet shape that reads it
// and dies after it. The bounds and the tree are our own build of exactly
// what the shape would make for itself; when the builder declines, the shape
// makes them.
struct MeshStorage {
    // The Bullet array keeps raw pointers into the two vectors and copies nothing, so they must
    // not be resized afterwards. It reads the members, not the moved-from parameters, which works
    // because vertices and indices are declared before it. If no bounds can be found, bvh stays
    // null.
    MeshStorage(std::vector<btScalar> v, std::vector<int> i)
        : vertices(std::move(v)),
          indices(std::move(i)),
          array(static_cast<int>(indices.size() / 3), indices.data(), 3 * sizeof(int),
                static_cast<int>(vertices.size() / 3), vertices.data(), 3 * sizeof(btScalar)) {
        btVector3 lo, hi;
        if (meshLocalAabb(array, lo, hi)) {
            array.setPremadeAabb(lo, hi);
            bvh = buildMeshBvh(array, lo, hi);
        }
    }
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    btTriangleIndexVertexArray array;
    std::unique_ptr<btOptimizedBvh> bvh;
    btTriangleInfoMap edges;
};

class OwnedMeshShape : private MeshStorage, public btBvhTriangleMeshShape {
  public:
    // MeshStorage is listed first among the bases, so array and bvh are ready when the Bullet
    // shape is constructed. Bullet builds its own tree only when bvh is null; a tree handed over
    // with setOptimizedBvh stays owned by the storage.
    OwnedMeshShape(std::vector<btScalar> v, std::vector<int> i)
        : MeshStorage(std::move(v), std::move(i)),
          btBvhTriangleMeshShape(&array, true, /*buildBvh=*/!bvh) {
        if (bvh) setOptimizedBvh(bvh.get());
        // Lets contacts on the seams between triangles push straight out of
        // the surface instead of kicking bodies sideways.
        generateEdgeInfo(*this, edges);
    }
};

}  // namespace

// ---- component side ----------------------------------------------------------

Collider::Collider() {
    link_.collider = this;
}

Collider::~Collider() {
    if (world_) world_->unregisterCollider(*this);
}

// Called from both awake() and onEnable(): the first call that finds a physics world registers the
// collider, and later ones only mark the world dirty. If there is no world yet, world_ stays null
// and the next call tries again.
void Collider::attachToWorld() {
    if (!world_) {
        world_ = engine().system<PhysicsWorld>();
        if (world_) world_->registerCollider(*this);
    }
    if (world_) world_->markDirty();
}

void Collider::awake() {
    attachToWorld();
}

void Collider::onEnable() {
    attachToWorld();
}

void Collider::onDisable() {
    // onEnable() does not clear this flag, so switching off and on again still leaves a trace.
    cycled_ = true;
    if (world_) world_->markDirty();
}

void Collider::setTrigger(bool trigger) {
    if (trigger_ == trigger) return;
    trigger_ = trigger;
    dirty_ = true;
    if (world_) world_->markDirty();
}

void Collider::setFriction(float f) {
    // Negative and non-finite values become 0; there is no upper limit.
    friction_ = std::isfinite(f) ? std::max(f, 0.f) : 0.f;
}

void Collider::setRestitution(float r) {
    // The finite check comes first because clamp would let NaN through. Infinity therefore gives
    // 0, not 1.
    restitution_ = std::isfinite(r) ? std::clamp(r, 0.f, 1.f) : 0.f;
}

void Collider::refresh() {
    dirty_ = true;
    if (world_) world_->markOwnersDirty();
}

bool Collider::inWorld() const {
    // Inside a body the collider has no Bullet object of its own to ask about, so the body answers
    // for it.
    if (mode_ == Mode::InBody) return owner_ && owner_->inWorld();
    return mode_ == Mode::Standalone && inBullet_;
}

void MeshCollider::setMesh(std::vector<glm::vec3> v, std::vector<std::uint32_t> i) {
    vertices = std::move(v);
    indices = std::move(i);
    refresh();
}

// ---- shapes ------------------------------------------------------------------

std::unique_ptr<btCollisionShape> BoxCollider::buildShape(glm::vec3 scale) const {
    // Bullet takes half lengths: size 2 at scale 3 gives 3, and a size of 0 gives 0.0005 instead
    // of a degenerate box.
    btVector3 half(std::max(sane(size.x * scale.x) * 0.5f, kMinExtent),
                   std::max(sane(size.y * scale.y) * 0.5f, kMinExtent),
                   std::max(sane(size.z * scale.z) * 0.5f, kMinExtent));
    auto box = std::make_unique<btBoxShape>(half);
    // The margin lies inside the box; keep it smaller than thin boxes.
    const btScalar thinnest = half[half.minAxis()];
    // A half-thickness of 0.02 caps the margin at 0.01. Bullet adjusts the inner box when the
    // margin changes, so the outer size stays the same.
    box->setMargin(std::min<btScalar>(box->getMargin(), thinnest * 0.5f));
    return box;
}

std::unique_ptr<btCollisionShape> SphereCollider::buildShape(glm::vec3 scale) const {
    // A sphere cannot be stretched, so the largest axis wins: radius 0.5 at scale (1, 2, 3) gives
    // 1.5.
    const float s = std::max({sane(scale.x), sane(scale.y), sane(scale.z)});
    return std::make_unique<btSphereShape>(std::max(sane(radius) * s, kMinExtent));
}

std::unique_ptr<btCollisionShape> CapsuleCollider::buildShape(glm::vec3 scale) const {
    const float r = std::max(sane(radius) * std::max(sane(scale.x), sane(scale.z)), kMinExtent);
    const float h = sane(height) * sane(scale.y);
    // Bullet's capsule height is only the distance between the cap centres, so both caps are taken
    // off: radius 0.5 and height 2 leave 1. A height below the two radii would go negative and is
    // held at 0, a sphere.
    return std::make_unique<btCapsuleShape>(r, std::max(h - 2.f * r, 0.f));
}

std::unique_ptr<btCollisionShape> ConvexHullCollider::buildShape(glm::vec3 scale) const {
    std::vector<btScalar> coords;
    coords.reserve(points.size() * 3);
    for (const glm::vec3& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        coords.push_back(p.x * std::fabs(scale.x));
        coords.push_back(p.y * std::fabs(scale.y));
        coords.push_back(p.z * std::fabs(scale.z));
    }
    const int count = static_cast<int>(coords.size() / 3);
    // Counts the finite points only. Points in one plane are not detected here, only too few of
    // them.
    if (count < 4) {
        logWarn("convex hull collider on " + where(*this) + " has " + std::to_string(count) +
                " usable points; it needs at least 4 not in one plane, so it has no shape");
        return nullptr;
    }
    // Shrink the hull by Bullet's margin so that hull plus margin is the shape
    // the points describe.
    btConvexHullComputer hull;
    // The last argument limits the shrinking to a quarter of the distance from the hull's centre
    // to its nearest face. A cube with 0.2 m edges has 0.1 there, so it shrinks by 0.025 instead
    // of 0.04. The result is the amount really used, negative when nothing is left of the hull.
    const btScalar shrunk =
        hull.compute(coords.data(), 3 * sizeof(btScalar), count, kHullMargin, 0.25f);
    auto shape = std::make_unique<btConvexHullShape>();
    if (hull.vertices.size() >= 4 && shrunk >= 0.f) {
        for (int i = 0; i < hull.vertices.size(); ++i) shape->addPoint(hull.vertices[i], false);
        // The margin must equal the amount taken off, not kHullMargin, or small hulls would come
        // out too large.
        shape->setMargin(shrunk);
    } else {
        // Without a usable shrunken hull, the scaled points go in as they are, with a margin small
        // enough to hardly enlarge them.
        for (int i = 0; i < count; ++i)
            shape->addPoint(btVector3(coords[3 * i], coords[3 * i + 1], coords[3 * i + 2]), false);
        shape->setMargin(kMinExtent);
    }
    // addPoint was told not to update the bounds each time, so they are computed once here. This
    // has to follow setMargin, because the bounds include the margin.
    shape->recalcLocalAabb();
    // Derives the faces from the points, so the points must be final by now.
    shape->initializePolyhedralFeatures();
    return shape;
}

std::unique_ptr<btCollisionShape> MeshCollider::buildShape(glm::vec3 scale) const {
    std::vector<btScalar> v;
    v.reserve(vertices.size() * 3);
    for (const glm::vec3& p : vertices) {
        // A bad coordinate becomes 0 and its vertex stays, unlike in the hull: dropping it would
        // shift the later vertices away from their indices.
        v.push_back(std::isfinite(p.x) ? p.x * scale.x : 0.f);
        v.push_back(std::isfinite(p.y) ? p.y * scale.y : 0.f);
        v.push_back(std::isfinite(p.z) ? p.z * scale.z : 0.f);
    }
    std::vector<int> idx;
    idx.reserve(indices.size());
    std::size_t skipped = 0;
    // Rounds down to whole triangles: 7 indices give 6, and the last one is ignored.
    const std::size_t whole = indices.size() / 3 * 3;
    for (std::size_t t = 0; t < whole; t += 3) {
        const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        // Checked before the casts to int, since Bullet would read the vertex array at these
        // positions.
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) {
            ++skipped;
            continue;
        }
        idx.push_back(static_cast<int>(a));
        idx.push_back(static_cast<int>(b));
        idx.push_back(static_cast<int>(c));
    }
    if (skipped)
        logWarn("mesh collider on " + where(*this) + ": skipped " + std::to_string(skipped) +
                " triangle(s) with an index beyond its " + std::to_string(vertices.size()) +
                " vertices");
    if (whole != indices.size())
        logWarn("mesh collider on " + where(*this) + ": " + std::to_string(indices.size()) +
                " indices is not a multiple of 3; the last " +
                std::to_string(indices.size() - whole) + " are ignored");
    // Tested after the filtering, so a mesh whose triangles were all skipped also ends here.
    if (idx.empty()) {
        logWarn("mesh collider on " + where(*this) + " has no triangles, so it has no shape");
        return nullptr;
    }
    return std::make_unique<OwnedMeshShape>(std::move(v), std::move(idx));
}

}  // namespace nr
