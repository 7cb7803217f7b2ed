// Building a drivable car on an object from its tuning. The game's car
// templates call buildVehicle() and then add their own parts (the motor on the
// engine object, the racer, the input adapter).
//
// What it makes, under the given root object:
//   root     RigidBody, BoxCollider (chassis), VehicleRoot, DamageModel,
//            StuntDetector, FlipControl, DrivingAssist (disabled)
//   engine   the transmission (GearBox or ContinuousTransmission), DriveForce;
//            the first damageable part
//   wheel_*  one Wheel per tuned wheel, each with a "visual" child that is
//            posed as the visible wheel
#pragma once

#include <vector>

#include "vehicle_physics/vehicle_tuning.h"

namespace nr {

class Engine;
class Object;
class RigidBody;
class BoxCollider;
class VehicleRoot;
class Transmission;
class DriveForce;
class DamageModel;
class StuntDetector;
class FlipControl;
class DrivingAssist;
class Wheel;

struct VehicleParts {
    Object* root = nullptr;
    RigidBody* body = nullptr;
    BoxCollider* chassis = nullptr;
    VehicleRoot* vehicle = nullptr;
    Object* engineObject = nullptr;
    Transmission* transmission = nullptr;
    DriveForce* driveForce = nullptr;
    DamageModel* damage = nullptr;
    StuntDetector* stunts = nullptr;
    FlipControl* flip = nullptr;
    DrivingAssist* assist = nullptr;
    std::vector<Wheel*> wheels;
};

// Adds the car's parts to root, which must not carry a rigid body yet (else
// nothing is built and the error is logged). Tuning problems are logged (one
// line each, naming the field) and the default is used for each field at fault.
VehicleParts buildVehicle(Engine& engine, Object* root, const VehicleTuning& tuning);

}  // namespace nr
