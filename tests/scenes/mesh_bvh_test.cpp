// The mesh colliders' tree and bounds: ours must be what Bullet builds, every
// node, subtree header and quantisation number bit for bit, on every career
// track and on small meshes that stress the split (ties, flat boxes, one
// triangle, many equal triangles); layouts our builder does not read are left
// to Bullet.
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/internal/mesh_bvh.h"
#include "scenes/game_data.h"
#include "scenes/track_geometry.h"

using namespace nitro::scenes;

namespace {

// Builds each mesh twice, once for Bullet's own triangle mesh shape and once for nr::meshLocalAabb
// and nr::buildMeshBvh, and compares the two results byte by byte. The bounds come first, because
// the tree builder takes them as input; nodes, subtree headers and the serialised form follow. The
// triangle array keeps pointers into the two vectors beside it, so their owner must outlive a
// shape built on it and the vectors must not grow afterwards.
struct Mesh {
    std::vector<btScalar> v;
    std::vector<int> i;
    std::unique_ptr<btTriangleIndexVertexArray> array;
};

std::unique_ptr<Mesh> makeMesh(const std::vector<glm::vec3>& v,
                               const std::vector<std::uint32_t>& idx) {
    auto m = std::make_unique<Mesh>();
    for (const glm::vec3& p : v) m->v.insert(m->v.end(), {p.x, p.y, p.z});
    for (std::uint32_t k : idx) m->i.push_back(static_cast<int>(k));
    // The counts are triangles and vertices, not scalars: the two-triangle case has 6 indices and
    // 12 coordinates, which gives 2 and 4. The pointers are taken only now that both vectors have
    // their final size.
    m->array = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(m->i.size() / 3), m->i.data(), 3 * sizeof(int),
        static_cast<int>(m->v.size() / 3), m->v.data(), 3 * sizeof(btScalar));
    return m;
}

bool sameBits(const btVector3& a, const btVector3& b) {
    // Bytes are compared because == would take 0 and -0 for equal. The fourth scalar of btVector3
    // is left out, as it is no part of a bound.
    return std::memcmp(&a[0], &b[0], 3 * sizeof(btScalar)) == 0;
}

// Everything a tree holds, as Bullet writes it out (quantisation, node count,
// traversal mode, nodes, subtree headers), into a zeroed buffer.
std::vector<unsigned char> written(btOptimizedBvh& bvh) {
    // The 16 spare bytes let the start move up to a 16 byte boundary, and the zero fill makes
    // bytes that serialize leaves alone equal for both trees.
    std::vector<unsigned char> out(bvh.calculateSerializeBufferSize() + 16, 0);
    void* p = out.data();
    std::size_t room = out.size();
    void* aligned = std::align(16, out.size() - 16, p, room);
    bvh.serialize(aligned, static_cast<unsigned>(out.size() - 16), false);
    const std::size_t skip = static_cast<unsigned char*>(aligned) - out.data();
    // Cutting skip bytes from the front and 16 - skip from the back leaves exactly the serialised
    // size: with a skip of 8, eight bytes go at each end.
    return std::vector<unsigned char>(out.begin() + static_cast<std::ptrdiff_t>(skip),
                                      out.end() - static_cast<std::ptrdiff_t>(16 - skip));
}

void expectSameAsBullet(const std::vector<glm::vec3>& v, const std::vector<std::uint32_t>& idx,
                        const std::string& what) {
    auto refMesh = makeMesh(v, idx);
    btBvhTriangleMeshShape ref(refMesh->array.get(), true);
    auto mesh = makeMesh(v, idx);
    btVector3 lo, hi;
    // A failed ASSERT leaves only this helper, so the caller still goes on to its next mesh.
    ASSERT_TRUE(nr::meshLocalAabb(*mesh->array, lo, hi)) << what;
    EXPECT_TRUE(sameBits(lo, ref.getLocalAabbMin())) << what << ": lower bound";
    EXPECT_TRUE(sameBits(hi, ref.getLocalAabbMax())) << what << ": upper bound";
    auto ours = nr::buildMeshBvh(*mesh->array, lo, hi);
    ASSERT_TRUE(ours) << what << ": left to Bullet";
    btOptimizedBvh& theirs = *ref.getOptimizedBvh();
    ASSERT_TRUE(ours->isQuantized());

    const QuantizedNodeArray& a = ours->getQuantizedNodeArray();
    const QuantizedNodeArray& b = theirs.getQuantizedNodeArray();
    ASSERT_EQ(a.size(), b.size()) << what;
    // Both loops share this count, so five differing nodes also silence the header loop and a
    // wrong tree does not flood the log.
    int mismatches = 0;
    for (int k = 0; k < a.size() && mismatches < 5; ++k)
        if (std::memcmp(&a[k], &b[k], sizeof(btQuantizedBvhNode)) != 0) {
            ADD_FAILURE() << what << ": node " << k << " of " << a.size() << " differs";
            ++mismatches;
        }
    const BvhSubtreeInfoArray& ha = ours->getSubtreeInfoArray();
    const BvhSubtreeInfoArray& hb = theirs.getSubtreeInfoArray();
    ASSERT_EQ(ha.size(), hb.size()) << what;
    // The 12 bytes compared are the six 16 bit minimum and maximum values, which lie side by side.
    // The header's padding is skipped, since it says nothing about the tree.
    for (int k = 0; k < ha.size() && mismatches < 5; ++k)
        if (std::memcmp(ha[k].m_quantizedAabbMin, hb[k].m_quantizedAabbMin, 6 * 2) != 0 ||
            ha[k].m_rootNodeIndex != hb[k].m_rootNodeIndex ||
            ha[k].m_subtreeSize != hb[k].m_subtreeSize) {
            ADD_FAILURE() << what << ": subtree header " << k << " differs";
            ++mismatches;
        }
    EXPECT_TRUE(written(*ours) == written(theirs)) << what << ": written trees differ";
}

// A grid of quads, rows along z, with a height per column.
void grid(int cols, int rows, float step, std::vector<glm::vec3>& v,
          std::vector<std::uint32_t>& idx, float (*height)(int, int)) {
    // Indices count from 0, so v must be empty on entry. With one column, the vertex at x 1, z 2
    // is number 2 * 2 + 1 = 5.
    for (int z = 0; z <= rows; ++z)
        for (int x = 0; x <= cols; ++x)
            v.push_back({float(x) * step, height(x, z), float(z) * step});
    const auto at = [cols](int x, int z) { return std::uint32_t(z * (cols + 1) + x); };
    for (int z = 0; z < rows; ++z)
        for (int x = 0; x < cols; ++x) {
            idx.insert(idx.end(), {at(x, z), at(x, z + 1), at(x + 1, z)});
            idx.insert(idx.end(), {at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
        }
}

}  // namespace

TEST(MeshBvh, SmallMeshesMatchBulletBitForBit) {
    struct Case {
        const char* what;
        std::vector<glm::vec3> v;
        std::vector<std::uint32_t> idx;
    };
    std::vector<Case> cases;
    cases.push_back({"one triangle", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}});
    cases.push_back(
        {"two triangles", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {0, 1, 2, 1, 3, 2}});
    {
        Case c{"flat strip (boxes padded on y)", {}, {}};
        grid(1, 300, 2.f, c.v, c.idx, [](int, int) { return 0.f; });
        cases.push_back(std::move(c));
    }
    {
        Case c{"hilly grid", {}, {}};
        // At x 2, z 3 the first term is 23 % 5 = 3, so the height is 1.2 - 0.15 = 1.05. The
        // pattern repeats while the whole grid slopes down along z.
        grid(12, 40, 1.5f, c.v, c.idx,
             [](int x, int z) { return float((x * 7 + z * 3) % 5) * 0.4f - float(z) * 0.05f; });
        cases.push_back(std::move(c));
    }
    {
        // Every centre on a few values: the split meets ties on every axis.
        Case c{"ties in the centres", {}, {}};
        for (int k = 0; k < 200; ++k) {
            // Only 12 positions exist, so each is used 16 or 17 times; k = 5 gives x 1, z 1. On y
            // all the centres are the same.
            const float x = float(k % 4), z = float((k / 4) % 3);
            const auto b = std::uint32_t(c.v.size());
            c.v.insert(c.v.end(), {{x, 0, z}, {x + 1, 0, z}, {x, 1, z + 1}});
            c.idx.insert(c.idx.end(), {b, b + 1, b + 2});
        }
        cases.push_back(std::move(c));
    }
    {
        Case c{"many equal triangles", {{-3, 1, 2}, {4, 1.5f, 2}, {0, 2, 9}}, {}};
        // All centres coincide, so no split by position can divide these triangles.
        for (int k = 0; k < 700; ++k) c.idx.insert(c.idx.end(), {0, 1, 2});
        cases.push_back(std::move(c));
    }
    {
        // Far from the origin and with signed zeros on the bounds.
        Case c{"far and signed zeros", {}, {}};
        grid(3, 60, 4.f, c.v, c.idx, [](int x, int) { return x == 1 ? -0.f : 0.f; });
        for (glm::vec3& p : c.v) p += glm::vec3(-2500.f, 0.f, 1800.f);
        // Set after the shift, so the minus zero stays. The other corners run from -2500 to -2488
        // on x, which makes this one the upper x bound.
        c.v[0].x = -0.f;
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) expectSameAsBullet(c.v, c.idx, c.what);
}

// Corners beyond Bullet's 1e30 box: its bounds leave out the triangles wholly
// outside the box and compare dot products, not coordinates.
TEST(MeshBvh, BoundsBeyondTheLargeBoxMatchBullet) {
    const std::vector<glm::vec3> v = {{0, 0, 0},     {1, 2, 0},     {0, -3, 1},    {3e30f, 1, 0},
                                      {4e30f, 1, 1}, {5e30f, 0, 2}, {-2e30f, 5, 0}};
    // The first triangle is ordinary, the second lies wholly past 1e30 on x, and the third reaches
    // from -2e30 back to the origin.
    const std::vector<std::uint32_t> idx = {0, 1, 2, 3, 4, 5, 6, 0, 1};
    auto refMesh = makeMesh(v, idx);
    btBvhTriangleMeshShape ref(refMesh->array.get(), true, /*buildBvh=*/false);
    auto mesh = makeMesh(v, idx);
    btVector3 lo, hi;
    ASSERT_TRUE(nr::meshLocalAabb(*mesh->array, lo, hi));
    EXPECT_TRUE(sameBits(lo, ref.getLocalAabbMin()));
    EXPECT_TRUE(sameBits(hi, ref.getLocalAabbMax()));
}

TEST(MeshBvh, LayoutsItDoesNotReadAreLeftToBullet) {
    // Index 5 points past the three vertices, so both functions must decline. The tree builder
    // gets made-up bounds, as none were computed.
    auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 5});
    btVector3 lo, hi;
    EXPECT_FALSE(nr::meshLocalAabb(*m->array, lo, hi));
    EXPECT_FALSE(nr::buildMeshBvh(*m->array, btVector3(0, 0, 0), btVector3(1, 1, 1)));

    auto two = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    // The second part repeats the valid first one, so the number of parts is the only ground for
    // declining.
    btIndexedMesh part;
    part.m_numTriangles = 1;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(two->i.data());
    part.m_triangleIndexStride = 3 * sizeof(int);
    part.m_numVertices = 3;
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(two->v.data());
    part.m_vertexStride = 3 * sizeof(btScalar);
    two->array->addIndexedMesh(part);
    EXPECT_FALSE(nr::meshLocalAabb(*two->array, lo, hi));
    EXPECT_FALSE(nr::buildMeshBvh(*two->array, btVector3(0, 0, 0), btVector3(1, 1, 1)));
}

TEST(MeshBvh, EveryCareerTrackMatchesBulletBitForBit) {
    DataProblems p;
    auto content = loadGameContent(std::string(NR_SOURCE_DIR) + "/data", p);
    ASSERT_TRUE(content);
    // With no levels the loop below would pass without comparing anything.
    ASSERT_FALSE(content->levels.empty());
    for (const LevelData& L : content->levels) {
        const TrackGeometry& g = *L.geometry;
        const auto road = g.roadMesh();
        expectSameAsBullet(road.vertices, road.indices, L.name + " road");
        if (L.track.walls) {
            const auto walls = g.wallMesh(L.track.wallHeightM);
            expectSameAsBullet(walls.vertices, walls.indices, L.name + " walls");
        }
    }
}
