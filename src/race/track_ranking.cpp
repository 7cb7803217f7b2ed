#include "race/track_ranking.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <string>

#include "platform/core/log.h"
#include "race/checkpoints.h"

namespace nitro {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr const char* kNoStorageObject =
    "Vantor Error: Storage object not found in scene. Use the Vantor Editor Window to create one";
constexpr const char* kNoStorageScript =
    "Vantor Error: Storage object not setup correctly in scene. Use the Vantor Editor Window to "
    "do this properly";
constexpr const char* kNoActiveSensor =
    "Vantor Error: No active PositionSensors found. Create them in the Vantor Editor Window";
constexpr const char* kNoNeighbours =
    "Vantor Error: Position Sensors last and next positions do not exist in some cases";
constexpr const char* kLapWithoutPosition =
    "Vantor Error: all Vantor_Lap scripts should be attached to an object which has a "
    "Vantor_Position script";

// The scans pause after these indices, so each takes three frames.
inline bool sliceEnd(std::size_t k, std::size_t count) {
    return k == count / 3 || k == (2 * count) / 3;
}

// The last index of the slice that index k (< count) is in: the next pause
// at or after k, or the end of the list.
inline std::size_t sliceLast(std::size_t k, std::size_t count) {
    if (k <= count / 3) return count / 3;
    if (k <= (2 * count) / 3) return (2 * count) / 3;
    return count - 1;
}

}  // namespace

// ---- storage -------------------------------------------------------------------

void Vantor_Storage::start() {
    refreshNumbers();
}

void Vantor_Storage::refreshNumbers() {
    firstPositionNumber = kInf;
    lastPositionNumber = -kInf;
    for (const auto& s : allPositionSensors) {
        if (!s) continue;
        s->refreshPosition();
        firstPositionNumber = std::min(firstPositionNumber, s->thisPosition);
        lastPositionNumber = std::max(lastPositionNumber, s->thisPosition);
    }
}

std::vector<Vantor_PositionSensor*> layPositionSensors(nr::Engine& engine, Vantor_Storage& storage,
                                                       const std::vector<glm::vec3>& points,
                                                       bool loop, nr::Object* parent) {
    std::vector<Vantor_PositionSensor*> out;
    const int n = static_cast<int>(points.size());
    out.reserve(points.size());
    storage.isPointToPoint = !loop;
    for (int i = 0; i < n; ++i) {
        nr::Object* o = engine.createObject("PositionSensor_" + std::to_string(i), parent);
        // Face along the course: towards the next point (from the previous one
        // at the end of a sprint).
        glm::vec3 dir{0.f, 0.f, 1.f};
        if (n > 1) {
            const glm::vec3 from = (i + 1 < n || loop) ? points[i] : points[i - 1];
            const glm::vec3 to = (i + 1 < n) ? points[i + 1] : (loop ? points[0] : points[i]);
            glm::vec3 d = to - from;
            d.y = 0.f;
            if (glm::length(d) > 1e-6f) dir = glm::normalize(d);
        }
        const float yaw = std::atan2(dir.x, dir.z);
        o->setPositionAndRotation(points[i], glm::angleAxis(yaw, glm::vec3(0.f, 1.f, 0.f)));
        auto* s = o->addComponent<Vantor_PositionSensor>();
        s->thisPosition = static_cast<float>(i);
        s->isFirst = i == 0;
        s->isLast = i == n - 1;
        s->lastPosition = static_cast<float>(i > 0 ? i - 1 : (loop ? n - 1 : 0));
        s->nextPosition = static_cast<float>(i + 1 < n ? i + 1 : (loop ? 0 : i));
        s->refreshPosition();
        storage.allPositionSensors.push_back(s);
        out.push_back(s);
    }
    // Laid after the storage set itself up: keep its first and last numbers right.
    if (storage.started()) storage.refreshNumbers();
    return out;
}

// ---- lap counter ---------------------------------------------------------------

void Vantor_Lap::start() {
    thisScript = this;
    posScript = component<Vantor_Position>();
    if (!posScript) {
        nr::gameLog(kLapWithoutPosition);
        return;
    }
    posScript->currentLapNumber = startLapNumber;
    posScript->lapScript = this;
}

void Vantor_Lap::update() {
    if (!posScript) {
        posScript = component<Vantor_Position>();
        if (!posScript) {
            nr::gameLog(kLapWithoutPosition);
            return;
        }
    }
    posScript->useLaps = true;
    posScript->lapScript = this;
}

void Vantor_Lap::raceFinished() {
    hasFinished = true;
    if (posScript) finishedRacePosition = posScript->currentRacePosition;
}

int Vantor_Lap::currentLapNumber() const {
    return posScript ? posScript->effectiveLap() : 0;
}
int Vantor_Lap::maxLapNumber() const {
    return posScript ? posScript->currentLapNumber : 0;
}
int Vantor_Lap::lapsGoneBack() const {
    return posScript ? posScript->lapsGoneBack : 0;
}

// ---- position ------------------------------------------------------------------

void Vantor_Position::start() {
    thisScipt = this;
    findStorage();
    lapScript = component<Vantor_Lap>();
    useLaps = bool(lapScript);
    thisCheckpoints = component<Vantor_Checkpoints>();
    useCheckpoints = bool(thisCheckpoints);
    routine_ = startRoutine(UpdateMethod());
}

void Vantor_Position::onEnable() {
    // Hiding the car ends the routine; a car shown again (after a pause) goes
    // on ranking from a fresh cycle with the values it had.
    if (started() && !engine().scheduler().isRunning(routine_))
        routine_ = startRoutine(UpdateMethod());
}

bool Vantor_Position::findStorage() {
    if (!storageObject) {
        nr::Object* o = engine().find("Vantor_Storage");
        if (!o) {
            nr::gameLog(kNoStorageObject);
            return false;
        }
        storageObject = o;
        storageScript = o->component<Vantor_Storage>();
        if (!storageScript) {
            nr::gameLog(kNoStorageScript);
            return false;
        }
        return true;
    }
    if (!storageScript) {
        storageScript = storageObject->component<Vantor_Storage>();
        if (!storageScript) {
            nr::gameLog(kNoStorageScript);
            return false;
        }
    }
    return true;
}

bool Vantor_Position::rankingHeld() const {
    const Vantor_Lap* lap = lapScript.get();
    return freezeRacePos || (useLaps && lap && lap->freezeShownPosAtEnd && lap->hasFinished);
}

void Vantor_Position::considerClosest(Vantor_PositionSensor* s, glm::vec3 car, float& best,
                                      bool& anyActive, Vantor_PositionSensor*& found) {
    if (!s || !s->object().activeInHierarchy()) return;
    anyActive = true;
    const float d = glm::distance(car, s->sensorPosition());
    if (d < best) {
        best = d;
        found = s;
    }
}

void Vantor_Position::takeNearestPosition(const Vantor_PositionSensor& closest) {
    currentNearestPosition = closest.thisPosition;
    currentNearestPositionUnlimited = closest.thisPosition;
    Vantor_Checkpoints* cps = useCheckpoints ? thisCheckpoints.get() : nullptr;
    if (cps && currentNearestPosition > cps->limitedPosition) {
        currentNearestPosition = cps->limitedPosition;
        percentageDist = 0.f;
    }
}

// A crossing from the last sensor to the first is a lap forward (or one gone
// back made good again); from the first to the last, a lap gone back.
void Vantor_Position::countLaps(const Vantor_Storage& st, const Vantor_PositionSensor& closest) {
    if (isFirstFrame) {
        isFirstFrame = false;
        return;
    }
    Vantor_Checkpoints* cps = useCheckpoints ? thisCheckpoints.get() : nullptr;
    Vantor_Lap* lp = lapScript.get();
    const bool hasEnd = lp && lp->hasEnd;
    const bool freezeAtEnd = lp && lp->freezeShownPosAtEnd;
    const bool lapFinished = lp && lp->hasFinished;
    if (lastFrameNearestPosition == st.lastPositionNumber &&
        currentNearestPosition == st.firstPositionNumber && (!cps || cps->CheckCanGoForwardLap())) {
        if (lapsGoneBack == 0) {
            if (hasEnd && effectiveLap() == lp->lastLap) {
                if (!freezeAtEnd) ++currentLapNumber;
                lp->hasFinished = true;
                lp->finishedRacePosition = currentRacePosition;
                hasFinished = true;
            } else {
                ++currentLapNumber;
            }
            if (cps) cps->checkpointsForwardLap();
        } else if (!(lapFinished && freezeAtEnd)) {
            --lapsGoneBack;
            if (cps) cps->checkpointsForwardLap();
        }
    }
    const Vantor_PositionSensor* lastClosest = lastClosestSensor.get();
    if (lastClosest && lastClosest->thisPosition == st.firstPositionNumber &&
        closest.thisPosition == st.lastPositionNumber) {
        if (!(lp && lp->hasFinished && lp->freezeShownPosAtEnd)) ++lapsGoneBack;
        if (cps) cps->checkpointsBackLap();
    }
}

void Vantor_Position::considerNeighbour(Vantor_PositionSensor* s, glm::vec3 car, float behind,
                                        float ahead, float& bestLast, float& bestNext,
                                        Vantor_PositionSensor*& foundLast,
                                        Vantor_PositionSensor*& foundNext) {
    if (!s) return;
    const bool isBehind = s->thisPosition == behind;
    const bool isAhead = s->thisPosition == ahead;
    if (!isBehind && !isAhead) return;
    const float d = glm::distance(car, s->sensorPosition());
    if (isBehind && d < bestLast) {
        bestLast = d;
        foundLast = s;
    }
    if (isAhead && d < bestNext) {
        bestNext = d;
        foundNext = s;
    }
}

// Between which two sensors the car is, how far from the last to the next,
// and its place among the cars.
void Vantor_Position::placeBetweenNeighbours(float behind, float ahead) {
    Vantor_PositionSensor* candLast = nearestLast.get();
    Vantor_PositionSensor* candNext = nearestNext.get();
    Vantor_Storage* st = storageScript.get();
    if (!candLast || !candNext || !st) {
        nr::gameLog(kNoNeighbours);
        return;
    }
    const glm::vec3 car = object().position();
    const float d1 = glm::distance(car, candLast->sensorPosition());
    const float d2 = glm::distance(car, candNext->sensorPosition());
    Vantor_PositionSensor* closestNow = closestSensor.get();
    if (d1 < d2) {
        nextPosition = currentNearestPosition;
        lastPosition = behind;
        passedSensor_ = candLast;
    } else if (d1 > d2) {
        nextPosition = ahead;
        lastPosition = currentNearestPosition;
        passedSensor_ = closestNow ? closestNow : candLast;
    } else {
        nextPosition = currentNearestPosition;
        lastPosition = currentNearestPosition;
        passedSensor_ = closestNow ? closestNow : candLast;
    }
    const float a = glm::distance(candNext->sensorPosition(), candLast->sensorPosition());
    const float b = d2;
    if (a > 0.f) {
        const bool sprintEnd =
            st->isPointToPoint && closestNow && closestNow->isLast && !closestNow->isFirst;
        percentageDist = sprintEnd ? b / a : (a - b) / a;
    } else {
        // Neighbours in one place (a one-sensor track): no fraction.
        percentageDist = 0.f;
    }
    int carsAhead = 0;
    if (countCarsAhead(*st, carsAhead)) currentRacePosition = carsAhead;
    ++cycles_;
}

// One cycle over a few frames: the closest sensor (scanned in slices), the
// progress and laps, the neighbours on either side (scanned in slices), then
// the fraction between them and the place.
nr::Routine Vantor_Position::UpdateMethod() {
    for (;;) {
        // ---- step A: start of a cycle ----
        thisCheckpoints = component<Vantor_Checkpoints>();
        useCheckpoints = bool(thisCheckpoints);
        if (rankingHeld()) {
            hasFinishedLastFrame = hasFinished;
            co_await nr::nextFrame();
            continue;
        }

        if (findStorage()) {
            // Closest active sensor, in three slices.
            bool anyActive = false;
            float best = kInf;
            glm::vec3 car = object().position();
            for (std::size_t k = 0;;) {
                Vantor_Storage* st = storageScript.get();
                if (!st || k >= st->allPositionSensors.size()) break;
                // Nothing in a slice can change the storage or its list, so
                // both are read once per slice; the handle is set once too.
                const auto& sensors = st->allPositionSensors;
                const std::size_t last = sliceLast(k, sensors.size());
                Vantor_PositionSensor* found = nullptr;
                for (; k <= last; ++k)
                    considerClosest(sensors[k].get(), car, best, anyActive, found);
                if (found) closestSensor = found;
                if (sliceEnd(last, sensors.size())) {
                    co_await nr::nextFrame();
                    car = object().position();
                }
            }
            co_await nr::nextFrame();

            // ---- step B: progress and laps ----
            const Vantor_Storage* st = storageScript.get();
            const Vantor_PositionSensor* closest = closestSensor.get();
            if (!anyActive || !closest) nr::gameLog(kNoActiveSensor);
            if (anyActive && closest && st) {
                takeNearestPosition(*closest);
                if (useLaps) countLaps(*st, *closest);

                // Neighbour scan over every sensor, active or not.
                const float behind =
                    closest->isFirst ? st->lastPositionNumber : closest->lastPosition;
                const float ahead =
                    closest->isLast ? st->firstPositionNumber : closest->nextPosition;
                float bestLast = kInf, bestNext = kInf;
                nearestLast.reset();
                nearestNext.reset();
                car = object().position();
                for (std::size_t k = 0;;) {
                    Vantor_Storage* s2 = storageScript.get();
                    if (!s2 || k >= s2->allPositionSensors.size()) break;
                    const auto& sensors = s2->allPositionSensors;
                    const std::size_t last = sliceLast(k, sensors.size());
                    Vantor_PositionSensor* foundLast = nullptr;
                    Vantor_PositionSensor* foundNext = nullptr;
                    for (; k <= last; ++k)
                        considerNeighbour(sensors[k].get(), car, behind, ahead, bestLast, bestNext,
                                          foundLast, foundNext);
                    if (foundLast) nearestLast = foundLast;
                    if (foundNext) nearestNext = foundNext;
                    if (sliceEnd(last, sensors.size())) {
                        co_await nr::nextFrame();
                        car = object().position();
                    }
                }
                co_await nr::nextFrame();

                // ---- step C: fraction and place ----
                placeBetweenNeighbours(behind, ahead);
            }
        }

        // ---- step E: end of a cycle ----
        lastFrameNearestPosition = currentNearestPosition;
        lastClosestSensor = closestSensor;
        hasFinishedLastFrame = hasFinished;
        co_await nr::nextFrame();
    }
}

bool Vantor_Position::countCarsAhead(const Vantor_Storage& storage, int& ahead) const {
    bool tie = false;
    ahead = 0;
    const auto byProgress = [&](const Vantor_Position& o) {
        if (currentNearestPosition < o.currentNearestPosition) return true;
        if (currentNearestPosition > o.currentNearestPosition) return false;
        if (percentageDist < o.percentageDist) return true;
        if (percentageDist == o.percentageDist) {
            tie = true;
            return true;
        }
        return false;
    };
    for (const auto& h : storage.positionScript) {
        const Vantor_Position* o = h.get();
        if (!o || o == this) continue;
        bool isAhead;
        if (!useLaps) {
            isAhead = byProgress(*o);
        } else if (hasFinished && !o->hasFinished) {
            isAhead = false;
        } else if (!hasFinishedLastFrame && o->hasFinished) {
            isAhead = true;
        } else {
            const int mine = effectiveLap();
            const int theirs = o->effectiveLap();
            if (theirs > mine)
                isAhead = true;
            else if (theirs < mine)
                isAhead = false;
            else
                isAhead = byProgress(*o);
        }
        if (isAhead) ++ahead;
    }
    return !tie;
}

}  // namespace nitro
