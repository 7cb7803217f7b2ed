// Transforms: world and local poses through parents, Euler angles in degrees.
#include <gtest/gtest.h>

#include <functional>
#include <glm/gtc/epsilon.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>
#include <utility>

#include "platform/core/engine.h"

namespace {

using nr::Engine;
using nr::Object;

// Checks world and local poses through chains of parents, comparing vectors component by component
// within an absolute tolerance. Tests set a pose in one space and read it in the other, through
// direction vectors, or from the world matrix, which is compared with a product built
// independently from the local poses. The last test leaves transforms and looks at how the engine
// finds its systems.
bool near(glm::vec3 a, glm::vec3 b, float eps = 1e-3f) {
    return glm::all(glm::epsilonEqual(a, b, eps));
}

TEST(Transform, EulerAnglesRoundTripAndAxes) {
    Engine e;
    Object* o = e.createObject("o");
    // The angles must come back as the same numbers, so 350 may not return as -10. The pitches
    // stay clear of 90 degrees up or down, where yaw and roll can no longer be told apart.
    const glm::vec3 cases[] = {{0, 90, 0}, {30, 45, 10}, {350, 200, 5}, {0, 0, 0}, {10, 0, 300}};
    for (glm::vec3 c : cases) {
        o->setEulerAngles(c);
        EXPECT_TRUE(near(o->eulerAngles(), c)) << c.x << "," << c.y << "," << c.z;
    }
    o->setEulerAngles({0, 90, 0});
    EXPECT_TRUE(near(o->forward(), {1, 0, 0})) << "a positive yaw turns forward toward +x";
    EXPECT_TRUE(near(o->right(), {0, 0, -1}));
    // At this pitch the angles themselves are ambiguous, so only the resulting direction is
    // compared.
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
    // The parent's yaw of 90 degrees turns the local offset of 2 along z into 2 along x, added to
    // the parent's 10.
    EXPECT_TRUE(near(c->position(), {12, 0, 0}));
    // A world position: under this parent it is stored as an offset of -10 along local z.
    c->setPosition({0, 0, 0});
    EXPECT_TRUE(near(c->position(), {0, 0, 0}));
    const glm::vec3 before = c->position();
    // The second argument keeps the world pose, so the local one is recomputed, while the path
    // follows the new parent at once.
    c->setParent(nullptr, true);
    EXPECT_TRUE(near(c->position(), before));
    EXPECT_EQ(c->path(), "c");
    c->setParent(p, true);
    EXPECT_EQ(c->path(), "p/c");
    EXPECT_TRUE(near(c->position(), before));
    EXPECT_TRUE(near(p->inverseTransformPoint(p->transformPoint({1, 2, 3})), {1, 2, 3}));
}

// World matrices are kept between reads: after every kind of change to an
// object or a parent, a grandchild's is what its chain of local poses gives,
// and its transform stamp has moved.
TEST(Transform, KeptWorldMatricesFollowEveryChangeUpTheChain) {
    Engine e;
    Object* a = e.createObject("a");
    Object* b = e.createObject("b", a);
    Object* c = e.createObject("c", b);
    Object* other = e.createObject("other");
    // Away from the origin, so moving an object under it visibly changes the result.
    other->setPosition({-4, 1, 0});
    a->setPosition({1, 2, 3});
    b->setLocalEulerAngles({0, 30, 0});
    c->setLocalPosition({0, 0, 5});
    // Climbs from the object to the root, multiplying each local matrix on the left, so the root's
    // is applied last. Within one object scale comes first, then rotation, then translation. It
    // reads only local values and so cannot repeat an outdated world matrix.
    const auto fromChain = [](const Object* o) {
        glm::mat4 m(1.f);
        for (; o; o = o->parent())
            m = glm::translate(glm::mat4(1.f), o->localPosition()) *
                glm::toMat4(o->localRotation()) * glm::scale(glm::mat4(1.f), o->localScale()) * m;
        return m;
    };
    // The changes run in this order on one tree and build on each other: the last case, for
    // example, relies on the middle object having left the old root.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"root moved",
         [&] {
             a->setPosition({7, 0, -2});
         }},
        {"root local position",
         [&] {
             a->setLocalPosition({0, 5, 0});
         }},
        {"middle turned", [&] { b->setLocalRotation(glm::angleAxis(1.f, glm::vec3(0, 0, 1))); }},
        {"middle world rotation",
         [&] { b->setRotation(glm::angleAxis(0.3f, glm::vec3(1, 0, 0))); }},
        {"middle Euler angles",
         [&] {
             b->setEulerAngles({10, 20, 30});
         }},
        {"root scaled",
         [&] {
             a->setLocalScale({2, 1, 0.5f});
         }},
        {"self moved",
         [&] {
             c->setPosition({3, 3, 3});
         }},
        {"middle under another parent", [&] { b->setParent(other); }},
        {"middle to the root, world kept", [&] { b->setParent(nullptr, true); }},
        {"self under the old root", [&] { c->setParent(a); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        (void)c->localToWorld();  // kept from here on
        // A change may move the stamp of any of the three objects, so their sum is compared.
        const std::uint64_t stamps =
            a->transformStamp() + b->transformStamp() + c->transformStamp();
        change();
        EXPECT_NE(a->transformStamp() + b->transformStamp() + c->transformStamp(), stamps);
        const glm::mat4 want = fromChain(c), got = c->localToWorld();
        // The four columns are the three scaled axes and the position, so an error in rotation or
        // scale shows as well.
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(near(glm::vec3(got[k]), glm::vec3(want[k]), 1e-4f));
        EXPECT_TRUE(near(c->position(), glm::vec3(want[3]), 1e-4f));
    }
}

// System lookups are kept, and a system added later is found.
TEST(Engine, SystemLookupsFindSystemsAddedLater) {
    struct Late : nr::System {};
    Engine e;
    // Asked before the system exists, so a remembered null would make the second lookup fail.
    EXPECT_EQ(e.system<Late>(), nullptr);
    Late& late = e.addSystem<Late>();
    EXPECT_EQ(e.system<Late>(), &late);
}

}  // namespace
