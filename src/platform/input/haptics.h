// Vibration requests: the game asks for a rumble, whoever owns a device that
// can shake (the window's game pads) plays it. Headless nobody drains the
// requests and nothing happens; the game's logic never reads them back.
#pragma once

#include <vector>

#include "platform/core/engine.h"

namespace nr {

struct RumbleRequest {
    float seconds = 0.4f;
    float strength = 0.75f;  // 0..1
};

class Haptics : public System {
  public:
    // Queues a rumble; non-positive or NaN lengths are dropped.
    void vibrate(float seconds = 0.4f, float strength = 0.75f);
    // The requests since the last call, in order.
    std::vector<RumbleRequest> take();

  private:
    std::vector<RumbleRequest> pending_;
};

}  // namespace nr
