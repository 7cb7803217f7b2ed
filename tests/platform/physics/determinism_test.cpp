// Same inputs, same results: two runs of a pile of bodies give bit-identical
// poses and the same events.
#include <glm/gtc/quaternion.hpp>

#include <cstring>

#include "physics_fixture.h"

namespace nr::test {
namespace {

// Pose floats are kept raw so that two runs can be compared byte for byte. Each step appends seven
// per body, so 8 bodies over 200 steps give 11200.
struct Outcome {
    std::vector<float> bits;  // positions and rotations of every body, step by step
    std::size_t entries = 0, contacts = 0;
    float impulseSum = 0.f;
};

// Each call builds its own engine and creates the objects in the same order, so the second run
// starts from the same state as the first.
Outcome simulate() {
    Engine engine(42);
    PhysicsWorld& world = engine.addSystem<PhysicsWorld>(engine);
    Object* ground = engine.createObject("Ground");
    addGroundMesh(*ground, 10.f, 6);
    Object* gate = engine.createObject("Gate");
    gate->setPosition({0.f, 1.f, 0.f});
    // The box spans y from 0 to 2, so bodies falling to the ground enter it.
    gate->addComponent<BoxCollider>(glm::vec3(6.f, 2.f, 6.f))->setTrigger(true);

    std::vector<RigidBody*> bodies;
    std::vector<Recorder*> recorders;
    for (int i = 0; i < 8; ++i) {
        Object* o = engine.createObject("Body" + std::to_string(i));
        o->setPosition({0.4f * float(i % 3) - 0.4f, 1.5f + 1.2f * float(i), 0.3f * float(i % 2)});
        // The axis keeps x = 1 and z = 2, so its length is not zero even for i = 0.
        o->setRotation(glm::angleAxis(0.3f * float(i), glm::normalize(glm::vec3(1, float(i), 2))));
        if (i % 3 == 0)
            o->addComponent<SphereCollider>(0.45f);
        else if (i % 3 == 1)
            o->addComponent<BoxCollider>(glm::vec3(0.9f, 0.6f, 1.2f));
        else
            o->addComponent<CapsuleCollider>(0.3f, 1.2f);
        recorders.push_back(o->addComponent<Recorder>());
        bodies.push_back(o->addComponent<RigidBody>(1.f + float(i)));
    }
    bodies[3]->setVelocity({2.f, 0.f, -1.f});
    Outcome out;
    for (int step = 0; step < 200; ++step) {
        // Applied after 60 frames, 1.2 s in, to disturb bodies already in motion.
        if (step == 60) bodies[5]->addImpulse({0.f, 8.f, 3.f});
        engine.frame(0.02f);
        for (RigidBody* b : bodies) {
            const glm::vec3 p = b->object().position();
            const glm::quat q = b->object().rotation();
            out.bits.insert(out.bits.end(), {p.x, p.y, p.z, q.w, q.x, q.y, q.z});
        }
    }
    for (Recorder* r : recorders) {
        out.entries += r->entries.size();
        out.contacts += r->collisions.size();
        // A float sum depends on the order of its terms; walking the recorders in creation order
        // keeps the totals comparable bit for bit.
        for (const Collision& c : r->collisions) out.impulseSum += c.impulse;
    }
    (void)world;
    return out;
}

TEST(PhysicsDeterminism, TwoRunsGiveBitIdenticalPoses) {
    const Outcome a = simulate();
    const Outcome b = simulate();
    // Must stop the test on a mismatch, since the memcmp below reads a's length from both buffers.
    ASSERT_EQ(a.bits.size(), b.bits.size());
    EXPECT_EQ(std::memcmp(a.bits.data(), b.bits.data(), a.bits.size() * sizeof(float)), 0);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.contacts, b.contacts);
    EXPECT_EQ(std::memcmp(&a.impulseSum, &b.impulseSum, sizeof(float)), 0);
    // The run did something worth comparing.
    EXPECT_GE(a.entries, 8u);
    EXPECT_GT(a.contacts, 8u);
}

}  // namespace
}  // namespace nr::test
