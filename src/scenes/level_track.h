// The scene-side piece of a level that the race code does not describe: the
// level's data and track geometry kept on the level object (the autopilot,
// the car templates and the lap line read them). The laps themselves are
// counted by race/lap_counter.h.
#pragma once

#include <memory>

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

}  // namespace nitro::scenes
