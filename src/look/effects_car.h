// What a car shows of what it is doing, read from its vehicle each frame and
// never written back: tail lights brighter under braking, reverse lights in
// reverse, tyre smoke from the rear wheels while they slide or spin up (a
// burnout), in the car's smoke colour. Added by the game only when it draws.
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/render_model.h"

namespace nr {
class VehicleRoot;
class Wheel;
}  // namespace nr

namespace nitro::look {

// How hard a wheel smokes, 0..1: sliding (grip below 0.75) at speed, or a
// burnout on the spot.
float tyreSmokeShare(bool grounded, float grip01, float speedMs, float burnout01);

class CarEffects : public nr::Component {
public:
    nr::MaterialRef tailLights, reverseLights;
    struct Smoke {
        nr::Handle<nr::Wheel> wheel;
        nr::Handle<nr::ParticleSystem> puffs;
    };
    std::vector<Smoke> smokes;
    float smokeRate = 45.f;  // puffs a second per wheel at full slide

    bool braking() const { return braking_; }
    bool reversing() const { return reversing_; }

    void lateUpdate() override;

private:
    bool braking_ = false, reversing_ = false;
};

}  // namespace nitro::look
