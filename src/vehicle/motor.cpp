/*
 * Decides in each physics step whether the boost burns, and feeds that decision into torque, sound
 * and screen effects. The base step burns the reserve, sets the boosting flag and starts the
 * effects only when the state changes. The torque methods read that flag and the health, and leave
 * behind the engine speed or drive input. The derived frame step turns this into a target pitch,
 * which the base frame step then applies to the engine sound. Effects are tweens on objects of the
 * scene and the racer, and the end of the flame's fade is what may open the next bottle.
 */
#include "vehicle/motor.h"

#include <algorithm>
#include <cmath>

#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "platform/core/math.h"
#include "platform/services/chase_camera.h"
#include "platform/services/screen_filters.h"
#include "platform/services/tween_system.h"
#include "platform/ui/image.h"
#include "race/racer.h"
#include "vehicle/f.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_physics/vehicle_root.h"

namespace nitro {

namespace {

constexpr float kBoostFovDeg = 120.f;
constexpr float kNormalFovDeg = 90.f;
constexpr float kOverlayFadeS = 1.f;
constexpr float kFilterFadeS = 0.5f;
constexpr float kFovTweenS = 1.f;
constexpr float kFlameFadeS = 0.5f;
constexpr float kBurnPerStep = 0.05f;  // of boostBurnRate, at time factor 1
constexpr float kSmokeHealth = 0.7f;   // smoke shows below this health

float lerp01(float a, float b, float t) {
    // The clamp matters for the smoothing in update: 20 * dt is about 0.33 at 60 frames a second
    // but exceeds 1 in frames longer than 0.05 s, where the value would otherwise overshoot its
    // target.
    return a + (b - a) * std::clamp(t, 0.f, 1.f);
}

Racer* racerOf(const nr::VehicleRoot* vp) {
    return vp ? vp->object().component<Racer>() : nullptr;
}

}  // namespace

// ---- Motor -------------------------------------------------------------------

float Motor::boostFactor() const {
    // The result is a multiplier, exactly 1 when not boosting. The default curve raises it from
    // 1.1 at standstill to 1.2 at 50 m/s, and rolling backwards counts like rolling forwards.
    if (!boosting) return 1.f;
    const float fwd = vp ? std::fabs(vp->forwardSpeedMs()) : 0.f;
    return 1.f + boostPowerCurve.evaluate(fwd);
}

void Motor::start() {
    vp = F::GetTopmostParentComponent<nr::VehicleRoot>(object());
    snd = component<nr::AudioSource>();
    if (snd) snd->pitch = minPitch;

    if (nr::AudioSource* loop = boostLoopSnd.get()) {
        // A second player beside the loop for the one-shot start and end cues.
        nr::Object& host = loop->object();
        nr::Object* copy = engine().createObject(host.name() + " cues", &host);
        copy->setLocalPosition(glm::vec3(0.f));
        copy->setLocalRotation(glm::quat(1.f, 0.f, 0.f, 0.f));
        // The cues swap clips at play time, which on the loop's own source would replace the
        // looping clip. The other settings are copied so that both sound alike.
        auto* cue = copy->addComponent<nr::AudioSource>();
        cue->clip = loop->clip;
        cue->volume = loop->volume;
        cue->pitch = loop->pitch;
        cue->mute = loop->mute;
        cue->spatial = loop->spatial;
        cue->playOnAwake = false;
        cue->loop = false;
        boostSnd = cue;
    }

    // Must be read before the first update, which overwrites the rate and sets it to 0 for a
    // healthy car.
    if (smoke) initialSmokeEmission = smoke->emissionRate;
}

void Motor::fixedUpdate() {
    health = std::clamp(health, 0.f, 1.f);
    nr::VehicleRoot* car = vp.get();

    // The flag still holds the previous step's decision here, so the step that starts a boost
    // burns nothing yet.
    if (boosting && car) {
        car->setAccelerator(1.f);
        // With the default rate and both time factors at 1, a step burns 0.01 * 0.05 = 0.0005, so
        // a full reserve of 1 lasts about 2000 steps.
        boost -= boostBurnRate * time().timeScale() * kBurnPerStep * car->timeFactor();
    }
    // Also caps what addBoostReserve added without a limit. An overdrawn reserve lands on exactly
    // 0, which NOSBottleHandler tests for. The inner max keeps the bounds in order if maxBoost is
    // negative.
    boost = std::clamp(boost, 0.f, std::max(0.f, maxBoost));
    // Saved before the new decision, so that the two flags differ in just the step where a boost
    // starts or ends and each cue plays once.
    boostPrev = boosting;

    bool underWay = false;
    bool buttonHeld = false;
    // Starts as true so that a motor without a car cannot boost.
    bool crashing = true;
    if (car) {
        const float throttle = car->accelerator();
        const float fwd = car->forwardSpeedMs();
        // Rolling back at 3 m/s with no throttle lets a hover car boost, but not a wheeled one,
        // which needs throttle or forward speed.
        underWay = car->hover() ? (throttle != 0.f || std::fabs(fwd) > 1.f)
                                : (throttle > 0.f || fwd > 1.f);
        buttonHeld = car->boostButton();
        crashing = car->crashing();
    }
    if (canBoost && ignition && health > 0.f && !crashing && boost > 0.f && underWay &&
        buttonHeld) {
        boosting = true;
        // isBoostFOV acts as a latch: the tweens start once per boost instead of in every step.
        if (!isBoostFOV) boostEffectsOn();
    } else {
        boosting = false;
    }
    if ((!buttonHeld || !boosting) && isBoostFOV) boostEffectsOff();

    nr::AudioSource* loop = boostLoopSnd.get();
    nr::AudioSource* cue = boostSnd.get();
    if (loop && cue) {
        if (boosting && !loop->isPlaying()) loop->play();
        if (!boosting && loop->isPlaying()) loop->stop();
        if (boosting && !boostPrev && boostStart) {
            cue->clip = boostStart;
            cue->play();
        } else if (!boosting && boostPrev && boostEnd) {
            cue->clip = boostEnd;
            cue->play();
        }
    }
}

void Motor::update() {
    if (!ignition) targetPitch = 0.f;
    const float dt = time().deltaTime();

    if (nr::AudioSource* s = snd.get()) {
        if (ignition && health > 0.f) {
            s->setEnabled(true);
            // With the default range, a target of 0.5 leads to pitch 1.0. The volume target runs
            // from 0.3 to 1 in the same way, giving 0.65 here.
            s->pitch = lerp01(s->pitch, lerp01(minPitch, maxPitch, targetPitch), 20.f * dt);
            s->volume = lerp01(s->volume, 0.3f + 0.7f * targetPitch, 20.f * dt);
        } else {
            s->setEnabled(false);
        }
    }

    for (const auto& h : boostParticles) {
        nr::ParticleSystem* p = h.get();
        if (!p) continue;
        if (boosting && !p->isPlaying()) p->play();
        if (!boosting && p->isPlaying()) p->stop();
    }

    // Health 0.5 gives half the authored rate. The smoke sets in abruptly: just below 0.7 it
    // already runs at about 0.3 of that rate.
    if (nr::ParticleSystem* s = smoke.get())
        s->emissionRate = health < kSmokeHealth ? (1.f - health) * initialSmokeEmission : 0.f;
}

void Motor::boostEffectsOn() {
    isBoostFOV = true;
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    nr::TweenSystem& tw = tweens(engine());

    if (g) {
        if (nr::Object* overlay = g->boostEffect.get()) {
            overlay->setActive(true);
            if (nr::Image* img = overlay->component<nr::Image>()) {
                // A fade-out from the previous boost may still be running; left alive, it would
                // pull against this fade and hide the overlay when it ends.
                tw.killTweensOf(img);
                glm::vec4 c = img->color();
                c.a = 0.f;
                img->setColor(c);
                c.a = 1.f;
                tw.colorTo([img] { return img->color(); }, [img](glm::vec4 v) { img->setColor(v); },
                           c, kOverlayFadeS)
                    .target(img);
            }
        }
        if (nr::ColorAdjustFilter* f = g->boostCameraFilterEffect.get()) {
            f->blend = 0.f;
            f->setEnabled(g->isHighEndDevice);
            tw.to([f] { return f->blend; }, [f](float v) { f->blend = v; }, 1.f, kFilterFadeS)
                .target(f);
        }
        if (nr::ChaseCamera* cam = g->chaseCamera.get()) {
            tw.to([cam] { return cam->thirdPersonMaxFovDeg; },
                  [cam](float v) { cam->thirdPersonMaxFovDeg = v; }, kBoostFovDeg, kFovTweenS)
                .target(cam);
        }
    }

    Racer* racer = racerOf(vp.get());
    // The overlay, filter and camera are already handled; only the flame and trails need a racer.
    if (!racer) return;
    if (nr::MeshRenderer* flame = racer->boostEffect.get()) {
        if (nr::Material* m = flame->material()) {
            m->setColor("_Color", glm::vec4(1.f, 1.f, 1.f, 0.f));
            tw.colorTo([m] { return m->color("_Color"); },
                       [m](glm::vec4 v) { m->setColor("_Color", v); }, glm::vec4(1.f), kFlameFadeS)
                .target(flame);
        }
    }
    for (const auto& trail : racer->boostTrails)
        if (trail) trail->setActive(true);
}

void Motor::boostEffectsOff() {
    isBoostFOV = false;
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    nr::TweenSystem& tw = tweens(engine());

    if (g) {
        if (nr::Object* overlay = g->boostEffect.get()) {
            if (nr::Image* img = overlay->component<nr::Image>()) {
                tw.killTweensOf(img);
                glm::vec4 c = img->color();
                c.a = 0.f;
                // The overlay is hidden only when the fade ends, by which time it may be gone, so
                // the callback holds a handle and checks it.
                nr::Handle<nr::Object> hide(overlay);
                tw.colorTo([img] { return img->color(); }, [img](glm::vec4 v) { img->setColor(v); },
                           c, kOverlayFadeS)
                    .target(img)
                    .onComplete([hide] {
                        if (hide) hide->setActive(false);
                    });
            } else {
                overlay->setActive(false);
            }
        }
        if (nr::ChaseCamera* cam = g->chaseCamera.get()) {
            tw.to([cam] { return cam->thirdPersonMaxFovDeg; },
                  [cam](float v) { cam->thirdPersonMaxFovDeg = v; }, kNormalFovDeg, kFovTweenS)
                .target(cam);
        }
        if (nr::ColorAdjustFilter* f = g->boostCameraFilterEffect.get()) {
            // The filter stays enabled until its blend has reached 0, so the colours fade out
            // instead of snapping back.
            nr::Handle<nr::ColorAdjustFilter> hf(f);
            tw.to([f] { return f->blend; }, [f](float v) { f->blend = v; }, 0.f, kFilterFadeS)
                .target(f)
                .onComplete([hf] {
                    if (hf) hf->setEnabled(false);
                });
        }
    }

    Racer* racer = racerOf(vp.get());
    if (!racer) return;
    if (nr::MeshRenderer* flame = racer->boostEffect.get()) {
        if (nr::Material* m = flame->material()) {
            nr::Handle<Motor> self(this);
            tw.colorTo([m] { return m->color("_Color"); },
                       [m](glm::vec4 v) { m->setColor("_Color", v); },
                       glm::vec4(1.f, 1.f, 1.f, 0.f), kFlameFadeS)
                .target(flame)
                .onComplete([self] {
                    // A bottle can open only through this callback, half a second after the boost
                    // ends, and only for a racer whose flame has a material.
                    if (self) self->NOSBottleHandler();
                });
        }
    }
    for (const auto& trail : racer->boostTrails)
        if (trail) trail->setActive(false);
}

void Motor::NOSBottleHandler() {
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    // Nothing opens while some reserve is left, for example when the player just released the
    // button or a stunt refilled it during the fade.
    if (boost != 0.f || !g || g->nosBottles <= 0) return;
    if (VehicleMenu* vm = VehicleMenu::VM.get())
        vm->AddBoost(1.f);
    else
        addBoostReserve(1.f);
    g->NOSManager();
}

// ---- CombustionMotor ---------------------------------------------------------

bool CombustionMotor::shifting() const {
    const nr::VehicleRoot* car = vp.get();
    const nr::Transmission* t = car ? car->transmission() : nullptr;
    return t && t->shifting();
}

nr::GearBox* CombustionMotor::gearbox() const {
    const nr::VehicleRoot* car = vp.get();
    return car ? car->gearBox() : nullptr;
}

void CombustionMotor::start() {
    // Must come first, because it finds the vehicle root whose tuning is read below.
    Motor::start();
    if (const nr::VehicleRoot* car = vp.get()) {
        if (maxRPM <= 0.f) maxRPM = car->tuning().maxRpm * 0.001f;
        if (idleRPM <= 0.f) idleRPM = car->tuning().idleRpm * 0.001f;
    }
    // The last fallback keeps the division by maxRPM in update valid. idleRPM has none and may
    // stay 0.
    if (maxRPM <= 0.f) maxRPM = 7.f;
    engineRPM = idleRPM * 1000.f;
}

void CombustionMotor::fixedUpdate() {
    Motor::fixedUpdate();
}

float CombustionMotor::torqueNm(float engineRpm, float throttle, float /*dt*/) {
    // Recorded before the ignition test, so the stored speed stays current with the engine off.
    engineRPM = engineRpm;
    if (!ignition) {
        actualInput = 0.f;
        targetRPM = idleRPM * 1000.f;
        return 0.f;
    }
    actualInput = std::clamp(inputCurve.evaluate(std::clamp(throttle, 0.f, 1.f)), 0.f, 1.f);
    const float f = boostFactor();
    const float idle = idleRPM * 1000.f, top = maxRPM * 1000.f;
    // With idle 1000, top 7000 and input 0.5 this gives 4000 rpm, or 4400 with a boost factor of
    // 1.1.
    targetRPM = (idle + (top - idle) * actualInput) * f;
    // Without a car there is no torque curve, so the torque is 0. Health scales the result
    // directly: a half-damaged car pulls half as hard.
    const float curve = vp ? vp->tuning().torqueAt(engineRpm) : 0.f;
    return curve * power * actualInput * f * health;
}

void CombustionMotor::update() {
    // The engine sound follows the engine speed, lower with the pedal up on
    // the ground, dipping through a shift and sinking in the air.
    const float dt = time().deltaTime();
    const nr::VehicleRoot* car = vp.get();
    if (ignition && car) {
        const float accel = car->accelerator();
        const bool grounded = car->wheelsGrounded() > 0;
        // Touching the ground or the pedal restores the full pitch at once. In the air with the
        // pedal up it decays gradually, to about 0.6 after one second.
        if (grounded || accel != 0.f)
            airPitch = 1.f;
        else
            airPitch = lerp01(airPitch, 0.f, 0.5f * dt);
        const float gas = (accel == 0.f && grounded) ? 0.5f : 1.f;
        float shift = 1.f;
        // The delay test guards the divisions. As the time left runs from d to 0, the sine form
        // rises from 0 to 1 and falls back. The other form sinks: with d = 0.5 it goes from 0.25 /
        // 0.5 = 0.5 down to 0, and the min caps it at 1 for long delays.
        if (const nr::GearBox* box = gearbox(); box && box->shifting() && box->shiftDelay() > 0.f) {
            const float d = box->shiftDelay(), left = box->shiftTimeLeft();
            shift = pitchIncreaseBetweenShift ? std::sin(left / d * nr::kPi)
                                              : std::min(d, left * left) / d;
        }
        pitchFactor = gas * shift * airPitch;
        // At 3500 rpm with maxRPM 7 and factor 1 the target is 0.5; with the pedal up on the
        // ground it halves to 0.25.
        targetPitch = std::clamp(std::fabs(engineRPM * 0.001f / maxRPM) * pitchFactor, 0.f, 1.f);
    }
    Motor::update();
}

// ---- HoverMotor --------------------------------------------------------------

void HoverMotor::start() {
    Motor::start();
    // Needs the root found by Motor::start; the flag selects the two-way rolling test in
    // Motor::fixedUpdate.
    if (nr::VehicleRoot* car = vp.get()) car->setHover(true);
}

void HoverMotor::fixedUpdate() {
    Motor::fixedUpdate();
}

float HoverMotor::torqueNm(float /*engineRpm*/, float throttle, float /*dt*/) {
    if (!ignition) {
        actualInput = 0.f;
        return 0.f;
    }
    actualInput = std::clamp(inputCurve.evaluate(std::clamp(throttle, 0.f, 1.f)), 0.f, 1.f);
    // Engine speed plays no part: at full input, power and health, the default thrust gives 400,
    // or 440 with a boost factor of 1.1.
    return thrustTorqueNm * power * actualInput * boostFactor() * health;
}

void HoverMotor::update() {
    // Uses the input left by the latest torqueNm call, so the hover sound follows the throttle and
    // not a speed.
    if (ignition) targetPitch = std::clamp(actualInput, 0.f, 1.f);
    Motor::update();
}

}  // namespace nitro
