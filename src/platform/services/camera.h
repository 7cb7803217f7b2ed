// Camera: what a view looks through. The renderer draws every enabled camera
// on an active object, lowest depth first; the view is the object's world pose
// looking along its +Z with +Y up.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/object.h"

namespace nr {

class Camera : public Component {
  public:
    float fieldOfViewDeg = 60.f;  // vertical, degrees, 1..179
    float nearClip = 0.3f;        // metres
    float farClip = 1000.f;       // metres; weaker devices shorten it
    int depth = 0;                // drawing order between cameras, lower first
    // Part of the window drawn into: x, y, width, height in 0..1 from the top left.
    glm::vec4 viewport{0.f, 0.f, 1.f, 1.f};
    glm::vec4 clearColor{0.f, 0.f, 0.f, 1.f};
    bool orthographic = false;
    float orthographicHalfHeight = 50.f;  // metres, when orthographic

    // World to view space: x right, y up, looking down -Z, as OpenGL wants it.
    glm::mat4 viewMatrix() const;
    // aspect = width / height of the drawn area.
    glm::mat4 projectionMatrix(float aspect) const;
};

}  // namespace nr
