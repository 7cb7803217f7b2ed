// Stunt detection on one car: drifts, jumps and flips scored against the
// published stunt tuning (StuntStatics), the current stunt text, and the boost
// they earn, handed to the car's propulsion.
//
// A drift is a slide on the ground: fast enough, with the car's heading far
// enough from its direction of travel. It may pause for driftConnectDelay and
// still count as one. A jump starts once all wheels have been off the ground
// for minAirTimeS; flips are gathered only in the air and are lost on landing
// half-done.
#pragma once

#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "vehicle_physics/stunt.h"

namespace nr {

class VehicleRoot;

// What the detector looks at each physics step.
struct StuntSample {
    int wheelsGrounded = 0;
    int wheelCount = 4;
    glm::vec3 position{0.f};              // world, m
    glm::vec3 localVelocity{0.f};         // car frame, m/s
    glm::vec3 localAngularVelocity{0.f};  // car frame, rad/s
};

class StuntDetector : public Component {
  public:
    // Thresholds of the package (not tuning the game publishes).
    float minDriftSpeedMs = 6.f;      // m/s
    float minDriftAngleDeg = 15.f;    // degrees between heading and travel
    float minAirTimeS = 0.25f;        // s with every wheel off the ground
    float minFlipRateRadPerS = 0.5f;  // slower turning is not gathered

    // Empty when no stunt is under way.
    const std::string& stuntText() const { return text_; }
    // Score of finished stunts, and of the ones under way.
    float totalScore() const { return total_; }
    float driftScore() const { return driftScore_; }
    float jumpScore() const { return jumpScore_; }
    float flipScore() const { return flipScore_; }
    bool drifting() const { return driftActive_; }
    bool jumping() const { return jumpActive_; }
    // Completed flips of the current jump, by stunt name.
    const std::map<std::string, int>& flipsThisJump() const { return flips_; }
    const std::vector<Stunt>& workingStunts() const { return stunts_; }

    // One step of detection; returns the boost earned in it. fixedUpdate calls
    // it with the car's state and passes the boost to the propulsion.
    float update(const StuntSample& s, float dt);
    using Component::update;  // the frame hook, which this overload would hide

    void start() override;
    void fixedUpdate() override;

  private:
    void syncStunts();
    void endDrift();
    void land();
    void rebuildText();

    Handle<VehicleRoot> root_;
    std::vector<Stunt> stunts_;                   // working copies
    std::shared_ptr<std::vector<Stunt>> source_;  // the table they came from
    std::map<std::string, int> flips_;
    std::string text_;
    float total_ = 0.f;
    bool driftActive_ = false;
    float driftScore_ = 0.f, driftGap_ = 0.f;
    float airTime_ = 0.f;
    bool jumpActive_ = false;
    glm::vec3 takeoff_{0.f};
    float jumpScore_ = 0.f, flipScore_ = 0.f;
};

}  // namespace nr
