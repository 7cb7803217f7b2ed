// The stunt tuning that the game's stunt table publishes and every car's stunt
// detector reads: drift, jump and flip scoring and the boost they earn.
//
// StuntStatics holds the published values for the whole process; a later
// table overwrites them and they outlive scene loads until then. The flip
// list is shared with the table that published it, not copied.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

namespace nr {

// One flip stunt that can be detected.
struct Stunt {
    std::string name;             // shown in the stunt text; working copies are matched by it
    glm::vec3 rotationAxis{0.f};  // car-frame axis the rotation must be about
    float precision = 0.8f;       // 0..1, least |dot| of the rotation direction and the axis
    float scoreRate = 0.f;        // score per radian of progress
    float multiplier = 1.f;       // score multiplier
    float angleThreshold = 0.f;   // degrees of gathered rotation that complete the stunt
    float progress = 0.f;         // radians gathered so far; a per-car working value
    float boostAdd = 0.f;         // boost earned each time the stunt completes

    Stunt() = default;
    // A working copy: everything but progress, which starts at 0.
    Stunt(const Stunt& old)
        : name(old.name),
          rotationAxis(old.rotationAxis),
          precision(old.precision),
          scoreRate(old.scoreRate),
          multiplier(old.multiplier),
          angleThreshold(old.angleThreshold),
          progress(0.f),
          boostAdd(old.boostAdd) {}
    Stunt& operator=(const Stunt& old) {
        if (this != &old) {
            Stunt copy(old);
            *this = std::move(copy);
        }
        return *this;
    }
    Stunt(Stunt&&) = default;
    Stunt& operator=(Stunt&&) = default;
};

struct StuntStatics {
    static inline float driftScoreRate = 0.f;     // score per metre slid sideways
    static inline float driftConnectDelay = 0.f;  // s a drift may pause and still count as one
    static inline float driftBoostAdd = 0.f;      // boost per second of drifting
    static inline float jumpScoreRate = 0.f;      // score per (metre × second) of a jump
    static inline float jumpBoostAdd = 0.f;       // boost per second in the air
    static inline std::shared_ptr<std::vector<Stunt>> stunts;  // the flips; shared with the table

    // Back to nothing published (tests).
    static void clear() {
        driftScoreRate = driftConnectDelay = driftBoostAdd = jumpScoreRate = jumpBoostAdd = 0.f;
        stunts.reset();
    }
};

}  // namespace nr
