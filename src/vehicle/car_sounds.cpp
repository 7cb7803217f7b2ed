/*
 * Levels three sound players from the car's physics. start() finds the vehicle root and the damage
 * model, mutes the two loops and notes the impacts counted so far, so that damage from before is
 * not played. Each update() then turns slide() into the squeal's volume and pitch, speed into the
 * wind's, and a changed impact count into one crunch. A player or physics component that is not
 * there simply leaves its sound out.
 */
#include "vehicle/car_sounds.h"

#include <algorithm>
#include <cmath>

#include "vehicle/f.h"
#include "vehicle_physics/damage_model.h"
#include "vehicle_physics/vehicle_root.h"
#include "vehicle_physics/wheel.h"

namespace nitro {

namespace {

constexpr float kScreechAttack = 25.f;   // 1/s: the squeal comes in at once
constexpr float kScreechRelease = 25.f;  // 1/s: and dies away within a fifth of a second
constexpr float kSilent = 0.005f;        // below this volume a loop stops
constexpr float kWindFollow = 4.f;       // 1/s

// The step is clamped to the whole gap, so a long frame lands on the target instead of
// overshooting: at rate 25 a frame of 0.02 s closes half the gap, and one of 0.04 s or more all of
// it.
float approach(float from, float to, float rate, float dt) {
    return from + (to - from) * std::clamp(rate * dt, 0.f, 1.f);
}

}  // namespace

void CarSounds::start() {
    vp_ = F::GetTopmostParentComponent<nr::VehicleRoot>(object());
    nr::Object* root = object().root();
    if (root) damage_ = root->component<nr::DamageModel>();
    if (damage_) impactsHeard_ = damage_->impactCount();
    if (nr::AudioSource* w = wind.get()) {
        w->volume = 0.f;
        w->loop = true;
    }
    if (nr::AudioSource* s = screech.get()) {
        s->volume = 0.f;
        s->loop = true;
    }
}

float CarSounds::slide() const {
    const nr::VehicleRoot* car = vp_.get();
    if (!car || std::fabs(car->speedMs()) < screechMinSpeedMs) return 0.f;
    float least = 1.f;
    bool grounded = false;
    // The grounded wheel with the least grip decides alone; wheels in the air are left out.
    for (const nr::Wheel* w : car->wheels()) {
        if (!w || !w->grounded()) continue;
        grounded = true;
        least = std::min(least, w->grip01());
    }
    if (!grounded || least >= slideGrip) return 0.f;
    // With the default limits a grip of 0.575 gives 0.225 / 0.45 = 0.5. The floor of 0.01 keeps
    // the division valid when both limits are equal.
    return std::clamp((slideGrip - least) / std::max(0.01f, slideGrip - fullSlideGrip), 0.f, 1.f);
}

void CarSounds::update() {
    const float dt = time().unscaledDeltaTime();
    const nr::VehicleRoot* car = vp_.get();

    if (nr::AudioSource* s = screech.get()) {
        const float amount = slide();
        const float target = amount * screechVolume;
        s->volume =
            approach(s->volume, target, target > s->volume ? kScreechAttack : kScreechRelease, dt);
        if (amount > 0.f) {
            s->volume =
                std::max(s->volume, 0.5f * target);  // heard from the first frame of a slide
            s->pitch = 0.92f + 0.16f * amount;
            if (!s->isPlaying()) s->play();
        } else if (s->isPlaying() && s->volume < kSilent) {
            s->stop();
        }
    }

    if (nr::AudioSource* w = wind.get()) {
        // Volume follows the square of the share and pitch the share itself: at 35 of 70 m/s the
        // wind aims at a quarter of windVolume, at pitch 1.0.
        const float share =
            car ? std::clamp(std::fabs(car->speedMs()) / windFullSpeedMs, 0.f, 1.2f) : 0.f;
        w->volume = approach(w->volume, windVolume * std::min(1.f, share * share), kWindFollow, dt);
        w->pitch = 0.7f + 0.6f * std::min(1.f, share);
        if (w->volume > kSilent && !w->isPlaying()) w->play();
        if (w->volume <= kSilent && w->isPlaying()) w->stop();
    }

    // Several impacts between two frames make one crunch, from the last of them. The count is
    // taken over before the player is checked, so impacts missed without a player or clip are not
    // played later.
    if (nr::DamageModel* d = damage_.get(); d && d->impactCount() != impactsHeard_) {
        impactsHeard_ = d->impactCount();
        if (nr::AudioSource* c = crunch.get(); c && crunchClip) {
            const float hard =
                std::clamp(d->lastImpact().impulseNs / crunchFullImpulseNs, 0.f, 1.f);
            c->pitch = 1.1f - 0.25f * hard;  // a harder hit sounds heavier
            c->playOneShot(crunchClip, crunchMinVolume + (1.f - crunchMinVolume) * hard);
        }
    }
}

}  // namespace nitro
