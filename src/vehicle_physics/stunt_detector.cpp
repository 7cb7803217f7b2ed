/*
 * Scores drifts, jumps and flips from the car's motion and pays out boost for them. Each physics
 * step fixedUpdate() samples the VehicleRoot and passes the sample to update(), which advances the
 * running scores and returns the boost for that step. Running scores move to the total only
 * through endDrift() and land(), which also reset the working state. The stunt definitions are
 * private copies, refreshed by syncStunts() when another list is published.
 */
#include "vehicle_physics/stunt_detector.h"

#include <cmath>

#include "platform/core/engine.h"
#include "vehicle_physics/propulsion.h"
#include "vehicle_physics/vehicle_root.h"

namespace nr {

void StuntDetector::start() {
    root_ = object().component<VehicleRoot>();
    syncStunts();
}

void StuntDetector::fixedUpdate() {
    VehicleRoot* root = root_.get();
    if (!root) return;
    if (root->frozen()) {
        // A car held for the start (or not yet in the world) reads as
        // airborne: it does no stunt, and shows none.
        endDrift();
        land();
        rebuildText();
        return;
    }
    StuntSample s;
    s.wheelsGrounded = root->wheelsGrounded();
    s.wheelCount = root->wheelCount();
    s.position = object().position();
    s.localVelocity = root->localVelocity();
    s.localAngularVelocity = root->localAngularVelocity();
    const float boost = update(s, time().deltaTime());
    if (boost > 0.f)
        if (Propulsion* p = root->propulsion()) p->addBoostReserve(boost);
}

void StuntDetector::syncStunts() {
    // Compares the list pointer, not its contents, so this is cheap enough for every step, but
    // edits made inside the same list are not picked up.
    if (StuntStatics::stunts == source_) return;
    std::vector<Stunt> fresh;
    if (StuntStatics::stunts) {
        fresh.reserve(StuntStatics::stunts->size());
        for (const Stunt& def : *StuntStatics::stunts) {
            fresh.push_back(Stunt(def));
            // Copying a Stunt zeroes its progress, so it is carried over by name; a list published
            // in mid-flip does not lose the rotation gathered so far.
            for (const Stunt& old : stunts_)
                if (old.name == def.name) fresh.back().progress = old.progress;
        }
    }
    stunts_ = std::move(fresh);
    source_ = StuntStatics::stunts;
}

float StuntDetector::update(const StuntSample& s, float dt) {
    syncStunts();
    float boost = 0.f;
    // Half the wheels, rounded up: 2 of 4, or 2 of 3. A car with one of four wheels down is
    // neither grounded nor airborne: it cannot drift, but its jump ends.
    const int needGround = s.wheelCount >= 2 ? (s.wheelCount + 1) / 2 : 1;
    const bool grounded = s.wheelsGrounded >= needGround;
    const bool airborne = s.wheelsGrounded == 0;

    // ---- drift ----
    const glm::vec2 flat(s.localVelocity.x, s.localVelocity.z);
    const float speed = glm::length(flat);
    // Angle between heading and travel: 5 m/s sideways at 10 m/s forwards is about 27 degrees. The
    // floor on the forward speed keeps the angle defined near standstill.
    const float slipDeg = glm::degrees(std::atan2(std::abs(flat.x), std::max(flat.y, 1e-3f)));
    const bool sliding =
        grounded && flat.y > 0.f && speed > minDriftSpeedMs && slipDeg > minDriftAngleDeg;
    if (sliding) {
        driftActive_ = true;
        driftGap_ = 0.f;
        driftScore_ += StuntStatics::driftScoreRate * std::abs(flat.x) * dt;
        boost += StuntStatics::driftBoostAdd * dt;
    } else if (driftActive_) {
        driftGap_ += dt;
        // A short pause keeps the drift open so that it can resume with its score; leaving the
        // ground ends it at once.
        if (driftGap_ > StuntStatics::driftConnectDelay || airborne) endDrift();
    }

    // ---- jump and flips ----
    if (airborne) {
        // Zero air time marks the first airborne step, so land() must reset it for the next
        // takeoff point to be taken.
        if (airTime_ == 0.f) takeoff_ = s.position;
        airTime_ += dt;
        if (!jumpActive_ && airTime_ >= minAirTimeS) jumpActive_ = true;
        if (jumpActive_) {
            const glm::vec2 travel(s.position.x - takeoff_.x, s.position.z - takeoff_.z);
            // Recomputed from the whole jump each step, not accumulated: at a rate of 1, 20 m
            // covered in 2 s scores 40.
            jumpScore_ = StuntStatics::jumpScoreRate * glm::length(travel) * airTime_;
            boost += StuntStatics::jumpBoostAdd * dt;
        }
        const float rate = glm::length(s.localAngularVelocity);
        if (rate > minFlipRateRadPerS) {
            const glm::vec3 dir = s.localAngularVelocity / rate;
            for (Stunt& st : stunts_) {
                const float axisLen = glm::length(st.rotationAxis);
                if (axisLen < 1e-6f) continue;
                // The dot product is signed, so with a positive precision, turning the opposite
                // way about the axis adds no progress.
                if (glm::dot(dir, st.rotationAxis / axisLen) < st.precision) continue;
                st.progress += rate * dt;
                const float need = glm::radians(st.angleThreshold);
                if (need > 0.f && st.progress >= need) {
                    flipScore_ += st.scoreRate * st.progress * st.multiplier;
                    boost += st.boostAdd;
                    ++flips_[st.name];
                    // Keeps the overshoot for the next turn: with a 360 degree threshold (6.28
                    // rad), 6.40 rad leaves 0.12.
                    st.progress -= need;
                }
            }
        }
    } else if (airTime_ > 0.f) {
        land();
    }

    rebuildText();
    return boost;
}

// Calling it again adds nothing because the score is zeroed, so the frozen branch can call it
// every step.
void StuntDetector::endDrift() {
    total_ += driftScore_;
    driftScore_ = 0.f;
    driftGap_ = 0.f;
    driftActive_ = false;
}

void StuntDetector::land() {
    // A hop shorter than minAirTimeS never became a jump, so its flip score is dropped here too.
    if (jumpActive_) total_ += jumpScore_ + flipScore_;
    jumpActive_ = false;
    airTime_ = 0.f;
    jumpScore_ = flipScore_ = 0.f;
    flips_.clear();
    for (Stunt& st : stunts_) st.progress = 0.f;
}

void StuntDetector::rebuildText() {
    std::string t;
    auto line = [&t](const std::string& l) {
        if (!t.empty()) t += '\n';
        t += l;
    };
    if (driftActive_) line("Drift: " + std::to_string(std::lround(driftScore_)));
    if (jumpActive_) line("Jump: " + std::to_string(std::lround(jumpScore_)));
    for (const auto& [name, count] : flips_)
        line(count > 1 ? name + " x" + std::to_string(count) : name);
    text_ = std::move(t);
}

}  // namespace nr
