#include "platform/services/camera.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

namespace nr {

glm::mat4 Camera::viewMatrix() const {
    // The world is left-handed (+X right, +Y up, +Z forward); the view looks
    // down -Z, so the camera's forward is mirrored. Screen right stays the
    // camera's right; the mirror flips the winding of front faces.
    const Object& o = object();
    glm::mat4 camToWorld(1.f);
    camToWorld[0] = glm::vec4(o.right(), 0.f);
    camToWorld[1] = glm::vec4(o.up(), 0.f);
    camToWorld[2] = glm::vec4(-o.forward(), 0.f);
    camToWorld[3] = glm::vec4(o.position(), 1.f);
    return glm::inverse(camToWorld);
}

glm::mat4 Camera::projectionMatrix(float aspect) const {
    const float a = aspect > 1e-6f ? aspect : 1.f;
    const float n = std::max(nearClip, 1e-4f);
    const float f = std::max(farClip, n + 1e-3f);
    if (orthographic) {
        const float h = std::max(orthographicHalfHeight, 1e-4f);
        return glm::orthoRH_NO(-h * a, h * a, -h, h, n, f);
    }
    const float fov = std::clamp(fieldOfViewDeg, 1.f, 179.f);
    return glm::perspectiveRH_NO(glm::radians(fov), a, n, f);
}

}  // namespace nr
