/*
 * Copies a car's tuning into one wheel and poses the wheel's first child object from the
 * suspension length, steer angle and rotation the wheel holds.
 */
#include "vehicle_physics/wheel.h"

#include <glm/gtc/quaternion.hpp>

#include "vehicle_physics/vehicle_tuning.h"

namespace nr {

// A mount at z = 0 or greater takes the front grip, a negative z the rear grip.
Wheel::Wheel(const WheelTuning& w, const VehicleTuning& t)
    : radiusM(t.wheelRadius),
      restLengthM(t.suspensionRestLength),
      stiffness(t.suspensionStiffness),
      compressionDamping(t.suspensionCompressionDamping),
      relaxationDamping(t.suspensionRelaxationDamping),
      maxSuspensionForceN(t.resolvedMaxSuspensionForceN()),
      rollInfluence(t.rollInfluence),
      grip(w.mount.z >= 0.f ? t.frontGrip : t.rearGrip),
      steers(w.steers),
      driven(w.driven),
      handbrake(w.handbrake) {
    suspensionLength_ = restLengthM;
}

void Wheel::lateUpdate() {
    const auto& kids = object().children();
    if (kids.empty()) return;
    Object* visual = kids.front();
    visual->setLocalPosition({0.f, -suspensionLength_, 0.f});
    const glm::quat steer = glm::angleAxis(glm::radians(steerDeg_), glm::vec3(0.f, 1.f, 0.f));
    const glm::quat spin = glm::angleAxis(rotation_, glm::vec3(1.f, 0.f, 0.f));
    // Spin acts first, about the wheel's own axle, and steer then turns the result; swapped, a
    // steered wheel would tumble about its parent's x axis.
    visual->setLocalRotation(steer * spin);
}

}  // namespace nr
