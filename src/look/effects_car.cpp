#include "look/effects_car.h"

#include <algorithm>

#include "look/car_visuals.h"
#include "vehicle_physics/vehicle_root.h"
#include "vehicle_physics/wheel.h"

namespace nitro::look {

float tyreSmokeShare(bool grounded, float grip01, float speedMs, float burnout01) {
    if (!grounded) return 0.f;
    const float slide = std::clamp((0.75f - grip01) / 0.5f, 0.f, 1.f) * std::clamp((speedMs - 2.f) / 6.f, 0.f, 1.f);
    return std::max(slide, std::clamp(burnout01, 0.f, 1.f));
}

void CarEffects::lateUpdate() {
    const nr::VehicleRoot* v = object().component<nr::VehicleRoot>();
    if (!v) return;
    reversing_ = v->reversing();
    // The pedal that slows the car: the brake, or the accelerator in reverse
    // (the brake backs the car up).
    const bool pedal = v->brakeIsReverse() ? (reversing_ ? v->accelerator() > 0.1f : v->brake() > 0.1f)
                                           : (v->brake() > 0.1f || v->accelerator() < -0.1f);
    braking_ = pedal || v->emergencyBrake() > 0.1f;
    if (tailLights) tailLights->setColor("_Color", tailLightColor(braking_));
    if (reverseLights) reverseLights->setColor("_Color", reverseLightColor(reversing_));
    const float speed = v->speedMs();
    for (Smoke& s : smokes) {
        nr::ParticleSystem* ps = s.puffs.get();
        const nr::Wheel* w = s.wheel.get();
        if (!ps || !w) continue;
        const float share = tyreSmokeShare(w->grounded(), w->grip01(), speed, v->burnout());
        ps->emissionRate = smokeRate * share;
        if (share > 0.05f && !ps->isPlaying())
            ps->play();
        else if (share <= 0.05f && ps->isPlaying())
            ps->stop();
    }
}

}  // namespace nitro::look
