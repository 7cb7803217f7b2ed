// The types the race code shares: the race state of the race and of each car,
// the look of a level and the record of one opponent slot.
#pragma once

#include <cstdint>

#include "platform/core/engine.h"
#include "platform/core/handle.h"

namespace nitro {

// The state of the race as a whole (RaceManager) and of each car (Racer).
enum class RaceState : std::int32_t {
    NotStarted = 0,  // spawned, waiting for the countdown
    Racing = 1,      // race running
    Finished = 2,    // race over (for a racer: crossed the finish)
};

// Which environment object of the gameplay controller a level switches on.
enum class EnvironmentType : std::int32_t { City = 0, Desert = 1, Tokyo = 2, Winter = 3 };

// One opponent slot of a level, filled from the level data.
struct Opponent {
    float initialSpeed = 1.f;               // pace factor at the start, also the cruising pace
    float minSpeed = 0.4f;                  // pace factor when far ahead of the player
    float maxSpeed = 1.f;                   // pace factor when level with or behind the player
    nr::Handle<nr::Object> aiTarget;        // what the opponent's AIDriver follows (its path)
    nr::Handle<nr::Object> spawnTransform;  // start position and rotation
    nr::ObjectTemplate carTemplate;         // written by the gameplay controller before spawning
};

}  // namespace nitro
