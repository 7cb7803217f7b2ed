// Contacts: one call per new touching pair, on both sides, with the impulse
// of the impact for the damage model.
#include "physics_fixture.h"

namespace nr::test {
namespace {

using ContactTest = PhysicsFixture;

TEST_F(ContactTest, WallImpactReportsOneContactWithItsImpulse) {
    Object* wall = staticBox("Wall", {3.f, 0.f, 0.f}, {1.f, 20.f, 20.f});
    auto* wallRec = wall->addComponent<Recorder>();
    RigidBody* body = boxBody("Car", {0.f, 0.f, 0.f}, glm::vec3(1.f), 2.f);
    auto* carRec = body->object().addComponent<Recorder>();
    body->setVelocity({10.f, 0.f, 0.f});
    run(1.5f);  // hits, then slides down the wall while touching it

    ASSERT_EQ(carRec->collisions.size(), 1u);
    ASSERT_EQ(wallRec->collisions.size(), 1u);
    const Collision& c = carRec->collisions[0];
    EXPECT_EQ(c.other, wall);
    EXPECT_EQ(wallRec->collisions[0].other, &body->object());
    // A 2 kg box stopped from 10 m/s: about 20 N·s; the same figure on both sides.
    EXPECT_GT(c.impulse, 14.f);
    EXPECT_LT(c.impulse, 26.f);
    EXPECT_FLOAT_EQ(wallRec->collisions[0].impulse, c.impulse);
    EXPECT_NEAR(c.normal.x, -1.f, 1e-3f);  // away from the wall, towards the car
    EXPECT_NEAR(wallRec->collisions[0].normal.x, 1.f, 1e-3f);
    EXPECT_NEAR(c.point.x, 2.5f, 0.05f);
    EXPECT_LT(c.relativeVelocity.x, -9.f);  // the wall came at the car at 10 m/s
    EXPECT_LT(body->velocity().x, 0.5f);
}

TEST_F(ContactTest, RestingIsOneContactAndANewTouchIsAnother) {
    groundMesh();
    RigidBody* body = boxBody("Box", {0.f, 2.f, 0.f});
    auto* rec = body->object().addComponent<Recorder>();
    run(3.f);
    ASSERT_EQ(rec->collidedWith.size(), 1u);
    EXPECT_EQ(rec->collidedWith[0], "Ground");
    EXPECT_GT(rec->collisions[0].impulse, 0.f);

    body->setVelocity({0.f, 5.f, 0.f});  // hop and land again
    run(2.f);
    EXPECT_EQ(rec->collidedWith.size(), 2u);
}

TEST_F(ContactTest, ReleasingAKinematicBodyAtRestIsNoImpact) {
    groundMesh();
    RigidBody* body = boxBody("Car", {0.f, 0.5f, 0.f});
    body->setKinematic(true);
    auto* rec = body->object().addComponent<Recorder>();
    run(1.f);
    body->setKinematic(false);
    run(1.f);
    EXPECT_TRUE(rec->collisions.empty());
    EXPECT_NEAR(body->object().position().y, 0.5f, 0.02f);
}

TEST_F(ContactTest, BodiesHitEachOtherAndKinematicPushes) {
    world.setGravity(glm::vec3(0.f));
    RigidBody* a = boxBody("A", {0.f, 0.f, 0.f});
    RigidBody* b = boxBody("B", {3.f, 0.f, 0.f});
    auto* aRec = a->object().addComponent<Recorder>();
    auto* bRec = b->object().addComponent<Recorder>();
    a->setVelocity({5.f, 0.f, 0.f});
    run(1.f);
    ASSERT_EQ(aRec->collidedWith.size(), 1u);
    ASSERT_EQ(bRec->collidedWith.size(), 1u);
    EXPECT_EQ(aRec->collidedWith[0], "B");
    EXPECT_GT(b->velocity().x, 2.f);  // momentum passed on

    // A kinematic body does not move when hit.
    RigidBody* post = boxBody("Post", {b->object().position().x + 3.f, 0.f, 0.f});
    post->setKinematic(true);
    const glm::vec3 at = post->object().position();
    run(2.f);
    EXPECT_EQ(post->object().position(), at);
    EXPECT_EQ(bRec->collidedWith.back(), "Post");
}

}  // namespace
}  // namespace nr::test
