// Transforms: world and local poses through parents, Euler angles in degrees.
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>

#include "platform/core/engine.h"

namespace {

using nr::Engine;
using nr::Object;

bool near(glm::vec3 a, glm::vec3 b, float eps = 1e-3f) {
    return glm::all(glm::epsilonEqual(a, b, eps));
}

TEST(Transform, EulerAnglesRoundTripAndAxes) {
    Engine e;
    Object* o = e.createObject("o");
    const glm::vec3 cases[] = {{0, 90, 0}, {30, 45, 10}, {350, 200, 5}, {0, 0, 0}, {10, 0, 300}};
    for (glm::vec3 c : cases) {
        o->setEulerAngles(c);
        EXPECT_TRUE(near(o->eulerAngles(), c)) << c.x << "," << c.y << "," << c.z;
    }
    o->setEulerAngles({0, 90, 0});
    EXPECT_TRUE(near(o->forward(), {1, 0, 0})) << "a positive yaw turns forward toward +x";
    EXPECT_TRUE(near(o->right(), {0, 0, -1}));
    o->setEulerAngles({-90, 0, 0});
    EXPECT_TRUE(near(o->forward(), {0, 1, 0})) << "a negative pitch looks up";
}

TEST(Transform, ChildFollowsParentAndKeepsWorldPoseOnReparent) {
    Engine e;
    Object* p = e.createObject("p");
    Object* c = e.createObject("c", p);
    p->setPosition({10, 0, 0});
    p->setEulerAngles({0, 90, 0});
    c->setLocalPosition({0, 0, 2});
    EXPECT_TRUE(near(c->position(), {12, 0, 0}));
    c->setPosition({0, 0, 0});
    EXPECT_TRUE(near(c->position(), {0, 0, 0}));
    const glm::vec3 before = c->position();
    c->setParent(nullptr, true);
    EXPECT_TRUE(near(c->position(), before));
    EXPECT_EQ(c->path(), "c");
    c->setParent(p, true);
    EXPECT_EQ(c->path(), "p/c");
    EXPECT_TRUE(near(c->position(), before));
    EXPECT_TRUE(near(p->inverseTransformPoint(p->transformPoint({1, 2, 3})), {1, 2, 3}));
}

}  // namespace
