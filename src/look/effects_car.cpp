/*
 * Turns the state of a car's vehicle and wheels into tyre smoke, dust, skid marks, sparks and rear
 * light colours. The per-frame update reads the vehicle first, then sets lights, smoke, dust,
 * sparks and marks in that order. A collision starts the sparks and stores a deadline, which a
 * later update checks to stop them. Smoke and marks use the same slip measure and the same list of
 * wheels, so a wheel missing from that list leaves no marks either.
 */
#include "look/effects_car.h"

#include <algorithm>
#include <cmath>

#include "look/car_visuals.h"
#include "vehicle_physics/vehicle_root.h"
#include "vehicle_physics/wheel.h"

namespace nitro::look {

// The colour's alpha doubles as a switch: updateDust raises nothing for a surface whose alpha is
// zero or less. Road gets a default Kickup.
Kickup kickupOf(Surface s) {
    switch (s) {
        case Surface::Sand:
            return {{0.78f, 0.62f, 0.42f, 0.45f}, 0.9f, 1.6f, 1.5f, 0.3f};
        case Surface::Dirt:
            return {{0.5f, 0.4f, 0.3f, 0.45f}, 0.8f, 1.3f, 1.5f, 0.2f};
        case Surface::Grass:
            return {{0.45f, 0.42f, 0.3f, 0.3f}, 0.6f, 0.9f, 1.8f, -1.f};
        case Surface::Snow:
            return {{0.95f, 0.97f, 1.f, 0.55f}, 0.5f, 0.8f, 2.5f, -3.f};
        case Surface::SandyRoad:
            // A thin, pale veil: every car throws it all race, so denser or
            // darker puffs lie over the road ahead like smudges.
            return {{0.9f, 0.78f, 0.6f, 0.11f}, 1.1f, 0.9f, 1.2f, 0.3f};
        case Surface::SnowyRoad:
            return {{0.95f, 0.97f, 1.f, 0.28f}, 0.4f, 0.6f, 2.f, -3.f};
        case Surface::Road:
            break;
    }
    return {};
}

// Slip counts from grip 0.75 down to 0.25 and is scaled by speed from 2 to 8 m/s: grip 0.5 at 5
// m/s gives 0.5 * 0.5 = 0.25. Burnout is taken as a maximum, not a product, so wheels spinning on
// a standing car still smoke.
float tyreSmokeShare(bool grounded, float grip01, float speedMs, float burnout01) {
    if (!grounded) return 0.f;
    const float slide =
        std::clamp((0.75f - grip01) / 0.5f, 0.f, 1.f) * std::clamp((speedMs - 2.f) / 6.f, 0.f, 1.f);
    return std::max(slide, std::clamp(burnout01, 0.f, 1.f));
}

void SkidMarks::add(glm::vec3 a, glm::vec3 b, glm::vec3 up, float now) {
    const glm::vec3 d = b - a;
    if (glm::dot(d, d) < 1e-4f) return;
    glm::vec3 side = glm::cross(up, d);
    // A step parallel to up has no cross product to normalize, which would give NaN corners, so
    // the world x axis stands in.
    side = glm::dot(side, side) > 1e-8f ? glm::normalize(side) * (widthM * 0.5f)
                                        : glm::vec3(widthM * 0.5f, 0.f, 0.f);
    // Pieces are appended in time order, so the front one is the oldest.
    if (int(pieces_.size()) >= kMaxPieces) pieces_.erase(pieces_.begin());
    pieces_.push_back({a + up * 0.025f, b + up * 0.025f, side, now});
}

// Also the place where expired pieces are removed; null means none are left.
std::shared_ptr<const nr::MeshData> SkidMarks::mesh(float now) {
    pieces_.erase(std::remove_if(pieces_.begin(), pieces_.end(),
                                 [&](const Piece& p) { return now - p.born >= lifeS; }),
                  pieces_.end());
    if (pieces_.empty()) return nullptr;
    auto m = std::make_shared<nr::MeshData>();
    m->vertices.reserve(pieces_.size() * 4);
    for (const Piece& p : pieces_) {
        // Fades in a straight line from 0.55 when laid to 0 at lifeS, so 0.275 at half its life.
        const float a = 0.55f * (1.f - (now - p.born) / lifeS);
        const auto base = std::uint32_t(m->vertices.size());
        for (glm::vec3 v : {p.a - p.side, p.a + p.side, p.b - p.side, p.b + p.side}) {
            m->vertices.push_back(v);
            m->normals.push_back({0.f, 1.f, 0.f});
            m->uvs.push_back({0.5f, 0.5f});
            m->colors.push_back({1.f, 1.f, 1.f, a});
        }
        m->indices.insert(m->indices.end(),
                          {base, base + 1, base + 2, base + 1, base + 3, base + 2});
    }
    return m;
}

void CarEffects::onCollision(const nr::Collision& c) {
    nr::ParticleSystem* ps = sparks.get();
    if (!ps || c.impulse < sparkImpulseNs) return;
    ps->object().setPosition(c.point);
    // There is one emitter, so a further hard hit moves it and pushes the deadline on: a hit at 10
    // s sparks until the first update from 10.18 s.
    sparksUntil_ = float(time().time()) + 0.18f;
    if (!ps->isPlaying()) ps->play();
}

void CarEffects::updateSkids(const nr::VehicleRoot& v) {
    nr::MeshRenderer* r = skidRenderer.get();
    if (!r) return;
    const float now = float(time().time());
    // NaN means the wheel has no mark under way, so its next sliding frame only records a starting
    // point.
    if (lastMark_.size() != smokes.size())
        lastMark_.assign(smokes.size(), glm::vec3(std::nanf("")));
    for (std::size_t i = 0; i < smokes.size(); ++i) {
        const nr::Wheel* w = smokes[i].wheel.get();
        // Burnout is passed as zero, so it makes smoke but no marks by itself.
        const bool marking =
            w && tyreSmokeShare(w->grounded(), w->grip01(), v.speedMs(), 0.f) > 0.25f;
        if (!marking) {
            lastMark_[i] = glm::vec3(std::nanf(""));
            continue;
        }
        const glm::vec3 p = w->contactPoint();
        if (!std::isnan(lastMark_[i].x)) {
            const glm::vec3 d = p - lastMark_[i];
            // The old start is kept here, so short steps add up: at 0.2 m a frame, a 0.4 m piece
            // is laid on the second.
            if (glm::dot(d, d) < 0.3f * 0.3f) continue;  // pieces about a third of a metre long
            // A gap of 2 m or more, as when the car is moved, starts afresh instead of drawing a
            // strip across it.
            if (glm::dot(d, d) < 4.f) skids_.add(lastMark_[i], p, w->contactNormal(), now);
        }
        lastMark_[i] = p;
    }
    // The mesh is made again only while marks are there (they fade with time).
    if (skids_.pieces() == 0 && meshAt_ < 0.f) return;
    r->mesh = skids_.mesh(now);
    // Negative once the renderer's mesh is cleared. The pass that removes the last piece must
    // still run to store the null mesh.
    meshAt_ = r->mesh ? now : -1.f;
}

void CarEffects::updateDust(float speedMs) {
    if (dustHint_.size() != dust.size()) {
        dustHint_.assign(dust.size(), -1.f);
        dustSurface_.assign(dust.size(), -1);
    }
    for (std::size_t i = 0; i < dust.size(); ++i) {
        nr::ParticleSystem* ps = dust[i].puffs.get();
        const nr::Wheel* w = dust[i].wheel.get();
        if (!ps || !w) continue;
        // Rises from 0 at 6 m/s to 1 at 30 m/s, so 18 m/s gives half the dust rate.
        float share = w->grounded() ? std::clamp((speedMs - 6.f) / 24.f, 0.f, 1.f) : 0.f;
        // Only a wheel fast enough to throw anything up asks what it is on.
        const Surface ground =
            share > 0.f && surfaceAt ? surfaceAt(w->contactPoint(), dustHint_[i]) : Surface::Road;
        const Kickup k = kickupOf(ground);
        if (k.color.a <= 0.f) share = 0.f;
        // The look is written only when the dusty surface changes. Since a bare road has already
        // zeroed the share, it leaves the last look in place, and returning to the same sand needs
        // no rewrite.
        if (share > 0.f && dustSurface_[i] != int(ground)) {
            dustSurface_[i] = int(ground);
            ps->startColor = k.color;
            ps->startSize = k.sizeM;
            ps->startLifetime = k.lifeS;
            ps->spreadMs = k.spreadMs;
            ps->riseMs2 = k.riseMs2;
            if (nr::MeshRenderer* mr = ps->component<nr::MeshRenderer>(); mr && mr->material())
                mr->material()->setColor("_Color", k.color);
        }
        ps->emissionRate = dustRate * share;
        if (share > 0.f && !ps->isPlaying())
            ps->play();
        else if (share <= 0.f && ps->isPlaying())
            ps->stop();
    }
}

void CarEffects::lateUpdate() {
    const nr::VehicleRoot* v = object().component<nr::VehicleRoot>();
    if (!v) return;
    reversing_ = v->reversing();
    // The pedal that slows the car: the brake, or the accelerator in reverse
    // (the brake backs the car up).
    const bool pedal = v->brakeIsReverse()
                           ? (reversing_ ? v->accelerator() > 0.1f : v->brake() > 0.1f)
                           : (v->brake() > 0.1f || v->accelerator() < -0.1f);
    // The emergency brake lights them under either pedal scheme.
    braking_ = pedal || v->emergencyBrake() > 0.1f;
    // The alpha is the car's see-through fade (car_see_through.h): kept.
    if (tailLights)
        tailLights->setColor("_Color", glm::vec4(glm::vec3(tailLightColor(braking_)),
                                                 tailLights->color("_Color").a));
    if (reverseLights)
        reverseLights->setColor("_Color", glm::vec4(glm::vec3(reverseLightColor(reversing_)),
                                                    reverseLights->color("_Color").a));
    const float speed = v->speedMs();
    for (Smoke& s : smokes) {
        nr::ParticleSystem* ps = s.puffs.get();
        const nr::Wheel* w = s.wheel.get();
        if (!ps || !w) continue;
        const float share = tyreSmokeShare(w->grounded(), w->grip01(), speed, v->burnout());
        ps->emissionRate = smokeRate * share;
        // Below this share the system is stopped, so a trace of slip does not keep it running.
        if (share > 0.05f && !ps->isPlaying())
            ps->play();
        else if (share <= 0.05f && ps->isPlaying())
            ps->stop();
    }
    updateDust(speed);
    if (nr::ParticleSystem* ps = sparks.get();
        ps && ps->isPlaying() && float(time().time()) >= sparksUntil_)
        ps->stop();
    updateSkids(*v);
}

}  // namespace nitro::look
