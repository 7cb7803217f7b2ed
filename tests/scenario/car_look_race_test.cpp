// The car look (bodies, wheels, lights, smoke, flames) is built only for a
// game that draws, and never moves the race: the same level raced with and
// without it gives the same trace, event for event.
#include <gtest/gtest.h>

#include "frontend/color_encoding.h"
#include "look/effects_car.h"
#include "platform/render/render_model.h"
#include "platform/save/save_store.h"
#include "race/racer.h"
#include "race_harness.h"

namespace nitro::test {
namespace {

// What is kept of one run. The events are stored as text, so they outlive the harness and can be
// compared line by line.
struct LookRun {
    std::vector<std::string> events;
    int meshes = 0, effects = 0;
};

LookRun race(bool drawn, int level) {
    HarnessOptions o;
    o.drawsScene = drawn;
    // The saved level number counts from 0, so level 12 is stored as 11.
    o.prepare = [level](nr::SaveStore& s) { s.setInt("CurrentLevelNumber", level - 1); };
    RaceHarness h(o);
    LookRun out;
    // A fatal assertion cannot be used in a function that returns a value, so a failed start is
    // recorded and the run goes on.
    EXPECT_TRUE(h.runToRaceStart());
    out.meshes = int(h.engine().findAll<nr::MeshRenderer>().size());
    out.effects = int(h.engine().findAll<look::CarEffects>().size());
    // Stops at the player's finish or after 200 seconds. The result is not checked here; the
    // caller looks for the finish event instead.
    h.runUntil([&] { return h.playerRacer() && h.playerRacer()->raceState == RaceState::Finished; },
               200.0);
    for (const nlohmann::json& e : h.events()) out.events.push_back(e.dump());
    return out;
}

TEST(CarLook, BuiltOnlyWhereItIsDrawnAndTheRaceIsTheSameWithIt) {
    // Level 12: eight cars, the career's biggest field.
    const LookRun plain = race(false, 12), drawn = race(true, 12);
    EXPECT_EQ(plain.effects, 0) << "headless builds no car look";
    EXPECT_EQ(drawn.effects, 8) << "every car gets its look where it is drawn";
    // Each car adds at least 1 + 4 + 6 = 11 meshes, so eight cars add at least 88. It is a lower
    // bound because a look may hold more, such as smoke.
    EXPECT_GE(drawn.meshes, plain.meshes + 8 * 11);  // body, four wheels, six lights
    ASSERT_FALSE(plain.events.empty());
    bool finished = false;
    for (const std::string& e : plain.events)
        finished |= e.find("\"ev\":\"finish\"") != std::string::npos;
    // Without a finish, two runs cut short in the same way would still compare equal. One trace is
    // enough to search, since the other must match it.
    EXPECT_TRUE(finished);
    // Must be fatal and come first: the loop below indexes both lists by the length of one.
    ASSERT_EQ(plain.events.size(), drawn.events.size());
    for (std::size_t i = 0; i < plain.events.size(); ++i)
        ASSERT_EQ(plain.events[i], drawn.events[i]) << "the traces part at event " << i;
}

TEST(CarLook, TheGaragesRimAndSmokeColoursReachThePlayersCar) {
    const glm::vec4 rims(0.1f, 0.8f, 0.2f, 1.f), smoke(0.9f, 0.2f, 0.6f, 0.2f);
    HarnessOptions o;
    o.drawsScene = true;
    o.prepare = [&](nr::SaveStore& s) {
        // Vehicle 2 is driven, so the colours are read from the keys ending in 2.
        s.setInt("CurrentVehicle", 2);
        s.setString("VehicleWheelsColor2", encodeColor(rims));
        s.setString("VehicleSmokeColor2", encodeColor(smoke));
        s.setString("VehicleWheelsColor0",
                    encodeColor({1.f, 0.f, 0.f, 1.f}));  // another car's: not this one's
    };
    RaceHarness h(o);
    ASSERT_TRUE(h.runToRaceStart());
    nr::Object* car = h.playerCar();
    ASSERT_NE(car, nullptr);
    int rimsSeen = 0, smokeSeen = 0;
    for (nr::MeshRenderer* mr : car->componentsInChildren<nr::MeshRenderer>(true)) {
        if (mr->object().name() == "Rim") {
            ++rimsSeen;
            // Compared exactly, so the colour must come through encoding and decoding unchanged.
            EXPECT_EQ(mr->material()->color("_Color"), rims);
            EXPECT_EQ(mr->material()->color("_DiffuseColor"), rims);
        }
        if (mr->object().name() == "TyreSmoke") {
            ++smokeSeen;
            // Only red, green and blue are compared; the alpha is left out.
            EXPECT_EQ(glm::vec3(mr->material()->color("_Color")), glm::vec3(smoke));
        }
    }
    // The checks in the loop run only for meshes with these names, so without the counts a car
    // with no rims or smoke would pass.
    EXPECT_EQ(rimsSeen, 4);
    EXPECT_EQ(smokeSeen, 2);
    // Opponents keep their own colours from cars.json.
    for (Racer* r : h.engine().findAll<Racer>()) {
        if (r->isPlayer) continue;
        for (nr::MeshRenderer* mr : r->object().componentsInChildren<nr::MeshRenderer>(true)) {
            if (mr->object().name() == "Rim") {
                EXPECT_NE(mr->material()->color("_Color"), rims);
            }
        }
    }
}

}  // namespace
}  // namespace nitro::test
