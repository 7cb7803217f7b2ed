// Race controller: the position board, the ordering, registration and
// environment, spawning and starting, and pause/resume.
#include "race_fixture.h"

using namespace racetest;
using nitro::RaceState;

namespace {

// Racers in board order: 'P' is the player's car, any other letter an opponent.
std::string boardFor(const std::string& cars) {
    // The result is a std::string returned by value, so the text outlives this Race, which is
    // destroyed when the function ends; a new Race per call also keeps one row's cars out of the
    // next.
    Race race;
    for (char c : cars) {
        // The last argument keeps the car out of the storage, so no ranking touches it; the order
        // of the letters alone decides the order of the list.
        nr::Object* o = race.car(std::string(1, c), c == 'P', 0.f, false);
        race.rm->racers.push_back(o->component<nitro::Racer>());
    }
    // Called directly with no frame run, so nothing reorders the list first and each row's number
    // comes from its index: "APB" must give 1 A, 2 P, 3 B although no place was ever set.
    race.rm->SetRaceUI(race.positionText);
    return race.positionText->text();
}

}  // namespace

// The sizes step down 40, 32, 24, 16 for the first four rows, and later rows carry no size tag.
// The red separator comes after the second row only when a third follows, so "AP" has none. The
// player's colour sits inside the size tag, and in fifth place it stands alone.
TEST(PositionBoard, RowsSizesColourAndSeparator) {
    const std::string sep = "<color=red>____________</color>\n";
    const std::string me = "<color=#27e3ffff>";
    struct Case {
        const char* cars;
        std::string board;
    } cases[] = {
        {"A", "<size=40>1 A</size>"},
        {"P", "<size=40>" + me + "1 P</color></size>"},
        {"AP", "<size=40>1 A</size>\n<size=32>" + me + "2 P</color></size>"},
        {"APB", "<size=40>1 A</size>\n<size=32>" + me + "2 P</color></size>\n" + sep +
                    "<size=24>3 B</size>"},
        {"ABCDP", "<size=40>1 A</size>\n<size=32>2 B</size>\n" + sep +
                      "<size=24>3 C</size>\n<size=16>4 D</size>\n" + me + "5 P</color>"},
        {"PABCDE", "<size=40>" + me + "1 P</color></size>\n<size=32>2 A</size>\n" + sep +
                       "<size=24>3 B</size>\n<size=16>4 C</size>\n5 D\n6 E"},
    };
    for (const auto& c : cases) EXPECT_EQ(boardFor(c.cars), c.board) << c.cars;
}

// The sort by place has to be stable: cars with equal places must not swap from frame to frame, or
// the board would flicker.
TEST(PositionBoard, EqualPlacesKeepThePreviousOrder) {
    Race race;
    nr::Object* a = race.car("A", false, 0.f, false);
    nr::Object* b = race.car("B", false, 0.f, false);
    nr::Object* c = race.car("C", true, 0.f, false);
    // No ranking runs for cars outside the storage: the places stay as set.
    Race::racer(a).position = 2;
    // B and C tie on 1 and A has 2, so the list A, B, C must become B, C, A: A moves to the back
    // and the tied pair keeps its order.
    Race::racer(b).position = 1;
    Race::racer(c).position = 1;
    race.rm->racers = {a->component<nitro::Racer>(), b->component<nitro::Racer>(),
                       c->component<nitro::Racer>()};
    // Set by hand rather than through StartRace, which fills the racers list itself; here the
    // hand-made list has to be the one that is sorted.
    race.rm->raceState = RaceState::Racing;
    race.frames(1);
    auto names = [&] {
        std::string s;
        for (const auto& r : race.rm->racers) s += r->Name;
        return s;
    };
    EXPECT_EQ(names(), "BCA");
    // Reversed list, still equal: the order of the previous frame stays.
    std::swap(race.rm->racers[0], race.rm->racers[1]);
    // The places now read 1, 1, 2 for C, B, A, which is already sorted. A tie-break by name would
    // bring B back to the front and fail here.
    race.frames(1);
    EXPECT_EQ(names(), "CBA");
    Race::racer(a).position = 1;
    race.frames(1);
    EXPECT_EQ(names(), "CBA");  // all equal now: unchanged
    // C is the player's car, but its colour tag closes before the number, so the plain text "1 C"
    // is still found.
    EXPECT_NE(race.positionText->text().find("1 C"), std::string::npos);
}

TEST(PositionBoard, OnlyWhileRacingAndTracedOnChange) {
    Race race;
    TraceCapture cap(race.engine);
    nr::Object* p = race.car("P", true, 15.f);
    race.car("A", false, 35.f);
    race.frames(10);
    EXPECT_EQ(race.positionText->text(), "");  // not started: no board
    race.rm->StartRace();
    // Places refresh only every seven frames, so twenty frames leave room for the ranking to
    // settle and the board to follow.
    race.frames(20);
    EXPECT_EQ(race.positionText->text(),
              "<size=40>1 A</size>\n<size=32><color=#27e3ffff>2 P</color></size>");
    const int before = cap.count("board");
    EXPECT_GE(before, 1);
    // From z = 15 to 55 takes the player past A at 35, so the two rows must change places and a
    // new board event must be traced.
    p->setPosition({0.f, 0.f, 55.f});
    race.frames(20);
    EXPECT_EQ(race.positionText->text(),
              "<size=40><color=#27e3ffff>1 P</color></size>\n<size=32>2 A</size>");
    EXPECT_GT(cap.count("board"), before);
    const std::string last = race.positionText->text();
    race.rm->raceState = RaceState::Finished;
    // This puts the player behind A again, so a board that was still being updated would change
    // within the next 30 frames.
    p->setPosition({0.f, 0.f, 5.f});
    race.frames(30);
    EXPECT_EQ(race.positionText->text(), last);  // keeps its last text
}

TEST(RaceManagerSetup, SecondControllerStandsDownButStillSetsItsEnvironment) {
    Race race;
    nr::Object* city = race.engine.createObject("city");
    nr::Object* winter = race.engine.createObject("winter");
    nr::Object* desert = race.engine.createObject("desert");
    // All three start switched off, so one found active later can only have been switched on by a
    // controller.
    for (nr::Object* o : {city, winter, desert}) o->setActive(false);
    race.gph->cityEnvironment = city;
    race.gph->winterEnvironment = winter;
    race.gph->desertEnvironment = desert;
    ASSERT_EQ(nitro::RaceManager::instance.get(), race.rm);

    nr::Object* other = race.engine.createObject("Level2");
    // No frame runs before the checks below, so standing down and switching on the environment
    // must both happen within this call.
    auto* second = other->addComponent<nitro::RaceManager>();  // City by default
    EXPECT_EQ(nitro::RaceManager::instance.get(), race.rm);
    EXPECT_FALSE(other->activeSelf());
    EXPECT_TRUE(city->activeSelf());
    EXPECT_TRUE(second->racers.empty());

    // Once the first is gone, the next one activated registers; exactly one
    // environment object is switched on.
    race.engine.destroy(race.level);
    race.frames(1);
    // The type has to be set before the activation: winter is expected to be on straight
    // afterwards, with no frame in between.
    second->environmentType = nitro::EnvironmentType::Winter;
    other->setActive(true);
    EXPECT_EQ(nitro::RaceManager::instance.get(), second);
    EXPECT_TRUE(winter->activeSelf());
    EXPECT_FALSE(desert->activeSelf());
}

// Two stages are checked in order: SetOpponents creates the cars, adds them to the storage and
// holds them kinematic, then StartRace fills racers, releases the bodies and enables the drivers.
TEST(RaceManagerSetup, SpawnsFrozenOpponentsAndStartsTheRace) {
    Race race;
    nr::Object* player = race.car("P", true, 0.f);
    nr::Object* spawnA = race.engine.createObject("spawnA");
    spawnA->setPositionAndRotation({3.f, 0.f, 20.f}, glm::angleAxis(0.5f, glm::vec3(0, 1, 0)));
    nr::Object* spawnB = race.engine.createObject("spawnB");
    spawnB->setPosition({-3.f, 0.f, 30.f});
    nr::Object* pathA = race.engine.createObject("pathA");
    nitro::Opponent a;
    a.initialSpeed = 0.9f;
    a.minSpeed = 0.5f;
    a.maxSpeed = 1.3f;
    a.aiTarget = pathA;
    a.spawnTransform = spawnA;
    a.carTemplate = race.opponentTemplate("carA");
    // The copy shares the speeds and the path with a; only the spawn point and the template
    // differ.
    nitro::Opponent b = a;
    b.spawnTransform = spawnB;
    b.carTemplate = race.opponentTemplate("carB");
    race.rm->opponents = {a, b};

    race.rm->SetOpponents();
    // An assert, because the lines below index into the list. The player was added first and keeps
    // index 0; the opponents follow in slot order.
    ASSERT_EQ(race.storage->positionScript.size(), 3u);
    EXPECT_EQ(race.storage->positionScript[0].get(), &Race::ranking(player));
    nr::Object* carA = &race.storage->positionScript[1]->object();
    EXPECT_TRUE(carA->activeInHierarchy());
    EXPECT_NEAR(glm::distance(carA->position(), glm::vec3(3.f, 0.f, 20.f)), 0.f, 1e-5f);
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::abs(glm::dot(carA->rotation(), spawnA->rotation())), 1.f, 1e-5f);
    auto* w = carA->component<nitro::AIWrapper>();
    EXPECT_FLOAT_EQ(w->initialSpeed, 0.9f);
    EXPECT_FLOAT_EQ(w->minSpeed, 0.5f);
    EXPECT_FLOAT_EQ(w->maxSpeed, 1.3f);
    auto* d = carA->component<nr::AIDriver>();
    EXPECT_EQ(d->followTarget(), pathA);
    EXPECT_TRUE(carA->component<nr::RigidBody>()->isKinematic());
    // The template names its racer "carA", which is not in opponentNames, so the search succeeds
    // only if spawning gave the car a name from that list.
    const std::string nameA = Race::racer(carA).Name;
    EXPECT_NE(std::find(race.gph->opponentNames.begin(), race.gph->opponentNames.end(), nameA),
              race.gph->opponentNames.end());
    EXPECT_TRUE(race.rm->racers.empty());

    race.rm->StartRace();
    EXPECT_EQ(race.rm->raceState, RaceState::Racing);
    ASSERT_EQ(race.rm->racers.size(), 3u);
    for (const auto& r : race.rm->racers) {
        EXPECT_EQ(r->raceState, RaceState::Racing);
        EXPECT_FALSE(r->object().component<nr::RigidBody>()->isKinematic());
        if (!r->isPlayer) {
            EXPECT_TRUE(r->object().component<nr::AIDriver>()->enabled());
            EXPECT_TRUE(r->object().component<nitro::SimplePathAvoidance>()->enabled());
        }
    }
    EXPECT_EQ(race.minimap->target(), player);
    EXPECT_TRUE(race.gph->gp_1->activeSelf() && race.gph->gp_2->activeSelf() &&
                race.gph->gp_3->activeSelf());
}

// Both calls build a Race whose engine has the same fixed seed, so the drawn names must match. Six
// slots against four names also cover having more cars than names.
TEST(RaceManagerSetup, SameSeedSameNames) {
    auto names = [] {
        Race race;
        race.car("P", true, 0.f);
        nitro::Opponent slot;
        for (int i = 0; i < 6; ++i) {
            slot.carTemplate = race.opponentTemplate("car" + std::to_string(i));
            race.rm->opponents.push_back(slot);
        }
        race.rm->SetOpponents();
        std::string s;
        for (std::size_t i = 1; i < race.storage->positionScript.size(); ++i)
            s += Race::racer(&race.storage->positionScript[i]->object()).Name + ",";
        return s;
    };
    EXPECT_EQ(names(), names());
}

// ---- pause and resume ----------------------------------------------------------

TEST(PauseResume, TheRaceGoesOnWhereItStopped) {
    Race race;
    nr::Object* p = race.car("P", true, 5.f);
    nr::Object* a = race.car("A", false, 35.f);
    nr::Object* b = race.car("B", false, 25.f);
    race.rm->StartRace();
    race.seconds(1.0);
    // Racer places count from 1 while playerPosition counts from 0, so third place reads 3 here
    // and 2 there.
    EXPECT_EQ(Race::racer(p).position, 3);
    EXPECT_EQ(Race::racer(a).position, 1);
    EXPECT_EQ(race.gph->playerPosition, 2);
    const float t0 = Race::racer(p).timeElapsed;
    const std::string board = race.positionText->text();

    // EndRace(false) acts as the pause: it hides the cars and sets the state to Finished.
    // EndRace(true) is the matching resume.
    race.rm->EndRace(false);
    EXPECT_EQ(race.rm->raceState, RaceState::Finished);
    for (nr::Object* o : {p, a, b}) EXPECT_FALSE(o->activeSelf());
    race.engine.time().setTimeScale(0.00001f);
    // At this scale three seconds of frames add only 0.00003 s of game time, yet that exceeds the
    // tolerance of EXPECT_FLOAT_EQ near 1 s, so a timer still running would be caught.
    race.seconds(3.0);
    EXPECT_FLOAT_EQ(Race::racer(p).timeElapsed, t0);  // hidden cars keep their time
    EXPECT_EQ(race.positionText->text(), board);

    race.engine.time().setTimeScale(1.f);
    race.rm->EndRace(true);
    EXPECT_EQ(race.rm->raceState, RaceState::Racing);
    for (nr::Object* o : {p, a, b}) {
        EXPECT_TRUE(o->activeSelf());
        EXPECT_EQ(Race::racer(o).raceState, RaceState::Racing);
    }
    EXPECT_EQ(Race::racer(p).position, 3);  // places as they were
    race.seconds(1.0);
    EXPECT_NEAR(Race::racer(p).timeElapsed, t0 + 1.f, 0.05f);  // timer moving again
    EXPECT_EQ(race.timerText->text(), nitro::formatRaceTimer(Race::racer(p).timeElapsed));

    // The ranking runs again: the player overtakes both.
    p->setPosition({0.f, 0.f, 45.f});
    race.seconds(0.5);
    EXPECT_EQ(Race::racer(p).position, 1);
    EXPECT_EQ(race.gph->playerPosition, 0);
    // rfind with start 0 that returns 0 means the text begins with this row.
    EXPECT_EQ(race.positionText->text().rfind("<size=40><color=#27e3ffff>1 P", 0), 0u);

    // ... and so does the pace control: behind the player, sped up to maxSpeed.
    a->component<nitro::AIWrapper>()->maxSpeed = 1.25f;
    race.seconds(4.5);
    EXPECT_NEAR(a->component<nr::AIDriver>()->speedFactor(), 1.25f, 1e-4f);
}

// Waits begun before a pause must stop with it and then finish their remainder, neither restarting
// nor counting the paused time.
TEST(PauseResume, SequencesUnderWayGoOnAfterTheResume) {
    Race race;
    nr::Object* p = race.car("P", true, 5.f);
    nr::Object* a = race.car("A", false, 35.f);
    race.rm->StartRace();
    race.seconds(1.0);
    nr::Object* finish = race.trigger("Levelcomplete");
    Race::racer(a).onTriggerEnter(*finish);  // hooks called directly: no physics here
    race.seconds(2.0);
    race.rm->EndRace(false);
    race.seconds(10.0);  // a long pause: the removal wait does not run on
    race.rm->EndRace(true);
    EXPECT_TRUE(a->activeSelf());
    // 2.0 s before the pause and 2.8 s after make 4.8 s, so the car is still there; the next 0.4 s
    // pass the 5 s mark. The 10 s pause counts for nothing.
    race.seconds(2.8);
    EXPECT_TRUE(a->activeSelf());
    race.seconds(0.4);
    EXPECT_FALSE(a->activeSelf());  // 5 s of race in all

    // A car already taken off stays off through a later pause and resume.
    race.rm->EndRace(false);
    race.rm->EndRace(true);
    EXPECT_FALSE(a->activeSelf());
    EXPECT_TRUE(p->activeSelf());

    // The fail wait, stopped by a pause, opens the fail dialog after the resume.
    Race::racer(p).onTriggerEnter(*race.trigger("LevelFail"));
    race.seconds(0.5);
    race.rm->EndRace(false);
    race.seconds(5.0);
    EXPECT_FALSE(race.gph->level_complete_or_fail_event);
    race.rm->EndRace(true);
    // 0.5 s before the pause plus 0.4 s is 0.9 s, just short of the one-second fail wait; another
    // 0.2 s completes it.
    race.seconds(0.4);
    EXPECT_FALSE(race.gph->level_complete_or_fail_event);
    race.seconds(0.2);
    EXPECT_TRUE(race.gph->level_complete_or_fail_event);
}

// Without an earlier EndRace(false) there is no saved race to return to: the call shows the hidden
// car, but the Racing state set by hand ends as Finished.
TEST(PauseResume, ResumeWithoutPauseShowsEveryCarAndStaysFinished) {
    Race race;
    nr::Object* p = race.car("P", true, 5.f);
    p->setActive(false);
    race.rm->raceState = RaceState::Racing;
    race.rm->EndRace(true);
    EXPECT_TRUE(p->activeSelf());
    EXPECT_EQ(race.rm->raceState, RaceState::Finished);
    EXPECT_EQ(Race::racer(p).raceState, RaceState::NotStarted);  // a plain show resets the racer
}
