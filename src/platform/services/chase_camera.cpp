/*
 * Places the rig behind or beside a car each frame and derives the Camera's field of view from the
 * car's speed or distance. The work happens in follow(): lateUpdate() runs it with the frame's
 * time, while reset() and a cut to cinematic mode run it with zero time and a snap. Yaw, height,
 * speed and field of view carry over between frames, so a snap is what stops old values leaking
 * into a new start.
 */
#include "platform/services/chase_camera.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/math.h"
#include "platform/core/time.h"

namespace nr {

namespace {

glm::quat lookRotation(glm::vec3 from, glm::vec3 to) {
    glm::vec3 d = to - from;
    // Points closer than 0.1 mm have no usable direction, so the identity stands in for
    // normalising a near-zero vector.
    if (glm::dot(d, d) < 1e-8f) return glm::quat(1.f, 0.f, 0.f, 0.f);
    d = glm::normalize(d);
    // Straight up or down: any yaw will do, keep the view upright otherwise.
    const glm::vec3 up = std::fabs(d.y) > 0.999f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    return glm::quatLookAtLH(d, up);
}

}  // namespace

void ChaseCamera::awake() {
    findCamera();
    fovDeg_ = thirdPersonMinFovDeg;
}

void ChaseCamera::findCamera() {
    // Runs again on each follow(), so a camera that appears late is picked up, and one already
    // held is kept.
    if (!camera_) camera_ = object().componentInChildren<Camera>(true);
}

void ChaseCamera::setMode(ViewMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    // A cut to the first roadside point; the way back swings smoothly.
    if (mode_ == ViewMode::Cinematic && car_) {
        pickCinematicPoint();
        follow(0.f, true);
    }
}

void ChaseCamera::nextMode() {
    setMode(mode_ == ViewMode::ThirdPerson ? ViewMode::Cinematic : ViewMode::ThirdPerson);
}

void ChaseCamera::setPlayerCar(Object* car) {
    car_ = car;
    reset();
}

void ChaseCamera::reset() {
    haveLast_ = false;
    speedMs_ = 0.f;
    needSnap_ = true;
    if (!car_) return;
    if (mode_ == ViewMode::Cinematic) pickCinematicPoint();
    follow(0.f, true);
}

// The side flips after each pick. With the defaults, a car at the origin heading +Z gets (7, 1.5,
// 25) first and (-7, 1.5, 25) next time.
void ChaseCamera::pickCinematicPoint() {
    Object* car = car_.get();
    if (!car) return;
    glm::vec3 fwd = car->forward();
    fwd.y = 0.f;
    // A car pointing straight up or down has no level heading, so the last known yaw is used.
    fwd = glm::dot(fwd, fwd) > 1e-6f ? glm::normalize(fwd) : dirOfYaw(yawRad_);
    const glm::vec3 side(fwd.z, 0.f, -fwd.x);  // the car's right on level ground
    cinematicPoint_ = car->position() + fwd * cinematicLeadM +
                      side * (cinematicSide_ * cinematicSideM) +
                      glm::vec3(0.f, cinematicHeightM, 0.f);
    cinematicSide_ = -cinematicSide_;
}

void ChaseCamera::lateUpdate() {
    if (!car_) return;
    follow(time().deltaTime(), needSnap_);
}

void ChaseCamera::follow(float dt, bool snap) {
    Object* car = car_.get();
    if (!car) return;
    findCamera();
    const glm::vec3 carPos = car->position();

    // Speed from the car's travel: works for any car, physics or not.
    if (snap || !haveLast_) {
        // A snap often follows a jump in position, which would otherwise be measured as a huge
        // speed.
        speedMs_ = 0.f;
    } else if (dt > 1e-6f) {
        const float measured = glm::length(carPos - lastCarPos_) / dt;
        speedMs_ += (measured - speedMs_) * approach(5.f, dt);
    }
    lastCarPos_ = carPos;
    haveLast_ = true;

    float wantFov;
    Object& rig = object();
    if (mode_ == ViewMode::ThirdPerson) {
        glm::vec3 fwd = car->forward();
        fwd.y = 0.f;
        if (glm::dot(fwd, fwd) > 1e-6f) {
            const float carYaw = yawOf(fwd);
            // The difference is wrapped before smoothing so that the rig turns the short way: from
            // 170 to -170 degrees is +20, not -340.
            yawRad_ =
                snap ? carYaw
                     : wrapPi(yawRad_ + wrapPi(carYaw - yawRad_) * approach(headingSmoothing, dt));
        }
        // Only height is smoothed; x and z follow the car exactly.
        carHeight_ =
            snap ? carPos.y : carHeight_ + (carPos.y - carHeight_) * approach(heightSmoothing, dt);
        const glm::vec3 base(carPos.x, carHeight_, carPos.z);
        const glm::vec3 eye =
            base - dirOfYaw(yawRad_) * thirdPersonDistanceM + glm::vec3(0, thirdPersonHeightM, 0);
        const glm::vec3 aim = base + glm::vec3(0, thirdPersonLookHeightM, 0);
        rig.setPositionAndRotation(eye, lookRotation(eye, aim));
        const float full = fovFullSpeedMs > 1e-3f ? fovFullSpeedMs : 1e-3f;
        const float share = std::clamp(speedMs_ / full, 0.f, 1.f);
        // With the defaults, 27.5 m/s is half of full speed and asks for 75 degrees.
        wantFov = thirdPersonMinFovDeg + (thirdPersonMaxFovDeg - thirdPersonMinFovDeg) * share;
    } else {
        if (glm::length(carPos - cinematicPoint_) > cinematicRangeM) pickCinematicPoint();
        const glm::vec3 aim = carPos + glm::vec3(0, thirdPersonLookHeightM, 0);
        rig.setPositionAndRotation(cinematicPoint_, lookRotation(cinematicPoint_, aim));
        const float dist = std::max(glm::length(aim - cinematicPoint_), 0.1f);
        // The angle that just fits cinematicSubjectM at this distance: 8 m seen from 10 m needs
        // about 44 degrees, from 25 m about 18, which the default minimum raises to 20.
        const float fov = glm::degrees(2.f * std::atan(cinematicSubjectM * 0.5f / dist));
        wantFov = std::clamp(fov, cinematicMinFovDeg, cinematicMaxFovDeg);
        // Keep the third-person state current so that switching back swings
        // from where the car is heading now.
        glm::vec3 fwd = car->forward();
        fwd.y = 0.f;
        if (glm::dot(fwd, fwd) > 1e-6f) yawRad_ = yawOf(fwd);
        carHeight_ = carPos.y;
    }

    // The cinematic zoom follows the distance at once; the third-person view
    // breathes with speed.
    if (snap || mode_ == ViewMode::Cinematic)
        fovDeg_ = wantFov;
    else
        fovDeg_ += (wantFov - fovDeg_) * approach(fovSmoothing, dt);
    if (Camera* cam = camera_.get()) cam->fieldOfViewDeg = fovDeg_;
    needSnap_ = false;
}

}  // namespace nr
