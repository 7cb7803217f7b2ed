// What the renderer decides without a GPU: the built-in shapes, which custom
// meshes it accepts, material colours, the camera it draws through, the
// quality levels and the car look.
#include <gtest/gtest.h>

#include "platform/physics/collider.h"
#include "platform/render/builtin_meshes.h"
#include "platform/render/internal/mesh_cache.h"
#include "platform/render/render_quality.h"
#include "platform/render/renderer.h"
#include "platform/services/camera.h"

namespace nr {
namespace {

// Each built-in shape is measured against the extent in its table row, then every triangle is
// checked for facing outwards. The plane is flat, so its Y extent is 0.
TEST(BuiltinMeshes, UnitSizedAndWoundOutwards) {
    const struct {
        MeshKind kind;
        glm::vec3 extent;
    } cases[] = {{MeshKind::Box, {1, 1, 1}},
                 {MeshKind::Sphere, {1, 1, 1}},
                 {MeshKind::Cylinder, {1, 1, 1}},
                 {MeshKind::Plane, {1, 0, 1}}};
    for (const auto& c : cases) {
        const MeshData& m = builtinMesh(c.kind);
        ASSERT_FALSE(m.vertices.empty());
        EXPECT_EQ(gl::validateMesh(m), "");
        // The bounds start inverted, so the first vertex replaces both. That needs at least one
        // vertex, which the assertion above makes sure of.
        glm::vec3 lo(1e9f), hi(-1e9f);
        for (glm::vec3 v : m.vertices) {
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(hi[a] - lo[a], c.extent[a], 1e-4f) << int(c.kind) << " axis " << a;
        // lo + hi is twice the centre, so the centre itself may be off by at most half the
        // tolerance.
        EXPECT_NEAR(glm::length(lo + hi), 0.f, 1e-4f);  // centred
        // Culling relies on the winding: the face normal agrees with the
        // vertex normals of every triangle.
        for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            const glm::vec3 a = m.vertices[m.indices[t]], b = m.vertices[m.indices[t + 1]],
                            d = m.vertices[m.indices[t + 2]];
            // The order of the edges matters: swapping them flips the sign and would fail every
            // correctly wound triangle.
            const glm::vec3 face = glm::cross(b - a, d - a);
            // A triangle with almost no area has no usable direction; its dot product would be
            // about 0 and fail the strict comparison below.
            if (glm::length(face) < 1e-7f) continue;  // a sliver at a pole
            // The sum is left unnormalised because only the sign of the dot product is tested.
            const glm::vec3 n =
                m.normals[m.indices[t]] + m.normals[m.indices[t + 1]] + m.normals[m.indices[t + 2]];
            EXPECT_GT(glm::dot(face, n), 0.f) << int(c.kind) << " triangle " << t / 3;
        }
    }
    // Kinds without built-in geometry still return a mesh, an empty one, so callers can ask for
    // any kind and test for vertices.
    EXPECT_TRUE(builtinMesh(MeshKind::None).vertices.empty());
    EXPECT_TRUE(builtinMesh(MeshKind::Custom).vertices.empty());
    EXPECT_FALSE(builtinMeshIsClosed(MeshKind::Plane));
}

TEST(CustomMeshes, BrokenDataIsRefusedWithTheReason) {
    MeshData good;
    good.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    good.indices = {0, 1, 2};
    EXPECT_EQ(gl::validateMesh(good), "");
    MeshData noIndices = good;
    // Indices are optional as long as there are no patches; the unindexed case below differs from
    // this one by a single patch and is refused.
    noIndices.indices.clear();
    EXPECT_EQ(gl::validateMesh(noIndices), "");

    // A patch whose far form starts inside the detailed triangles, one
    // running past the end, and patches on a mesh with no indices.
    MeshData farInside = good;
    farInside.indices = {0, 1, 2, 0, 2, 1};
    // A patch is first index, index count, far first, far count. Here the far form starts at 0,
    // inside the detailed range 0 to 2.
    farInside.patches = {{0, 3, 0, 3}};
    MeshData pastEnd = farInside;
    // The far form would cover indices 3 to 8, but the mesh has only 6.
    pastEnd.patches = {{0, 3, 3, 6}};
    MeshData unindexed = good;
    unindexed.indices.clear();
    // The far count is 0, so the far form gives no cause for complaint and the missing indices
    // must be the reason.
    unindexed.patches = {{0, 3, 0, 0}};
    const struct {
        const char* what;
        MeshData mesh;
        const char* reason;
    } cases[] = {
        {"empty", MeshData{}, "no vertices"},
        {"index past the end", MeshData{good.vertices, {}, {}, {0, 1, 3}, {}, {}, 0.f},
         "past the last vertex"},
        {"part of a triangle", MeshData{good.vertices, {}, {}, {0, 1}, {}, {}, 0.f},
         "no whole triangles"},
        {"normals short", MeshData{good.vertices, {{0, 1, 0}}, {}, {0, 1, 2}, {}, {}, 0.f},
         "normals"},
        {"uvs short", MeshData{good.vertices, {}, {{0, 0}}, {0, 1, 2}, {}, {}, 0.f},
         "texture coordinates"},
        {"not finite",
         MeshData{{{0, 0, 0}, {NAN, 0, 0}, {0, 0, 1}}, {}, {}, {0, 1, 2}, {}, {}, 0.f},
         "not a finite point"},
        {"far form among the detailed", farInside, "outside its triangles"},
        {"far form past the end", pastEnd, "outside its triangles"},
        {"patches without indices", unindexed, "no indices"},
    };
    // Only a fragment of each message is matched, so the rest of the wording can change without
    // breaking the test. The reason matters: a mesh refused for another fault fails here.
    for (const auto& c : cases)
        EXPECT_NE(gl::validateMesh(c.mesh).find(c.reason), std::string::npos) << c.what;
}

// Patches become the chunks, each with its far form; a draw of the whole
// mesh covers the detailed triangles only.
TEST(CustomMeshes, PatchesAreTheChunksWithTheirFarForms) {
    MeshData m;
    // A grid of three columns at x = 0, 10 and 20 and two rows at z = 0 and 1, so vertex 4 is (10,
    // 0, 1).
    for (int i = 0; i < 6; ++i) m.vertices.push_back({float(i % 3) * 10.f, 0.f, float(i / 3)});
    // Two patches of two triangles; the first has a far form of one.
    m.indices = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4, 0, 2, 3};
    m.patches = {{0, 6, 12, 3}, {6, 6, 0, 0}};
    ASSERT_EQ(gl::validateMesh(m), "");
    // 15 indices less the 3 of the far form, which follow the detailed ones.
    EXPECT_EQ(gl::detailedIndexCount(m), 12u);
    const auto chunks = gl::chunkMesh(m);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].first, 0);
    EXPECT_EQ(chunks[0].count, 6);
    EXPECT_EQ(chunks[0].farFirst, 12);
    EXPECT_EQ(chunks[0].farCount, 3);
    EXPECT_EQ(chunks[1].first, 6);
    EXPECT_EQ(chunks[1].farCount, 0);
    // The first patch's detailed triangles span x 0 to 10, centre 5. Its far form uses vertex 2 at
    // x = 20, which widens the span to 0 to 20, centre 10.
    EXPECT_NEAR(chunks[0].center.x, 10.f, 1e-4f);  // the far form's corners are in the bounds
    EXPECT_NEAR(chunks[1].center.x, 15.f, 1e-4f);
    m.patches.clear();
    // Only patches mark indices as a far form; without them all 15 count as detailed.
    EXPECT_EQ(gl::detailedIndexCount(m), 15u);
}

// The order of precedence is "_TintColor", then "_Color", then "_DiffuseColor". A null material or
// one with none of them set gives white.
TEST(MaterialColor, PaintNameRulesOfTheGarage) {
    EXPECT_EQ(materialColor(nullptr), glm::vec4(1.f));
    Material plain;
    EXPECT_EQ(materialColor(&plain), glm::vec4(1.f));
    Material rim;  // load writes "_DiffuseColor", the paint writes "_Color"
    rim.setColor("_DiffuseColor", {0.f, 1.f, 0.f, 1.f});
    EXPECT_EQ(materialColor(&rim), glm::vec4(0.f, 1.f, 0.f, 1.f));
    rim.setColor("_Color", {1.f, 0.f, 0.f, 1.f});
    EXPECT_EQ(materialColor(&rim), glm::vec4(1.f, 0.f, 0.f, 1.f));
    Material smoke;
    smoke.setColor("_Color", glm::vec4(1.f));
    smoke.setColor("_TintColor", {0.8f, 0.6f, 0.4f, 0.2f});
    EXPECT_EQ(materialColor(&smoke), glm::vec4(0.8f, 0.6f, 0.4f, 0.2f));
}

// Equal depths are settled by creation order: a wins while all three are level, then b over c once
// both are at depth 1. A disabled component and an inactive object both drop out, which leads back
// to a.
TEST(ActiveCamera, HighestDepthFirstInSceneOrderEnabledOnly) {
    Engine engine;
    EXPECT_EQ(activeCamera(engine), nullptr);
    auto* a = engine.createObject("a")->addComponent<Camera>();
    auto* b = engine.createObject("b")->addComponent<Camera>();
    auto* c = engine.createObject("c")->addComponent<Camera>();
    EXPECT_EQ(activeCamera(engine), a);
    b->depth = 1;
    c->depth = 1;
    EXPECT_EQ(activeCamera(engine), b);
    b->setEnabled(false);
    EXPECT_EQ(activeCamera(engine), c);
    c->object().setActive(false);
    EXPECT_EQ(activeCamera(engine), a);
}

TEST(QualityProfile, HigherLevelsNeverCostLess) {
    // Comparing neighbouring levels is enough, since the ordering carries over from one pair to
    // the next.
    for (int level = 1; level < QualitySettings::kLevels; ++level) {
        const QualityProfile lo = qualityProfile(level - 1), hi = qualityProfile(level);
        EXPECT_GE(hi.resolutionScale, lo.resolutionScale);
        EXPECT_GE(hi.particleShare, lo.particleShare);
        EXPECT_GE(hi.viewDistanceShare, lo.viewDistanceShare);
        // This comparison relies on the ShadowMode values being declared from cheapest to dearest.
        EXPECT_GE(int(hi.shadows), int(lo.shadows));
    }
    EXPECT_EQ(qualityProfile(3).resolutionScale, 1.f);
    EXPECT_EQ(qualityProfile(3).shadows, ShadowMode::Map);
    EXPECT_EQ(qualityProfile(0).shadows, ShadowMode::None);
    // Levels out of range are clamped to the nearest end: -5 acts as 0 and 9 as 3.
    EXPECT_EQ(qualityProfile(-5).resolutionScale, qualityProfile(0).resolutionScale);
    EXPECT_EQ(qualityProfile(9).resolutionScale, qualityProfile(3).resolutionScale);
}

}  // namespace
}  // namespace nr
