// Short rays (wheels, probes) take the world's own grids instead of Bullet's
// broadphase. They must see exactly what a long ray from the same origin sees
// over the same stretch: same object, same distance, same normal, whatever
// the mesh's placement, the filters, or what moved or left since.
#include "physics_fixture.h"

#include <glm/gtc/quaternion.hpp>

namespace nr::test {
namespace {

// A bumpy square mesh (heights from a fixed formula), turned and moved, with
// a wall strip across it, a box, a trigger and a kinematic body over it.
class ShortRayTest : public PhysicsFixture {
  protected:
    void SetUp() override {
        Object* hills = engine.createObject("Hills");
        hills->setPositionAndRotation({3.f, 0.5f, -2.f},
                                      glm::angleAxis(0.5f, glm::vec3(0.f, 1.f, 0.f)));
        std::vector<glm::vec3> v;
        std::vector<std::uint32_t> idx;
        const int n = 24;
        const float step = 2.f;
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x) {
                const float h = 0.4f * std::sin(0.7f * float(x)) + 0.3f * std::cos(1.1f * float(z));
                v.push_back({-24.f + step * float(x), h, -24.f + step * float(z)});
            }
        const auto at = [n](int x, int z) { return std::uint32_t(z * (n + 1) + x); };
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                idx.insert(idx.end(), {at(x, z), at(x, z + 1), at(x + 1, z)});
                idx.insert(idx.end(), {at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
            }
        hills->addComponent<MeshCollider>(std::move(v), std::move(idx));

        // A vertical strip along a diagonal, hit from either side.
        wall = engine.createObject("Wall");
        wall->addComponent<MeshCollider>(
            std::vector<glm::vec3>{
                {-15.f, -1.f, -15.f}, {15.f, -1.f, 15.f}, {15.f, 2.f, 15.f}, {-15.f, 2.f, -15.f}},
            std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3});

        crate = staticBox("Crate", {6.f, 1.f, 6.f}, glm::vec3(2.f));
        Object* volume = staticBox("Volume", {-6.f, 1.f, 6.f}, glm::vec3(3.f));
        volume->component<BoxCollider>()->setTrigger(true);
        mover = boxBody("Mover", {-6.f, 2.f, -6.f}, glm::vec3(1.5f));
        mover->setKinematic(true);
        steps(1);
    }

    // Rays from a grid of origins in several directions: each short ray
    // against a long one from the same origin.
    void expectShortMatchesLong(bool hitTriggers, const RigidBody* ignore, int* hits = nullptr) {
        const glm::vec3 dirs[] = {{0.f, -1.f, 0.f}, {0.3f, -1.f, 0.1f},  {1.f, 0.f, 0.f},
                                  {0.f, 0.f, -1.f}, {0.7f, -0.2f, 0.7f}, {-1.f, 0.3f, 0.2f}};
        const float reach = 4.f;
        for (float x = -20.f; x <= 20.f; x += 1.37f)
            for (float z = -20.f; z <= 20.f; z += 1.61f)
                for (float y : {0.9f, 2.2f})
                    for (glm::vec3 d : dirs) {
                        const glm::vec3 o(x, y, z);
                        const auto shortHit = world.raycast(o, d, reach, ~0u, hitTriggers, ignore);
                        auto longHit = world.raycast(o, d, 100.f, ~0u, hitTriggers, ignore);
                        if (longHit.hit && longHit.distance > reach) longHit = {};
                        SCOPED_TRACE(testing::Message()
                                     << "from (" << x << ", " << y << ", " << z << ") along ("
                                     << d.x << ", " << d.y << ", " << d.z << ")");
                        ASSERT_EQ(shortHit.hit, longHit.hit);
                        if (!shortHit.hit) continue;
                        if (hits) ++*hits;
                        EXPECT_EQ(shortHit.collider, longHit.collider);
                        EXPECT_NEAR(shortHit.distance, longHit.distance, 1e-3f);
                        EXPECT_NEAR(glm::dot(shortHit.normal, longHit.normal), 1.f, 1e-4f);
                    }
    }

    Object* crate = nullptr;
    Object* wall = nullptr;
    RigidBody* mover = nullptr;
};

TEST_F(ShortRayTest, SeesWhatALongRaySees) {
    int hits = 0;
    expectShortMatchesLong(true, nullptr, &hits);
    EXPECT_GT(hits, 500);  // the rays do meet the scene
    expectShortMatchesLong(false, mover);
}

TEST_F(ShortRayTest, FollowsWhatMovedOrLeft) {
    // A static moved by code, a body teleported, a collider switched off.
    crate->setPosition({-2.f, 1.f, 12.f});
    mover->teleport({8.f, 1.5f, -8.f}, glm::quat(1.f, 0.f, 0.f, 0.f));
    steps(1);
    expectShortMatchesLong(true, nullptr);
    const auto onCrate = world.raycast({-2.f, 4.f, 12.f}, {0.f, -1.f, 0.f}, 4.f);
    ASSERT_TRUE(onCrate.hit);
    EXPECT_EQ(onCrate.object, crate);

    crate->component<BoxCollider>()->setEnabled(false);
    wall->setActive(false);
    steps(1);
    expectShortMatchesLong(true, nullptr);
    const auto gone = world.raycast({-2.f, 4.f, 12.f}, {0.f, -1.f, 0.f}, 4.f);
    EXPECT_TRUE(!gone.hit || gone.object != crate);
}

TEST_F(ShortRayTest, SeamsBetweenTrianglesLetNoRayThrough) {
    // Straight down onto the shared edges and corners of a flat mesh.
    Object* flat = engine.createObject("Flat");
    flat->setPosition({100.f, 0.f, 0.f});
    addGroundMesh(*flat, 10.f, 10);
    steps(1);
    for (float x = -10.f; x <= 10.f; x += 0.5f)
        for (float z = -10.f; z <= 10.f; z += 0.5f) {
            const auto hit = world.raycast({100.f + x, 1.f, z}, {0.f, -1.f, 0.f}, 2.f);
            ASSERT_TRUE(hit.hit) << x << ", " << z;
            EXPECT_EQ(hit.object, flat);
            EXPECT_NEAR(hit.distance, 1.f, 1e-5f);
        }
}

// A crowd of bodies (a grid of cars would be one): the short rays look only
// at the bodies near them, and must still meet the same ones, nearest first,
// also where bodies overlap, straddle cells of the grid, and after they moved.
TEST_F(ShortRayTest, ACrowdOfBodiesIsSeenAsALongRaySeesIt) {
    std::vector<RigidBody*> crowd;
    for (int i = 0; i < 40; ++i) {
        const float x = -18.f + 4.1f * float(i % 10), z = -14.f + 7.9f * float(i / 10);
        RigidBody* b = boxBody("Crowd" + std::to_string(i), {x, 1.6f + 0.1f * float(i % 3), z},
                               glm::vec3(1.8f, 1.2f, 4.2f));
        b->setKinematic(true);
        crowd.push_back(b);
    }
    // Two overlapping: the nearer surface wins.
    crowd[5]->teleport(crowd[6]->object().position() + glm::vec3(0.7f, 0.3f, 1.1f),
                       glm::quat(1.f, 0.f, 0.f, 0.f));
    steps(1);
    int hits = 0;
    expectShortMatchesLong(true, nullptr, &hits);
    EXPECT_GT(hits, 900);
    expectShortMatchesLong(false, crowd[12]);
    for (std::size_t i = 0; i < crowd.size(); i += 3)
        crowd[i]->teleport(crowd[i]->object().position() + glm::vec3(1.3f, 0.f, -2.7f),
                           glm::angleAxis(0.4f, glm::vec3(0.f, 1.f, 0.f)));
    steps(1);
    expectShortMatchesLong(true, nullptr);
}

// Bodies made of parts (a box off the centre, a turned box on a child object,
// as a car's body is): rays that graze a part's faces and edges, just inside
// and just outside its collision margin, see from close up what a long ray
// from the same origin sees.
TEST_F(ShortRayTest, RaysGrazingABodysPartsSeeWhatALongRaySees) {
    Object* car = engine.createObject("Car");
    car->setPositionAndRotation({30.f, 2.f, 30.f},
                                glm::angleAxis(0.7f, glm::normalize(glm::vec3(0.1f, 1.f, 0.05f))));
    const glm::vec3 size(1.8f, 0.9f, 4.2f), centre(0.f, 0.3f, 0.2f);
    car->addComponent<BoxCollider>(size, centre);
    Object* roof = engine.createObject("Roof", car);
    roof->setLocalPosition({0.f, 1.2f, -0.6f});
    roof->setLocalRotation(glm::angleAxis(0.3f, glm::vec3(0.f, 1.f, 0.f)));
    roof->addComponent<BoxCollider>(glm::vec3(1.4f, 0.5f, 1.8f));
    car->addComponent<RigidBody>(900.f)->setKinematic(true);
    steps(1);

    struct Part {
        Object* object;
        glm::vec3 half, centre;
    };
    const Part parts[] = {{car, 0.5f * size, centre}, {roof, glm::vec3(0.7f, 0.25f, 0.9f), {}}};
    // Past the face by these many metres (Bullet's margin is 0.04).
    const float offsets[] = {-0.02f, 0.f, 0.02f, 0.035f, 0.039f, 0.041f, 0.045f, 0.06f, 0.1f};
    int hits = 0, misses = 0;
    for (const Part& part : parts)
        for (int a = 0; a < 3; ++a)        // the face's axis
            for (int b = 0; b < 3; ++b) {  // the way the ray runs
                if (a == b) continue;
                const int c = 3 - a - b;  // along the face, across the ray
                for (float d : offsets)
                    for (float side : {-1.f, 1.f})
                        for (float across : {0.f, 0.5f, 1.f, 1.02f, 1.05f}) {
                            glm::vec3 local = part.centre, dir(0.f);
                            local[a] += side * (part.half[a] + d);
                            local[c] += across * (part.half[c] + (across > 1.f ? d : 0.f));
                            local[b] -= part.half[b] + 1.5f;
                            dir[b] = 1.f;
                            const glm::vec3 o = part.object->transformPoint(local);
                            const glm::vec3 w = part.object->transformDirection(dir);
                            const auto shortHit = world.raycast(o, w, 4.f);
                            auto longHit = world.raycast(o, w, 100.f);
                            if (longHit.hit && longHit.distance > 4.f) longHit = {};
                            SCOPED_TRACE(testing::Message()
                                         << "part " << (&part - parts) << " face " << a << " ray "
                                         << b << " offset " << d << " across " << across << " side "
                                         << side);
                            ASSERT_EQ(shortHit.hit, longHit.hit);
                            (shortHit.hit ? hits : misses) += 1;
                            if (!shortHit.hit) continue;
                            EXPECT_EQ(shortHit.collider, longHit.collider);
                            EXPECT_NEAR(shortHit.distance, longHit.distance, 1e-3f);
                        }
            }
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

}  // namespace
}  // namespace nr::test
