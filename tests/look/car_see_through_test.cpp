// A car that stands between the camera and the player's car, or at the
// camera, is drawn see-through; anywhere else, and on the player's own car,
// solid. And the NOS pickup's bottle is a closed, upright little mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "look/car_see_through.h"
#include "look/car_visuals.h"
#include "look/pickup_look.h"
#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/services/camera.h"

namespace {

using namespace nitro::look;

// Tests fading at two levels, the opacity function on bare positions and whole cars run through
// engine frames, then the bottle's mesh and the component that shows it. The engine tests share
// one order: register scene 0, load it, step frames, and only then read materials or objects.
// Handles set inside the scene callback are captured by reference, so they are empty until the
// load has run it. The geometry checks go from index validity to shape, closedness and winding,
// each relying on the ones before.
TEST(CarSeeThrough, OpacityFollowsWhereTheCarStandsAgainstTheSightLine) {
    // The camera 7 m behind and 2.5 m above the player's car, which looks along +z.
    const glm::vec3 cam(0.f, 2.5f, -7.f), focus(0.f, 0.7f, 0.f);
    // Both bounds are inclusive. The sight line drops 1.8 m over 7 m, so at z = -3 it is at 2.5 -
    // 1.8 * 4/7 = 1.47 m, and the halfway car at 1.2 m sits just under it. Solid cases start at
    // 0.999 to leave room for rounding.
    const struct {
        const char* where;
        glm::vec3 car;
        float lo, hi;
    } cases[] = {
        {"tucked in behind the player's car",
         {0.f, 0.9f, -4.5f},
         0.f,
         kCloseBlockingOpacity + 0.01f},
        {"in the way, halfway to the camera", {0.f, 1.2f, -3.f}, 0.f, kBlockingOpacity + 0.01f},
        {"behind it, half a car to the side", {0.8f, 0.9f, -4.5f}, 0.f, 0.6f},
        {"beside the player's car", {3.5f, 0.7f, 0.f}, 0.999f, 1.f},
        {"a lane over, behind it", {4.5f, 0.7f, -4.f}, 0.999f, 1.f},
        {"ahead of the player's car, in line", {0.f, 0.7f, 12.f}, 0.999f, 1.f},
        {"behind the camera", {0.f, 0.7f, -20.f}, 0.999f, 1.f},
        {"at the camera, off the line", {1.5f, 2.f, -7.f}, 0.f, kAtCameraOpacity + 0.01f},
        {"under the camera, just behind it", {0.f, 0.7f, -8.5f}, 0.f, 0.1f},
        {"two lengths behind the camera", {0.f, 0.7f, -16.f}, 0.999f, 1.f},
    };
    for (const auto& c : cases) {
        const float o = seeThroughOpacity(cam, focus, c.car, 2.2f);
        EXPECT_GE(o, c.lo) << c.where;
        EXPECT_LE(o, c.hi) << c.where;
    }
    // A position that is not a number must give exactly solid. A NaN opacity would fail here too,
    // since NaN equals nothing.
    EXPECT_EQ(seeThroughOpacity(cam, focus, glm::vec3(std::nanf("")), 2.2f), 1.f);
}

// Lays out a collider and four wheels, each with a "visual" child. The tag decides whether the car
// counts as the player's.
nr::Object* makeCar(nr::Engine& e, const std::string& name, const char* tag, glm::vec3 at) {
    nr::Object* car = e.createObject(name);
    car->setTag(tag);
    car->setLocalPosition(at);
    car->addComponent<nr::BoxCollider>(glm::vec3(1.8f, 0.9f, 4.3f), glm::vec3(0.f, 0.6f, 0.f));
    int i = 0;
    for (float x : {-0.8f, 0.8f})
        for (float z : {-1.4f, 1.4f}) {
            // The counter runs across both loops, so wheel_0 and wheel_1 are at x = -0.8 and
            // wheel_2 and wheel_3 at x = 0.8.
            nr::Object* w = e.createObject("wheel_" + std::to_string(i++), car);
            w->setLocalPosition({x, 0.5f, z});
            e.createObject("visual", w)->setLocalPosition({0.f, -0.3f, 0.f});
        }
    return car;
}

TEST(CarSeeThrough, AnOpponentInTheWayFadesAndThePlayersCarNever) {
    nr::Engine e;
    CarVisuals player, opponent;
    nr::Object* opponentCar = nullptr;
    e.registerScene(0, [&](nr::Engine& en) {
        nr::Object* cam = en.createObject("Camera");
        cam->setLocalPosition({0.f, 2.5f, -8.f});
        cam->addComponent<nr::Camera>();
        player = addCarVisuals(makeCar(en, "PlayerCar", "Player", {0.f, 0.f, 0.f}), glm::vec4(1.f));
        // Stands 3.2 m in front of the camera and 4.8 m behind the player's car, on the line
        // between them.
        opponentCar = makeCar(en, "OpponentCar", "Opponent", {0.f, 0.f, -4.8f});
        opponent = addCarVisuals(opponentCar, {1.f, 0.f, 0.f, 1.f});
    });
    e.loadSceneNow(0);
    // A single frame has to be enough for the fade to show.
    e.frame(1.f / 60.f);
    EXPECT_LT(opponent.paint->color("_Color").a, 0.5f);
    // Paint and lamps must fade by the same amount, or the lights would hang in a ghostly body.
    EXPECT_EQ(opponent.tailLights->color("_Color").a, opponent.paint->color("_Color").a);
    EXPECT_EQ(player.paint->color("_Color").a, 1.f);
    // Fading may change only the alpha; the red itself has to survive.
    EXPECT_EQ(glm::vec3(opponent.paint->color("_Color")), glm::vec3(1.f, 0.f, 0.f));

    opponentCar->setLocalPosition({4.f, 0.f, 0.f});  // alongside: in the picture, solid again
    e.frame(1.f / 60.f);
    for (const nr::MaterialRef& m : {opponent.paint, opponent.rims, opponent.lights,
                                     opponent.tailLights, opponent.reverseLights})
        EXPECT_EQ(m->color("_Color").a, 1.f) << m->name;
}

TEST(CarSeeThrough, WithNoPlayersCarNothingFades) {
    // The garage's turntable: the camera close by, no car tagged "Player".
    nr::Engine e;
    CarVisuals car;
    e.registerScene(0, [&](nr::Engine& en) {
        nr::Object* cam = en.createObject("Camera");
        cam->setLocalPosition({0.f, 1.f, -3.f});
        cam->addComponent<nr::Camera>();
        car = addCarVisuals(makeCar(en, "Turntable", "Untagged", {0.f, 0.f, 0.f}), glm::vec4(1.f));
    });
    e.loadSceneNow(0);
    // Forty frames are about 0.67 s, so a fade that starts late or builds up slowly would be
    // caught as well.
    for (int i = 0; i < 40; ++i) e.frame(1.f / 60.f);
    EXPECT_EQ(car.paint->color("_Color").a, 1.f);
}

TEST(NosBottle, AnUprightClosedMeshStandingOnItsFoot) {
    const auto m = nosBottleMesh();
    ASSERT_TRUE(m);
    // Compares the pointers, so an equal copy would not pass.
    EXPECT_EQ(m, nosBottleMesh()) << "built once, shared by every pickup";
    ASSERT_FALSE(m->indices.empty());
    EXPECT_EQ(m->indices.size() % 3, 0u);
    EXPECT_EQ(m->normals.size(), m->vertices.size());
    EXPECT_EQ(m->colors.size(), m->vertices.size());
    // Stops the test on a bad index, because the loops below use these to read the vertices.
    for (std::uint32_t i : m->indices) ASSERT_LT(i, m->vertices.size());
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (const glm::vec3& v : m->vertices) lo = glm::min(lo, v), hi = glm::max(hi, v);
    // With the foot at y = 0, hi.y is the bottle's height, which the width check below relies on.
    EXPECT_NEAR(lo.y, 0.f, 1e-4f);
    EXPECT_GT(hi.y, 0.9f);
    EXPECT_LT(hi.x - lo.x, hi.y * 0.7f) << "taller than it is wide: a bottle, not a ball";
    // Outward normals: each points away from the axis or along it at the ends.
    for (std::size_t i = 0; i < m->vertices.size(); ++i) {
        const glm::vec3 p = m->vertices[i], n = m->normals[i];
        EXPECT_NEAR(glm::length(n), 1.f, 1e-3f);
        // Close to the axis there is no clear sideways direction, so those vertices are skipped.
        // Zero passes, as a level cap's normal has no sideways part.
        if (glm::length(glm::vec2(p.x, p.z)) > 0.05f) {
            EXPECT_GE(glm::dot(glm::vec2(p.x, p.z), glm::vec2(n.x, n.z)), -1e-4f) << i;
        }
    }
    // Every edge is shared by two triangles: no hole for the sky to show through.
    std::map<std::pair<glm::vec3, glm::vec3>, int,
             bool (*)(const std::pair<glm::vec3, glm::vec3>&,
                      const std::pair<glm::vec3, glm::vec3>&)>
        edges([](const auto& a, const auto& b) {
            // Edges are keyed by position, not by index, so vertices doubled at a seam still count
            // as one edge. They must match exactly.
            auto key = [](const auto& e) {
                return std::make_tuple(e.first.x, e.first.y, e.first.z, e.second.x, e.second.y,
                                       e.second.z);
            };
            return key(a) < key(b);
        });
    // Drops the direction, since neighbouring triangles usually run along their common edge
    // opposite ways.
    auto ordered = [](glm::vec3 a, glm::vec3 b) {
        return std::make_tuple(a.x, a.y, a.z) < std::make_tuple(b.x, b.y, b.z) ? std::pair{a, b}
                                                                               : std::pair{b, a};
    };
    for (std::size_t t = 0; t < m->indices.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const glm::vec3 a = m->vertices[m->indices[t + std::size_t(k)]];
            const glm::vec3 b = m->vertices[m->indices[t + std::size_t((k + 1) % 3)]];
            // A triangle with two corners in one spot adds its remaining edge twice, which leaves
            // the parity as it was.
            if (a != b) ++edges[ordered(a, b)];
        }
    // Even rather than exactly two, so four triangles meeting at an edge pass; the rim of a hole
    // counts one and fails.
    for (const auto& [edge, count] : edges) EXPECT_EQ(count % 2, 0) << edge.first.y;
    // Drawn one-sided: every triangle has an area and winds outwards.
    EXPECT_TRUE(m->closed);
    int flat = 0, inward = 0;
    for (std::size_t t = 0; t < m->indices.size(); t += 3) {
        const std::uint32_t a = m->indices[t], b = m->indices[t + 1], c = m->indices[t + 2];
        const glm::vec3 w =
            glm::cross(m->vertices[b] - m->vertices[a], m->vertices[c] - m->vertices[a]);
        // Flat triangles are sorted out first: their cross product is close to zero and says
        // nothing about winding.
        if (glm::length(w) < 1e-8f)
            ++flat;
        else if (glm::dot(w, m->normals[a] + m->normals[b] + m->normals[c]) <= 0.f)
            ++inward;
    }
    EXPECT_EQ(flat, 0);
    EXPECT_EQ(inward, 0);
}

}  // namespace

namespace {

// The bottle comes only where something draws, and then takes the plain
// shape's place; the pickup itself (its trigger, its place) is left alone.
TEST(NosBottle, BuiltOnceTheSceneIsDrawnInThePlainShapesPlace) {
    nr::Engine e;
    nr::Object* pickup = nullptr;
    e.registerScene(0, [&](nr::Engine& en) {
        pickup = en.createObject("NosPickUp_0");
        pickup->setLocalPosition({1.f, 0.f, 2.f});
        nr::addMeshRenderer(pickup, nr::MeshKind::Sphere,
                            nr::makeMaterial("plain", {0.2f, 0.6f, 1.f, 1.f}));
        pickup->addComponent<NosBottleLook>();
    });
    e.loadSceneNow(0);
    for (int i = 0; i < 5; ++i) e.frame(1.f / 60.f);
    EXPECT_EQ(pickup->findChild("Bottle"), nullptr) << "headless: nothing built";
    EXPECT_TRUE(pickup->component<nr::MeshRenderer>()->enabled());

    // Added after the scene is already running, so the component has to notice a drawer that
    // arrives late.
    e.addSystem<nr::SceneDrawer>();
    for (int i = 0; i < 30; ++i) e.frame(1.f / 60.f);
    nr::Object* bottle = pickup->findChild("Bottle");
    ASSERT_NE(bottle, nullptr);
    // The plain renderer stays on the pickup, only switched off.
    EXPECT_FALSE(pickup->component<nr::MeshRenderer>()->enabled());
    EXPECT_EQ(bottle->component<nr::MeshRenderer>()->mesh, nosBottleMesh());
    EXPECT_EQ(pickup->localPosition(), glm::vec3(1.f, 0.f, 2.f));
    e.frame(1.f / 60.f);
    // A second build would have left another child beside the first.
    EXPECT_EQ(pickup->children().size(), 1u) << "built once";
}

}  // namespace
