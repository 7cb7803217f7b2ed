/*
 * Captures the physics step once at start, then derives the time factor and the optional
 * time-scaled step from it.
 */
#include "vehicle_physics/time_keeper.h"

#include "platform/core/engine.h"

namespace nr {

float VehicleTimeKeeper::timeFactor() const {
    const float step = captured_ > 0.f ? captured_ : time().fixedDeltaTime();
    return step / kReferenceStepS;
}

void VehicleTimeKeeper::start() {
    captured_ = time().fixedDeltaTime();
}

void VehicleTimeKeeper::fixedUpdate() {
    if (!followTimeScale || captured_ <= 0.f) return;
    // Scales the captured step, not the current one, so repeated calls don't compound: 0.5 × 0.02
    // s stays 0.01 s.
    const float want = time().timeScale() * captured_;
    if (want > 0.f && want != time().fixedDeltaTime()) time().setFixedDeltaTime(want);
}

}  // namespace nr
