// Whole races, headless: the race scene built from the game's data and played
// by the autopilot through the on-screen controls, at full speed.
#include <gtest/gtest.h>

#include <cmath>

#include "gameplay/gameplay_controller.h"
#include "gameplay/star_fx.h"
#include "platform/save/save_store.h"
#include "platform/ui/interaction.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "race/standings.h"
#include "race/track_ranking.h"
#include "race_harness.h"
#include "vehicle/motor.h"
#include "vehicle_physics/damage_model.h"
#include "vehicle_physics/touch_input.h"

using namespace nitro;
using nitro::test::HarnessOptions;
using nitro::test::RaceHarness;

namespace {

// Counts the writes of a key that the trace recorded, where the store itself can show only the
// last value. An event without a "key" field reads as the empty string, so it is skipped rather
// than throwing.
int countSaves(const RaceHarness& h, const std::string& key) {
    int n = 0;
    for (const auto& e : h.events("save"))
        if (e.value("key", "") == key) ++n;
    return n;
}

}  // namespace

// Runs with no levelFiles and no prepare, so the career starts on an empty store and the getInt
// and getFloat fallbacks below stand for keys not yet written.
TEST(RaceScenario, FreshInstallWinsLevelOne) {
    RaceHarness h;
    GamePlayScript_Handler& g = h.gph();
    // Three bottles on a fresh install: the objective dialog, not the NOS offer.
    h.run(0.1);
    EXPECT_TRUE(h.dialogOpen(g.ObjectiveDialog));
    EXPECT_FALSE(h.dialogOpen(g.watchVideoForNOSDialog));

    ASSERT_TRUE(h.runToRaceStart());
    ASSERT_NE(h.race(), nullptr);
    EXPECT_EQ(h.race()->racers.size(), 4u);  // the player and three opponents
    // runUntil gives up after 240 simulated seconds and returns false, so a race that gets stuck
    // fails here instead of hanging the test.
    ASSERT_TRUE(h.runUntil([&] { return h.dialogOpen(g.level_complete); }, 240.0));

    Racer* me = h.playerRacer();
    ASSERT_NE(me, nullptr);
    nr::SaveStore& p = h.prefs();
    const int stars = p.getInt("LevelStar1", 0);
    EXPECT_GE(stars, 2) << "the autopilot should win level 1; place " << g.playerPosition + 1;
    // playerPosition counts from 0: the winner gets 3 - 0 = 3 stars, second place 3 - 1 = 2. The
    // check above therefore accepts first or second place.
    EXPECT_EQ(stars, 3 - g.playerPosition);
    EXPECT_TRUE(me->isBestTime);
    EXPECT_FLOAT_EQ(p.getFloat("BestTime1", 599.f), me->timeElapsed);
    EXPECT_LT(me->timeElapsed, 120.f);
    // The divisor is the place counted from 1: three stars pay prizeAmount / 1, two stars
    // prizeAmount / 2, in integer division.
    EXPECT_EQ(p.getInt("GameScore", 0), h.race()->prizeAmount / (4 - stars));
    EXPECT_EQ(p.getInt("CurrentLevelUnlocked", 1), 2);
    EXPECT_EQ(g.raceCompleteHeadingText->text(), "YOU WON");
    // Paid once, however long the dialog stays.
    h.run(3.0);
    EXPECT_EQ(countSaves(h, "GameScore"), 1);
    EXPECT_EQ(countSaves(h, "CurrentLevelUnlocked"), 1);
    EXPECT_EQ(countSaves(h, "LevelStar1"), 1);

    // The results table: the player's row with the best-time marker.
    ASSERT_TRUE(StandingHandler::instance);
    // The row is matched by racer name because the table is ordered by place. The pointer refers
    // into the handler's own list, so it is good only while that list is unchanged.
    const Standing* mine = nullptr;
    for (const Standing& s : StandingHandler::instance->standings)
        if (s.Name == me->Name) mine = &s;
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->position, g.playerPosition + 1);
    EXPECT_TRUE(mine->bestTime && mine->bestTime->activeSelf());

    // Next: the level just opened is the next one; the flag is written and the menu loads.
    const bool hasNext = g.totalLevels.size() > 1;
    ASSERT_TRUE(nr::clickButton(h.engine(), "level_complete/next_button_pressed"));
    h.run(0.1);
    EXPECT_EQ(p.getInt("NEXT_BUTTON_PRESSED", 0), 1);
    // The stored level number counts from 0, unlike the "1" in LevelStar1 and BestTime1: the
    // second level is 1, and with a single level the number stays 0.
    EXPECT_EQ(p.getInt("CurrentLevelNumber", 0), hasNext ? 1 : 0);
    EXPECT_EQ(h.engine().activeSceneIndex(), 1);
}

// Each hit takes a fifth of the health, so four leave 0.2 and the fifth empties it. The same
// collision is fed straight to the damage model, which makes the count independent of how the
// autopilot drives.
TEST(RaceScenario, FifthHitFailsTheRaceInSlowMotion) {
    HarnessOptions o;
    o.levelFiles = {"test_oval"};
    RaceHarness h(o);
    GamePlayScript_Handler& g = h.gph();
    ASSERT_TRUE(h.runToRaceStart());
    h.run(2.0);
    nr::DamageModel* damage = h.playerCar()->component<nr::DamageModel>();
    ASSERT_NE(damage, nullptr);
    nr::Collision hit;
    hit.impulse = 40000.f;
    hit.normal = {1.f, 0.f, 0.f};
    const float expected[] = {0.8f, 0.6f, 0.4f, 0.2f};
    for (float fill : expected) {
        ASSERT_TRUE(damage->consider(hit));
        EXPECT_NEAR(g.healthFiller->fillAmount(), fill, 1e-4f);
        EXPECT_FLOAT_EQ(h.engine().time().timeScale(), 0.2f);  // the hit effect
        // Long enough in real time for the slow motion of the hit to end, so the next pass starts
        // from scale 1 and its hit is accepted as a separate one.
        h.run(1.5);
        EXPECT_FLOAT_EQ(h.engine().time().timeScale(), 1.f);
        EXPECT_FALSE(g.isCompleteOrFailed);
    }
    ASSERT_TRUE(damage->consider(hit));
    // Taken in real time because the game clock crawls from here on: at scale 0.1, eight real
    // seconds are only 0.8 s of game time.
    const double failedAt = h.realTime();
    EXPECT_TRUE(g.isCompleteOrFailed);
    EXPECT_FLOAT_EQ(h.engine().time().timeScale(), 0.1f);
    // The physics step shrinks with the time scale, 0.02 * 0.1 = 0.002, which keeps about 50 steps
    // per real second and the slow motion smooth. Both must be restored together, as checked after
    // the dialog opens.
    EXPECT_NEAR(h.engine().time().fixedDeltaTime(), 0.002f, 1e-6f);
    EXPECT_EQ(h.race()->raceState, RaceState::Finished);

    ASSERT_TRUE(h.runUntil([&] { return h.dialogOpen(g.level_fail); }, 12.0));
    // Two frames of slack, since the dialog can only be noticed on a frame boundary.
    EXPECT_NEAR(h.realTime() - failedAt, 8.0, 2.0 / 60.0);
    EXPECT_FLOAT_EQ(h.engine().time().timeScale(), 1.f);
    EXPECT_NEAR(h.engine().time().fixedDeltaTime(), 0.02f, 1e-6f);
    EXPECT_TRUE(g.grayScaleEffect->enabled());
    EXPECT_TRUE(g.brokenGlassEffect->enabled());
    EXPECT_FALSE(h.playerCar()->activeSelf());  // the fail dialog hides every car
    EXPECT_FALSE(h.dialogOpen(g.level_complete));
}

TEST(RaceScenario, PauseAndResumeKeepPlacesAndTimerMoving) {
    HarnessOptions o;
    o.levelFiles = {"test_oval"};
    RaceHarness h(o);
    GamePlayScript_Handler& g = h.gph();
    ASSERT_TRUE(h.runToRaceStart());
    h.run(6.0);
    Racer* me = h.playerRacer();
    Vantor_Position* rank = h.playerCar()->component<Vantor_Position>();
    ASSERT_TRUE(me && rank);

    ASSERT_TRUE(nr::clickButton(h.engine(), "gp_1/pause_game_play"));
    // The slow-down follows the click with a delay, so a full second passes before the scale is
    // checked.
    h.run(1.0);
    EXPECT_TRUE(h.dialogOpen(g.pause_dailoug));
    // Almost stopped, but not zero.
    EXPECT_FLOAT_EQ(h.engine().time().timeScale(), 0.00001f);
    EXPECT_FALSE(h.playerCar()->activeSelf());
    const float pausedTime = me->timeElapsed;

    ASSERT_TRUE(nr::clickButton(h.engine(), "pause_dailoug/resume_game_play"));
    // Both counters are read after the resume click, so only work done since then can satisfy the
    // checks below. Pausing deactivates the cars, and a routine that stopped with them would leave
    // these numbers standing still.
    const long cycles = rank->cyclesCompleted();
    const std::size_t boards = h.events("board").size();
    h.run(4.0);
    EXPECT_FALSE(h.dialogOpen(g.pause_dailoug));
    EXPECT_FLOAT_EQ(h.engine().time().timeScale(), 1.f);
    EXPECT_EQ(h.race()->raceState, RaceState::Racing);
    EXPECT_EQ(me->raceState, RaceState::Racing);
    EXPECT_NEAR(me->timeElapsed - pausedTime, 4.f,
                0.2f);                                // the timer runs on from where it stopped
    EXPECT_GT(rank->cyclesCompleted(), cycles + 20);  // the ranking routine runs again
    EXPECT_GT(h.events("board").size(), boards + 2);  // and the board is rewritten
    for (const auto& r : h.race()->racers) EXPECT_EQ(r->raceState, RaceState::Racing) << r->Name;

    // A resume within half a second of pausing is not undone by the pending slow-down.
    ASSERT_TRUE(nr::clickButton(h.engine(), "gp_1/pause_game_play"));
    // Inside the half second, so the slow-down is still pending at the resume. The full second
    // that follows covers the moment it would have struck.
    h.run(0.2);
    ASSERT_TRUE(nr::clickButton(h.engine(), "pause_dailoug/resume_game_play"));
    h.run(1.0);
    EXPECT_FLOAT_EQ(h.engine().time().timeScale(), 1.f);

    // And the race still comes to its end.
    EXPECT_TRUE(h.runUntil([&] { return h.dialogOpen(g.level_complete); }, 240.0));
}

TEST(RaceScenario, BurntReserveIsRefilledFromABottleHalfASecondAfterTheEffectsEnd) {
    HarnessOptions o;
    o.levelFiles = {"test_oval"};
    o.autopilotConfig.useBoost = false;  // the test holds the boost button
    RaceHarness h(o);
    GamePlayScript_Handler& g = h.gph();
    ASSERT_TRUE(h.runToRaceStart());
    h.run(1.0);
    Motor* motor = h.playerMotor();
    ASSERT_NE(motor, nullptr);
    ASSERT_EQ(g.nosBottles, 3);
    // Nearly empty, so the reserve burns out within the 5 s limit below without waiting through a
    // full one.
    motor->boost = 0.02f;
    h.touch()->setBoost(true);
    ASSERT_TRUE(h.runUntil([&] { return motor->boosting; }, 1.0));
    // Both conditions matter: the half second is counted from the end of the effects, which can
    // come later than the reserve reaching zero.
    ASSERT_TRUE(h.runUntil([&] { return motor->boost == 0.f && !motor->isBoostFOV; }, 5.0));
    const double emptyAt = h.engine().time().time();
    EXPECT_EQ(g.nosBottles, 3);
    ASSERT_TRUE(h.runUntil([&] { return motor->boost > 0.5f; }, 2.0));
    EXPECT_NEAR(h.engine().time().time() - emptyAt, 0.5, 2.0 / 60.0);
    EXPECT_EQ(g.nosBottles, 2);
    EXPECT_EQ(g.nosBottlesText->text(), "+2");
    // The fallback of 3 differs from the expected 2, so a missing write fails the check.
    EXPECT_EQ(h.prefs().getInt("NOS_BOTTLES", 3), 2);
    // The button is still held: the boost and its effects come back at once.
    EXPECT_TRUE(h.runUntil([&] { return motor->boosting && motor->isBoostFOV; }, 0.1));
}

TEST(RaceScenario, SameSeedSameRace) {
    // Each call builds its own harness and destroys it on return, so the second race can repeat
    // the first only through the seed and the data. The lambda returns a value, which rules out
    // ASSERT_ macros inside it.
    auto race = [] {
        HarnessOptions o;
        o.levelFiles = {"test_oval"};
        o.seed = 99;
        RaceHarness h(o);
        EXPECT_TRUE(h.runUntil([&] { return h.dialogOpen(h.gph().level_complete); }, 240.0));
        h.run(8.0);  // the opponents finish too
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : h.events("finish")) out.push_back({e["name"], e["time"], e["place"]});
        for (const auto& e : h.events("board")) out.push_back(e["text"]);
        return out;
    };
    const nlohmann::json a = race();
    const nlohmann::json b = race();
    // Guards the comparison below, since two empty arrays would also be equal. This track has
    // three racers, so finishes alone cannot reach four and board texts must be present too.
    EXPECT_GE(a.size(), 4u);
    EXPECT_EQ(a, b);
}

TEST(RaceScenario, WithoutCountdownPicturesTheRaceWaitsForTheCars) {
    HarnessOptions o;
    o.levelFiles = {"test_oval"};
    o.editContent = [](scenes::GameContent& c) { c.game.countdown.clear(); };
    o.autopilotConfig.reactionS = 0.f;  // start at once, before the cars are placed
    RaceHarness h(o);
    GamePlayScript_Handler& g = h.gph();
    // A closed dialog alone could also mean one that has not opened yet, hence the minimum time.
    // The wait stops early enough to catch the race before the cars are placed.
    ASSERT_TRUE(
        h.runUntil([&] { return !h.dialogOpen(g.ObjectiveDialog) && h.realTime() > 0.05; }, 1.0));
    EXPECT_FALSE(g.carsPlaced());
    ASSERT_TRUE(h.runToRaceStart(5.0));
    EXPECT_TRUE(g.carsPlaced());
    ASSERT_NE(h.race(), nullptr);
    EXPECT_EQ(h.race()->racers.size(), 3u);  // the player and both opponents
    EXPECT_TRUE(h.runUntil([&] { return h.dialogOpen(g.level_complete); }, 240.0));
}

TEST(RaceScenario, StoredLevelBeyondTheListPlaysTheLastLevel) {
    HarnessOptions o;
    o.prepare = [](nr::SaveStore& s) { s.setInt("CurrentLevelNumber", 99); };
    RaceHarness h(o);
    GamePlayScript_Handler& g = h.gph();
    ASSERT_FALSE(g.totalLevels.empty());
    EXPECT_TRUE(g.totalLevels.back()->activeSelf());
    ASSERT_NE(h.race(), nullptr);
    // Compares addresses: the running race manager must sit on the last level's own object, not
    // merely on one that looks like it.
    EXPECT_EQ(&h.race()->object(), g.totalLevels.back().get());
    // Any log text containing "99" will do, so the wording of the message may change as long as it
    // names the stored number.
    bool logged = false;
    for (const auto& e : h.events("log"))
        logged = logged || e.value("text", "").find("99") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(h.runToRaceStart());
}
