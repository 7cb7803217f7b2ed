#include "look/car_visuals.h"

#include <algorithm>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <memory>
#include <tuple>

#include "look/car_mesh_parts.h"
#include "look/car_see_through.h"
#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/services/camera.h"
#include "vehicle_physics/wheel.h"

namespace nitro::look {

namespace {

using nr::MeshKind;
using nr::Object;

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

Object* visualOf(const Object& wheel) {
    for (Object* c : wheel.children())
        if (c->name() == "visual") return c;
    return nullptr;
}

// The body's frame from the chassis box (its length and width) and the
// wheels (axles, ride height). At rest the suspension sits about a fifth in.
BodyFrame frameOf(const Object& car, float radius) {
    BodyFrame f;
    f.wheelRadiusM = radius;
    if (const nr::BoxCollider* box = car.component<nr::BoxCollider>()) {
        f.lengthM = std::max(box->size.z, 1.f);
        f.widthM = std::max(box->size.x, 0.6f);
        f.centerZ = box->center.z;
        f.groundY = box->center.y - box->size.y * 0.5f - 0.25f;
    }
    float lo = 1e9f, hi = -1e9f, yMin = 1e9f;
    bool any = false;
    for (const Object* c : car.children()) {
        if (!startsWith(c->name(), "wheel_") || !visualOf(*c)) continue;
        const glm::vec3 p = c->localPosition();
        float travel = 0.3f;
        if (const nr::Wheel* w = c->component<nr::Wheel>()) travel = w->restLengthM;
        lo = std::min(lo, p.z);
        hi = std::max(hi, p.z);
        yMin = std::min(yMin, p.y - travel * 0.8f - radius);
        any = true;
    }
    if (any) {
        f.rearAxleZ = lo;
        f.frontAxleZ = hi;
        f.groundY = yMin;
        if (!car.component<nr::BoxCollider>()) {
            f.lengthM = std::max(2.4f, (hi - lo) * 1.55f);
            f.centerZ = (lo + hi) * 0.5f;
        }
    } else {
        f.rearAxleZ = f.centerZ - f.lengthM * 0.31f;
        f.frontAxleZ = f.centerZ + f.lengthM * 0.31f;
    }
    return f;
}

constexpr float kWheelOutboardM = 0.05f;  // the drawn wheels sit this far out on their axles
constexpr glm::vec4 kTrim{0.07f, 0.07f, 0.08f, 1.f};   // bumpers, grille, stalks (times the paint)
constexpr glm::vec4 kMetal{0.45f, 0.45f, 0.47f, 1.f};  // bull bar, tail pipes

// The parts that ride on the body and share its paint material, appended to
// its mesh in their own vertex colours: bumpers, grille, tail pipes and the
// style's spoiler, roof scoop or bull bar. The far form leaves out the
// small trim (the crease, the diffuser, the tail pipes).
void appendBodyParts(nr::MeshData& m, const CarBodyShape& s, const BodyFrame& f, bool farForm) {
    const float front = f.centerZ + f.lengthM * 0.5f, back = f.centerZ - f.lengthM * 0.5f;
    const float W = f.widthM;
    const float noseY = f.groundY + s.noseM, tailY = f.groundY + s.tailM,
                sillY = f.groundY + s.sillM;
    const float noseHw = W * 0.5f * planHalfShare(s, 1.f),
                tailHw = W * 0.5f * planHalfShare(s, 0.f);
    const float headY = noseY - std::min(0.12f, (noseY - sillY) * 0.3f);
    const float bumperH = std::min(0.14f, (headY - sillY) * 0.45f);
    appendBox(m, {0.f, (headY + sillY) * 0.5f + 0.02f, front - 0.01f},
              {noseHw * 0.8f, std::max(0.06f, headY - sillY - bumperH - 0.04f), 0.06f}, kTrim);
    appendBox(m, {0.f, sillY + bumperH * 0.5f, front + 0.01f}, {noseHw * 1.9f, bumperH, 0.12f},
              kTrim);
    // The tail: a dark panel the tail lights sit in, a painted bumper with a
    // dark crease along its top, and under it a diffuser with fins between
    // the tail pipes.
    const float tailLY = tailY - std::min(0.13f, (tailY - sillY) * 0.3f);
    appendBox(m, {0.f, tailLY, back}, {tailHw * 1.78f, 0.17f, 0.03f}, kTrim);
    appendBox(m, {0.f, sillY + bumperH * 0.5f + 0.03f, back - 0.01f},
              {tailHw * 1.9f, bumperH, 0.12f}, glm::vec4(1.f));
    if (!farForm) {
        appendBox(m, {0.f, sillY + bumperH + 0.035f, back - 0.045f},
                  {tailHw * 1.86f, 0.025f, 0.06f}, kTrim);
        appendBox(m, {0.f, sillY + 0.01f, back + 0.05f}, {tailHw * 0.9f, 0.08f, 0.3f}, kTrim);
        for (float x : {-0.25f, 0.f, 0.25f})
            appendBox(m, {x * tailHw, sillY + 0.01f, back - 0.02f}, {0.025f, 0.1f, 0.16f},
                      {0.2f, 0.2f, 0.21f, 1.f});
        for (float side : {-1.f, 1.f})
            appendBox(m, {side * tailHw * 0.62f, sillY + 0.06f, back - 0.05f}, {0.1f, 0.1f, 0.16f},
                      kMetal);
    }
    const float roofY = f.groundY + s.roofM;
    const float roofMidZ = back + f.lengthM * (s.roofStart + s.roofEnd) * 0.5f;
    if (s.extras.spoiler) {
        const float z = back + 0.18f, y = tailY + (s.style == BodyStyle::Supercar ? 0.3f : 0.2f);
        appendBox(m, {0.f, y, z}, {W * 0.86f, 0.05f, 0.32f},
                  s.style == BodyStyle::Rally ? glm::vec4(1.f) : kTrim);
        for (float side : {-1.f, 1.f})
            appendBox(m, {side * W * 0.3f, (y + tailY) * 0.5f, z}, {0.05f, y - tailY, 0.16f},
                      kTrim);
    }
    if (s.extras.roofScoop) {
        appendBox(m, {0.f, roofY + 0.06f, roofMidZ}, {W * 0.26f, 0.12f, 0.5f}, glm::vec4(1.f));
        appendBox(m, {0.f, roofY + 0.06f, roofMidZ + 0.25f}, {W * 0.2f, 0.08f, 0.02f}, kTrim);
    }
    if (s.extras.bullBar) {
        const float y0 = sillY + 0.1f, y1 = noseY + 0.05f;
        for (float side : {-1.f, 1.f})
            appendBox(m, {side * noseHw * 0.55f, (y0 + y1) * 0.5f, front + 0.16f},
                      {0.07f, y1 - y0, 0.07f}, kMetal);
        appendBox(m, {0.f, y1, front + 0.16f}, {noseHw * 1.25f, 0.07f, 0.07f}, kMetal);
        appendBox(m, {0.f, (y0 + y1) * 0.5f, front + 0.16f}, {noseHw * 1.25f, 0.06f, 0.06f},
                  kMetal);
    }
}

// A wheel in one mesh, laid along the axle (x), its outside towards +x
// (out = 1) or -x, drawn with the rim material: the rim (lip, five spokes,
// hub) in white, so it takes the rim colour, and the tyre (tread, sidewall,
// the dark recess, the brake disc) dark enough to read as rubber and iron
// under any rim colour. One draw a wheel.
//
// The far form: fewer sides, the face in flat rings (the tyre's sidewall,
// the rim's lip, the spokes and the dark between them as one mid-tone disc)
// and a dark cap on the inside, so it is closed and its far side culled.
std::shared_ptr<const nr::MeshData> farWheel(float r, float width, float out) {
    constexpr int kSides = 10;
    auto m = std::make_shared<nr::MeshData>();
    const float face = out * width * 0.5f;
    appendTubeX(*m, -width * 0.5f, width * 0.5f, r, {0.1f, 0.1f, 0.11f, 1.f}, kSides);
    appendRingX(*m, face, 0.72f * r, r, out, {0.2f, 0.2f, 0.21f, 1.f}, kSides);
    appendRingX(*m, face + out * 0.004f, 0.6f * r, 0.74f * r, out, glm::vec4(1.f), kSides);
    appendDiscX(*m, face + out * 0.002f, 0.6f * r, out, {0.5f, 0.5f, 0.51f, 1.f}, kSides);
    appendDiscX(*m, -face, r, -out, {0.06f, 0.06f, 0.065f, 1.f}, kSides);
    m->closed = true;
    return m;
}

std::shared_ptr<const nr::MeshData> wheelMesh(float r, float width, float out, bool farForm) {
    using Key = std::tuple<float, float, float, bool>;
    static std::map<Key, std::shared_ptr<const nr::MeshData>> cache;
    const Key key{r, width, out, farForm};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() > 64) cache.clear();
    if (farForm) return cache.emplace(key, farWheel(r, width, out)).first->second;
    auto m = std::make_shared<nr::MeshData>();
    const float face = out * width * 0.5f;
    {
        appendTubeX(*m, -width * 0.5f, width * 0.5f, r, {0.1f, 0.1f, 0.11f, 1.f}, 12);
        appendRingX(*m, face, 0.72f * r, r, out, {0.2f, 0.2f, 0.21f, 1.f}, 12);
        appendRingX(*m, face - out * 0.04f, 0.f, 0.64f * r, out, {0.03f, 0.03f, 0.035f, 1.f}, 10);
        appendRingX(*m, face - out * 0.03f, 0.2f * r, 0.52f * r, out, {0.42f, 0.42f, 0.44f, 1.f},
                    10);
    }
    {
        appendRingX(*m, face + out * 0.004f, 0.6f * r, 0.74f * r, out, glm::vec4(1.f), 12);
        for (int k = 0; k < 5; ++k) {
            // A spoke: a flat bar on the wheel's face, from the hub to the lip.
            const glm::quat turn =
                glm::angleAxis(glm::radians(72.f * float(k) + 18.f), glm::vec3(1.f, 0.f, 0.f));
            const glm::vec3 along = turn * glm::vec3(0.f, 1.f, 0.f),
                            across = turn * glm::vec3(0.f, 0.f, 0.06f * r);
            const glm::vec3 x(face + out * 0.008f, 0.f, 0.f);
            const auto base = std::uint32_t(m->vertices.size());
            for (glm::vec3 p : {x + along * (0.15f * r) - across, x + along * (0.15f * r) + across,
                                x + along * (0.62f * r) - across * 0.7f,
                                x + along * (0.62f * r) + across * 0.7f}) {
                m->vertices.push_back(p);
                m->normals.push_back({out, 0.f, 0.f});
                m->uvs.push_back({0.5f, 0.5f});
                m->colors.push_back(glm::vec4(1.f));
            }
            // Wound to face out, whichever side the wheel is on.
            const glm::vec3 p0 = m->vertices[base], p1 = m->vertices[base + 1],
                            p2 = m->vertices[base + 2];
            if (glm::dot(glm::cross(p1 - p0, p2 - p0), glm::vec3(out, 0.f, 0.f)) > 0.f)
                m->indices.insert(m->indices.end(),
                                  {base, base + 1, base + 2, base + 1, base + 3, base + 2});
            else
                m->indices.insert(m->indices.end(),
                                  {base, base + 2, base + 1, base + 1, base + 2, base + 3});
        }
        appendRingX(*m, face + out * 0.012f, 0.f, 0.18f * r, out, {0.85f, 0.85f, 0.85f, 1.f}, 8);
    }
    // The inside (towards the car) closed by a dark cap, so the wheel is
    // solid and its far side is culled.
    appendDiscX(*m, -face, r, -out, {0.06f, 0.06f, 0.065f, 1.f}, 12);
    m->closed = true;
    cache.emplace(key, m);
    return m;
}

// Meshes are the same for every car of one shape and frame: built once.
std::shared_ptr<const nr::MeshData> bodyMesh(const CarBodyShape& s, const BodyFrame& f,
                                             bool farForm) {
    using Key = std::vector<float>;
    static std::map<Key, std::shared_ptr<const nr::MeshData>> cache;
    const Key key{float(s.style),
                  s.sillM,
                  s.noseM,
                  s.beltM,
                  s.roofM,
                  s.tailM,
                  s.cabinStart,
                  s.cabinEnd,
                  s.roofStart,
                  s.roofEnd,
                  s.cabinTaper,
                  s.noseRound,
                  float(s.extras.bedOpen),
                  float(s.extras.spoiler),
                  float(s.extras.roofScoop),
                  float(s.extras.bullBar),
                  f.lengthM,
                  f.widthM,
                  f.centerZ,
                  f.groundY,
                  f.rearAxleZ,
                  f.frontAxleZ,
                  f.wheelRadiusM,
                  float(farForm)};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    if (cache.size() > 64) cache.clear();
    auto body = std::make_shared<nr::MeshData>(buildCarBody(s, f, farForm));
    appendBodyParts(*body, s, f, farForm);
    std::shared_ptr<const nr::MeshData> m = body;
    cache.emplace(key, m);
    return m;
}

struct Builder {
    nr::Engine& e;
    std::vector<Object*>& out;
    Object* add(Object* at, const char* name, MeshKind kind, const nr::MaterialRef& mat,
                glm::vec3 pos, glm::vec3 scale, glm::quat rot = glm::quat(1.f, 0.f, 0.f, 0.f),
                bool shadow = true) {
        Object* o = e.createObject(name, at);
        o->setLocalPosition(pos);
        o->setLocalRotation(rot);
        o->setLocalScale(scale);
        auto* mr = o->addComponent<nr::MeshRenderer>();
        mr->kind = kind;
        mr->materials.push_back(mat);
        mr->castShadows = shadow;
        out.push_back(o);
        return o;
    }
};

}  // namespace

bool isCarRoot(const Object& obj) {
    for (const Object* c : obj.children())
        if (startsWith(c->name(), "wheel_") && visualOf(*c)) return true;
    return false;
}

std::vector<Object*> carWheelVisuals(const Object& car) {
    std::vector<Object*> out;
    for (const Object* c : car.children())
        if (startsWith(c->name(), "wheel_"))
            if (Object* v = visualOf(*c)) out.push_back(v);
    return out;
}

glm::vec4 tailLightColor(bool braking) {
    return braking ? glm::vec4(1.f, 0.12f, 0.08f, 1.f) : glm::vec4(0.5f, 0.03f, 0.03f, 1.f);
}

glm::vec4 reverseLightColor(bool on) {
    return on ? glm::vec4(1.f, 1.f, 0.96f, 1.f) : glm::vec4(0.16f, 0.16f, 0.17f, 1.f);
}

CarVisuals addCarVisuals(Object* car, glm::vec4 paint, float wheelRadiusM, const CarBodyShape& s,
                         nr::MaterialRef rims) {
    CarVisuals v;
    if (!car) return v;
    nr::Engine& e = car->engine();
    const std::string base = car->name();
    const float r = std::clamp(wheelRadiusM, 0.05f, 2.f);
    const BodyFrame f = frameOf(*car, r);
    v.frame = f;

    v.paint = nr::makeMaterial(base + " paint", paint);
    v.paint->setFloat("_Glossiness", 0.85f);
    v.rims = rims ? std::move(rims) : nr::makeMaterial(base + " rims", {0.78f, 0.78f, 0.8f, 1.f});
    if (!v.rims->hasColor("_DiffuseColor"))
        v.rims->setColor("_DiffuseColor", v.rims->color("_Color"));
    v.lights = nr::makeMaterial(base + " lights", {1.f, 0.97f, 0.86f, 1.f});
    v.lights->setFloat("_Emission", 1.f);
    v.tailLights = nr::makeMaterial(base + " tail lights", tailLightColor(false));
    v.tailLights->setFloat("_Emission", 1.f);
    v.reverseLights = nr::makeMaterial(base + " reverse lights", reverseLightColor(false));
    v.reverseLights->setFloat("_Emission", 1.f);
    Builder b{e, v.parts};
    Object* body = e.createObject("Body", car);
    auto* mr = body->addComponent<nr::MeshRenderer>();
    mr->kind = MeshKind::Custom;
    mr->mesh = bodyMesh(s, f, false);
    mr->materials.push_back(v.paint);
    v.body = body;
    v.parts.push_back(body);

    // The lights: built-in boxes, drawn many at a time; the tail and
    // reverse lights have their own materials, which the effects brighten.
    const float front = f.centerZ + f.lengthM * 0.5f, back = f.centerZ - f.lengthM * 0.5f;
    const float noseY = f.groundY + s.noseM, tailY = f.groundY + s.tailM,
                sillY = f.groundY + s.sillM;
    const float noseHw = f.widthM * 0.5f * planHalfShare(s, 1.f),
                tailHw = f.widthM * 0.5f * planHalfShare(s, 0.f);
    const float headY = noseY - std::min(0.12f, (noseY - sillY) * 0.3f);
    const float tailLY = tailY - std::min(0.13f, (tailY - sillY) * 0.3f);
    const glm::quat none(1.f, 0.f, 0.f, 0.f);
    for (float side : {-1.f, 1.f}) {
        const glm::vec3 head(side * noseHw * 0.66f, headY, front - 0.02f);
        b.add(car, side < 0.f ? "HeadLight_L" : "HeadLight_R", MeshKind::Box, v.lights, head,
              {noseHw * 0.42f, 0.09f, 0.08f}, none, false);
        v.headLightsM.push_back(head);
        const glm::vec3 tail(side * tailHw * 0.68f, tailLY, back + 0.01f);
        b.add(car, side < 0.f ? "TailLight_L" : "TailLight_R", MeshKind::Box, v.tailLights, tail,
              {tailHw * 0.5f, 0.13f, 0.08f}, none, false);
        v.tailLightsM.push_back(tail);
        b.add(car, side < 0.f ? "ReverseLight_L" : "ReverseLight_R", MeshKind::Box, v.reverseLights,
              {side * tailHw * 0.3f, tailLY, back + 0.005f}, {tailHw * 0.16f, 0.07f, 0.07f}, none,
              false);
        v.exhaustsM.push_back({side * tailHw * 0.62f, sillY + 0.06f, back - 0.13f});
    }

    auto* detail = car->addComponent<CarDetail>();
    detail->parts.push_back({body, mr->mesh, bodyMesh(s, f, true)});
    v.detail = detail;

    // Wheels: one mesh each under the wheel's visual, in the rim material.
    const float width = std::clamp(r * 0.75f, 0.12f, 0.45f);
    for (Object* wv : carWheelVisuals(*car)) {
        const float out = wv->parent()->localPosition().x < 0.f ? -1.f : 1.f;
        Object* o = e.createObject("Rim", wv);
        // A little outboard of the physics wheel, flush with the body's side,
        // so the chase camera sees the tyres' shoulders.
        o->setLocalPosition({out * kWheelOutboardM, 0.f, 0.f});
        auto* w = o->addComponent<nr::MeshRenderer>();
        w->kind = MeshKind::Custom;
        w->mesh = wheelMesh(r, width, out, false);
        detail->parts.push_back({o, w->mesh, wheelMesh(r, width, out, true)});
        w->materials.push_back(v.rims);
        w->castShadows = false;  // the body's shadow covers them
        v.parts.push_back(o);
    }

    // What the renderer needs to know without knowing cars: a soft shadow
    // under the body and a dot on the minimap.
    auto* blob = car->addComponent<nr::BlobShadow>();
    blob->centerM = {0.f, f.groundY + 0.02f, f.centerZ};
    blob->sizeM = {f.widthM * 1.25f, f.lengthM * 1.1f};
    car->addComponent<nr::MapMarker>();
    // Drawn see-through while it stands between the camera and the player's car.
    auto* fade = car->addComponent<CarSeeThrough>();
    fade->materials = {v.paint, v.rims, v.lights, v.tailLights, v.reverseLights};
    fade->centerM = {0.f, f.groundY + s.beltM * 0.75f, f.centerZ};
    fade->radiusM = f.lengthM * 0.5f;
    detail->centerM = fade->centerM;
    return v;
}

void CarDetail::lateUpdate() {
    const nr::Camera* cam = viewingCamera(engine());
    if (!cam) return show(false);
    const float d = glm::length(object().transformPoint(centerM) - cam->object().position());
    show(far_ ? !(d < kFarFromM - kMarginM) : d > kFarFromM);
}

void CarDetail::show(bool far) {
    if (far == far_) return;
    far_ = far;
    for (const Forms& f : parts)
        if (nr::Object* o = f.object.get())
            if (auto* mr = o->component<nr::MeshRenderer>()) mr->mesh = far ? f.far : f.near;
}

}  // namespace nitro::look
