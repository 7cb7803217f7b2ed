#include "look/world_stage.h"

#include <cmath>

#include "look/world_look.h"
#include "look/world_mesh.h"
#include "platform/render/render_model.h"

namespace nitro::look {

namespace {

constexpr glm::vec3 kUp{0.f, 1.f, 0.f};
constexpr float kPi = 3.14159265f;

glm::vec4 rgb(float r, float g, float b, float a = 1.f) {
    return {r, g, b, a};
}

// A flat disc of rings, coloured by radius (a gradient or a soft edge).
template <class F>
void disc(MeshBuilder& b, float y, float radius, int rings, int sides, F colorAt) {
    for (int r = 0; r < rings; ++r) {
        const float r0 = radius * float(r) / float(rings),
                    r1 = radius * float(r + 1) / float(rings);
        for (int s = 0; s < sides; ++s) {
            const float a0 = 2.f * kPi * float(s) / float(sides),
                        a1 = 2.f * kPi * float(s + 1) / float(sides);
            const glm::vec3 p00(std::cos(a0) * r0, y, std::sin(a0) * r0),
                p01(std::cos(a1) * r0, y, std::sin(a1) * r0);
            const glm::vec3 p10(std::cos(a0) * r1, y, std::sin(a0) * r1),
                p11(std::cos(a1) * r1, y, std::sin(a1) * r1);
            const glm::vec4 c0 = colorAt(r0 / radius), c1 = colorAt(r1 / radius);
            b.quad(p01, p00, p10, p11, {0.f, 0.f}, {1.f, 1.f}, c0, c0, c1, c1);
        }
    }
}

nr::Object* meshObject(nr::Engine& e, nr::Object* parent, const std::string& name, MeshBuilder& b,
                       glm::vec4 color, const std::string& texture = "", float emission = 0.f,
                       bool shadows = false) {
    nr::Object* o = e.createObject(name, parent);
    auto mat = nr::makeMaterial(name, color, texture);
    if (emission > 0.f) mat->setFloat("_Emission", emission);
    auto* mr = nr::addMeshRenderer(o, nr::MeshKind::Custom, mat);
    mr->mesh = std::make_shared<nr::MeshData>(std::move(b.data()));
    mr->castShadows = shadows;
    mr->onMinimap = false;
    return o;
}

}  // namespace

int buildMenuStage(nr::Engine& e, nr::Object* parent) {
    int made = 0;
    // The plaza: pale paving that darkens into the distance.
    MeshBuilder plaza;
    disc(plaza, -0.02f, 260.f, 6, 48, [](float t) {
        return glm::mix(rgb(0.62f, 0.58f, 0.54f), rgb(0.36f, 0.34f, 0.34f), std::sqrt(t));
    });
    meshObject(e, parent, "Plaza", plaza, glm::vec4(1.f)), ++made;

    // The showroom floor: a raised disc, brighter in the middle where the
    // lights fall, with a bevelled rim.
    MeshBuilder floor;
    floor.prism(glm::vec3(0.f, -0.02f, 0.f), 6.3f, 6.f, 0.14f, 48, rgb(0.35f, 0.36f, 0.4f),
                rgb(0.75f, 0.77f, 0.82f));
    disc(floor, 0.125f, 6.f, 5, 48, [](float t) {
        return glm::mix(rgb(0.95f, 0.95f, 0.98f), rgb(0.62f, 0.64f, 0.7f), t * t);
    });
    meshObject(e, parent, "ShowroomFloor", floor, glm::vec4(1.f)), ++made;
    // A sheen ring (the floor's gloss) and the soft shadow under the car.
    MeshBuilder sheen;
    disc(sheen, 0.13f, 5.8f, 6, 48, [](float t) {
        const float ring = std::exp(-std::pow((t - 0.72f) * 7.f, 2.f));
        return rgb(1.f, 0.9f, 0.8f, 0.35f * ring);
    });
    meshObject(e, parent, "FloorSheen", sheen, rgb(1.f, 1.f, 1.f, 0.99f), "", 1.f), ++made;
    MeshBuilder shadow;
    disc(shadow, 0.135f, 3.2f, 6, 40,
         [](float t) { return rgb(0.f, 0.f, 0.f, 0.55f * (1.f - t * t)); });
    nr::Object* sh = meshObject(e, parent, "CarShadow", shadow, rgb(1.f, 1.f, 1.f, 0.99f));
    sh->setLocalScale({0.75f, 1.f, 1.25f});  // longer than wide, as the car is
    ++made;

    // The road behind, towards the sunset, with lamps and a skyline across it.
    MeshBuilder road, lamps, lights;
    const float roadZ = 24.f, half = 7.f;
    road.quad({-400.f, 0.01f, roadZ + half}, {400.f, 0.01f, roadZ + half},
              {400.f, 0.01f, roadZ - half}, {-400.f, 0.01f, roadZ - half}, {0.f, 0.f},
              {1.f, 800.f / 14.f}, glm::vec4(1.f), glm::vec4(1.f), glm::vec4(1.f), glm::vec4(1.f));
    // The texture's u runs across the road: turn the uvs so it does.
    for (glm::vec2& uv : road.data().uvs)
        uv = glm::vec2(uv.y > 0.5f ? 1.f : 0.f, uv.x * (800.f / 14.f));
    road.data().uvs[0] = {1.f, 0.f};
    road.data().uvs[1] = {1.f, 800.f / 14.f};
    road.data().uvs[2] = {0.f, 800.f / 14.f};
    road.data().uvs[3] = {0.f, 0.f};
    meshObject(e, parent, "Road", road, rgb(0.26f, 0.26f, 0.28f), "asphalt"), ++made;
    for (float x = -160.f; x <= 160.f; x += 20.f) {
        const glm::vec3 foot(x, 0.f, roadZ - half - 1.5f);
        lamps.prism(foot, 0.12f, 0.09f, 6.5f, 6, rgb(0.3f, 0.3f, 0.33f), rgb(0.4f, 0.4f, 0.43f));
        lamps.box(foot + kUp * 6.4f + glm::vec3(0.f, 0.f, 0.7f), {0.15f, 0.15f, 1.5f}, 0.f,
                  rgb(0.3f, 0.3f, 0.33f), 1.f);
        lights.box(foot + kUp * 6.2f + glm::vec3(0.f, 0.f, 1.3f), {0.9f, 0.25f, 0.6f}, 0.f,
                   rgb(1.f, 0.78f, 0.45f), 1.f);
    }
    LookRandom rng(77u);
    MeshBuilder facades;
    static const glm::vec4 kWalls[] = {rgb(0.85f, 0.74f, 0.62f), rgb(0.66f, 0.34f, 0.28f),
                                       rgb(0.6f, 0.64f, 0.72f), rgb(0.8f, 0.7f, 0.58f)};
    for (float x = -220.f; x <= 220.f; x += rng.range(18.f, 26.f)) {
        const float h = rng.range(12.f, 40.f);
        facades.box({x, 0.f, roadZ + half + rng.range(90.f, 130.f)},
                    {rng.range(14.f, 20.f), std::round(h / 3.5f) * 3.5f, 14.f}, 0.f,
                    kWalls[rng.pick(4)], 0.55f, {1.f / 16.f, 1.f / 14.f});
    }
    // Low buildings round the back of the plaza so every angle of the orbit
    // has something on its horizon.
    for (int k = 0; k < 14; ++k) {
        const float a = kPi + kPi * (float(k) + 0.5f) / 14.f;
        const glm::vec3 at(std::cos(a) * 150.f, 0.f, std::sin(a) * 150.f);
        facades.box(at,
                    {rng.range(16.f, 24.f), std::round(rng.range(8.f, 28.f) / 3.5f) * 3.5f, 14.f},
                    -a + kPi * 0.5f, kWalls[rng.pick(4)], 0.55f, {1.f / 16.f, 1.f / 14.f});
    }
    meshObject(e, parent, "Lamps", lamps, glm::vec4(1.f)), ++made;
    meshObject(e, parent, "LampLights", lights, glm::vec4(1.f), "", 1.f), ++made;
    meshObject(e, parent, "Buildings", facades, glm::vec4(1.f), "windows"), ++made;

    // The sky: a sunset, the sun low behind the camera's first view so it
    // lights the car's face warm and long shadows fall towards the road.
    nr::Object* skyObj = e.createObject("Sky", parent);
    auto* sky = skyObj->addComponent<WorldSky>();
    sky->look = skyLook(World::City, DayTime::Sunset, 215.f, 0.35f);
    const glm::vec3 to = sky->look.sunDirection;
    skyObj->setEulerAngles(
        {glm::degrees(std::asin(to.y)), glm::degrees(std::atan2(-to.x, -to.z)), 0.f});
    auto* sun = skyObj->addComponent<nr::Light>();
    sun->intensity = 1.05f;
    sun->color = sky->look.sunColor / 1.05f;
    return made + 1;
}

}  // namespace nitro::look
