// The top-down map camera over the current vehicle, turning with its heading,
// and the scene-wide note of which vehicle that is.
#pragma once

#include "platform/core/engine.h"

namespace nitro {

// The vehicle the map follows: the spawner sets it to the player's car.
struct CurrentVehicle {
    static inline nr::Handle<nr::Object> object;
};

class MiniMap : public nr::Component {
  public:
    nr::Handle<nr::Object> mapPlane;       // its height sets the camera height
    nr::Handle<nr::Object> miniMapCamera;  // the camera that is moved
    float heightAbovePlane = 25.f;

    void update() override;
};

}  // namespace nitro
