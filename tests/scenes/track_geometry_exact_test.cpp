// The centreline sampling, made faster, gives the very numbers it gave
// before: the earlier, plain form of the sampling is kept here and compared
// bit for bit with TrackGeometry::build on every career level and on the
// shapes a level file may have (a sprint, a loop, points bunched or spread).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/constants.hpp>
#include <string>
#include <vector>

#include "scenes/game_data.h"
#include "scenes/track_geometry.h"

using namespace nitro::scenes;

namespace {

// ---- the sampling as it was written first -------------------------------------

struct PlainCatmullRom {
    // The curve is drawn from p1 to p2 only; p0 and p3 just bend it at the two ends. t0 to t3 are
    // the knots, one per point, each later than the one before.
    glm::vec3 p0, p1, p2, p3;
    float t0 = 0.f, t1, t2, t3;
    // Each knot step is the square root of the distance between two points, so points 4 m apart
    // are 2 apart in t. The 1e-4 floor keeps the steps above zero when points coincide, since at()
    // divides by them.
    PlainCatmullRom(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d)
        : p0(a), p1(b), p2(c), p3(d) {
        auto knot = [](glm::vec3 x, glm::vec3 y) {
            return std::max(std::sqrt(glm::length(y - x)), 1e-4f);
        };
        t1 = t0 + knot(p0, p1);
        t2 = t1 + knot(p1, p2);
        t3 = t2 + knot(p2, p3);
    }
    // Blends the four points in three rounds of linear interpolation; u = 0 gives p1 and u = 1
    // gives p2. Results are compared by bits, so even a reordering that is equal on paper could
    // change the last digit and fail the tests.
    glm::vec3 at(float u) const {
        const float t = t1 + (t2 - t1) * u;
        const glm::vec3 a1 = (t1 - t) / (t1 - t0) * p0 + (t - t0) / (t1 - t0) * p1;
        const glm::vec3 a2 = (t2 - t) / (t2 - t1) * p1 + (t - t1) / (t2 - t1) * p2;
        const glm::vec3 a3 = (t3 - t) / (t3 - t2) * p2 + (t - t2) / (t3 - t2) * p3;
        const glm::vec3 b1 = (t2 - t) / (t2 - t0) * a1 + (t - t0) / (t2 - t0) * a2;
        const glm::vec3 b2 = (t3 - t) / (t3 - t1) * a2 + (t - t1) / (t3 - t1) * a3;
        return (t2 - t) / (t2 - t1) * b1 + (t - t1) / (t2 - t1) * b2;
    }
};

struct Plain {
    float length = 0.f;
    std::vector<TrackSample> samples;
};

// Works in three passes: a dense polyline along the curve, samples at even distances on it, then
// directions from neighbouring samples. Fewer than two points give zero length and no samples.
Plain plainSampling(const TrackData& track) {
    Plain g;
    const std::vector<glm::vec3>& pts = track.points;
    const int n = int(pts.size());
    if (n < 2) return g;
    // Supplies neighbours past the ends. A loop wraps, so with n = 3 index -1 becomes 2; a sprint
    // mirrors its end, so points at z = 0 and 300 get neighbours at -300 and 600.
    auto point = [&](int i) -> glm::vec3 {
        if (track.loop) return pts[std::size_t(((i % n) + n) % n)];
        if (i < 0) return 2.f * pts[0] - pts[1];
        if (i >= n) return 2.f * pts[std::size_t(n - 1)] - pts[std::size_t(n - 2)];
        return pts[std::size_t(i)];
    };
    const int segments = track.loop ? n : n - 1;
    std::vector<glm::vec3> dense;
    for (int s = 0; s < segments; ++s) {
        const glm::vec3 p0 = point(s - 1), p1 = point(s), p2 = point(s + 1), p3 = point(s + 2);
        // Steps of at most 0.25 m along the chord, and at least 8: a 10 m chord gets 40, a 1 m
        // chord 8.
        const int steps = std::max(8, int(std::ceil(glm::length(p2 - p1) / 0.25f)));
        const PlainCatmullRom curve(p0, p1, p2, p3);
        // k stops before u = 1, because that point is the next segment's first; the last segment's
        // end is pushed after the loop.
        for (int k = 0; k < steps; ++k) dense.push_back(curve.at(float(k) / float(steps)));
    }
    dense.push_back(track.loop ? pts[0] : pts[std::size_t(n - 1)]);
    std::vector<float> cum(dense.size(), 0.f);
    for (std::size_t i = 1; i < dense.size(); ++i)
        cum[i] = cum[i - 1] + glm::length(dense[i] - dense[i - 1]);
    g.length = cum.back();
    if (g.length <= 0.f) return g;
    const float wanted = std::max(track.sampleSpacingM, 0.25f);
    // Rounds to a whole number of intervals, so the real spacing can differ slightly from the
    // wanted one: 300 m at 2 m gives 150 intervals.
    const int count = track.loop ? std::max(3, int(std::lround(g.length / wanted)))
                                 : std::max(1, int(std::lround(g.length / wanted)));
    const float spacing = g.length / float(count);
    // A loop leaves out the row at full length, which would repeat row 0; a sprint needs it as its
    // finish.
    const int rows = track.loop ? count : count + 1;
    g.samples.resize(std::size_t(rows));
    // d never decreases from row to row, so j carries on from the last one. The j + 2 bound keeps
    // j + 1 a valid index.
    std::size_t j = 0;
    for (int i = 0; i < rows; ++i) {
        const float d = std::min(float(i) * spacing, g.length);
        while (j + 2 < cum.size() && cum[j + 1] < d) ++j;
        const float span = cum[j + 1] - cum[j];
        const float t = span > 0.f ? std::clamp((d - cum[j]) / span, 0.f, 1.f) : 0.f;
        g.samples[std::size_t(i)].distanceM = d;
        g.samples[std::size_t(i)].position = glm::mix(dense[j], dense[j + 1], t);
    }
    // Direction runs from the previous sample to the next. The ends of a sprint have one neighbour
    // and use themselves as the other.
    for (int i = 0; i < rows; ++i) {
        int a = i - 1, b = i + 1;
        if (track.loop) {
            a = (a + rows) % rows;
            b = b % rows;
        } else {
            a = std::max(a, 0);
            b = std::min(b, rows - 1);
        }
        glm::vec3 f = g.samples[std::size_t(b)].position - g.samples[std::size_t(a)].position;
        const float len = glm::length(f);
        f = len > 1e-6f ? f / len : glm::vec3(0.f, 0.f, 1.f);
        g.samples[std::size_t(i)].forward = f;
        // Up cross forward: forward +Z gives right +X. A vertical forward gives no cross product,
        // hence the fixed fallback.
        glm::vec3 r = glm::cross(glm::vec3(0.f, 1.f, 0.f), f);
        const float rl = glm::length(r);
        g.samples[std::size_t(i)].right = rl > 1e-5f ? r / rl : glm::vec3(1.f, 0.f, 0.f);
    }
    return g;
}

// ---- comparing bit for bit ----------------------------------------------------

bool same(float a, float b) {
    // Stricter than ==: 0 and -0 differ here, while a NaN equals another with the same bits.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same(glm::vec3 a, glm::vec3 b) {
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

void expectSameSampling(const TrackData& track, const std::string& name) {
    const Plain want = plainSampling(track);
    const auto got = TrackGeometry::build(track);
    EXPECT_TRUE(same(got->lengthM(), want.length)) << name;
    // A size mismatch must return here, as the loop below indexes both lists by one count.
    ASSERT_EQ(got->samples().size(), want.samples.size()) << name;
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < want.samples.size(); ++i) {
        const TrackSample& a = got->samples()[i];
        const TrackSample& b = want.samples[i];
        // differ++ runs only on a mismatch, and its old value is 0 only once, so first keeps the
        // earliest index.
        if (!(same(a.distanceM, b.distanceM) && same(a.position, b.position) &&
              same(a.forward, b.forward) && same(a.right, b.right)) &&
            differ++ == 0)
            first = i;
    }
    EXPECT_EQ(differ, 0u) << name << ": first at sample " << first;
}

TEST(TrackGeometryExact, TheCareerTracksAreSampledAsBefore) {
    DataProblems p;
    const auto content = loadGameContent(std::string(NR_SOURCE_DIR) + "/data", p);
    ASSERT_TRUE(content) << p.text();
    ASSERT_GE(content->levels.size(), 12u);
    for (const LevelData& level : content->levels)
        expectSameSampling(level.track, "level " + std::to_string(level.number));
}

TEST(TrackGeometryExact, OtherShapesAreSampledAsBefore) {
    struct Case {
        const char* name;
        bool loop;
        std::vector<glm::vec3> points;
        float spacing;
    };
    // A closed ring with radius between 95 and 145 and height within 4 of zero; i = 40 would
    // repeat the first point.
    std::vector<glm::vec3> wobbly;
    for (int i = 0; i < 40; ++i) {
        const float a = glm::two_pi<float>() * float(i) / 40.f;
        const float r = 120.f + 25.f * std::sin(5.f * a);
        wobbly.emplace_back(r * std::cos(a), 4.f * std::sin(3.f * a), r * std::sin(a));
    }
    const Case cases[] = {
        {"triangle loop", true, {{0, 0, 0}, {80, 0, 0}, {40, 0, 70}}, 2.f},
        {"two-point sprint", false, {{0, 0, 0}, {0, 0, 300}}, 2.f},
        {"hilly sprint", false, {{0, 0, 0}, {30, 5, 90}, {-20, 12, 200}, {10, -3, 330}}, 1.5f},
        {"bunched points", true, {{0, 0, 0}, {0.1f, 0, 0.05f}, {60, 0, 10}, {30, 0, 80}}, 2.f},
        {"wobbly loop", true, wobbly, 0.25f},
        {"coarse sampling", true, wobbly, 9.f},
    };
    for (const Case& c : cases) {
        TrackData t;
        t.loop = c.loop;
        t.points = c.points;
        t.sampleSpacingM = c.spacing;
        expectSameSampling(t, c.name);
    }
}

}  // namespace
