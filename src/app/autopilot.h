// The autopilot: a computer driver in the player's seat. It drives the
// player's car only through the scene's on-screen touch input (accelerator,
// brake, steering, boost), as the touch axes of game_session.h pushed into the
// input queue, so the whole input path of a real player runs and a recording
// holds every move; and it presses the interface buttons a player would, as
// click events in the same queue:
// the start button of the pre-race dialog, then (when asked) Next or Home on
// the results, Retry or Home on a failed race.
//
// Driving: it follows the level's centreline (moving out to pass a car ahead),
// steers by pure pursuit towards a point ahead, plans its speed from the
// curvature of the road ahead and how hard it can brake, burns boost on the
// straights, and gets itself out of trouble the way a player would:
//  - stuck (pushing against something at a crawl, or under 3 m gained along
//    the track in 4 s, or facing the wrong way for a while): it backs out,
//    the wheel turned the other way;
//  - still stuck after three back-outs with no headway in between: it presses
//    the position reset ("Reset Position", the T key), which puts the car back
//    on the track at the last sensor it passed;
//  - tipped over (on its side or roof) and still for 2 s: it taps the HUD's
//    reset button (or, with the HUD hidden, the key bound to Reset), which
//    puts the car back on its wheels.
// skill (0..1) scales how close to the car's grip it corners and how fast it
// goes.
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/handle.h"

namespace nr {
class TouchInput;
class VehicleRoot;
struct VehicleTuning;
}  // namespace nr

namespace nitro::scenes {
class TrackGeometry;
}

namespace nitro::app {

struct AutopilotConfig {
    float skill = 0.8f;  // 0..1
    // What to press once the results have been revealed (or a race failed).
    enum class AfterRace { Stay, Next, Home };
    AfterRace afterRace = AfterRace::Stay;
    float reactionS = 0.6f;  // real seconds before pressing a dialog's button
    bool useBoost = true;    // false: the boost button is left to someone else
};

class Autopilot : public nr::System {
  public:
    Autopilot(nr::Engine& engine, AutopilotConfig config);

    const AutopilotConfig& config() const { return config_; }
    // Paths of the buttons pressed, in order.
    const std::vector<std::string>& presses() const { return presses_; }
    // The controls set in the last frame.
    float accelerator() const { return accel_; }
    float brake() const { return brake_; }
    float steering() const { return steer_; }
    bool boosting() const { return boost_; }

    // What it did to get the car going again, in order, with the race time
    // (scaled seconds) it did it at.
    struct Recovery {
        enum class Kind { BackOut, Reset, PositionReset };
        Kind kind;
        double atS;
    };
    const std::vector<Recovery>& recoveries() const { return recoveries_; }
    // Metres gained along the track since the race started (less going back).
    float progressM() const { return progressM_; }

    void onInput() override;

  private:
    void pressButtons();
    bool press(const std::string& path);
    void drive();
    void release(nr::TouchInput& touch);
    // Queues the touch axes that differ from what the touch input holds.
    void setControls(nr::TouchInput& touch, float accel, float brake, float steer, float emergency,
                     bool boost);
    void setAxis(const char* axis, float want, float now);
    // Taps a key through the input queue: down now, up in the next frame.
    void tapKey(const std::string& key);
    void forgetRecovery();
    // The progress bookkeeping and the stuck and tipped checks; may start a
    // back-out or press a reset. True while the car should be left alone
    // (tipped over, or a reset taking effect).
    bool watchForTrouble(nr::Object& car, const nr::VehicleRoot& root, float distanceM, float alpha,
                         float steer, float accel, float dt);
    void pressReset();
    void startBackOut(float steer, float alpha);
    void prepareTrack(const scenes::TrackGeometry& g);
    float curvatureAt(float distanceM) const;

    // The steps of drive, in order.
    struct NearCar {
        float aheadM, lateralM, speedMs;  // along the track from us, across it, forward speed
    };
    // The other cars from 6 m behind to 35 m ahead along the track.
    std::vector<NearCar> carsNear(const nr::Object& car, const scenes::TrackGeometry& g,
                                  float hereM) const;
    // Moves lane_ toward the lane clearest of them, staying put unless another
    // is clearly better.
    void followClearestLane(const std::vector<NearCar>& near, float halfRoadM, float dt);
    struct Pursuit {
        float alphaRad;  // heading to the point pursued, car frame
        float kappa;     // 1/m, curvature of the arc to it
        float lockRad;   // the steering lock the assist leaves
        float steer;     // -1..1
    };
    // Pure pursuit of a point ahead on lane_.
    Pursuit pursueLane(const nr::Object& car, const nr::VehicleTuning& tune,
                       const scenes::TrackGeometry& g, float hereM, float speedMs) const;
    struct SpeedPlan {
        float allowedMs;     // the fastest speed from which everything ahead can be taken
        float straightness;  // 1/m, the sharpest bend in the next 90 m
    };
    SpeedPlan planSpeed(const nr::VehicleTuning& tune, const std::vector<NearCar>& near,
                        float hereM, float speedMs, float lateralMs2, float alphaRad,
                        bool finished) const;

    nr::Engine& engine_;
    AutopilotConfig config_;
    std::vector<std::string> presses_;

    // Dialogs: when each first showed (real seconds), -1 while hidden.
    double objectiveSince_ = -1.0, offerSince_ = -1.0, completeSince_ = -1.0, failSince_ = -1.0;
    bool pressedAfterRace_ = false;
    double pressedAt_ = 0.0;
    bool bridgeChecked_ = false;

    // The track the car races.
    const scenes::TrackGeometry* track_ = nullptr;
    std::vector<float> curvature_;  // 1/m at each sample of the track
    float lastDistance_ = -1.f;
    float lane_ = 0.f;  // current lateral target, m
    float stuckTime_ = 0.f, reverseTime_ = 0.f, reverseSteer_ = 0.f;

    // Getting unstuck.
    struct ProgressMark {
        double atS;  // scaled seconds
        float headwayM;
    };
    float progressM_ = 0.f;
    float headwayM_ = 0.f;             // progress made facing up the road
    bool turningRound_ = false;        // the back-out is a reverse turn
    float progressFrom_ = -1.f;        // track distance progress was last measured at
    std::vector<ProgressMark> marks_;  // a quarter second apart, the last few seconds
    float crawlTime_ = 0.f;            // s on full throttle at a crawl
    float wrongWayTime_ = 0.f;         // s facing away from the road ahead at a crawl
    float freeTime_ = 0.f;             // s running free up the road
    float tippedTime_ = 0.f;           // s tipped over and nearly still
    double calmUntilS_ = -1.0;         // a reset was pressed: leave the car alone until then
    int backOuts_ = 0;                 // since the car last ran free
    std::string keyToRelease_;         // a tapped key that goes up in the next frame
    std::vector<Recovery> recoveries_;
    float accel_ = 0.f, brake_ = 0.f, steer_ = 0.f;
    bool boost_ = false;
    int sceneLoads_ = -1;
};

}  // namespace nitro::app
