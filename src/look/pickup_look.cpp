#include "look/pickup_look.h"

#include <cmath>
#include <vector>

namespace nitro::look {

namespace {

constexpr float kTau = 6.2831853f;
constexpr int kAround = 12;  // sides of the lathe

// One ring of the profile: radius and height (m), its colour, and whether it
// starts a new surface (a hard edge: the ring's vertices are doubled).
struct ProfilePoint {
    float r, y;
    glm::vec4 color;
    bool edge;
};

}  // namespace

std::shared_ptr<const nr::MeshData> nosBottleMesh() {
    static const std::shared_ptr<const nr::MeshData> mesh = [] {
        const glm::vec4 blue{0.12f, 0.45f, 1.f, 1.f}, label{0.95f, 0.95f, 0.97f, 1.f},
            cap{0.9f, 0.14f, 0.1f, 1.f}, metal{0.72f, 0.73f, 0.76f, 1.f};
        // From the foot's centre up to the cap's top; a bevel at every edge.
        const std::vector<ProfilePoint> profile{
            {0.f, 0.f, blue, true},     {0.24f, 0.f, blue, false},   {0.28f, 0.04f, blue, false},
            {0.28f, 0.3f, blue, false}, {0.285f, 0.3f, label, true}, {0.285f, 0.56f, label, false},
            {0.28f, 0.56f, blue, true}, {0.28f, 0.7f, blue, false},  {0.22f, 0.82f, blue, false},
            {0.11f, 0.9f, blue, false}, {0.1f, 0.94f, metal, true},  {0.14f, 0.95f, cap, true},
            {0.14f, 1.08f, cap, false}, {0.1f, 1.12f, cap, false},   {0.f, 1.12f, cap, false}};
        auto m = std::make_shared<nr::MeshData>();
        std::vector<std::uint32_t> ringStart;  // per profile point: first vertex of its ring
        std::vector<std::uint32_t> ringBelow;  // per point: the ring the band below ends on
        for (std::size_t i = 0; i < profile.size(); ++i) {
            const ProfilePoint& p = profile[i];
            // The profile's slope at the point, from its neighbours, for the normals.
            const ProfilePoint& a = profile[i == 0 ? 0 : i - 1];
            const ProfilePoint& b = profile[std::min(i + 1, profile.size() - 1)];
            auto ring = [&](glm::vec2 tangent, glm::vec4 color) {
                const auto first = std::uint32_t(m->vertices.size());
                const glm::vec2 n2 = glm::normalize(glm::vec2(tangent.y, -tangent.x));
                for (int k = 0; k < kAround; ++k) {
                    const float ang = kTau * float(k) / float(kAround);
                    const glm::vec3 d(std::cos(ang), 0.f, std::sin(ang));
                    m->vertices.push_back(d * p.r + glm::vec3(0.f, p.y, 0.f));
                    m->normals.push_back(glm::normalize(d * n2.x + glm::vec3(0.f, n2.y, 0.f)));
                    m->uvs.push_back({float(k) / float(kAround), p.y});
                    m->colors.push_back(color);
                }
                return first;
            };
            const glm::vec2 below(p.r - a.r, p.y - a.y), above(b.r - p.r, b.y - p.y);
            auto dir = [](glm::vec2 t) {
                return glm::dot(t, t) > 1e-10f ? glm::normalize(t) : glm::vec2(0.f, 1.f);
            };
            if (p.edge && i > 0) {
                ringBelow.push_back(ring(dir(below), profile[i - 1].color));
                ringStart.push_back(ring(dir(above), p.color));
            } else {
                const std::uint32_t r = ring(dir(dir(below) + dir(above)), p.color);
                ringBelow.push_back(r);
                ringStart.push_back(r);
            }
        }
        for (std::size_t i = 0; i + 1 < profile.size(); ++i) {
            const std::uint32_t lo = ringStart[i], hi = ringBelow[i + 1];
            // A band from or to the axis is a fan: its other triangle would
            // have no area.
            const bool fromAxis = profile[i].r == 0.f, toAxis = profile[i + 1].r == 0.f;
            for (std::uint32_t k = 0; k < std::uint32_t(kAround); ++k) {
                const std::uint32_t k1 = (k + 1) % std::uint32_t(kAround);
                if (!fromAxis) m->indices.insert(m->indices.end(), {lo + k, hi + k, lo + k1});
                if (!toAxis) m->indices.insert(m->indices.end(), {lo + k1, hi + k, hi + k1});
            }
        }
        m->closed = true;  // a solid of revolution: its far side is culled
        return std::shared_ptr<const nr::MeshData>(m);
    }();
    return mesh;
}

nr::Object* addNosBottle(nr::Object* pickup) {
    if (!pickup) return nullptr;
    nr::Object* o = pickup->engine().createObject("Bottle", pickup);
    o->setLocalPosition({0.f, 0.35f, 0.f});
    auto* mr = o->addComponent<nr::MeshRenderer>();
    mr->kind = nr::MeshKind::Custom;
    mr->mesh = nosBottleMesh();
    // Untextured and without gloss, so every bottle in view is one
    // instanced draw; its shine is in the vertex colours. The blob of the
    // pad under it is shadow enough.
    mr->materials.push_back(nr::makeMaterial("nos_bottle", glm::vec4(1.f)));
    mr->castShadows = false;
    return o;
}

void NosBottleLook::tryBuild() {
    if (built_ || !nr::drawsScene(engine())) return;
    built_ = true;
    if (auto* plain = component<nr::MeshRenderer>()) plain->setEnabled(false);
    addNosBottle(&object());
}

}  // namespace nitro::look
