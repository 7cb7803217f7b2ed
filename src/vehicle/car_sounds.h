// The car's sounds besides the engine and the boost: the tyres screeching
// while they slide, the wind rising with speed, and a crunch on every
// damaging impact, louder the harder the hit. The players are set up by the
// scene (looping clips for the screech and the wind, a one-shot player for
// the crunch); this component only starts, stops and levels them from what
// the car's physics reports, and changes nothing in it.
#pragma once

#include "platform/audio/audio.h"
#include "platform/core/engine.h"

namespace nr {
class VehicleRoot;
class DamageModel;
}  // namespace nr

namespace nitro {

class CarSounds : public nr::Component {
  public:
    nr::Handle<nr::AudioSource> screech;  // looping squeal
    nr::Handle<nr::AudioSource> wind;     // looping wind
    nr::Handle<nr::AudioSource> crunch;   // plays the impact clip as one-shots
    nr::ClipRef crunchClip;

    float slideGrip = 0.8f;               // a grounded tyre below this grip (0..1) slides
    float fullSlideGrip = 0.35f;          // at this grip the screech is at full volume
    float screechMinSpeedMs = 3.f;        // m/s; slower, a sliding tyre is not heard
    float screechVolume = 0.45f;          // 0..1 at a full slide
    float windFullSpeedMs = 70.f;         // m/s at which the wind is at full volume
    float windVolume = 0.45f;             // 0..1 at that speed
    float crunchFullImpulseNs = 40000.f;  // N·s: an impact this hard crunches at full volume
    float crunchMinVolume = 0.3f;  // the lightest damaging impact still crunches at this share

    void start() override;
    void update() override;

    // How much the tyres slide now, 0..1 (0: they grip, or the car is too
    // slow or in the air for a screech).
    float slide() const;

  private:
    nr::Handle<nr::VehicleRoot> vp_;
    nr::Handle<nr::DamageModel> damage_;
    int impactsHeard_ = 0;
};

}  // namespace nitro
