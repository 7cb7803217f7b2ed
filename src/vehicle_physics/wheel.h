// One wheel of a car: a child object of the car placed at the top of the
// wheel's suspension travel. The car's VehicleRoot drives it through Bullet's
// ray-cast vehicle; this component holds the wheel's settings and what the
// last physics step found (contact, compression, slip, spin).
//
// A child of the wheel object, when there is one, is posed every frame as the
// visible wheel: pushed down by the suspension, steered and spinning.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/object.h"

namespace nr {

struct VehicleTuning;
struct WheelTuning;

class Wheel : public Component {
  public:
    Wheel() = default;
    Wheel(const WheelTuning& w, const VehicleTuning& t);

    // ---- settings (read when the car enters the world) ----
    float radiusM = 0.34f;
    float restLengthM = 0.3f;
    float stiffness = 30.f;           // N/m per kg of car
    float compressionDamping = 2.4f;  // N·s/m per kg
    float relaxationDamping = 3.3f;   // N·s/m per kg
    float maxSuspensionForceN = 25000.f;
    float rollInfluence = 0.1f;
    float grip = 1.6f;  // tyre friction coefficient
    bool steers = false;
    bool driven = false;
    bool handbrake = false;

    // ---- state of the last physics step ----
    bool grounded() const { return grounded_; }
    glm::vec3 contactPoint() const { return contactPoint_; }    // world
    glm::vec3 contactNormal() const { return contactNormal_; }  // world
    float suspensionLengthM() const { return suspensionLength_; }
    // 1 = full grip, towards 0 the tyre slides.
    float grip01() const { return skid_; }
    float spinRadPerS() const { return spin_; }  // + rolling forwards
    float steerAngleDeg() const { return steerDeg_; }
    float rotationRad() const { return rotation_; }

    void lateUpdate() override;

  private:
    friend class VehicleRoot;
    int index_ = -1;  // in Bullet's vehicle
    bool grounded_ = false;
    glm::vec3 contactPoint_{0.f}, contactNormal_{0.f, 1.f, 0.f};
    float suspensionLength_ = 0.3f;
    float skid_ = 1.f, spin_ = 0.f, steerDeg_ = 0.f, rotation_ = 0.f;
};

}  // namespace nr
