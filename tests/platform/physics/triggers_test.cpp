// Trigger volumes: one entry per real overlap, both sides told, and a dispatch
// that survives the objects it calls.
#include "physics_fixture.h"

namespace nr::test {
namespace {

class TriggerTest : public PhysicsFixture {
  protected:
    void SetUp() override { world.setGravity(glm::vec3(0.f)); }

    // A 2 m trigger cube at the origin, tagged like a finish line.
    Object* finish(glm::vec3 pos = glm::vec3(0.f)) {
        Object* o = engine.createObject("Finish");
        o->setTag("Levelcomplete");
        o->setPosition(pos);
        o->addComponent<BoxCollider>(glm::vec3(2.f))->setTrigger(true);
        return o;
    }
    RigidBody* car(glm::vec3 pos) {
        RigidBody* b = boxBody("Car", pos, glm::vec3(0.5f));
        b->object().setTag("Player");
        return b;
    }
};

TEST_F(TriggerTest, OneEntryPerVisitOnBothSides) {
    auto* volume = finish()->addComponent<Recorder>();
    RigidBody* body = car({-5.f, 0.f, 0.f});
    auto* driver = body->object().addComponent<Recorder>();
    body->setVelocity({5.f, 0.f, 0.f});
    run(2.f);  // through the volume and out the other side
    ASSERT_EQ(driver->entries.size(), 1u);
    EXPECT_EQ(driver->entries[0].name, "Finish");
    EXPECT_EQ(driver->entries[0].tag, "Levelcomplete");
    ASSERT_EQ(volume->entries.size(), 1u);
    EXPECT_EQ(volume->entries[0].tag, "Player");
    EXPECT_NEAR(body->object().position().x, 5.f, 1e-3f);  // no contact response

    body->setVelocity({-5.f, 0.f, 0.f});  // back through it
    run(2.f);
    EXPECT_EQ(driver->entries.size(), 2u);
    EXPECT_EQ(volume->entries.size(), 2u);

    // Resting inside: no further calls.
    body->teleport(glm::vec3(0.f), glm::quat(1.f, 0.f, 0.f, 0.f));
    body->setVelocity(glm::vec3(0.f));
    run(2.f);
    EXPECT_EQ(driver->entries.size(), 3u);
    EXPECT_TRUE(driver->collisions.empty());
}

TEST_F(TriggerTest, BoundingBoxOverlapIsNotAnEntry) {
    finish();
    Object* ball = engine.createObject("Ball");
    ball->setPosition({1.4f, 1.4f, 1.4f});  // boxes overlap, shapes are 0.19 m apart
    ball->addComponent<SphereCollider>(0.5f);
    auto* rec = ball->addComponent<Recorder>();
    ball->addComponent<RigidBody>()->setKinematic(true);
    run(0.5f);
    EXPECT_TRUE(rec->entries.empty());
    ball->setPosition({1.4f, 0.f, 0.f});
    steps(2);
    EXPECT_EQ(rec->entries.size(), 1u);
}

TEST_F(TriggerTest, LeavingTheWorldResetsTheVisit) {
    Object* volume = finish();
    RigidBody* body = car(glm::vec3(0.f));
    auto* rec = body->object().addComponent<Recorder>();
    steps(2);
    ASSERT_EQ(rec->entries.size(), 1u);

    body->object().setActive(false);
    steps(2);
    body->object().setActive(true);
    steps(2);
    EXPECT_EQ(rec->entries.size(), 2u);

    volume->setActive(false);
    steps(2);
    volume->setActive(true);
    steps(2);
    EXPECT_EQ(rec->entries.size(), 3u);

    // Switching kinematic on and off is not a new visit.
    body->setKinematic(true);
    steps(2);
    body->setKinematic(false);
    steps(2);
    EXPECT_EQ(rec->entries.size(), 3u);
}

TEST_F(TriggerTest, CallsGoToTheColliderObjectAndTheBodyObject) {
    finish();
    Object* root = engine.createObject("Car");
    root->setPosition({-5.f, 0.f, 0.f});
    auto* rootRec = root->addComponent<Recorder>();
    RigidBody* body = root->addComponent<RigidBody>();
    Object* shell = engine.createObject("Shell", root);
    shell->addComponent<BoxCollider>(glm::vec3(0.5f));
    auto* shellRec = shell->addComponent<Recorder>();
    // A second collider of the same body entering at once: still one visit,
    // told to the collider that went in and to the body's object.
    Object* bumper = engine.createObject("Bumper", root);
    bumper->setLocalPosition({0.3f, 0.f, 0.f});
    bumper->addComponent<BoxCollider>(glm::vec3(0.5f));
    auto* bumperRec = bumper->addComponent<Recorder>();
    body->setVelocity({5.f, 0.f, 0.f});
    run(1.f);
    EXPECT_EQ(rootRec->entries.size(), 1u);
    EXPECT_EQ(shellRec->entries.size() + bumperRec->entries.size(), 1u);
}

TEST_F(TriggerTest, TriggerRidingOnABodySeesStaticCollidersButNotItsOwn) {
    staticBox("Gate", {5.f, 0.f, 0.f}, glm::vec3(1.f));
    RigidBody* body = car(glm::vec3(0.f));
    Object* sensor = engine.createObject("Sensor", &body->object());
    sensor->addComponent<SphereCollider>(1.f)->setTrigger(true);
    auto* rec = body->object().addComponent<Recorder>();
    run(0.5f);
    EXPECT_TRUE(rec->entries.empty());  // overlaps its own box only
    body->setVelocity({5.f, 0.f, 0.f});
    run(0.8f);  // the sensor reaches the gate, the box does not
    ASSERT_EQ(rec->entries.size(), 1u);
    EXPECT_EQ(rec->entries[0].name, "Gate");
    EXPECT_TRUE(rec->collisions.empty());
}

TEST_F(TriggerTest, HandlersMayDeactivateAndDestroyDuringDispatch) {
    // Two pickups entered in the same step; the car takes each one away.
    Object* a = engine.createObject("PickA");
    a->setPosition({0.f, 0.f, -0.6f});
    a->addComponent<BoxCollider>(glm::vec3(1.f))->setTrigger(true);
    int pickupCalls = 0;
    a->addComponent<Recorder>()->onEntry = [&](Object&) { ++pickupCalls; };
    Object* b = engine.createObject("PickB");
    b->setPosition({0.f, 0.f, 0.6f});
    b->addComponent<BoxCollider>(glm::vec3(1.f))->setTrigger(true);
    b->addComponent<Recorder>()->onEntry = [&](Object&) { ++pickupCalls; };

    RigidBody* body = car({-3.f, 0.f, 0.f});
    body->object().addComponent<BoxCollider>(glm::vec3(0.5f, 0.5f, 2.f));
    auto* rec = body->object().addComponent<Recorder>();
    rec->onEntry = [&](Object& other) {
        if (other.name() == "PickA") other.setActive(false);
        if (other.name() == "PickB") engine.destroy(&other);
    };
    body->setVelocity({5.f, 0.f, 0.f});
    run(1.f);
    ASSERT_EQ(rec->entries.size(), 2u);
    EXPECT_EQ(rec->entries[0].name, "PickA");  // creation order
    EXPECT_EQ(rec->entries[1].name, "PickB");
    EXPECT_EQ(pickupCalls, 0);  // each was gone before its turn came

    // The car destroys itself on the next entry; nothing else is called.
    finish({3.f, 0.f, 0.f});
    rec->onEntry = [&](Object&) { engine.destroy(&body->object()); };
    run(1.f);
    EXPECT_EQ(engine.find("Car"), nullptr);
}

}  // namespace
}  // namespace nr::test
