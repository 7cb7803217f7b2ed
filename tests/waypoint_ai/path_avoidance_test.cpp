// Path avoidance: the probes along the object's own axes, the dodge table, the
// nudge size, the shared clear-down timer and the hold on the waypoint mover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "waypoint_ai/path_avoidance.h"
#include "waypoint_ai/simple_waypoint_tween.h"

namespace nitro {
namespace {

constexpr float kStep = 0.02f;  // one physics step per frame
constexpr std::uint64_t kSeed = 11;

const glm::vec3 kFront{0.f, 0.f, 1.f}, kBack{0.f, 0.f, -1.f}, kRight{1.f, 0.f, 0.f},
    kLeft{-1.f, 0.f, 0.f};

void expectNear(glm::vec3 a, glm::vec3 b, float tol, const std::string& what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

class AvoidanceTest : public ::testing::Test {
  protected:
    nr::Engine engine{kSeed};
    nr::PhysicsWorld& world = engine.addSystem<nr::PhysicsWorld>(engine);

    nr::Object* car = nullptr;
    SimplePathAvoidance* avoid = nullptr;

    void makeCar(bool withMover, float yawDeg = 0.f) {
        car = engine.createObject("Opponent");
        car->setRotation(glm::angleAxis(glm::radians(yawDeg), glm::vec3(0.f, 1.f, 0.f)));
        if (withMover) {
            auto* m = car->addComponent<SimpleWaypointTween>();
            m->damperActive = false;
            m->fixedDestination = {0.f, 0.f, -30.f};
        }
        avoid = car->addComponent<SimplePathAvoidance>();
    }
    // A long wall 1.5 units from the origin across the given world axis.
    nr::Object* wall(glm::vec3 axis) {
        nr::Object* o = engine.createObject("Wall");
        o->setPosition(axis * 1.5f);
        const glm::vec3 a = glm::abs(axis);
        o->addComponent<nr::BoxCollider>(glm::vec3(1.f) * 0.2f + (glm::vec3(1.f) - a) * 40.f);
        return o;
    }
    // A small box at the given world point.
    nr::Object* block(glm::vec3 at, float size = 0.5f) {
        nr::Object* o = engine.createObject("Block");
        o->setPosition(at);
        o->addComponent<nr::BoxCollider>(glm::vec3(size));
        return o;
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) engine.frame(kStep);
    }
    glm::vec3 stepDelta() {
        const glm::vec3 before = car->position();
        steps(1);
        return car->position() - before;
    }
};

TEST_F(AvoidanceTest, NothingCloseMeansNoNudgeNoFlagAndTheMoverRuns) {
    makeCar(true);
    block({0.f, 0.f, 2.6f});  // just beyond the default reach of 2
    block({3.f, 0.f, 0.f});
    steps(1);
    const bool route = avoid->routeSelection();
    const glm::vec3 p0 = car->position();
    steps(50);
    EXPECT_FALSE(avoid->anyFlagged());
    EXPECT_TRUE(avoid->mover()->isActive);
    EXPECT_EQ(avoid->routeSelection(), route);
    // Only the mover moved it, straight along -z.
    EXPECT_EQ(car->position().x, p0.x);
    EXPECT_LT(car->position().z, p0.z - 1.f);
}

// One step's nudge once the flags have settled, for obstacles on given rays.
struct DodgeCase {
    const char* name;
    std::vector<glm::vec3> walls;  // world axes, the car unrotated
    bool route;
    glm::vec3 nudge;  // per step, in units of correctionSpeed × step
};

class DodgeTest : public AvoidanceTest, public ::testing::WithParamInterface<DodgeCase> {};

TEST_P(DodgeTest, NudgesFollowTheRouteTable) {
    const DodgeCase c = GetParam();
    makeCar(false);
    for (glm::vec3 w : c.walls) wall(w);
    steps(1);  // start has tossed the coin: fix it
    avoid->setRouteSelection(c.route);
    steps(1);
    expectNear(stepDelta(), c.nudge * kStep, 1e-5f, c.name);
    EXPECT_EQ(avoid->frontFlagged(), std::count(c.walls.begin(), c.walls.end(), kFront) == 1);
    EXPECT_EQ(avoid->backFlagged(), std::count(c.walls.begin(), c.walls.end(), kBack) == 1);
    EXPECT_EQ(avoid->rightFlagged(), std::count(c.walls.begin(), c.walls.end(), kRight) == 1);
    EXPECT_EQ(avoid->leftFlagged(), std::count(c.walls.begin(), c.walls.end(), kLeft) == 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DodgeTest,
    ::testing::Values(DodgeCase{"front, left route", {kFront}, true, kLeft},
                      DodgeCase{"front, right route", {kFront}, false, kRight},
                      DodgeCase{"back, left route", {kBack}, true, kLeft},
                      DodgeCase{"back, right route", {kBack}, false, kRight},
                      DodgeCase{"right, forward route", {kRight}, true, kFront},
                      DodgeCase{"right, backward route", {kRight}, false, kBack},
                      DodgeCase{"left, forward route", {kLeft}, true, kFront},
                      DodgeCase{"left, backward route", {kLeft}, false, kBack},
                      // A flagged side turns the front dodge; a flagged front turns the side dodge.
                      DodgeCase{"front with left flagged", {kFront, kLeft}, true, kRight + kBack},
                      DodgeCase{"front with right flagged", {kFront, kRight}, false, kLeft + kBack},
                      DodgeCase{"back with right flagged", {kBack, kRight}, false, kLeft + kFront},
                      DodgeCase{
                          "front and left, right route", {kFront, kLeft}, false, kRight + kBack}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(AvoidanceTest, FirstStepReadsFlagsAsTheyStandWithinTheStep) {
    // Front is probed before left: in the first step the left flag is not yet
    // set, so the front ray dodges left; the left ray then finds the front
    // flag just set and dodges back. From the next step the front dodges right.
    makeCar(false);
    wall(kFront);
    wall(kLeft);
    // The coin is tossed in start, inside the first frame: fix it right after.
    struct Fix : nr::Component {
        SimplePathAvoidance* a;
        explicit Fix(SimplePathAvoidance* a) : a(a) {}
        void start() override { a->setRouteSelection(true); }
    };
    car->addComponent<Fix>(avoid);
    expectNear(stepDelta(), (kLeft + kBack) * kStep, 1e-5f);
    expectNear(stepDelta(), (kRight + kBack) * kStep, 1e-5f);
}

struct NudgeCase {
    float searchRadius;
    float correctionSpeed;
    float expected;  // units moved in one step
};

class NudgeTest : public AvoidanceTest, public ::testing::WithParamInterface<NudgeCase> {};

TEST_P(NudgeTest, OneNudgeIsSpeedTimesStepButNeverBeyondTheReach) {
    const NudgeCase c = GetParam();
    makeCar(false);
    avoid->searchRadius = c.searchRadius;
    avoid->correctionSpeed = c.correctionSpeed;
    // A wall whose near face is 0.03 ahead: within every reach of the table.
    nr::Object* w = engine.createObject("Wall");
    w->setPosition({0.f, 0.f, 0.13f});
    w->addComponent<nr::BoxCollider>(glm::vec3(40.f, 2.f, 0.2f));
    steps(1);
    avoid->setRouteSelection(true);
    car->setPosition(glm::vec3(0.f));
    const glm::vec3 d = stepDelta();
    expectNear(d, kLeft * c.expected, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Table, NudgeTest,
                         ::testing::Values(NudgeCase{2.f, 1.f, 0.02f}, NudgeCase{2.f, 3.f, 0.06f},
                                           NudgeCase{0.05f, 5.f, 0.05f}, NudgeCase{2.f, 0.f, 0.f}));

TEST_F(AvoidanceTest, ClearedRayKeepsNudgingUntilTheSharedTimerRunsOut) {
    makeCar(false);
    nr::Object* w = wall(kFront);
    steps(1);
    avoid->setRouteSelection(true);
    steps(20);
    ASSERT_TRUE(avoid->frontFlagged());
    w->setActive(false);  // the obstacle leaves the ray

    int nudging = 0;
    for (int i = 0; i < 100; ++i) {
        const glm::vec3 d = stepDelta();
        if (glm::length(d) > 0.f) {
            ++nudging;
            expectNear(d, kLeft * kStep, 1e-5f);
        }
        if (!avoid->frontFlagged()) break;
    }
    // About one second of 0.02 s steps, the clearing step included.
    EXPECT_GE(nudging, 50);
    EXPECT_LE(nudging, 52);
    EXPECT_FALSE(avoid->clearDownRunning());
    steps(1);
    EXPECT_EQ(avoid->clearDownTimer(), 0.f);
    const glm::vec3 still = car->position();
    steps(30);
    EXPECT_EQ(car->position(), still);
}

TEST_F(AvoidanceTest, ANewHitWhileClearingDoesNotRestartTheTimer) {
    makeCar(false);
    nr::Object* w = wall(kFront);
    steps(1);
    avoid->setRouteSelection(true);
    steps(5);
    w->setActive(false);
    steps(25);  // half a second clearing
    ASSERT_TRUE(avoid->clearDownRunning());
    w->setActive(true);
    steps(15);  // hit again: the flag stays, the timer goes on
    EXPECT_TRUE(avoid->frontFlagged());
    EXPECT_NEAR(avoid->clearDownTimer(), 40 * kStep, 1e-4f);
    w->setActive(false);
    // The clearing ray finds the timer at one second ten steps later, not fifty.
    steps(9);
    EXPECT_TRUE(avoid->frontFlagged());
    steps(3);
    EXPECT_FALSE(avoid->frontFlagged());
}

TEST_F(AvoidanceTest, HoldsTheMoverWhileFlaggedAndRedrawsTheRouteOnRelease) {
    makeCar(true);  // heading for (0, 0, -30)
    SimpleWaypointTween* m = car->component<SimpleWaypointTween>();
    nr::Object* w = wall(kRight);
    w->setActive(false);
    steps(3);
    ASSERT_TRUE(m->isActive);
    const glm::vec3 dest = m->GetCurrentWaypoint();
    ASSERT_EQ(dest, glm::vec3(0.f, 0.f, -30.f));

    // The start drew once; the release draws next from the same seeded source.
    nr::Random ref(kSeed);
    ref.range(0, 10);
    const bool redraw = ref.range(0, 10) > 4;
    avoid->setRouteSelection(!redraw);

    // Held while the side is close: only the lengthwise nudges move it.
    w->setActive(true);
    for (int i = 0; i < 10; ++i) {
        const glm::vec3 d = stepDelta();
        EXPECT_FALSE(m->isActive);
        EXPECT_EQ(d.x, 0.f);
        EXPECT_NEAR(std::abs(d.z), kStep, 1e-5f);
    }
    EXPECT_EQ(avoid->routeSelection(), !redraw);  // no redraw while held

    w->setActive(false);
    int heldSteps = 0;
    while (!m->isActive && heldSteps < 100) {
        steps(1);
        ++heldSteps;
    }
    ASSERT_TRUE(m->isActive);
    EXPECT_GE(heldSteps, 50);
    EXPECT_EQ(avoid->routeSelection(), redraw);
    // On toward the same destination.
    const float z = car->position().z;
    steps(5);
    EXPECT_EQ(m->GetCurrentWaypoint(), dest);
    EXPECT_NEAR(car->position().z, z - 5 * 10.f * kStep, 1e-4f);
}

// The probes use the object's own axes, however it is turned: an obstacle on
// its own forward axis is ahead.
class OwnAxesTest : public AvoidanceTest, public ::testing::WithParamInterface<float> {};

TEST_P(OwnAxesTest, ObstaclesOnTheOwnAxesRaiseTheirOwnRay) {
    const float yaw = GetParam();
    makeCar(false, yaw);
    const glm::vec3 fwd = car->forward(), right = car->right();
    expectNear(avoid->frontDirection(), fwd, 1e-6f);
    expectNear(avoid->backDirection(), -fwd, 1e-6f);
    expectNear(avoid->rightDirection(), right, 1e-6f);
    expectNear(avoid->leftDirection(), -right, 1e-6f);

    using Flag = bool (SimplePathAvoidance::*)() const;
    struct Probe {
        glm::vec3 dir;
        Flag flag;
    };
    const Probe probes[] = {{fwd, &SimplePathAvoidance::frontFlagged},
                            {-fwd, &SimplePathAvoidance::backFlagged},
                            {right, &SimplePathAvoidance::rightFlagged},
                            {-right, &SimplePathAvoidance::leftFlagged}};
    const Flag all[] = {&SimplePathAvoidance::frontFlagged, &SimplePathAvoidance::backFlagged,
                        &SimplePathAvoidance::rightFlagged, &SimplePathAvoidance::leftFlagged};
    for (const Probe& p : probes) {
        car->setPosition(glm::vec3(0.f));
        nr::Object* b = block(p.dir * 1.5f);
        steps(1);
        for (auto f : all) EXPECT_EQ((avoid->*f)(), f == p.flag) << "yaw " << yaw;
        engine.destroy(b);
        steps(80);  // let the flag clear
        ASSERT_FALSE(avoid->anyFlagged());
    }
}

INSTANTIATE_TEST_SUITE_P(Yaws, OwnAxesTest, ::testing::Values(0.f, 90.f, 45.f, 180.f, -30.f));

TEST_F(AvoidanceTest, TurnedToFaceXItProbesAheadAlongXAndDodgesAlongItsOwnLeft) {
    // Forward along +x, right along -z: ahead is +x, left is +z.
    makeCar(false, 90.f);
    expectNear(car->forward(), {1.f, 0.f, 0.f}, 1e-6f);
    expectNear(car->right(), {0.f, 0.f, -1.f}, 1e-6f);
    block({1.5f, 0.f, 0.f});
    block({0.f, 0.f, -1.5f}, 0.2f);  // on its right, too small to reach after a nudge
    steps(1);
    avoid->setRouteSelection(true);
    EXPECT_TRUE(avoid->frontFlagged());
    EXPECT_TRUE(avoid->rightFlagged());
    EXPECT_FALSE(avoid->backFlagged());
    EXPECT_FALSE(avoid->leftFlagged());
    steps(1);
    // Front dodges left (+z); the right ray, front flagged, dodges back (-x).
    expectNear(stepDelta(), glm::vec3(-1.f, 0.f, 1.f) * kStep, 1e-5f);
}

TEST_F(AvoidanceTest, OwnBodyAndIgnoredLayerAreNoObstacles) {
    makeCar(true);
    car->addComponent<nr::BoxCollider>(glm::vec3(2.f, 1.f, 4.5f));
    auto* body = car->addComponent<nr::RigidBody>(1200.f);
    body->setKinematic(true);
    nr::Object* ghost = block({0.f, 0.f, 1.5f});
    ghost->setLayer(nr::kIgnoreRaycastLayer);
    steps(10);
    EXPECT_FALSE(avoid->anyFlagged());
    EXPECT_TRUE(avoid->mover()->isActive);
}

TEST(AvoidanceWithoutPhysics, DoesNothing) {
    nr::Engine engine{kSeed};
    nr::Object* car = engine.createObject("Opponent");
    auto* m = car->addComponent<SimpleWaypointTween>();
    m->isActive = false;  // held by someone else: not ours to release
    auto* avoid = car->addComponent<SimplePathAvoidance>();
    for (int i = 0; i < 10; ++i) engine.frame(kStep);
    EXPECT_EQ(car->position(), glm::vec3(0.f));
    EXPECT_FALSE(avoid->anyFlagged());
    EXPECT_FALSE(m->isActive);
}

TEST_F(AvoidanceTest, WithoutAMoverItStillNudges) {
    makeCar(false);
    wall(kBack);
    steps(1);
    EXPECT_FALSE(avoid->mover());
    EXPECT_TRUE(avoid->backFlagged());
    EXPECT_GT(glm::length(stepDelta()), 0.f);
}

}  // namespace
}  // namespace nitro
