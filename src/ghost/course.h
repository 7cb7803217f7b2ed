// The race course as the ghost and the split times see it: how far along the
// race a car is, in metres from the player's grid slot, and where the splits
// are. The race scene fills it from the level's track; it knows nothing of
// how the track is built, only how to find the nearest centreline point.
#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ghost/ghost_run.h"

namespace nitro::ghost {

struct Course {
    struct Nearest {
        float distanceM = 0.f;  // along the centreline, 0..lapLengthM
        float lateralM = 0.f;   // signed distance from it
    };
    // The nearest centreline point to a world position; with a hint (>= 0)
    // only the stretch around that distance is searched.
    std::function<Nearest(glm::vec3 position, float hintM)> nearest;
    float lapLengthM = 0.f;   // m, the centreline's length
    bool loop = true;         // a closed circuit (distances wrap) or a sprint
    float widthM = 14.f;      // m, road width: a point farther off than this is searched for anew
    float startAtM = 0.f;     // m along the centreline of the player's grid slot
    float raceLengthM = 0.f;  // m from the grid slot to the finish, every lap counted
    std::vector<float> splitsM;  // race distances of the splits, ascending, within (0, raceLengthM)

    // The race distance from the start to a centreline distance ahead of it
    // on the given lap (0 = the lap the race starts on).
    float raceDistanceOf(float atM, int lap = 0) const;
};

// Race distances of splits given as fractions (0..1) of the whole race.
std::vector<float> splitsFromFractions(const Course& course, const std::vector<float>& fractions);

// Follows one car along the course: each position seen adds the distance
// covered since the last, so laps add up and going backwards subtracts.
class CourseProgress {
  public:
    explicit CourseProgress(const Course& course);

    // The race distance at this position, m from the start.
    float update(glm::vec3 position);
    float distanceM() const { return progress_; }

  private:
    const Course* course_;
    float lastAtM_ = 0.f;
    float progress_ = 0.f;
};

// Finds when a car moving along the course passes each split. Feed it the
// car's positions in race time order; a split is passed once, the first time
// the car's race distance reaches it, at a time interpolated between the two
// positions around it.
class SplitWatch {
  public:
    explicit SplitWatch(const Course& course);

    // Returns the indices of the splits passed since the last call.
    std::vector<int> update(float raceTimeS, glm::vec3 position);
    // When each split was passed; empty until then.
    const std::vector<std::optional<float>>& times() const { return times_; }
    int next() const { return next_; }

  private:
    const Course* course_;
    CourseProgress progress_;
    std::vector<std::optional<float>> times_;
    int next_ = 0;
    bool have_ = false;
    float lastT_ = 0.f, lastD_ = 0.f;
};

// When a recorded run passed each split (nullopt for a split it never reached).
std::vector<std::optional<float>> runSplitTimes(const Course& course, const GhostRun& run);

// The gap shown at a split, player's time minus the ghost's: "−1.24" in green
// (ahead, with the minus sign U+2212), "+0.80" in red (behind), "0.00" in
// white when level to the hundredth; as rich text for the HUD.
std::string splitGapText(float gapS);
// The same without colour tags.
std::string splitGapPlain(float gapS);

}  // namespace nitro::ghost
