// The vehicle spawner: spawning the player's car, the control schemes and the
// driving display.
#include <gtest/gtest.h>

#include "platform/core/trace.h"
#include "race/race_manager.h"
#include "race/track_ranking.h"
#include "vehicle/input_adapters.h"
#include "vehicle/minimap_follower.h"
#include "vehicle_physics/driving_assist.h"
#include "vehicle_physics/flip_control.h"
#include "vehicle_physics/stunt_detector.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_rig.h"

namespace {

using nitro::ControlType;
using nitro::VehicleMenu;

// The builder runs when the car is spawned, after this function has returned, so it captures the
// name and the kind by value. The kind goes into the tuning before buildVehicle reads it, and
// isPlayer marks the racer as the player's.
nr::ObjectTemplate playerCar(std::string name, nr::TransmissionKind kind) {
    return {name, [name, kind](nr::Engine& e, nr::Object* parent) {
                nr::Object* car = e.createObject(name, parent);
                nr::VehicleTuning t;
                t.transmission = kind;
                nr::VehicleParts parts = nr::buildVehicle(e, car, t);
                car->addComponent<nitro::Vantor_Position>();
                car->addComponent<nitro::MobileInputGet>();
                car->addComponent<nitro::Racer>()->isPlayer = true;
                parts.engineObject->addComponent<nitro::CombustionMotor>();
                return car;
            }};
}

// A race scene reduced to what the spawner reads: the race controller's spawn
// point and ranking storage, the chase camera, the two control panels and
// the driving display.
struct SpawnRig : vtest::Rig {
    // The menu's references are filled in before the first step, so its start-up finds the panels,
    // the texts and the car list. Physics is off: these tests check the set-up and the display,
    // not driving.
    SpawnRig() : Rig(0.01f, /*physics=*/false) {
        controller(3);
        nr::Object* storageObj = engine.createObject("Vantor_Storage");
        storage = storageObj->addComponent<nitro::Vantor_Storage>();
        nr::Object* raceObj = engine.createObject("Level1");
        raceObj->setActive(false);  // the controller's own start-up is not under test
        race = raceObj->addComponent<nitro::RaceManager>();
        race->vantor_Storage = storage;
        spawnPoint = engine.createObject("PlayerSpawn");
        spawnPoint->setPositionAndRotation({12.f, 0.5f, -40.f},
                                           glm::angleAxis(glm::radians(90.f), glm::vec3(0, 1, 0)));
        race->playerSpawnTransform = spawnPoint;
        // The controller's object is inactive, so the static instance is set by hand.
        nitro::RaceManager::instance = race;

        buttons = engine.createObject("ControlButtons");
        tilt = engine.createObject("ControlTilt");
        vm->ControlButtons = buttons;
        vm->ControlTilt = tilt;
        vm->speedText = engine.createObject("speed")->addComponent<nr::Text>();
        vm->gearText = engine.createObject("gear")->addComponent<nr::Text>();
        vm->boostMeter = engine.createObject("boostMeter")->addComponent<nr::Image>();
        vm->stuntText = engine.createObject("stuntText")->addComponent<nr::Text>();
        vm->stuntObject = engine.createObject("stuntPanel");
        vm->vehicles = {playerCar("Stepped", nr::TransmissionKind::Stepped),
                        playerCar("Continuous", nr::TransmissionKind::Continuous)};
        step();  // the spawner registers and forces its options on
    }
    // The race controller belongs to this rig's engine, so the static is cleared before the engine
    // goes and the next rig starts without it.
    ~SpawnRig() { nitro::RaceManager::instance.reset(); }

    nr::Object* spawn(int index = 0) {
        vm->SpawnVehicle(index);
        return vm->newVehicle.get();
    }

    nitro::Vantor_Storage* storage = nullptr;
    nitro::RaceManager* race = nullptr;
    nr::Object* spawnPoint = nullptr;
    nr::Object* buttons = nullptr;
    nr::Object* tilt = nullptr;
};

// Speeds are converted at about 2.237 mph per m/s and shown as whole numbers: 10 m/s is 22.37 and
// shows 22, 0.2 m/s is 0.45 and shows 0. Gear indices start with reverse and neutral, so a forward
// gear shows its index minus 1: 5 is gear 4.
TEST(VehicleMenuFormat, SpeedGearAndRatio) {
    struct Speed {
        float ms;
        const char* shown;
    } speeds[] = {{10.f, "22"}, {0.2f, "0"}, {0.f, "0"}, {30.f, "67"}, {44.704f, "100"}};
    for (const Speed& s : speeds) EXPECT_EQ(nitro::formatSpeedMph(s.ms), s.shown) << s.ms << " m/s";

    struct Gear {
        int index;
        const char* shown;
    } gears[] = {{0, "Gear: R"}, {1, "Gear: N"}, {2, "Gear: 1"}, {5, "Gear: 4"}};
    for (const Gear& g : gears)
        EXPECT_EQ(nitro::formatGear(g.index), g.shown) << "index " << g.index;

    EXPECT_EQ(nitro::formatRatio(1.5f), "Ratio: 1.50");
    // Ratios are rounded to two decimals, and short ones are padded with zeros, as in 3.40.
    EXPECT_EQ(nitro::formatRatio(0.555f), "Ratio: 0.56");
    EXPECT_EQ(nitro::formatRatio(3.4f), "Ratio: 3.40");
}

TEST(VehicleMenuSpawn, PlacesFreezesAndHooksUpThePlayersCar) {
    SpawnRig r;
    EXPECT_EQ(VehicleMenu::VM.get(), r.vm);
    nr::Object* car = r.spawn(0);
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->activeInHierarchy());
    EXPECT_NEAR(glm::distance(car->position(), r.spawnPoint->position()), 0.f, 1e-4f);
    // A quaternion and its negative are the same rotation, so the dot product may come out as 1 or
    // -1; the absolute value accepts both.
    EXPECT_NEAR(std::abs(glm::dot(car->rotation(), r.spawnPoint->rotation())), 1.f, 1e-5f);
    EXPECT_TRUE(car->component<nr::RigidBody>()->isKinematic());
    // The spawner itself has to enter the car in the ranking storage, which starts empty. The same
    // car must also be the chase camera's target and the current vehicle that other code looks up.
    ASSERT_EQ(r.storage->positionScript.size(), 1u);
    EXPECT_EQ(r.storage->positionScript[0].get(), car->component<nitro::Vantor_Position>());
    EXPECT_EQ(r.chase->playerCar(), car);
    EXPECT_EQ(nitro::CurrentVehicle::object.get(), car);

    // The options are forced on: automatic shifting with brake-as-reverse,
    // the driving assist, and the stunt set-up of the flip control.
    auto* vp = car->component<nr::VehicleRoot>();
    // The menu keeps its own references to the spawned car's parts. The display tests below work
    // through them, so they have to point at this car and not be empty.
    EXPECT_EQ(r.vm->vp.get(), vp);
    EXPECT_TRUE(vp->brakeIsReverse());
    EXPECT_TRUE(vp->transmission()->autoShift());
    EXPECT_TRUE(car->component<nr::DrivingAssist>()->enabled());
    auto* flip = car->component<nr::FlipControl>();
    EXPECT_EQ(flip->flipPower, glm::vec3(10.f, 10.f, -10.f));
    EXPECT_EQ(flip->rotationCorrection, glm::vec3(0.f));
    EXPECT_TRUE(flip->stopFlip);
    EXPECT_TRUE(r.vm->stunter);
    EXPECT_TRUE(r.vm->engine);
}

// The list has two cars, so 7 is out of range. The spawn still succeeds with the first car, and
// the bad index goes to the log once.
TEST(VehicleMenuSpawn, AnIndexOutsideTheCarListSpawnsTheFirstCarAndSaysSo) {
    SpawnRig r;
    nr::Trace trace;
    std::vector<std::string> logged;
    trace.setListener([&](const nlohmann::json& ev) {
        const std::string text = ev.value("text", "");
        // Other messages are logged during a spawn as well, so the listener keeps those about the
        // car index. value() with a default copes with events that lack a field.
        if (ev.value("ev", "") == "log" && text.find("car index") != std::string::npos)
            logged.push_back(text);
    });
    nr::logging::setTrace(&trace);
    nr::Object* car = r.spawn(7);
    // The trace is a local object, so the logger has to let go of it before this test ends. This
    // comes ahead of the assertions because a failed ASSERT returns from the test at once.
    nr::logging::setTrace(nullptr);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->name(), "Stepped");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("7"), std::string::npos);
}

// 0 means buttons and 1 means tilt, and a toggle swaps them: 0, 1, 0 for a fresh install. A stored
// 2 is neither, so both panels stay hidden, tilt steering is off and toggling leaves the 2 in
// place.
TEST(VehicleMenuControls, TheStoredSchemeDecidesPanelsAndSteering) {
    struct Case {
        const char* what;
        int stored;  // < 0: fresh install
        bool buttonsShown, tiltShown, tiltSteers;
        int afterToggle, afterSecondToggle;
    } cases[] = {
        {"fresh install", -1, true, false, false, 1, 0},
        {"tilt stored", 1, false, true, true, 0, 1},
        {"unknown value 2", 2, false, false, false, 2, 2},
    };
    for (const Case& k : cases) {
        SpawnRig r;
        // The scheme is stored before the spawn, since the spawn applies it to the panels and to
        // the new car's input. A negative value leaves the key unset, as on a fresh install.
        if (k.stored >= 0) nitro::prefs(r.engine).setInt("CONTROL_TYPE", k.stored);
        nr::Object* car = r.spawn();
        auto* input = car->component<nitro::MobileInputGet>();
        EXPECT_EQ(r.buttons->activeSelf(), k.buttonsShown) << k.what;
        EXPECT_EQ(r.tilt->activeSelf(), k.tiltShown) << k.what;
        EXPECT_EQ(input->useAccelerometer, k.tiltSteers) << k.what;

        r.vm->ChangeControls();
        // The new scheme has to be stored and also applied at once to the car that is already
        // spawned. A default of -1 would reveal a key that was never written.
        EXPECT_EQ(nitro::prefs(r.engine).getInt("CONTROL_TYPE", -1), k.afterToggle) << k.what;
        EXPECT_EQ(input->useAccelerometer, k.afterToggle == 1) << k.what;
        EXPECT_EQ(r.buttons->activeSelf(), k.afterToggle == 0) << k.what;
        EXPECT_EQ(r.tilt->activeSelf(), k.afterToggle == 1) << k.what;
        r.vm->ChangeControls();
        EXPECT_EQ(nitro::prefs(r.engine).getInt("CONTROL_TYPE", -1), k.afterSecondToggle) << k.what;
    }
}

TEST(VehicleMenuDisplay, GearRatioAndBoostMeter) {
    {
        // Each rig lives in its own block, so the first one has cleared the static race controller
        // before the second sets its own.
        SpawnRig r;
        r.spawn(0);
        r.vm->engine->boost = 0.25f;
        r.step();
        EXPECT_EQ(r.vm->speedText->text(), "0");
        EXPECT_EQ(r.vm->gearText->text(), "Gear: N");
        EXPECT_FLOAT_EQ(r.vm->boostMeter->fillAmount(), 0.25f);
        // Index 4 is the third forward gear, so the text changes to "Gear: 3". The meter keeps
        // 0.25 although the boost is now 0, because a capacity of 0 would make the fill a division
        // by zero.
        r.vm->gearbox->shiftTo(4);
        r.vm->engine->maxBoost = 0.f;  // no capacity: the meter is left alone
        r.vm->engine->boost = 0.f;
        r.step();
        EXPECT_EQ(r.vm->gearText->text(), "Gear: 3");
        EXPECT_FLOAT_EQ(r.vm->boostMeter->fillAmount(), 0.25f);
    }
    {
        SpawnRig r;
        r.spawn(1);
        r.step();
        // A car has one kind of transmission: here varTrans is set and gearbox is empty, so the
        // gear text shows the current ratio instead of a gear. Brake-as-reverse is forced on for
        // this kind too.
        ASSERT_TRUE(r.vm->varTrans);
        EXPECT_FALSE(r.vm->gearbox);
        EXPECT_EQ(r.vm->gearText->text(), nitro::formatRatio(r.vm->varTrans->currentRatio()));
        EXPECT_TRUE(r.vm->vp->brakeIsReverse());
    }
}

TEST(VehicleMenuDisplay, TheStuntTextStaysTwoSecondsAfterItClears) {
    SpawnRig r;
    r.spawn(0);
    r.step();
    EXPECT_FALSE(r.vm->stuntObject->activeSelf());  // hidden from the first frame

    // Drive the detector by hand: every wheel off the ground makes a jump.
    nr::StuntDetector* det = r.vm->stunter.get();
    // With the detector disabled, the samples passed in below are the ones it works from, and its
    // own updates cannot mix in the car's real wheel contacts.
    det->setEnabled(false);
    nr::StuntSample air;
    air.wheelsGrounded = 0;
    nr::StuntSample ground;
    ground.wheelsGrounded = 4;
    // The detector is updated before the step, so the menu reads the new stunt text in the same
    // frame.
    auto frame = [&](const nr::StuntSample& s) {
        det->update(s, r.engine.time().fixedDeltaTime());
        r.step();
    };
    // 40 frames of 0.01 s make a jump of 0.4 s, enough for the detector to show a text.
    for (int i = 0; i < 40; ++i) frame(air);
    const std::string shown = det->stuntText();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(r.vm->stuntObject->activeSelf());
    EXPECT_EQ(r.vm->stuntText->text(), shown);

    frame(ground);  // the stunt ends; its text stays up
    ASSERT_TRUE(det->stuntText().empty());
    for (int i = 0; i < 150; ++i) frame(ground);  // 1.5 s
    EXPECT_TRUE(r.vm->stuntObject->activeSelf());
    EXPECT_EQ(r.vm->stuntText->text(), shown);

    for (int i = 0; i < 40; ++i) frame(air);  // a new stunt restarts the countdown
    frame(ground);
    // Counted from the first stunt's end, more than 3 s have passed here, so the panel would be
    // gone without the restart. Since the second stunt it is about 1.5 s.
    for (int i = 0; i < 150; ++i) frame(ground);
    EXPECT_TRUE(r.vm->stuntObject->activeSelf());
    // Another 0.6 s brings the wait to about 2.1 s, just past the two seconds, so the panel is
    // hidden and the text emptied.
    for (int i = 0; i < 60; ++i) frame(ground);
    EXPECT_FALSE(r.vm->stuntObject->activeSelf());
    EXPECT_EQ(r.vm->stuntText->text(), "");
}

TEST(VehicleMenuEvents, ControllerChangedCallsEveryListenerInOrder) {
    std::vector<int> heard;
    // The listener list is static and empty at this point, and the call has to cope with that.
    nitro::EventManager::ControllerChanged();  // nobody listening: nothing happens
    nitro::EventManager::onControllerChanged = {[&] { heard.push_back(1); },
                                                [&] { heard.push_back(2); }};
    nitro::EventManager::ControllerChanged();
    // The listeners hold a reference to the local vector, so they are removed before it goes out
    // of scope; a later event would otherwise write into a dead object.
    nitro::EventManager::onControllerChanged.clear();
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
}

}  // namespace
