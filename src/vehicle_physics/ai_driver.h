// AIDriver: a computer driver. It follows the DriverPath on its follow target
// (a scene object, the opponent's aiTarget) at the path's target speed times
// its speed factor: it steers towards a point ahead on the path, brakes ahead
// of corners from the path's curvature, and backs out and tries again when it
// is stuck against something. It never presses the boost button.
//
// A car that ends up on its side or roof, or that backing out does not free,
// is put back on its path where it had got to, upright and facing along the
// path, once that spot is clear of other cars.
//
// It drives an automatic: while enabled it sets its car's transmission to
// automatic shifting and the brake pedal to back the car up. Enable and
// disable it with the component's enabled flag; disabled, it lets go of the
// pedals and the wheel.
#pragma once

#include "platform/core/object.h"

namespace nr {

class DriverPath;
class VehicleRoot;

class AIDriver : public Component {
  public:
    enum class Mode { Driving, Reversing };

    void setFollowTarget(Object* target);
    Object* followTarget() const { return target_.get(); }
    // Multiplier on the path's target speed (1 = as the path says).
    float speedFactor() const { return speedFactor_; }
    void setSpeedFactor(float f);

    // ---- driving style ----
    float lookAheadMinM = 8.f;     // m, steering target distance at rest
    float lookAheadPerMs = 0.5f;   // m per m/s of speed
    float lookAheadMaxM = 35.f;    // m
    float cornerGripShare = 0.7f;  // share of the tyres' grip used in corners
    float brakeDecelMs2 = 0.f;     // m/s² planned when braking; 0 = from the car's grip
    float stuckTimeS = 1.5f;       // s of pushing without moving before backing out
    float reverseTimeS = 1.6f;     // s of backing out
    // ---- recovery ----
    float overturnedResetS = 2.5f;  // s on its side or roof with its wheels up and nearly still
    int stuckResetAfter = 3;        // backing-outs in a row that gain under stuckGainM; 0 = never
    float stuckGainM = 5.f;         // m along the path that count as getting free
    float resetLiftM = 0.5f;        // m above the path a car is put back

    // ---- state ----
    Mode mode() const { return mode_; }
    // Distance driven along the path since the driver first saw it, m (from the
    // path's start, so whole multiples of its length are laps on a loop).
    double progressM() const { return progress_; }
    int laps() const;
    float targetSpeedMs() const { return targetSpeed_; }
    int timesStuck() const { return timesStuck_; }
    // Times the car was put back on its path.
    int timesReset() const { return timesReset_; }

    void start() override;
    void onEnable() override;
    void onDisable() override;
    void fixedUpdate() override;

  private:
    DriverPath* path() const;
    void letGo();
    void track(DriverPath& path);
    // Puts the car on the path at `along`; false (and nothing done) while
    // another car is on that spot.
    bool putBack(VehicleRoot& car, const DriverPath& path, float along);

    Handle<Object> target_;
    Handle<VehicleRoot> root_;
    float speedFactor_ = 1.f;
    Mode mode_ = Mode::Driving;
    float stuckTimer_ = 0.f, modeTimer_ = 0.f;
    int timesStuck_ = 0;
    int timesReset_ = 0;
    int stuckRun_ = 0;              // backing-outs in a row without real gain
    double progressAtStuck_ = 0.0;  // progress at the last backing-out
    float overturnedTimer_ = 0.f;
    int hint_ = -1;
    bool tracking_ = false;
    float lastDistance_ = 0.f;
    double progress_ = 0.0;
    float targetSpeed_ = 0.f;
    float plannedSpeed_ = 0.f;
    float planTimer_ = 0.f;
};

}  // namespace nr
