// The cameras of a replay being watched or made into a video: chase,
// cinematic trackside, top-down and orbit, on any car of the race. They read
// the engine's ReplayView every frame and look through their own camera,
// which is drawn over the race's own while it is on.
//
// Chase on the player's car is the race's own view (the chase rig, the intro
// flight, the cut to the roadside when the race fails), so a replay watched
// that way shows what the race showed; every other choice switches the
// replay camera on. The race never reads it: the cameras only move their own
// object and never touch the race's rig.
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "base/replay_view.h"
#include "platform/core/engine.h"

namespace nr {
class Camera;
}

namespace nitro::scenes {

// Where the replay camera looks from and at, and how wide.
struct ReplayCameraPose {
    glm::vec3 eye{0.f};
    glm::vec3 aim{0.f, 0.f, 1.f};
    float fovDeg = 60.f;
};

class ReplayCameras : public nr::Component {
  public:
    // ---- chase (another car than the player's) ----
    float chaseDistanceM = 6.5f;
    float chaseHeightM = 2.2f;
    float chaseLookHeightM = 1.0f;
    float chaseHeadingSmoothing = 4.f;  // 1/s
    float chaseMinFovDeg = 60.f;
    float chaseMaxFovDeg = 85.f;  // at chaseFullSpeedMs and above
    float chaseFullSpeedMs = 55.f;
    // ---- cinematic trackside ----
    float trackSpacingM = 70.f;  // between the fixed points along the track
    float trackSideM = 3.f;      // beyond the road's edge
    float trackHeightM = 3.5f;   // above the road
    float trackPassedM = 20.f;   // how far the car gets past a point before the cut
    float trackSubjectM = 9.f;   // the width kept in view when zooming
    float trackMinFovDeg = 18.f;
    float trackMaxFovDeg = 60.f;
    // ---- top-down ----
    float topHeightM = 55.f;
    float topFovDeg = 45.f;
    float topLeadS = 0.25f;     // looks this far ahead of the car along its travel
    float topMostLeadM = 10.f;  // and no farther, so the car stays well in the picture
    // ---- orbit ----
    float orbitRadiusM = 8.5f;
    float orbitHeightM = 2.6f;
    float orbitDegPerS = 24.f;
    float orbitFovDeg = 55.f;
    // The lowest the eye goes above the road under it.
    float clearanceM = 1.2f;

    void awake() override;
    void lateUpdate() override;
    // Places the camera for a frame of dt seconds; the viewer calls it while
    // the replay is paused, so the orbit turns and a new choice shows.
    void place(float dtS);

    // The race's cars in spawn order (the player's first); empty before they come.
    std::vector<nr::Object*> cars() const;
    // The car looked at now (ReplayView::followCar, folded into the cars there are).
    nr::Object* followed() const;
    // True while the replay camera is the one drawn.
    bool active() const { return active_; }
    const ReplayCameraPose& pose() const { return pose_; }
    nr::Camera* camera() const;

  private:
    void chase(nr::Object& car, float dt, bool snap);
    void trackside(nr::Object& car, bool snap);
    void topDown(nr::Object& car, float dt, bool snap);
    void orbit(nr::Object& car, float dt);
    float roadHeightBelow(glm::vec3 p) const;
    void look(glm::vec3 eye, glm::vec3 aim, float fovDeg);

    nr::Handle<nr::Camera> camera_;
    ReplayCamera lastMode_ = ReplayCamera::Chase;
    nr::Object* lastCar_ = nullptr;  // compared only, never read
    bool active_ = false;
    bool haveLast_ = false;
    glm::vec3 lastCarPos_{0.f};
    float speedMs_ = 0.f;
    float yawRad_ = 0.f;
    float orbitRad_ = 0.f;
    int trackPoint_ = -1;   // index of the trackside point in use
    float trackAtM_ = 0.f;  // the car's distance along the track, last frame
    ReplayCameraPose pose_;
};

// Adds the replay cameras to the race scene being built (once); the race
// scene does it whenever the engine has a ReplayView.
void addReplayCameras(nr::Engine& e);

// The replay cameras of the engine's scene, or null.
ReplayCameras* replayCameras(nr::Engine& e);

}  // namespace nitro::scenes
