// The mesh colliders' seam data: ours must be Bullet's, entry for entry and
// bit for bit, on every career track and on small meshes with sharp, flat
// and folded edges (and on meshes our search leaves to Bullet).
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/physics/internal/edge_info.h"
#include "scenes/game_data.h"
#include "scenes/track_geometry.h"

using namespace nitro::scenes;

namespace {

struct Built {
    std::vector<btScalar> v;
    std::vector<int> i;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    btTriangleInfoMap map;
};

void build(Built& b, const std::vector<glm::vec3>& v, const std::vector<std::uint32_t>& idx) {
    for (const glm::vec3& p : v) b.v.insert(b.v.end(), {p.x, p.y, p.z});
    for (std::uint32_t k : idx) b.i.push_back(static_cast<int>(k));
    b.array = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(b.i.size() / 3), b.i.data(), 3 * sizeof(int),
        static_cast<int>(b.v.size() / 3), b.v.data(), 3 * sizeof(btScalar));
    b.shape = std::make_unique<btBvhTriangleMeshShape>(b.array.get(), true);
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Builds the seam data both ways and compares; returns whether ours took its
// own path.
bool expectSameAsBullet(const std::vector<glm::vec3>& v, const std::vector<std::uint32_t>& idx,
                        const std::string& what) {
    Built ref, ours;
    build(ref, v, idx);
    build(ours, v, idx);
    btGenerateInternalEdgeInfo(ref.shape.get(), &ref.map);
    nr::generateEdgeInfo(*ours.shape, ours.map);
    const bool fast = nr::lastEdgeInfoWasFast();
    EXPECT_EQ(ours.shape->getTriangleInfoMap(), &ours.map) << what;
    EXPECT_GT(ref.map.size(), 0) << what << ": no shared edges, nothing compared";
    EXPECT_EQ(ours.map.size(), ref.map.size()) << what;
    int mismatches = 0;
    for (int k = 0; k < ref.map.size(); ++k) {
        const btHashInt key = ref.map.getKeyAtIndex(k);
        const btTriangleInfo& r = *ref.map.getAtIndex(k);
        const btTriangleInfo* o = ours.map.find(key);
        if (!o) {
            ADD_FAILURE() << what << ": triangle " << key.getUid1() << " has no entry";
            if (++mismatches > 5) break;
            continue;
        }
        if (o->m_flags != r.m_flags || !sameBits(o->m_edgeV0V1Angle, r.m_edgeV0V1Angle) ||
            !sameBits(o->m_edgeV1V2Angle, r.m_edgeV1V2Angle) ||
            !sameBits(o->m_edgeV2V0Angle, r.m_edgeV2V0Angle)) {
            ADD_FAILURE() << what << ": triangle " << key.getUid1() << " differs: flags "
                          << o->m_flags << " vs " << r.m_flags << ", angles " << o->m_edgeV0V1Angle
                          << " " << o->m_edgeV1V2Angle << " " << o->m_edgeV2V0Angle << " vs "
                          << r.m_edgeV0V1Angle << " " << r.m_edgeV1V2Angle << " "
                          << r.m_edgeV2V0Angle;
            if (++mismatches > 5) break;
        }
    }
    return fast;
}

// A strip of quads across x with a height per column: ridges, valleys and
// flat runs between them, split both ways so seams run both diagonals.
void foldedStrip(std::vector<glm::vec3>& v, std::vector<std::uint32_t>& idx) {
    const float heights[] = {0.f, 0.f, 1.f, 0.f, -0.5f, -0.5f, 0.3f, 2.f, 2.f, 0.f};
    const int cols = static_cast<int>(std::size(heights));
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < cols; ++x)
            v.push_back({float(x), heights[x] + 0.1f * float(z * z), float(z) * 1.5f});
    const auto at = [cols](int x, int z) { return std::uint32_t(z * cols + x); };
    for (int z = 0; z < 2; ++z)
        for (int x = 0; x + 1 < cols; ++x) {
            if ((x + z) % 2) {
                idx.insert(idx.end(), {at(x, z), at(x, z + 1), at(x + 1, z)});
                idx.insert(idx.end(), {at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
            } else {
                idx.insert(idx.end(), {at(x, z), at(x + 1, z + 1), at(x + 1, z)});
                idx.insert(idx.end(), {at(x, z), at(x, z + 1), at(x + 1, z + 1)});
            }
        }
}

}  // namespace

TEST(EdgeInfo, SmallMeshesMatchBulletBitForBit) {
    std::vector<glm::vec3> v;
    std::vector<std::uint32_t> idx;
    foldedStrip(v, idx);
    EXPECT_TRUE(expectSameAsBullet(v, idx, "folded strip"));

    // The same strip with its triangles unshared (every triangle its own
    // vertices, equal positions), flipped windings, signed zeros and a
    // zero-area triangle.
    std::vector<glm::vec3> soup;
    std::vector<std::uint32_t> soupIdx;
    for (std::size_t t = 0; t < idx.size(); t += 3) {
        const bool flip = (t / 3) % 3 == 0;
        for (int k : {0, flip ? 2 : 1, flip ? 1 : 2}) {
            soupIdx.push_back(std::uint32_t(soup.size()));
            soup.push_back(v[idx[t + k]]);
        }
    }
    // Every other triangle's zeros negative: -0 and +0 are the same point.
    for (std::size_t k = 0; k < soup.size(); k += 6)
        for (std::size_t j = k; j < k + 3 && j < soup.size(); ++j)
            for (int a = 0; a < 3; ++a)
                if (soup[j][a] == 0.f) soup[j][a] = -0.f;
    soupIdx.insert(soupIdx.end(), {0, 0, 1});
    EXPECT_TRUE(expectSameAsBullet(soup, soupIdx, "triangle soup"));

    // Left to Bullet: an edge with three triangles (a fin on the strip) and a
    // vertex a hair away from another.
    auto fin = v;
    auto finIdx = idx;
    fin.push_back({0.5f, 3.f, 0.75f});
    finIdx.insert(finIdx.end(), {idx[0], idx[1], std::uint32_t(fin.size() - 1)});
    EXPECT_FALSE(expectSameAsBullet(fin, finIdx, "fin"));
    auto near = v;
    near[1].x += 5e-5f;
    auto nearIdx = idx;
    near.push_back(v[1]);
    nearIdx[1] = std::uint32_t(near.size() - 1);
    EXPECT_FALSE(expectSameAsBullet(near, nearIdx, "near vertices"));
}

TEST(EdgeInfo, EveryCareerTrackMatchesBulletBitForBit) {
    DataProblems p;
    auto content = loadGameContent(std::string(NR_SOURCE_DIR) + "/data", p);
    ASSERT_TRUE(content);
    ASSERT_FALSE(content->levels.empty());
    for (const LevelData& L : content->levels) {
        auto g = TrackGeometry::build(L.track);
        ASSERT_TRUE(g);
        const auto road = g->roadMesh();
        EXPECT_TRUE(expectSameAsBullet(road.vertices, road.indices, L.name + " road"))
            << L.name << " road fell back to Bullet";
        if (L.track.walls) {
            const auto walls = g->wallMesh(L.track.wallHeightM);
            EXPECT_TRUE(expectSameAsBullet(walls.vertices, walls.indices, L.name + " walls"))
                << L.name << " walls fell back to Bullet";
        }
    }
}
