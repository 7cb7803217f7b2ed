// The autopilot getting the player's car out of trouble in a whole race: a
// car left on its roof is put back on its wheels with the HUD's reset button,
// and a car pinned against the wall by a block gets free and races on.
#include <gtest/gtest.h>

#include <algorithm>
#include <glm/gtc/quaternion.hpp>

#include "gameplay/gameplay_controller.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"
#include "race/racer.h"
#include "race_harness.h"
#include "scenes/level_track.h"
#include "scenes/track_geometry.h"
#include "vehicle_physics/flip_control.h"
#include "vehicle_physics/vehicle_root.h"

using namespace nitro;
using nitro::app::Autopilot;
using nitro::test::HarnessOptions;
using nitro::test::RaceHarness;

namespace {

using Kind = Autopilot::Recovery::Kind;

int count(const Autopilot& a, Kind kind) {
    return int(std::count_if(a.recoveries().begin(), a.recoveries().end(),
                             [kind](const Autopilot::Recovery& r) { return r.kind == kind; }));
}

float uprightness(const nr::Object& car) {
    return glm::dot(car.transformDirection({0.f, 1.f, 0.f}), glm::vec3(0.f, 1.f, 0.f));
}

void teleport(nr::Object& car, glm::vec3 position, glm::quat rotation) {
    car.setPositionAndRotation(position, rotation);
    if (auto* body = car.component<nr::RigidBody>()) {
        body->setVelocity(glm::vec3(0.f));
        body->setAngularVelocity(glm::vec3(0.f));
    }
}

void block(nr::Engine& e, const scenes::TrackGeometry& g, float atM, float lateralM,
           glm::vec3 size) {
    nr::Object* o = e.createObject("Block");
    o->setPositionAndRotation(g.pointAt(atM, lateralM), g.rotationAt(atM));
    o->addComponent<nr::BoxCollider>(size, glm::vec3(0.f, size.y * 0.5f, 0.f));
}

HarnessOptions oval() {
    HarnessOptions o;
    o.levelFiles = {"test_oval"};
    return o;
}

}  // namespace

TEST(AutopilotRecovery, CarLeftOnItsRoofIsResetWithTheHudButtonAndFinishes) {
    RaceHarness h(oval());
    ASSERT_TRUE(h.runToRaceStart());
    h.run(4.0);
    nr::Object* car = h.playerCar();
    ASSERT_NE(car, nullptr);
    // Nothing in the car rights it by itself: only the reset can.
    if (auto* flip = car->component<nr::FlipControl>()) {
        flip->stopFlip = false;
        flip->rotationCorrection = glm::vec3(0.f);
    }
    const scenes::TrackGeometry& g = scenes::LevelTrack::current()->geometry();
    const float at = g.nearest(car->position()).distanceM;
    const glm::quat onRoof =
        g.rotationAt(at) * glm::angleAxis(glm::pi<float>(), glm::vec3(0.f, 0.f, 1.f));
    teleport(*car, g.pointAt(at, 0.f, 1.2f), onRoof);
    const double flippedAt = h.engine().time().time();
    h.run(0.5);
    ASSERT_LT(uprightness(*car), -0.5f) << "the car should be lying on its roof";

    Autopilot& ap = *h.autopilot();
    ASSERT_TRUE(h.runUntil([&] { return count(ap, Kind::Reset) > 0; }, 6.0));
    // It waited for the car to settle, then pressed at once.
    const double pressedAfter = ap.recoveries().back().atS - flippedAt;
    EXPECT_GE(pressedAfter, 2.0);
    EXPECT_LT(pressedAfter, 3.5);
    EXPECT_EQ(ap.presses().back(), "gp_1/Reset");
    h.run(1.5);
    EXPECT_GT(uprightness(*car), 0.9f);

    GamePlayScript_Handler& gph = h.gph();
    ASSERT_TRUE(h.runUntil([&] { return h.dialogOpen(gph.level_complete); }, 240.0));
    EXPECT_EQ(h.playerRacer()->raceState, RaceState::Finished);
    EXPECT_EQ(count(ap, Kind::Reset), 1);
    EXPECT_EQ(count(ap, Kind::PositionReset), 0);
}

TEST(AutopilotRecovery, CarPinnedAgainstTheWallByABlockGetsFreeAndFinishes) {
    RaceHarness h(oval());
    ASSERT_TRUE(h.runToRaceStart());
    h.run(3.0);
    nr::Object* car = h.playerCar();
    ASSERT_NE(car, nullptr);
    const scenes::TrackGeometry& g = scenes::LevelTrack::current()->geometry();
    // The middle of the back straight, well ahead of the field: the car at the
    // right-hand wall, nose turned into it, a block across the right of the
    // road just ahead.
    const float at = g.nearest({0.f, 0.f, 80.f}).distanceM;
    const float halfRoad = g.widthM() * 0.5f;
    block(h.engine(), g, at + 4.5f, halfRoad - 2.5f, {5.f, 2.f, 1.5f});
    const glm::quat intoWall =
        g.rotationAt(at) * glm::angleAxis(glm::radians(35.f), glm::vec3(0.f, 1.f, 0.f));
    teleport(*car, g.pointAt(at, halfRoad - 2.5f, 0.6f), intoWall);

    Autopilot& ap = *h.autopilot();
    const float before = ap.progressM();
    const auto recoveriesBefore = ap.recoveries().size();
    // Free: well past the block within half a minute.
    ASSERT_TRUE(h.runUntil([&] { return ap.progressM() - before > 60.f; }, 30.0))
        << "gained only " << ap.progressM() - before << " m";
    EXPECT_GT(ap.recoveries().size(), recoveriesBefore);
    EXPECT_GT(g.nearest(car->position()).distanceM, at + 20.f);

    GamePlayScript_Handler& gph = h.gph();
    ASSERT_TRUE(h.runUntil([&] { return h.dialogOpen(gph.level_complete); }, 240.0));
    EXPECT_EQ(h.playerRacer()->raceState, RaceState::Finished);
}

TEST(AutopilotRecovery, CarPennedInWhereBackingOutCannotFreeItIsPutBackOnTheTrack) {
    RaceHarness h(oval());
    ASSERT_TRUE(h.runToRaceStart());
    h.run(3.0);
    nr::Object* car = h.playerCar();
    ASSERT_NE(car, nullptr);
    const scenes::TrackGeometry& g = scenes::LevelTrack::current()->geometry();
    // A pen on the right of the back straight: the wall, a block ahead, one
    // behind and one along its left; the middle of the road stays open.
    const float at = g.nearest({0.f, 0.f, 80.f}).distanceM;
    const float halfRoad = g.widthM() * 0.5f;
    block(h.engine(), g, at + 4.f, halfRoad - 2.5f, {5.f, 2.f, 1.f});
    block(h.engine(), g, at - 4.f, halfRoad - 2.5f, {5.f, 2.f, 1.f});
    block(h.engine(), g, at, halfRoad - 5.f, {0.6f, 2.f, 9.f});
    teleport(*car, g.pointAt(at, halfRoad - 2.5f, 0.6f), g.rotationAt(at));

    Autopilot& ap = *h.autopilot();
    const float before = ap.progressM();
    ASSERT_TRUE(h.runUntil([&] { return count(ap, Kind::PositionReset) > 0; }, 30.0));
    EXPECT_GE(count(ap, Kind::BackOut), 3);  // it tried backing out first
    ASSERT_TRUE(h.runUntil([&] { return ap.progressM() - before > 60.f; }, 20.0));
    EXPECT_EQ(count(ap, Kind::PositionReset), 1);

    GamePlayScript_Handler& gph = h.gph();
    ASSERT_TRUE(h.runUntil([&] { return h.dialogOpen(gph.level_complete); }, 240.0));
    EXPECT_EQ(h.playerRacer()->raceState, RaceState::Finished);
}
