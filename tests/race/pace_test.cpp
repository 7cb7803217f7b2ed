// Opponent pace control: the distances, the targets and when it stops.
#include "race_fixture.h"

#include "base/game_services.h"

using namespace racetest;
using nitro::PaceChange;

TEST(PaceControl, LeadDistances) {
    struct Case {
        float d;
        PaceChange change;
    } cases[] = {
        {0.f, PaceChange::Keep},       {99.9f, PaceChange::Keep},     {100.f, PaceChange::Keep},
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
    race.seconds(2.05);                // the second look: still ahead of the player by 25, kept
    p->setPosition({0.f, 0.f, 60.f});  // now behind the player...
    race.seconds(2.0);                 // ...the third look starts a tween towards 1.2
    Race::racer(a).onTriggerEnter(*race.trigger("Levelcomplete"));
    race.seconds(2.5);
    auto* driver = a->component<nr::AIDriver>();
    EXPECT_NEAR(driver->speedFactor(), 1.2f, 1e-4f);  // the running tween completed
    driver->setSpeedFactor(0.6f);
    race.seconds(2.0);
    EXPECT_NEAR(driver->speedFactor(), 0.6f, 1e-6f);  // no further looks
}

// ---- the player's catch-up setting ----

using nitro::CatchUp;

TEST(CatchUpSetting, FactorsEachSettingAimsFor) {
    struct Case {
        CatchUp setting;
        float initial, min, max;
        float cruise, slow, fast;
    } cases[] = {
        {CatchUp::Standard, 0.9f, 0.5f, 1.3f, 0.9f, 0.5f, 1.3f},
        {CatchUp::Off, 0.9f, 0.5f, 1.3f, 0.9f, 0.9f, 0.9f},
        {CatchUp::Strong, 0.9f, 0.5f, 1.3f, 0.9f, 0.3f, 1.5f},
        {CatchUp::Strong, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f},    // no gaps: nothing to widen
        {CatchUp::Strong, 0.5f, 0.1f, 0.6f, 0.5f, 0.05f, 0.65f},  // never slowed below the floor
    };
    for (const auto& c : cases) {
        const nitro::PaceFactors f = nitro::paceFactorsFor(c.setting, c.initial, c.min, c.max);
        SCOPED_TRACE(nitro::catchUpName(c.setting));
        EXPECT_NEAR(f.cruise, c.cruise, 1e-5f);
        EXPECT_NEAR(f.slow, c.slow, 1e-5f);
        EXPECT_NEAR(f.fast, c.fast, 1e-5f);
    }
    for (CatchUp c : {CatchUp::Off, CatchUp::Standard, CatchUp::Strong})
        EXPECT_EQ(nitro::catchUpFromName(nitro::catchUpName(c)), c);
    for (const char* bad : {"", "Strong", "on", "standard "})
        EXPECT_FALSE(nitro::catchUpFromName(bad)) << bad;
}

namespace {

// What one opponent's pace control did in factorAfter's race under a setting,
// and what it left alone.
struct Outcome {
    float factor = 0.f;
    float initial = 0.f, min = 0.f, max = 0.f;  // the opponent's own factors afterwards
    int playerPlace = -1, opponentPlace = -1;
    glm::vec3 playerAt{}, opponentAt{};
};

Outcome raceWith(CatchUp setting, float lead, double seconds) {
    Race race;
    race.gph->catchUp = setting;
    nr::Object* p = race.car("P", true, 5.f);
    nr::Object* a = race.car("A", false, 5.f + lead, true, false);
    race.rm->StartRace();
    race.seconds(0.5);
    auto* driver = a->component<nr::AIDriver>();
    driver->setSpeedFactor(0.77f);
    auto* w = a->addComponent<nitro::AIWrapper>();
    w->initialSpeed = 0.9f;
    w->minSpeed = 0.5f;
    w->maxSpeed = 1.3f;
    race.seconds(seconds);
    return {driver->speedFactor(),
            w->initialSpeed,
            w->minSpeed,
            w->maxSpeed,
            race.gph->playerPosition,
            Race::ranking(a).getRacePosition(),
            p->position(),
            a->position()};
}

}  // namespace

TEST(CatchUpSetting, OnlyTheTargetsDiffer) {
    struct Case {
        float lead;
        float off, standard, strong;
    } cases[] = {
        {-30.f, 0.77f, 1.3f, 1.5f},   // behind the player: sped up
        {120.f, 0.77f, 0.9f, 0.9f},   // moderate lead: cruising pace either way
        {200.f, 0.77f, 0.5f, 0.3f},   // far ahead: slowed
        {60.f, 0.77f, 0.77f, 0.77f},  // close ahead: left alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lead);
        // Ten seconds: five looks, so a factor that crept further each look would show.
        const Outcome off = raceWith(CatchUp::Off, c.lead, 10.0);
        const Outcome standard = raceWith(CatchUp::Standard, c.lead, 10.0);
        const Outcome strong = raceWith(CatchUp::Strong, c.lead, 10.0);
        EXPECT_NEAR(off.factor, c.off, 1e-4f);
        EXPECT_NEAR(standard.factor, c.standard, 1e-4f);
        EXPECT_NEAR(strong.factor, c.strong, 1e-4f);
        for (const Outcome* o : {&off, &strong}) {
            EXPECT_FLOAT_EQ(o->initial, 0.9f);  // the level's factors are read, not rewritten
            EXPECT_FLOAT_EQ(o->min, 0.5f);
            EXPECT_FLOAT_EQ(o->max, 1.3f);
            EXPECT_EQ(o->playerPlace, standard.playerPlace);
            EXPECT_EQ(o->opponentPlace, standard.opponentPlace);
            EXPECT_EQ(o->playerAt, standard.playerAt);
            EXPECT_EQ(o->opponentAt, standard.opponentAt);
        }
    }
}

namespace {

// The controller's start-up with a stored setting (none when null): what it
// reads, what the objective dialog says and what it logged.
struct StartUp {
    CatchUp setting;
    std::string line;
    int logs;
};

StartUp startWith(const char* stored) {
    nr::Engine engine{3};
    nitro::addGameServices(engine);
    nr::logging::setConsoleQuiet(true);
    TraceCapture cap(engine);
    if (stored) nitro::prefs(engine).setString("nr.CatchUp", stored);
    nr::Object* g = engine.createObject("GamePlay");
    g->setActive(false);
    auto* gph = g->addComponent<nitro::GamePlayScript_Handler>();
    auto* text = engine.createObject("catchUpText")->addComponent<nr::Text>();
    gph->catchUpText = text;
    g->setActive(true);
    int logs = 0;
    for (const auto& j : cap.events)
        if (j.value("ev", "") == "log" && j.value("text", "").find("catch-up") != std::string::npos)
            ++logs;
    nr::logging::setConsoleQuiet(false);
    return {gph->catchUp, text->text(), logs};
}

}  // namespace

TEST(CatchUpSetting, ReadAtStartUpAndShownInTheObjective) {
    struct Case {
        const char* stored;
        CatchUp setting;
        const char* line;
        int logs;
    } cases[] = {
        {nullptr, CatchUp::Standard, "CATCH-UP: STANDARD", 0},
        {"off", CatchUp::Off, "CATCH-UP: OFF", 0},
        {"strong", CatchUp::Strong, "CATCH-UP: STRONG", 0},
        {"turbo", CatchUp::Standard, "CATCH-UP: STANDARD",
         1},  // unknown: the default, said in the log
    };
    for (const auto& c : cases) {
        const StartUp s = startWith(c.stored);
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        EXPECT_EQ(s.setting, c.setting);
        EXPECT_EQ(s.line, c.line);
        EXPECT_EQ(s.logs, c.logs);
    }
}
