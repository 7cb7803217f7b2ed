// Track geometry: the sampled centreline, placement along it, sensors and the
// road mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/constants.hpp>

#include "scenes/track_geometry.h"

using namespace nitro::scenes;

namespace {

// A circle of radius r, counter-clockwise seen from above (+y), from (r, 0, 0).
TrackData circle(float r, int points, bool loop = true) {
    TrackData t;
    t.loop = loop;
    t.widthM = 12.f;
    for (int i = 0; i < points; ++i) {
        const float a = glm::two_pi<float>() * float(i) / float(points);
        t.points.emplace_back(r * std::cos(a), 0.f, r * std::sin(a));
    }
    return t;
}

}  // namespace

TEST(TrackGeometry, CircleLengthDirectionAndSide) {
    auto g = TrackGeometry::build(circle(50.f, 12));
    EXPECT_NEAR(g->lengthM(), glm::two_pi<float>() * 50.f, 0.01f * glm::two_pi<float>() * 50.f);
    // At the start the circle heads +z (counter-clockwise from +x).
    const glm::vec3 d0 = g->directionAt(0.f);
    EXPECT_NEAR(d0.z, 1.f, 0.02f);
    // Right of +z is -x... here +x is outward: right = cross(up, +z) = +x.
    EXPECT_NEAR(g->at(0.f).right.x, 1.f, 0.02f);
    const glm::vec3 outside = g->pointAt(0.f, 3.f);
    EXPECT_NEAR(glm::length(glm::vec2(outside.x, outside.z)), 53.f, 0.3f);
    // A quarter of the way round, the track heads -x.
    EXPECT_NEAR(g->directionAt(g->lengthM() * 0.25f).x, -1.f, 0.02f);
    // Distances fold into the lap.
    EXPECT_NEAR(g->wrap(g->lengthM() + 10.f), 10.f, 1e-3f);
    EXPECT_NEAR(g->wrap(-10.f), g->lengthM() - 10.f, 1e-3f);
    EXPECT_NEAR(TrackGeometry::build(circle(50.f, 24))->minTurnRadiusM(), 50.f, 2.f);
}

TEST(TrackGeometry, NearestGivesDistanceAndSignedOffset) {
    auto g = TrackGeometry::build(circle(50.f, 12));
    const float quarter = g->lengthM() * 0.25f;
    for (float lateral : {-4.f, 0.f, 5.f}) {
        const glm::vec3 p = g->pointAt(quarter, lateral);
        const auto n = g->nearest(p);
        EXPECT_NEAR(n.distanceM, quarter, 0.5f);
        EXPECT_NEAR(n.lateralM, lateral, 0.1f);
        const auto h = g->nearest(p, quarter + 20.f, 40.f);
        EXPECT_NEAR(h.distanceM, quarter, 0.5f);
    }
}

// A hint narrows the search to a window; where the answer lies inside it the
// hinted search gives the full one's, bit for bit, however good the hint (a
// wavy loop and a sprint, points on, beside and between the windings).
TEST(TrackGeometry, NearestWithAHintIsTheFullSearchWithinItsWindow) {
    TrackData wavy = circle(80.f, 16);
    for (std::size_t i = 0; i < wavy.points.size(); i += 2) wavy.points[i] *= 1.25f;
    TrackData sprint = circle(60.f, 9, false);
    for (const TrackData& t : {wavy, sprint}) {
        auto g = TrackGeometry::build(t);
        int compared = 0;
        for (int i = 0; i < 400; ++i) {
            const float at = g->lengthM() * float(i) / 400.f;
            const float lateral = float(i % 13) - 6.f;
            const glm::vec3 p = g->pointAt(at, lateral, float(i % 3));
            const auto full = g->nearest(p);
            for (float off : {0.f, 7.f, -23.f, 41.f}) {
                const auto h = g->nearest(p, g->wrap(at + off), 60.f);
                if (std::abs(full.distanceM - g->wrap(at + off)) > 50.f &&
                    std::abs(std::abs(full.distanceM - g->wrap(at + off)) - g->lengthM()) > 50.f)
                    continue;  // the answer lies outside the window
                ++compared;
                EXPECT_EQ(h.distanceM, full.distanceM) << at << " " << off;
                EXPECT_EQ(h.lateralM, full.lateralM) << at << " " << off;
                EXPECT_EQ(h.point, full.point) << at << " " << off;
            }
        }
        EXPECT_GT(compared, 1000);
    }
}

TEST(TrackGeometry, SensorsAreNumberedWithNeighboursAndEnds) {
    auto loop = TrackGeometry::build(circle(50.f, 12));
    const auto s = loop->placeSensors(5.f);
    ASSERT_GE(s.size(), 60u);
    const int n = int(s.size());
    for (int i = 0; i < n; ++i) {
        EXPECT_FLOAT_EQ(s[std::size_t(i)].thisPosition, float(i));
        EXPECT_FLOAT_EQ(s[std::size_t(i)].nextPosition, float((i + 1) % n));
        EXPECT_FLOAT_EQ(s[std::size_t(i)].lastPosition, float((i + n - 1) % n));
        EXPECT_EQ(s[std::size_t(i)].isFirst, i == 0);
        EXPECT_EQ(s[std::size_t(i)].isLast, i == n - 1);
    }
    // Evenly spaced round the lap.
    const float step = loop->lengthM() / float(n);
    EXPECT_NEAR(glm::length(s[1].position - s[0].position), step, 0.05f * step);
    // Numbered from the finish line, wherever on the loop it is.
    const auto fromLine = loop->placeSensors(5.f, 100.f);
    ASSERT_EQ(fromLine.size(), s.size());
    EXPECT_NEAR(fromLine[0].distanceM, 100.f, 1e-3f);
    EXPECT_NEAR(fromLine.back().distanceM, loop->wrap(100.f - step), 1e-2f);
    EXPECT_NEAR(glm::length(fromLine[0].position - loop->pointAt(100.f, 0.f, 0.5f)), 0.f, 1e-3f);

    TrackData sprintData;
    sprintData.loop = false;
    sprintData.points = {{0, 0, 0}, {100, 0, 0}};
    auto sprint = TrackGeometry::build(sprintData);
    const auto t = sprint->placeSensors(10.f);
    ASSERT_EQ(t.size(), 11u);
    EXPECT_NEAR(t.back().position.x, 100.f, 0.01f);
    EXPECT_FLOAT_EQ(t.front().lastPosition, 0.f);
    EXPECT_FLOAT_EQ(t.back().nextPosition, 10.f);
}

TEST(TrackGeometry, RoadFacesUpAndWallsFaceTheRoad) {
    auto g = TrackGeometry::build(circle(50.f, 12));
    const nr::MeshData road = g->roadMesh();
    ASSERT_EQ(g->segmentCount(), int(g->samples().size()));  // a loop closes on itself
    ASSERT_EQ(road.indices.size(), 6u * std::size_t(g->segmentCount()));
    // Built in pieces, the road is the same triangles.
    std::size_t pieces = 0;
    for (int first = 0; first < g->segmentCount(); first += 25)
        pieces += g->roadMesh(first, 25).indices.size();
    EXPECT_EQ(pieces, road.indices.size());
    for (std::size_t i = 0; i < road.indices.size(); i += 3) {
        const glm::vec3 a = road.vertices[road.indices[i]], b = road.vertices[road.indices[i + 1]],
                        c = road.vertices[road.indices[i + 2]];
        EXPECT_GT(glm::cross(b - a, c - a).y, 0.f) << "triangle " << i / 3;
    }
    const nr::MeshData walls = g->wallMesh(1.2f);
    // Outer wall triangles face the centre of the circle (inwards, towards the road).
    const std::size_t half = walls.indices.size() / 2;
    for (std::size_t i = half; i < walls.indices.size(); i += 3) {
        const glm::vec3 a = walls.vertices[walls.indices[i]],
                        b = walls.vertices[walls.indices[i + 1]],
                        c = walls.vertices[walls.indices[i + 2]];
        const glm::vec3 n = glm::cross(b - a, c - a);
        const glm::vec3 centre = (a + b + c) / 3.f;
        EXPECT_LT(glm::dot(n, glm::vec3(centre.x, 0.f, centre.z)), 0.f)
            << "outer wall triangle " << i / 3;
    }
}
