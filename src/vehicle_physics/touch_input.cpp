/*
 * Stores the touch controls as bounded values, with steering set either directly or from two
 * held-button flags; whichever call comes last wins.
 */
#include "vehicle_physics/touch_input.h"

#include <algorithm>
#include <cmath>

namespace nr {

namespace {
float clampOr0(float v, float lo, float hi) {
    // NaN would pass through std::clamp, so non-finite input counts as released.
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.f;
}
}  // namespace

void TouchInput::setAccelerator(float v) {
    accelerator_ = clampOr0(v, 0.f, 1.f);
}
void TouchInput::setBrake(float v) {
    brake_ = clampOr0(v, 0.f, 1.f);
}
void TouchInput::setSteering(float v) {
    steering_ = clampOr0(v, -1.f, 1.f);
}
void TouchInput::setEmergencyBrake(float v) {
    emergencyBrake_ = clampOr0(v, 0.f, 1.f);
}

void TouchInput::setSteerLeftHeld(bool held) {
    leftHeld_ = held;
    refreshSteering();
}

void TouchInput::setSteerRightHeld(bool held) {
    rightHeld_ = held;
    refreshSteering();
}

void TouchInput::refreshSteering() {
    // With both held this gives 1 - 1 = 0; letting go of left then gives +1.
    steering_ = (rightHeld_ ? 1.f : 0.f) - (leftHeld_ ? 1.f : 0.f);
}

void TouchInput::releaseAll() {
    accelerator_ = brake_ = steering_ = emergencyBrake_ = 0.f;
    // Flags left set would bring the old side back at the next steering button event.
    boost_ = leftHeld_ = rightHeld_ = false;
}

}  // namespace nr
