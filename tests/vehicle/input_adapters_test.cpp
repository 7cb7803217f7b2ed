// The input adapters: touch buttons and tilt into the car, keys onto buttons.
#include <gtest/gtest.h>

#include "base/game_services.h"
#include "platform/input/input.h"
#include "platform/ui/button.h"
#include "vehicle/input_adapters.h"
#include "vehicle_physics/touch_input.h"
#include "vehicle_physics/vehicle_root.h"

namespace {

struct InputRig {
    // A negative sensitivity means that nothing is stored, which leaves 0 free to be tested as a
    // stored value.
    explicit InputRig(float storedSensitivity = -1.f) {
        nitro::addGameServices(engine);
        input = &engine.addSystem<nr::Input>(engine.time());
        // Written before the adapter exists and before the first frame, so the value is in place
        // whenever the adapter reads it. The game services have to be added first, as the
        // preferences come from them.
        if (storedSensitivity >= 0.f)
            nitro::prefs(engine).setFloat("Sensitivity", storedSensitivity);
        touch = engine.createObject("TouchControls")->addComponent<nr::TouchInput>();
        nr::Object* car = engine.createObject("car");
        vp = car->addComponent<nr::VehicleRoot>();
        adapter = car->addComponent<nitro::MobileInputGet>();
        // The same length as the frames in step(), so that a frame goes with one physics step.
        engine.time().setFixedDeltaTime(0.02f);
    }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) engine.frame(0.02f);
    }
    // Only queues the event; a step has to follow before the car can feel it.
    void tilt(glm::vec3 g) { input->push(nr::TiltEvent{g}); }

    // The engine creates and holds the objects, so the pointers below are good only while it
    // lives.
    nr::Engine engine;
    nr::Input* input = nullptr;
    nr::TouchInput* touch = nullptr;
    nr::VehicleRoot* vp = nullptr;
    nitro::MobileInputGet* adapter = nullptr;
};

TEST(MobileInputGet, CopiesTheTouchControlsEveryPhysicsStep) {
    InputRig r;
    r.adapter->useAccelerometer = false;
    // Each analogue control gets a value of its own, so that two of them swapped on the way to the
    // car would show.
    r.touch->setAccelerator(0.8f);
    r.touch->setBrake(0.3f);
    r.touch->setEmergencyBrake(1.f);
    r.touch->setSteering(-0.6f);
    r.touch->setBoost(true);
    r.step();
    EXPECT_FLOAT_EQ(r.vp->accelerator(), 0.8f);
    EXPECT_FLOAT_EQ(r.vp->brake(), 0.3f);
    EXPECT_FLOAT_EQ(r.vp->emergencyBrake(), 1.f);
    EXPECT_FLOAT_EQ(r.vp->steering(), -0.6f);
    EXPECT_TRUE(r.vp->boostButton());

    // The boost button is copied in every step, also after the car's flag was
    // cleared in between.
    r.vp->setBoostButton(false);
    r.step();
    EXPECT_TRUE(r.vp->boostButton());
    r.touch->setBoost(false);
    r.step();
    EXPECT_FALSE(r.vp->boostButton());
}

// The touch-control axes a script or the autopilot sets ("Brake", "Accelerator")
// are not the pad's trigger axes: a brake held through the results of one race
// must not reverse the car at the start of the next.
TEST(MobileInputGet, TouchAxesLeftInTheQueueAreNotPadTriggers) {
    InputRig r;
    r.adapter->useAccelerometer = false;
    r.input->push(nr::AxisEvent{"Brake", 1.f});
    r.input->push(nr::AxisEvent{"Accelerator", 1.f});
    r.step();
    EXPECT_FLOAT_EQ(r.vp->brake(), 0.f);
    EXPECT_FLOAT_EQ(r.vp->accelerator(), 0.f);
    // Shows that the adapter does listen to the pad's own axis; without this the zeros above would
    // also pass if it read no axes at all.
    r.input->push(nr::AxisEvent{"PadBrake", 0.5f});
    r.step();
    EXPECT_FLOAT_EQ(r.vp->brake(), 0.5f);
}

TEST(MobileInputGet, TiltSteersOnlyWithTheTiltScheme) {
    InputRig r;
    // Full lock on the touch control, so the 0 expected below proves that the tilt scheme ignores
    // it.
    r.touch->setSteering(1.f);
    r.adapter->useAccelerometer = true;
    r.tilt({0.f, -1.f, 0.f});  // lying flat
    r.step(2);
    EXPECT_FLOAT_EQ(r.vp->steering(), 0.f);

    r.tilt({0.5f, -0.866f, 0.f});  // 30 degrees: sin 30 = 0.5
    r.step(2);
    EXPECT_FLOAT_EQ(r.vp->steering(), 0.5f);

    r.adapter->useAccelerometer = false;  // buttons: the tilt is ignored
    r.touch->setSteering(-0.25f);
    r.step();
    EXPECT_FLOAT_EQ(r.vp->steering(), -0.25f);
}

// Steering is the sideways part of the tilt times the stored sensitivity, limited to full lock:
// 0.4 x 2 = 0.8, while 0.7 x 2 = 1.4 ends at 1. The tilt is used as given: scaling (0.4, -0.9) to
// unit length would give about 0.406, outside the tolerance.
TEST(MobileInputGet, TheMenuSensitivityScalesTiltSteering) {
    struct Case {
        float stored;  // < 0: never stored
        float tiltX;
        float steering;
    } cases[] = {
        {-1.f, 0.4f, 0.4f},  // fresh install: 1
        {0.f, 0.4f, 0.4f},   // a stored 0 counts as 1
        {0.5f, 0.4f, 0.2f}, {2.f, 0.4f, 0.8f},
        {2.f, 0.7f, 1.f},  // beyond full lock: clamped by the car
        {2.f, -0.7f, -1.f},
    };
    for (const Case& k : cases) {
        // The sensitivity goes in through the constructor, so every row needs a rig of its own.
        InputRig r(k.stored);
        r.adapter->useAccelerometer = true;
        r.tilt({k.tiltX, -0.9f, 0.f});
        r.step(2);
        EXPECT_NEAR(r.vp->steering(), k.steering, 1e-6f)
            << "stored " << k.stored << " tilt " << k.tiltX;
    }
}

TEST(MobileInputGet, WithoutATouchInputTheCarIsLeftAlone) {
    nr::Engine engine;
    nitro::addGameServices(engine);
    engine.addSystem<nr::Input>(engine.time());
    nr::Object* car = engine.createObject("car");
    auto* vp = car->addComponent<nr::VehicleRoot>();
    car->addComponent<nitro::MobileInputGet>();
    // Set by hand and expected to survive three frames: with no touch input to copy from, the
    // adapter must not write zeros over it.
    vp->setAccelerator(0.5f);
    for (int i = 0; i < 3; ++i) engine.frame(0.02f);
    EXPECT_FLOAT_EQ(vp->accelerator(), 0.5f);
}

TEST(MobileInputGet, FindsATouchInputOnAPanelThatIsHiddenAtStart) {
    nr::Engine engine;
    nitro::addGameServices(engine);
    engine.addSystem<nr::Input>(engine.time());
    nr::Object* panel = engine.createObject("ControlButtons");
    auto* touch = panel->addComponent<nr::TouchInput>();
    // Hidden before the car exists and before the first frame, so the adapter's search has to
    // include inactive objects. Otherwise the setter would stay empty and the buttons would do
    // nothing once the panel is shown.
    panel->setActive(false);  // the tilt scheme was stored
    nr::Object* car = engine.createObject("car");
    auto* vp = car->addComponent<nr::VehicleRoot>();
    auto* adapter = car->addComponent<nitro::MobileInputGet>();
    engine.frame(0.02f);
    EXPECT_EQ(adapter->setter.get(), touch);
    panel->setActive(true);
    touch->setAccelerator(0.6f);
    engine.frame(0.02f);
    EXPECT_FLOAT_EQ(vp->accelerator(), 0.6f);
}

// The button reacts to the key going down, not to its being held: ten frames with P down count as
// one click. Only after a release does the next press count again.
TEST(RunButton, AKeyPressesItsButtonOnceWhenItGoesDown) {
    nr::Engine engine;
    nitro::addGameServices(engine);
    auto& input = engine.addSystem<nr::Input>(engine.time());
    nr::Object* obj = engine.createObject("pause_game_play");
    auto* button = obj->addComponent<nr::Button>();
    int clicks = 0;
    button->onClick.addListener([&] { ++clicks; });
    obj->addComponent<nitro::RunButton>()->keyPress = "P";

    input.push(nr::KeyEvent{"P", true});
    for (int i = 0; i < 10; ++i) engine.frame(1.f / 60.f);  // held down
    EXPECT_EQ(clicks, 1);
    input.push(nr::KeyEvent{"P", false});
    engine.frame(1.f / 60.f);
    input.push(nr::KeyEvent{"Q", true});  // another key does nothing
    engine.frame(1.f / 60.f);
    EXPECT_EQ(clicks, 1);
    input.push(nr::KeyEvent{"P", true});
    engine.frame(1.f / 60.f);
    // A second frame with the key still down, which must not add a third click.
    engine.frame(1.f / 60.f);
    EXPECT_EQ(clicks, 2);
}

}  // namespace
