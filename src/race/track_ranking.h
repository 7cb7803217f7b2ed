// Track ranking: how far each car has come along the track, and from that its
// place among the cars of the race.
//
// The track is described by position sensors laid along the course. A car's
// progress is the number of the sensor nearest to it, refined by the fraction
// of the way from the sensor behind it to the sensor ahead; its place is the
// count of other cars further along. One stepwise routine per car spreads the
// sensor scans over several frames: a place is refreshed every seven frames.
//
// Building a track (the scene builder):
//  - one object named "Vantor_Storage" in the scene with a Vantor_Storage;
//    set isPointToPoint for a sprint, and fill allPositionSensors;
//  - one object per sensor, placed on the centreline and facing along the
//    direction of travel, with a Vantor_PositionSensor: thisPosition grows
//    along the course; lastPosition / nextPosition are the numbers of the
//    sensors before and after it; isFirst on the sensor at the start, isLast
//    on the one at the end. No collider is needed: the ranking goes by
//    distance. layPositionSensors() does all of this from a list of points.
//  - on every car: a Vantor_Position on the car's root object, optionally a
//    Vantor_Lap (added before a Vantor_Checkpoints, if both).
// Sensors are static markers: each keeps the world position it had when it
// became active and when the storage set itself up; call refreshPosition()
// after moving one later.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <limits>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/handle.h"

namespace nitro {

class Vantor_Lap;
class Vantor_Checkpoints;

class Vantor_PositionSensor : public nr::Component {
  public:
    float thisPosition = 0.f;  // this sensor's position number
    bool isFirst = false;      // at the start of the course
    bool isLast = false;       // at the end of the course
    float lastPosition = 0.f;  // number of the previous sensor along the course
    float nextPosition = 0.f;  // number of the next sensor along the course

    // The world position the scans measure against.
    glm::vec3 sensorPosition() const { return position_; }
    void refreshPosition();
    // Rises whenever any sensor's position changes (the storage's index follows it).
    static std::uint64_t positionGeneration() { return generation_; }

    void awake() override { refreshPosition(); }
    void onEnable() override { refreshPosition(); }

  private:
    glm::vec3 position_{0.f};
    static inline std::uint64_t generation_ = 0;
};

class Vantor_Position;

class Vantor_Storage : public nr::Component {
  public:
    std::vector<nr::Handle<Vantor_Position>> positionScript;  // cars to rank, by registration
    std::vector<nr::Handle<Vantor_PositionSensor>> allPositionSensors;  // every sensor of the track
    float firstPositionNumber = std::numeric_limits<float>::infinity();  // smallest sensor number
    float lastPositionNumber = -std::numeric_limits<float>::infinity();  // largest sensor number
    bool isPointToPoint = false;  // a sprint from start to end rather than a loop

    // Set-up: the first and last numbers over every sensor, active or not.
    void start() override;
    // The same again (and every sensor's position), for sensors added,
    // replaced, renumbered or moved after the set-up.
    void refreshNumbers();

    // The ranking's two scans over the sensors lo..hi of allPositionSensors
    // (one slice of a cycle), answered from an index of the list instead of
    // visiting every sensor; the answers are exactly the linear scans':
    //  - closestInRange: the first active sensor in list order whose distance
    //    from car is below best (best lowered to it, anyActive set when an
    //    active sensor is met); found is left alone when none is;
    //  - neighboursInRange: the first nearest sensor numbered behind, and the
    //    first nearest numbered ahead, active or not, each only where nearer
    //    than bestLast / bestNext.
    // The index follows the list: it is rebuilt at the next call when the list
    // has grown or shrunk, when any sensor's position has changed, and after
    // refreshNumbers(); a sensor switched off or destroyed needs nothing. Call
    // refreshNumbers() after putting another sensor into a place of the list
    // or changing a sensor's numbers after the set-up.
    void closestInRange(std::size_t lo, std::size_t hi, glm::vec3 car, float& best, bool& anyActive,
                        Vantor_PositionSensor*& found) const;
    void neighboursInRange(std::size_t lo, std::size_t hi, glm::vec3 car, float behind, float ahead,
                           float& bestLast, float& bestNext, Vantor_PositionSensor*& foundLast,
                           Vantor_PositionSensor*& foundNext) const;

    struct SensorIndex;

  private:
    const SensorIndex& index() const;
    mutable std::shared_ptr<SensorIndex> index_;
};

// Lays sensors along a course: one object per point, numbered 0, 1, 2, ...
// in order, each facing the next point, with its neighbour numbers and the
// first/last marks, under parent (the scene root when null), and appends them
// to the storage's sensor list. loop: the course closes from the last point
// back to the first; otherwise the storage is marked point-to-point.
std::vector<Vantor_PositionSensor*> layPositionSensors(nr::Engine& engine, Vantor_Storage& storage,
                                                       const std::vector<glm::vec3>& points,
                                                       bool loop, nr::Object* parent = nullptr);

class Vantor_Lap : public nr::Component {
  public:
    int startLapNumber = 1;           // lap number at the start
    bool hasEnd = true;               // the race ends after lastLap
    int lastLap = 3;                  // the final lap
    bool freezeShownPosAtEnd = true;  // after the final lap keep place and lap count
    bool hasFinished = false;         // the car has completed the final lap
    int finishedRacePosition = 0;     // the 0-based place held when it did

    void raceFinished();
    int currentLapNumber() const;  // the effective lap (0 without a Vantor_Position)
    int maxLapNumber() const;      // the lap count
    int lapsGoneBack() const;

    void start() override;
    void update() override;

  private:
    nr::Handle<Vantor_Position> posScript;
    nr::Handle<Vantor_Lap> thisScript;
};

class Vantor_Position : public nr::Component {
  public:
    nr::Handle<Vantor_Storage> storageScript;
    float currentNearestPosition = 0.f;           // progress number, capped by a checkpoint
    float currentNearestPositionUnlimited = 0.f;  // the same without the cap
    float percentageDist = 0.f;                   // 0 at the sensor behind, 1 at the sensor ahead
    float nextPosition = 0.f;                     // number of the sensor ahead (display)
    float lastPosition = 0.f;                     // number of the sensor behind (display)
    int currentRacePosition = 0;                  // the place, 0-based
    bool useLaps = false;
    int currentLapNumber = 0;
    int lapsGoneBack = 0;  // crossings of the line backwards not yet made up
    nr::Handle<Vantor_Lap> lapScript;
    bool hasFinished = false;

    int getRacePosition() const { return currentRacePosition; }
    void raceFinished() { hasFinished = true; }
    void freezePosition() { freezeRacePos = true; }
    void unfreezePosition() { freezeRacePos = false; }
    float neareastPosition() const { return currentNearestPositionUnlimited; }
    float neareastPositionLimited() const { return currentNearestPosition; }
    // The effective lap: currentLapNumber - lapsGoneBack.
    int effectiveLap() const { return currentLapNumber - lapsGoneBack; }
    bool positionFrozen() const { return freezeRacePos; }

    // The sensor the car passed last (the one behind it, as of its last full
    // cycle); absent before the first cycle. For putting a car back on track.
    Vantor_PositionSensor* passedSensor() const { return passedSensor_.get(); }
    // The sensor nearest to the car in its last cycle.
    Vantor_PositionSensor* closestPositionSensor() const { return closestSensor.get(); }
    // Full cycles completed (a car that has not completed one has place 0).
    long cyclesCompleted() const { return cycles_; }

    void start() override;
    void onEnable() override;

  private:
    nr::Routine UpdateMethod();
    // Counts the cars ahead; false after an exact tie.
    bool countCarsAhead(const Vantor_Storage& storage, int& ahead) const;
    bool findStorage();
    // The steps of UpdateMethod that do not wait, in the order it takes them.
    bool rankingHeld() const;  // frozen, or the lap count done and held
    void takeNearestPosition(const Vantor_PositionSensor& closest);
    void countLaps(const Vantor_Storage& st, const Vantor_PositionSensor& closest);
    void placeBetweenNeighbours(float behind, float ahead);

    nr::Handle<nr::Object> storageObject;
    nr::Handle<Vantor_PositionSensor> closestSensor;
    nr::Handle<Vantor_PositionSensor> lastClosestSensor;
    nr::Handle<Vantor_PositionSensor> nearestLast;
    nr::Handle<Vantor_PositionSensor> nearestNext;
    nr::Handle<Vantor_Position> thisScipt;
    bool useCheckpoints = false;
    nr::Handle<Vantor_Checkpoints> thisCheckpoints;
    float lastFrameNearestPosition = 0.f;
    bool isFirstFrame = true;
    bool hasFinishedLastFrame = false;
    bool freezeRacePos = false;

    nr::Handle<Vantor_PositionSensor> passedSensor_;
    long cycles_ = 0;
    nr::RoutineId routine_;
};

}  // namespace nitro
