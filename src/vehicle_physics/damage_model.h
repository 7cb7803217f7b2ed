// Collision damage of one car. Contact impulses above a threshold count as a
// damaging impact, at most one per minimum gap of game time; each impact calls
// the hook the game fills in, which decides what the impact costs. The car's
// damageable parts are an ordered list that the hook walks.
//
// Contacts whose normal is close to the world up direction (the body landing
// on the ground or lying on its roof) are not impacts unless countGround is set.
#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <vector>

#include "platform/core/object.h"

namespace nr {

class VehicleRoot;
struct VehicleTuning;

struct Impact {
    float impulseNs = 0.f;    // N·s
    glm::vec3 point{0.f};     // world
    glm::vec3 normal{0.f};    // world
    Object* other = nullptr;  // valid during the hook only
    double time = 0.0;        // game seconds (physics clock)
    int index = 0;            // 1 for the first impact of this car
};

class DamageModel : public Component {
  public:
    using ImpactHook = std::function<void(DamageModel&, const Impact&)>;

    DamageModel() = default;
    explicit DamageModel(const VehicleTuning& t);

    float impulseThresholdNs = 8000.f;     // N·s
    float minTimeBetweenImpactsS = 0.75f;  // s of game time
    bool countGround = false;

    void setImpactHook(ImpactHook hook) { hook_ = std::move(hook); }
    bool hasImpactHook() const { return bool(hook_); }

    // Damageable parts, in the order the hook walks them.
    void addPart(Object* part);
    void clearParts() { parts_.clear(); }
    // Parts that still exist, in order.
    std::vector<Object*> parts() const;

    int impactCount() const { return impacts_; }
    const Impact& lastImpact() const { return last_; }

    // Repair: kept for the recovery code, which calls it; it restores nothing.
    void repair() {}

    // Judges one contact; true when it counted as a damaging impact.
    bool consider(const Collision& c);
    void onCollision(const Collision& c) override { consider(c); }

    VehicleRoot* vehicleRoot() const;

  private:
    std::vector<Handle<Object>> parts_;
    ImpactHook hook_;
    Impact last_;
    int impacts_ = 0;
    bool any_ = false;
};

}  // namespace nr
