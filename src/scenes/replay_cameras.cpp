/*
 * Once a frame, a car and a camera mode are taken from the engine's ReplayView, and the replay
 * camera is switched on or off to suit. What is remembered from the frame before (position, car,
 * mode, speed, heading) is then brought up to date and one of four shots is run. The shots share
 * that memory, so the update has to come first. Each ends in look(), the one place that keeps the
 * eye above the road and writes the pose, the object's transform and the field of view. A new car
 * or mode starts afresh instead of being smoothed from the old one.
 */
#include "scenes/replay_cameras.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "gameplay/gameplay_controller.h"
#include "platform/audio/audio.h"
#include "platform/core/math.h"
#include "platform/core/time.h"
#include "platform/services/camera.h"
#include "race/race_manager.h"
#include "race/track_ranking.h"
#include "scenes/level_track.h"
#include "vehicle/vehicle_menu.h"

namespace nitro::scenes {

namespace {

using nr::approach;
using nr::dirOfYaw;
using nr::wrapPi;
using nr::yawOf;

constexpr int kReplayCameraDepth = 10;  // over the chase rig (0) and the intro camera (1)

// The camera looks along its object's +Z with +Y up.
glm::quat lookRotation(glm::vec3 from, glm::vec3 to, glm::vec3 up) {
    glm::vec3 d = to - from;
    // An eye on top of its aim has no direction, and normalizing a zero vector would give NaN, so
    // the identity rotation is returned.
    if (glm::dot(d, d) < 1e-8f) return glm::quat(1.f, 0.f, 0.f, 0.f);
    d = glm::normalize(d);
    // With less than about 2.6 degrees between view and up, the sideways axis collapses, so world
    // +Z stands in for up.
    if (std::fabs(glm::dot(d, glm::normalize(up))) > 0.999f) up = glm::vec3(0.f, 0.f, 1.f);
    return glm::quatLookAtLH(d, up);
}

bool finite(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The heading without pitch. A car pointing straight up or down has none, so the caller's last yaw
// is used.
glm::vec3 flatForward(const nr::Object& car, float fallbackYaw) {
    glm::vec3 f = car.forward();
    f.y = 0.f;
    return glm::dot(f, f) > 1e-6f ? glm::normalize(f) : dirOfYaw(fallbackYaw);
}

}  // namespace

void ReplayCameras::awake() {
    camera_ = object().component<nr::Camera>();
}

nr::Camera* ReplayCameras::camera() const {
    return camera_.get();
}

// The menu's vehicle is added first, because place() takes the front entry for the player's car.
// The same car may turn up again among the position scripts, and add() drops the repeat so that
// each index means one car.
std::vector<nr::Object*> ReplayCameras::cars() const {
    std::vector<nr::Object*> out;
    auto add = [&out](nr::Object* car) {
        if (car && std::find(out.begin(), out.end(), car) == out.end()) out.push_back(car);
    };
    if (VehicleMenu* vm = VehicleMenu::VM.get()) add(vm->newVehicle.get());
    if (RaceManager* rm = RaceManager::instance.get())
        if (Vantor_Storage* s = rm->vantor_Storage.get())
            for (const auto& p : s->positionScript)
                if (p) add(p->object().root());
    return out;
}

nr::Object* ReplayCameras::followed() const {
    const std::vector<nr::Object*> all = cars();
    if (all.empty()) return nullptr;
    const ReplayView* view = replayView(engine());
    const int n = int(all.size());
    // The second modulo folds negative indices too: -1 with 4 cars gives (-1 + 4) % 4 = 3, the
    // last car.
    const int i = view ? ((view->followCar % n) + n) % n : 0;
    return all[std::size_t(i)];
}

void ReplayCameras::lateUpdate() {
    place(time().unscaledDeltaTime());
}

float ReplayCameras::roadHeightBelow(glm::vec3 p) const {
    const LevelTrack* track = LevelTrack::current();
    // With no track the height is so low that the floor in look() never lifts the eye.
    if (!track || !track->content) return -1e9f;
    return track->geometry().nearest(p).point.y;
}

void ReplayCameras::look(glm::vec3 eye, glm::vec3 aim, float fovDeg) {
    // Never under the road: a hillside or a dip lifts the eye.
    const float floor = roadHeightBelow(eye) + clearanceM;
    if (eye.y < floor) eye.y = floor;
    // A NaN or infinite position is dropped here, leaving the last good pose, transform and field
    // of view in place.
    if (!finite(eye) || !finite(aim)) return;
    pose_ = {eye, aim, fovDeg};
    // Looking straight down, world up would be parallel to the view. The heading serves instead,
    // which keeps the direction of travel at the top of the picture.
    const glm::vec3 up = lastMode_ == ReplayCamera::Top ? dirOfYaw(yawRad_) : glm::vec3(0, 1, 0);
    object().setPositionAndRotation(eye, lookRotation(eye, aim, up));
    if (nr::Camera* cam = camera_.get()) cam->fieldOfViewDeg = fovDeg;
}

void ReplayCameras::place(float dt) {
    const ReplayView* view = replayView(engine());
    nr::Object* car = followed();
    const ReplayCamera mode = view ? view->camera : ReplayCamera::Chase;
    const std::vector<nr::Object*> all = cars();
    const bool player = !all.empty() && car == all.front();
    // The race's own view while it shows what it should: chase on the
    // player's car, or any choice before the cars are on the grid.
    const bool on = car && !(mode == ReplayCamera::Chase && player);
    if (nr::Camera* cam = camera_.get()) {
        if (cam->enabled() != on) cam->setEnabled(on);
        // The ears go with the view (the race's own are on its chase camera).
        if (nr::AudioListener* ears = object().component<nr::AudioListener>();
            ears && ears->enabled() != on)
            ears->setEnabled(on);
        // The draw distance follows the race's chase camera each frame, replacing the one set at
        // creation.
        if (GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get())
            if (g->chaseCameraObject) cam->farClip = g->chaseCameraObject->farClip;
    }
    active_ = on;
    if (!car) {
        // The next car to appear then starts with a snap, not with a speed measured from a stale
        // position.
        haveLast_ = false;
        return;
    }
    // Must be worked out before the last car and mode are overwritten below.
    const bool snap = !haveLast_ || car != lastCar_ || mode != lastMode_;
    const glm::vec3 pos = car->position();
    if (snap) {
        speedMs_ = 0.f;
        yawRad_ = yawOf(flatForward(*car, yawRad_));
        trackPoint_ = -1;
    } else if (dt > 1e-6f && pos != lastCarPos_) {  // a paused replay keeps its speed
        // Half a metre in 0.01 s measures 50 m/s; the stored speed moves only part of the way
        // there, which evens out jerky frames.
        const float measured = glm::length(pos - lastCarPos_) / dt;
        speedMs_ += (measured - speedMs_) * approach(5.f, dt);
    }
    // Stored before the shot runs, since look() picks its up vector from lastMode_.
    lastCarPos_ = pos;
    haveLast_ = true;
    lastCar_ = car;
    lastMode_ = mode;
    if (!on) return;
    switch (mode) {
        case ReplayCamera::Chase:
            chase(*car, dt, snap);
            break;
        case ReplayCamera::Cinematic:
            trackside(*car, snap);
            break;
        case ReplayCamera::Top:
            topDown(*car, dt, snap);
            break;
        case ReplayCamera::Orbit:
            orbit(*car, dt);
            break;
    }
}

void ReplayCameras::chase(nr::Object& car, float dt, bool snap) {
    const float carYaw = yawOf(flatForward(car, yawRad_));
    // Wrapping the difference turns the short way round: from 170 to -170 degrees is a turn of 20,
    // not 340.
    yawRad_ =
        snap ? carYaw
             : wrapPi(yawRad_ + wrapPi(carYaw - yawRad_) * approach(chaseHeadingSmoothing, dt));
    const glm::vec3 base = car.position();
    const glm::vec3 eye = base - dirOfYaw(yawRad_) * chaseDistanceM + glm::vec3(0, chaseHeightM, 0);
    // At 27.5 of 55 m/s the share is 0.5, so the default view opens to 72.5 degrees. The max()
    // guards against dividing by zero.
    const float share = std::clamp(speedMs_ / std::max(chaseFullSpeedMs, 1e-3f), 0.f, 1.f);
    look(eye, base + glm::vec3(0, chaseLookHeightM, 0),
         chaseMinFovDeg + (chaseMaxFovDeg - chaseMinFovDeg) * share);
}

// Fixed points every trackSpacingM along the track, on alternate sides just
// beyond the road; the camera stays on one until the car is trackPassedM past
// it, then cuts to the first point ahead of the car.
void ReplayCameras::trackside(nr::Object& car, bool snap) {
    const glm::vec3 aim = car.position() + glm::vec3(0, chaseLookHeightM, 0);
    const LevelTrack* track = LevelTrack::current();
    if (!track || !track->content) {
        // No track to stand beside: a fixed point beside the car's way.
        look(car.position() + glm::vec3(8.f, trackHeightM, 20.f), aim, trackMaxFovDeg);
        return;
    }
    const TrackGeometry& g = track->geometry();
    const float length = std::max(g.lengthM(), 1.f);
    const int count = std::max(1, int(std::floor(length / trackSpacingM)));
    // A loop stretches the spacing so the last gap equals the others: 1000 m at 70 m gives 14
    // points 71.4 m apart. An open track keeps 70 m and has a 15th point, at 980 m.
    const float spacing = g.loop() ? length / float(count) : trackSpacingM;
    const int points = g.loop() ? count : count + 1;
    // After a snap the stored distance may belong to another car, so -1 is passed in its place.
    const float at = g.nearest(car.position(), snap ? -1.f : trackAtM_, 80.f).distanceM;
    trackAtM_ = at;
    // How far the car is past point i along the direction of travel.
    auto past = [&](int i) {
        float d = at - float(i) * spacing;
        // Takes the short way over the start line: on a 1000 m loop, a car at 10 m is 110 m past a
        // point at 900 m, not 890 m before it.
        if (g.loop()) d = std::remainder(d, length);
        return d;
    };
    // The last test catches a car that jumped far back, as after a seek, and would otherwise be
    // filmed from too far away.
    if (trackPoint_ < 0 || past(trackPoint_) > trackPassedM || past(trackPoint_) < -2.f * spacing) {
        int best = 0;
        float bestAhead = 1e9f;
        for (int i = 0; i < points; ++i) {
            const float ahead = -past(i);
            if (ahead > 5.f && ahead < bestAhead) {
                bestAhead = ahead;
                best = i;
            }
        }
        if (bestAhead >= 1e9f) best = points - 1;  // the end of a sprint: the last point
        trackPoint_ = best;
    }
    const float side = (trackPoint_ % 2 == 0 ? 1.f : -1.f) * (g.widthM() * 0.5f + trackSideM);
    const glm::vec3 eye = g.pointAt(float(trackPoint_) * spacing, side, trackHeightM);
    const float dist = std::max(glm::length(aim - eye), 0.1f);
    // The angle that trackSubjectM fills at this distance: 9 m at 20 m needs about 25 degrees. At
    // 60 m it would be under 9, which the clamp raises to 18.
    const float fov = glm::degrees(2.f * std::atan(trackSubjectM * 0.5f / dist));
    look(eye, aim, std::clamp(fov, trackMinFovDeg, trackMaxFovDeg));
}

void ReplayCameras::topDown(nr::Object& car, float dt, bool snap) {
    const float carYaw = yawOf(flatForward(car, yawRad_));
    yawRad_ = snap ? carYaw : wrapPi(yawRad_ + wrapPi(carYaw - yawRad_) * approach(2.f, dt));
    // Eye and aim share the lead, so the view stays vertical. At 20 m/s it is 5 m; at 55 m/s 13.75
    // m is cut to 10.
    const glm::vec3 ahead =
        car.position() + dirOfYaw(yawRad_) * std::min(speedMs_ * topLeadS, topMostLeadM);
    look(ahead + glm::vec3(0.f, topHeightM, 0.f), ahead, topFovDeg);
}

void ReplayCameras::orbit(nr::Object& car, float dt) {
    // Turns with time alone, 15 s a round at 24 degrees per second, and carries on from the same
    // angle when the car changes.
    orbitRad_ = wrapPi(orbitRad_ + glm::radians(orbitDegPerS) * dt);
    const glm::vec3 base = car.position();
    const glm::vec3 eye = base + dirOfYaw(orbitRad_) * orbitRadiusM + glm::vec3(0, orbitHeightM, 0);
    look(eye, base + glm::vec3(0, 0.8f, 0), orbitFovDeg);
}

void addReplayCameras(nr::Engine& e) {
    if (replayCameras(e)) return;
    nr::Object* o = e.createObject("ReplayCamera");
    auto* cam = o->addComponent<nr::Camera>();
    cam->farClip = 2000.f;
    cam->depth = kReplayCameraDepth;
    cam->setEnabled(false);
    auto* ears = o->addComponent<nr::AudioListener>();
    ears->priority = 1;
    ears->setEnabled(false);
    // Added last, so the camera that awake() looks up is already on the object.
    o->addComponent<ReplayCameras>();
}

ReplayCameras* replayCameras(nr::Engine& e) {
    return e.findFirst<ReplayCameras>(true);
}

}  // namespace nitro::scenes
