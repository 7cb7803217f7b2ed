/*
 * Builds a low-poly car out of built-in boxes and cylinders. carParts works out the parts as plain
 * data: it finds the wheels' visuals, takes a chassis box from the collider or the wheel
 * positions, and places everything relative to that box and the wheel radius. addCarVisuals then
 * turns this list into scene objects with mesh renderers, sharing one material per role. Body
 * parts hang from the car itself and wheel parts from the wheel visuals, so the parts need no
 * update of their own when a wheel turns.
 */
#include "platform/render/car_visuals.h"

#include <algorithm>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/engine.h"
#include "platform/physics/collider.h"

namespace nr {

namespace {

// rfind with a start position of 0 can match only at index 0, so a long name is not searched
// through.
bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

Object* visualOf(const Object& wheel) {
    for (Object* c : wheel.children())
        if (c->name() == "visual") return c;
    return nullptr;
}

// A box in the car's own space. The defaults stand for a car that has neither a box collider nor
// wheels.
struct Chassis {
    glm::vec3 size{1.8f, 0.9f, 4.3f};
    glm::vec3 center{0.f, 0.5f, 0.f};
};

// The collider wins over the wheels, with each side kept to at least 0.2 so that a flat box still
// gives a visible body. Without one, the box is fitted around the wheel visuals, and without
// wheels the defaults stay.
Chassis chassisOf(const Object& car, const std::vector<Object*>& wheels, float radius) {
    Chassis c;
    if (const BoxCollider* box = car.component<BoxCollider>()) {
        c.size = glm::max(box->size, glm::vec3(0.2f));
        c.center = box->center;
        return c;
    }
    if (wheels.empty()) return c;
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (Object* v : wheels) {
        // Taken into the car's space, so the box doesn't depend on where the car stands or which
        // way it faces.
        const glm::vec3 p = car.inverseTransformPoint(v->position());
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Wheels at x = ±0.8 and z = ±1.3 give a width of 1.6 + 0.1 = 1.7 and a length of 2.6 * 1.45 =
    // 3.77. The lower limits keep a usable body when there is one wheel or the wheels are close
    // together.
    c.size = glm::vec3(std::max(1.2f, hi.x - lo.x + 0.1f), 0.8f, std::max(2.4f, (hi.z - lo.z) * 1.45f));
    // The 0.4 is half the fixed height of 0.8, so the underside lies 0.8 of a radius above the
    // lowest wheel centre.
    c.center = glm::vec3((lo.x + hi.x) * 0.5f, lo.y + radius * 0.8f + 0.4f, (lo.z + hi.z) * 0.5f);
    return c;
}


}  // namespace

// One wheel with a visual is enough; a "wheel_" child without one doesn't count.
bool isCarRoot(const Object& obj) {
    for (const Object* c : obj.children())
        if (startsWith(c->name(), "wheel_") && visualOf(*c)) return true;
    return false;
}

// Wheels that lack a visual are skipped, so an index here need not match the index of the wheel
// child.
std::vector<Object*> carWheelVisuals(const Object& car) {
    std::vector<Object*> out;
    for (const Object* c : car.children())
        if (startsWith(c->name(), "wheel_"))
            if (Object* v = visualOf(*c)) out.push_back(v);
    return out;
}

// Makes no objects and changes nothing; it only describes the parts. The order is body, cabin,
// roof, spoiler, four lights, then tyre, rim and spoke per wheel, so a car with four wheels gives
// 4 + 4 + 12 = 20 parts.
std::vector<CarPart> carParts(const Object& car, float wheelRadiusM) {
    const float r = std::clamp(wheelRadiusM, 0.05f, 2.f);
    const auto wheels = carWheelVisuals(car);
    const Chassis ch = chassisOf(car, wheels, r);
    const glm::vec3 S = ch.size, C = ch.center;
    // CarPart::attach is a non-const pointer because addCarVisuals parents objects to it; nothing
    // is written through it here.
    Object* self = const_cast<Object*>(&car);
    std::vector<CarPart> parts;
    auto add = [&](CarPart::Role role, MeshKind kind, Object* at, glm::vec3 pos, glm::vec3 scale, const char* name,
                   glm::quat rot = glm::quat(1.f, 0.f, 0.f, 0.f)) {
        CarPart p;
        p.role = role;
        p.kind = kind;
        p.attach = at;
        p.position = pos;
        p.rotation = rot;
        p.scale = scale;
        p.name = name;
        parts.push_back(p);
    };

    // Body: the lower shell fills the chassis box but its top slice; the
    // cabin sits on it a little behind the middle.
    const float lowerH = S.y * 0.72f;
    // The shell shares its underside with the chassis box. With the default box (height 0.9,
    // centre 0.5) lowerH is 0.648, lowerY is 0.05 + 0.324 = 0.374, and top below comes to 0.698.
    const float lowerY = C.y - S.y * 0.5f + lowerH * 0.5f;
    add(CarPart::Role::Paint, MeshKind::Box, self, {C.x, lowerY, C.z}, {S.x, lowerH, S.z}, "Body");
    const float cabinH = std::max(0.32f, S.y * 0.55f);
    const float top = lowerY + lowerH * 0.5f;
    add(CarPart::Role::Glass, MeshKind::Box, self, {C.x, top + cabinH * 0.5f, C.z - S.z * 0.06f},
        {S.x * 0.8f, cabinH, S.z * 0.44f}, "Cabin");
    // The roof is 0.06 thick and centred 0.03 above the cabin, so it rests exactly on the cabin's
    // top.
    add(CarPart::Role::Paint, MeshKind::Box, self, {C.x, top + cabinH + 0.03f, C.z - S.z * 0.06f},
        {S.x * 0.78f, 0.06f, S.z * 0.36f}, "Roof");
    add(CarPart::Role::Trim, MeshKind::Box, self, {C.x, top + 0.12f, C.z - S.z * 0.47f}, {S.x * 0.9f, 0.05f, 0.28f},
        "Spoiler");
    const float lightY = lowerY + lowerH * 0.15f;
    // Each light is centred on the front or rear face, so half of its 0.04 depth stands out of the
    // body. Negative X is the left side.
    for (float side : {-1.f, 1.f}) {
        const float x = C.x + side * S.x * 0.33f;
        add(CarPart::Role::HeadLight, MeshKind::Box, self, {x, lightY, C.z + S.z * 0.5f}, {S.x * 0.2f, 0.1f, 0.04f},
            side < 0.f ? "HeadLight_L" : "HeadLight_R");
        add(CarPart::Role::TailLight, MeshKind::Box, self, {x, lightY, C.z - S.z * 0.5f}, {S.x * 0.22f, 0.09f, 0.04f},
            side < 0.f ? "TailLight_L" : "TailLight_R");
    }

    // Wheels: the cylinder's axis laid along X, under the visual that the
    // wheel poses (steer about Y, spin about X).
    const glm::quat sideways = glm::angleAxis(glm::radians(90.f), glm::vec3(0.f, 0.f, 1.f));
    // A radius of 0.34 gives a width of 0.255; the limits take over below a radius of 0.16 and
    // above 0.6.
    const float width = std::clamp(r * 0.75f, 0.12f, 0.45f);
    for (Object* v : wheels) {
        add(CarPart::Role::Tyre, MeshKind::Cylinder, v, glm::vec3(0.f), {2.f * r, width, 2.f * r}, "Tyre", sideways);
        // Tyre, rim and spoke share a centre, so each is 0.02 wider than the one before. It then
        // shows by 0.01 on both sides instead of lying in the same plane.
        add(CarPart::Role::Rim, MeshKind::Cylinder, v, glm::vec3(0.f), {1.25f * r, width + 0.02f, 1.25f * r}, "Rim",
            sideways);
        // A spoke across the rim shows the wheel turning.
        add(CarPart::Role::Trim, MeshKind::Box, v, glm::vec3(0.f), {width + 0.04f, 1.3f * r, 0.12f * r}, "Spoke");
    }
    return parts;
}

glm::vec4 carPartColor(CarPart::Role role, glm::vec4 paint) {
    switch (role) {
        case CarPart::Role::Paint: return paint;
        case CarPart::Role::Glass: return {0.08f, 0.1f, 0.13f, 1.f};
        case CarPart::Role::Tyre: return {0.06f, 0.06f, 0.065f, 1.f};
        case CarPart::Role::Rim: return {0.78f, 0.78f, 0.8f, 1.f};
        case CarPart::Role::HeadLight: return {1.f, 0.97f, 0.85f, 1.f};
        case CarPart::Role::TailLight: return {0.95f, 0.06f, 0.05f, 1.f};
        case CarPart::Role::Trim: return {0.12f, 0.12f, 0.13f, 1.f};
    }
    // Reached only with a value outside the enum, as each role returns above. Leaving out a
    // default case lets compilers warn when a new role is not handled.
    return paint;
}

// A null car gives an empty result. Each call makes new materials and objects, so two cars never
// share a paint, while the body and roof of one car do and change colour together.
CarVisuals addCarVisuals(Object* car, glm::vec4 paint, float wheelRadiusM) {
    CarVisuals out;
    if (!car) return out;
    Engine& e = car->engine();
    const std::string base = car->name();
    out.paint = makeMaterial(base + " paint", paint);
    out.paint->texture = "car_paint";
    out.glass = makeMaterial(base + " glass", carPartColor(CarPart::Role::Glass, paint));
    out.tyres = makeMaterial(base + " tyres", carPartColor(CarPart::Role::Tyre, paint));
    out.rims = makeMaterial(base + " rims", carPartColor(CarPart::Role::Rim, paint));
    out.rims->setColor("_DiffuseColor", carPartColor(CarPart::Role::Rim, paint));
    out.lights = makeMaterial(base + " lights", carPartColor(CarPart::Role::HeadLight, paint));
    out.lights->setFloat("_Emission", 1.f);
    // Tail lights and trim have no field in CarVisuals; they are reached through the renderers of
    // the parts.
    auto tail = makeMaterial(base + " tail lights", carPartColor(CarPart::Role::TailLight, paint));
    tail->setFloat("_Emission", 1.f);
    auto trim = makeMaterial(base + " trim", carPartColor(CarPart::Role::Trim, paint));

    for (const CarPart& p : carParts(*car, wheelRadiusM)) {
        Object* o = e.createObject(p.name, p.attach);
        o->setLocalPosition(p.position);
        o->setLocalRotation(p.rotation);
        o->setLocalScale(p.scale);
        auto* mr = o->addComponent<MeshRenderer>();
        mr->kind = p.kind;
        // A new role needs a case here as well as in carPartColor, or its renderer is left without
        // a material.
        switch (p.role) {
            case CarPart::Role::Paint: mr->materials.push_back(out.paint); break;
            case CarPart::Role::Glass: mr->materials.push_back(out.glass); break;
            case CarPart::Role::Tyre: mr->materials.push_back(out.tyres); break;
            case CarPart::Role::Rim: mr->materials.push_back(out.rims); break;
            case CarPart::Role::HeadLight: mr->materials.push_back(out.lights); break;
            case CarPart::Role::TailLight: mr->materials.push_back(tail); break;
            case CarPart::Role::Trim: mr->materials.push_back(trim); break;
        }
        // The lights are thin boxes set into the body, so only the other parts cast shadows.
        mr->castShadows = p.role != CarPart::Role::HeadLight && p.role != CarPart::Role::TailLight;
        out.parts.push_back(o);
    }
    return out;
}

}  // namespace nr
