// Rigid bodies: kinematic hold and release, resting on a static mesh, pose
// kept in step with the object, bodies built from child colliders.
#include <btBulletDynamicsCommon.h>

#include <glm/gtc/constants.hpp>

#include "physics_fixture.h"

namespace nr::test {
namespace {

using BodyTest = PhysicsFixture;

// Checks rigid bodies by running a physics world and comparing object positions, velocities and
// ray hits with values worked out by hand. The fixture supplies the engine, the world and helpers
// that build a ground mesh or a box body and advance time. Objects and bodies drive each other:
// simulation moves the object, and moving the object in code moves the body. Colliders on an
// object or its children join into one body, which is rebuilt when parts come or go. Rest heights
// are measured at the object's origin, with the ground at 0.
TEST_F(BodyTest, KinematicBodyStaysPutUntilReleased) {
    groundMesh();
    RigidBody* body = boxBody("Car", {0.f, 5.f, 0.f});
    body->setKinematic(true);
    run(1.f);
    // Exact equality is intended: a held body must not be moved by even a rounding error.
    EXPECT_EQ(body->object().position(), glm::vec3(0.f, 5.f, 0.f));
    EXPECT_EQ(body->velocity(), glm::vec3(0.f));

    body->setKinematic(false);
    run(0.5f);
    // Half a second of free fall covers about 1.2 m and reaches about 4.9 m/s, so both limits
    // leave some room.
    EXPECT_LT(body->object().position().y, 4.f);
    EXPECT_LT(body->velocity().y, -4.f);

    // Made kinematic in mid-fall: it holds where it is, at rest.
    body->setKinematic(true);
    const glm::vec3 held = body->object().position();
    run(0.5f);
    EXPECT_EQ(body->object().position(), held);
    EXPECT_EQ(body->velocity(), glm::vec3(0.f));
    body->setKinematic(false);
    run(3.f);
    EXPECT_NEAR(body->object().position().y, 0.5f, 0.02f);
}

TEST_F(BodyTest, KeepAwakeSetOnTheBulletBodySurvivesKinematicSwitches) {
    groundMesh();
    RigidBody* body = boxBody("Car", {0.f, 0.5f, 0.f});
    body->setKinematic(true);
    // Set on the Bullet body directly, past the component's own setter, so the switch back to
    // dynamic must not overwrite it.
    body->bulletBody()->setActivationState(DISABLE_DEACTIVATION);  // as a vehicle does
    run(0.5f);
    body->setKinematic(false);
    run(4.f);
    EXPECT_FALSE(body->canSleep());
    EXPECT_FALSE(body->isSleeping());
    // The same four seconds with sleeping allowed do put the body to sleep, which shows that the
    // wait above was long enough to mean something.
    body->setCanSleep(true);
    run(4.f);
    EXPECT_TRUE(body->isSleeping());
}

TEST_F(BodyTest, MovingAKinematicObjectMovesItsBody) {
    RigidBody* body = boxBody("Platform", {0.f, 0.f, 0.f}, {2.f, 0.2f, 2.f});
    body->setKinematic(true);
    steps(1);
    body->object().setPosition({5.f, 0.f, 0.f});
    steps(1);
    const auto hit = world.raycast({5.f, 5.f, 0.f}, {0.f, -1.f, 0.f}, 10.f);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.object, &body->object());
    // The old place has to be empty too, or a copy of the shape would have stayed behind.
    EXPECT_FALSE(world.raycast({0.f, 5.f, 0.f}, {0.f, -1.f, 0.f}, 10.f).hit);
}

// One shape to drop: the name becomes the test's suffix, the function adds the colliders, and the
// rest height is where the object's origin should end up.
struct RestCase {
    const char* name;
    std::function<void(Object&)> add;
    float restHeight;
    // Most land across the seams of the mesh. A ball has no rolling resistance,
    // so it is dropped in the middle of a triangle.
    glm::vec3 drop{0.3f, 3.f, -0.2f};
};

class RestOnMesh : public PhysicsFixture, public ::testing::WithParamInterface<RestCase> {};

TEST_P(RestOnMesh, FallingBodyComesToRestOnTheMesh) {
    groundMesh();
    Object* o = engine.createObject("Falling");
    o->setPosition(GetParam().drop);
    GetParam().add(*o);
    // The body is added after its colliders here; the child collider test below adds it first, and
    // both orders must work.
    RigidBody* body = o->addComponent<RigidBody>(2.f);
    run(5.f);
    EXPECT_NEAR(o->position().y, GetParam().restHeight, 0.02f);
    EXPECT_LT(glm::length(body->velocity()), 0.05f);
    EXPECT_TRUE(body->isSleeping());
}

std::vector<glm::vec3> unitCubeCorners() {
    std::vector<glm::vec3> p;
    for (float x : {-0.5f, 0.5f})
        for (float y : {-0.5f, 0.5f})
            for (float z : {-0.5f, 0.5f}) p.push_back({x, y, z});
    return p;
}

// The rest height is the distance from the origin down to the lowest point of the shape. The
// scaled box is 1 × 3 high, so half of it is 1.5. The offset box has its centre 1 above the origin
// and its bottom at 1 - 0.5 = 0.5, so the origin ends at -0.5, below the ground.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RestOnMesh,
    ::testing::Values(
        RestCase{"Box", [](Object& o) { o.addComponent<BoxCollider>(glm::vec3(1.f)); }, 0.5f},
        RestCase{"Sphere",
                 [](Object& o) { o.addComponent<SphereCollider>(0.5f); },
                 0.5f,
                 {2.3f, 3.f, 1.1f}},
        RestCase{"LyingCapsule",
                 [](Object& o) {
                     // A quarter turn about Z lays the capsule on its side, so it rests on its
                     // radius of 0.5 and not on an end.
                     o.setRotation(glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1)));
                     o.addComponent<CapsuleCollider>(0.5f, 3.f);
                 },
                 0.5f},
        RestCase{"Hull", [](Object& o) { o.addComponent<ConvexHullCollider>(unitCubeCorners()); },
                 0.5f},
        RestCase{"ScaledBox",
                 [](Object& o) {
                     o.setLocalScale({2.f, 3.f, 2.f});
                     o.addComponent<BoxCollider>(glm::vec3(1.f));
                 },
                 1.5f},
        RestCase{"OffsetCentre",
                 [](Object& o) { o.addComponent<BoxCollider>(glm::vec3(1.f), glm::vec3(0, 1, 0)); },
                 -0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BodyTest, ChildCollidersMakeOneBody) {
    groundMesh();
    Object* car = engine.createObject("Car");
    car->setPosition({0.f, 4.f, 0.f});
    RigidBody* body = car->addComponent<RigidBody>(100.f);
    Object* wheels = engine.createObject("Wheels", car);
    wheels->setLocalPosition({0.f, -1.f, 0.f});
    // The box is 1 high around a centre 1 below the car, so its bottom is at -1.5, lower than the
    // car's own box at -0.5.
    auto* low = wheels->addComponent<BoxCollider>(glm::vec3(2.f, 1.f, 2.f));
    auto* top = car->addComponent<BoxCollider>(glm::vec3(1.f));
    run(5.f);
    EXPECT_EQ(low->attachedRigidBody(), body);
    EXPECT_EQ(top->attachedRigidBody(), body);
    // The wheel box, 1.5 m under the car's origin at its bottom, stands on the ground.
    EXPECT_NEAR(car->position().y, 1.5f, 0.02f);
    EXPECT_NEAR(wheels->position().y, 0.5f, 0.02f);
    EXPECT_NEAR(glm::dot(car->up(), glm::vec3(0, 1, 0)), 1.f, 1e-3f);

    // A collider added later is built into the body.
    Object* roof = engine.createObject("Roof", car);
    roof->setLocalPosition({0.f, 2.f, 0.f});
    roof->addComponent<BoxCollider>(glm::vec3(1.f));
    // One step is enough for the new collider to become part of the body.
    steps(1);
    const auto hit = world.raycast({0.f, 10.f, 0.f}, {0.f, -1.f, 0.f}, 20.f);
    ASSERT_TRUE(hit.hit);
    // The hit names the child that carries the collider, not the car that owns the body.
    EXPECT_EQ(hit.object, roof);
    // The roof's centre is 2 above the car and half its height is 0.5, which puts the top at 2.5.
    EXPECT_NEAR(hit.point.y, car->position().y + 2.5f, 0.01f);
}

TEST_F(BodyTest, DestroyingPartsRebuildsTheBody) {
    groundMesh();
    Object* car = engine.createObject("Car");
    car->setPosition({0.f, 3.f, 0.f});
    car->addComponent<RigidBody>();
    Object* low = engine.createObject("Low", car);
    low->setLocalPosition({0.f, -1.f, 0.f});
    low->addComponent<BoxCollider>();
    auto* core = car->addComponent<BoxCollider>();
    run(3.f);
    ASSERT_NEAR(car->position().y, 1.5f, 0.02f);

    // The lower box held the origin at 1 + 0.5 = 1.5. With it gone the car's own box touches the
    // ground, and the origin comes to rest at 0.5.
    engine.destroy(low);  // the body drops onto what is left
    run(3.f);
    EXPECT_NEAR(car->position().y, 0.5f, 0.02f);

    // Without its body the remaining collider is static where it was.
    engine.destroy(car->component<RigidBody>());
    steps(1);
    EXPECT_EQ(core->attachedRigidBody(), nullptr);
    // Set in the air on purpose: a collider without a body must not fall, yet must follow its
    // object, which the ray below confirms.
    car->setPosition({4.f, 3.f, 0.f});
    run(1.f);
    EXPECT_EQ(car->position(), glm::vec3(4.f, 3.f, 0.f));
    const auto hit = world.raycast({4.f, 10.f, 0.f}, {0.f, -1.f, 0.f}, 20.f);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.collider, core);
}

TEST_F(BodyTest, PoseFollowsTheObjectBothWays) {
    // Without gravity only the velocity moves the body, so positions are plain sums: 2 m/s for 1 s
    // gives 2.
    world.setGravity(glm::vec3(0.f));
    RigidBody* body = boxBody("Car", {0.f, 0.f, 0.f});
    body->setVelocity({2.f, 0.f, 0.f});
    run(1.f);
    EXPECT_NEAR(body->object().position().x, 2.f, 1e-3f);

    // Moved by code: the body jumps there and keeps its velocity.
    body->object().setPosition({10.f, 1.f, 0.f});
    run(1.f);
    EXPECT_NEAR(body->object().position().x, 12.f, 1e-3f);
    EXPECT_NEAR(body->object().position().y, 1.f, 1e-4f);

    // The ray is cast with no step in between, so a teleport has to reach the world at once.
    body->teleport({-5.f, 0.f, 0.f}, glm::quat(1.f, 0.f, 0.f, 0.f));
    EXPECT_TRUE(world.raycast({-5.f, 5.f, 0.f}, {0.f, -1.f, 0.f}, 10.f).hit);
    EXPECT_EQ(body->velocity(), glm::vec3(2.f, 0.f, 0.f));

    // Out of the world while disabled; back with the same pose and velocity.
    body->setEnabled(false);
    run(1.f);
    EXPECT_FALSE(body->inWorld());
    EXPECT_EQ(body->object().position(), glm::vec3(-5.f, 0.f, 0.f));
    body->setEnabled(true);
    run(1.f);
    // Only the second after enabling counts: -5 + 2 = -3. The second spent disabled adds no
    // movement.
    EXPECT_NEAR(body->object().position().x, -3.f, 1e-3f);
}

TEST_F(BodyTest, ForcesTorquesAndPointVelocity) {
    world.setGravity(glm::vec3(0.f));
    RigidBody* body = boxBody("Box", {0.f, 0.f, 0.f}, glm::vec3(1.f), 2.f);
    // Any damping would eat into the velocities computed below.
    body->setDamping(0.f, 0.f);
    body->addImpulse({4.f, 0.f, 0.f});
    EXPECT_NEAR(body->velocity().x, 2.f, 1e-5f);  // 4 N·s on 2 kg
    for (int i = 0; i < 50; ++i) {                // 1 s of 2 N
        // A force acts for one step only, so it is added again before each one. 2 N on 2 kg for 50
        // steps of 0.02 s gives 1 m/s.
        body->addForce({0.f, 0.f, 2.f});
        steps(1);
    }
    EXPECT_NEAR(body->velocity().z, 1.f, 1e-4f);

    body->setVelocity(glm::vec3(0.f));
    body->setAngularVelocity({0.f, 1.f, 0.f});
    const glm::vec3 c = body->worldCenterOfMass();
    const glm::vec3 v = body->pointVelocity(c + glm::vec3(1.f, 0.f, 0.f));
    EXPECT_NEAR(v.z, -1.f, 1e-5f);  // ω × r = (0,1,0) × (1,0,0)

    // Drag: each step keeps 1 / (1 + drag · dt) of the velocity.
    body->setAngularVelocity(glm::vec3(0.f));
    body->setVelocity({10.f, 0.f, 0.f});
    body->setDamping(5.f, 0.f);
    steps(1);
    // With a step of 0.02 s this is 10 / 1.1, about 9.09.
    EXPECT_NEAR(body->velocity().x, 10.f / (1.f + 5.f * kStep), 1e-3f);
}

TEST(BodyWithoutWorld, ComponentsKeepTheirSettingsAndDoNothing) {
    // A bare engine with no physics world, so the components have nothing to build a Bullet body
    // in.
    Engine engine;
    Object* o = engine.createObject("Box");
    o->addComponent<BoxCollider>();
    RigidBody* body = o->addComponent<RigidBody>(3.f);
    body->setVelocity({1.f, 2.f, 3.f});
    body->addForce({0.f, 100.f, 0.f});
    for (int i = 0; i < 10; ++i) engine.frame(0.02f);
    EXPECT_EQ(body->bulletBody(), nullptr);
    // The velocity is kept by the component itself, and the force added above leaves it unchanged.
    EXPECT_EQ(body->velocity(), glm::vec3(1.f, 2.f, 3.f));
    EXPECT_EQ(o->position(), glm::vec3(0.f));
    EXPECT_FLOAT_EQ(body->mass(), 3.f);
}

TEST_F(BodyTest, BadMeshTrianglesAreSkippedAndTheRestCollides) {
    Object* g = engine.createObject("Ground");
    // The first three indices make a good triangle. The next three point at vertex 9 of 3, and the
    // last index is left over with no partners.
    g->addComponent<MeshCollider>(std::vector<glm::vec3>{{-5, 0, -5}, {-5, 0, 5}, {5, 0, -5}},
                                  std::vector<std::uint32_t>{0, 1, 2, 0, 1, 9, 4});
    // Dropped at x = z = -2, well inside the one good triangle, whose long edge runs along x + z =
    // 0.
    RigidBody* body = boxBody("Box", {-2.f, 3.f, -2.f});
    run(3.f);
    EXPECT_NEAR(body->object().position().y, 0.5f, 0.02f);

    Object* empty = engine.createObject("Empty");
    auto* mesh = empty->addComponent<MeshCollider>();
    steps(1);
    // A mesh with no triangles gives no shape to collide with, so the collider stays out of the
    // world.
    EXPECT_FALSE(mesh->inWorld());
}

}  // namespace
}  // namespace nr::test
