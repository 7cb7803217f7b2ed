/*
 * Works out each car's place by matching it to numbered sensors laid along the course. Every car
 * runs its own endless routine, which spreads a cycle over several frames: closest sensor,
 * progress and laps, the two neighbouring sensors, then the fraction between them and a count of
 * the cars ahead. The storage holds what the cars share: the sensor list, its lowest and highest
 * numbers, the list of cars, and an index built on demand to speed up the scans. Cars read each
 * other's latest values directly, so these may stem from different moments of their cycles.
 */
#include "race/track_ranking.h"

#include <algorithm>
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
    // With 9 sensors the slices are 0-3, 4-6 and 7-8. This must agree with sliceEnd, since the
    // index builds one tree per slice and the scans ask for exactly these ranges.
    if (k <= count / 3) return count / 3;
    if (k <= (2 * count) / 3) return (2 * count) / 3;
    return count - 1;
}

}  // namespace

// ---- sensors -------------------------------------------------------------------

void Vantor_PositionSensor::refreshPosition() {
    const glm::vec3 p = object().position();
    // Only a real move raises the generation; index() compares it to decide whether its trees are
    // still valid.
    if (p != position_) ++generation_;
    position_ = p;
}

// ---- the storage's index of its sensors -----------------------------------------

// For each slice of the closest-sensor scan a k-d tree of its sensors; for the
// neighbour scan the sensors by number. Both answer as the linear scans do:
// distances are computed by the same expression, ties go to the earlier
// sensor in the list, and a subtree is passed over only when it is farther
// than the best distance by a margin wider than any rounding.
struct Vantor_Storage::SensorIndex {
    struct Node {
        glm::vec3 p{0.f};
        std::uint32_t index = 0;  // in the list
        int axis = 0;
        glm::vec3 lo{0.f}, hi{0.f};  // bounds of the sensors of the range this node is the root of
    };
    struct Slice {
        std::size_t lo = 0, hi = 0;
        std::vector<Node> nodes;  // a tree in place: each range's middle is its root
    };
    std::vector<const Vantor_PositionSensor*> sensors;  // the list when built
    std::vector<float> numbers;
    std::uint64_t generation = 0;
    // Together with the size this reveals a list that has grown or been reallocated. An entry
    // replaced in place changes neither, so refreshNumbers has to be called after such an edit.
    const void* listData = nullptr;  // where the list's handles were when built
    bool built = false;
    // Cleared when a sensor has a non-finite position, because the bounds and plane tests mean
    // nothing with NaN or infinity. The lookup by number goes on working.
    bool usable = false;  // false: every call scans the list
    std::vector<Slice> slices;
    std::vector<std::pair<float, std::uint32_t>> byNumber;  // ascending, index second

    using List = std::vector<nr::Handle<Vantor_PositionSensor>>;

    void build(const List& list) {
        sensors.assign(list.size(), nullptr);
        numbers.assign(list.size(), 0.f);
        slices.clear();
        byNumber.clear();
        generation = Vantor_PositionSensor::positionGeneration();
        usable = true;
        for (std::size_t k = 0; k < list.size(); ++k) {
            const Vantor_PositionSensor* s = list[k].get();
            sensors[k] = s;
            // An empty entry keeps its slot, so that indices here and in the list stay the same,
            // but it enters neither a tree nor the number table.
            if (!s) continue;
            numbers[k] = s->thisPosition;
            const glm::vec3 p = s->sensorPosition();
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) usable = false;
            // NaN would break the ordering that the sort relies on, and it could not equal a
            // number looked up anyway.
            if (!std::isnan(s->thisPosition))
                byNumber.emplace_back(s->thisPosition, std::uint32_t(k));
        }
        // Pairs with the same number end up in list order, so a strict "nearer than" test while
        // walking them leaves a tie with the earlier sensor.
        std::sort(byNumber.begin(), byNumber.end());
        const std::size_t n = list.size();
        for (std::size_t k = 0; k < n;) {
            Slice sl;
            sl.lo = k;
            sl.hi = sliceLast(k, n);
            for (std::size_t i = sl.lo; i <= sl.hi; ++i)
                if (sensors[i])
                    sl.nodes.push_back({sensors[i]->sensorPosition(), std::uint32_t(i), 0});
            buildTree(sl.nodes, 0, sl.nodes.size());
            k = sl.hi + 1;
            slices.push_back(std::move(sl));
        }
    }

    // Arranges the half-open range [b, e) as a tree without child pointers: the middle element is
    // the root and the two halves are its subtrees. A range of 5 starting at 0 has its root at 2
    // and the subtrees [0, 2) and [3, 5). search() must compute the middle in the same way.
    static void buildTree(std::vector<Node>& nodes, std::size_t b, std::size_t e) {
        if (e <= b) return;
        if (e - b == 1) {
            nodes[b].lo = nodes[b].hi = nodes[b].p;
            return;
        }
        glm::vec3 lo = nodes[b].p, hi = nodes[b].p;
        for (std::size_t i = b; i < e; ++i) {
            lo = glm::min(lo, nodes[i].p);
            hi = glm::max(hi, nodes[i].p);
        }
        // Splitting along the widest extent keeps the parts compact, so that more of them can be
        // passed over.
        const glm::vec3 spread = hi - lo;
        const int axis =
            spread.x >= spread.y ? (spread.x >= spread.z ? 0 : 2) : (spread.y >= spread.z ? 1 : 2);
        const std::size_t mid = b + (e - b) / 2;
        std::nth_element(nodes.begin() + std::ptrdiff_t(b), nodes.begin() + std::ptrdiff_t(mid),
                         nodes.begin() + std::ptrdiff_t(e), [axis](const Node& x, const Node& y) {
                             if (x.p[axis] != y.p[axis]) return x.p[axis] < y.p[axis];
                             return x.index < y.index;
                         });
        // Set only after nth_element, which moves nodes about: the axis and the bounds belong to
        // whichever node ended up in the middle.
        nodes[mid].axis = axis;
        nodes[mid].lo = lo;
        nodes[mid].hi = hi;
        buildTree(nodes, b, mid);
        buildTree(nodes, mid + 1, e);
    }

    // Matches only the exact ranges made by build(); for any other range the null result sends the
    // caller to the linear scan.
    const Slice* slice(std::size_t lo, std::size_t hi) const {
        for (const Slice& sl : slices)
            if (sl.lo == lo && sl.hi == hi) return &sl;
        return nullptr;
    }

    // State of one slice's search. The best distance and the active flag refer to the caller's
    // variables and so carry over from slice to slice, while found and foundIndex start empty for
    // each one.
    struct Closest {
        const List& list;
        glm::vec3 car;
        float& best;
        bool& anyActive;
        Vantor_PositionSensor* found = nullptr;
        std::uint32_t foundIndex = 0;
    };

    // Is every sensor within the bounds farther from the car than the best
    // distance, by more than any rounding (the margin of the plane test)?
    static bool beyond(const Node& root, const Closest& q) {
        // Per axis, the gap between the car and the box, or 0 when the car is within its extent.
        // With a box from x = 10 to 20 and the car at x = 4 the gap is 6.
        const glm::vec3 d = glm::max(glm::max(root.lo - q.car, q.car - root.hi), glm::vec3(0.f));
        // A best distance of 100 gives a reach of 100.011. While nothing has been found the reach
        // is infinite, so no subtree is dropped.
        const float reach = q.best * 1.0001f + 1e-3f;
        return glm::dot(d, d) > reach * reach;
    }

    // Recurses into the side of the splitting plane the car is on and loops over the other side,
    // which is visited only if it could still hold something as near as the best.
    static void search(const std::vector<Node>& nodes, std::size_t b, std::size_t e, Closest& q) {
        while (b < e) {
            const std::size_t mid = b + (e - b) / 2;
            const Node& node = nodes[mid];
            // A far slice: its sensors' bounds alone rule most of it out.
            if (beyond(node, q)) return;
            if (Vantor_PositionSensor* s = q.list[node.index].get();
                s && s->object().activeInHierarchy()) {
                // Activity is read from the live object and not kept in the tree, because
                // switching a sensor on or off does not raise the generation. Skipping subtrees
                // cannot hide the only active sensor: that needs a finite best distance, which an
                // active sensor must have set before.
                q.anyActive = true;
                const float d = glm::distance(q.car, s->sensorPosition());
                // On equal distances the lower list index wins within the slice. If the best came
                // from an earlier slice, found is still null and that sensor stays, as it comes
                // earlier in the list.
                if (d < q.best || (d == q.best && q.found && node.index < q.foundIndex)) {
                    q.best = d;
                    q.found = s;
                    q.foundIndex = node.index;
                }
            }
            if (e - b == 1) return;
            // With the car at x = 4 and the node at x = 10 the difference is -6, so the lower half
            // is searched first; the upper half follows only if the best distance is still about 6
            // or more.
            const float diff = q.car[node.axis] - node.p[node.axis];
            const bool leftFirst = diff < 0.f;
            if (leftFirst)
                search(nodes, b, mid, q);
            else
                search(nodes, mid + 1, e, q);
            // The plane's distance is a lower bound of the distances beyond it.
            if (!(std::fabs(diff) <= q.best * 1.0001f + 1e-3f)) return;
            if (leftFirst)
                b = mid + 1;
            else
                e = mid;
        }
    }
};

// Returns the index, rebuilding it first when it is stale. The cars share one index per storage,
// so a single rebuild serves them all until a sensor moves or the list changes.
const Vantor_Storage::SensorIndex& Vantor_Storage::index() const {
    if (!index_) index_ = std::make_shared<SensorIndex>();
    SensorIndex& ix = *index_;
    const bool fresh = ix.built && ix.sensors.size() == allPositionSensors.size() &&
                       ix.listData == static_cast<const void*>(allPositionSensors.data()) &&
                       ix.generation == Vantor_PositionSensor::positionGeneration();
    if (!fresh) {
        ix.build(allPositionSensors);
        ix.listData = allPositionSensors.data();
        ix.built = true;
    }
    return ix;
}

// Finds the closest active sensor within lo..hi, both inclusive. best and anyActive are updated in
// place, so the caller passes the same variables for each slice; found is written only when this
// slice beats the best so far.
void Vantor_Storage::closestInRange(std::size_t lo, std::size_t hi, glm::vec3 car, float& best,
                                    bool& anyActive, Vantor_PositionSensor*& found) const {
    const SensorIndex& ix = index();
    const SensorIndex::Slice* sl = ix.usable ? ix.slice(lo, hi) : nullptr;
    const bool finiteCar = std::isfinite(car.x) && std::isfinite(car.y) && std::isfinite(car.z);
    // The linear scan gives the same answer for cases the tree cannot handle: an unknown range, or
    // a non-finite position of a sensor or the car.
    if (!sl || !finiteCar) {
        for (std::size_t k = lo; k <= hi && k < allPositionSensors.size(); ++k) {
            Vantor_PositionSensor* s = allPositionSensors[k].get();
            if (!s || !s->object().activeInHierarchy()) continue;
            anyActive = true;
            const float d = glm::distance(car, s->sensorPosition());
            if (d < best) {
                best = d;
                found = s;
            }
        }
        return;
    }
    SensorIndex::Closest q{allPositionSensors, car, best, anyActive};
    SensorIndex::search(sl->nodes, 0, sl->nodes.size(), q);
    if (q.found) found = q.found;
}

// Looks for the nearest sensor numbered behind and the nearest numbered ahead within lo..hi.
// Several sensors may share a number, for instance on parallel branches, and then the distance to
// the car decides. Inactive sensors count here too.
void Vantor_Storage::neighboursInRange(std::size_t lo, std::size_t hi, glm::vec3 car, float behind,
                                       float ahead, float& bestLast, float& bestNext,
                                       Vantor_PositionSensor*& foundLast,
                                       Vantor_PositionSensor*& foundNext) const {
    const SensorIndex& ix = index();
    const auto nearestNumbered = [&](float number, float& best, Vantor_PositionSensor*& found) {
        // Jumps to the first entry with this number and walks the run of equal ones. For the
        // numbers 0, 1, 1, 2 and a search for 1, only the second and third entries are visited.
        const auto first = std::lower_bound(
            ix.byNumber.begin(), ix.byNumber.end(), number,
            [](const std::pair<float, std::uint32_t>& e, float v) { return e.first < v; });
        for (auto it = first; it != ix.byNumber.end() && it->first == number; ++it) {
            // Leaves sensors of other slices to their own frame, when they are measured from the
            // car's position at that time.
            if (it->second < lo || it->second > hi) continue;
            Vantor_PositionSensor* s = allPositionSensors[it->second].get();
            if (!s) continue;
            const float d = glm::distance(car, s->sensorPosition());
            if (d < best) {
                best = d;
                found = s;
            }
        }
    };
    nearestNumbered(behind, bestLast, foundLast);
    nearestNumbered(ahead, bestNext, foundNext);
}

// ---- storage -------------------------------------------------------------------

void Vantor_Storage::start() {
    refreshNumbers();
}

void Vantor_Storage::refreshNumbers() {
    // Forces a rebuild, since changed numbers or entries replaced in place do not show in the
    // checks index() makes.
    if (index_) index_->built = false;
    // Starting from opposite infinities lets the first live sensor set both ends. With no live
    // sensor they stay at +infinity and -infinity.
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
            // In a sprint of 4 points the last sensor has no next one, so it takes the direction
            // from point 2 to point 3; on a loop it faces point 0.
            const glm::vec3 from = (i + 1 < n || loop) ? points[i] : points[i - 1];
            const glm::vec3 to = (i + 1 < n) ? points[i + 1] : (loop ? points[0] : points[i]);
            glm::vec3 d = to - from;
            // Dropping the height leaves a pure turn about the vertical axis. Points that coincide
            // or lie straight above each other keep the default +z direction, since a zero vector
            // cannot be normalized.
            d.y = 0.f;
            if (glm::length(d) > 1e-6f) dir = glm::normalize(d);
        }
        const float yaw = std::atan2(dir.x, dir.z);
        o->setPositionAndRotation(points[i], glm::angleAxis(yaw, glm::vec3(0.f, 1.f, 0.f)));
        auto* s = o->addComponent<Vantor_PositionSensor>();
        s->thisPosition = static_cast<float>(i);
        s->isFirst = i == 0;
        s->isLast = i == n - 1;
        // For 4 points on a loop, sensor 0 gets 3 as its last and sensor 3 gets 0 as its next. In
        // a sprint the ends refer to themselves: 0 and 3.
        s->lastPosition = static_cast<float>(i > 0 ? i - 1 : (loop ? n - 1 : 0));
        s->nextPosition = static_cast<float>(i + 1 < n ? i + 1 : (loop ? 0 : i));
        // Comes after the object has been placed, so that the stored position is the final one.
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
    // Seeds the lap count, which from here on is kept by the position component; this class only
    // reads it back.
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
    // Set again every frame, so lap counting also switches on when the position component turned
    // up later or started before this one was attached.
    posScript->useLaps = true;
    posScript->lapScript = this;
}

void Vantor_Lap::raceFinished() {
    // Marks only the lap counter as finished. The position component's own flag stays as it is,
    // but its ranking stops if freezeShownPosAtEnd is set.
    hasFinished = true;
    if (posScript) finishedRacePosition = posScript->currentRacePosition;
}

int Vantor_Lap::currentLapNumber() const {
    return posScript ? posScript->effectiveLap() : 0;
}
int Vantor_Lap::maxLapNumber() const {
    // The plain count, which countLaps only ever raises; laps driven backwards are kept apart in
    // lapsGoneBack.
    return posScript ? posScript->currentLapNumber : 0;
}
int Vantor_Lap::lapsGoneBack() const {
    return posScript ? posScript->lapsGoneBack : 0;
}

// ---- position ------------------------------------------------------------------

void Vantor_Position::start() {
    thisScipt = this;
    // The result may be ignored here, because the routine calls this again in each cycle and so
    // picks up a storage created later.
    findStorage();
    lapScript = component<Vantor_Lap>();
    useLaps = bool(lapScript);
    thisCheckpoints = component<Vantor_Checkpoints>();
    useCheckpoints = bool(thisCheckpoints);
    routine_ = startRoutine(UpdateMethod());
}

// Does nothing before start() has run; otherwise start() would launch a second routine beside this
// one.
void Vantor_Position::onEnable() {
    // Hiding the car ends the routine; a car shown again (after a pause) goes
    // on ranking from a fresh cycle with the values it had.
    if (started() && !engine().scheduler().isRunning(routine_))
        routine_ = startRoutine(UpdateMethod());
}

bool Vantor_Position::findStorage() {
    // The search by name runs only while the handle is empty, so repeated calls are cheap once the
    // storage is known. A failure is logged on each call.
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
    // A finished car is held only when its lap counter asks for that; without freezeShownPosAtEnd
    // it goes on being ranked after the finish.
    return freezeRacePos || (useLaps && lap && lap->freezeShownPosAtEnd && lap->hasFinished);
}

void Vantor_Position::takeNearestPosition(const Vantor_PositionSensor& closest) {
    currentNearestPosition = closest.thisPosition;
    currentNearestPositionUnlimited = closest.thisPosition;
    Vantor_Checkpoints* cps = useCheckpoints ? thisCheckpoints.get() : nullptr;
    // Progress may not run ahead of the checkpoints. With the closest sensor at 7 and a limit of 5
    // the car counts as being at 5, the unlimited value stays 7, and the fraction is 0 until the
    // neighbours are measured.
    if (cps && currentNearestPosition > cps->limitedPosition) {
        currentNearestPosition = cps->limitedPosition;
        percentageDist = 0.f;
    }
}

// A crossing from the last sensor to the first is a lap forward (or one gone
// back made good again); from the first to the last, a lap gone back.
void Vantor_Position::countLaps(const Vantor_Storage& st, const Vantor_PositionSensor& closest) {
    // The first pass has no earlier sensor to compare with, so a car that starts near the line
    // would otherwise risk a false lap.
    if (isFirstFrame) {
        isFirstFrame = false;
        return;
    }
    Vantor_Checkpoints* cps = useCheckpoints ? thisCheckpoints.get() : nullptr;
    Vantor_Lap* lp = lapScript.get();
    const bool hasEnd = lp && lp->hasEnd;
    const bool freezeAtEnd = lp && lp->freezeShownPosAtEnd;
    const bool lapFinished = lp && lp->hasFinished;
    // Uses the limited progress, so a car held back by its checkpoints does not reach the last
    // number. With sensors 0 to 9, a change from 9 to 0 between two cycles is a crossing; the
    // checkpoints are asked only then.
    if (lastFrameNearestPosition == st.lastPositionNumber &&
        currentNearestPosition == st.firstPositionNumber && (!cps || cps->CheckCanGoForwardLap())) {
        // Only a car with no laps to make good gains one. On lap 2, backing over the line sets
        // lapsGoneBack to 1, the next forward crossing brings it back to 0, and only the one after
        // that starts lap 3.
        if (lapsGoneBack == 0) {
            if (hasEnd && effectiveLap() == lp->lastLap) {
                // With the freeze set, the count stays at the last lap instead of going one past
                // it.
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
    // Compares the sensors' own numbers, not the limited progress, so backing over the line is
    // noticed even while checkpoints hold the progress down.
    const Vantor_PositionSensor* lastClosest = lastClosestSensor.get();
    if (lastClosest && lastClosest->thisPosition == st.firstPositionNumber &&
        closest.thisPosition == st.lastPositionNumber) {
        if (!(lp && lp->hasFinished && lp->freezeShownPosAtEnd)) ++lapsGoneBack;
        if (cps) cps->checkpointsBackLap();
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
    // The nearer neighbour tells which side of the closest sensor the car is on. With 5 closest, 4
    // at 8 units and 6 at 12, the car is between 4 and 5; with the distances swapped it is between
    // 5 and 6.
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
        // At the end of a sprint the "next" sensor is the first of the course, which lies behind
        // the car. There the distance from it serves as the measure, growing as the car moves away
        // from the start. Elsewhere, neighbours 20 apart with the next one 5 away give (20 - 5) /
        // 20 = 0.75.
        const bool sprintEnd =
            st->isPointToPoint && closestNow && closestNow->isLast && !closestNow->isFirst;
        percentageDist = sprintEnd ? b / a : (a - b) / a;
    } else {
        // Neighbours in one place (a one-sensor track): no fraction.
        percentageDist = 0.f;
    }
    int carsAhead = 0;
    // On a tie the old place is kept, so two cars level with each other do not swap places or both
    // drop back. The leader's place is 0.
    if (countCarsAhead(*st, carsAhead)) currentRacePosition = carsAhead;
    ++cycles_;
}

// One cycle over a few frames: the closest sensor (scanned in slices), the
// progress and laps, the neighbours on either side (scanned in slices), then
// the fraction between them and the place.
nr::Routine Vantor_Position::UpdateMethod() {
    // With 9 sensors a full cycle takes 7 frames: three for each scan and one at the end.
    for (;;) {
        // ---- step A: start of a cycle ----
        thisCheckpoints = component<Vantor_Checkpoints>();
        useCheckpoints = bool(thisCheckpoints);
        if (rankingHeld()) {
            hasFinishedLastFrame = hasFinished;
            // This wait is essential: without it a held car would loop forever within one frame.
            co_await nr::nextFrame();
            continue;
        }

        if (findStorage()) {
            // Closest active sensor, in three slices.
            bool anyActive = false;
            float best = kInf;
            glm::vec3 car = object().position();
            for (std::size_t k = 0;;) {
                // Fetched again after every pause, because the storage or its list may have
                // changed while other code ran.
                Vantor_Storage* st = storageScript.get();
                if (!st || k >= st->allPositionSensors.size()) break;
                // Nothing in a slice can change the storage or its list, so
                // both are read once per slice; the handle is set once too.
                const auto& sensors = st->allPositionSensors;
                const std::size_t last = sliceLast(k, sensors.size());
                Vantor_PositionSensor* found = nullptr;
                st->closestInRange(k, last, car, best, anyActive, found);
                k = last + 1;
                // Replaced only by a slice that found something nearer, so the last slice to write
                // holds the overall closest sensor.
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
                // Past either end the search wraps around: with numbers 0 to 9 and sensor 0
                // closest, behind is 9 and ahead is 1. Both are copied as plain numbers, so the
                // sensor itself is not needed after the pauses below.
                const float ahead =
                    closest->isLast ? st->firstPositionNumber : closest->nextPosition;
                float bestLast = kInf, bestNext = kInf;
                // Emptied first, so that a neighbour missing in this cycle is reported instead of
                // last cycle's being reused.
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
                    s2->neighboursInRange(k, last, car, behind, ahead, bestLast, bestNext,
                                          foundLast, foundNext);
                    k = last + 1;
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
        // These copies must come after countLaps and countCarsAhead, which compare this cycle with
        // the one before.
        lastClosestSensor = closestSensor;
        hasFinishedLastFrame = hasFinished;
        co_await nr::nextFrame();
    }
}

// Counts the cars ahead of this one into ahead and returns false if a car is exactly level, in
// which case the count is not to be used.
bool Vantor_Position::countCarsAhead(const Vantor_Storage& storage, int& ahead) const {
    bool tie = false;
    ahead = 0;
    const auto byProgress = [&](const Vantor_Position& o) {
        // The sensor number decides first, then the fraction: at sensor 5, 0.7 is ahead of 0.4.
        // Exact equality counts as ahead but also sets the tie flag.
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
            // A finished car stays in front of those still racing, whatever their sensor numbers
            // say.
            isAhead = false;
        } else if (!hasFinishedLastFrame && o->hasFinished) {
            // In the cycle in which this car finishes, its flag from the last cycle is still
            // false, so cars already finished stay ahead of it.
            isAhead = true;
        } else {
            // Laps outweigh sensors: a car on lap 2 at sensor 1 is ahead of one on lap 1 at sensor
            // 9.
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
