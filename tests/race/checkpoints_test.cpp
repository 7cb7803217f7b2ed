// Checkpoint gates: which gate counts, the limit, laps, and the gate triggers
// with their finish screens.
#include "race/checkpoints.h"
#include "race_fixture.h"

using namespace racetest;

namespace {

// The limit expected once no gate is left to pass, so nothing holds the car back any longer.
constexpr float kInf = std::numeric_limits<float>::infinity();

// One car with both a ranking and a checkpoint component, ready to drive by hand. The car and cps
// pointers point into race, so they are good only as long as this object lives.
struct Gates {
    Race race{0};
    nr::Object* car = nullptr;
    nitro::Vantor_Checkpoints* cps = nullptr;
    explicit Gates(std::vector<nitro::Vantor_Checkpoints::checkpoint> gates) {
        car = race.car("A", true, 0.f);
        cps = car->addComponent<nitro::Vantor_Checkpoints>();
        // The gates go in before the first frame, because the first lap's entry is expected to
        // exist, with its flags taken from this list, as soon as the constructor returns.
        cps->checkpoints = std::move(gates);
        race.frames(1);
    }
};

}  // namespace

// Each case feeds gate numbers in order to a fresh car. With {0, 2}, gate 0 counts and gate 2 is
// ignored because gate 1 is due, so next is 1, last is 0 and the limit is gate 1's position, 5.
// Once all three are passed next is -1, and a repeat of gate 0 changes nothing.
TEST(CheckpointGates, OnlyTheGateDueCounts) {
    struct Case {
        std::vector<int> passes;
        int next, last;
        float limit;
    } cases[] = {
        {{}, 0, -1, 2.f},    {{1}, 0, -1, 2.f},        {{2, 1}, 0, -1, 2.f},
        {{0}, 1, 0, 5.f},    {{0, 0}, 1, 0, 5.f},      {{0, 2}, 1, 0, 5.f},
        {{0, 1}, 2, 1, 8.f}, {{0, 1, 2}, -1, 2, kInf}, {{0, 1, 2, 0}, -1, 2, kInf},
    };
    for (const auto& c : cases) {
        Gates g({{2.f, false}, {5.f, false}, {8.f, false}});
        for (int n : c.passes) g.cps->CheckpointPassed(n);
        // The limit is read only after a frame has run on the new passes.
        g.race.frames(1);
        std::string what;
        for (int n : c.passes) what += std::to_string(n) + " ";
        EXPECT_EQ(g.cps->nextCheckpointNumber(), c.next) << what;
        EXPECT_EQ(g.cps->lastCheckpointNumber(), c.last) << what;
        EXPECT_EQ(g.cps->limitedPosition, c.limit) << what;
        EXPECT_EQ(g.cps->CheckCanGoForwardLap(), c.next == -1) << what;
    }
}

TEST(CheckpointGates, StartLapFlagsAndTheSweep) {
    // The flag marks a gate as passed from the start of the lap, but only in an unbroken run from
    // gate 0. Gate 2's flag is dropped since gate 1 before it is still open, which leaves {true,
    // false, false} and a limit of 5.
    Gates g({{2.f, true}, {5.f, false}, {8.f, true}});
    ASSERT_EQ(g.cps->checkpointLaps.size(), 1u);
    EXPECT_EQ(g.cps->checkpointLaps[0].hasPassed, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(g.cps->nextCheckpointNumber(), 1);
    EXPECT_EQ(g.cps->limitedPosition, 5.f);
}

TEST(CheckpointGates, LapsForwardAndBack) {
    Gates g({{2.f, false}, {5.f, false}});
    // No car drives here: the test bumps the ranking's lap counters itself, each time before the
    // call that tells the checkpoints about it.
    auto& pos = Race::ranking(g.car);
    g.cps->CheckpointPassed(0);
    g.cps->CheckpointPassed(1);
    g.race.frames(1);
    EXPECT_EQ(g.cps->limitedPosition, kInf);
    ++pos.currentLapNumber;  // the ranking counted the lap
    g.cps->checkpointsForwardLap();
    g.race.frames(1);
    ASSERT_EQ(g.cps->checkpointLaps.size(), 2u);
    EXPECT_EQ(g.cps->limitedPosition, 2.f);  // the new lap starts all unpassed
    EXPECT_EQ(g.cps->nextCheckpointNumber(), 0);
    EXPECT_FALSE(g.cps->CheckCanGoForwardLap());

    // One lap forward and one back lands on the first lap's entry again, so the list stays at two.
    ++pos.lapsGoneBack;  // backed over the line into a lap it has an entry for
    g.cps->checkpointsBackLap();
    EXPECT_EQ(g.cps->checkpointLaps.size(), 2u);
    ++pos.lapsGoneBack;  // and once more, into a lap it never met
    g.cps->checkpointsBackLap();
    // The lap before the first gets its entry at the front, with every gate already passed.
    // Otherwise a car that had backed over the line would have to collect gates before it could go
    // forward again.
    ASSERT_EQ(g.cps->checkpointLaps.size(), 3u);
    EXPECT_EQ(g.cps->checkpointLaps.front().hasPassed, (std::vector<bool>{true, true}));
    g.race.frames(1);
    EXPECT_EQ(g.cps->limitedPosition, kInf);
    EXPECT_TRUE(g.cps->CheckCanGoForwardLap());
}

TEST(CheckpointGates, WithoutARankingComponentItLogsAndRefuses) {
    Race race(0);
    // The capture starts before the object exists, so messages from its first frame are counted
    // along with those from the three calls below.
    TraceCapture cap(race.engine);
    nr::Object* o = race.engine.createObject("lonely");
    auto* cps = o->addComponent<nitro::Vantor_Checkpoints>();
    cps->checkpoints = {{1.f, false}};
    race.frames(1);
    EXPECT_FALSE(cps->CheckCanGoForwardLap());
    EXPECT_FALSE(cps->checkpointMissed());
    cps->CheckpointPassed(0);
    EXPECT_TRUE(cps->checkpointLaps.empty());
    // A lower bound, so a message repeated on further updates does not fail the test.
    EXPECT_GE(cap.count("log", "text",
                        "Vantor Error: all Vantor_Checkpoints scripts should be attached to an "
                        "object which has a Vantor_Position script"),
              4);
}

TEST(CheckpointTriggers, SprintFinishesAtGateFiveOnlyWithEveryGatePassed) {
    // All six gates share one position, so only their numbers and the order of passing matter
    // here.
    std::vector<nitro::Vantor_Checkpoints::checkpoint> six(6, {1.f, false});
    Gates g(six);
    auto* trig = g.car->addComponent<nitro::Vantor_Sprint1Demo_CheckpointCollider>();
    nr::Object* screen = g.race.engine.createObject("FinishScreen");
    auto* fin = screen->addComponent<nitro::Vantor_Sprint1Demo_Finished>();
    nr::Object* finishedUI = g.race.engine.createObject("finishedUI");
    nr::Object* second = g.race.engine.createObject("came2ndUI");
    for (nr::Object* o : {finishedUI, second}) o->setActive(false);
    fin->finishedUI = finishedUI;
    fin->came2ndUI = second;
    fin->playerCarPositionScript = &Race::ranking(g.car);
    // Places count from 0: 1 is second place, which is why came2ndUI is expected below.
    Race::ranking(g.car).currentRacePosition = 1;
    trig->checkpointScript = g.cps;
    trig->finishedScript = fin;
    std::vector<nr::Object*> gate;
    for (int i = 0; i < 6; ++i) {
        gate.push_back(g.race.engine.createObject("gate" + std::to_string(i)));
        gate.back()->addComponent<nitro::Vantor_Sprint1Demo_CheckpointNumber>()->checkpointNumber =
            i;
    }
    trig->onTriggerEnter(*g.race.engine.createObject("no number"));  // nothing happens
    for (int i = 0; i < 4; ++i) trig->onTriggerEnter(*gate[i]);
    // Gates 0 to 3 have passed, so 4 is due. Entering 5 now must neither finish the race nor count
    // as a pass.
    trig->onTriggerEnter(*gate[5]);  // gate 4 missing: an ordinary, out-of-order gate
    g.race.frames(1);
    EXPECT_FALSE(finishedUI->activeSelf());
    EXPECT_EQ(g.cps->nextCheckpointNumber(), 4);
    trig->onTriggerEnter(*gate[4]);
    trig->onTriggerEnter(*gate[5]);
    g.race.frames(1);
    EXPECT_EQ(g.cps->limitedPosition, kInf);
    // Gate 5 is entered once more with all six passed; by now the finish screens must be up and
    // game time stopped.
    trig->onTriggerEnter(*gate[5]);
    EXPECT_TRUE(finishedUI->activeSelf());
    EXPECT_TRUE(second->activeSelf());
    EXPECT_EQ(g.race.engine.time().timeScale(), 0.f);
}

TEST(CheckpointTriggers, EndOfRaceRunsOnceAndShowsItsScreenFourSecondsLater) {
    Gates g({{1.f, false}});
    auto* trig = g.car->addComponent<nitro::Vantor_3D_CheckpointCollider>();
    auto* end = g.race.engine.createObject("EndOfRace")->addComponent<nitro::Vantor_3D_EndOfRace>();
    nr::Object* first = g.race.engine.createObject("finishFirstUI");
    nr::Object* secondUI = g.race.engine.createObject("finishSecondUI");
    // Unlike the two screens this button is left active, so finding it inactive at the end shows
    // that the end of the race hid it.
    nr::Object* restart = g.race.engine.createObject("restartButton");
    first->setActive(false);
    secondUI->setActive(false);
    end->finishFirstUI = first;
    end->finishSecondUI = secondUI;
    end->restartButton = restart;
    end->playerPosScript = &Race::ranking(g.car);
    trig->managerScript = end;
    trig->checkpointScript = g.cps;
    nr::Object* gate0 = g.race.engine.createObject("gate0");
    gate0->addComponent<nitro::Vantor_3D_CheckpointNumber>()->checkpointNumber = 0;
    // The list holds a single gate, so number 11 lies past its end; entering it is still expected
    // to finish the race.
    nr::Object* gate11 = g.race.engine.createObject("gate11");
    gate11->addComponent<nitro::Vantor_3D_CheckpointNumber>()->checkpointNumber = 11;
    trig->onTriggerEnter(*gate0);
    EXPECT_EQ(g.cps->lastCheckpointNumber(), 0);
    trig->onTriggerEnter(*gate11);
    EXPECT_TRUE(Race::ranking(g.car).hasFinished);
    EXPECT_TRUE(Race::ranking(g.car).positionFrozen());
    // The place is changed after the finish. The first-place screen must still come up, so the
    // result has to be settled by the first call and not read again by the second call or when the
    // wait ends.
    Race::ranking(g.car).currentRacePosition = 3;
    trig->onTriggerEnter(*gate11);  // a second call changes nothing
    // 3.9 s and then 0.2 s more bracket the four-second wait: nothing shows at 3.9, and the screen
    // is up by 4.1.
    g.race.seconds(3.9);
    EXPECT_FALSE(first->activeSelf());
    g.race.seconds(0.2);
    EXPECT_TRUE(first->activeSelf());
    EXPECT_FALSE(secondUI->activeSelf());
    EXPECT_FALSE(restart->activeSelf());
    EXPECT_EQ(g.race.engine.time().timeScale(), 0.f);
}
