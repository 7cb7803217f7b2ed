// DriverPath geometry: projection, distances, speeds and curvature.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "vehicle_physics/driver_path.h"

namespace {

using nr::kPi;

// Builds small paths whose answers can be worked out by hand and checks what DriverPath returns
// for them. Each path sits on its own engine object, and its points are given relative to that
// object together with a speed. Most tests use a 10 m square, where distance runs from the first
// point along the sides, so side n starts at 10 n metres.
class PathTest : public ::testing::Test {
  protected:
    nr::DriverPath* makePath(std::vector<nr::DriverPath::Point> pts, bool loop) {
        nr::Object* o = engine.createObject("path");
        auto* p = o->addComponent<nr::DriverPath>();
        p->setPoints(std::move(pts));
        p->setLoop(loop);
        return p;
    }
    // A square of side 10 with its corner at the origin, counter-clockwise.
    nr::DriverPath* square(bool loop) {
        // The two zero speeds stand for the path's default speed. Closed, the fourth side leads
        // back to the origin and the length is 40; open, it is missing and the length is 30.
        return makePath(
            {{{0, 0, 0}, 10.f}, {{10, 0, 0}, 20.f}, {{10, 0, 10}, 0.f}, {{0, 0, 10}, 0.f}}, loop);
    }
    nr::Engine engine;
};

TEST_F(PathTest, LengthAndWrapDependOnTheLoopFlag) {
    nr::DriverPath* loop = square(true);
    EXPECT_FLOAT_EQ(loop->lengthM(), 40.f);
    EXPECT_EQ(loop->segmentCount(), 4);
    // A loop wraps by its length, 45 - 40 = 5 and -5 + 40 = 35, while the open path below clamps
    // to its ends, 30 and 0.
    EXPECT_FLOAT_EQ(loop->wrap(45.f), 5.f);
    EXPECT_FLOAT_EQ(loop->wrap(-5.f), 35.f);
    const glm::vec3 p = loop->pointAt(35.f);  // on the closing side
    EXPECT_NEAR(p.x, 0.f, 1e-4f);
    EXPECT_NEAR(p.z, 5.f, 1e-4f);

    nr::DriverPath* open = square(false);
    EXPECT_FLOAT_EQ(open->lengthM(), 30.f);
    EXPECT_FLOAT_EQ(open->wrap(45.f), 30.f);
    EXPECT_FLOAT_EQ(open->wrap(-5.f), 0.f);
}

TEST_F(PathTest, ProjectionFindsTheNearestSegment) {
    nr::DriverPath* p = square(true);
    struct Case {
        glm::vec3 pos;
        int segment;
        float distance, lateral;
    } cases[] = {
        {{5, 0, -2}, 0, 5.f, 2.f},
        {{12, 0, 4}, 1, 14.f, 2.f},
        {{-1, 0, 8}, 3, 32.f, 1.f},
        {{11, 0, -1}, 0, 10.f, std::sqrt(2.f)},  // past a corner: the corner itself
    };
    for (const Case& c : cases) {
        // -1 searches the whole path. From segment 2 a reach of 100 m covers the full 40 m loop,
        // so both must agree.
        for (int hint : {-1, 2}) {
            const auto proj = p->project(c.pos, hint, 100.f);
            EXPECT_NEAR(proj.distanceM, c.distance, 1e-4f) << "hint " << hint;
            EXPECT_NEAR(proj.lateralM, c.lateral, 1e-4f);
        }
        // The corner point is equally near segments 0 and 1, and the earlier one is expected.
        EXPECT_EQ(p->project(c.pos).segment, c.segment);
    }
}

TEST_F(PathTest, TheHintLimitsTheSearch) {
    // A long straight: from segment 0, a point near the far end is out of reach.
    std::vector<nr::DriverPath::Point> pts;
    for (int i = 0; i <= 100; ++i) pts.push_back({{0, 0, float(i) * 5.f}, 0.f});
    nr::DriverPath* p = makePath(pts, false);
    EXPECT_LT(p->project({0, 0, 480}, 0, 40.f).distanceM, 50.f);
    EXPECT_NEAR(p->project({0, 0, 480}, -1).distanceM, 480.f, 1e-3f);
}

TEST_F(PathTest, SpeedsInterpolateAndZeroMeansTheDefault) {
    nr::DriverPath* p = square(true);
    // Corners 2 and 3 now count as 30, so 5 m along the closing side lies halfway from 30 to 10,
    // which is 20.
    p->setDefaultSpeedMs(30.f);
    EXPECT_FLOAT_EQ(p->speedAt(0.f), 10.f);
    EXPECT_FLOAT_EQ(p->speedAt(5.f), 15.f);
    EXPECT_FLOAT_EQ(p->speedAt(15.f), 25.f);  // 20 towards the default 30
    EXPECT_FLOAT_EQ(p->speedAt(35.f), 20.f);  // closing side: 30 back to 10
}

TEST_F(PathTest, CurvatureOfACircleAndAStraight) {
    std::vector<nr::DriverPath::Point> circle;
    const float r = 40.f;
    for (int i = 0; i < 120; ++i) {
        const float a = 2.f * kPi * float(i) / 120.f;
        circle.push_back({{r * std::cos(a), 0.f, r * std::sin(a)}, 0.f});
    }
    nr::DriverPath* c = makePath(circle, true);
    // 120 points on a 40 m radius make chords of about 2.1 m, so the tolerance allows for corners
    // around the true 0.025.
    EXPECT_NEAR(c->curvatureAt(17.f), 1.f / r, 0.002f);
    nr::DriverPath* line = makePath({{{0, 0, 0}, 0.f}, {{0, 0, 100}, 0.f}}, false);
    EXPECT_NEAR(line->curvatureAt(50.f), 0.f, 1e-6f);
}

TEST_F(PathTest, PointsFollowThePathObject) {
    nr::DriverPath* p = square(true);
    // Moved after the points were set, so the queries must apply the object's present position: 10
    // + 100 = 110.
    p->object().setPosition({100.f, 0.f, 0.f});
    EXPECT_NEAR(p->worldPoint(1).x, 110.f, 1e-4f);
    EXPECT_NEAR(p->project({105.f, 0.f, -1.f}).distanceM, 5.f, 1e-4f);
}

}  // namespace
