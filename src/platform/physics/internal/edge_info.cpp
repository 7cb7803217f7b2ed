// Seam data for mesh colliders. Bullet's generator asks the mesh's tree for
// the triangles near each triangle and keeps those that share two vertices
// with it; here the triangles that share an edge are known beforehand (vertex
// pairs sorted by point), and each pair goes through the same arithmetic
// Bullet's generator does, written out here with the same operations in the
// same order, so the angles and flags come out to the bit. What has to hold
// for the answers to match is checked first:
//   - "shared" means closer than the map's vertex threshold; a mesh with two
//     distinct vertices that close is left to Bullet, so shared means equal;
//   - every edge has at most one neighbour, so the order in which neighbours
//     are taken cannot matter (each sets its own edge of the entry);
//   - the entries are added in triangle order, as Bullet's generator adds them.
#include "platform/physics/internal/edge_info.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <LinearMath/btQuaternion.h>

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
// threshold (Bullet would call them shared). Point ids are handed out in
// vertex order; only which vertices share an id matters.
bool mergePoints(Mesh& m, btScalar threshold) {
    const int n = static_cast<int>(m.points.size());
    struct Bits {
        std::uint32_t x, y, z;
        bool operator==(const Bits&) const = default;
    };
    auto bitsAt = [&](int v) {
        const btVector3& p = m.points[static_cast<std::size_t>(v)];
        return Bits{bitsOf(p.getX()), bitsOf(p.getY()), bitsOf(p.getZ())};
    };
    // Equal points through an open-addressed table of distinct points.
    std::size_t capacity = 16;
    while (capacity < 2 * static_cast<std::size_t>(n)) capacity *= 2;
    std::vector<int> table(capacity, -1);  // id of the distinct point in each slot
    std::vector<int> id(static_cast<std::size_t>(n));
    std::vector<int> distinct;  // one vertex per distinct point
    distinct.reserve(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) {
        const Bits b = bitsAt(v);
        std::size_t h = (b.x * 0x9E3779B1u) ^ (b.y * 0x85EBCA77u) ^ (b.z * 0xC2B2AE3Du);
        h = (h ^ (h >> 15)) & (capacity - 1);
        while (table[h] >= 0 && !(bitsAt(distinct[std::size_t(table[h])]) == b))
            h = (h + 1) & (capacity - 1);
        if (table[h] < 0) {
            table[h] = static_cast<int>(distinct.size());
            distinct.push_back(v);
        }
        id[std::size_t(v)] = table[h];
    }
    // Distinct points closer than the threshold: sweep along x, the points in
    // order of x (four counting passes over the bytes of x made sortable).
    const std::size_t nd = distinct.size();
    std::vector<std::pair<std::uint32_t, int>> byX(nd), spare(nd);
    for (std::size_t k = 0; k < nd; ++k) {
        std::uint32_t u;
        const float x = m.points[std::size_t(distinct[k])].getX();
        std::memcpy(&u, &x, sizeof u);
        u ^= (u >> 31) ? 0xFFFFFFFFu : 0x80000000u;
        byX[k] = {u, distinct[k]};
    }
    for (int shift = 0; shift < 32; shift += 8) {
        std::size_t start[257] = {};
        for (const auto& e : byX) ++start[((e.first >> shift) & 0xFFu) + 1];
        for (int i = 1; i < 257; ++i) start[i] += start[i - 1];
        for (const auto& e : byX) spare[start[(e.first >> shift) & 0xFFu]++] = e;
        byX.swap(spare);
    }
    const double reach = std::sqrt(static_cast<double>(threshold)) * 2.0 + 1e-6;
    for (std::size_t a = 0; a < nd; ++a) {
        const btVector3& pa = m.points[std::size_t(byX[a].second)];
        for (std::size_t b = a + 1; b < nd; ++b) {
            const btVector3& pb = m.points[std::size_t(byX[b].second)];
            if (static_cast<double>(pb.getX()) - pa.getX() > reach) break;
            if ((pa - pb).length2() < threshold) return false;
        }
    }
    m.shared.resize(m.tris.size());
    for (std::size_t t = 0; t < m.tris.size(); ++t)
        for (int k = 0; k < 3; ++k) m.shared[t][k] = id[std::size_t(m.tris[t][k])];
    return true;
}

// The neighbours of each triangle across its edges; false when an edge has
// more than one. Triangles with a repeated point have no area and take part
// in nothing (Bullet skips them too).
bool findNeighbours(const Mesh& m, std::vector<Neighbours>& out) {
    // An edge as its low and high point id, with its triangle, sorted by
    // (low, high) and then by triangle: two stable counting passes over the
    // point ids, high first, starting from triangle order.
    struct Edge {
        std::uint32_t low, high;
        int tri;
    };
    std::vector<Edge> edges, sorted;
    edges.reserve(m.shared.size() * 3);
    for (std::size_t t = 0; t < m.shared.size(); ++t) {
        const auto& s = m.shared[t];
        if (s[0] == s[1] || s[1] == s[2] || s[0] == s[2]) continue;
        for (int k = 0; k < 3; ++k) {
            const auto a = static_cast<std::uint32_t>(s[k]);
            const auto b = static_cast<std::uint32_t>(s[(k + 1) % 3]);
            edges.push_back({std::min(a, b), std::max(a, b), int(t)});
        }
    }
    sorted.resize(edges.size());
    std::vector<std::uint32_t> start(m.points.size() + 1);
    auto pass = [&](const std::vector<Edge>& from, std::vector<Edge>& to, auto key) {
        std::fill(start.begin(), start.end(), 0u);
        for (const Edge& e : from) ++start[key(e) + 1];
        for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        for (const Edge& e : from) to[start[key(e)]++] = e;
    };
    pass(edges, sorted, [](const Edge& e) { return e.high; });
    pass(sorted, edges, [](const Edge& e) { return e.low; });
    out.assign(m.shared.size(), Neighbours{});
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t j = i + 1;
        while (j < edges.size() && edges[j].low == edges[i].low && edges[j].high == edges[i].high)
            ++j;
        if (j - i > 2) return false;
        if (j - i == 2) {
            Neighbours& x = out[edges[i].tri];
            Neighbours& y = out[edges[i + 1].tri];
            // Three edges, one neighbour each: a fourth means a repeated triangle.
            if (x.count == 3 || y.count == 3) return false;
            x.tri[x.count++] = edges[i + 1].tri;
            y.tri[y.count++] = edges[i].tri;
        }
        i = j;
    }
    return true;
}

// Bullet's own arithmetic for one triangle A and one triangle B that may
// share an edge with it (btConnectivityProcessor::processTriangle): the same
// operations in the same order, so the angles come out to the bit. Shared
// corners are told by point id, which means what Bullet's distance test means
// once mergePoints has passed. False when the pair adds nothing to A's entry.
bool addSeam(const btVector3 (&a)[3], const std::array<int, 3>& aIds, const btVector3 (&b)[3],
             const std::array<int, 3>& bIds, const btTriangleInfoMap& map, btTriangleInfo& info) {
    // Degenerate triangles take part in nothing.
    if (((b[1] - b[0]).cross(b[2] - b[0])).length2() < map.m_equalVertexThreshold) return false;
    if (((a[1] - a[0]).cross(a[2] - a[0])).length2() < map.m_equalVertexThreshold) return false;
    int shared = 0;
    int sharedA[3] = {-1, -1, -1};
    int sharedB[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            if (aIds[i] == bIds[j]) {
                sharedA[shared] = i;
                sharedB[shared] = j;
                if (++shared >= 3) return false;
            }
    }
    if (shared != 2) return false;
    // The edge runs V2V0, not V0V2, so that the signs come out right.
    if (sharedA[0] == 0 && sharedA[1] == 2) {
        sharedA[0] = 2;
        sharedA[1] = 0;
        std::swap(sharedB[0], sharedB[1]);
    }
    const int sumA = sharedA[0] + sharedA[1];
    const int otherA = 3 - sumA;
    btVector3 edge(a[sharedA[1]] - a[sharedA[0]]);
    const int otherB = 3 - (sharedB[0] + sharedB[1]);
    const btVector3 tB[3] = {b[sharedB[1]], b[sharedB[0]], b[otherB]};
    btVector3 normalA = (a[1] - a[0]).cross(a[2] - a[0]);
    normalA.normalize();
    btVector3 normalB = (tB[1] - tB[0]).cross(tB[2] - tB[0]);
    normalB.normalize();
    edge.normalize();
    btVector3 edgeCrossA = edge.cross(normalA).normalize();
    if (edgeCrossA.dot(a[otherA] - a[sharedA[0]]) < 0) edgeCrossA *= -1;
    btVector3 edgeCrossB = edge.cross(normalB).normalize();
    if (edgeCrossB.dot(b[otherB] - b[sharedB[0]]) < 0) edgeCrossB *= -1;

    btVector3 calculatedEdge = edgeCrossA.cross(edgeCrossB);
    const btScalar len2 = calculatedEdge.length2();
    btScalar correctedAngle(0);
    bool isConvex = false;
    if (!(len2 < map.m_planarEpsilon)) {
        calculatedEdge.normalize();
        btVector3 calculatedNormalA = calculatedEdge.cross(edgeCrossA);
        calculatedNormalA.normalize();
        const btScalar angle2 =
            btAtan2(edgeCrossB.dot(calculatedNormalA), edgeCrossB.dot(edgeCrossA));
        const btScalar ang4 = SIMD_PI - angle2;
        isConvex = normalA.dot(edgeCrossB) < 0.;
        correctedAngle = isConvex ? ang4 : -ang4;
    }
    // Which side B's normal lies: A's normal turned about the edge.
    const btVector3 axis = sumA == 1 ? a[0] - a[1] : sumA == 2 ? a[2] - a[0] : a[1] - a[2];
    const btQuaternion orn(axis, -correctedAngle);
    const bool swapNormal = quatRotate(orn, normalA).dot(normalB) < 0;
    switch (sumA) {
        case 1:
            if (swapNormal) info.m_flags |= TRI_INFO_V0V1_SWAP_NORMALB;
            info.m_edgeV0V1Angle = -correctedAngle;
            if (isConvex) info.m_flags |= TRI_INFO_V0V1_CONVEX;
            break;
        case 2:
            if (swapNormal) info.m_flags |= TRI_INFO_V2V0_SWAP_NORMALB;
            info.m_edgeV2V0Angle = -correctedAngle;
            if (isConvex) info.m_flags |= TRI_INFO_V2V0_CONVEX;
            break;
        case 3:
            if (swapNormal) info.m_flags |= TRI_INFO_V1V2_SWAP_NORMALB;
            info.m_edgeV1V2Angle = -correctedAngle;
            if (isConvex) info.m_flags |= TRI_INFO_V1V2_CONVEX;
            break;
    }
    return true;
}

// Each triangle against its neighbours, in triangle order as Bullet's
// generator goes, each entry added when its first seam is found.
void fillMap(const Mesh& m, const std::vector<Neighbours>& neighbours, btTriangleInfoMap& map) {
    for (std::size_t t = 0; t < m.tris.size(); ++t) {
        const Neighbours& near = neighbours[t];
        if (near.count == 0) continue;
        const btVector3 a[3] = {m.points[m.tris[t][0]], m.points[m.tris[t][1]],
                                m.points[m.tris[t][2]]};
        btTriangleInfo info;
        bool any = false;
        for (int i = 0; i < near.count; ++i) {
            const auto n = static_cast<std::size_t>(near.tri[i]);
            const btVector3 b[3] = {m.points[m.tris[n][0]], m.points[m.tris[n][1]],
                                    m.points[m.tris[n][2]]};
            any = addSeam(a, m.shared[t], b, m.shared[n], map, info) || any;
        }
        if (any) map.insert(static_cast<int>(t), info);  // part 0: the hash is the index
    }
}

}  // namespace

void generateEdgeInfo(btBvhTriangleMeshShape& shape, btTriangleInfoMap& map) {
    lastFast = false;
    if (shape.getTriangleInfoMap()) return;
    btStridingMeshInterface* mi = shape.getMeshInterface();
    Mesh mesh;
    std::vector<Neighbours> neighbours;
    if (mi && readMesh(*mi, mesh) && mergePoints(mesh, map.m_equalVertexThreshold) &&
        findNeighbours(mesh, neighbours)) {
        fillMap(mesh, neighbours, map);
        shape.setTriangleInfoMap(&map);
        lastFast = true;
        return;
    }
    btGenerateInternalEdgeInfo(&shape, &map);
}

bool lastEdgeInfoWasFast() {
    return lastFast;
}

}  // namespace nr
