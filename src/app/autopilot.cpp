#include "app/autopilot.h"

#include <algorithm>
#include <cmath>

#include "app/game_session.h"
#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/star_fx.h"
#include "platform/core/math.h"
#include "platform/input/bindings.h"
#include "platform/input/input.h"
#include "platform/ui/interaction.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "race/track_ranking.h"
#include "scenes/level_track.h"
#include "scenes/track_geometry.h"
#include "vehicle/input_adapters.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/driving_assist.h"
#include "vehicle_physics/touch_input.h"
#include "vehicle_physics/vehicle_root.h"

namespace nitro::app {

namespace {

constexpr float kBrakePlanMs2 = 6.f;  // deceleration the speed plan counts on
constexpr float kNearSearchM =
    40.f;  // m, how far along the track a car is looked for near its last place
constexpr float kNearBehindM = 6.f;     // m, cars this far behind and
constexpr float kNearAheadM = 35.f;     // m, this far ahead count when choosing a lane
constexpr float kLaneEdgeRoomM = 2.f;   // m, the outermost lane's room to the road's edge
constexpr float kLaneSpacingM = 1.5f;   // m between the lanes looked at
constexpr float kLaneChangeMs = 2.5f;   // m/s, how fast the target moves across to a new lane
constexpr float kAfterFinishMs = 12.f;  // m/s, the cruise after the finish line
constexpr float kOffLineMs = 8.f;       // m/s, facing well away from the line

// Getting unstuck.
constexpr double kHeadwayWindowS = 4.0;  // scaled seconds the headway is judged over
constexpr float kMinHeadwayM = 3.f;      // less than this gained in the window: stuck
constexpr int kBackOutsBeforeReset = 3;  // back-outs with no headway before a position reset
constexpr float kTippedResetS = 2.f;     // tipped over and still this long: the reset button
constexpr float kBackOutS = 1.3f;        // a back-out, scaled seconds
constexpr float kTurnRoundMaxS = 4.f;    // the longest reverse turn towards the road
constexpr float kLeapM = 30.f;           // a step along the track longer than this is a jump
constexpr const char* kResetButton = "gp_1/Reset";
// The input's default key of "Reset Position", read by the car's recovery.
constexpr const char* kPositionResetKey = "T";

float radiusOf(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec2 p(a.x, a.z), q(b.x, b.z), r(c.x, c.z);
    const glm::vec2 u = q - p, v = r - p;
    const float cross2 = std::abs(u.x * v.y - u.y * v.x);
    if (cross2 < 1e-6f) return 1e9f;
    return glm::length(q - p) * glm::length(r - q) * glm::length(p - r) / (2.f * cross2);
}

bool visible(const nr::Handle<nr::Object>& h) {
    return h && h->activeInHierarchy();
}

}  // namespace

Autopilot::Autopilot(nr::Engine& engine, AutopilotConfig config)
    : engine_(engine), config_(config) {
    config_.skill = std::clamp(config_.skill, 0.f, 1.f);
}

void Autopilot::onInput() {
    // The touch axes it pushes need the bridge to the touch input.
    if (!bridgeChecked_) {
        bridgeChecked_ = true;
        if (nr::Input* input = engine_.system<nr::Input>();
            input && !engine_.system<TouchAxisBridge>())
            engine_.addSystem<TouchAxisBridge>(engine_, *input);
    }
    if (engine_.sceneLoadCount() != sceneLoads_) {
        // A new scene: forget the old one's car, track and dialogs.
        sceneLoads_ = engine_.sceneLoadCount();
        track_ = nullptr;
        curvature_.clear();
        lastDistance_ = -1.f;
        lane_ = 0.f;
        forgetRecovery();
        recoveries_.clear();
        objectiveSince_ = offerSince_ = completeSince_ = failSince_ = -1.0;
        pressedAfterRace_ = false;
    }
    if (!keyToRelease_.empty()) {
        if (nr::Input* input = engine_.system<nr::Input>())
            input->push(nr::KeyEvent{keyToRelease_, false});
        keyToRelease_.clear();
    }
    pressButtons();
    drive();
}

void Autopilot::tapKey(const std::string& key) {
    nr::Input* input = engine_.system<nr::Input>();
    if (!input || key.empty()) return;
    if (!keyToRelease_.empty()) input->push(nr::KeyEvent{keyToRelease_, false});
    input->push(nr::KeyEvent{key, true});
    keyToRelease_ = key;
}

void Autopilot::forgetRecovery() {
    progressM_ = headwayM_ = 0.f;
    progressFrom_ = -1.f;
    marks_.clear();
    stuckTime_ = crawlTime_ = wrongWayTime_ = tippedTime_ = freeTime_ = 0.f;
    reverseTime_ = 0.f;
    turningRound_ = false;
    calmUntilS_ = -1.0;
    backOuts_ = 0;
}

void Autopilot::startBackOut(float steer, float alpha) {
    stuckTime_ = crawlTime_ = wrongWayTime_ = 0.f;
    marks_.clear();
    const double now = engine_.time().time();
    if (backOuts_ >= kBackOutsBeforeReset) {
        // Backing out has not freed it: back on the track at the last sensor.
        tapKey(kPositionResetKey);
        recoveries_.push_back({Recovery::Kind::PositionReset, now});
        backOuts_ = 0;
        calmUntilS_ = now + 0.5;
        reverseTime_ = 0.f;
        return;
    }
    ++backOuts_;
    recoveries_.push_back({Recovery::Kind::BackOut, now});
    // Turned away from the road it reverses on full opposite lock, which
    // swings the nose round, until the nose points up the road (or for as
    // long as such a turn takes); otherwise the wheel the other way a moment.
    turningRound_ = std::abs(alpha) > 1.2f;
    reverseSteer_ = std::abs(alpha) > 0.6f ? (alpha > 0.f ? -1.f : 1.f) : -steer;
    reverseTime_ = turningRound_ ? kTurnRoundMaxS : kBackOutS;
}

void Autopilot::pressReset() {
    const double now = engine_.time().time();
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    bool pressed = g && visible(g->gp_1) && press(kResetButton);
    if (!pressed && engine_.system<nr::Input>()) {
        // The HUD is hidden: the key the player has bound to Reset.
        const ControlBindings bindings = readControlBindings(nitro::prefs(engine_));
        const std::vector<std::string>& keys = nr::boundKeys(bindings.keys, actions::Reset);
        if (!keys.empty()) {
            tapKey(keys.front());
            pressed = true;
        }
    }
    if (!pressed) return;
    recoveries_.push_back({Recovery::Kind::Reset, now});
    calmUntilS_ = now + 1.0;
    tippedTime_ = 0.f;
    marks_.clear();
}

bool Autopilot::watchForTrouble(nr::Object& car, const nr::VehicleRoot& root, float distanceM,
                                float alpha, float steer, float accel, float dt) {
    const double now = engine_.time().time();
    const scenes::TrackGeometry& g = *track_;
    const float speed = root.forwardSpeedMs();
    // Progress: the distance gained along the track, frame by frame; a leap
    // (a reset, the line jumping to another part of the track) counts nothing.
    if (progressFrom_ >= 0.f) {
        float step = distanceM - progressFrom_;
        if (g.loop()) {
            if (step > g.lengthM() * 0.5f) step -= g.lengthM();
            if (step < -g.lengthM() * 0.5f) step += g.lengthM();
        }
        if (std::abs(step) < kLeapM) {
            progressM_ += step;
            // Sliding up the road backwards is no headway.
            if (std::abs(alpha) < 1.6f) headwayM_ += step;
        }
    }
    progressFrom_ = distanceM;
    if (marks_.empty() || now - marks_.back().atS >= 0.25) marks_.push_back({now, headwayM_});
    while (marks_.size() > 2 && now - marks_[1].atS >= kHeadwayWindowS)
        marks_.erase(marks_.begin());

    // Running free up the road for a moment: whatever held it is behind it.
    if (speed > 10.f && std::abs(alpha) < 0.6f)
        freeTime_ += dt;
    else
        freeTime_ = 0.f;
    if (freeTime_ > 1.f) backOuts_ = 0;

    if (now < calmUntilS_) return true;

    // Tipped over: on its side or roof, nearly still.
    const float upright = glm::dot(car.transformDirection({0.f, 1.f, 0.f}), root.worldUp());
    const bool tipped = upright < 0.5f;
    if (!tipped)
        tippedTime_ = 0.f;
    else if (root.speedMs() < 2.f)
        tippedTime_ += dt;
    if (tippedTime_ >= kTippedResetS) {
        pressReset();
        return true;
    }
    if (tipped) {
        marks_.clear();
        return true;  // nothing the pedals can do; wait for it to settle
    }
    if (reverseTime_ > 0.f) return false;

    // Pushing against something: no speed, or no more than a crawl on full
    // throttle, or facing the wrong way at a crawl (pinned nose first against
    // a wall, say).
    if (accel > 0.3f && std::abs(speed) < 1.f)
        stuckTime_ += dt;
    else if (std::abs(speed) > 2.f)
        stuckTime_ = 0.f;
    if (accel > 0.8f && std::abs(speed) < 2.5f)
        crawlTime_ += dt;
    else
        crawlTime_ = 0.f;
    if (std::abs(alpha) > 1.6f && std::abs(speed) < 4.f)
        wrongWayTime_ += dt;
    else
        wrongWayTime_ = 0.f;
    // Little headway over the window: the car is held by something.
    const bool slow = marks_.size() >= 2 && now - marks_.front().atS >= kHeadwayWindowS - 1e-6 &&
                      headwayM_ - marks_.front().headwayM < kMinHeadwayM;
    if (slow || stuckTime_ > 1.5f || crawlTime_ > 4.f || wrongWayTime_ > 3.f)
        startBackOut(steer, alpha);
    return false;
}

bool Autopilot::press(const std::string& path) {
    // Through the input queue, as a player's tap arrives, so recordings hold it.
    nr::Input* input = engine_.system<nr::Input>();
    if (!input) {
        const bool ok = nr::clickButton(engine_, path);
        if (ok) presses_.push_back(path);
        return ok;
    }
    input->push(nr::ClickEvent{path});
    presses_.push_back(path);
    return true;
}

void Autopilot::setAxis(const char* axis, float want, float now) {
    if (want == now) return;
    if (nr::Input* input = engine_.system<nr::Input>()) input->push(nr::AxisEvent{axis, want});
}

void Autopilot::setControls(nr::TouchInput& touch, float accel, float brake, float steer,
                            float emergency, bool boost) {
    if (!engine_.system<nr::Input>()) {  // no input queue: hands on the touch input itself
        touch.setAccelerator(accel);
        touch.setBrake(brake);
        touch.setSteering(steer);
        touch.setEmergencyBrake(emergency);
        if (config_.useBoost) touch.setBoost(boost);
        return;
    }
    setAxis(touch_axes::Accelerator, accel, touch.accelerator());
    setAxis(touch_axes::Brake, brake, touch.brake());
    setAxis(touch_axes::Steering, steer, touch.steering());
    setAxis(touch_axes::EmergencyBrake, emergency, touch.emergencyBrake());
    if (config_.useBoost) setAxis(touch_axes::Boost, boost ? 1.f : 0.f, touch.boost() ? 1.f : 0.f);
}

void Autopilot::pressButtons() {
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    if (!g) return;
    const double now = engine_.time().realtimeSinceStartup();
    // True once the dialog has been on screen for the reaction time.
    auto ready = [&](const nr::Handle<nr::Object>& dialog, double& since) {
        if (!visible(dialog)) {
            since = -1.0;
            return false;
        }
        if (since < 0.0) since = now;
        return now - since >= config_.reactionS;
    };
    // After a press the dialog gets another reaction time to close.
    if (ready(g->ObjectiveDialog, objectiveSince_)) {
        press("ObjectiveDialog/StartTheGame");
        objectiveSince_ = now;
    } else if (ready(g->watchVideoForNOSDialog, offerSince_)) {
        press("watchVideoForNOSDialog/StartTheGame");
        offerSince_ = now;
    }
    if (config_.afterRace == AutopilotConfig::AfterRace::Stay) return;
    // A press is a tap queued for the next frame; should it miss, try again.
    if (pressedAfterRace_ && now - pressedAt_ < 3.0) return;
    const bool home = config_.afterRace == AutopilotConfig::AfterRace::Home;
    if (ready(g->level_complete, completeSince_)) {
        // Let the stars show before leaving.
        const starFxController* stars = g->level_complete->component<starFxController>();
        if ((!stars || stars->isEnd || now - completeSince_ > 5.0) &&
            press(home ? "level_complete/home" : "level_complete/next_button_pressed")) {
            pressedAfterRace_ = true;
            pressedAt_ = now;
        }
    } else if (ready(g->level_fail, failSince_) && now - failSince_ >= config_.reactionS + 1.0) {
        if (press(home ? "level_fail/home" : "level_fail/restart_game_play")) {
            pressedAfterRace_ = true;
            pressedAt_ = now;
        }
    }
}

void Autopilot::release(nr::TouchInput& touch) {
    accel_ = brake_ = steer_ = 0.f;
    boost_ = false;
    setControls(touch, 0.f, 0.f, 0.f, 0.f, false);
}

void Autopilot::prepareTrack(const scenes::TrackGeometry& g) {
    track_ = &g;
    const auto& s = g.samples();
    const int n = int(s.size());
    curvature_.assign(std::size_t(n), 0.f);
    if (n < 3) return;
    const float spacing = s[1].distanceM - s[0].distanceM;
    const int k = std::max(1, int(std::lround(6.f / std::max(spacing, 0.1f))));
    for (int i = 0; i < n; ++i) {
        int a = i - k, b = i + k;
        if (g.loop()) {
            a = (a + n) % n;
            b = b % n;
        } else {
            a = std::max(a, 0);
            b = std::min(b, n - 1);
        }
        if (a == i || b == i) continue;
        curvature_[std::size_t(i)] =
            1.f / radiusOf(s[std::size_t(a)].position, s[std::size_t(i)].position,
                           s[std::size_t(b)].position);
    }
}

float Autopilot::curvatureAt(float d) const {
    if (!track_ || curvature_.size() < 2) return 0.f;
    const auto& s = track_->samples();
    const float spacing = s[1].distanceM - s[0].distanceM;
    if (!track_->loop() && d > track_->lengthM()) return 0.f;
    int i = int(std::lround(track_->wrap(d) / spacing));
    if (i >= int(curvature_.size())) i = track_->loop() ? 0 : int(curvature_.size()) - 1;
    return curvature_[std::size_t(i)];
}

std::vector<Autopilot::NearCar> Autopilot::carsNear(const nr::Object& car,
                                                    const scenes::TrackGeometry& g,
                                                    float hereM) const {
    std::vector<NearCar> near;
    RaceManager* race = RaceManager::instance.get();
    if (!race || !race->vantor_Storage) return near;
    for (const auto& p : race->vantor_Storage->positionScript) {
        Vantor_Position* other = p.get();
        if (!other || &other->object() == &car || !other->object().activeInHierarchy()) continue;
        const auto there = g.nearest(other->object().position(), hereM, kNearSearchM);
        float ahead = there.distanceM - hereM;
        if (g.loop()) {
            if (ahead > g.lengthM() * 0.5f) ahead -= g.lengthM();
            if (ahead < -g.lengthM() * 0.5f) ahead += g.lengthM();
        }
        if (ahead < -kNearBehindM || ahead > kNearAheadM) continue;
        const auto* vr = other->object().component<nr::VehicleRoot>();
        near.push_back({ahead, there.lateralM, vr ? vr->forwardSpeedMs() : 0.f});
    }
    return near;
}

void Autopilot::followClearestLane(const std::vector<NearCar>& near, float halfRoadM, float dt) {
    float wantLane = lane_, bestCost = 1e9f;
    const float edge = halfRoadM - kLaneEdgeRoomM;
    for (float cand = -edge; cand <= edge + 1e-3f; cand += kLaneSpacingM) {
        float cost = 0.25f * std::abs(cand - lane_) + 0.05f * std::abs(cand);
        for (const NearCar& n : near) {
            if (std::abs(n.lateralM - cand) >= 2.4f) continue;
            cost += n.aheadM < 4.f ? 6.f : 3.f * (kNearAheadM - n.aheadM) / kNearAheadM;
        }
        if (cost < bestCost - 0.05f) {
            bestCost = cost;
            wantLane = cand;
        }
    }
    const float laneStep = kLaneChangeMs * dt;
    lane_ += std::clamp(wantLane - lane_, -laneStep, laneStep);
}

Autopilot::Pursuit Autopilot::pursueLane(const nr::Object& car, const nr::VehicleTuning& tune,
                                         const scenes::TrackGeometry& g, float hereM,
                                         float speedMs) const {
    Pursuit p;
    const float look = std::clamp(5.f + 0.4f * std::abs(speedMs), 7.f, 28.f);  // m ahead
    const glm::vec3 target = g.pointAt(hereM + look, lane_);
    const glm::vec3 local = car.inverseTransformDirection(target - car.position());
    p.alphaRad = std::atan2(local.x, local.z);
    const float reach = std::max(1.f, std::sqrt(local.x * local.x + local.z * local.z));
    p.kappa = 2.f * std::sin(p.alphaRad) / reach;
    const float wantSteerRad = std::atan(p.kappa * tune.wheelbaseM());
    float share = 1.f;
    if (const auto* assist = car.component<nr::DrivingAssist>();
        assist && assist->isActiveAndEnabled())
        share = std::max(0.05f, assist->steerShare(std::abs(speedMs)));
    p.lockRad = std::max(0.05f, glm::radians(tune.maxSteerDeg) * share);
    p.steer = std::clamp(wantSteerRad / p.lockRad, -1.f, 1.f);
    return p;
}

Autopilot::SpeedPlan Autopilot::planSpeed(const nr::VehicleTuning& tune,
                                          const std::vector<NearCar>& near, float hereM,
                                          float speedMs, float lateralMs2, float alphaRad,
                                          bool finished) const {
    SpeedPlan plan;
    plan.allowedMs = tune.topSpeedMs * (0.7f + 0.3f * config_.skill);
    if (finished) plan.allowedMs = std::min(plan.allowedMs, kAfterFinishMs);
    // Every bend within braking distance (and a margin) ahead.
    const float horizon = std::max(40.f, speedMs * speedMs / (2.f * kBrakePlanMs2) + 25.f);
    plan.straightness = 0.f;
    for (float d = 0.f; d <= horizon; d += 4.f) {
        const float k = curvatureAt(hereM + d);
        if (d <= 90.f) plan.straightness = std::max(plan.straightness, k);
        const float corner = std::sqrt(lateralMs2 / std::max(k, 1e-5f));
        plan.allowedMs =
            std::min(plan.allowedMs, std::sqrt(corner * corner + 2.f * kBrakePlanMs2 * d));
    }
    // A car close ahead in our lane: fall in behind it rather than into it.
    for (const NearCar& n : near)
        if (n.aheadM > 0.f && n.aheadM < 16.f && std::abs(n.lateralM - lane_) < 2.1f)
            plan.allowedMs =
                std::min(plan.allowedMs, std::max(0.f, n.speedMs + 0.5f * (n.aheadM - 7.f)));
    // Off the line or facing the wrong way: slow down until straight again.
    if (std::abs(alphaRad) > 1.2f) plan.allowedMs = std::min(plan.allowedMs, kOffLineMs);
    return plan;
}

void Autopilot::drive() {
    nr::TouchInput* touch = engine_.findFirst<nr::TouchInput>(true);
    if (!touch) return;
    scenes::LevelTrack* level = scenes::LevelTrack::current();
    VehicleMenu* vm = VehicleMenu::VM.get();
    nr::Object* car = vm ? vm->newVehicle.get() : nullptr;
    if (!level || !car || !car->activeInHierarchy()) {
        release(*touch);
        return;
    }
    nr::VehicleRoot* root = car->component<nr::VehicleRoot>();
    Racer* racer = car->component<Racer>();
    if (!root || !racer || racer->raceState == RaceState::NotStarted || root->frozen()) {
        release(*touch);
        return;
    }
    if (track_ != &level->geometry()) prepareTrack(level->geometry());
    const scenes::TrackGeometry& g = *track_;
    const bool finished = racer->raceState == RaceState::Finished;
    const float dt = engine_.time().deltaTime();
    const nr::VehicleTuning& tune = root->tuning();

    const glm::vec3 pos = car->position();
    auto here = g.nearest(pos, lastDistance_, kNearSearchM);
    // Far from the line found near the last place (the car was put somewhere
    // else): look along the whole track.
    if (glm::distance(here.point, pos) > g.widthM() + 10.f) here = g.nearest(pos);
    lastDistance_ = here.distanceM;
    const float speed = root->forwardSpeedMs();

    const std::vector<NearCar> near = carsNear(*car, g, here.distanceM);
    followClearestLane(near, g.widthM() * 0.5f, dt);
    const Pursuit aim = pursueLane(*car, tune, g, here.distanceM, speed);
    const float alpha = aim.alphaRad;

    // Cornering grip the plan counts on, m/s².
    const float grip = std::min(tune.frontGrip, tune.rearGrip);
    const float lateral = nr::kGravityMs2 * grip * (0.45f + 0.25f * config_.skill);
    // No more lock than the tyres can hold at this speed: more only spins the car.
    const float v = std::max(std::abs(speed), 1.f);
    const float limit = std::clamp(
        std::atan(1.4f * lateral / (v * v) * tune.wheelbaseM()) / aim.lockRad, 0.12f, 1.f);
    float steer = std::clamp(aim.steer, -limit, limit);
    const SpeedPlan plan = planSpeed(tune, near, here.distanceM, speed, lateral, alpha, finished);

    float accel = 0.f, brake = 0.f;
    const float err = plan.allowedMs - speed;
    if (err > 0.5f)
        accel = std::clamp(err / 3.f, 0.35f, 1.f);
    else if (err < -1.f)
        brake = std::clamp(-err / 6.f, 0.1f, 1.f);
    else
        accel = 0.25f;

    // The tail stepping out (turning faster than the line asks): ease off the throttle.
    const float yawRate = root->localAngularVelocity().y;
    if (speed > 5.f && std::abs(yawRate) > std::abs(speed * aim.kappa) + 0.35f)
        accel = std::min(accel, 0.3f);

    // Out of trouble the way a player gets out of it.
    if (!finished && watchForTrouble(*car, *root, here.distanceM, alpha, steer, accel, dt)) {
        // Tipped over or just reset: hands off until it is back on its wheels.
        accel = brake = steer = 0.f;
        reverseTime_ = 0.f;
    }
    if (reverseTime_ > 0.f) {
        reverseTime_ -= dt;
        if (turningRound_ && std::abs(alpha) < 0.8f) reverseTime_ = 0.f;
        accel = 0.f;
        brake = 1.f;
        steer = reverseSteer_;
        if (reverseTime_ <= 0.f) marks_.clear();  // a fresh look at the headway from here
    }

    const bool boost = config_.useBoost && !finished && reverseTime_ <= 0.f && speed > 6.f &&
                       plan.straightness < 1.f / 220.f && err > 4.f;

    accel_ = accel;
    brake_ = brake;
    steer_ = steer;
    boost_ = boost;
    setControls(*touch, accel, brake, steer, 0.f, boost);
}

}  // namespace nitro::app
