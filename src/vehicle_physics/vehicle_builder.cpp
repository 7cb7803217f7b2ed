/*
 * Assembles a car in one pass: it checks the root object, cleans the tuning, then adds the body
 * parts, the engine object and the wheels. The parts are not wired to each other here; VehicleRoot
 * later finds the transmission, drive force and wheels by searching its own object and its
 * children, so they must stay below root. The returned pointers are all null when the root is
 * refused.
 */
#include "vehicle_physics/vehicle_builder.h"

#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"
#include "vehicle_physics/damage_model.h"
#include "vehicle_physics/drive_force.h"
#include "vehicle_physics/driving_assist.h"
#include "vehicle_physics/flip_control.h"
#include "vehicle_physics/stunt_detector.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_physics/vehicle_root.h"
#include "vehicle_physics/wheel.h"

namespace nr {

VehicleParts buildVehicle(Engine& engine, Object* root, const VehicleTuning& given) {
    VehicleParts parts;
    if (!root) {
        logError("buildVehicle: no object to build the car on");
        return parts;
    }
    // Checked before anything is added, so a refused object is left unchanged.
    if (root->component<RigidBody>() || root->component<VehicleRoot>()) {
        logError(
            "buildVehicle: '" + root->name() +
            "' already carries a rigid body or a vehicle root; build each car on a fresh object");
        return parts;
    }
    for (const std::string& p : given.problems())
        logWarn("car tuning for '" + root->name() + "': " + p + "; using the default");
    // Everything below reads this copy; a value taken from the given tuning could bring a rejected
    // field back.
    const VehicleTuning t = given.sanitized();

    parts.root = root;
    parts.body = root->addComponent<RigidBody>(t.massKg);
    parts.body->setCenterOfMassOffset(t.centerOfMass);
    parts.body->setDamping(t.linearDamping, t.angularDamping);
    parts.chassis = root->addComponent<BoxCollider>(t.chassisSize, t.chassisCenter);
    parts.vehicle = root->addComponent<VehicleRoot>(t);
    parts.damage = root->addComponent<DamageModel>(t);
    parts.stunts = root->addComponent<StuntDetector>();
    parts.flip = root->addComponent<FlipControl>();
    parts.assist = root->addComponent<DrivingAssist>();
    parts.assist->setEnabled(false);

    Object* engineObj = engine.createObject("engine", root);
    parts.engineObject = engineObj;
    // Either kind is kept as a Transmission, the type VehicleRoot searches for.
    if (t.transmission == TransmissionKind::Continuous)
        parts.transmission = engineObj->addComponent<ContinuousTransmission>(t);
    else
        parts.transmission = engineObj->addComponent<GearBox>(t);
    parts.driveForce = engineObj->addComponent<DriveForce>(t);
    parts.damage->addPart(engineObj);

    for (std::size_t i = 0; i < t.wheels.size(); ++i) {
        const WheelTuning& wt = t.wheels[i];
        // An unnamed wheel is named by its index, so the third becomes wheel_2.
        const std::string name = wt.name.empty() ? "wheel_" + std::to_string(i) : wt.name;
        Object* wo = engine.createObject(name, root);
        // VehicleRoot takes this local position as the suspension mount when it adds the wheel to
        // Bullet.
        wo->setLocalPosition(wt.mount);
        parts.wheels.push_back(wo->addComponent<Wheel>(wt, t));
        // The visual starts one rest length below the mount: 0.3 m gives y = -0.3.
        engine.createObject("visual", wo)->setLocalPosition({0.f, -t.suspensionRestLength, 0.f});
    }
    return parts;
}

}  // namespace nr
