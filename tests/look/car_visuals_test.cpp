// The car look on a car as the vehicle builder lays it out: the parts ride
// where they must, the rims use the material given, the lights follow the
// pedals, and tyre smoke only while the tyres slide.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "look/car_visuals.h"
#include "look/effects_car.h"
#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/services/camera.h"

namespace {

using namespace nitro::look;
using nr::Engine;
using nr::Object;

Object* makeCar(Engine& e, const std::string& name) {
    Object* car = e.createObject(name);
    car->addComponent<nr::BoxCollider>(glm::vec3(1.8f, 0.9f, 4.3f), glm::vec3(0.f, 0.6f, 0.f));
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

    auto garageRims = nr::makeMaterial("garage rims", {0.2f, 0.9f, 0.3f, 1.f});
    const CarVisuals v = addCarVisuals(car, {0.9f, 0.1f, 0.1f, 1.f}, 0.35f,
                                       styleShape(BodyStyle::Rally), garageRims);
    EXPECT_EQ(v.paint->color("_Color"), glm::vec4(0.9f, 0.1f, 0.1f, 1.f));
    EXPECT_EQ(v.rims, garageRims);  // the garage paints the race car's rims
    EXPECT_TRUE(v.rims->hasColor("_DiffuseColor"));
    ASSERT_NE(v.body, nullptr);
    ASSERT_NE(v.body->component<nr::MeshRenderer>(), nullptr);
    EXPECT_EQ(v.body->component<nr::MeshRenderer>()->kind, nr::MeshKind::Custom);
    EXPECT_TRUE(car->component<nr::MapMarker>() && car->component<nr::BlobShadow>());
    EXPECT_EQ(v.exhaustsM.size(), 2u);
    EXPECT_EQ(v.tailLightsM.size(), 2u);
    for (Object* visual : carWheelVisuals(*car)) {
        Object* o = visual->findChild("Rim");
        ASSERT_NE(o, nullptr);
        const nr::MeshRenderer* mr = o->component<nr::MeshRenderer>();
        ASSERT_TRUE(mr && mr->mesh && !mr->mesh->vertices.empty());
        EXPECT_EQ(mr->materials.front(), garageRims);
        // White spokes take the rim colour; the tyre stays dark under any.
        float darkest = 1.f, brightest = 0.f;
        for (glm::vec4 c : mr->mesh->colors)
            darkest = std::min(darkest, c.r), brightest = std::max(brightest, c.r);
        EXPECT_LT(darkest, 0.15f);
        EXPECT_EQ(brightest, 1.f);
    }

    // The style's extras ride on the body mesh: the rally car's spoiler and
    // scoop make it bigger than the same body without them.
    Object* plainCar = makeCar(engine, "plain");
    CarBodyShape plainShape = styleShape(BodyStyle::Rally);
    plainShape.extras = {};
    const CarVisuals plain = addCarVisuals(plainCar, glm::vec4(1.f), 0.35f, plainShape);
    EXPECT_GT(v.body->component<nr::MeshRenderer>()->mesh->vertices.size(),
              plain.body->component<nr::MeshRenderer>()->mesh->vertices.size());

    // Steering a visual turns its tyre with it.
    Object* visual = carWheelVisuals(*car).front();
    Object* tyre = visual->findChild("Rim");
    const glm::vec3 axleBefore = tyre->right();  // the wheel mesh's axle
    visual->setLocalRotation(glm::angleAxis(glm::radians(30.f), glm::vec3(0, 1, 0)));
    EXPECT_NEAR(std::abs(glm::dot(axleBefore, glm::vec3(1, 0, 0))), 1.f,
                1e-4f);  // laid along the axle
    EXPECT_NEAR(std::abs(glm::dot(tyre->right(), glm::vec3(1, 0, 0))), std::cos(glm::radians(30.f)),
                1e-4f);
}

TEST(CarVisuals, OneMeshPerShapeIsSharedByTheCarsThatHaveIt) {
    Engine engine;
    const CarVisuals a =
        addCarVisuals(makeCar(engine, "a"), glm::vec4(1.f), 0.35f, styleShape(BodyStyle::Suv));
    const CarVisuals b =
        addCarVisuals(makeCar(engine, "b"), glm::vec4(0.5f), 0.35f, styleShape(BodyStyle::Suv));
    const CarVisuals c =
        addCarVisuals(makeCar(engine, "c"), glm::vec4(1.f), 0.35f, styleShape(BodyStyle::Hatch));
    auto mesh = [](const CarVisuals& v) { return v.body->component<nr::MeshRenderer>()->mesh; };
    EXPECT_EQ(mesh(a), mesh(b));
    EXPECT_NE(mesh(a), mesh(c));
    EXPECT_NE(a.paint, b.paint);  // each car its own paint
}

TEST(CarVisuals, AFarCarIsDrawnInItsFarFormsAndTakesItsFullFormsBackNear) {
    Engine engine;
    Object* car = makeCar(engine, "car");
    const CarVisuals v = addCarVisuals(car, glm::vec4(1.f), 0.35f, styleShape(BodyStyle::Coupe));
    ASSERT_NE(v.detail, nullptr);
    std::vector<nr::MeshRenderer*> shown{v.body->component<nr::MeshRenderer>()};
    for (Object* visual : carWheelVisuals(*car))
        shown.push_back(visual->findChild("Rim")->component<nr::MeshRenderer>());
    std::vector<std::shared_ptr<const nr::MeshData>> full;
    for (const nr::MeshRenderer* mr : shown) full.push_back(mr->mesh);

    Object* eye = engine.createObject("Camera");
    eye->addComponent<nr::Camera>();
    const float from = CarDetail::kFarFromM, margin = CarDetail::kMarginM;
    // Where the camera stands (m behind the car) and whether the car is far:
    // within the margin it keeps the forms it has.
    const std::pair<float, bool> steps[] = {{5.f, false},
                                            {from - 1.f, false},
                                            {from + 1.f, true},
                                            {from - margin + 1.f, true},
                                            {from - margin - 1.f, false},
                                            {200.f, true}};
    for (const auto& [behind, far] : steps) {
        SCOPED_TRACE(behind);
        eye->setPosition({0.f, 1.5f, -behind});
        engine.frame(1.f / 60.f);
        EXPECT_EQ(v.detail->far(), far);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const std::shared_ptr<const nr::MeshData>& m = shown[i]->mesh;
            ASSERT_TRUE(m);
            if (!far) {
                EXPECT_EQ(m, full[i]);
                continue;
            }
            EXPECT_NE(m, full[i]);
            EXPECT_TRUE(m->closed);
            EXPECT_LT(m->indices.size(), full[i]->indices.size() * 2 / 3);
        }
    }
    // The far wheel still shows the rim colour on a dark tyre; both forms of
    // the wheel are solid, every face winding outwards (the far side culled).
    float darkest = 1.f, brightest = 0.f;
    for (glm::vec4 c : shown.back()->mesh->colors)
        darkest = std::min(darkest, c.r), brightest = std::max(brightest, c.r);
    EXPECT_LT(darkest, 0.15f);
    EXPECT_EQ(brightest, 1.f);
    for (const nr::MeshData* wheel : {full.back().get(), shown.back()->mesh.get()}) {
        EXPECT_TRUE(wheel->closed);
        int inward = 0;
        for (std::size_t t = 0; t + 2 < wheel->indices.size(); t += 3) {
            const std::uint32_t a = wheel->indices[t], b = wheel->indices[t + 1],
                                c = wheel->indices[t + 2];
            const glm::vec3 w = glm::cross(wheel->vertices[b] - wheel->vertices[a],
                                           wheel->vertices[c] - wheel->vertices[a]);
            if (glm::length(w) > 1e-9f &&
                glm::dot(w, wheel->normals[a] + wheel->normals[b] + wheel->normals[c]) <= 0.f)
                ++inward;
        }
        EXPECT_EQ(inward, 0);
    }
}

TEST(CarEffects, TyreSmokeOnlyWhileSlidingOrOnABurnout) {
    const struct {
        bool grounded;
        float grip, speed, burnout;
        bool smokes;
    } cases[] = {
        {true, 1.f, 30.f, 0.f, false},    // gripping at speed
        {true, 0.3f, 30.f, 0.f, true},    // sliding
        {true, 0.3f, 0.5f, 0.f, false},   // sliding at walking pace: nothing to see
        {false, 0.1f, 30.f, 1.f, false},  // in the air
        {true, 1.f, 0.f, 0.8f, true},     // burnout on the spot
    };
    for (const auto& c : cases)
        EXPECT_EQ(tyreSmokeShare(c.grounded, c.grip, c.speed, c.burnout) > 0.05f, c.smokes)
            << c.grounded << " " << c.grip << " " << c.speed << " " << c.burnout;
    EXPECT_NE(tailLightColor(true), tailLightColor(false));
    EXPECT_GT(tailLightColor(true).r, tailLightColor(false).r);
    EXPECT_GT(reverseLightColor(true).g, reverseLightColor(false).g);
}

}  // namespace

namespace {

using namespace nitro::look;

TEST(CarEffects, SkidMarksFadeAndGoAndTheGhostFadesNearWhatItWouldHide) {
    SkidMarks marks;
    marks.lifeS = 4.f;
    const glm::vec3 up(0.f, 1.f, 0.f);
    marks.add({0.f, 0.f, 0.f}, {0.f, 0.f, 0.5f}, up, 0.f);
    marks.add({0.f, 0.f, 0.5f}, {0.f, 0.f, 0.5f}, up, 0.f);  // no length: nothing
    ASSERT_EQ(marks.pieces(), 1);
    const auto fresh = marks.mesh(0.f), old = marks.mesh(3.f);
    ASSERT_TRUE(fresh && old);
    EXPECT_GT(fresh->colors.front().a, old->colors.front().a);
    EXPECT_GT(fresh->vertices.front().y, 0.f);  // just above the road
    EXPECT_EQ(marks.mesh(4.f), nullptr);
    EXPECT_EQ(marks.pieces(), 0);
    for (int i = 0; i < SkidMarks::kMaxPieces + 10; ++i)
        marks.add({0.f, 0.f, float(i)}, {0.f, 0.f, float(i) + 0.5f}, up, 0.f);
    EXPECT_EQ(marks.pieces(), SkidMarks::kMaxPieces);  // the oldest make room
}

}  // namespace
