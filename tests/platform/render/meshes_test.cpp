// What the renderer decides without a GPU: the built-in shapes, which custom
// meshes it accepts, material colours, the camera it draws through, the
// quality levels and the car look.
#include <gtest/gtest.h>

#include "platform/physics/collider.h"
#include "platform/render/builtin_meshes.h"
#include "platform/render/car_visuals.h"
#include "platform/render/internal/mesh_cache.h"
#include "platform/render/render_quality.h"
#include "platform/render/renderer.h"
#include "platform/services/camera.h"

namespace nr {
namespace {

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
        glm::vec3 lo(1e9f), hi(-1e9f);
        for (glm::vec3 v : m.vertices) {
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(hi[a] - lo[a], c.extent[a], 1e-4f) << int(c.kind) << " axis " << a;
        EXPECT_NEAR(glm::length(lo + hi), 0.f, 1e-4f);  // centred
        // Culling relies on the winding: the face normal agrees with the
        // vertex normals of every triangle.
        for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
            const glm::vec3 a = m.vertices[m.indices[t]], b = m.vertices[m.indices[t + 1]],
                            d = m.vertices[m.indices[t + 2]];
            const glm::vec3 face = glm::cross(b - a, d - a);
            if (glm::length(face) < 1e-7f) continue;  // a sliver at a pole
            const glm::vec3 n = m.normals[m.indices[t]] + m.normals[m.indices[t + 1]] + m.normals[m.indices[t + 2]];
            EXPECT_GT(glm::dot(face, n), 0.f) << int(c.kind) << " triangle " << t / 3;
        }
    }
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
    noIndices.indices.clear();
    EXPECT_EQ(gl::validateMesh(noIndices), "");

    const struct {
        const char* what;
        MeshData mesh;
        const char* reason;
    } cases[] = {
        {"empty", MeshData{}, "no vertices"},
        {"index past the end", MeshData{good.vertices, {}, {}, {0, 1, 3}, {}}, "past the last vertex"},
        {"part of a triangle", MeshData{good.vertices, {}, {}, {0, 1}, {}}, "no whole triangles"},
        {"normals short", MeshData{good.vertices, {{0, 1, 0}}, {}, {0, 1, 2}, {}}, "normals"},
        {"uvs short", MeshData{good.vertices, {}, {{0, 0}}, {0, 1, 2}, {}}, "texture coordinates"},
        {"not finite", MeshData{{{0, 0, 0}, {NAN, 0, 0}, {0, 0, 1}}, {}, {}, {0, 1, 2}, {}}, "not a finite point"},
    };
    for (const auto& c : cases) EXPECT_NE(gl::validateMesh(c.mesh).find(c.reason), std::string::npos) << c.what;
}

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
    for (int level = 1; level < QualitySettings::kLevels; ++level) {
        const QualityProfile lo = qualityProfile(level - 1), hi = qualityProfile(level);
        EXPECT_GE(hi.resolutionScale, lo.resolutionScale);
        EXPECT_GE(hi.particleShare, lo.particleShare);
        EXPECT_GE(hi.viewDistanceShare, lo.viewDistanceShare);
        EXPECT_GE(int(hi.shadows), int(lo.shadows));
    }
    EXPECT_EQ(qualityProfile(3).resolutionScale, 1.f);
    EXPECT_EQ(qualityProfile(3).shadows, ShadowMode::Map);
    EXPECT_EQ(qualityProfile(0).shadows, ShadowMode::None);
    EXPECT_EQ(qualityProfile(-5).resolutionScale, qualityProfile(0).resolutionScale);
    EXPECT_EQ(qualityProfile(9).resolutionScale, qualityProfile(3).resolutionScale);
}

// A car as the vehicle builder lays it out: wheels at the corners, each with
// the visual the wheel poses.
Object* makeCar(Engine& e, const std::string& name) {
    Object* car = e.createObject(name);
    car->addComponent<BoxCollider>(glm::vec3(1.8f, 0.9f, 4.3f), glm::vec3(0.f, 0.6f, 0.f));
    int i = 0;
    for (float x : {-0.8f, 0.8f})
        for (float z : {-1.4f, 1.4f}) {
            Object* w = e.createObject("wheel_" + std::to_string(i++), car);
            w->setLocalPosition({x, 0.5f, z});
            e.createObject("visual", w)->setLocalPosition({0.f, -0.3f, 0.f});
        }
    return car;
}

TEST(CarVisuals, WheelPartsRideOnTheVisualsSoTheyTurnAndSteer) {
    Engine engine;
    Object* car = makeCar(engine, "car");
    Object* crate = engine.createObject("crate");
    EXPECT_TRUE(isCarRoot(*car));
    EXPECT_FALSE(isCarRoot(*crate));
    ASSERT_EQ(carWheelVisuals(*car).size(), 4u);

    const CarVisuals v = addCarVisuals(car, {0.9f, 0.1f, 0.1f, 1.f}, 0.35f);
    EXPECT_EQ(v.paint->color("_Color"), glm::vec4(0.9f, 0.1f, 0.1f, 1.f));
    EXPECT_TRUE(v.rims->hasColor("_DiffuseColor"));
    int onWheels = 0, onBody = 0;
    for (Object* part : v.parts) {
        ASSERT_NE(part->component<MeshRenderer>(), nullptr);
        if (part->parent()->name() == "visual")
            ++onWheels;
        else if (part->parent() == car)
            ++onBody;
    }
    EXPECT_EQ(onWheels, 4 * 3);  // tyre, rim and spoke per wheel
    EXPECT_GE(onBody, 3);        // body, cabin, roof, ...

    // Steering a visual turns its tyre with it.
    Object* visual = carWheelVisuals(*car).front();
    Object* tyre = visual->findChild("Tyre");
    ASSERT_NE(tyre, nullptr);
    const glm::vec3 axleBefore = tyre->up();  // the cylinder's axis
    visual->setLocalRotation(glm::angleAxis(glm::radians(30.f), glm::vec3(0, 1, 0)));
    EXPECT_NEAR(std::abs(glm::dot(axleBefore, glm::vec3(1, 0, 0))), 1.f, 1e-4f);  // laid along the axle
    EXPECT_NEAR(std::abs(glm::dot(tyre->up(), glm::vec3(1, 0, 0))), std::cos(glm::radians(30.f)), 1e-4f);

    // The body is sized from the chassis box: as wide as it, on top of the wheels.
    Object* body = car->findChild("Body");
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(body->localScale().x, 1.8f, 1e-4f);
    EXPECT_NEAR(body->localScale().z, 4.3f, 1e-4f);
}

}  // namespace
}  // namespace nr
