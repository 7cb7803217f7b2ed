// Opponent pace control: the distances, the targets and when it stops.
#include "race_fixture.h"

using namespace racetest;
using nitro::PaceChange;

TEST(PaceControl, LeadDistances) {
    struct Case {
        float d;
        PaceChange change;
    } cases[] = {
        {0.f, PaceChange::Keep},     {99.9f, PaceChange::Keep},   {100.f, PaceChange::Keep},
        {100.01f, PaceChange::Cruise}, {149.99f, PaceChange::Cruise}, {150.f, PaceChange::Slow},
        {900.f, PaceChange::Slow},
    };
    for (const auto& c : cases) EXPECT_EQ(nitro::paceForLead(c.d), c.change) << c.d;
}

namespace {

// The player at z 5 and one opponent `lead` metres further; the pace control
// comes on once the places are known (its first look, on activation, still
// sees the default factors; the second, 2 s later, the ones set here).
// Returns the factor after `seconds`.
float factorAfter(float lead, double seconds, float start = 0.77f) {
    Race race;
    race.car("P", true, 5.f);
    nr::Object* a = race.car("A", false, 5.f + lead, true, false);
    race.rm->StartRace();
    race.seconds(0.5);
    auto* driver = a->component<nr::AIDriver>();
    driver->setSpeedFactor(start);
    auto* w = a->addComponent<nitro::AIWrapper>();
    w->initialSpeed = 0.9f;
    w->minSpeed = 0.5f;
    w->maxSpeed = 1.3f;
    race.seconds(seconds);
    return driver->speedFactor();
}

}  // namespace

TEST(PaceControl, EasesTheFactorTowardsItsTarget) {
    struct Case {
        float lead;
        float factor;
    } cases[] = {
        {100.f, 0.77f},  // exactly 100 ahead: unchanged
        {120.f, 0.9f},   // back to cruising
        {150.f, 0.5f},   // far ahead: slowed
        {-30.f, 1.3f},   // behind the player: sped up
    };
    for (const auto& c : cases) EXPECT_NEAR(factorAfter(c.lead, 4.2), c.factor, 1e-4f) << c.lead;
    // Eased, not set: halfway through it is between start and target.
    const float mid = factorAfter(-30.f, 1.0);
    EXPECT_GT(mid, 0.77f);
    EXPECT_LT(mid, 1.3f);
}

TEST(PaceControl, SamePlaceAsThePlayerCountsAsNotAhead) {
    Race race;
    race.car("P", true, 5.f);
    nr::Object* a = race.car("A", false, 300.f);
    a->component<nitro::AIWrapper>()->maxSpeed = 1.3f;
    // Not started: the player's place is not written and reads 0, the
    // leader's place too. Same place: not ahead, so sped up.
    race.seconds(4.2);
    EXPECT_EQ(Race::ranking(a).getRacePosition(), race.gph->playerPosition);
    EXPECT_NEAR(a->component<nr::AIDriver>()->speedFactor(), 1.3f, 1e-4f);
}

TEST(PaceControl, StopsOnceTheOpponentHasFinished) {
    Race race;
    nr::Object* p = race.car("P", true, 5.f);
    nr::Object* a = race.car("A", false, 30.f);
    auto* w = a->component<nitro::AIWrapper>();
    w->maxSpeed = 1.2f;
    w->minSpeed = 0.5f;
    race.rm->StartRace();
    race.seconds(2.05);  // the second look: still ahead of the player by 25, kept
    p->setPosition({0.f, 0.f, 60.f});  // now behind the player...
    race.seconds(2.0);   // ...the third look starts a tween towards 1.2
    Race::racer(a).onTriggerEnter(*race.trigger("Levelcomplete"));
    race.seconds(2.5);
    auto* driver = a->component<nr::AIDriver>();
    EXPECT_NEAR(driver->speedFactor(), 1.2f, 1e-4f);  // the running tween completed
    driver->setSpeedFactor(0.6f);
    race.seconds(2.0);
    EXPECT_NEAR(driver->speedFactor(), 0.6f, 1e-6f);  // no further looks
}
