// Ray casts: closest hit with point, normal and object; the ignore-raycast
// layer, triggers and one body can be left out.
#include "physics_fixture.h"

namespace nr::test {
namespace {

// A column of things along x = 0, seen from above at y = 10:
//   Body (kinematic box, top at 6.5), Volume (trigger, top at 4.5),
//   Hidden (box on the ignore-raycast layer, top at 2.5), Floor (top at 0).
// And at x = 10 a body whose upper child sits on the ignore-raycast layer.
class RayTest : public PhysicsFixture {
  protected:
    // Both bodies are kinematic, so the frame at the end does not let them fall and the heights in
    // the case table hold.
    void SetUp() override {
        staticBox("Floor", {0.f, -1.f, 0.f}, {10.f, 2.f, 10.f});
        staticBox("Hidden", {0.f, 2.f, 0.f}, glm::vec3(1.f))->setLayer(kIgnoreRaycastLayer);
        staticBox("Volume", {0.f, 4.f, 0.f}, glm::vec3(1.f))
            ->component<BoxCollider>()
            ->setTrigger(true);
        body = boxBody("Body", {0.f, 6.f, 0.f});
        body->setKinematic(true);

        Object* car = engine.createObject("Car");
        car->setPosition({10.f, 0.f, 0.f});
        carBody = car->addComponent<RigidBody>();
        carBody->setKinematic(true);
        // Low and High carry the colliders while the body sits on their parent. A hit names the
        // child, not Car. With unit boxes centred at y = 1 and y = 3, their tops are at 1.5 and
        // 3.5.
        Object* low = engine.createObject("Low", car);
        low->setLocalPosition({0.f, 1.f, 0.f});
        low->addComponent<BoxCollider>();
        Object* high = engine.createObject("High", car);
        high->setLocalPosition({0.f, 3.f, 0.f});
        high->setLayer(kIgnoreRaycastLayer);
        high->addComponent<BoxCollider>();
        steps(1);
    }
    RigidBody* body = nullptr;
    RigidBody* carBody = nullptr;
};

// One ray straight down from y = 10. hitY also gives the expected distance, 10 - hitY, and is not
// read when expected is null.
struct RayCase {
    const char* name;
    float x;
    float maxDistance;
    std::uint32_t mask;
    bool hitTriggers;
    bool ignoreBody;
    const char* expected;  // nullptr: no hit
    float hitY;
};

// Taking RayTest as a base gives every case a freshly built scene, the same one the plain tests
// below use.
class RayCases : public RayTest, public ::testing::WithParamInterface<RayCase> {};

TEST_P(RayCases, ClosestHitAfterFilters) {
    const RayCase& c = GetParam();
    // The direction has length 2 on purpose: distances must still come out in world units. A hit
    // on Body at 6.5 is 3.5 away, not 1.75.
    const auto hit = world.raycast({c.x, 10.f, 0.f}, {0.f, -2.f, 0.f}, c.maxDistance, c.mask,
                                   c.hitTriggers, c.ignoreBody ? body : nullptr);
    if (!c.expected) {
        EXPECT_FALSE(hit.hit);
        EXPECT_EQ(hit.object, nullptr);
        return;
    }
    ASSERT_TRUE(hit.hit);
    ASSERT_NE(hit.object, nullptr);
    EXPECT_EQ(hit.object->name(), c.expected);
    // Looked up through the base type; this works for any shape because each object in the scene
    // has a single collider.
    EXPECT_EQ(hit.collider, hit.object->component<Collider>());
    EXPECT_NEAR(hit.point.y, c.hitY, 1e-3f);
    EXPECT_NEAR(hit.distance, 10.f - c.hitY, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.f, 1e-4f);
}

// All bits set still does not reach the ignore-raycast layer: the cases below expect Hidden to be
// skipped with this mask. Only a narrower mask that names the layer, such as kWithIgnored, gets a
// hit there.
constexpr std::uint32_t kAll = ~0u;
constexpr std::uint32_t kWithIgnored = layerBit(kDefaultLayer) | layerBit(kIgnoreRaycastLayer);

// The column cases peel off one thing at a time. Leaving out Body gives Volume at 4.5; leaving out
// triggers too gives Floor at 0, as Hidden is skipped; naming its layer gives Hidden at 2.5. With
// only that layer in the mask, Body and Volume drop out although neither is filtered otherwise.
// TooShort stops at 3, just before Body at 3.5. The names become part of the test names, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Filters, RayCases,
    ::testing::Values(RayCase{"Nearest", 0.f, 20.f, kAll, true, false, "Body", 6.5f},
                      RayCase{"IgnoreBody", 0.f, 20.f, kAll, true, true, "Volume", 4.5f},
                      RayCase{"SkipsIgnoreLayer", 0.f, 20.f, kAll, false, true, "Floor", 0.f},
                      RayCase{"DefaultLayersConstant", 0.f, 20.f, kDefaultRaycastLayers, false,
                              true, "Floor", 0.f},
                      RayCase{"MaskAsksForIgnoreLayer", 0.f, 20.f, kWithIgnored, false, true,
                              "Hidden", 2.5f},
                      RayCase{"MaskWithoutDefaultLayer", 0.f, 20.f, layerBit(kIgnoreRaycastLayer),
                              true, false, "Hidden", 2.5f},
                      RayCase{"TooShort", 0.f, 3.f, kAll, true, false, nullptr, 0.f},
                      RayCase{"ChildOnIgnoreLayer", 10.f, 20.f, kAll, true, false, "Low", 1.5f},
                      RayCase{"ChildAskedFor", 10.f, 20.f, kWithIgnored, true, false, "High", 3.5f},
                      RayCase{"Nothing", 50.f, 20.f, kAll, true, false, nullptr, 0.f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RayTest, SideHitAndDisabledColliders) {
    // At y = 6 the ray passes above Car's boxes, so Body is the only thing in its way and its near
    // face is at x = -0.5.
    const auto side = world.raycast({-10.f, 6.f, 0.f}, {1.f, 0.f, 0.f}, 20.f);
    ASSERT_TRUE(side.hit);
    EXPECT_EQ(side.object, &body->object());
    EXPECT_NEAR(side.point.x, -0.5f, 1e-3f);
    EXPECT_NEAR(side.normal.x, -1.f, 1e-4f);

    // No frame runs between the switch and the next ray, so enabling and disabling must take
    // effect at once.
    body->component<BoxCollider>()->setEnabled(false);
    EXPECT_FALSE(world.raycast({-10.f, 6.f, 0.f}, {1.f, 0.f, 0.f}, 20.f).hit);
    body->component<BoxCollider>()->setEnabled(true);
    EXPECT_TRUE(world.raycast({-10.f, 6.f, 0.f}, {1.f, 0.f, 0.f}, 20.f).hit);

    // Degenerate rays miss instead of failing.
    EXPECT_FALSE(world.raycast({0.f, 10.f, 0.f}, glm::vec3(0.f), 20.f).hit);
    // A negative length is a miss even though the direction is valid and points at Body.
    EXPECT_FALSE(world.raycast({0.f, 10.f, 0.f}, {0.f, -1.f, 0.f}, -1.f).hit);
}

TEST_F(RayTest, MeshHitReportsTheMeshObject) {
    Object* road = engine.createObject("Road");
    road->setPosition({30.f, 0.f, 0.f});
    // Two cells of 5 m put vertices at -5, 0 and 5 from the centre. The rays below meet the mesh
    // at (1, 1) from it, inside one triangle and clear of the shared edges.
    addGroundMesh(*road, 5.f, 2, 0.25f);
    steps(1);
    const auto hit = world.raycast({31.f, 5.f, 1.f}, {0.f, -1.f, 0.f}, 10.f);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.object, road);
    EXPECT_NEAR(hit.point.y, 0.25f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.f, 1e-4f);
    // From below the normal faces the ray.
    const auto under = world.raycast({31.f, -5.f, 1.f}, {0.f, 1.f, 0.f}, 10.f);
    // The triangles are wound to face up, so a hit from below shows that the mesh is two-sided for
    // rays and that the normal is turned around.
    ASSERT_TRUE(under.hit);
    EXPECT_NEAR(under.normal.y, -1.f, 1e-4f);
}

}  // namespace
}  // namespace nr::test
