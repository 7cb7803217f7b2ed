#include "vehicle/input_adapters.h"

#include "gameplay/game_services.h"
#include "platform/input/input.h"
#include "platform/ui/button.h"
#include "vehicle_physics/touch_input.h"
#include "vehicle_physics/vehicle_root.h"

namespace nitro {

void MobileInputGet::start() {
    vp = component<nr::VehicleRoot>();
    // The first touch input of the scene; one on a control panel that is
    // hidden at this moment still counts (the scheme can change later).
    setter = engine().findFirst<nr::TouchInput>();
    if (!setter) setter = engine().findFirst<nr::TouchInput>(/*includeInactive=*/true);
    // The menu's steering sensitivity; a stored 0 means never set.
    const float s = prefs(engine()).getFloat("Sensitivity", 0.f);
    sensitivity = s == 0.f ? 1.f : s;
}

void MobileInputGet::fixedUpdate() {
    nr::TouchInput* in = setter.get();
    nr::VehicleRoot* car = vp.get();
    if (!in || !car) return;
    car->setAccelerator(in->accelerator());
    car->setBrake(in->brake());
    car->setEmergencyBrake(in->emergencyBrake());
    car->setBoostButton(in->boost());
    if (useAccelerometer) {
        const nr::Input* input = engine().system<nr::Input>();
        const float tilt = input ? input->acceleration().x : 0.f;
        car->setSteering(tilt * sensitivity);
    } else {
        car->setSteering(in->steering());
    }
}

void RunButton::update() {
    if (keyPress.empty()) return;
    const nr::Input* input = engine().system<nr::Input>();
    if (!input || !input->keyDown(keyPress)) return;
    if (nr::Button* b = component<nr::Button>()) b->press();
}

}  // namespace nitro
