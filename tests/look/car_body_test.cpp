// The lofted body: its outline follows the shape's numbers, the styles are
// told apart by silhouette, and the mesh is well formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "look/car_body.h"

namespace {

using namespace nitro::look;

const BodyStyle kStyles[] = {BodyStyle::Coupe, BodyStyle::Muscle,   BodyStyle::Hatch,
                             BodyStyle::Suv,   BodyStyle::Supercar, BodyStyle::Pickup,
                             BodyStyle::Rally};

struct Extent {
    glm::vec3 lo{1e9f}, hi{-1e9f};
};

Extent extentOf(const nr::MeshData& m) {
    Extent e;
    for (const glm::vec3& v : m.vertices) {
        e.lo = glm::min(e.lo, v);
        e.hi = glm::max(e.hi, v);
    }
    return e;
}

TEST(CarBody, EveryStyleIsAValidShapeAndAWellFormedMeshInsideItsFrame) {
    const BodyFrame f;
    for (BodyStyle st : kStyles) {
        SCOPED_TRACE(bodyStyleName(st));
        EXPECT_EQ(bodyStyleNamed(bodyStyleName(st)), st);
        const CarBodyShape s = styleShape(st);
        EXPECT_TRUE(shapeProblems(s).empty());
        const nr::MeshData m = buildCarBody(s, f);
        ASSERT_FALSE(m.vertices.empty());
        EXPECT_EQ(m.normals.size(), m.vertices.size());
        EXPECT_EQ(m.colors.size(), m.vertices.size());
        EXPECT_EQ(m.indices.size() % 3, 0u);
        for (std::uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
        for (const glm::vec3& n : m.normals) EXPECT_NEAR(glm::length(n), 1.f, 1e-3f);
        const Extent e = extentOf(m);
        EXPECT_NEAR(e.hi.z - e.lo.z, f.lengthM, 0.01f);
        EXPECT_LE(e.hi.x - e.lo.x, f.widthM + 1e-3f);
        EXPECT_NEAR(e.lo.y, f.groundY + s.sillM, 0.01f);
        EXPECT_NEAR(e.hi.y, f.groundY + s.roofM + 0.02f, 0.03f);
        // Glass is a dark zone somewhere on it.
        EXPECT_TRUE(std::any_of(m.colors.begin(), m.colors.end(),
                                [](glm::vec4 c) { return c == BodyZones::kGlass; }));
    }
    EXPECT_FALSE(bodyStyleNamed("sedan"));
}

TEST(CarBody, TheStylesHaveTheirOwnSilhouettes) {
    // Side profiles sampled along the car; any two styles differ somewhere by
    // a clear margin (a player tells them apart at a glance).
    auto profile = [](BodyStyle st) {
        std::vector<float> p;
        const CarBodyShape s = styleShape(st);
        for (int i = 0; i <= 20; ++i) p.push_back(profileTopM(s, float(i) / 20.f));
        return p;
    };
    for (std::size_t a = 0; a < std::size(kStyles); ++a)
        for (std::size_t b = a + 1; b < std::size(kStyles); ++b) {
            const auto pa = profile(kStyles[a]), pb = profile(kStyles[b]);
            float most = 0.f;
            for (std::size_t i = 0; i < pa.size(); ++i)
                most = std::max(most, std::abs(pa[i] - pb[i]));
            EXPECT_GT(most, 0.12f)
                << bodyStyleName(kStyles[a]) << " vs " << bodyStyleName(kStyles[b]);
        }
    // The roof is the highest point, the SUV the tallest, the supercar the lowest.
    EXPECT_GT(styleShape(BodyStyle::Suv).roofM, styleShape(BodyStyle::Coupe).roofM);
    EXPECT_LT(styleShape(BodyStyle::Supercar).roofM, styleShape(BodyStyle::Coupe).roofM);
}

TEST(CarBody, TheArchesAreCutOverTheAxles) {
    // The body's lowest side point near each axle is high above the sill:
    // the wheel shows through.
    const BodyFrame f;
    const CarBodyShape s = styleShape(BodyStyle::Coupe);
    const nr::MeshData m = buildCarBody(s, f);
    auto lowestSideAt = [&](float z) {
        float lo = 1e9f;
        for (const glm::vec3& v : m.vertices)
            if (std::abs(v.z - z) < 0.2f && std::abs(v.x) > f.widthM * 0.45f)
                lo = std::min(lo, v.y);
        return lo;
    };
    const float sill = f.groundY + s.sillM;
    EXPECT_GT(lowestSideAt(f.frontAxleZ), f.groundY + f.wheelRadiusM * 1.6f);
    EXPECT_GT(lowestSideAt(f.rearAxleZ), f.groundY + f.wheelRadiusM * 1.6f);
    EXPECT_LT(lowestSideAt(0.f), sill + 0.1f);  // between them the side comes down to the sill
}

// Every triangle of a closed mesh winds counter-clockwise seen from outside:
// its winding normal agrees with its vertices' (the renderer culls the rest).
void expectOutwardFaces(const nr::MeshData& m) {
    ASSERT_TRUE(m.closed);
    int inward = 0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const std::uint32_t a = m.indices[t], b = m.indices[t + 1], c = m.indices[t + 2];
        const glm::vec3 w =
            glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
        if (glm::length(w) < 1e-6f) continue;  // degenerate
        if (glm::dot(w, m.normals[a] + m.normals[b] + m.normals[c]) <= 0.f) ++inward;
    }
    EXPECT_EQ(inward, 0);
}

TEST(CarBody, BothFormsFaceOutAndTheFarOneKeepsTheOutlineWithFewerTriangles) {
    const BodyFrame f;
    for (BodyStyle st : kStyles) {
        SCOPED_TRACE(bodyStyleName(st));
        const CarBodyShape s = styleShape(st);
        const nr::MeshData nearForm = buildCarBody(s, f), farForm = buildCarBody(s, f, true);
        expectOutwardFaces(nearForm);
        expectOutwardFaces(farForm);
        EXPECT_LT(farForm.indices.size(), nearForm.indices.size() * 2 / 3);
        // The same outline: length, width and roof; only the underside goes.
        const Extent n = extentOf(nearForm), fa = extentOf(farForm);
        for (int k : {0, 2}) {
            EXPECT_NEAR(fa.lo[k], n.lo[k], 0.01f);
            EXPECT_NEAR(fa.hi[k], n.hi[k], 0.01f);
        }
        EXPECT_NEAR(fa.hi.y, n.hi.y, 0.03f);
        EXPECT_NEAR(fa.lo.y, n.lo.y, 0.01f);
    }
}

TEST(CarBody, ShapeProblemsNameTheField) {
    const struct {
        const char* field;
        void (*spoil)(CarBodyShape&);
    } cases[] = {
        {"sillM", [](CarBodyShape& s) { s.sillM = 0.f; }},
        {"roofM", [](CarBodyShape& s) { s.roofM = s.beltM; }},
        {"noseM", [](CarBodyShape& s) { s.noseM = s.sillM; }},
        {"cabinStart", [](CarBodyShape& s) { s.roofStart = s.cabinStart; }},
        {"cabinTaper", [](CarBodyShape& s) { s.cabinTaper = 0.6f; }},
        {"noseRound", [](CarBodyShape& s) { s.noseRound = std::nanf(""); }},
    };
    for (const auto& c : cases) {
        CarBodyShape s = styleShape(BodyStyle::Coupe);
        c.spoil(s);
        const auto p = shapeProblems(s);
        ASSERT_FALSE(p.empty()) << c.field;
        EXPECT_EQ(p.front().rfind(std::string(c.field) + ": ", 0), 0u) << p.front();
    }
}

}  // namespace
