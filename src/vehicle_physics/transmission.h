// Transmissions: the stepped gearbox and the continuously variable
// transmission, both on a car's engine object. They decide the ratio between
// the engine and the driven wheels; the drive force applies it.
//
// Gear indices of the stepped gearbox: 0 reverse, 1 neutral, 2.. forward
// gears (index 2 is first gear).
#pragma once

#include <vector>

#include "platform/core/object.h"

namespace nr {

struct VehicleTuning;

// What a transmission looks at when it decides, once per physics step.
struct DriveState {
    float throttle = 0.f;         // accelerator pedal, 0..1
    float brake = 0.f;            // brake pedal, 0..1
    float forwardSpeedMs = 0.f;   // car's velocity along its forward axis, m/s
    float wheelRevPerS = 0.f;     // mean angular speed of the driven wheels, rad/s, + forwards
    bool brakeIsReverse = false;  // the brake pedal backs the car up from rest
    bool grounded = true;         // a driven wheel touches the ground
};

class Transmission : public Component {
  public:
    // Automatic shifting: the transmission picks the forward gears itself and,
    // with the car's brake-is-reverse flag, reverse.
    bool autoShift() const { return autoShift_; }
    void setAutoShift(bool on) { autoShift_ = on; }

    // Ratio between engine and gearbox output (final drive not included);
    // negative in reverse, 0 in neutral.
    virtual float ratio() const = 0;
    virtual bool inReverse() const = 0;
    virtual bool inNeutral() const = 0;
    // True while a gear change cuts the drive.
    virtual bool shifting() const { return false; }
    // Called by the car every physics step before the drive force.
    virtual void step(const DriveState& s, float dt) = 0;
    // Selects the reverse or the first forward setting at once (no shift delay).
    virtual void selectReverse() = 0;
    virtual void selectForward() = 0;

    // Wear lowered by impacts through the game's damage hook, 0..1. The
    // package does not act on it.
    float health = 1.f;

    void setFinalDrive(float r) { finalDrive_ = r; }
    float finalDrive() const { return finalDrive_; }
    void setMaxRpm(float rpm) { maxRpm_ = rpm; }
    float maxRpm() const { return maxRpm_; }

  protected:
    bool autoShift_ = true;
    float finalDrive_ = 3.7f;
    float maxRpm_ = 7000.f;
};

class GearBox : public Transmission {
  public:
    static constexpr int kReverse = 0;
    static constexpr int kNeutral = 1;
    static constexpr int kFirst = 2;

    GearBox() = default;
    explicit GearBox(const VehicleTuning& t);

    // Ratios by gear index (index 0 reverse, 1 neutral); positive values.
    void setRatios(std::vector<float> ratios);
    const std::vector<float>& ratios() const { return ratios_; }
    int gearCount() const { return int(ratios_.size()); }
    int gear() const { return gear_; }
    int topGear() const { return int(ratios_.size()) - 1; }

    float shiftDelay() const { return shiftDelay_; }
    void setShiftDelay(float s) { shiftDelay_ = s < 0.f ? 0.f : s; }
    // Seconds left in the current shift (0 when not shifting).
    float shiftTimeLeft() const { return shiftTimeLeft_; }
    bool shifting() const override { return shiftTimeLeft_ > 0.f; }

    void setShiftRpm(float upRpm, float downRpm) {
        upshiftRpm_ = upRpm;
        downshiftRpm_ = downRpm;
    }

    // Manual shifting. Each starts a shift of shiftDelay; out-of-range gears are
    // ignored (false).
    bool shiftUp() { return shiftTo(gear_ + 1); }
    bool shiftDown() { return shiftTo(gear_ - 1); }
    bool shiftTo(int gear);

    float ratio() const override;
    bool inReverse() const override { return gear_ == kReverse; }
    bool inNeutral() const override { return gear_ == kNeutral; }
    void step(const DriveState& s, float dt) override;
    void selectReverse() override;
    void selectForward() override;

  private:
    float engineRpmInGear(int gear, float wheelRevPerS) const;

    std::vector<float> ratios_{3.3f, 0.f, 3.4f, 2.3f, 1.7f, 1.3f, 1.05f};
    int gear_ = kNeutral;
    float shiftDelay_ = 0.25f;
    float shiftTimeLeft_ = 0.f;
    float upshiftRpm_ = 6160.f;
    float downshiftRpm_ = 3150.f;
    float holdTime_ = 0.f;  // s since the last shift ended; stops gear hunting
};

class ContinuousTransmission : public Transmission {
  public:
    ContinuousTransmission() = default;
    explicit ContinuousTransmission(const VehicleTuning& t);

    // Current ratio, positive, between minRatio and maxRatio (or the reverse ratio
    // while in reverse).
    float currentRatio() const { return current_; }
    float minRatio() const { return min_; }
    float maxRatio() const { return max_; }
    void setRange(float minRatio, float maxRatio, float reverseRatio);
    void setTargetRpm(float rpm) { targetRpm_ = rpm; }

    float ratio() const override { return reverse_ ? -current_ : current_; }
    bool inReverse() const override { return reverse_; }
    bool inNeutral() const override { return false; }
    void step(const DriveState& s, float dt) override;
    void selectReverse() override;
    void selectForward() override;

  private:
    float min_ = 0.55f, max_ = 3.4f, reverseRatio_ = 3.3f;
    float current_ = 3.4f;
    float targetRpm_ = 5250.f;
    bool reverse_ = false;
};

}  // namespace nr
