// Track ranking: progress from the sensors, places, the cycle's length, the
// set-up faults, laps and the checkpoint cap.
#include "race/checkpoints.h"
#include "race_fixture.h"

using namespace racetest;

namespace {

// Runs frames until the car has completed `cycles` more ranking cycles.
int runCycles(Race& race, nr::Object* car, int cycles = 2) {
    // The target is counted from the car's present total, so a cycle already under way counts as
    // the first. That is why the default is two: the last one awaited began after whatever the
    // caller just changed.
    const long target = Race::ranking(car).cyclesCompleted() + cycles;
    int n = 0;
    // The cap of 1000 frames ends the loop for a car whose cycles never complete; the call then
    // returns 1000 and the caller's expectations fail instead of the test hanging.
    while (Race::ranking(car).cyclesCompleted() < target && n < 1000) {
        race.frames(1);
        ++n;
    }
    return n;
}

}  // namespace

TEST(TrackRanking, PlacesFollowProgressAlongTheSensors) {
    Race race;
    nr::Object* a = race.car("A", false, 15.f);
    nr::Object* b = race.car("B", false, 55.f);
    nr::Object* c = race.car("C", true, 31.f);
    nr::Object* d = race.car("D", false, 34.f);
    race.frames(1);
    for (nr::Object* o : {a, b, c, d})
        EXPECT_EQ(Race::ranking(o).getRacePosition(), 0);  // no cycle yet
    // Sensors lie 10 m apart, and progress is the nearest sensor's number plus the fraction
    // between its two neighbours. B at z 55 gives 5.75, D at 34 gives 3.7, C at 31 gives 3.55 and
    // A at 15 gives 1.75, hence the order B, D, C, A. Places count from 0.
    runCycles(race, a);
    EXPECT_EQ(Race::ranking(b).getRacePosition(), 0);
    EXPECT_EQ(Race::ranking(d).getRacePosition(), 1);  // same nearest sensor (z 30) as C,
    EXPECT_EQ(Race::ranking(c).getRacePosition(), 2);  // further along the fraction
    EXPECT_EQ(Race::ranking(a).getRacePosition(), 3);
    EXPECT_FLOAT_EQ(Race::ranking(b).neareastPosition(), 5.f);
    EXPECT_NEAR(Race::ranking(a).percentageDist, 0.75f, 1e-5f);  // 15 m of 20 between 0 and 20

    // Overtaking shows after the next cycles.
    a->setPosition({0.f, 0.f, 75.f});
    runCycles(race, a);
    // Cycles are counted per car, so B's own cycles are awaited as well before its place is read.
    runCycles(race, b);
    EXPECT_EQ(Race::ranking(a).getRacePosition(), 0);
    EXPECT_EQ(Race::ranking(b).getRacePosition(), 1);
}

TEST(TrackRanking, ACycleTakesSevenFramesOrFiveWithOneSensor) {
    struct Case {
        int sensors;
        // The expected length stays at 7 from 2 sensors up to 400, so the work of a cycle must not
        // spread over more frames as the track grows.
        int frames;
    } cases[] = {{1, 5}, {2, 7}, {3, 7}, {10, 7}, {400, 7}};
    for (const auto& c : cases) {
        Race race(c.sensors);
        nr::Object* a = race.car("A", false, 3.f);
        // Brings the count to the end of a cycle, so that the two calls below each measure one
        // whole cycle from end to end.
        runCycles(race, a, 1);
        EXPECT_EQ(runCycles(race, a, 1), c.frames) << c.sensors;
        EXPECT_EQ(runCycles(race, a, 1), c.frames) << c.sensors;
    }
}

TEST(TrackRanking, SetUpFaultsAreLoggedAndRetried) {
    {
        Race race(0);
        // The capture is in place before the car exists, so messages from its first frame are
        // counted too.
        TraceCapture cap(race.engine);
        race.car("A", false, 3.f);
        race.frames(20);
        EXPECT_EQ(cap.count("log", "text",
                            "Vantor Error: No active PositionSensors found. Create them in the "
                            "Vantor Editor Window"),
                  10);  // every second frame
    }
    {
        Race race;
        TraceCapture cap(race.engine);
        // Renaming the object hides it from a search by name while its sensors stay as they were,
        // so giving the name back is enough for the car to recover.
        race.engine.find("Vantor_Storage")->setName("Storage");
        nr::Object* a = race.car("A", false, 3.f);
        race.frames(3);
        EXPECT_GE(cap.count("log", "text",
                            "Vantor Error: Storage object not found in scene. Use the Vantor "
                            "Editor Window to create one"),
                  2);
        race.engine.find("Storage")->setName("Vantor_Storage");  // found on a later cycle
        runCycles(race, a, 1);
        // The same car, not added again, now ranks normally: at z 3 the sensor at z 0 is nearest.
        EXPECT_FLOAT_EQ(Race::ranking(a).neareastPosition(), 0.f);
    }
}

TEST(TrackRanking, NearestSensorTiesGoToTheEarlierOneInTheList) {
    Race race(0);
    nr::Object* parent = race.engine.find("Vantor_Storage");
    // The two sensors stand 5 m either side of the car's line, so at z 0 neither is nearer. They
    // are numbered 0 and 1 in the order of the points.
    nitro::layPositionSensors(race.engine, *race.storage, {{5.f, 0.f, 0.f}, {-5.f, 0.f, 0.f}}, true,
                              parent);
    // Swap the list: the sensor numbered 1 comes first now.
    std::swap(race.storage->allPositionSensors[0], race.storage->allPositionSensors[1]);
    nr::Object* a = race.car("A", false, 0.f);
    runCycles(race, a, 1);
    // Sensor 1 wins because it is first in the list. Had the lower number decided the tie, this
    // would be 0.
    EXPECT_FLOAT_EQ(Race::ranking(a).neareastPosition(), 1.f);
}

TEST(TrackRanking, InactiveSensorsAreNotNearest) {
    Race race;
    race.storage->allPositionSensors[2]->object().setActive(false);  // at z 20
    nr::Object* a = race.car("A", false, 21.f);
    // The car is 1 m from the switched-off sensor 2, 9 m from sensor 3 and 11 m from sensor 1, so
    // sensor 3 is the nearest left.
    runCycles(race, a, 1);
    EXPECT_FLOAT_EQ(Race::ranking(a).neareastPosition(), 3.f);
}

TEST(TrackRanking, ExactTiesKeepThePreviousPlaces) {
    Race race;
    nr::Object* a = race.car("A", false, 15.f);
    nr::Object* b = race.car("B", false, 35.f);
    // Settles the places with B ahead, the reverse of the order in which the cars were added.
    // Otherwise a tie broken by that order would look the same as a place kept.
    runCycles(race, a);
    runCycles(race, b);
    ASSERT_EQ(Race::ranking(a).getRacePosition(), 1);
    ASSERT_EQ(Race::ranking(b).getRacePosition(), 0);
    a->setPosition({0.f, 0.f, 25.f});
    b->setPosition({0.f, 0.f, 25.f});
    // Both cars now have the same sensor and the same fraction. Several cycles are run because a
    // place that flips on each tie could look right after one.
    runCycles(race, a, 3);
    runCycles(race, b, 3);
    EXPECT_EQ(Race::ranking(a).getRacePosition(), 1);
    EXPECT_EQ(Race::ranking(b).getRacePosition(), 0);
}

namespace {

// A loop of eight sensors on a circle of radius 50, counter-clockwise.
struct LoopRace : Race {
    std::vector<glm::vec3> points;
    // Starts with no sensors, so the loop's eight are the only ones in the list and their numbers
    // match the indices of `points`.
    LoopRace() : Race(0) {
        for (int i = 0; i < 8; ++i) {
            // Steps of 45 degrees: sensor 0 is at x 50, sensor 2 at z 50, and the line lies
            // between sensors 7 and 0.
            const float a = glm::two_pi<float>() * i / 8.f;
            points.push_back({50.f * std::cos(a), 0.f, 50.f * std::sin(a)});
        }
        nitro::layPositionSensors(engine, *storage, points, true, engine.find("Vantor_Storage"));
    }
    // Puts the car right on a sensor and waits until the ranking has seen it there. Laps are
    // judged from one seen sensor to the next, so the order of these calls is the route driven.
    void at(nr::Object* car, int sensor) {
        car->setPosition(points[sensor]);
        runCycles(*this, car, 2);
    }
};

}  // namespace

TEST(TrackRankingLaps, BackwardsOverTheLineIsTakenBackFirst) {
    LoopRace race;
    nr::Object* a = race.car("A", false, 0.f);
    a->addComponent<nitro::Vantor_Lap>();
    race.at(a, 0);
    EXPECT_EQ(Race::ranking(a).currentLapNumber, 1);
    // The step from sensor 0 to 7 counts as one lap gone back, and the effective lap is 1 - 1 = 0.
    race.at(a, 7);  // reversed over the line
    EXPECT_EQ(Race::ranking(a).lapsGoneBack, 1);
    EXPECT_EQ(Race::ranking(a).effectiveLap(), 0);
    race.at(a, 0);  // forward again: takes the crossing back
    EXPECT_EQ(Race::ranking(a).lapsGoneBack, 0);
    EXPECT_EQ(Race::ranking(a).currentLapNumber, 1);
    // Starts from sensor 0, so only the last step, 7 to 0, crosses the line. With no lap left to
    // take back, it adds one.
    for (int s : {1, 2, 3, 4, 5, 6, 7, 0}) race.at(a, s);  // a full lap
    EXPECT_EQ(Race::ranking(a).currentLapNumber, 2);
}

TEST(TrackRankingLaps, FinalLapSetsTheFinishAndFreezesThePlace) {
    LoopRace race;
    nr::Object* a = race.car("A", false, 0.f);
    nr::Object* b = race.car("B", false, 0.f);
    auto* lap = a->addComponent<nitro::Vantor_Lap>();
    // Starting on lap 3 makes the next crossing the finish, without driving the earlier laps.
    lap->startLapNumber = 3;
    b->addComponent<nitro::Vantor_Lap>()->startLapNumber = 3;
    b->setPosition(race.points[6]);
    race.at(a, 5);
    // A passes B, which waits at sensor 6, and is then one step short of the line.
    race.at(a, 7);
    EXPECT_EQ(Race::ranking(a).getRacePosition(), 0);
    race.at(a, 0);  // completes lap 3
    EXPECT_TRUE(lap->hasFinished);
    EXPECT_TRUE(Race::ranking(a).hasFinished);
    EXPECT_EQ(Race::ranking(a).currentLapNumber, 3);  // lap 4 not counted
    EXPECT_EQ(lap->finishedRacePosition, 0);
    b->setPosition(race.points[7]);
    // Both cars are on lap 3, so by sensors alone B at 7 would lead A at 2. Only the finish keeps
    // A in place 0.
    a->setPosition(race.points[2]);
    runCycles(race, b, 2);
    EXPECT_EQ(Race::ranking(a).getRacePosition(), 0);  // frozen
    EXPECT_EQ(Race::ranking(b).getRacePosition(), 1);  // a finished car is ahead
}

TEST(TrackRankingCheckpoints, ProgressIsCappedAtTheGateDue) {
    Race race;
    nr::Object* a = race.car("A", false, 52.f);
    nr::Object* b = race.car("B", false, 33.f);
    auto* cps = a->addComponent<nitro::Vantor_Checkpoints>();
    // Two gates, at track positions 3 and 6, neither passed yet. The first one not passed is the
    // gate due.
    cps->checkpoints = {{3.f, false}, {6.f, false}};
    runCycles(race, a, 2);
    runCycles(race, b, 1);
    EXPECT_FLOAT_EQ(Race::ranking(a).neareastPosition(), 5.f);
    // The real position is kept beside the capped one: the smaller of 5 and 3 is what the ranking
    // uses.
    EXPECT_FLOAT_EQ(Race::ranking(a).neareastPositionLimited(), 3.f);
    EXPECT_NEAR(Race::ranking(a).percentageDist, 0.6f, 1e-4f);  // from the sensors around z 52
    EXPECT_TRUE(cps->checkpointMissed());
    EXPECT_EQ(cps->checkpointNumberMissed(), 0);
    EXPECT_EQ(Race::ranking(a).getRacePosition(), 1);  // ranked at 3 + 0.6, behind B at 3 + 0.65
    // With gate 0 passed, the gate at 6 is due. Position 5 is below it, so the cap no longer bites
    // and A ranks at 5.6, ahead of B at 3.65.
    cps->CheckpointPassed(0);
    runCycles(race, a, 2);
    EXPECT_FLOAT_EQ(Race::ranking(a).neareastPositionLimited(), 5.f);
    EXPECT_FALSE(cps->checkpointMissed());
    EXPECT_EQ(Race::ranking(a).getRacePosition(), 0);
}

TEST(SensorPlacer, NumbersNeighboursAndMarks) {
    Race race(0);
    // The course has a corner: the first leg runs along z and the second along x, so a sensor
    // facing along the wrong leg shows up.
    const std::vector<glm::vec3> pts = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}};
    for (bool loop : {true, false}) {
        auto s = nitro::layPositionSensors(race.engine, *race.storage, pts, loop);
        ASSERT_EQ(s.size(), 3u);
        EXPECT_TRUE(s[0]->isFirst && !s[0]->isLast);
        EXPECT_TRUE(s[2]->isLast && !s[2]->isFirst);
        EXPECT_FLOAT_EQ(s[1]->thisPosition, 1.f);
        EXPECT_FLOAT_EQ(s[1]->lastPosition, 0.f);
        EXPECT_FLOAT_EQ(s[1]->nextPosition, 2.f);
        EXPECT_EQ(race.storage->isPointToPoint, !loop);
        // Each faces along the course.
        EXPECT_NEAR(glm::dot(s[0]->object().forward(), glm::vec3(0, 0, 1)), 1.f, 1e-5f);
        EXPECT_NEAR(glm::dot(s[1]->object().forward(), glm::vec3(1, 0, 0)), 1.f, 1e-5f);
        if (loop) {
            // On a loop the last sensor's next is the first, and it faces back across from (10, 0,
            // 10) to the origin.
            EXPECT_FLOAT_EQ(s[2]->nextPosition, 0.f);
            EXPECT_NEAR(glm::dot(s[2]->object().forward(), glm::normalize(glm::vec3(-1, 0, -1))),
                        1.f, 1e-5f);
        } else {
            // With no next sensor to face, the last one keeps the direction of the leg that led to
            // it.
            EXPECT_NEAR(glm::dot(s[2]->object().forward(), glm::vec3(1, 0, 0)), 1.f, 1e-5f);
        }
    }
}
