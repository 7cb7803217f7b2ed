// MinimapWidget: the small top-down map in a corner of the race screen, centred
// on its target (the player's car once the race starts). The renderer draws
// the map and the car markers from this state; mapPoint() is where a world
// point lands on it.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/object.h"

namespace nr {

class MinimapWidget : public Component {
  public:
    // Screen area: x, y, width, height in 0..1 of the window from the top left.
    glm::vec4 screenRect{0.015f, 0.60f, 0.22f, 0.38f};
    float viewRadiusM = 120.f;     // world distance from the centre to the map's edge
    bool rotateWithTarget = true;  // the target's heading points up on the map
    glm::vec4 playerColor{0.2f, 0.9f, 1.f, 1.f};
    glm::vec4 opponentColor{1.f, 0.3f, 0.25f, 1.f};

    void setTarget(Object* target) { target_ = target; }
    Object* target() const { return target_.get(); }

    // Map coordinates of a world point: (0, 0) at the target, ±1 at the edge,
    // +x right and +y up on the map. (0, 0) while there is no target.
    glm::vec2 mapPoint(glm::vec3 world) const;
    // Whether a world point falls inside the round map.
    bool onMap(glm::vec3 world) const;

  private:
    Handle<Object> target_;
};

}  // namespace nr
