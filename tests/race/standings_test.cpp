// Standings board: time format, order by time, markers, hidden rows.
#include "race_fixture.h"

using namespace racetest;
using nitro::RaceState;

TEST(StandingsFormat, HoursMinutesSecondsOfTheRoundedTime) {
    // The rounding is finer than a second, and what is left is cut: 59.9996 becomes a full minute,
    // yet 3725.5 still shows 5 seconds. 86461 is one day and 61 seconds, and the day is dropped.
    struct Case {
        float seconds;
        const char* text;
    } cases[] = {
        {0.f, "00:00:00"},     {65.4f, "00:01:05"},   {59.9996f, "00:01:00"},
        {3725.5f, "01:02:05"}, {86461.f, "00:01:01"},  // hours of the day
    };
    for (const auto& c : cases)
        EXPECT_EQ(nitro::formatStandingTime(c.seconds), c.text) << c.seconds;
}

namespace {

// A race with a standings board of as many rows as asked for. Rows are filled in by the handler
// during the test, so their texts are empty of meaning until a car finishes.
struct Board {
    Race race;
    nitro::StandingHandler* board = nullptr;
    std::vector<nr::Object*> cars;
    explicit Board(int rows) {
        nr::Object* o = race.engine.createObject("Standings");
        board = o->addComponent<nitro::StandingHandler>();
        for (int i = 0; i < rows; ++i) {
            nitro::Standing row;
            const std::string n = std::to_string(i);
            row.positionText = race.engine.createObject("pos" + n, o)->addComponent<nr::Text>();
            row.nameText = race.engine.createObject("name" + n, o)->addComponent<nr::Text>();
            row.timeText = race.engine.createObject("time" + n, o)->addComponent<nr::Text>();
            // The best-time marker is a plain object with no text; whether it is active is all
            // that the tests read.
            row.bestTime = race.engine.createObject("best" + n, o);
            board->standings.push_back(row);
        }
    }
    nr::Object* add(const std::string& name, bool player, float z) {
        nr::Object* c = race.car(name, player, z);
        cars.push_back(c);
        return c;
    }
    // Joins a row's texts as they stand, whether or not their objects are active, so hiding is
    // checked separately.
    std::string row(int i) const {
        const auto& r = board->standings[i];
        return r.positionText->text() + " " + r.nameText->text() + " " + r.timeText->text();
    }
};

}  // namespace

TEST(Standings, FilledOnEveryFinishOrderedByTime) {
    Board b(4);
    EXPECT_EQ(nitro::StandingHandler::instance.get(), b.board);
    nr::Object* a = b.add("Ann", false, 95.f);
    nr::Object* p = b.add("Me", true, 55.f);
    nr::Object* c = b.add("Cy", false, 25.f);
    b.race.rm->StartRace();
    b.race.seconds(0.5);
    // Race times are set by hand: the cars' clocks all run from the start.
    auto at = [&](float t) {
        // Sets all three clocks, finished cars included, so a finished car's time must be put back
        // afterwards.
        for (nr::Object* o : {a, p, c}) Race::racer(o).timeElapsed = t;
    };
    at(50.f);
    // The finish is set off by calling the trigger handler directly, with no driving and no frames
    // in between, so the times just set are the ones shown.
    Race::racer(a).onTriggerEnter(*b.race.trigger("Levelcomplete"));
    EXPECT_EQ(b.row(0), "1 Ann 00:00:50");
    EXPECT_EQ(b.row(1), "2 Me --:--:--");  // equal running times keep the order by place
    at(60.f);
    // Ann finished at 50, and the call above overwrote that with 60.
    Race::racer(a).timeElapsed = 50.f;
    Race::racer(p).onTriggerEnter(*b.race.trigger("Levelcomplete"));  // a new best (< 599)
    EXPECT_TRUE(Race::racer(p).isBestTime);
    EXPECT_EQ(b.row(0), "1 Ann 00:00:50");
    EXPECT_EQ(b.row(1), "2 Me 00:01:00");
    EXPECT_EQ(b.row(2), "3 Cy --:--:--");
    // The marker follows the racer with the new best, who is in the second row; the other two
    // filled rows have theirs switched off.
    EXPECT_TRUE(b.board->standings[1].bestTime->activeSelf());
    EXPECT_FALSE(b.board->standings[0].bestTime->activeSelf());
    EXPECT_FALSE(b.board->standings[2].bestTime->activeSelf());
    // Three racers, four rows: the fourth row's texts hide, its marker stays.
    EXPECT_FALSE(b.board->standings[3].positionText->object().activeSelf());
    EXPECT_FALSE(b.board->standings[3].timeText->object().activeSelf());
    EXPECT_TRUE(b.board->standings[3].bestTime->activeSelf());

    Race::racer(c).timeElapsed = 65.4f;
    Race::racer(c).onTriggerEnter(*b.race.trigger("Levelcomplete"));
    EXPECT_EQ(b.row(2), "3 Cy 00:01:05");
    EXPECT_EQ(b.race.rm->racers[2]->Name, "Cy");
}

TEST(Standings, MoreRacersThanRowsFillsTheRowsThereAre) {
    Board b(2);
    for (const char* n : {"A", "B", "C"}) b.add(n, false, 5.f);
    b.race.rm->StartRace();
    for (nr::Object* o : b.cars) Race::racer(o).timeElapsed = 1.f;
    // C finishes first while all clocks are equal, so this filling already has to cope with three
    // racers and two rows.
    Race::racer(b.cars[2]).onTriggerEnter(*b.race.trigger("Levelcomplete"));
    for (nr::Object* o : b.cars) Race::racer(o).timeElapsed = 2.f;
    // C keeps its finishing time of 1 while the others run on to 2. A and B are then level, and A
    // takes the last row; B gets none.
    Race::racer(b.cars[2]).timeElapsed = 1.f;
    Race::racer(b.cars[0]).onTriggerEnter(*b.race.trigger("Levelcomplete"));
    EXPECT_EQ(b.row(0), "1 C 00:00:01");
    EXPECT_EQ(b.row(1), "2 A 00:00:02");
}

TEST(Standings, ActivationRegistersWithoutFilling) {
    Board b(1);
    // A marker text that any filling of the row would replace.
    b.board->standings[0].nameText->setText("unchanged");
    nr::Object* o = b.race.engine.createObject("Second");
    auto* other = o->addComponent<nitro::StandingHandler>();
    EXPECT_EQ(nitro::StandingHandler::instance.get(), other);  // the last one wins
    // The first board keeps its text, so adding a second handler moves `instance` without writing
    // to the rows of the one before.
    EXPECT_EQ(b.board->standings[0].nameText->text(), "unchanged");
}
