// Mesh collider trees. Bullet's builder splits the triangles recursively at
// the mean of their centres on the axis where the centres spread most, and
// on every level reads each triangle's bounds back out of its quantised leaf
// (three divisions a corner) and quantises them again to grow the node. The
// tree only depends on those numbers, so here they are worked out once per
// triangle, with the same float operations in the same order, and each level
// of the split walks flat arrays. A node's bounds are the smallest of its
// leaves' requantised bounds and of the empty box Bullet starts from; that is
// the same as the smallest of its two children's, so they are taken from the
// children once both are built.
#include "platform/physics/internal/mesh_bvh.h"

#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btStridingMeshInterface.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace nr {

namespace {

// Part 0 of a mesh, locked for reading while this lives.
class LockedMesh {
  public:
    explicit LockedMesh(btStridingMeshInterface& mesh) : mesh_(mesh) {
        if (mesh.getNumSubParts() != 1) return;
        PHY_ScalarType vtype, itype;
        mesh.getLockedReadOnlyVertexIndexBase(&vbase_, nverts_, vtype, vstride_, &ibase_, istride_,
                                              nfaces_, itype, 0);
        locked_ = true;
        ok_ = vtype == PHY_FLOAT && itype == PHY_INTEGER && nverts_ > 0 && nfaces_ > 0;
        for (int t = 0; t < nfaces_ && ok_; ++t)
            for (int k = 0; k < 3; ++k)
                if (index(t, k) >= static_cast<unsigned>(nverts_)) ok_ = false;
    }
    ~LockedMesh() {
        if (locked_) mesh_.unLockReadOnlyVertexBase(0);
    }
    LockedMesh(const LockedMesh&) = delete;
    LockedMesh& operator=(const LockedMesh&) = delete;

    bool ok() const { return ok_; }
    int triangles() const { return nfaces_; }
    unsigned index(int t, int k) const {
        return reinterpret_cast<const unsigned*>(ibase_ + t * istride_)[k];
    }
    // Corner k of triangle t as the mesh interface hands it to callbacks.
    btVector3 corner(int t, int k) const {
        const float* p = reinterpret_cast<const float*>(vbase_ + index(t, k) * vstride_);
        const btVector3& s = mesh_.getScaling();
        return btVector3(p[0] * s.getX(), p[1] * s.getY(), p[2] * s.getZ());
    }

  private:
    btStridingMeshInterface& mesh_;
    const unsigned char* vbase_ = nullptr;
    const unsigned char* ibase_ = nullptr;
    int nverts_ = 0, vstride_ = 0, nfaces_ = 0, istride_ = 0;
    bool locked_ = false;
    bool ok_ = false;
};

// Fills the protected arrays of Bullet's tree.
class MeshBvh : public btOptimizedBvh {
  public:
    bool build(const LockedMesh& mesh, const btVector3& aabbMin, const btVector3& aabbMax);

  private:
    struct Bounds {
        unsigned short lo[3], hi[3];
    };
    void makeLeaves(const LockedMesh& mesh);
    Bounds buildTree(int start, int end);
    int splitAxis(int start, int end, btVector3& means) const;
    int splitIndex(int start, int end, int axis, btScalar value);
    void addSubtreeHeaders(int left, int right);

    // A leaf's place in the split: the centre of its unquantised bounds and
    // which leaf it is, kept in the order Bullet's in-place split leaves them.
    struct Centre {
        btScalar c[3];
        int leaf;
    };
    std::vector<btQuantizedBvhNode> leaves_;
    std::vector<Bounds> merged_;  // per leaf: its bounds unquantised and quantised again
    std::vector<Centre> order_;
    Bounds empty_{};  // the box a node starts from before its leaves are merged
};

void MeshBvh::makeLeaves(const LockedMesh& mesh) {
    const int n = mesh.triangles();
    leaves_.resize(static_cast<std::size_t>(n));
    merged_.resize(leaves_.size());
    order_.resize(leaves_.size());
    // Bullet pads a flat box to this size on each side.
    const btScalar minDimension = btScalar(0.002), minHalfDimension = btScalar(0.001);
    for (int t = 0; t < n; ++t) {
        btVector3 lo(btScalar(BT_LARGE_FLOAT), btScalar(BT_LARGE_FLOAT), btScalar(BT_LARGE_FLOAT));
        btVector3 hi(btScalar(-BT_LARGE_FLOAT), btScalar(-BT_LARGE_FLOAT),
                     btScalar(-BT_LARGE_FLOAT));
        for (int k = 0; k < 3; ++k) {
            const btVector3 p = mesh.corner(t, k);
            lo.setMin(p);
            hi.setMax(p);
        }
        for (int a = 0; a < 3; ++a)
            if (hi[a] - lo[a] < minDimension) {
                hi[a] = hi[a] + minHalfDimension;
                lo[a] = lo[a] - minHalfDimension;
            }
        btQuantizedBvhNode& leaf = leaves_[static_cast<std::size_t>(t)];
        quantize(&leaf.m_quantizedAabbMin[0], lo, 0);
        quantize(&leaf.m_quantizedAabbMax[0], hi, 1);
        leaf.m_escapeIndexOrTriangleIndex = t;  // part 0

        const btVector3 uLo = unQuantize(&leaf.m_quantizedAabbMin[0]);
        const btVector3 uHi = unQuantize(&leaf.m_quantizedAabbMax[0]);
        Bounds& m = merged_[static_cast<std::size_t>(t)];
        quantize(m.lo, uLo, 0);
        quantize(m.hi, uHi, 1);
        const btVector3 c = btScalar(0.5) * (uHi + uLo);
        order_[static_cast<std::size_t>(t)] = {{c[0], c[1], c[2]}, t};
    }
}

bool MeshBvh::build(const LockedMesh& mesh, const btVector3& aabbMin, const btVector3& aabbMax) {
    const int n = mesh.triangles();
    if (n < 1 || n >= (1 << (31 - MAX_NUM_PARTS_IN_BITS))) return false;
    setQuantizationValues(aabbMin, aabbMax);
    makeLeaves(mesh);
    quantize(empty_.lo, m_bvhAabbMax, 0);
    quantize(empty_.hi, m_bvhAabbMin, 1);

    m_quantizedContiguousNodes.resize(2 * n);
    m_curNodeIndex = 0;
    buildTree(0, n);
    // A tree smaller than a subtree gets one header for the whole.
    if (!m_SubtreeHeaders.size()) {
        btBvhSubtreeInfo& subtree = m_SubtreeHeaders.expand();
        subtree.setAabbFromQuantizeNode(m_quantizedContiguousNodes[0]);
        subtree.m_rootNodeIndex = 0;
        subtree.m_subtreeSize = m_quantizedContiguousNodes[0].isLeafNode()
                                    ? 1
                                    : m_quantizedContiguousNodes[0].getEscapeIndex();
    }
    m_subtreeHeaderCount = m_SubtreeHeaders.size();
    return true;
}

// The axis of largest variance of the centres, and their mean.
int MeshBvh::splitAxis(int start, int end, btVector3& means) const {
    const int count = end - start;
    const Centre* first = order_.data() + start;
    const Centre* last = order_.data() + end;
    btScalar sx = 0, sy = 0, sz = 0;
    for (const Centre* p = first; p != last; ++p) {
        sx += p->c[0];
        sy += p->c[1];
        sz += p->c[2];
    }
    means.setValue(sx, sy, sz);
    means *= btScalar(1.) / btScalar(count);
    const btScalar mx = means[0], my = means[1], mz = means[2];
    btScalar vx = 0, vy = 0, vz = 0;
    for (const Centre* p = first; p != last; ++p) {
        const btScalar dx = p->c[0] - mx, dy = p->c[1] - my, dz = p->c[2] - mz;
        vx += dx * dx;
        vy += dy * dy;
        vz += dz * dz;
    }
    btVector3 variance(vx, vy, vz);
    variance *= btScalar(1.) / (btScalar(count) - 1);
    return variance.maxAxis();
}

// Moves the leaves with centres above the value to the front, as Bullet's
// swap loop does, and picks the split (the middle when that is lopsided).
int MeshBvh::splitIndex(int start, int end, int axis, btScalar value) {
    Centre* o = order_.data();
    int split = start;
    for (int i = start; i < end; ++i)
        if (o[i].c[axis] > value) {
            std::swap(o[i], o[split]);
            ++split;
        }
    const int count = end - start;
    const int balanced = count / 3;
    if (split <= start + balanced || split >= end - 1 - balanced) split = start + (count >> 1);
    return split;
}

MeshBvh::Bounds MeshBvh::buildTree(int start, int end) {
    const int count = end - start;
    const int here = m_curNodeIndex;
    if (count == 1) {
        const int leaf = order_[static_cast<std::size_t>(start)].leaf;
        m_quantizedContiguousNodes[here] = leaves_[static_cast<std::size_t>(leaf)];
        ++m_curNodeIndex;
        Bounds b = empty_;
        const Bounds& m = merged_[static_cast<std::size_t>(leaf)];
        for (int a = 0; a < 3; ++a) {
            b.lo[a] = std::min(b.lo[a], m.lo[a]);
            b.hi[a] = std::max(b.hi[a], m.hi[a]);
        }
        return b;
    }
    btVector3 means;
    const int axis = splitAxis(start, end, means);
    const int split = splitIndex(start, end, axis, means[axis]);

    ++m_curNodeIndex;
    const int left = m_curNodeIndex;
    const Bounds a = buildTree(start, split);
    const int right = m_curNodeIndex;
    const Bounds b = buildTree(split, end);

    btQuantizedBvhNode& node = m_quantizedContiguousNodes[here];
    Bounds merged;
    for (int k = 0; k < 3; ++k) {
        merged.lo[k] = std::min(a.lo[k], b.lo[k]);
        merged.hi[k] = std::max(a.hi[k], b.hi[k]);
        node.m_quantizedAabbMin[k] = merged.lo[k];
        node.m_quantizedAabbMax[k] = merged.hi[k];
    }
    const int escape = m_curNodeIndex - here;
    if (escape * static_cast<int>(sizeof(btQuantizedBvhNode)) > MAX_SUBTREE_SIZE_IN_BYTES)
        addSubtreeHeaders(left, right);
    node.m_escapeIndexOrTriangleIndex = -escape;
    return merged;
}

// A header for each child small enough to be a subtree of its own.
void MeshBvh::addSubtreeHeaders(int left, int right) {
    for (int child : {left, right}) {
        const btQuantizedBvhNode& node = m_quantizedContiguousNodes[child];
        const int size = node.isLeafNode() ? 1 : node.getEscapeIndex();
        if (size * static_cast<int>(sizeof(btQuantizedBvhNode)) > MAX_SUBTREE_SIZE_IN_BYTES)
            continue;
        btBvhSubtreeInfo& subtree = m_SubtreeHeaders.expand();
        subtree.setAabbFromQuantizeNode(node);
        subtree.m_rootNodeIndex = child;
        subtree.m_subtreeSize = size;
    }
    m_subtreeHeaderCount = m_SubtreeHeaders.size();
}

}  // namespace

bool meshLocalAabb(btStridingMeshInterface& mi, btVector3& aabbMin, btVector3& aabbMax) {
    const LockedMesh mesh(mi);
    if (!mesh.ok()) return false;
    // Bullet asks for the supporting vertex along +axis and -axis: the first
    // corner, in triangle order, with the largest dot product (from -1e30),
    // among triangles that touch the +-1e30 box. The shape's margin is 0.
    const btScalar large = btScalar(BT_LARGE_FLOAT);
    btScalar bestHi[3] = {-large, -large, -large}, bestLo[3] = {-large, -large, -large};
    btScalar hi[3] = {0, 0, 0}, lo[3] = {0, 0, 0};
    for (int t = 0; t < mesh.triangles(); ++t) {
        const btVector3 p[3] = {mesh.corner(t, 0), mesh.corner(t, 1), mesh.corner(t, 2)};
        bool inside = true;
        for (int a = 0; a < 3 && inside; ++a)
            inside = !(btMin(btMin(p[0][a], p[1][a]), p[2][a]) > large) &&
                     !(btMax(btMax(p[0][a], p[1][a]), p[2][a]) < -large);
        if (!inside) continue;
        for (int a = 0; a < 3; ++a) {
            btVector3 up(0, 0, 0), down(0, 0, 0);
            up[a] = btScalar(1.);
            down[a] = btScalar(-1.);
            for (int k = 0; k < 3; ++k) {
                const btScalar dUp = up.dot(p[k]);
                if (dUp > bestHi[a]) {
                    bestHi[a] = dUp;
                    hi[a] = p[k][a];
                }
                const btScalar dDown = down.dot(p[k]);
                if (dDown > bestLo[a]) {
                    bestLo[a] = dDown;
                    lo[a] = p[k][a];
                }
            }
        }
    }
    const btScalar margin = btScalar(0.);
    aabbMin.setValue(lo[0] - margin, lo[1] - margin, lo[2] - margin);
    aabbMax.setValue(hi[0] + margin, hi[1] + margin, hi[2] + margin);
    return true;
}

std::unique_ptr<btOptimizedBvh> buildMeshBvh(btStridingMeshInterface& mi, const btVector3& aabbMin,
                                             const btVector3& aabbMax) {
    const LockedMesh mesh(mi);
    if (!mesh.ok()) return nullptr;
    auto bvh = std::make_unique<MeshBvh>();
    if (!bvh->build(mesh, aabbMin, aabbMax)) return nullptr;
    return bvh;
}

}  // namespace nr
