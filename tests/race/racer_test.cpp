// Racer: timer format, wrong-way rule, finish and best time, the fail and
// opponent-removal sequences, and which triggers a car reacts to.
#include "race_fixture.h"

using namespace racetest;
using nitro::RaceState;

TEST(RaceTimer, MinutesAndSecondsOfTheRoundedTime) {
    struct Case {
        float seconds;
        const char* text;
    } cases[] = {
        {0.f, "00:00"},      {0.4f, "00:00"},
        {65.4f, "01:05"},    {59.9994f, "00:59"},  // 59.999 s: seconds are truncated
        {59.9996f, "01:00"},                     // rounds up to the next millisecond: a full minute
        {3599.4f, "59:59"},  {3600.f, "00:00"},  // the minutes of the hour only
        {3725.f, "02:05"},
    };
    for (const auto& c : cases) EXPECT_EQ(nitro::formatRaceTimer(c.seconds), c.text) << c.seconds;
}

TEST(WrongWay, AngleAndReversing) {
    struct Case {
        float angle;
        bool reversing;
        bool on;
    } cases[] = {
        {180.f, false, true},  {100.01f, false, true}, {150.f, true, false},
        {0.f, false, false},   {99.99f, true, true},   {30.f, false, false},
        {100.f, false, false}, {100.f, true, false},  // exactly 100: off either way
    };
    for (const auto& c : cases)
        EXPECT_EQ(nitro::wrongWayWarning(c.angle, c.reversing), c.on)
            << c.angle << " " << c.reversing;
}

TEST(WrongWay, GateEntryByThePlayerOnly) {
    Race race;
    nr::Object* p = race.car("P", true, 0.f);
    nr::Object* a = race.car("A", false, 0.f);
    nr::Object* against = race.trigger("AntiCheat", 180.f);
    nr::Object* along = race.trigger("AntiCheat", 20.f);
    Race::racer(a).onTriggerEnter(*against);
    EXPECT_FALSE(race.wrongWay->activeSelf());
    Race::racer(p).onTriggerEnter(*against);  // facing away from the gate, driving forward
    EXPECT_TRUE(race.wrongWay->activeSelf());
    Race::racer(p).onTriggerEnter(*along);
    EXPECT_FALSE(race.wrongWay->activeSelf());
}

TEST(RacerTriggers, PickupsAreThePlayersAndAnyStateCounts) {
    Race race;
    nr::Object* a = race.car("A", false, 0.f);
    nr::Object* pickup = race.trigger("NosPickUp");
    Race::racer(a).onTriggerEnter(*pickup);
    EXPECT_TRUE(pickup->activeSelf());  // ignored by an opponent
    nr::Object* p = race.car("P", true, 0.f);
    Race::racer(p).onTriggerEnter(*pickup);
    EXPECT_FALSE(pickup->activeSelf());
    // The finish counts before the start too.
    ASSERT_EQ(Race::racer(a).raceState, RaceState::NotStarted);
    Race::racer(a).onTriggerEnter(*race.trigger("Levelcomplete"));
    EXPECT_EQ(Race::racer(a).raceState, RaceState::Finished);
}

TEST(RacerTimer, RunsOnlyWhileRacingAndShowsThePlayersTime) {
    Race race;
    nr::Object* p = race.car("P", true, 5.f);
    race.car("A", false, 15.f);
    race.seconds(1.0);
    EXPECT_EQ(Race::racer(p).timeElapsed, 0.f);
    race.rm->StartRace();
    race.engine.time().setTimeScale(0.5f);  // the timer counts game time
    race.seconds(2.0);
    EXPECT_NEAR(Race::racer(p).timeElapsed, 1.f, 0.02f);
    EXPECT_EQ(race.timerText->text(), "00:01");
    EXPECT_EQ(Race::racer(p).position, 2);
    EXPECT_EQ(race.gph->playerPosition, 1);  // 0-based
    Race::racer(p).onTriggerEnter(*race.trigger("Levelcomplete"));
    const float frozen = Race::racer(p).timeElapsed;
    race.seconds(1.0);
    EXPECT_EQ(Race::racer(p).timeElapsed, frozen);
}

namespace {

struct BestCase {
    float stored;  // < 0: nothing stored
    float finish;
    bool best;
    float after;  // < 0: still nothing stored
};

void finishWith(const BestCase& c) {
    Race race;
    race.gph->selectedLevel_Prefs = 2;
    nr::SaveStore& store = nitro::prefs(race.engine);
    if (c.stored >= 0.f) store.setFloat("BestTime3", c.stored);
    nr::Object* p = race.car("P", true, 5.f);
    race.rm->StartRace();
    Race::racer(p).timeElapsed = c.finish;
    Race::racer(p).onTriggerEnter(*race.trigger("Levelcomplete"));
    EXPECT_EQ(Race::racer(p).isBestTime, c.best) << c.stored << " " << c.finish;
    if (c.after < 0.f)
        EXPECT_FALSE(store.hasKey("BestTime3"));
    else
        EXPECT_FLOAT_EQ(store.getFloat("BestTime3", -1.f), c.after);
}

}  // namespace

TEST(RacerFinish, BestTimeRules) {
    const BestCase cases[] = {
        {-1.f, 120.f, true, 120.f},   {-1.f, 598.9f, true, 598.9f},
        {-1.f, 599.f, false, -1.f},   {-1.f, 650.f, false, -1.f},  // 599 is the default best
        {100.f, 100.f, false, 100.f},                              // equal is no new best
        {100.f, 99.5f, true, 99.5f},  {100.f, 101.f, false, 100.f},
    };
    for (const auto& c : cases) finishWith(c);
}

TEST(RacerFinish, PlayerCompleteSequence) {
    Race race;
    TraceCapture cap(race.engine);
    nr::Object* p = race.car("P", true, 5.f);
    race.rm->StartRace();
    race.seconds(0.5);
    Race::racer(p).onTriggerEnter(*race.trigger("Levelcomplete"));
    EXPECT_TRUE(race.gph->isCompleteOrFailed);
    EXPECT_TRUE(Race::ranking(p).hasFinished);
    EXPECT_TRUE(Race::ranking(p).positionFrozen());
    EXPECT_FALSE(race.gph->gp_1->activeSelf());
    EXPECT_EQ(race.chase->mode(), nr::ChaseCamera::ViewMode::Cinematic);
    EXPECT_FLOAT_EQ(race.engine.time().timeScale(), 0.3f);
    EXPECT_NEAR(race.engine.time().fixedDeltaTime(), 0.006f, 1e-6f);
    EXPECT_EQ(cap.count("finish", "name", "P"), 1);
    race.seconds(2.9);  // real time, though the game runs slow
    EXPECT_FALSE(race.gph->level_complete_or_fail_event);
    race.seconds(0.2);
    EXPECT_TRUE(race.gph->level_complete_or_fail_event);
    EXPECT_FLOAT_EQ(race.engine.time().timeScale(), 1.f);
    EXPECT_FLOAT_EQ(race.engine.time().fixedDeltaTime(), 0.02f);
}

TEST(RacerFinish, AfterACrashFailureOnlyTheRacerFinishes) {
    Race race;
    nr::Object* p = race.car("P", true, 5.f);
    race.rm->StartRace();
    race.gph->isCompleteOrFailed = true;  // the crash failure has begun
    Race::racer(p).timeElapsed = 42.f;
    Race::racer(p).onTriggerEnter(*race.trigger("Levelcomplete"));
    EXPECT_EQ(Race::racer(p).raceState, RaceState::Finished);
    EXPECT_TRUE(Race::ranking(p).positionFrozen());
    EXPECT_FALSE(nitro::prefs(race.engine).hasKey("BestTime1"));
    EXPECT_FLOAT_EQ(race.engine.time().timeScale(), 1.f);  // no complete sequence
    race.seconds(4.0);
    EXPECT_FALSE(race.gph->level_complete_or_fail_event);
}

TEST(RacerFinish, OpponentLeavesFiveRealSecondsLaterWithItsPlaceFrozen) {
    Race race;
    nr::Object* p = race.car("P", true, 5.f);
    nr::Object* a = race.car("A", false, 35.f);
    race.rm->StartRace();
    race.seconds(0.5);
    ASSERT_EQ(Race::racer(a).position, 1);
    Race::racer(a).onTriggerEnter(*race.trigger("Levelcomplete"));
    race.engine.time().setTimeScale(0.25f);  // the wait is on real time
    p->setPosition({0.f, 0.f, 95.f});
    race.seconds(4.9);
    EXPECT_TRUE(a->activeSelf());
    EXPECT_EQ(Race::ranking(a).getRacePosition(), 0);  // frozen though overtaken
    race.seconds(0.2);
    EXPECT_FALSE(a->activeSelf());
    EXPECT_FALSE(a->component<nr::AIDriver>()->enabled());
    EXPECT_FALSE(a->component<nitro::AIWrapper>()->enabled());
    EXPECT_TRUE(a->component<nr::RigidBody>()->isKinematic());
    EXPECT_EQ(race.storage->positionScript.size(), 2u);
    EXPECT_EQ(Race::ranking(a).getRacePosition(), 0);
}

TEST(RacerFail, FailDialogOneGameSecondAfterTheFailZone) {
    Race race;
    nr::Object* p = race.car("P", true, 5.f);
    nr::Object* a = race.car("A", false, 15.f);
    race.rm->StartRace();
    Race::racer(a).onTriggerEnter(*race.trigger("LevelFail"));  // not the player's: ignored
    race.engine.time().setTimeScale(0.5f);
    Race::racer(p).onTriggerEnter(*race.trigger("LevelFail"));
    race.seconds(1.9);
    EXPECT_FALSE(race.gph->level_complete_or_fail_event);
    race.seconds(0.2);
    EXPECT_TRUE(race.gph->level_complete_or_fail_event);
}

// The ranking refreshes a place every seven frames, so at the line it can be
// a few frames old: the place there is the order of crossing it.
TEST(RacerFinish, ThePlaceAtTheLineIsTheOrderOfCrossingIt) {
    Race race;
    nr::Object* p = race.car("P", true, 35.f);
    nr::Object* a = race.car("A", false, 25.f);
    nr::Object* b = race.car("B", false, 15.f);
    race.rm->StartRace();
    race.seconds(0.5);
    ASSERT_EQ(Race::racer(p).position, 1);  // the ranking has the player ahead
    ASSERT_EQ(Race::racer(a).position, 2);
    // A crosses first, the player a frame later, before a cycle could see it.
    Race::racer(a).onTriggerEnter(*race.trigger("Levelcomplete"));
    race.frames(1);
    Race::racer(p).onTriggerEnter(*race.trigger("Levelcomplete"));
    EXPECT_EQ(Race::racer(a).position, 1);
    EXPECT_EQ(Race::ranking(a).getRacePosition(), 0);
    EXPECT_EQ(Race::racer(p).position, 2);
    EXPECT_EQ(race.gph->playerPosition, 1);  // the result is judged from this
    // Crossing again (a car that finished still reacts) keeps the place.
    race.frames(1);
    Race::racer(b).onTriggerEnter(*race.trigger("Levelcomplete"));
    Race::racer(p).onTriggerEnter(*race.trigger("Levelcomplete"));
    EXPECT_EQ(Race::racer(p).position, 2);
    EXPECT_EQ(Race::racer(b).position, 3);
    race.seconds(0.5);
    EXPECT_EQ(Race::racer(p).position, 2);  // frozen
    std::vector<std::string> order;
    for (const auto& h : race.rm->racers) order.push_back(h->Name);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "P", "B"}));
}
