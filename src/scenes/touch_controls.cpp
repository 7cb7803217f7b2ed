/*
 * Turns press and release into values on the shared touch input: full or zero for pedals and
 * emergency brake, a held flag for steering and boost.
 */
#include "scenes/touch_controls.h"

#include "platform/input/input.h"
#include "vehicle_physics/touch_input.h"

namespace nitro::scenes {

void TouchHoldButton::setHeld(bool held) {
    held_ = held;
    nr::TouchInput* t = touchInput.get();
    if (!t) return;
    switch (control) {
        case Control::Accelerator:
            t->setAccelerator(held ? 1.f : 0.f);
            break;
        case Control::Brake:
            t->setBrake(held ? 1.f : 0.f);
            break;
        case Control::SteerLeft:
            t->setSteerLeftHeld(held);
            break;
        case Control::SteerRight:
            t->setSteerRightHeld(held);
            break;
        case Control::EmergencyBrake:
            t->setEmergencyBrake(held ? 1.f : 0.f);
            break;
        case Control::Boost:
            t->setBoost(held);
            break;
    }
}

void TouchHoldButton::update() {
    if (key.empty()) return;
    nr::Input* in = engine().system<nr::Input>();
    if (!in) return;
    if (in->keyDown(key)) setHeld(true);
    // Tested after keyDown, so a key reported down and up in one frame ends released.
    if (in->keyUp(key)) setHeld(false);
}

void TouchHoldButton::onDisable() {
    // A button not held writes nothing, so hiding the panel leaves values set by others alone.
    if (held_) setHeld(false);
}

}  // namespace nitro::scenes
