// ChaseCamera: the race camera rig. It sits on the root object of the rig,
// moves that object late in every frame and sets the field of view of the
// rig's Camera (the first one under the root unless setCamera() names one).
//
// Third person: behind and above the player car, swinging smoothly round to
// its heading; the view widens with speed up to thirdPersonMaxFovDeg.
// Cinematic: from fixed points beside the road ahead of the car, looking at it
// and zooming with distance; a new point is taken once the car is out of range.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/object.h"
#include "platform/services/camera.h"

namespace nr {

class ChaseCamera : public Component {
  public:
    enum class ViewMode { ThirdPerson, Cinematic };

    // ---- third person ----
    float thirdPersonDistanceM = 6.5f;    // behind the car, horizontally
    float thirdPersonHeightM = 2.2f;      // above the car's origin
    float thirdPersonLookHeightM = 1.0f;  // the aim point above the car's origin
    float headingSmoothing = 4.f;         // 1/s: how fast the rig swings behind a turning car
    float heightSmoothing = 6.f;          // 1/s: how fast it follows bumps and jumps
    float thirdPersonMinFovDeg = 60.f;    // standing still
    float thirdPersonMaxFovDeg = 90.f;    // at fovFullSpeedMs and above; the boost widens it
    float fovFullSpeedMs = 55.f;
    float fovSmoothing = 3.f;  // 1/s

    // ---- cinematic ----
    float cinematicLeadM = 25.f;  // how far ahead of the car a new point is taken
    float cinematicSideM = 7.f;   // beside the car's path; sides alternate
    float cinematicHeightM = 1.5f;
    float cinematicRangeM = 45.f;   // farther than this, a new point is taken
    float cinematicSubjectM = 8.f;  // the width kept in view when zooming
    float cinematicMinFovDeg = 20.f;
    float cinematicMaxFovDeg = 55.f;

    ViewMode mode() const { return mode_; }
    // Entering cinematic mode cuts to a fresh point; entering third person
    // swings back smoothly (reset() to snap).
    void setMode(ViewMode mode);
    void nextMode();

    // The car followed; null clears it. Setting a car snaps the rig to it.
    void setPlayerCar(Object* car);
    Object* playerCar() const { return car_.get(); }

    // Snaps to the place the current mode wants, without smoothing.
    void reset();

    void setCamera(Camera* camera) { camera_ = camera; }
    Camera* camera() const { return camera_.get(); }
    float fovDeg() const { return fovDeg_; }
    // The car's speed as the rig measures it (m/s, smoothed), for the view width.
    float speedMs() const { return speedMs_; }

    void awake() override;
    void lateUpdate() override;

  private:
    void follow(float dt, bool snap);
    void pickCinematicPoint();
    void findCamera();

    ViewMode mode_ = ViewMode::ThirdPerson;
    Handle<Object> car_;
    Handle<Camera> camera_;
    float yawRad_ = 0.f;     // heading the rig sits behind
    float carHeight_ = 0.f;  // smoothed height of the car
    float fovDeg_ = 60.f;
    float speedMs_ = 0.f;
    glm::vec3 lastCarPos_{0.f};
    bool haveLast_ = false;
    bool needSnap_ = true;
    glm::vec3 cinematicPoint_{0.f};
    float cinematicSide_ = 1.f;
};

}  // namespace nr
