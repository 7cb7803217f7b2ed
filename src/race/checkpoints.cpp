/*
 * Tracks which numbered gates a car has passed on each lap and derives how far along the track its
 * position may count. Gate triggers report to CheckpointPassed, while start and the two lap calls
 * add one record per lap, later laps at the back and earlier ones at the front, so scanning the
 * records follows driving order. update then clears flags behind a gap and sets limitedPosition,
 * which is infinite when the current lap has no open gate. The finish screens show the result and
 * stop time.
 */
#include "race/checkpoints.h"

#include <algorithm>

#include "platform/core/log.h"
#include "race/track_ranking.h"

namespace nitro {

namespace {

// Stands for "no limit"; infinity equals itself exactly, so the finish trigger can test for it
// with ==.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr const char* kNoPosition =
    "Vantor Error: all Vantor_Checkpoints scripts should be attached to an object which has a "
    "Vantor_Position script";

void stopTime(nr::Engine& e) {
    e.time().setTimeScale(0.f);
}

void show(const nr::Handle<nr::Object>& o, bool on) {
    if (o) o->setActive(on);
}

}  // namespace

// ---- Vantor_Checkpoints ----------------------------------------------------------

bool Vantor_Checkpoints::havePosition() {
    // The lookup is repeated until it succeeds, so a position script added later is still found.
    if (!posScript) posScript = component<Vantor_Position>();
    if (posScript) return true;
    nr::gameLog(kNoPosition);
    return false;
}

// Cannot look the script up itself, being const, so it gives 0 until havePosition has found one.
int Vantor_Checkpoints::currentLap() const {
    const Vantor_Position* p = posScript.get();
    if (!p) return 0;
    // Before the lap counter has set itself up, the car is on its start lap.
    if (const Vantor_Lap* lap = p->object().component<Vantor_Lap>(); lap && !lap->started())
        return lap->startLapNumber - p->lapsGoneBack;
    return p->effectiveLap();
}

void Vantor_Checkpoints::start() {
    if (!havePosition()) return;
    checkpointLap lap;
    lap.lapNumber = currentLap();
    lap.hasPassed.reserve(checkpoints.size());
    // Gates marked passedOnStartLap begin as passed, so a car that starts beyond them is not held
    // back by them.
    for (const checkpoint& c : checkpoints) lap.hasPassed.push_back(c.passedOnStartLap);
    checkpointLaps.push_back(std::move(lap));
}

void Vantor_Checkpoints::update() {
    if (!havePosition()) return;
    // Sweep: only a run of passed gates at the front counts.
    bool gap = false;
    // The gap flag carries over from lap to lap: passed, open, passed followed by a lap with its
    // first gate passed becomes passed, open, open and an open first gate.
    for (checkpointLap& lap : checkpointLaps)
        for (std::size_t i = 0; i < lap.hasPassed.size(); ++i) {
            if (gap)
                lap.hasPassed[i] = false;
            else if (!lap.hasPassed[i])
                gap = true;
        }
    // Limit: the lowest limit among the current lap's unpassed gates.
    const int current = currentLap();
    // With limits 100, 200 and 300 and only the first gate passed, the result is 200. Taking the
    // minimum means the limits need not be in ascending order. A lap without a record leaves no
    // limit.
    float limit = kInf;
    for (const checkpointLap& lap : checkpointLaps) {
        if (lap.lapNumber != current) continue;
        float v = kInf;
        for (std::size_t i = 0; i < lap.hasPassed.size() && i < checkpoints.size(); ++i)
            if (!lap.hasPassed[i]) v = std::min(v, checkpoints[i].limitNumber);
        limit = v;
    }
    limitedPosition = limit;
}

// Each call settles at most one gate, the first open one over all laps. If gate 1 is due, a hit on
// gate 2 leaves it open, and a hit on gate 1 marks it. With no open gate nothing changes.
void Vantor_Checkpoints::CheckpointPassed(int checkpointNumber) {
    if (!havePosition()) return;
    const int current = currentLap();
    for (checkpointLap& lap : checkpointLaps) {
        for (std::size_t i = 0; i < lap.hasPassed.size(); ++i) {
            if (lap.hasPassed[i]) continue;
            // The first unpassed gate: it counts only if it is this one, due
            // on the current lap.
            if (lap.lapNumber == current && static_cast<int>(i) == checkpointNumber)
                lap.hasPassed[i] = true;
            bool after = false;
            for (checkpointLap& l2 : checkpointLaps)
                for (std::size_t j = 0; j < l2.hasPassed.size(); ++j) {
                    // Tested before the flag is set below, so the due gate keeps its new mark and
                    // only later ones are cleared.
                    if (after) l2.hasPassed[j] = false;
                    if (&l2 == &lap && j == i) after = true;
                }
            return;
        }
    }
}

void Vantor_Checkpoints::checkpointsForwardLap() {
    if (!havePosition()) return;
    const int current = currentLap();
    for (const checkpointLap& lap : checkpointLaps)
        if (lap.lapNumber == current) return;
    // Appended as the newest lap; the check above keeps an existing record and its progress when a
    // lap is entered again.
    checkpointLaps.push_back({current, std::vector<bool>(checkpoints.size(), false)});
}

void Vantor_Checkpoints::checkpointsBackLap() {
    if (!havePosition()) return;
    const int current = currentLap();
    for (const checkpointLap& lap : checkpointLaps)
        if (lap.lapNumber == current) return;
    // A lap already driven: its gates need not be passed again.
    checkpointLaps.insert(checkpointLaps.begin(),
                          {current, std::vector<bool>(checkpoints.size(), true)});
}

// A lap with no record counts as complete.
bool Vantor_Checkpoints::CheckCanGoForwardLap() {
    if (!havePosition()) return false;
    const int current = currentLap();
    for (const checkpointLap& lap : checkpointLaps) {
        if (lap.lapNumber != current) continue;
        for (bool passed : lap.hasPassed)
            if (!passed) return false;
    }
    return true;
}

int Vantor_Checkpoints::nextCheckpointNumber() const {
    for (const checkpointLap& lap : checkpointLaps)
        for (std::size_t i = 0; i < lap.hasPassed.size(); ++i)
            if (!lap.hasPassed[i]) return static_cast<int>(i);
    return -1;
}

// Takes the last passed flag in driving order, so it relies on the sweep having cleared stray
// ones. The number is an index within its lap: after a full lap and one more gate it is 0.
int Vantor_Checkpoints::lastCheckpointNumber() const {
    int last = -1;
    for (const checkpointLap& lap : checkpointLaps)
        for (std::size_t i = 0; i < lap.hasPassed.size(); ++i)
            if (lap.hasPassed[i]) last = static_cast<int>(i);
    return last;
}

// Uses the limit from the latest update. Standing exactly on the limit is not a miss: with limit
// 200, position 200 passes and 205 has missed.
bool Vantor_Checkpoints::checkpointMissed() {
    if (!havePosition()) return false;
    return limitedPosition < posScript->currentNearestPositionUnlimited;
}

int Vantor_Checkpoints::checkpointNumberMissed() {
    return checkpointMissed() ? nextCheckpointNumber() : -1;
}

// ---- finish screens --------------------------------------------------------------

void Vantor_Sprint1Demo_Finished::RaceFinished() {
    // Places count from 0; from the fourth on, only the general finish panel appears.
    finishedPostion = playerCarPositionScript ? playerCarPositionScript->currentRacePosition : 0;
    show(finishedUI, true);
    if (finishedPostion == 0)
        show(came1stUI, true);
    else if (finishedPostion == 1)
        show(came2ndUI, true);
    else if (finishedPostion == 2)
        show(came3rdUI, true);
    stopTime(engine());
}

void Vantor_Sprint1Demo_Finished::RestartButtonPressed() {
    engine().loadScene(engine().activeSceneIndex());
}

void Vantor_3D_EndOfRace::RaceFinished() {
    if (hasFinished) return;
    hasFinished = true;
    racePos = 0;
    if (Vantor_Position* p = playerPosScript.get()) {
        // The place is read before the position is told of the finish and frozen.
        racePos = p->currentRacePosition;
        p->raceFinished();
        p->freezePosition();
    }
    startRoutine(finishSequence(racePos == 0));
}

nr::Routine Vantor_3D_EndOfRace::finishSequence(bool first) {
    co_await nr::waitSeconds(4.0);
    show(first ? finishFirstUI : finishSecondUI, true);
    show(restartButton, false);
    stopTime(engine());
}

// ---- gate triggers ---------------------------------------------------------------

void Vantor_Sprint1Demo_CheckpointCollider::onTriggerEnter(nr::Object& other) {
    const auto* gate = other.component<Vantor_Sprint1Demo_CheckpointNumber>();
    if (!gate) return;
    Vantor_Checkpoints* cps = checkpointScript.get();
    // Gate 5 ends the race only once the latest update found no open gate on the current lap;
    // before that it is reported like the others.
    const bool lapDone = cps && cps->limitedPosition == kInf;
    if (gate->checkpointNumber == 5 && lapDone) {
        if (finishedScript) finishedScript->RaceFinished();
    } else if (cps) {
        cps->CheckpointPassed(gate->checkpointNumber);
    }
}

void Vantor_3D_CheckpointCollider::onTriggerEnter(nr::Object& other) {
    const auto* gate = other.component<Vantor_3D_CheckpointNumber>();
    if (!gate) return;
    // Gate 11 is the finish whatever gates were passed, and is not reported to the checkpoint
    // script.
    if (gate->checkpointNumber == 11) {
        if (managerScript) managerScript->RaceFinished();
    } else if (checkpointScript) {
        checkpointScript->CheckpointPassed(gate->checkpointNumber);
    }
}

void Vantor_Lap1Demo_CheckpointCollider::onTriggerEnter(nr::Object& other) {
    const auto* gate = other.component<Vantor_Lap1Demo_CheckpointNumber>();
    if (gate && checkpointScript) checkpointScript->CheckpointPassed(gate->checkpointNumber);
}

}  // namespace nitro
