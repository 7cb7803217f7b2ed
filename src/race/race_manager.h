// RaceManager: the race controller of one level. It spawns the opponents,
// starts the race when the countdown ends, keeps the racers sorted by place
// late in every frame of the race, writes the live position board and switches
// on the level's environment.
//
// Pause and resume: the gameplay controller calls EndRace(false) on pause and
// EndRace(true) on resume. EndRace(false) remembers the race state and which
// cars it hid; EndRace(true) shows those cars again and puts the race state
// back, so a resumed race goes on where it stopped (racers keep their state
// and times, the ranking and pace routines run again). EndRace(true) without a
// suspended race shows every car and leaves the state Finished.
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/handle.h"
#include "platform/ui/text.h"
#include "race/race_types.h"

namespace nitro {

class Racer;
class Vantor_Storage;

class RaceManager : public nr::Component {
  public:
    int prizeAmount = 0;  // coins, paid by the results dialog by the player's place
    EnvironmentType environmentType = EnvironmentType::City;
    // The track's ranking storage; its positionScript lists every car's
    // Vantor_Position in the order the cars were added (the player first).
    nr::Handle<Vantor_Storage> vantor_Storage;
    static inline nr::Handle<RaceManager> instance;
    nr::Handle<nr::Object> playerSpawnTransform;     // read by the vehicle spawner
    nr::Handle<nr::Object> startingCameraTransform;  // read by the gameplay controller
    std::vector<Opponent> opponents;                 // in slot order
    // Empty until the race starts; replaced by a newly sorted list each frame
    // while racing. Non-owning: the cars belong to the scene.
    std::vector<nr::Handle<Racer>> racers;
    RaceState raceState = RaceState::NotStarted;

    // Spawns every opponent slot frozen on its spawn point.
    void SetOpponents();
    // Releases every car, fills racers, enables the opponents' drivers.
    void StartRace();
    // false: stops and hides every car (pause, fail dialog); true: shows them
    // again and, after a pause, resumes the race (see above).
    void EndRace(bool isFinished);
    // Writes the position board of the current racers into the text element.
    void SetRaceUI(const nr::Handle<nr::Text>& text);

    // The board for racers in this order (what SetRaceUI writes).
    std::string boardText() const;
    // True between EndRace(false) and the EndRace(true) that resumes.
    bool suspended() const { return suspended_; }

    void onEnable() override;
    void lateUpdate() override;
    void onDestroy() override;

  private:
    void TextResizer(std::string& posString, int index, bool isStarting) const;
    void EnvironmentSetting();
    void traceBoard(const std::string& text);

    bool suspended_ = false;
    RaceState stateBeforeSuspend_ = RaceState::NotStarted;
    std::vector<nr::Handle<nr::Object>> hiddenCars_;  // the cars EndRace(false) hid
    std::string lastTracedBoard_;
    double lastBoardTraceReal_ = -1.0;
};

}  // namespace nitro
