#include "look/world_stage.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>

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

// A flat disc of rings (from inner out to radius), coloured by radius (a
// gradient or a soft edge).
template <class F>
void disc(MeshBuilder& b, float y, float radius, int rings, int sides, F colorAt,
          float inner = 0.f) {
    for (int r = 0; r < rings; ++r) {
        const float r0 = inner + (radius - inner) * float(r) / float(rings),
                    r1 = inner + (radius - inner) * float(r + 1) / float(rings);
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

int buildMenuStage(nr::Engine& e, nr::Object* parent, nr::Object* reflected) {
    int made = 0;
    constexpr float kFloorTopY = 0.125f;
    // The plaza: pale paving that darkens into the distance, round the floor
    // (under the floor lies the reflection's well).
    MeshBuilder plaza;
    disc(
        plaza, -0.02f, 260.f, 6, 48,
        [](float t) {
            return glm::mix(rgb(0.62f, 0.58f, 0.54f), rgb(0.36f, 0.34f, 0.34f), std::sqrt(t));
        },
        6.2f);
    meshObject(e, parent, "Plaza", plaza, glm::vec4(1.f)), ++made;

    // The showroom floor: a raised disc with a bevelled rim, its top
    // semi-gloss: see-through enough to show the car mirrored under it,
    // brighter in the middle where the lights fall, the reflection fading
    // out towards the rim. Under it, a plain dark ground the mirrored car
    // stands over, wide enough for every view the orbit takes.
    MeshBuilder rim;  // the bevel only: a top would hide the reflection
    for (int k = 0; k < 48; ++k) {
        const float a0 = 2.f * kPi * float(k) / 48.f, a1 = 2.f * kPi * float(k + 1) / 48.f;
        const glm::vec3 d0(std::cos(a0), 0.f, std::sin(a0)), d1(std::cos(a1), 0.f, std::sin(a1));
        rim.quad(d1 * 6.3f - kUp * 0.02f, d0 * 6.3f - kUp * 0.02f, d0 * 6.f + kUp * kFloorTopY,
                 d1 * 6.f + kUp * kFloorTopY, {0.f, 0.f}, {1.f, 1.f}, rgb(0.35f, 0.36f, 0.4f),
                 rgb(0.35f, 0.36f, 0.4f), rgb(0.75f, 0.77f, 0.82f), rgb(0.75f, 0.77f, 0.82f));
    }
    meshObject(e, parent, "ShowroomFloorRim", rim, glm::vec4(1.f)), ++made;
    MeshBuilder well;
    disc(well, -3.2f, 90.f, 2, 32, [](float) { return rgb(0.5f, 0.51f, 0.57f); });
    meshObject(e, parent, "ReflectionWell", well, glm::vec4(1.f), "", 1.f), ++made;
    MeshBuilder floor;
    disc(floor, kFloorTopY, 6.f, 5, 48, [](float t) {
        glm::vec4 c = glm::mix(rgb(0.97f, 0.97f, 1.f), rgb(0.64f, 0.66f, 0.72f), t * t);
        c.a = glm::mix(0.62f, 0.92f, t);
        return c;
    });
    meshObject(e, parent, "ShowroomFloor", floor, rgb(1.f, 1.f, 1.f, 0.99f)), ++made;
    if (reflected) {
        auto* mirror = e.createObject("FloorReflection", parent)->addComponent<FloorReflection>();
        mirror->subject = reflected;
        mirror->floorY = kFloorTopY;
        ++made;
    }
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

void FloorReflection::lateUpdate() {
    nr::Object* what = subject.get();
    std::vector<nr::MeshRenderer*> shown;
    if (what)
        for (nr::MeshRenderer* mr : what->componentsInChildren<nr::MeshRenderer>())
            if (mr->enabled() && mr->kind != nr::MeshKind::None) shown.push_back(mr);
    // Mirrors follow what is shown: one per shown mesh, made again when that changes
    // (another car on the turntable).
    bool same = shown.size() == mirrors_.size();
    for (std::size_t i = 0; same && i < shown.size(); ++i)
        same = mirrors_[i].source.get() == shown[i];
    if (!same) {
        for (Mirror& m : mirrors_) engine().destroy(m.object);
        mirrors_.clear();
        for (nr::MeshRenderer* mr : shown) {
            nr::Object* o = engine().createObject("Mirrored", &object());
            auto* r = o->addComponent<nr::MeshRenderer>();
            mirrors_.push_back({mr, o, r});
        }
    }
    // The mirror of a pose across the floor: flip the height about the
    // plane, conjugate the rotation by the flip, and flip the scale's height.
    for (Mirror& m : mirrors_) {
        const nr::MeshRenderer* src = m.source.get();
        if (!src) continue;
        m.renderer->kind = src->kind;
        m.renderer->mesh = src->mesh;
        m.renderer->materials = src->materials;
        m.renderer->castShadows = false;
        m.renderer->onMinimap = false;
        const glm::mat4 w = src->object().localToWorld();
        glm::vec3 scale(glm::length(glm::vec3(w[0])), glm::length(glm::vec3(w[1])),
                        glm::length(glm::vec3(w[2])));
        scale = glm::max(scale, glm::vec3(1e-6f));
        const glm::mat3 rot(glm::vec3(w[0]) / scale.x, glm::vec3(w[1]) / scale.y,
                            glm::vec3(w[2]) / scale.z);
        glm::quat q = glm::quat_cast(rot);
        q = glm::quat(q.w, -q.x, q.y, -q.z);
        const glm::vec3 at(w[3]);
        m.object->setPositionAndRotation({at.x, 2.f * floorY - at.y, at.z}, q);
        m.object->setLocalScale({scale.x, -scale.y, scale.z});
    }
}

}  // namespace nitro::look
