// Checkpoint gates: a car with a Vantor_Checkpoints (beside its
// Vantor_Position) must pass numbered gates in order, lap by lap. Until the
// gate that is due is passed, the car's ranked progress is capped at that
// gate's limit, and a lap only counts once every gate of it is passed.
//
// Gate objects on the track carry a gate number component; a gate trigger
// script on the car reports each gate it drives through. The two finish
// screens end a checkpoint race.
#pragma once

#include <limits>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/handle.h"

namespace nitro {

class Vantor_Position;

class Vantor_Checkpoints : public nr::Component {
  public:
    struct checkpoint {
        float limitNumber = 0.f;        // highest progress ranked while this gate is not passed
        bool passedOnStartLap = false;  // counts as passed on the lap the car starts on
    };
    struct checkpointLap {
        int lapNumber = 0;
        std::vector<bool> hasPassed;  // one flag per gate, in gate order
    };

    std::vector<checkpoint> checkpoints;        // the gates, authored per car
    std::vector<checkpointLap> checkpointLaps;  // built at run time
    nr::Handle<Vantor_Position> posScript;      // looked up on the car when not set
    float limitedPosition = std::numeric_limits<float>::infinity();

    void CheckpointPassed(int checkpointNumber);
    void checkpointsForwardLap();
    void checkpointsBackLap();
    bool CheckCanGoForwardLap();
    int nextCheckpointNumber() const;  // the gate that is due, -1 if none
    int lastCheckpointNumber() const;  // the last gate passed, -1 if none
    bool checkpointMissed();
    int checkpointNumberMissed();

    void start() override;
    void update() override;

  private:
    bool havePosition();  // logs the set-up fault when there is none
    int currentLap() const;
};

// ---- gate numbers, on the gate objects ----------------------------------------

class Vantor_Sprint1Demo_CheckpointNumber : public nr::Component {
  public:
    int checkpointNumber = 0;
};
class Vantor_3D_CheckpointNumber : public nr::Component {
  public:
    int checkpointNumber = 0;
};
class Vantor_Lap1Demo_CheckpointNumber : public nr::Component {
  public:
    int checkpointNumber = 0;
};

// ---- finish screens ----------------------------------------------------------

class Vantor_Sprint1Demo_Finished : public nr::Component {
  public:
    nr::Handle<Vantor_Position> playerCarPositionScript;
    nr::Handle<nr::Object> finishedUI;
    nr::Handle<nr::Object> came1stUI;
    nr::Handle<nr::Object> came2ndUI;
    nr::Handle<nr::Object> came3rdUI;

    void RaceFinished();
    void RestartButtonPressed();

  private:
    int finishedPostion = 0;
};

class Vantor_3D_EndOfRace : public nr::Component {
  public:
    nr::Handle<Vantor_Position> playerPosScript;
    nr::Handle<nr::Object> finishFirstUI;
    nr::Handle<nr::Object> finishSecondUI;
    nr::Handle<nr::Object> restartButton;

    void RaceFinished();

  private:
    nr::Routine finishSequence(bool first);
    int racePos = 0;
    bool hasFinished = false;
};

// ---- gate triggers, on the car -------------------------------------------------

// Sprint: gate 5 is the finish once every gate of the lap is passed.
class Vantor_Sprint1Demo_CheckpointCollider : public nr::Component {
  public:
    nr::Handle<Vantor_Checkpoints> checkpointScript;
    nr::Handle<Vantor_Sprint1Demo_Finished> finishedScript;
    void onTriggerEnter(nr::Object& other) override;
};

// Gate 11 is the finish.
class Vantor_3D_CheckpointCollider : public nr::Component {
  public:
    nr::Handle<Vantor_3D_EndOfRace> managerScript;
    nr::Handle<Vantor_Checkpoints> checkpointScript;
    void onTriggerEnter(nr::Object& other) override;
};

// Laps: every gate is an ordinary gate.
class Vantor_Lap1Demo_CheckpointCollider : public nr::Component {
  public:
    nr::Handle<Vantor_Checkpoints> checkpointScript;
    void onTriggerEnter(nr::Object& other) override;
};

}  // namespace nitro
