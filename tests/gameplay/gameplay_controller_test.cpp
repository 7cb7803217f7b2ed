// The race scene's controller: start-up, opponent choice, countdown, NOS,
// health and the crash failure, pause and resume, result dialogs and levels.
#include <gtest/gtest.h>

#include <set>

#include "race_scene.h"

using gptest::Options;
using gptest::RaceScene;
using nitro::GamePlayScript_Handler;
using nitro::RaceState;

namespace {

// An empty handle counts as not shown, so EXPECT_FALSE(active(...)) also passes for a dialog that
// was never set.
bool active(const nr::Handle<nr::Object>& o) {
    return o && o->activeSelf();
}

// Looks only at root objects whose name begins with "Opp", so an opponent placed under a parent
// would not be counted.
std::vector<nr::Object*> opponentsInScene(nr::Engine& e) {
    std::vector<nr::Object*> out;
    for (nr::Object* r : e.roots())
        if (r->name().rfind("Opp", 0) == 0) out.push_back(r);
    return out;
}

}  // namespace

// ---- start-up ------------------------------------------------------------------

TEST(GameplayStartup, FreshInstallPlaysLevelZeroWithThreeBottlesAndTheObjective) {
    RaceScene s;
    GamePlayScript_Handler& g = *s.gph;
    EXPECT_EQ(GamePlayScript_Handler::gph.get(), &g);
    EXPECT_EQ(g.selectedLevel_Prefs, 0);
    EXPECT_EQ(g.nosBottles, 3);
    EXPECT_EQ(g.nosBottlesText->text(), "+3");
    EXPECT_TRUE(s.levels[0]->activeSelf());
    EXPECT_EQ(s.race(), s.levels[0]->component<nitro::RaceManager>());
    EXPECT_FLOAT_EQ(s.engine.time().timeScale(), 1.f);
    EXPECT_FLOAT_EQ(s.engine.time().fixedDeltaTime(), 0.01f);
    EXPECT_EQ(s.analyticsCount("User_started_playing0"), 1);
    EXPECT_TRUE(s.logged("Hide Banner and Log Screen Event Call Sent"));
    EXPECT_FALSE(s.ads().bannerVisible());
    EXPECT_FALSE(s.ads().bigBannerVisible());
    EXPECT_EQ(g.chaseCamera.get(), s.engine.find("MainCamera")->component<nr::ChaseCamera>());

    // The dialog comes 0.02 s of scaled time after load.
    s.frames(1);
    // The first frame ends short of the delay and the second one passes it.
    EXPECT_FALSE(active(g.ObjectiveDialog));
    s.frames(1);
    EXPECT_TRUE(active(g.ObjectiveDialog));
    EXPECT_FALSE(active(g.watchVideoForNOSDialog));

    // The cars come 1 s of real time after the first frame.
    EXPECT_FALSE(g.carsPlaced());
    s.seconds(1.0);
    EXPECT_TRUE(g.carsPlaced());
    EXPECT_EQ(nitro::GameConstant::vehicleNo, 0);
    ASSERT_TRUE(s.vm->newVehicle);
    EXPECT_EQ(g.chaseCamera->playerCar(), s.vm->newVehicle.get());
    // The scene has two opponent slots unless a test asks for another number, which is why several
    // tests below expect three racers.
    EXPECT_EQ(opponentsInScene(s.engine).size(), 2u);
}

TEST(GameplayStartup, BottleStockPicksThePreRaceDialog) {
    struct Case {
        int bottles;
        bool objective;
    };
    // Three bottles are the border: from 3 up the objective opens at once, below it the offer of a
    // video comes first. Exactly one of the two dialogs may be open.
    for (Case c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{7, true}}) {
        RaceScene s({.saved = [c](nr::SaveStore& p) { p.setInt("NOS_BOTTLES", c.bottles); }});
        s.frames(3);
        EXPECT_EQ(active(s.gph->ObjectiveDialog), c.objective) << c.bottles;
        EXPECT_EQ(active(s.gph->watchVideoForNOSDialog), !c.objective) << c.bottles;
        EXPECT_EQ(s.gph->nosBottlesText->text(), "+" + std::to_string(c.bottles));
    }
}

TEST(GameplayStartup, HighEndBorderIs3072Megabytes) {
    for (auto [mb, high] :
         {std::pair{3071, false}, std::pair{3072, true}, std::pair{1024, false}}) {
        RaceScene s({.memoryMb = mb});
        EXPECT_EQ(s.gph->isHighEndDevice, high) << mb;
    }
}

TEST(GameplayStartup, StoredLevelOutsideTheListPlaysTheLastLevelAndSaysSo) {
    // With three levels the valid indices are 0 to 2. The value just past the end, one far past it
    // and a negative one all lead to level 2, not to level 0.
    for (int stored : {3, 40, -1}) {
        RaceScene s({.levels = 3, .saved = [stored](nr::SaveStore& p) {
                         p.setInt("CurrentLevelNumber", stored);
                     }});
        EXPECT_EQ(s.gph->selectedLevel_Prefs, 2) << stored;
        EXPECT_TRUE(s.levels[2]->activeSelf());
        EXPECT_FALSE(s.levels[0]->activeSelf());
        EXPECT_TRUE(s.logged("outside the 3 levels")) << stored;
        EXPECT_EQ(s.analyticsCount("User_started_playing2"), 1);
        // Starting the race shows that the replacement level is really playable and not just
        // selected.
        s.startRace();
        EXPECT_EQ(s.race()->raceState, RaceState::Racing);
    }
    RaceScene inside(
        {.levels = 3, .saved = [](nr::SaveStore& p) { p.setInt("CurrentLevelNumber", 1); }});
    EXPECT_EQ(inside.gph->selectedLevel_Prefs, 1);
    EXPECT_TRUE(inside.levels[1]->activeSelf());
    EXPECT_FALSE(inside.logged("outside the"));
}

TEST(GameplayStartup, RaceMusicPlaysQuietlyLoopedAndTheListenerReturnsWhenTheSceneEnds) {
    RaceScene s;
    auto* sm = nitro::SoundManager_Script::_instance.get();
    ASSERT_NE(sm, nullptr);
    nr::AudioSource* music = sm->musicPlayer();
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(music->clip, sm->gpSound);
    EXPECT_FLOAT_EQ(music->volume, 0.2f);
    EXPECT_TRUE(music->loop);
    auto* listener = sm->component<nr::AudioListener>();
    EXPECT_FALSE(listener->enabled());
    s.gph->home();
    // home() only asks for the scene change; the next frame carries it out.
    s.frames(1);
    EXPECT_EQ(s.engine.activeSceneIndex(), 1);
    // The controller goes away with its scene and its handle empties, while the sound manager
    // lives on. The listener pointer belongs to the sound manager, so it may be read only after
    // the check that the manager still exists.
    EXPECT_FALSE(GamePlayScript_Handler::gph);
    ASSERT_TRUE(nitro::SoundManager_Script::_instance);
    EXPECT_TRUE(listener->enabled());
}

// ---- opponent choice ---------------------------------------------------------------

TEST(GameplayOpponents, EveryOpponentGetsItsOwnCarAndNeverThePlayers) {
    struct Case {
        int slots, pool, playerCar;
        bool repeats;  // the pool runs out of unique cars
    };
    const Case cases[] = {
        {2, 3, 1, false},  // pool of slots + 1 with the player's index inside: all others used
        {3, 3, 7, false},  // player's index outside the pool: a pool as large as the slots suffices
        {3, 3, 0, true},   // one car short: a repeat, still not the player's car
        {2, 1, 0, true},   // only the player's car: it has to repeat
        {0, 3, 0, false},  // no slots
    };
    for (const Case& c : cases) {
        // Several seeds, so that the rules do not pass by one lucky draw.
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            RaceScene s(
                {.opponentSlots = c.slots, .poolSize = c.pool, .saved = [c](nr::SaveStore& p) {
                     p.setInt("CurrentVehicle", c.playerCar);
                 }});
            // Reseeding must come before the wait in which the cars are placed, or the seed would
            // have no effect on the draw.
            s.engine.random().reseed(seed);
            s.seconds(1.1);
            SCOPED_TRACE("slots " + std::to_string(c.slots) + " pool " + std::to_string(c.pool));
            ASSERT_TRUE(s.gph->carsPlaced());
            const std::vector<int>& drawn = s.gph->opponentCarIndices();
            ASSERT_EQ(int(drawn.size()), c.slots);
            std::set<int> distinct(drawn.begin(), drawn.end());
            for (int v : drawn) {
                EXPECT_GE(v, 0);
                EXPECT_LT(v, c.pool);
                // With a pool of one the player's car is the only choice and has to be drawn, so
                // the rule that keeps it out holds only for larger pools.
                if (c.pool > 1) {
                    EXPECT_NE(v, c.playerCar);
                }
            }
            if (!c.repeats) {
                EXPECT_EQ(int(distinct.size()), c.slots);
                // For 2 slots, a pool of 3 and the player in car 1, the opponents can only be cars
                // 0 and 2: two distinct indices, the whole pool but one.
                if (c.pool == c.slots + 1 && c.playerCar < c.pool) {
                    EXPECT_EQ(int(distinct.size()), c.pool - 1);
                }
            }
            // The warning must appear exactly when a repeat was forced, so an unneeded warning
            // fails as well.
            EXPECT_EQ(s.logged("ran out of unique cars"), c.repeats);
            EXPECT_EQ(int(opponentsInScene(s.engine).size()), c.slots);
            for (int i = 0; i < c.slots; ++i)
                EXPECT_EQ(s.race()->opponents[i].carTemplate.name,
                          "Opp" + std::to_string(drawn[i]));
        }
    }
}

TEST(GameplayOpponents, SameSeedSameDraw) {
    // Nothing is reseeded here: the two separate scenes must agree because they begin with the
    // same random state.
    auto draw = [] {
        RaceScene s({.opponentSlots = 3, .poolSize = 6});
        s.seconds(1.1);
        return s.gph->opponentCarIndices();
    };
    EXPECT_EQ(draw(), draw());
}

// ---- countdown ---------------------------------------------------------------------

TEST(GameplayCountdown, PicturesShowOneRealSecondEachThenTheRaceStarts) {
    RaceScene s({.countdownPictures = 3});
    // The wait lets the cars arrive first; a start before that would be held back until they are
    // there.
    s.seconds(1.1);
    GamePlayScript_Handler& g = *s.gph;
    g.StartTheGame();
    EXPECT_FALSE(active(g.ObjectiveDialog));
    EXPECT_TRUE(g.startingCamera->object().activeSelf());
    EXPECT_FALSE(g.chaseCameraObject->object().activeSelf());
    EXPECT_TRUE(g.readyRaceImage->object().activeSelf());
    EXPECT_EQ(g.readyRaceImage->sprite(), "count0");
    // From here the checks fall at 0.5, 1.5, 2.5 and 3.5 s, the middle of each second, so a frame
    // more or less at a change of picture does not matter.
    s.seconds(0.5);
    EXPECT_EQ(g.readyRaceImage->sprite(), "count0");
    s.seconds(1.0);
    EXPECT_EQ(g.readyRaceImage->sprite(), "count1");
    // A slowed game does not stretch the countdown: it counts real time.
    s.engine.time().setTimeScale(0.5f);
    s.seconds(1.0);
    EXPECT_EQ(g.readyRaceImage->sprite(), "count2");
    EXPECT_NE(s.race()->raceState, RaceState::Racing);
    s.seconds(1.0);
    EXPECT_EQ(s.race()->raceState, RaceState::Racing);
    EXPECT_FALSE(g.readyRaceImage->object().activeSelf());
    EXPECT_TRUE(g.chaseCameraObject->object().activeSelf());
    EXPECT_FALSE(g.startingCamera->object().activeSelf());
    EXPECT_EQ(g.chaseCamera->mode(), nr::ChaseCamera::ViewMode::ThirdPerson);
    EXPECT_TRUE(active(g.gp_1) && active(g.gp_2) && active(g.gp_3));
    EXPECT_EQ(s.race()->racers.size(), 3u);
}

TEST(GameplayCountdown, TheIntroCameraFliesFromTheLevelsPointTowardsTheChaseCamera) {
    // Five pictures make the countdown longer than the camera's flight of about 3 s, so the intro
    // camera is still in use when its arrival is checked.
    RaceScene s({.countdownPictures = 5});
    s.seconds(1.1);
    nr::Object& intro = s.gph->startingCamera->object();
    // Both end points are copied before the start, because StartTheGame begins to move the intro
    // camera.
    const glm::vec3 from = s.race()->startingCameraTransform->position();
    const glm::vec3 to = s.gph->chaseCameraObject->object().position();
    s.gph->StartTheGame();
    EXPECT_NEAR(glm::distance(intro.position(), from), 0.f, 1e-4f);
    s.seconds(3.05);
    EXPECT_NEAR(glm::distance(intro.position(), to), 0.f, 1e-3f);
}

TEST(GameplayCountdown, WithoutPicturesTheRaceStartsInTheSameStep) {
    RaceScene s({.countdownPictures = 0});
    s.seconds(1.1);
    s.gph->StartTheGame();
    EXPECT_EQ(s.race()->raceState, RaceState::Racing);
    EXPECT_TRUE(s.gph->raceStarted());
}

TEST(GameplayCountdown, AnEarlyStartWaitsForTheCars) {
    RaceScene s({.countdownPictures = 0});
    s.frames(2);
    s.gph->StartTheGame();
    // The early request is not lost. It is kept until the cars are placed, and the race then
    // starts without a second call.
    EXPECT_FALSE(s.gph->raceStarted());
    EXPECT_NE(s.race()->raceState, RaceState::Racing);
    s.seconds(1.1);
    ASSERT_TRUE(s.gph->raceStarted());
    EXPECT_EQ(s.race()->raceState, RaceState::Racing);
    // Every car was there when the race started.
    EXPECT_EQ(s.race()->racers.size(), 3u);
    ASSERT_NE(s.playerRacer(), nullptr);
    EXPECT_EQ(s.playerRacer()->raceState, RaceState::Racing);
}

TEST(GameplayCountdown, ASecondStartRunsNoSecondCountdown) {
    RaceScene s({.countdownPictures = 2});
    s.seconds(1.1);
    s.gph->StartTheGame();
    s.seconds(1.0);
    // The second start comes halfway through a countdown of two pictures. The race must run 2.1 s
    // after the first start; a countdown begun afresh would still have almost a second to go.
    s.gph->StartTheGame();
    s.seconds(1.1);
    EXPECT_EQ(s.race()->raceState, RaceState::Racing);
    EXPECT_EQ(s.race()->racers.size(), 3u);
    // Long enough for a hidden second countdown to finish, which would show up as racers
    // registered twice.
    s.seconds(2.0);
    EXPECT_EQ(s.race()->racers.size(), 3u);
}

// ---- NOS bottles -------------------------------------------------------------------

TEST(GameplayNos, OpeningTheLastBottleShowsAndStoresZero) {
    RaceScene s({.saved = [](nr::SaveStore& p) { p.setInt("NOS_BOTTLES", 1); }});
    s.gph->NOSManager();
    EXPECT_EQ(s.gph->nosBottles, 0);
    EXPECT_EQ(s.gph->nosBottlesText->text(), "+0");
    // The default of 3 differs from the expected 0, so the check passes only if the zero was
    // really written.
    EXPECT_EQ(s.prefs().getInt("NOS_BOTTLES", 3), 0);
}

TEST(GameplayNos, AWatchedVideoPaysThreeBottlesAndStartsTheCountdown) {
    RaceScene s({.saved = [](nr::SaveStore& p) { p.setInt("NOS_BOTTLES", 0); }});
    s.frames(3);
    ASSERT_TRUE(active(s.gph->watchVideoForNOSDialog));
    s.gph->WatchVideoForNOS();
    EXPECT_TRUE(s.ads().rewardedVideoPlaying());
    EXPECT_EQ(s.ads().rewardedVideoPlacement(), 6);
    // Just past the end of the video, the moment at which the bottles are paid and the countdown
    // begins.
    s.seconds(s.ads().config().rewardedVideoSeconds + 0.1);
    EXPECT_EQ(s.gph->nosBottles, 3);
    EXPECT_EQ(s.gph->nosBottlesText->text(), "+3");
    EXPECT_EQ(s.prefs().getInt("NOS_BOTTLES", 0), 3);
    EXPECT_FALSE(active(s.gph->watchVideoForNOSDialog));
    EXPECT_TRUE(s.gph->readyRaceImage->object().activeSelf());
}

// The video's end is no button press: no click, though the countdown starts.
TEST(GameplayNos, AFinishedVideoPlaysNoClick) {
    RaceScene s({.saved = [](nr::SaveStore& p) { p.setInt("NOS_BOTTLES", 0); }});
    s.frames(3);
    s.gph->WatchVideoForNOS();
    auto* sm = nitro::SoundManager_Script::_instance.get();
    // Events are counted from here because pressing the button itself plays a click; only what the
    // end of the video adds is examined.
    const std::size_t afterButton = s.events.size();
    s.seconds(s.ads().config().rewardedVideoSeconds + 0.1);
    ASSERT_EQ(s.gph->nosBottles, 3);
    for (std::size_t i = afterButton; i < s.events.size(); ++i)
        EXPECT_FALSE(s.events[i].value("ev", "") == "sound" &&
                     s.events[i].value("clip", "") == sm->buttonClick->name)
            << s.events[i].dump();
}

TEST(GameplayNos, AClosedVideoPaysNothing) {
    RaceScene s({.saved = [](nr::SaveStore& p) { p.setInt("NOS_BOTTLES", 1); }});
    s.frames(3);
    s.gph->WatchVideoForNOS();
    s.frames(30);
    s.ads().closeRewardedVideo();
    // Waiting on after the close shows that no reward comes later, and the offer stays open for
    // another try.
    s.seconds(6.0);
    EXPECT_EQ(s.gph->nosBottles, 1);
    EXPECT_TRUE(active(s.gph->watchVideoForNOSDialog));
}

// ---- health and the crash failure ------------------------------------------------------

TEST(GameplayHealth,
     TheFifthHitFailsTheRaceInSlowMotionAndTheFailDialogOpensAfterEightRealSeconds) {
    RaceScene s;
    s.startRace();
    GamePlayScript_Handler& g = *s.gph;
    nr::DamageModel* dm = s.playerDamage();
    ASSERT_NE(dm, nullptr);
    ASSERT_TRUE(dm->hasImpactHook());
    nr::Time& t = s.engine.time();

    // Each hit takes 0.2 of the bar, leaving 0.8, 0.6, 0.4 and 0.2. The physics step shrinks with
    // the time scale, 0.02 * 0.2 = 0.004, which keeps the number of physics steps per real second
    // the same.
    for (int hitNo = 1; hitNo <= 4; ++hitNo) {
        RaceScene::hit(dm);
        EXPECT_NEAR(g.healthFiller->fillAmount(), 1.f - 0.2f * hitNo, 1e-5f);
        EXPECT_FLOAT_EQ(t.timeScale(), 0.2f);
        EXPECT_FLOAT_EQ(t.fixedDeltaTime(), 0.004f);
        EXPECT_TRUE(g.hitEarthQuakeEffect->enabled());
        s.seconds(0.4);
        EXPECT_FLOAT_EQ(t.timeScale(), 1.f);
        // After a hit the step goes back to 0.02, not to the 0.01 set when the scene was loaded.
        EXPECT_FLOAT_EQ(t.fixedDeltaTime(), 0.02f);
        EXPECT_FALSE(g.hitEarthQuakeEffect->enabled());
        s.seconds(0.5);
    }
    EXPECT_TRUE(s.logged("health: 0.2"));
    EXPECT_TRUE(s.logged("here giving damage: 0.2"));
    EXPECT_FALSE(g.isCompleteOrFailed);

    RaceScene::hit(dm);
    // Five subtractions of 0.2 in floating point may leave a tiny rest, so the bar is checked as
    // nearly empty and the failure must not wait for an exact 0.
    EXPECT_LT(g.healthFiller->fillAmount(), 0.05f);
    EXPECT_TRUE(g.isCompleteOrFailed);
    EXPECT_FLOAT_EQ(t.timeScale(), 0.1f);
    EXPECT_FLOAT_EQ(t.fixedDeltaTime(), 0.002f);
    EXPECT_FALSE(g.hitEarthQuakeEffect->enabled());  // no hit effect for the emptying impact
    EXPECT_TRUE(g.brokenGlassEffect->enabled());
    EXPECT_TRUE(g.grayScaleEffect->enabled());
    EXPECT_EQ(g.chaseCamera->mode(), nr::ChaseCamera::ViewMode::Cinematic);
    EXPECT_EQ(s.race()->raceState, RaceState::Finished);
    EXPECT_FALSE(active(g.gp_1) || active(g.gp_2) || active(g.gp_3));
    EXPECT_FALSE(s.touch->enabled());

    // 7.9 s and then 0.2 s more close in on the eight seconds. The delay has to count real time:
    // at a time scale of 0.1, eight scaled seconds would take eighty.
    s.seconds(7.9);
    EXPECT_FALSE(active(g.level_fail));
    EXPECT_FLOAT_EQ(t.timeScale(), 0.1f);
    EXPECT_GT(g.brokenGlassEffect->largeCrackStrength, 0.f);
    EXPECT_GT(g.grayScaleEffect->blend, 0.f);
    s.seconds(0.2);
    EXPECT_TRUE(active(g.level_fail));
    EXPECT_FLOAT_EQ(t.timeScale(), 1.f);
    EXPECT_FLOAT_EQ(t.fixedDeltaTime(), 0.02f);
    EXPECT_EQ(s.analyticsCount("User_Failed_AtLevel_0"), 1);
    EXPECT_TRUE(g.brokenGlassEffect->enabled());  // the filters stay behind the dialog
    EXPECT_FALSE(s.levels[0]->activeSelf());

    // Later impacts lower the bar but start nothing.
    const auto failedBefore = s.analyticsCount("User_Failed_AtLevel_0");
    g.HealthManager(0.2f);
    EXPECT_FLOAT_EQ(t.timeScale(), 1.f);
    // Longer than the eight-second delay, so a second failure set off by the late impact would
    // have been counted by now.
    s.seconds(9.0);
    EXPECT_EQ(s.analyticsCount("User_Failed_AtLevel_0"), failedBefore);
}

TEST(GameplayHealth, StrengthSetsTheShareOfEveryHit) {
    struct Case {
        int strength;
        int hitsToFail;
    };
    // One hit costs 1 / strength of the bar, so the strength is also the number of hits a car
    // survives up to failure. A strength of 0 is treated as 1, which avoids a division by zero.
    for (Case c : {Case{1, 1}, Case{2, 2}, Case{5, 5}, Case{0, 1}}) {
        RaceScene s;
        s.startRace();
        s.playerRacer()->strength = c.strength;
        nitro::Motor* motor = s.vm->newVehicle->findChild("engine")->component<nitro::Motor>();
        int hits = 0;
        // The limit of ten ends the loop if the bar never empties; the count below then fails.
        while (!s.gph->isCompleteOrFailed && hits < 10) {
            RaceScene::hit(s.playerDamage());
            ++hits;
            s.seconds(0.5);
        }
        EXPECT_EQ(hits, c.hitsToFail) << c.strength;
        const float s1 = float(std::max(1, c.strength));
        // The motor loses less than the bar, 1 / (1.5 * strength) per hit. At strength 5 that is 5
        // / 7.5 after five hits, so a third of its health is left when the race is already lost.
        EXPECT_NEAR(motor->health, std::max(0.f, 1.f - hits / (1.5f * s1)), 1e-4f) << c.strength;
    }
}

TEST(GameplayHealth, AnImpactAfterTheFinishLowersTheBarButStartsNothing) {
    RaceScene s;
    s.startRace();
    // Setting the flag by hand stands for a race already decided. From then on even an impact that
    // would empty the bar, 0.8 - 0.9, must start neither slow motion nor the crash filters.
    s.gph->isCompleteOrFailed = true;
    s.gph->HealthManager(0.2f);
    EXPECT_NEAR(s.gph->healthFiller->fillAmount(), 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(s.engine.time().timeScale(), 1.f);
    s.gph->HealthManager(0.9f);
    EXPECT_FLOAT_EQ(s.engine.time().timeScale(), 1.f);
    EXPECT_FALSE(s.gph->grayScaleEffect->enabled());
}

TEST(GameplayHealth, AWeakDeviceSlowsTimeWithoutShakeButStillShowsTheCrashFilters) {
    RaceScene s({.memoryMb = 3071});
    s.startRace();
    s.gph->HealthManager(0.2f);
    EXPECT_FLOAT_EQ(s.engine.time().timeScale(), 0.2f);
    EXPECT_FALSE(s.gph->hitEarthQuakeEffect->enabled());
    // Lets the slow motion of the first hit end before the second, which takes the remaining 0.8
    // and sets off the failure.
    s.seconds(0.5);
    s.gph->HealthManager(0.8f);
    EXPECT_TRUE(s.gph->brokenGlassEffect->enabled());
    EXPECT_TRUE(s.gph->grayScaleEffect->enabled());
}

TEST(GameplayHealth, AnOpponentsImpactCostsItsOwnMotorButNeverThePlayersBar) {
    RaceScene s;
    s.startRace();
    std::vector<nr::Object*> opponents = opponentsInScene(s.engine);
    ASSERT_FALSE(opponents.empty());
    auto* dm = opponents[0]->component<nr::DamageModel>();
    ASSERT_TRUE(dm->hasImpactHook());
    nitro::Motor* motor = opponents[0]->findChild("engine")->component<nitro::Motor>();
    // Six hits are one more than would fail the player at strength 5. The opponent's motor is left
    // with 1 - 6 / 7.5 = 0.2, while the player's bar and the time scale do not move.
    for (int i = 0; i < 6; ++i) RaceScene::hit(dm);
    EXPECT_NEAR(motor->health, 1.f - 6.f / 7.5f, 1e-4f);
    EXPECT_FLOAT_EQ(s.gph->healthFiller->fillAmount(), 1.f);
    EXPECT_FALSE(s.gph->isCompleteOrFailed);
    EXPECT_FLOAT_EQ(s.engine.time().timeScale(), 1.f);
    EXPECT_TRUE(s.logged("here giving damage: 0.2"));
    // The "health: " line belongs to the player's bar, so its absence shows that the bar was never
    // touched; the damage line above is logged for opponents too.
    EXPECT_FALSE(s.logged("health: "));
}

TEST(GameplayHealth, TheDamageWalkStopsAtTheFirstPartWithAMotorOrTransmission) {
    RaceScene s;
    s.seconds(1.1);
    nr::Object* car = s.vm->newVehicle.get();
    auto* dm = car->component<nr::DamageModel>();
    nr::Object* engine = car->findChild("engine");
    nr::Object* bodywork = s.engine.createObject("bodywork", car);
    nr::Object* spare = s.engine.createObject("spare", car);
    auto* spareMotor = spare->addComponent<gptest::StandInMotor>();
    // The order of the parts decides the outcome. Clearing the list first leaves only the three
    // added here: one without a motor or transmission, one that takes the damage, and one behind
    // it that must stay whole.
    dm->clearParts();
    dm->addPart(bodywork);  // neither: skipped
    dm->addPart(engine);
    dm->addPart(spare);  // never reached
    RaceScene::hit(dm);
    // One hit at strength 5 costs the motor 1 / 7.5, leaving about 0.867, and the bar 0.2.
    EXPECT_NEAR(engine->component<nitro::Motor>()->health, 1.f - 1.f / 7.5f, 1e-5f);
    EXPECT_FLOAT_EQ(spareMotor->health, 1.f);
    EXPECT_NEAR(s.gph->healthFiller->fillAmount(), 0.8f, 1e-5f);

    dm->clearParts();
    dm->addPart(bodywork);
    RaceScene::hit(dm);  // nothing to damage: the bar stays
    EXPECT_NEAR(s.gph->healthFiller->fillAmount(), 0.8f, 1e-5f);
}

// ---- pause and resume --------------------------------------------------------------------

TEST(GameplayPause, PauseAndResumeKeepPlacesAndTimerMoving) {
    RaceScene s;
    s.startRace();
    s.seconds(1.0);
    GamePlayScript_Handler& g = *s.gph;
    nitro::Racer* me = s.playerRacer();
    const float timeBefore = me->timeElapsed;
    const int placeBefore = g.playerPosition;
    // Places count from 0, so 2 is third of three. The board text counts from 1, which is why the
    // lead reads "1 You" at the end of this test.
    EXPECT_EQ(placeBefore, 2);  // starts behind both opponents

    g.pause_game_play();
    EXPECT_TRUE(active(g.pause_dailoug));
    EXPECT_FALSE(active(g.gp_1));
    EXPECT_FALSE(me->object().activeSelf());
    // Pausing uses the same Finished state as a real finish and switches the player's car off.
    // Resuming therefore has to bring back the car, the race state and the racer's own state, or
    // the timer and places would stand still.
    EXPECT_EQ(s.race()->raceState, RaceState::Finished);
    EXPECT_TRUE(s.ads().bigBannerVisible());
    EXPECT_EQ(s.ads().interstitialPlacement(), 2);
    EXPECT_EQ(s.analyticsCount("Game_Paused_AtLevel_0"), 1);
    EXPECT_FALSE(nitro::SoundManager_Script::_instance->musicPlayer()->isPlaying());
    // The freeze and the advert follow a little after the pause rather than with it. Time is
    // slowed to 0.00001 and not to 0, so the scene still creeps on.
    s.seconds(0.55);
    EXPECT_FLOAT_EQ(s.engine.time().timeScale(), 0.00001f);
    EXPECT_TRUE(s.logged("Interstitial Call Sent Now Show Ad = Pause Interstitial"));
    s.seconds(5.0);  // standing nearly still behind the dialog

    g.resume_game_play();
    EXPECT_FLOAT_EQ(s.engine.time().timeScale(), 1.f);
    EXPECT_FALSE(active(g.pause_dailoug));
    EXPECT_TRUE(active(g.gp_1) && active(g.gp_2) && active(g.gp_3));
    EXPECT_FALSE(s.ads().bigBannerVisible());
    EXPECT_TRUE(me->object().activeSelf());
    EXPECT_EQ(s.race()->raceState, RaceState::Racing);
    EXPECT_EQ(me->raceState, RaceState::Racing);
    nr::AudioSource* music = nitro::SoundManager_Script::_instance->musicPlayer();
    EXPECT_TRUE(music->isPlaying());
    EXPECT_DOUBLE_EQ(music->time(), 0.0);  // from the beginning

    const std::string timerBefore = g.timerText->text();
    s.seconds(6.0);
    // Six real seconds must add more than five to the racer's clock, which fails if the clock
    // stays stopped or the near-zero time scale is left in place.
    EXPECT_GT(me->timeElapsed, timeBefore + 5.f);
    EXPECT_NE(g.timerText->text(), timerBefore);
    EXPECT_LT(g.playerPosition, placeBefore);  // the faster player has overtaken
    EXPECT_NE(g.positionText->text().find("1 You"), std::string::npos);
}

TEST(GameplayPause, AQuickResumeCancelsThePendingFreeze) {
    RaceScene s;
    s.startRace();
    s.gph->pause_game_play();
    s.seconds(0.2);
    s.gph->resume_game_play();
    // Goes past the moment when the freeze would have come. A pending freeze that was not
    // cancelled would stop the race the player has just resumed.
    s.seconds(1.0);
    EXPECT_FLOAT_EQ(s.engine.time().timeScale(), 1.f);
    EXPECT_FALSE(s.logged("Interstitial Call Sent Now Show Ad = Pause Interstitial"));
}

TEST(GameplayPause, ASecondPauseOrAStrayResumeChangesNothing) {
    RaceScene s;
    s.startRace();
    // No pause came before this call, so it must leave the running race alone. The two pauses
    // after it count as one, and a single resume undoes them.
    s.gph->resume_game_play();
    EXPECT_EQ(s.race()->raceState, RaceState::Racing);
    s.gph->pause_game_play();
    s.gph->pause_game_play();
    EXPECT_EQ(s.analyticsCount("Game_Paused_AtLevel_0"), 1);
    s.gph->resume_game_play();
    EXPECT_EQ(s.race()->raceState, RaceState::Racing);
}

// ---- result dialogs and levels -------------------------------------------------------------

TEST(GameplayResults, TheFirstResultDialogIsTheOnlyOne) {
    RaceScene s;
    s.startRace();
    GamePlayScript_Handler& g = *s.gph;
    g.level_complete_dailoug();
    EXPECT_TRUE(active(g.level_complete));
    EXPECT_EQ(s.analyticsCount("User_Completed_Level_0"), 1);
    EXPECT_TRUE(s.logged("Vibrate"));
    EXPECT_EQ(s.ads().interstitialPlacement(), 4);
    auto* sm = nitro::SoundManager_Script::_instance.get();
    EXPECT_EQ(sm->jinglePlayer()->clip, sm->levelComplete);
    EXPECT_TRUE(s.levels[0]->activeSelf());  // the complete dialog leaves the level as it is

    // Comparing the number of events catches every side effect that leaves a trace, such as a
    // sound or an analytics entry, without naming each. After the first result both dialog calls
    // must return without adding one.
    const std::size_t eventsBefore = s.events.size();
    g.level_fail_dailoug();
    g.level_complete_dailoug();
    EXPECT_EQ(s.events.size(), eventsBefore);
    EXPECT_FALSE(active(g.level_fail));
    EXPECT_TRUE(s.levels[0]->activeSelf());
    EXPECT_EQ(sm->jinglePlayer()->clip, sm->levelComplete);
}

TEST(GameplayResults, TheFailDialogStopsTheRaceAndHidesTheLevel) {
    RaceScene s;
    s.startRace();
    s.gph->level_fail_dailoug();
    EXPECT_TRUE(active(s.gph->level_fail));
    EXPECT_EQ(s.race()->raceState, RaceState::Finished);
    // Unlike the complete dialog, the fail dialog switches the level object off.
    EXPECT_FALSE(s.levels[0]->activeSelf());
    EXPECT_TRUE(s.ads().bigBannerVisible());
    EXPECT_EQ(s.ads().interstitialPlacement(), 3);
    auto* sm = nitro::SoundManager_Script::_instance.get();
    EXPECT_EQ(sm->jinglePlayer()->clip, sm->levelFail);
    EXPECT_FALSE(sm->musicPlayer()->isPlaying());
}

// The fail dialog says why: the crash failure wrecked the car; a fail
// trigger is a wrong way while the warning shows, else out of the track.
TEST(GameplayResults, TheFailDialogSaysWhy) {
    const char* heading[] = {"WRECKED", "WRONG WAY", "OUT OF TRACK"};
    for (int why = 0; why < 3; ++why) {
        RaceScene s;
        s.startRace();
        GamePlayScript_Handler& g = *s.gph;
        nr::Object* reason = s.engine.createObject("failReasonText", g.level_fail.get());
        // The text has to be assigned before the dialog opens, because opening it is what writes
        // the reason.
        g.failReasonText = reason->addComponent<nr::Text>("");
        if (why == 0) {
            // The crash reason is reached by the real path, five hits with time for each slow
            // motion to end, then a wait beyond the eight seconds. The other two reasons come from
            // calling the dialog directly, with the warning on or off.
            for (int k = 0; k < 5; ++k) {
                RaceScene::hit(s.playerDamage());
                s.seconds(0.9);
            }
            s.seconds(8.5);
        } else {
            g.wrongWayObject->setActive(why == 1);
            g.level_fail_dailoug();
        }
        ASSERT_TRUE(active(g.level_fail)) << why;
        EXPECT_EQ(g.failReasonText->text(), heading[why]);
    }
}

TEST(GameplayResults, PlaceHeadingsSayThePlace) {
    // The argument counts from 0, so 0 is the winner and 3 the fourth. 11, 12 and 13 take TH
    // although they end in 1, 2 and 3, while 21 and 22 go back to ST and ND.
    const std::pair<int, const char*> cases[] = {
        {0, "YOU WON"},     {1, "2ND PLACE"},   {2, "3RD PLACE"},
        {3, "4TH PLACE"},   {10, "11TH PLACE"}, {11, "12TH PLACE"},
        {12, "13TH PLACE"}, {20, "21ST PLACE"}, {21, "22ND PLACE"}};
    for (const auto& [place, text] : cases)
        EXPECT_EQ(GamePlayScript_Handler::placeHeading(place), text) << place;
}

TEST(GameplayOpponents, NamesRepeatOnlyOnceThePoolIsUsedUp) {
    struct Case {
        std::vector<std::string> drawn, pool, expected;
    } cases[] = {
        // Repeats take the next free name after the one drawn, in pool order.
        {{"Dex", "Dex", "Dex", "Ivy"},
         {"Rico", "Dex", "Ivy", "Mateo"},
         {"Dex", "Ivy", "Mateo", "Rico"}},
        {{"Rico", "Vega"}, {"Rico", "Vega", "Juno"}, {"Rico", "Vega"}},
        // More opponents than names: the rest repeat, as the draws had it.
        {{"A", "A", "A"}, {"A", "B"}, {"A", "B", "A"}},
        // A name outside the pool (an old save's board) is kept by the first.
        {{"Zed", "Zed"}, {"A"}, {"Zed", "A"}},
    };
    // The reference is not const because uniqueNames changes the names in place through pointers.
    // In the first case the second Dex becomes Ivy and the third Mateo; the drawn Ivy is then
    // taken, and the search runs past the end of the pool to Rico.
    for (Case& c : cases) {
        std::vector<std::string*> names;
        for (std::string& n : c.drawn) names.push_back(&n);
        GamePlayScript_Handler::uniqueNames(names, c.pool);
        EXPECT_EQ(c.drawn, c.expected);
    }
}

TEST(GameplayResults, VibrationFollowsTheMenuSetting) {
    // The stored value works the other way round from its name: 1 means no vibration, while a save
    // without the key does vibrate.
    RaceScene s({.saved = [](nr::SaveStore& p) { p.setInt("VibrationActive", 1); }});
    s.gph->level_complete_dailoug();
    EXPECT_FALSE(s.logged("Vibrate"));
}

TEST(GameplayLevels, NextAdvancesOnlyToAnOpenExistingLevel) {
    struct Case {
        int levels, current, unlocked;  // unlocked -1: key absent
        int expectCurrent;
    };
    // The next index must be below both the unlock count and the number of levels. From 0 with 2
    // open, 1 is allowed; from 1 with 2 open, 2 is not; from 2 with 5 open, 3 is past the last
    // level.
    const Case cases[] = {
        {3, 0, -1, 0},                              // absent unlock count (1): no advance
        {3, 0, 2, 1},  {3, 1, 3, 2}, {3, 2, 5, 2},  // the last level
        {3, 1, 2, 1},                               // the next level is not open
    };
    for (const Case& c : cases) {
        RaceScene s({.levels = c.levels, .saved = [c](nr::SaveStore& p) {
                         p.setInt("CurrentLevelNumber", c.current);
                         // Leaving the key out, rather than writing a 1, tests the default unlock
                         // count as well.
                         if (c.unlocked >= 0) p.setInt("CurrentLevelUnlocked", c.unlocked);
                     }});
        s.gph->next_button_pressed();
        s.frames(1);
        EXPECT_EQ(s.prefs().getInt("CurrentLevelNumber", 0), c.expectCurrent)
            << c.current << "/" << c.unlocked;
        // The flag is written and the scene changes in every case, even when the level stays the
        // same.
        EXPECT_EQ(s.prefs().getInt("NEXT_BUTTON_PRESSED", 0), 1);
        EXPECT_EQ(s.engine.activeSceneIndex(), 1);
    }
}

TEST(GameplayLevels, RestartReloadsTheRaceAtNormalSpeed) {
    RaceScene s;
    s.startRace();
    // The hit leaves the game in slow motion, so the normal speed checked below can only come from
    // the restart.
    s.gph->HealthManager(0.2f);
    s.gph->restart_game_play();
    EXPECT_FLOAT_EQ(s.engine.time().timeScale(), 1.f);
    // Read before the frame, because the restart only asks for the load and the next frame
    // performs it.
    const int loads = s.engine.sceneLoadCount();
    s.frames(1);
    EXPECT_EQ(s.engine.sceneLoadCount(), loads + 1);
    EXPECT_EQ(s.engine.activeSceneIndex(), 2);
    // The reload builds a new controller, so it is reached through the static handle, and its full
    // health bar shows that the earlier hit was not carried over.
    ASSERT_TRUE(GamePlayScript_Handler::gph);
    EXPECT_FLOAT_EQ(GamePlayScript_Handler::gph->healthFiller->fillAmount(), 1.f);
}

TEST(GameplayButtons, RateDialogReturnsToTheCompleteDialog) {
    RaceScene s;
    s.gph->rate_us_dialoug->setActive(true);
    s.gph->not_now_rate();
    EXPECT_FALSE(active(s.gph->rate_us_dialoug));
    EXPECT_TRUE(active(s.gph->level_complete));
}

TEST(GameplayButtons, HandlersPlayTheClick) {
    RaceScene s;
    auto* sm = nitro::SoundManager_Script::_instance.get();
    int clicks = 0;
    for (auto handler :
         {&GamePlayScript_Handler::ChangeCamera, &GamePlayScript_Handler::rateUSButton,
          &GamePlayScript_Handler::WatchVideoForNOS}) {
        // The events are counted anew for each handler, so only sounds played during its own call
        // are added to clicks.
        const std::size_t before = s.events.size();
        (s.gph->*handler)();
        for (std::size_t i = before; i < s.events.size(); ++i)
            if (s.events[i].value("ev", "") == "sound" &&
                s.events[i].value("clip", "") == sm->buttonClick->name)
                ++clicks;
    }
    EXPECT_EQ(clicks, 3);
    // ChangeCamera was called once in the loop above, and this is the view it left behind.
    EXPECT_EQ(s.gph->chaseCamera->mode(), nr::ChaseCamera::ViewMode::Cinematic);
}
