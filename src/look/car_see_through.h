// A car that comes between the camera and the car the player drives, or
// close up to the camera, is drawn see-through, so the view of the player's
// car is never blocked (an SUV tucked in behind it, a car the intro camera
// flies past). The car's own materials (paint, rims, lights) take the
// opacity in their alpha; the renderer draws them blended while it is below
// one. Drawing only: nothing here is read by the race.
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/render_model.h"

namespace nr {
class Camera;
}

namespace nitro::look {

// The least opacity of a car that blocks the view, and of one at the camera
// (none: a car the camera sits in would fill the picture with a ghost).
inline constexpr float kBlockingOpacity = 0.3f, kAtCameraOpacity = 0.f;
// A car in the way this close to the camera (m) fills the lower half of the
// picture: it fades further, to kCloseBlockingOpacity, reaching
// kBlockingOpacity from the second distance on.
inline constexpr float kCloseBlockingOpacity = 0.08f, kCloseBlockingM = 4.f, kFarBlockingM = 8.f;
// A car's centre this near the camera is drawn at kAtCameraOpacity, fully
// from the second distance on (m).
inline constexpr float kGoneNearCameraM = 2.f, kFullFromCameraM = 5.f;
// Past this much (m) beyond its own reach from the sight line, a car in front
// of the player's car does not block it.
inline constexpr float kClearOfSightM = 1.5f;

// How opaque (kAtCameraOpacity..1) a car of reach carRadiusM (half its
// length, m) centred at car is drawn when the camera at camera looks at the
// player's car at focus: see-through while it lies across the sight line
// between the two (nearer the camera than the player's car), or close to the
// camera; solid anywhere else. NaN input gives 1.
float seeThroughOpacity(glm::vec3 camera, glm::vec3 focus, glm::vec3 car, float carRadiusM);

// The camera the scene is drawn through (the highest depth of those on),
// looked up once a frame for every car that asks; null when none is on.
const nr::Camera* viewingCamera(nr::Engine& engine);

// Fades its car's materials by seeThroughOpacity against the camera drawn
// through and the car tagged "Player". On the player's car itself, or where
// no player's car is (the garage's turntable), it leaves them solid.
class CarSeeThrough : public nr::Component {
  public:
    std::vector<nr::MaterialRef> materials;  // the car's own, faded in "_Color"'s alpha
    glm::vec3 centerM{0.f};                  // the body's middle, car frame
    float radiusM = 2.2f;                    // half the body's length

    void lateUpdate() override;
    float opacity() const { return opacity_; }

  private:
    void apply(float opacity);
    float opacity_ = 1.f;
};

}  // namespace nitro::look
