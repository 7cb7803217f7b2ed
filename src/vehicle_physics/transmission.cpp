#include "vehicle_physics/transmission.h"

#include <algorithm>
#include <cmath>

#include "vehicle_physics/vehicle_tuning.h"

namespace nr {

namespace {

constexpr float kRadPerSToRpm = 60.f / (2.f * 3.14159265f);
// Pedal and speed thresholds of the automatic reverse selection.
constexpr float kPedalOn = 0.1f;
constexpr float kStandstillMs = 0.5f;
// A gear is held this long after a shift before the automatic picks another.
constexpr float kMinHoldS = 0.35f;

// Shared by both transmissions: with brake-is-reverse, the brake pedal at
// standstill selects reverse and the accelerator at standstill selects forward.
// Returns +1 (go forward), -1 (go reverse) or 0 (no change).
int reverseChoice(const DriveState& s, bool inReverse) {
    if (!s.brakeIsReverse) return 0;
    if (!inReverse && s.brake > kPedalOn && s.throttle < kPedalOn &&
        s.forwardSpeedMs < kStandstillMs)
        return -1;
    if (inReverse && s.throttle > kPedalOn && s.brake < kPedalOn &&
        s.forwardSpeedMs > -kStandstillMs)
        return +1;
    return 0;
}

}  // namespace

// ---- GearBox ----------------------------------------------------------------

GearBox::GearBox(const VehicleTuning& t) {
    setRatios(t.gearRatios);
    shiftDelay_ = std::max(0.f, t.shiftDelayS);
    upshiftRpm_ = t.resolvedUpshiftRpm();
    downshiftRpm_ = t.resolvedDownshiftRpm();
    autoShift_ = t.autoShift;
    finalDrive_ = t.finalDrive;
    maxRpm_ = t.maxRpm;
}

void GearBox::setRatios(std::vector<float> ratios) {
    // Reverse, neutral and one forward gear at least; neutral is always 0.
    while (ratios.size() < 3)
        ratios.push_back(ratios.empty() ? 3.3f : (ratios.size() == 1 ? 0.f : 3.4f));
    ratios[1] = 0.f;
    ratios_ = std::move(ratios);
    gear_ = std::clamp(gear_, 0, topGear());
}

bool GearBox::shiftTo(int gear) {
    if (gear < 0 || gear > topGear() || gear == gear_) return false;
    gear_ = gear;
    shiftTimeLeft_ = shiftDelay_;
    holdTime_ = 0.f;
    return true;
}

float GearBox::ratio() const {
    if (gear_ == kNeutral) return 0.f;
    const float r = std::abs(ratios_[std::size_t(gear_)]);
    return gear_ == kReverse ? -r : r;
}

void GearBox::selectReverse() {
    gear_ = kReverse;
    shiftTimeLeft_ = 0.f;
    holdTime_ = 0.f;
}

void GearBox::selectForward() {
    gear_ = kFirst;
    shiftTimeLeft_ = 0.f;
    holdTime_ = 0.f;
}

float GearBox::engineRpmInGear(int gear, float wheelRevPerS) const {
    if (gear <= kNeutral || gear > topGear()) return 0.f;
    return std::abs(wheelRevPerS) * ratios_[std::size_t(gear)] * finalDrive_ * kRadPerSToRpm;
}

void GearBox::step(const DriveState& s, float dt) {
    if (shiftTimeLeft_ > 0.f) {
        shiftTimeLeft_ -= dt;
        if (shiftTimeLeft_ < 1e-5f) shiftTimeLeft_ = 0.f;  // no rounding crumbs left over
        return;                                            // no decisions while the clutch is out
    }
    holdTime_ += dt;
    if (!autoShift_) return;

    const int choice = reverseChoice(s, gear_ == kReverse);
    if (choice < 0) {
        shiftTo(kReverse);
        return;
    }
    if (choice > 0) {
        shiftTo(kFirst);
        return;
    }
    if (gear_ == kNeutral) {
        if (s.throttle > kPedalOn) shiftTo(kFirst);
        return;
    }
    if (gear_ == kReverse || !s.grounded || holdTime_ < kMinHoldS) return;

    const float rpm = engineRpmInGear(gear_, s.wheelRevPerS);
    if (rpm > upshiftRpm_ && gear_ < topGear()) {
        shiftTo(gear_ + 1);
    } else if (gear_ > kFirst && rpm < downshiftRpm_) {
        // Only when the lower gear does not land at once above the upshift point.
        if (engineRpmInGear(gear_ - 1, s.wheelRevPerS) < upshiftRpm_ * 0.95f) shiftTo(gear_ - 1);
    }
}

// ---- ContinuousTransmission -------------------------------------------------

ContinuousTransmission::ContinuousTransmission(const VehicleTuning& t) {
    setRange(t.cvtMinRatio, t.cvtMaxRatio, t.cvtReverseRatio);
    targetRpm_ = t.resolvedCvtTargetRpm();
    autoShift_ = t.autoShift;
    finalDrive_ = t.finalDrive;
    maxRpm_ = t.maxRpm;
}

void ContinuousTransmission::setRange(float minRatio, float maxRatio, float reverseRatio) {
    min_ = std::max(0.01f, std::min(minRatio, maxRatio));
    max_ = std::max(min_, maxRatio);
    reverseRatio_ = std::max(0.01f, reverseRatio);
    current_ = reverse_ ? reverseRatio_ : std::clamp(current_, min_, max_);
}

void ContinuousTransmission::selectReverse() {
    reverse_ = true;
    current_ = reverseRatio_;
}

void ContinuousTransmission::selectForward() {
    reverse_ = false;
    current_ = max_;
}

void ContinuousTransmission::step(const DriveState& s, float dt) {
    const int choice = autoShift_ || s.brakeIsReverse ? reverseChoice(s, reverse_) : 0;
    if (choice < 0) selectReverse();
    if (choice > 0) selectForward();
    if (reverse_) {
        current_ = reverseRatio_;
        return;
    }
    // Hold the engine near a speed that rises with the pedal: the ratio that
    // would put it there at this wheel speed, within the range.
    const float pedal = std::clamp(s.throttle, 0.f, 1.f);
    const float wantRpm = 0.45f * maxRpm_ + (targetRpm_ - 0.45f * maxRpm_) * pedal;
    const float wheelRpm = std::abs(s.wheelRevPerS) * finalDrive_ * kRadPerSToRpm;
    const float want = wheelRpm > 1.f ? std::clamp(wantRpm / wheelRpm, min_, max_) : max_;
    const float blend = std::min(1.f, dt * 4.f);
    current_ += (want - current_) * blend;
}

}  // namespace nr
