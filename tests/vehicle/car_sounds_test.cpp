// The car's screech, wind and crunch as the physics drives them: the wind
// rises with speed, a harder impact crunches louder, and a car rolling
// straight on its tyres makes no screech.
#include "vehicle/car_sounds.h"

#include <gtest/gtest.h>

#include "vehicle_physics/damage_model.h"
#include "vehicle_rig.h"

namespace {

struct SoundCar {
    // No audio system: nothing advances the players, so their one-shots
    // stay to be looked at.
    explicit SoundCar(vtest::Rig& rig) : car(rig.car()) {
        nr::Object* o = rig.engine.createObject("CarSounds", car.root);
        sounds = o->addComponent<nitro::CarSounds>();
        auto player = [&](const char* name) {
            auto* src = rig.engine.createObject(name, o)->addComponent<nr::AudioSource>();
            auto clip = std::make_shared<nr::AudioClip>();
            clip->name = name;
            clip->samples.assign(22050, 0.1f);
            src->clip = clip;
            return src;
        };
        sounds->screech = player("screech");
        sounds->wind = player("wind");
        sounds->crunch = player("crunch");
        auto crunch = std::make_shared<nr::AudioClip>();
        crunch->name = "crunch";
        crunch->samples.assign(1000, 0.1f);
        sounds->crunchClip = crunch;
    }
    vtest::Car car;
    nitro::CarSounds* sounds = nullptr;
};

TEST(CarSounds, TheWindRisesWithSpeedAndARollingCarDoesNotScreech) {
    vtest::Rig rig;
    SoundCar s(rig);
    rig.step(30);  // settled on its wheels
    float previous = -1.f;
    for (float speed : {0.f, 15.f, 30.f, 60.f}) {
        s.car.body().setVelocity({0.f, 0.f, speed});
        rig.step(40);  // the wind follows in about a quarter of a second
        s.car.body().setVelocity({0.f, 0.f, speed});
        rig.step(1);
        const float wind = s.sounds->wind->isPlaying() ? s.sounds->wind->volume : 0.f;
        EXPECT_GT(wind, previous) << speed << " m/s";
        previous = wind;
        EXPECT_EQ(s.sounds->slide(), 0.f) << "rolling straight at " << speed << " m/s";
        EXPECT_FALSE(s.sounds->screech->isPlaying());
    }
    EXPECT_GT(previous, 0.2f);
}

TEST(CarSounds, AHarderImpactCrunchesLouderAndHeavier) {
    vtest::Rig rig;
    SoundCar s(rig);
    nr::DamageModel* damage = s.car.parts.damage;
    ASSERT_NE(damage, nullptr);
    rig.step(2);
    struct Heard {
        float volume, pitch;
    };
    auto hit = [&](float impulseNs) {
        rig.step(100);  // past the damage model's gap between impacts
        nr::Collision c;
        c.impulse = impulseNs;
        c.normal = {1.f, 0.f, 0.f};  // a wall, not the ground
        EXPECT_TRUE(damage->consider(c));
        s.sounds->crunch->clearOneShots();
        rig.step(1);
        const auto& shots = s.sounds->crunch->oneShots();
        return shots.size() == 1 ? Heard{shots[0].second, s.sounds->crunch->pitch}
                                 : Heard{-1.f, 0.f};
    };
    const Heard light = hit(damage->impulseThresholdNs);
    const Heard hard = hit(4.f * damage->impulseThresholdNs);
    const Heard huge = hit(100.f * damage->impulseThresholdNs);
    EXPECT_GE(light.volume, s.sounds->crunchMinVolume);
    EXPECT_GT(hard.volume, light.volume);
    EXPECT_FLOAT_EQ(huge.volume, 1.f);
    EXPECT_LT(hard.pitch, light.pitch);
    rig.step(10);
    EXPECT_EQ(s.sounds->crunch->oneShots().size(), 1u) << "one crunch an impact";
}

}  // namespace
