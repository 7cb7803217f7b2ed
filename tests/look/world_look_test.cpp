// The world around the track: placed from the level's data and seed (the same
// every time), clear of the road, below it where it is ground, thinner at low
// quality, and never a collider.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "look/world_look.h"
#include "platform/physics/collider.h"

using namespace nitro::look;

namespace {

constexpr float kPi = 3.14159265f;

// A round loop of radius 150 m that climbs and falls 6 m, 16 m wide.
WorldRequest ring(World w, int quality, bool harbour = false) {
    WorldRequest r;
    r.key = "test-ring-" + std::to_string(int(w)) + (harbour ? "h" : "");
    r.world = w;
    r.time = w == World::Tokyo ? DayTime::Night : DayTime::Day;
    r.harbour = harbour;
    r.seed = 5;
    r.widthM = 16.f;
    r.wallHeightM = 1.5f;
    r.quality = quality;
    const float radius = 150.f, length = 2.f * kPi * radius;
    for (float d = 0.f; d < length; d += 2.f) {
        const float a = d / radius;
        PathPoint p;
        p.position = {radius * std::cos(a), 3.f + 3.f * std::sin(2.f * a), radius * std::sin(a)};
        p.forward = glm::normalize(glm::vec3(-std::sin(a), 0.f, std::cos(a)));
        p.right = glm::normalize(glm::cross(glm::vec3(0.f, 1.f, 0.f), p.forward));
        p.distanceM = d;
        r.path.push_back(p);
    }
    for (int k = 0; k < 6; ++k) {
        PathPoint s = r.path[std::size_t(10 + 4 * k)];
        s.position += s.right * (k % 2 ? 3.f : -3.f);
        r.gridSlots.push_back(s);
    }
    r.finishAtM = 0.f;
    r.boundsMin = {-radius - 8.f, 0.f, -radius - 8.f};
    r.boundsMax = {radius + 8.f, 6.f, radius + 8.f};
    return r;
}

// Horizontal distance to the centreline and the road's height there.
std::pair<float, float> nearestRoad(const WorldRequest& r, glm::vec3 p) {
    float best = 1e9f, y = 0.f;
    for (const PathPoint& s : r.path) {
        const float d = glm::length(glm::vec2(p.x - s.position.x, p.z - s.position.z));
        if (d < best) best = d, y = s.position.y;
    }
    return {best, y};
}

const WorldMesh* meshNamed(const WorldVisuals& v, const std::string& name) {
    for (const WorldMesh& p : v.meshes)
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace

TEST(WorldLook, TheSameLevelAlwaysLooksTheSame) {
    for (World w : {World::City, World::Desert, World::Tokyo, World::Winter}) {
        clearWorldCache();
        const auto a = worldVisuals(ring(w, 3));
        clearWorldCache();
        const auto b = worldVisuals(ring(w, 3));
        ASSERT_EQ(a->meshes.size(), b->meshes.size());
        for (std::size_t i = 0; i < a->meshes.size(); ++i) {
            EXPECT_EQ(a->meshes[i].mesh->vertices, b->meshes[i].mesh->vertices)
                << a->meshes[i].name;
            EXPECT_EQ(a->meshes[i].mesh->colors, b->meshes[i].mesh->colors) << a->meshes[i].name;
        }
        EXPECT_EQ(worldVisuals(ring(w, 3)).get(), b.get())
            << "built twice instead of taken from the cache";
        // Another seed is another arrangement.
        WorldRequest other = ring(w, 3);
        other.key += "-seed";
        other.seed = 6;
        const auto c = worldVisuals(other);
        bool differs = c->meshes.size() != a->meshes.size();
        for (std::size_t i = 0; !differs && i < a->meshes.size(); ++i)
            differs = c->meshes[i].mesh->vertices != a->meshes[i].mesh->vertices;
        EXPECT_TRUE(differs) << "world " << int(w) << ": another seed placed everything the same";
    }
}

TEST(WorldLook, SceneryStandsOffTheRoadAndTheGroundBelowIt) {
    for (World w : {World::City, World::Desert, World::Tokyo, World::Winter}) {
        for (bool harbour : {false, true}) {
            if (harbour && w != World::City) continue;
            const WorldRequest r = ring(w, 3, harbour);
            const auto v = worldVisuals(r);
            const float half = r.widthM * 0.5f;
            EXPECT_GT(v->props, 20) << int(w);
            for (const WorldMesh& p : v->meshes) {
                if (p.name == "RoadMarks" || p.name == "WetSheen" || p.name == "Water")
                    continue;  // painted on it, or under it
                const bool ground = p.name == "Terrain";
                for (const glm::vec3& q : p.mesh->vertices) {
                    const auto [d, y] = nearestRoad(r, q);
                    if (ground) {
                        if (d < half + 1.f) {
                            ASSERT_LT(q.y, y - 0.1f) << "terrain over the road at " << d << " m";
                        }
                    } else if (d < half + 0.2f) {
                        // Only what spans the road high above it (the gantry's beam).
                        ASSERT_GT(q.y, y + 5.f)
                            << p.name << " stands on the road (" << d << " m from the middle)";
                    }
                }
            }
        }
    }
}

TEST(WorldLook, LowerQualityPlacesFewerProps) {
    for (World w : {World::City, World::Desert, World::Tokyo, World::Winter}) {
        int last = 1 << 30;
        for (int q = 3; q >= 0; --q) {
            const int props = worldVisuals(ring(w, q))->props;
            EXPECT_LE(props, last) << "world " << int(w) << " quality " << q;
            EXPECT_GT(props, 0);
            last = props;
        }
        EXPECT_LT(worldVisuals(ring(w, 0))->props, worldVisuals(ring(w, 3))->props);
    }
}

TEST(WorldLook, BuildsMeshesAndASkyButNoColliders) {
    nr::Engine e;
    nr::Object* root = e.createObject("World");
    const int made = buildWorld(e, root, ring(World::Winter, 3));
    EXPECT_GT(made, 5);
    EXPECT_TRUE(e.findAll<nr::Collider>(true).empty());
    EXPECT_FALSE(e.findAll<nr::MeshRenderer>(true).empty());
    ASSERT_EQ(e.findAll<WorldSky>(true).size(), 1u);
    EXPECT_NE(meshNamed(*worldVisuals(ring(World::Winter, 3)), "Terrain"), nullptr);
}

// The terrain's far forms (drawn for blocks far from the camera) cover the
// same ground as the detailed blocks, keep every vertex on the block's edge
// (no crack against a detailed neighbour), are lighter, and keep the cells by
// the road as they are (no coarse triangle over the road).
TEST(WorldLook, TerrainFarFormsCoverTheirBlocksWithoutCracks) {
    const WorldRequest r = ring(World::Desert, 3);
    const WorldMesh* t = meshNamed(*worldVisuals(r), "Terrain");
    ASSERT_NE(t, nullptr);
    const nr::MeshData& m = *t->mesh;
    ASSERT_FALSE(m.patches.empty());
    EXPECT_GT(m.farFormFromM, 100.f);
    auto corner = [&](std::uint32_t k) { return m.vertices[m.indices[k]]; };
    auto area = [&](std::uint32_t k) {
        const glm::vec3 a = corner(k), b = corner(k + 1), c = corner(k + 2);
        return std::abs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z)) * 0.5;
    };
    auto triangle = [&](std::uint32_t k) {
        std::array<std::uint32_t, 3> t{m.indices[k], m.indices[k + 1], m.indices[k + 2]};
        std::sort(t.begin(), t.end());
        return t;
    };
    // Seen from above only (its back faces are culled): every triangle but
    // the edge-on slivers winds upwards, near and far forms alike.
    EXPECT_TRUE(m.closed);
    int downwards = 0;
    for (std::uint32_t k = 0; k + 2 < m.indices.size(); k += 3) {
        const glm::vec3 a = corner(k), b = corner(k + 1), c = corner(k + 2);
        if (area(k) >= 1e-6 && glm::cross(b - a, c - a).y <= 0.f) ++downwards;
    }
    EXPECT_EQ(downwards, 0);
    int far = 0, byRoad = 0;
    for (const nr::MeshData::Patch& p : m.patches) {
        if (p.farCount == 0) continue;
        ++far;
        EXPECT_LT(p.farCount, p.count);
        double nearArea = 0.0, farArea = 0.0;
        std::set<std::array<std::uint32_t, 3>> detailed;
        std::map<std::uint32_t, int> uses;
        for (std::uint32_t k = p.first; k < p.first + p.count; k += 3) {
            nearArea += area(k);
            detailed.insert(triangle(k));
            for (int c = 0; c < 3; ++c) ++uses[m.indices[k + std::uint32_t(c)]];
        }
        std::set<std::uint32_t> farUsed;
        for (std::uint32_t k = p.farFirst; k < p.farFirst + p.farCount; k += 3) {
            farArea += area(k);
            for (int c = 0; c < 3; ++c) farUsed.insert(m.indices[k + std::uint32_t(c)]);
            if (detailed.count(triangle(k))) {
                ++byRoad;
                continue;
            }
            if (area(k) < 1e-6) continue;  // a sliver closing an edge
            for (int c = 0; c < 3; ++c) {
                const auto [d, y] = nearestRoad(r, corner(k + std::uint32_t(c)));
                EXPECT_GT(d, r.widthM * 0.5f) << "a coarse triangle over the road";
            }
        }
        EXPECT_NEAR(farArea, nearArea, 1e-3 * nearArea);
        // The block's edge vertices: used by fewer than six triangle corners.
        for (const auto& [v, n] : uses) {
            if (n < 6) {
                EXPECT_TRUE(farUsed.count(v)) << "edge vertex " << v << " left out";
            }
        }
        for (std::uint32_t v : farUsed) EXPECT_TRUE(uses.count(v)) << "vertex from elsewhere";
    }
    EXPECT_GT(far, 0);
    EXPECT_GT(byRoad, 0);
}
