/*
 * Spawns the player's car and feeds the driving display from it. SpawnVehicle fills the handles to
 * the car's root, transmission, stunt detector and motor, and update reads them every frame,
 * returning early while there is no car. The control scheme passes through the preferences:
 * ChangeControls saves it, SpawnVehicle loads it, and both finish in SetController, which applies
 * it to the car and the on-screen controls.
 */
#include "vehicle/vehicle_menu.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/sound_manager.h"
#include "platform/core/log.h"
#include "platform/physics/rigid_body.h"
#include "platform/services/chase_camera.h"
#include "race/race_manager.h"
#include "race/track_ranking.h"
#include "vehicle/input_adapters.h"
#include "vehicle/minimap_follower.h"
#include "vehicle/motor.h"
#include "vehicle_physics/driving_assist.h"
#include "vehicle_physics/flip_control.h"
#include "vehicle_physics/stunt_detector.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_physics/vehicle_root.h"

namespace nitro {

namespace {
constexpr float kMsToMph = 2.23694f;
constexpr float kStuntTextHoldS = 2.f;
}  // namespace

// Rounds to the nearest whole number: 20 m/s is 44.74 mph and reads "45".
std::string formatSpeedMph(float speedMs) {
    const double mph = std::round(double(speedMs) * kMsToMph);
    return std::to_string(static_cast<long long>(mph));
}

// Forward gears start at index 2, hence the subtraction: index 4 reads "Gear: 3".
std::string formatGear(int gearIndex) {
    if (gearIndex == nr::GearBox::kReverse) return "Gear: R";
    if (gearIndex == nr::GearBox::kNeutral) return "Gear: N";
    return "Gear: " + std::to_string(gearIndex - 1);
}

std::string formatRatio(float ratio) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Ratio: %.2f", double(ratio));
    return buf;
}

void VehicleMenu::start() {
    VM = this;
}

void VehicleMenu::update() {
    // Rewritten before the early return, so a change made elsewhere lasts only until the next
    // frame. SpawnVehicle configures the car from these values.
    autoShift = assist = stuntMode = true;
    nr::VehicleRoot* car = vp.get();
    if (!car) return;

    if (speedText) speedText->setText(formatSpeedMph(car->speedMs()));

    if (trans && gearText) {
        if (gearbox)
            gearText->setText(formatGear(gearbox->gear()));
        else if (varTrans)
            gearText->setText(formatRatio(varTrans->currentRatio()));
    }

    // Testing maxBoost first avoids dividing by zero; 50 of 200 fills a quarter of the meter.
    if (Motor* m = engine.get(); m && m->maxBoost > 0.f && boostMeter)
        boostMeter->setFillAmount(m->boost / m->maxBoost);

    if (stuntMode && stunter) {
        const std::string& s = stunter->stuntText();
        if (s.empty()) {
            // Counts down only while the detector's text is empty, and any new text restarts the
            // full hold: at 0.5 s a frame, the display clears on the fourth empty frame. The
            // initial -1 clamps to 0, so the panel is hidden on the first empty frame.
            stuntEndTime = std::max(0.f, stuntEndTime - time().deltaTime());
            if (stuntEndTime == 0.f) {
                if (stuntObject) stuntObject->setActive(false);
                if (stuntText) stuntText->setText("");
            }
        } else {
            stuntEndTime = kStuntTextHoldS;
            if (stuntObject) stuntObject->setActive(true);
            if (stuntText) stuntText->setText(s);
        }
    }
}

void VehicleMenu::SpawnVehicle(int vehicle) {
    if (vehicles.empty()) {
        nr::logError("VehicleMenu: no car templates to spawn the player's car from");
        return;
    }
    // Index 5 with 3 templates becomes 0, which is valid because the empty list has already
    // returned.
    if (vehicle < 0 || vehicle >= int(vehicles.size())) {
        nr::gameLog("VehicleMenu: car index " + std::to_string(vehicle) + " is outside the " +
                    std::to_string(vehicles.size()) + " player cars; spawning car 0");
        vehicle = 0;
    }
    nr::Engine& e = object().engine();
    RaceManager* race = RaceManager::instance.get();
    // Without a race manager or spawn transform, the car goes to the world origin unrotated.
    nr::Object* spawn = race ? race->playerSpawnTransform.get() : nullptr;
    const glm::vec3 pos = spawn ? spawn->position() : glm::vec3(0.f);
    const glm::quat rot = spawn ? spawn->rotation() : glm::quat(1.f, 0.f, 0.f, 0.f);

    nr::Object* car = e.instantiate(vehicles[size_t(vehicle)], pos, rot);
    if (!car) return;
    newVehicle = car;
    car->setPositionAndRotation(pos, rot);
    car->setActive(true);
    CurrentVehicle::object = car;

    // Kinematic, so forces and gravity do not move it off the spawn point; nothing in this class
    // releases it.
    if (auto* body = car->component<nr::RigidBody>()) body->setKinematic(true);

    if (race && race->vantor_Storage)
        if (auto* rank = car->component<Vantor_Position>())
            race->vantor_Storage->positionScript.emplace_back(rank);

    if (GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get())
        if (g->chaseCamera) g->chaseCamera->setPlayerCar(car);

    vp = car->component<nr::VehicleRoot>();

    trans = car->componentInChildren<nr::Transmission>(true);
    if (nr::Transmission* t = trans.get()) {
        t->setAutoShift(autoShift);
        if (vp) vp->setBrakeIsReverse(autoShift);
        if (auto* box = dynamic_cast<nr::GearBox*>(t)) {
            gearbox = box;
        } else if (auto* cvt = dynamic_cast<nr::ContinuousTransmission*>(t)) {
            varTrans = cvt;
            // A continuous transmission keeps the brake pedal as reverse even without automatic
            // shifting, overriding the call above.
            if (!autoShift && vp) vp->setBrakeIsReverse(true);
        }
    }

    if (auto* help = car->component<nr::DrivingAssist>()) help->setEnabled(assist);

    auto* flip = car->component<nr::FlipControl>();
    auto* detector = car->component<nr::StuntDetector>();
    // Stunts with assist get flip power and no correction, assist alone gets correction and no
    // power, and without assist both are zero and stopFlip is off. stunter is set only if the car
    // has both components.
    if (flip && detector) {
        if (stuntMode && assist) {
            flip->flipPower = {10.f, 10.f, -10.f};
            flip->rotationCorrection = glm::vec3(0.f);
            flip->stopFlip = true;
        } else if (assist) {
            flip->flipPower = glm::vec3(0.f);
            flip->rotationCorrection = {5.f, 1.f, 10.f};
            flip->stopFlip = true;
        } else {
            flip->flipPower = glm::vec3(0.f);
            flip->rotationCorrection = glm::vec3(0.f);
            flip->stopFlip = false;
        }
        stunter = detector;
    }

    engine = car->componentInChildren<Motor>(true);

    controlType = static_cast<ControlType>(prefs(e).getInt(keys::ControlType, 0));
    SetController();
}

void VehicleMenu::AddBoost(float value) {
    if (Motor* m = engine.get()) m->boost += value;
}

void VehicleMenu::ChangeControls() {
    if (auto* sm = SoundManager_Script::_instance.get()) sm->buttonClickSound();
    if (controlType == ControlType::Buttons)
        controlType = ControlType::Accelerometer;
    else if (controlType == ControlType::Accelerometer)
        controlType = ControlType::Buttons;
    prefs(object().engine()).setInt(keys::ControlType, static_cast<int>(controlType));
    SetController();
}

// Before a spawn only the on-screen controls switch; the car gets the scheme when SpawnVehicle
// calls this.
void VehicleMenu::SetController() {
    if (newVehicle)
        if (auto* in = newVehicle->component<MobileInputGet>())
            in->useAccelerometer = controlType == ControlType::Accelerometer;
    if (ControlButtons) ControlButtons->setActive(controlType == ControlType::Buttons);
    if (ControlTilt) ControlTilt->setActive(controlType == ControlType::Accelerometer);
}

}  // namespace nitro
