// The waypoint mover: fixed destination and back, the waypoint loop, the three
// ways of moving, the held state and slots left empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/constants.hpp>

#include "platform/core/engine.h"
#include "waypoint_ai/simple_waypoint_tween.h"

namespace nitro {
namespace {

// Every test steps the engine by this much, so frame counts stand for time: 60 frames are one
// second at time scale 1.
constexpr float kFrame = 1.f / 60.f;

// GoogleTest builds a new fixture for each test, so objects and the time scale never carry over
// from one test to the next.
class MoverTest : public ::testing::Test {
  protected:
    nr::Engine engine{3};

    // Sets only the mode and leaves the other settings at their defaults. Tests change those
    // before the first frames() call, because the mover captures its destination when it starts.
    // The pointer belongs to a component on an engine object and must not be used after that
    // object is destroyed.
    SimpleWaypointTween* mover(glm::vec3 start, int mode = 0) {
        nr::Object* o = engine.createObject("Mover");
        o->setPosition(start);
        auto* m = o->addComponent<SimpleWaypointTween>();
        m->fixedOrWaypoint = mode;
        return m;
    }
    nr::Object* point(glm::vec3 p) {
        nr::Object* o = engine.createObject("Waypoint");
        o->setPosition(p);
        return o;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.frame(kFrame);
    }
};

// Constant speed covers 10 × speed units per second of scaled time, never
// overshoots, and turns back once within 0.1 of the end; frames to arrive =
// 60 / (speed × time scale).
struct ConstantSpeedCase {
    float speed;
    float timeScale;
    // Holds only for the 10-unit leg the test sets up: speed 2 at time scale 1 gives 60 / 2 = 30
    // frames.
    int framesToArrive;
};

class ConstantSpeedTest : public MoverTest,
                          public ::testing::WithParamInterface<ConstantSpeedCase> {};

TEST_P(ConstantSpeedTest, TravelsOutAndBackAtTheSameSpeed) {
    const ConstantSpeedCase c = GetParam();
    engine.time().setTimeScale(c.timeScale);
    const glm::vec3 start{1.f, 2.f, 3.f};
    const glm::vec3 end{1.f, 2.f, 13.f};
    SimpleWaypointTween* m = mover(start);
    m->damperActive = false;
    m->speed = c.speed;
    // An offset from the start, not a world position: (1, 2, 3) + (0, 0, 10) gives the end (1, 2,
    // 13). A start away from the origin tells the two readings apart.
    m->fixedDestination = {0.f, 0.f, 10.f};
    // The engine is stepped by unscaled time, so the time scale has to enter here. Speed 1 gives
    // about 0.167 units a frame, and half the speed or half the time scale about 0.083.
    const float perFrame = 10.f * c.speed * c.timeScale * kFrame;

    // Runs until the destination flips, checking the pace; returns the frame.
    const auto leg = [&](glm::vec3 from, glm::vec3 to) {
        glm::vec3 last = m->object().position();
        for (int f = 1; f <= c.framesToArrive + 3; ++f) {
            frames(1);
            const glm::vec3 p = m->object().position();
            // Arrival is judged from where the mover stood before this frame's step, which is why
            // the distance check uses last and not p.
            if (m->GetCurrentWaypoint() != to) {
                EXPECT_EQ(m->GetCurrentWaypoint(), from);
                EXPECT_LT(glm::distance(last, to), SimpleWaypointTween::kArrivalDistance);
                EXPECT_NEAR(glm::distance(p, last), perFrame, 1e-4f);  // and turned at once
                return f;
            }
            // The final step shrinks to whatever distance is left, so the mover lands on the end
            // and does not jump over it.
            EXPECT_NEAR(glm::distance(p, last), std::min(perFrame, glm::distance(last, to)), 1e-4f);
            EXPECT_LE(glm::distance(p, from), glm::distance(from, to) + 1e-5f);  // never past it
            EXPECT_EQ(p.x, start.x);
            last = p;
        }
        // The destination never flipped in the frames allowed; -1 then fails the lower bound
        // checked by the caller.
        return -1;
    };
    const int out = leg(start, end);
    EXPECT_GE(out, c.framesToArrive - 1);
    EXPECT_LE(out, c.framesToArrive + 2);
    // Must follow the outward leg, since it starts from the turn. That turning frame already made
    // one step back. At 0.083 a frame the mover turns 0.083 short and steps back as much, leaving
    // 9.83 units, so it comes within 0.1 after 117 steps and flips on frame 118, the lowest count
    // accepted.
    const int back = leg(end, start);
    EXPECT_GE(back, c.framesToArrive - 2);  // it set off up to a step short of the end
    EXPECT_LE(back, c.framesToArrive + 2);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ConstantSpeedTest,
                         ::testing::Values(ConstantSpeedCase{1.f, 1.f, 60},
                                           ConstantSpeedCase{2.f, 1.f, 30},
                                           ConstantSpeedCase{0.5f, 1.f, 120},
                                           ConstantSpeedCase{1.f, 0.5f, 120}));

TEST_F(MoverTest, DamperCoversItsShareOfTheRemainingWayThenTurnsBack) {
    SimpleWaypointTween* m = mover({0.f, 0.f, 0.f});
    m->fixedDestination = {0.f, 0.f, 10.f};
    const glm::vec3 end{0.f, 0.f, 10.f};
    float remaining = 10.f;
    int turnedAt = -1;
    for (int frame = 1; frame <= 400 && turnedAt < 0; ++frame) {
        const float before = m->object().position().z;
        frames(1);
        if (m->GetCurrentWaypoint() != end) {
            turnedAt = frame;
            EXPECT_LT(10.f - before, SimpleWaypointTween::kArrivalDistance);
            EXPECT_LT(m->object().position().z, before);
            break;
        }
        // Each frame removes 1/60 of what is left, not of the whole: 10, then 9.833, then 9.669.
        remaining *= 1.f - kFrame;
        // An assertion, so the first wrong frame ends the test and does not repeat the failure for
        // hundreds more.
        ASSERT_NEAR(10.f - m->object().position().z, remaining, 1e-3f) << "frame " << frame;
    }
    // 10 × (59/60)^n falls below 0.1 at n ≈ 274: a finite approach, then back.
    EXPECT_GE(turnedAt, 273);
    EXPECT_LE(turnedAt, 277);
    EXPECT_EQ(m->GetCurrentWaypoint(), glm::vec3(0.f));
}

TEST_F(MoverTest, ArcsKeepTheDistanceFromTheOriginWhereALineCutsInside) {
    // Start and destination both 10 from the origin, a quarter turn apart.
    SimpleWaypointTween* arc = mover({10.f, 0.f, 0.f});
    arc->useArcs = true;
    // Added to the start (10, 0, 0), this puts the destination at (0, 0, 10).
    arc->fixedDestination = {-10.f, 0.f, 10.f};
    SimpleWaypointTween* line = mover({10.f, 0.f, 0.f});
    line->fixedDestination = {-10.f, 0.f, 10.f};
    // Both movers share the engine and so the same frames. With the damper, 60 frames cover 1 -
    // (59/60)^60, about 0.635 of the way: some 57 degrees on the arc, while the line is near
    // (3.65, 0, 6.35), only 7.3 from the origin.
    frames(60);
    const glm::vec3 a = arc->object().position();
    EXPECT_NEAR(glm::length(a), 10.f, 1e-3f);
    EXPECT_GT(a.z, 3.f);  // well on its way round
    EXPECT_LT(glm::length(line->object().position()), 9.5f);
    // The share of the angle matches the share of the way the line covered.
    const float lineShare = line->object().position().z / 10.f;
    EXPECT_NEAR(std::atan2(a.z, a.x) / (glm::pi<float>() / 2.f), lineShare, 1e-3f);
}

TEST_F(MoverTest, ArcBetweenUnequalLengthsMovesTheLengthLinearly) {
    // Halfway, the length is (2 + 4) / 2 = 3 and the angle 45 degrees, so x and z match at about
    // 2.12.
    const glm::vec3 p = slerpPositions({2.f, 0.f, 0.f}, {0.f, 0.f, 4.f}, 0.5f);
    EXPECT_NEAR(glm::length(p), 3.f, 1e-5f);
    EXPECT_NEAR(p.x, p.z, 1e-5f);
    // Opposite directions still turn (any great circle), never through the origin.
    const glm::vec3 q = slerpPositions({5.f, 0.f, 0.f}, {-5.f, 0.f, 0.f}, 0.5f);
    EXPECT_NEAR(glm::length(q), 5.f, 1e-4f);
    // Only x is pinned down, because any direction at right angles to the x axis is a valid
    // halfway point.
    EXPECT_NEAR(q.x, 0.f, 1e-4f);
    // A zero vector has no direction, so this also requires an exact result where an angle cannot
    // be worked out.
    EXPECT_EQ(slerpPositions({1.f, 2.f, 3.f}, {0.f, 0.f, 0.f}, 2.f), glm::vec3(0.f));  // t clamped
}

TEST_F(MoverTest, WaypointLoopVisitsInOrderThenReturnsToTheStart) {
    const glm::vec3 start{0.f, 0.f, 0.f};
    const std::vector<glm::vec3> wps{{5.f, 0.f, 0.f}, {5.f, 0.f, 5.f}, {0.f, 0.f, 5.f}};
    SimpleWaypointTween* m = mover(start, 1);
    m->damperActive = false;
    m->speed = 3.f;
    // The default list already has an empty slot, which would otherwise sit at index 0 and hold
    // the mover.
    m->waypoints.clear();
    for (glm::vec3 w : wps) m->waypoints.push_back(point(w)->handle());

    std::vector<glm::vec3> visited;
    std::vector<int> indices;
    for (int f = 0; f < 600 && visited.size() < 6; ++f) {
        frames(1);
        const glm::vec3 d = m->GetCurrentWaypoint();
        // Records a destination only when it changes, so many frames on one leg give one entry.
        if (visited.empty() || visited.back() != d) {
            visited.push_back(d);
            indices.push_back(m->waypointIndex());
        }
    }
    const std::vector<glm::vec3> expected{wps[0], wps[1], wps[2], start, wps[0], wps[1]};
    EXPECT_EQ(visited, expected);
    // The index is 0 both on the way back to the start and on the way to waypoint 0, so it cannot
    // tell these legs apart by itself.
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 0, 0, 1}));
}

TEST_F(MoverTest, StartingOnWaypointZeroSkipsIt) {
    // Two waypoints: straight for waypoint 1.
    SimpleWaypointTween* two = mover({0.f, 0.f, 0.f}, 1);
    two->damperActive = false;
    // Waypoint 0 is 0.05 away, inside the arrival distance of 0.1, so it counts as reached at
    // once.
    two->waypoints = {point({0.05f, 0.f, 0.f})->handle(), point({0.f, 0.f, 8.f})->handle()};
    // One waypoint: back to its start, where it stays.
    SimpleWaypointTween* one = mover({20.f, 0.f, 0.f}, 1);
    one->damperActive = false;
    one->waypoints = {point({20.f, 0.f, 0.05f})->handle()};
    frames(1);
    EXPECT_EQ(two->GetCurrentWaypoint(), glm::vec3(0.f, 0.f, 8.f));
    EXPECT_EQ(two->waypointIndex(), 1);
    EXPECT_EQ(one->GetCurrentWaypoint(), glm::vec3(20.f, 0.f, 0.f));
    EXPECT_EQ(one->waypointIndex(), 0);
    frames(30);
    EXPECT_GT(two->object().position().z, 4.f);
    EXPECT_EQ(one->object().position(), glm::vec3(20.f, 0.f, 0.f));
}

TEST_F(MoverTest, UnknownModeNeverChoosesSoHeadsForTheOrigin) {
    SimpleWaypointTween* m = mover({0.f, 0.f, 6.f}, 2);
    m->damperActive = false;
    m->fixedDestination = {0.f, 0.f, 10.f};
    // From z = 6 at speed 1 the origin is 36 frames away, so 40 leave a few to show that the mover
    // stays there.
    frames(40);
    EXPECT_EQ(m->GetCurrentWaypoint(), glm::vec3(0.f));
    EXPECT_EQ(m->object().position(), glm::vec3(0.f));
}

TEST_F(MoverTest, OverrideIsTheDestinationWhereItStoodAtStart) {
    nr::Object* target = point({0.f, 0.f, -4.f});
    SimpleWaypointTween* m = mover({0.f, 0.f, 0.f});
    m->damperActive = false;
    m->fixedDestination = {0.f, 0.f, 10.f};  // ignored while the override is set
    m->fixedDestinationOverride = target->handle();
    // Lets the mover start and capture the target's position before the target is moved.
    frames(1);
    target->setPosition({50.f, 0.f, 0.f});  // captured at start, not followed
    frames(40);
    EXPECT_EQ(m->fixedDestinationWorld(), glm::vec3(0.f, 0.f, -4.f));
    // The mover may already have turned back from -4, so only the side of the start is checked,
    // not an exact place.
    EXPECT_LE(m->object().position().z, 0.f);
    EXPECT_EQ(m->object().position().x, 0.f);
}

// Held: no movement whatever the settings; released: on toward the same point.
TEST_F(MoverTest, HeldMoverStaysPutAndResumesTowardTheSameDestination) {
    struct Setting {
        int mode;
        bool damper;
        bool arcs;
    };
    const Setting settings[] = {{0, false, false}, {0, true, false}, {0, true, true},
                                {1, false, false}, {1, true, true},  {2, false, false}};
    for (const Setting& s : settings) {
        SimpleWaypointTween* m = mover({1.f, 0.f, 1.f}, s.mode);
        m->damperActive = s.damper;
        m->useArcs = s.arcs;
        m->fixedDestination = {0.f, 0.f, 10.f};
        m->waypoints = {point({9.f, 0.f, 1.f})->handle()};
        // Slow enough that no case arrives before the hold. Mode 2 has the shortest way, 1.41
        // units to the origin, and ten frames cover 0.83 of it.
        m->speed = 0.5f;
        frames(10);
        m->isActive = false;
        const glm::vec3 held = m->object().position();
        const glm::vec3 dest = m->GetCurrentWaypoint();
        const int index = m->waypointIndex();
        frames(120);
        EXPECT_EQ(m->object().position(), held) << "mode " << s.mode;
        EXPECT_EQ(m->GetCurrentWaypoint(), dest);
        EXPECT_EQ(m->waypointIndex(), index);
        m->isActive = true;
        frames(1);
        EXPECT_EQ(m->GetCurrentWaypoint(), dest);
        EXPECT_LT(glm::distance(m->object().position(), dest), glm::distance(held, dest))
            << "mode " << s.mode;
        // Ends this case's mover before the next is made; m is invalid from here on.
        engine.destroy(&m->object());
    }
}

TEST_F(MoverTest, EmptyOrDestroyedWaypointHoldsTheMoverInsteadOfCrashing) {
    // The default list holds one empty slot.
    SimpleWaypointTween* fresh = mover({3.f, 0.f, 0.f}, 1);
    ASSERT_EQ(fresh->waypoints.size(), 1u);
    SimpleWaypointTween* none = mover({4.f, 0.f, 0.f}, 1);
    none->waypoints.clear();
    // A route whose second waypoint goes away while the first is approached.
    SimpleWaypointTween* route = mover({0.f, 0.f, 0.f}, 1);
    route->damperActive = false;
    nr::Object* gone = point({0.f, 0.f, 4.f});
    route->waypoints = {point({0.f, 0.f, 1.f})->handle(), gone->handle()};
    // The mover needs this frame to choose the first waypoint while the second still exists.
    frames(1);
    engine.destroy(gone);
    frames(60);
    EXPECT_EQ(fresh->object().position(), glm::vec3(3.f, 0.f, 0.f));
    EXPECT_EQ(none->object().position(), glm::vec3(4.f, 0.f, 0.f));
    EXPECT_EQ(route->object().position(), glm::vec3(0.f, 0.f, 1.f));
    // Reaching the first waypoint still advances the index to the destroyed one. The mover then
    // waits where it is, and neither skips that slot nor returns to the start.
    EXPECT_EQ(route->waypointIndex(), 1);
}

}  // namespace
}  // namespace nitro
