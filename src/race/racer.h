// Racer: every car in a race carries one. It holds the car's race state, its
// running time and place, keeps the player's timer on screen, reacts to the
// track's trigger volumes (finish, fail zones, NOS pickups, wrong-way gates)
// and runs the sequences that end a car's race: the player's level complete
// and level fail, and the removal of an opponent that has finished.
//
// Trigger tags: "Levelcomplete" (any car), "LevelFail", "NosPickUp" and
// "AntiCheat" (player only). A car shown again after a pause keeps its state,
// time and any sequence it had under way.
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/handle.h"
#include "platform/render/render_model.h"
#include "race/race_types.h"

namespace nitro {

class Vantor_Position;

// The race timer: minutes and seconds "mm:ss" of the time rounded to the
// nearest millisecond; the minutes are those of the hour (61 min shows "01").
std::string formatRaceTimer(float seconds);
// The wrong-way warning after the player's car entered a gate: angleDeg
// between the gate's forward and the car's forward (0..180).
bool wrongWayWarning(float angleDeg, bool reversing);
// The settings key of a level's best time, from the 0-based level index.
std::string bestTimeKey(int levelIndex);

class Racer : public nr::Component {
  public:
    RaceState raceState = RaceState::NotStarted;
    bool isPlayer = false;                     // true on the player's car, set in the car template
    std::string Name;                          // shown on the board and the standings
    float timeElapsed = 0.f;                   // seconds of race time; frozen at the finish
    int position = 0;                          // current place, 1-based
    int strength = 5;                          // how many hits the car survives (damage handling)
    nr::Handle<nr::MeshRenderer> boostEffect;  // boost flame, faded by the motor
    std::vector<nr::Handle<nr::Object>> boostTrails;  // light trails, switched by the motor
    bool isBestTime = false;  // the player's finish beat the level's stored best time

    void onEnable() override;
    void onDisable() override;
    void update() override;
    void onTriggerEnter(nr::Object& other) override;

    // The car's ranking component (looked up when the car becomes active).
    Vantor_Position* rankingComponent() const { return vantor_Position.get(); }

  private:
    Vantor_Position* ranking();
    void finish();
    // 0-based place of a car crossing the line now: the cars that finished before it.
    int placeAtLine() const;
    void wrongWayTest(nr::Object& gate);

    // A sequence under way. It is kept across a pause (the car is hidden and
    // its routines stop) and goes on with the wait it had left when shown.
    enum class Seq { Complete, Fail, Disable };
    struct Pending {
        int serial = 0;
        Seq seq = Seq::Complete;
        bool begun = false;  // the complete sequence has done its first steps
        double due = 0.0;    // clock value (real, or scaled for Fail) ending its wait
        double left = 0.0;   // wait left when the pause stopped it
    };
    void startSequence(Seq seq, double wait, bool begun);
    Pending* pendingBySerial(int serial);
    void dropPending(int serial);
    nr::Routine LevelCompleteHandler(int serial);
    nr::Routine LevelFailHandler(int serial);
    nr::Routine AIDisabler(int serial);

    nr::Handle<Vantor_Position> vantor_Position;
    std::vector<Pending> pending_;
    int nextSerial_ = 1;
    bool heldByPause_ = false;
    int lastTimerSecond_ = -1;
};

}  // namespace nitro
