// Seam data for mesh colliders. Bullet's generator asks the mesh's tree for
// the triangles near each triangle and keeps those that share two vertices
// with it; here the triangles that share an edge are known beforehand, and
// Bullet's own generator is run against a stand-in shape that answers each
// query with exactly those neighbours. The angles and flags therefore come
// from Bullet's code itself, and what has to hold for the answers to match is
// checked first:
//   - "shared" means closer than the map's vertex threshold; a mesh with two
//     distinct vertices that close is left to Bullet, so shared means equal;
//   - every edge has at most one neighbour, so the order in which neighbours
//     are reported cannot matter;
//   - the generator queries triangle after triangle in index order (the box
//     of each query is checked against the triangle expected).
#include "platform/physics/internal/edge_info.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nr {

namespace {

bool lastFast = false;

std::uint32_t bitsOf(float f) {
    f += 0.f;  // -0 and +0 are the same point
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

struct Neighbours {
    int tri[3];
    int count = 0;
};

struct Mesh {
    std::vector<btVector3> points;           // scaled, one per vertex
    std::vector<std::array<int, 3>> tris;    // vertex indices
    std::vector<std::array<int, 3>> shared;  // the same with equal points merged
};

// Reads part 0 the way Bullet's generator does. False for layouts it does not
// handle (other index or vertex types, several parts).
bool readMesh(btStridingMeshInterface& mi, Mesh& m) {
    if (mi.getNumSubParts() != 1) return false;
    const unsigned char* vbase = nullptr;
    const unsigned char* ibase = nullptr;
    int nverts = 0, vstride = 0, nfaces = 0, istride = 0;
    PHY_ScalarType vtype, itype;
    mi.getLockedReadOnlyVertexIndexBase(&vbase, nverts, vtype, vstride, &ibase, istride, nfaces,
                                        itype, 0);
    bool ok = vtype == PHY_FLOAT && itype == PHY_INTEGER && nverts >= 0 && nfaces >= 0;
    if (ok) {
        const btVector3& s = mi.getScaling();
        m.points.resize(static_cast<std::size_t>(nverts));
        for (int v = 0; v < nverts; ++v) {
            const float* p = reinterpret_cast<const float*>(vbase + v * vstride);
            m.points[v] = btVector3(p[0] * s.getX(), p[1] * s.getY(), p[2] * s.getZ());
        }
        m.tris.resize(static_cast<std::size_t>(nfaces));
        for (int t = 0; t < nfaces && ok; ++t) {
            const int* i = reinterpret_cast<const int*>(ibase + t * istride);
            for (int k = 0; k < 3; ++k) {
                if (i[k] < 0 || i[k] >= nverts) ok = false;
                m.tris[t][k] = i[k];
            }
        }
    }
    mi.unLockReadOnlyVertexBase(0);
    return ok;
}

// Merges bitwise-equal points; false when two distinct points are within the
// threshold (Bullet would call them shared).
bool mergePoints(Mesh& m, btScalar threshold) {
    struct Key {
        std::uint32_t x, y, z;
        int vertex;
    };
    const int n = static_cast<int>(m.points.size());
    std::vector<Key> keys(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const btVector3& p = m.points[i];
        keys[i] = {bitsOf(p.getX()), bitsOf(p.getY()), bitsOf(p.getZ()), i};
    }
    auto samePoint = [](const Key& a, const Key& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    };
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        if (a.z != b.z) return a.z < b.z;
        return a.vertex < b.vertex;
    });
    std::vector<int> id(static_cast<std::size_t>(n));
    std::vector<int> distinct;  // one vertex per distinct point
    distinct.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        if (k == 0 || !samePoint(keys[k], keys[k - 1])) distinct.push_back(keys[k].vertex);
        id[keys[k].vertex] = static_cast<int>(distinct.size()) - 1;
    }
    // Distinct points closer than the threshold: sweep along x.
    std::vector<std::pair<float, int>> byX;
    byX.reserve(distinct.size());
    for (int v : distinct) byX.emplace_back(m.points[v].getX(), v);
    std::sort(byX.begin(), byX.end());
    const double reach = std::sqrt(static_cast<double>(threshold)) * 2.0 + 1e-6;
    for (std::size_t a = 0; a < byX.size(); ++a)
        for (std::size_t b = a + 1; b < byX.size(); ++b) {
            if (static_cast<double>(byX[b].first) - byX[a].first > reach) break;
            if ((m.points[byX[a].second] - m.points[byX[b].second]).length2() < threshold)
                return false;
        }
    m.shared.resize(m.tris.size());
    for (std::size_t t = 0; t < m.tris.size(); ++t)
        for (int k = 0; k < 3; ++k) m.shared[t][k] = id[m.tris[t][k]];
    return true;
}

// The neighbours of each triangle across its edges; false when an edge has
// more than one. Triangles with a repeated point have no area and take part
// in nothing (Bullet skips them too).
bool findNeighbours(const Mesh& m, std::vector<Neighbours>& out) {
    // An edge as (low point id << 32 | high point id), with its triangle.
    std::vector<std::pair<std::uint64_t, int>> edges;
    edges.reserve(m.shared.size() * 3);
    for (std::size_t t = 0; t < m.shared.size(); ++t) {
        const auto& s = m.shared[t];
        if (s[0] == s[1] || s[1] == s[2] || s[0] == s[2]) continue;
        for (int k = 0; k < 3; ++k) {
            const auto a = static_cast<std::uint32_t>(s[k]);
            const auto b = static_cast<std::uint32_t>(s[(k + 1) % 3]);
            edges.emplace_back(std::uint64_t(std::min(a, b)) << 32 | std::max(a, b), int(t));
        }
    }
    std::sort(edges.begin(), edges.end());
    out.assign(m.shared.size(), Neighbours{});
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t j = i + 1;
        while (j < edges.size() && edges[j].first == edges[i].first) ++j;
        if (j - i > 2) return false;
        if (j - i == 2) {
            Neighbours& x = out[edges[i].second];
            Neighbours& y = out[edges[i + 1].second];
            // Three edges, one neighbour each: a fourth means a repeated triangle.
            if (x.count == 3 || y.count == 3) return false;
            x.tri[x.count++] = edges[i + 1].second;
            y.tri[y.count++] = edges[i].second;
        }
        i = j;
    }
    return true;
}

// Stands in for the mesh during generation: each query gets the neighbours
// of the triangle it is about.
class NeighbourShape : public btBvhTriangleMeshShape {
  public:
    NeighbourShape(btStridingMeshInterface* mi, const Mesh& m,
                   const std::vector<Neighbours>& neighbours)
        : btBvhTriangleMeshShape(mi, true, false), mesh_(m), neighbours_(neighbours) {}

    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override {
        if (failed_) return;
        const std::size_t t = next_++;
        if (t >= mesh_.tris.size()) {
            failed_ = true;
            return;
        }
        btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
        for (int k = 0; k < 3; ++k) {
            lo.setMin(mesh_.points[mesh_.tris[t][k]]);
            hi.setMax(mesh_.points[mesh_.tris[t][k]]);
        }
        bool same = true;
        for (int k = 0; k < 3; ++k) same = same && lo[k] == aabbMin[k] && hi[k] == aabbMax[k];
        if (!same) {
            failed_ = true;
            return;
        }
        const Neighbours& near = neighbours_[t];
        for (int i = 0; i < near.count; ++i) {
            const int n = near.tri[i];
            btVector3 tri[3] = {mesh_.points[mesh_.tris[n][0]], mesh_.points[mesh_.tris[n][1]],
                                mesh_.points[mesh_.tris[n][2]]};
            callback->processTriangle(tri, 0, n);
        }
    }

    bool complete() const { return !failed_ && next_ == mesh_.tris.size(); }

  private:
    const Mesh& mesh_;
    const std::vector<Neighbours>& neighbours_;
    mutable std::size_t next_ = 0;
    mutable bool failed_ = false;
};

}  // namespace

void generateEdgeInfo(btBvhTriangleMeshShape& shape, btTriangleInfoMap& map) {
    lastFast = false;
    if (shape.getTriangleInfoMap()) return;
    btStridingMeshInterface* mi = shape.getMeshInterface();
    Mesh mesh;
    std::vector<Neighbours> neighbours;
    if (mi && readMesh(*mi, mesh) && mergePoints(mesh, map.m_equalVertexThreshold) &&
        findNeighbours(mesh, neighbours)) {
        // The stand-in's own bounds go unused; the mesh's are known already
        // and spare it a pass over every triangle (they are the same box, so
        // nothing that reads them later sees a difference).
        if (!mi->hasPremadeAabb())
            mi->setPremadeAabb(shape.getLocalAabbMin(), shape.getLocalAabbMax());
        NeighbourShape stand(mi, mesh, neighbours);
        btGenerateInternalEdgeInfo(&stand, &map);
        if (stand.complete()) {
            shape.setTriangleInfoMap(&map);
            lastFast = true;
            return;
        }
        map.clear();
    }
    btGenerateInternalEdgeInfo(&shape, &map);
}

bool lastEdgeInfoWasFast() {
    return lastFast;
}

}  // namespace nr
