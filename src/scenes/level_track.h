// The scene-side piece of a level that the race code does not describe: the
// level's data and track geometry kept on the level object (the autopilot,
// the car templates and the lap line read them). The laps themselves are
// counted by race/lap_counter.h.
#pragma once

#include <memory>

#include "look/world_look.h"
#include "platform/core/engine.h"
#include "scenes/game_data.h"
#include "scenes/track_geometry.h"

namespace nitro::scenes {

// On every level object, beside its RaceManager.
class LevelTrack : public nr::Component {
  public:
    std::shared_ptr<const GameContent> content;
    int levelIndex = 0;  // into content->levels

    const LevelData& level() const { return content->levels[std::size_t(levelIndex)]; }
    const TrackGeometry& geometry() const { return *level().geometry; }

    // The level of the registered race controller; null when none is.
    static LevelTrack* current();

    // Switched on with its level: puts the level's name and objective into the
    // objective dialog.
    void onEnable() override;
};

// What a level's world is built from (its track, grid, look block) at a
// graphics quality 0..3.
look::WorldRequest worldRequest(const LevelData& level, int quality);

// On every level object: builds what the level looks like beyond the road
// (look/world_look.h) once the level is on and a renderer draws the scene
// (a screenshot's renderer may come after the level switched on); headless
// it builds nothing.
class LevelLook : public nr::Component {
  public:
    void onEnable() override { tryBuild(); }
    void update() override {
        if (!built_) tryBuild();
    }
    bool built() const { return built_; }
    // Off: no level builds its world (a benchmark's comparison).
    static inline bool buildWorlds = true;

  private:
    void tryBuild();
    bool built_ = false;
};

}  // namespace nitro::scenes
