/*
 * Recovers a car through two routines, each of which repairs damage, waits one physics step and
 * ends by zeroing the velocities. update starts them from input or a fall, and Reset starts the
 * levelling one directly. The position routine takes its target from resetPose, which tries the
 * ranking's sensors before the spawn fields, and lookRotation turns the resulting direction into a
 * rotation.
 */
#include "vehicle/vehicle_debug.h"

#include <cmath>

#include "platform/input/input.h"
#include "platform/physics/rigid_body.h"
#include "race/track_ranking.h"
#include "vehicle_physics/damage_model.h"
#include "vehicle_physics/vehicle_root.h"

namespace nitro {

namespace {

// The rotation that looks along forward with up as near to up as it can.
glm::quat lookRotation(glm::vec3 forward, glm::vec3 up) {
    // Zero-length inputs become +Z and +Y before normalizing, since dividing by a zero length
    // would give NaN.
    if (glm::length(forward) < 1e-6f) forward = {0.f, 0.f, 1.f};
    forward = glm::normalize(forward);
    if (glm::length(up) < 1e-6f) up = {0.f, 1.f, 0.f};
    up = glm::normalize(up);
    glm::vec3 right = glm::cross(up, forward);
    if (glm::length(right) < 1e-6f) {
        // Looking straight up or down: any right angle to forward will do.
        right = glm::cross(glm::vec3(0.f, 0.f, 1.f), forward);
        // Reached when forward and up both run along Z: for (0, 0, 1) this gives right = (0, -1,
        // 0).
        if (glm::length(right) < 1e-6f) right = glm::cross(glm::vec3(1.f, 0.f, 0.f), forward);
    }
    right = glm::normalize(right);
    const glm::vec3 trueUp = glm::cross(forward, right);
    // Columns are the object's +X, +Y, +Z in world space.
    return glm::normalize(glm::quat_cast(glm::mat3(right, trueUp, forward)));
}

glm::vec3 worldUpOf(const nr::Object& car) {
    if (auto* vr = car.component<nr::VehicleRoot>()) return vr->worldUp();
    return {0.f, 1.f, 0.f};
}

void bringToRest(nr::Object& car) {
    if (auto* body = car.component<nr::RigidBody>()) {
        body->setVelocity(glm::vec3(0.f));
        body->setAngularVelocity(glm::vec3(0.f));
    }
}

void repair(nr::Object& car) {
    if (auto* damage = car.component<nr::DamageModel>()) damage->repair();
}

}  // namespace

void VehicleDebug::update() {
    const nr::Input* input = engine().system<nr::Input>();
    if (input && input->buttonDown("Reset Rotation")) startRoutine(ResetRotation());
    if ((input && input->buttonDown("Reset Position")) || object().position().y < fallLimit)
        startRoutine(ResetPosition());
}

void VehicleDebug::Reset() {
    startRoutine(ResetRotation());
}

VehicleDebug::Pose VehicleDebug::resetPose() const {
    Pose pose;
    pose.position = spawnPos;
    pose.forward = spawnRot;
    const auto* rank = component<Vantor_Position>();
    const Vantor_PositionSensor* sensor = rank ? rank->passedSensor() : nullptr;
    // The closest sensor stands in until one has been passed; with neither, the spawn pose set
    // above is returned and onTrack stays false.
    if (!sensor && rank) sensor = rank->closestPositionSensor();
    if (sensor) {
        // Sensors stand on the centreline facing the direction of travel.
        pose.position = sensor->sensorPosition() + worldUpOf(object()) * trackLift;
        pose.forward = sensor->object().forward();
        pose.onTrack = true;
    }
    return pose;
}

nr::Routine VehicleDebug::ResetRotation() {
    nr::Object& car = object();
    repair(car);
    co_await nr::nextPhysicsStep();
    // Read after the step, and the only angle kept: (20, 90, 10) becomes (0, 90, 0).
    const float yaw = car.eulerAngles().y;
    car.setEulerAngles({0.f, yaw, 0.f});
    car.setPosition(car.position() + glm::vec3(0.f, 1.f, 0.f));
    bringToRest(car);
}

nr::Routine VehicleDebug::ResetPosition() {
    nr::Object& car = object();
    repair(car);
    // The target is fixed before the wait; the rotation follows after it, and the velocities are
    // cleared last.
    const Pose pose = resetPose();
    car.setPosition(pose.position);
    co_await nr::nextPhysicsStep();
    car.setRotation(lookRotation(pose.forward, worldUpOf(car)));
    bringToRest(car);
}

}  // namespace nitro
