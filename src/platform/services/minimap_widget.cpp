/*
 * Drops a world point's height, turns it into the target's heading if asked and scales it so that
 * the map is a unit circle.
 */
#include "platform/services/minimap_widget.h"

#include <algorithm>
#include <cmath>

namespace nr {

glm::vec2 MinimapWidget::mapPoint(glm::vec3 world) const {
    const Object* t = target_.get();
    if (!t) return glm::vec2(0.f);
    const glm::vec3 d = world - t->position();
    glm::vec2 p(d.x, d.z);  // east right, north up
    if (rotateWithTarget) {
        glm::vec3 fwd = t->forward();
        fwd.y = 0.f;
        if (glm::dot(fwd, fwd) > 1e-6f) {
            fwd = glm::normalize(fwd);
            const glm::vec2 ahead(fwd.x, fwd.z);
            const glm::vec2 right(fwd.z, -fwd.x);
            // Heading east, a point 60 m east becomes (0, 60), which is (0, 0.5) at the default
            // radius.
            p = glm::vec2(glm::dot(p, right), glm::dot(p, ahead));
        }
    }
    return p / std::max(viewRadiusM, 1e-3f);
}

bool MinimapWidget::onMap(glm::vec3 world) const {
    // Without a target mapPoint() returns the centre, which would pass the test below.
    if (!target_) return false;
    const glm::vec2 p = mapPoint(world);
    return glm::dot(p, p) <= 1.f;
}

}  // namespace nr
