/*
 * Filters collisions down to damaging impacts and reports them. Each contact goes through
 * consider(), which tests impulse, direction and the time since the last accepted impact, then
 * records the impact and runs the hook. Parts are kept as handles, so parts() can skip objects
 * that are gone.
 */
#include "vehicle_physics/damage_model.h"

#include <cmath>

#include "platform/core/engine.h"
#include "vehicle_physics/vehicle_root.h"
#include "vehicle_physics/vehicle_tuning.h"

namespace nr {

namespace {
// |cos| of the angle to world up above which a contact counts as ground.
constexpr float kGroundCos = 0.75f;
}  // namespace

DamageModel::DamageModel(const VehicleTuning& t)
    : impulseThresholdNs(t.damageImpulseNs), minTimeBetweenImpactsS(t.minTimeBetweenImpactsS) {}

void DamageModel::addPart(Object* part) {
    if (part) parts_.push_back(Handle<Object>(part));
}

std::vector<Object*> DamageModel::parts() const {
    std::vector<Object*> out;
    out.reserve(parts_.size());
    for (const auto& h : parts_)
        if (Object* o = h.get()) out.push_back(o);
    return out;
}

VehicleRoot* DamageModel::vehicleRoot() const {
    return object().componentInParent<VehicleRoot>();
}

bool DamageModel::consider(const Collision& c) {
    if (!std::isfinite(c.impulse) || std::abs(c.impulse) < impulseThresholdNs) return false;
    if (!countGround) {
        glm::vec3 up{0.f, 1.f, 0.f};
        if (VehicleRoot* root = vehicleRoot()) up = root->worldUp();
        const float len = glm::length(c.normal);
        // Within about 41 degrees of the up axis, either way round, the contact is ground; a
        // near-zero normal has no direction and skips this test.
        if (len > 1e-6f && std::abs(glm::dot(c.normal / len, up)) > kGroundCos) return false;
    }
    const double now = time().fixedTime();
    if (any_ && now - last_.time < double(minTimeBetweenImpactsS)) return false;

    any_ = true;
    ++impacts_;
    // Stored before the hook runs, so impactCount() and lastImpact() already include this impact
    // inside it.
    last_ = Impact{std::abs(c.impulse), c.point, c.normal, c.other, now, impacts_};
    if (hook_) hook_(*this, last_);
    last_.other = nullptr;
    return true;
}

}  // namespace nr
