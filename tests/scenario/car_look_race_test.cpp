// The car look (bodies, wheels, lights, smoke, flames) is built only for a
// game that draws, and never moves the race: the same level raced with and
// without it gives the same trace, event for event.
#include <gtest/gtest.h>

#include "look/effects_car.h"
#include "platform/save/save_store.h"
#include "platform/render/render_model.h"
#include "race/racer.h"
#include "race_harness.h"

namespace nitro::test {
namespace {

struct LookRun {
    std::vector<std::string> events;
    int meshes = 0, effects = 0;
};

LookRun race(bool drawn, int level) {
    HarnessOptions o;
    o.drawsScene = drawn;
    o.prepare = [level](nr::SaveStore& s) { s.setInt("CurrentLevelNumber", level - 1); };
    RaceHarness h(o);
    LookRun out;
    EXPECT_TRUE(h.runToRaceStart());
    out.meshes = int(h.engine().findAll<nr::MeshRenderer>().size());
    out.effects = int(h.engine().findAll<look::CarEffects>().size());
    h.runUntil([&] { return h.playerRacer() && h.playerRacer()->raceState == RaceState::Finished; }, 200.0);
    for (const nlohmann::json& e : h.events()) out.events.push_back(e.dump());
    return out;
}

TEST(CarLook, BuiltOnlyWhereItIsDrawnAndTheRaceIsTheSameWithIt) {
    // Level 12: eight cars, the career's biggest field.
    const LookRun plain = race(false, 12), drawn = race(true, 12);
    EXPECT_EQ(plain.effects, 0) << "headless builds no car look";
    EXPECT_EQ(drawn.effects, 8) << "every car gets its look where it is drawn";
    EXPECT_GE(drawn.meshes, plain.meshes + 8 * 15);  // body, two meshes a wheel, six lights
    ASSERT_FALSE(plain.events.empty());
    bool finished = false;
    for (const std::string& e : plain.events) finished |= e.find("\"ev\":\"finish\"") != std::string::npos;
    EXPECT_TRUE(finished);
    ASSERT_EQ(plain.events.size(), drawn.events.size());
    for (std::size_t i = 0; i < plain.events.size(); ++i)
        ASSERT_EQ(plain.events[i], drawn.events[i]) << "the traces part at event " << i;
}

}  // namespace
}  // namespace nitro::test
