// Recovery of a car: a rotation reset levels the car on its heading and lifts
// it by one unit; a position reset puts it back on the track it is racing, at
// the last position sensor it passed, facing along the track. A car without a
// ranking component (or before its ranking has found a sensor) goes to
// spawnPos facing spawnRot instead. The position reset runs by itself when
// the car falls below fallLimit.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/engine.h"

namespace nitro {

class VehicleDebug : public nr::Component {
  public:
    glm::vec3 spawnPos{0.f};            // fallback place of a position reset, world
    glm::vec3 spawnRot{0.f, 0.f, 1.f};  // fallback facing of a position reset
    float fallLimit = -10.f;            // world height below which the car is reset
    float trackLift = 1.f;              // metres above the sensor a reset car is put

    void update() override;
    // The in-race reset button: starts a rotation reset.
    void Reset();

    // Where a position reset puts the car now and the way it faces.
    struct Pose {
        glm::vec3 position{0.f};
        glm::vec3 forward{0.f, 0.f, 1.f};
        bool onTrack = false;  // from the ranking, not the fallback
    };
    Pose resetPose() const;

  private:
    nr::Routine ResetRotation();
    nr::Routine ResetPosition();
};

}  // namespace nitro
