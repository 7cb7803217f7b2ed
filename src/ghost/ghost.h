// The ghost of a race: the recorder that keeps the player's run when it sets
// a new best time, the translucent car that replays the best run (the
// player's own, else the level's shipped reference run), and the split times
// that show the gap to it at a few points along the track.
//
// All three sit on one object of the level (the race scene puts it there)
// and look at the player's car through the vehicle spawner. None of them
// touches the physics world, the race's cars, the random source or the
// results: a race runs the same with a ghost as without one.
//
// Headless, each split the player passes with a ghost to compare against
// goes to the trace as {"ev": "split", "index": i (0-based), "player": s,
// "ghost": s, "gap": s (player minus ghost; negative is ahead), "text": "−1.24"}.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ghost/course.h"
#include "ghost/ghost_run.h"
#include "platform/core/engine.h"
#include "platform/core/handle.h"
#include "platform/render/render_model.h"
#include "platform/ui/text.h"

namespace nitro {
class Racer;
}

namespace nitro::ghost {

// How long a split's gap stays on screen, real seconds.
inline constexpr double kSplitShowS = 2.0;
// The ghost car's material alpha.
inline constexpr float kGhostAlpha = 0.35f;
// The ghost fades out as it comes near the camera or the player's car (m
// between its nearest part's centre and either): gone at the first
// distance, full at the second, so it never fills the picture.
inline constexpr float kGhostGoneNearCameraM = 3.f, kGhostFullFromCameraM = 9.f;
inline constexpr float kGhostGoneNearCarM = 2.f, kGhostFullFromCarM = 6.f;
// 0 (unseen) .. 1 (kGhostAlpha) for the ghost's distances to the camera and the car.
float ghostFade(float toCameraM, float toCarM);

// The folder the player's ghosts go to: dirOverride when set, else the folder
// of the saved-progress file; empty when progress lives only in memory.
std::string ghostSaveDir(nr::Engine& engine, const std::string& dirOverride = "");

// The player's ghost files while saved progress lives only in memory
// (replays, tests): the bytes each ghost_NN.bin would hold, kept for the
// engine's life. A later race of the level reads them as it would read the
// file (the same checks, the same rounding of the poses), and a replay
// starts from the files its recording began with, so it races the ghosts
// the player raced.
class GhostMemory : public nr::System {
  public:
    std::map<int, std::vector<std::uint8_t>> files;  // by level number
};

// Records the player's car from GO to the finish at a fixed rate; when the
// finish wrote a new best time for the level, writes the run beside the save
// file as ghost_NN.bin (in GhostMemory when progress is kept in memory). A
// slower run writes nothing.
class GhostRecorder : public nr::Component {
  public:
    int levelNumber = 0;  // 1-based career number
    std::string saveDir;  // empty: beside the saved progress

    void lateUpdate() override;

    const GhostSampler& sampler() const { return sampler_; }
    // The file written at this race's finish; empty when none was.
    const std::string& savedPath() const { return savedPath_; }

  private:
    void finish(Racer& racer, nr::Object& car);

    GhostSampler sampler_;
    bool recording_ = false;
    bool done_ = false;
    std::string savedPath_;
};

// Replays the level's best run as a translucent car with no collider or body.
// It follows the run in race time (the player's race clock; on by itself once
// the player has finished), shows from GO until the ghost's own finish, and
// hides while the race is paused. The setting nr.Ghosts = 0 hides it; the run
// is still loaded, so the split times compare against it.
class GhostPlayer : public nr::Component {
  public:
    int levelNumber = 0;
    std::string saveDir;        // the player's ghosts; empty: beside the saved progress
    std::string referencePath;  // the level's shipped run
    std::shared_ptr<const Course> course;

    void onDisable() override;
    void lateUpdate() override;

    // The run being replayed; null when there is none (or it was refused).
    const GhostRun* run() const { return run_ ? &*run_ : nullptr; }
    // The run is the player's own best (false: the reference, or none).
    bool playersOwn() const { return own_; }
    // When the run passed each of the course's splits.
    const std::vector<std::optional<float>>& splitTimes() const { return splitTimes_; }
    // The translucent car; null until it is built (or with ghosts off).
    nr::Object* car() const { return car_.get(); }
    // Race time the ghost is shown at, s from GO.
    float raceTime() const { return clock_; }

  private:
    void load();
    // The run in the file, or nullopt (logged) when it is damaged, foreign or
    // does not fit this level's track.
    std::optional<GhostRun> loadChecked(const std::string& path) const;
    // The same for a file kept in GhostMemory, named in the log as name.
    std::optional<GhostRun> loadChecked(std::span<const std::uint8_t> bytes,
                                        const std::string& name) const;
    void buildCar(nr::Object& playerCar);

    std::optional<GhostRun> run_;
    bool own_ = false;
    bool loaded_ = false;
    bool show_ = true;
    std::vector<std::optional<float>> splitTimes_;
    nr::Handle<nr::Object> car_;
    struct FadedColor {
        nr::MaterialRef material;
        const char* property;
        glm::vec4 full;  // at kGhostAlpha
    };
    std::vector<FadedColor>
        colors_;  // the ghost's own materials, faded near the camera and the car
    float clock_ = 0.f;
    bool ownClock_ = false;
};

// Shows the gap to the ghost when the player passes a split, for two seconds,
// and sends it to the trace.
class SplitTimer : public nr::Component {
  public:
    std::shared_ptr<const Course> course;
    nr::Handle<GhostPlayer> ghost;
    nr::Handle<nr::Text> splitText;  // on the HUD; switched on while a gap shows

    struct Split {
        int index = 0;
        float playerS = 0.f;
        float ghostS = 0.f;
        float gapS = 0.f;
    };
    const std::vector<Split>& splits() const { return splits_; }

    void lateUpdate() override;

  private:
    std::unique_ptr<SplitWatch> watch_;
    std::vector<Split> splits_;
    double hideAt_ = -1.0;
};

}  // namespace nitro::ghost
