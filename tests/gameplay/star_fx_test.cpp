// The star rating of the complete dialog: stars, prize, record, unlock and
// the reveal.
#include <gtest/gtest.h>

#include "race_scene.h"

using gptest::Options;
using gptest::RaceScene;

namespace {

// Ends a race at a chosen place and checks what the dialog pays, saves and shows. Opening the
// dialog settles stars, coins and unlocks at once, so those are read straight after completeAt.
// The star reveal and the coin count take time and are stepped with seconds(). This helper counts
// the stars switched on so far and skips empty slots.
int activeStars(const nitro::starFxController& fx) {
    int n = 0;
    for (const auto& s : fx.starFX)
        if (s && s->activeSelf()) ++n;
    return n;
}

// Finishes the race at a 0-based place and opens the complete dialog.
void completeAt(RaceScene& s, int place) {
    // Set before the dialog opens, because the result is worked out from it on opening.
    s.gph->playerPosition = place;
    s.gph->level_complete_dailoug();
}

}  // namespace

TEST(StarRating, PlacePaysStarsPrizeAndUnlock) {
    struct Case {
        int place;
        int stars;
        const char* heading;
        int coins;
        int unlocked;
    };
    // With three star objects, place p earns 3 - p stars, never below 0. The coins follow 300 / (p
    // + 1) while a star is left: 300, 150, 100, then 0. Only the rows with two or more stars open
    // level 2.
    const Case cases[] = {
        {0, 3, "YOU WON", 300, 2}, {1, 2, "2ND PLACE", 150, 2}, {2, 1, "3RD PLACE", 100, 1},
        {3, 0, "4TH PLACE", 0, 1}, {7, 0, "8TH PLACE", 0, 1},
    };
    for (const Case& c : cases) {
        // The 40 coins already saved show that the prize is added to the balance and does not
        // replace it: second place gives 40 + 150 = 190.
        RaceScene s({.prize = 300, .saved = [](nr::SaveStore& p) { p.setInt("GameScore", 40); }});
        completeAt(s, c.place);
        SCOPED_TRACE("place " + std::to_string(c.place));
        EXPECT_EQ(s.stars->ea, c.stars);
        EXPECT_EQ(s.gph->raceCompleteHeadingText->text(), c.heading);
        EXPECT_EQ(s.prefs().getInt("GameScore", 0), 40 + c.coins);
        EXPECT_EQ(s.prefs().getInt("LevelStar1", 0), c.stars);
        // Without stars the key is not written at all, which the 0 read above cannot tell apart
        // from a stored 0.
        EXPECT_EQ(s.prefs().hasKey("LevelStar1"), c.stars > 0);
        EXPECT_EQ(s.prefs().getInt("CurrentLevelUnlocked", 1), c.unlocked);
    }
}

// The coins of the race count up over a second of real time, beside the
// new balance.
TEST(StarRating, CoinsCountUpToThePrizeBesideTheNewBalance) {
    RaceScene s({.prize = 300, .saved = [](nr::SaveStore& p) { p.setInt("GameScore", 40); }});
    nr::Object* box = s.engine.createObject("Coins", s.gph->level_complete.get());
    s.gph->coinsEarnedText = box->addComponent<nr::Text>("");
    nr::Object* balance = s.engine.createObject("Balance", s.gph->level_complete.get());
    s.gph->coinBalanceText = balance->addComponent<nr::Text>("");
    completeAt(s, 1);
    EXPECT_EQ(s.stars->coinsEarned(), 150);
    EXPECT_EQ(s.stars->balance(), 190);
    EXPECT_EQ(s.gph->coinBalanceText->text(), "BALANCE 190");
    EXPECT_LT(s.stars->coinsShown(), 150);
    s.engine.time().setTimeScale(0.5f);  // real time, whatever the scale
    s.seconds(0.5);
    EXPECT_GT(s.stars->coinsShown(), 30);
    EXPECT_LT(s.stars->coinsShown(), 120);
    // 1.1 s of real time in all. At half speed, game time would have reached only 0.55 s and the
    // count would still be running.
    s.seconds(0.6);
    EXPECT_EQ(s.stars->coinsShown(), 150);
    EXPECT_EQ(s.gph->coinsEarnedText->text(), "+150");
}

TEST(StarRating, ABetterRecordAndAnOlderLevelStayAsTheyAre) {
    // The first level is played again with all three open. Second place would give two stars and
    // open level 2, both less than what is saved, yet its 150 coins are still paid.
    RaceScene s({.levels = 3, .saved = [](nr::SaveStore& p) {
                     p.setInt("CurrentLevelNumber", 0);
                     p.setInt("CurrentLevelUnlocked", 3);
                     p.setInt("LevelStar1", 3);
                 }});
    completeAt(s, 1);
    EXPECT_EQ(s.prefs().getInt("LevelStar1", 0), 3);
    EXPECT_EQ(s.prefs().getInt("CurrentLevelUnlocked", 1), 3);
    EXPECT_EQ(s.prefs().getInt("GameScore", 0), 150);
}

TEST(StarRating, AFreshInstallWinOpensTheNextLevelForTheNextButton) {
    RaceScene s({.levels = 2});
    completeAt(s, 0);
    EXPECT_EQ(s.prefs().getInt("CurrentLevelUnlocked", 1), 2);
    s.gph->next_button_pressed();
    // CurrentLevelNumber counts from 0 and CurrentLevelUnlocked from 1, so 2 unlocked is just
    // enough to move on to number 1.
    EXPECT_EQ(s.prefs().getInt("CurrentLevelNumber", 0), 1);
    EXPECT_EQ(s.gph->selectedLevel_Prefs, 1);
}

TEST(StarRating, TheDialogShownAgainPaysNothingMore) {
    RaceScene s;
    completeAt(s, 0);
    EXPECT_EQ(s.prefs().getInt("GameScore", 0), 300);
    // The rate dialog hides the complete dialog and returns to it.
    s.gph->level_complete->setActive(false);
    s.gph->rate_us_dialoug->setActive(true);
    s.gph->not_now_rate();
    EXPECT_TRUE(s.gph->level_complete->activeSelf());
    // A plain hide and show, without the rate dialog. If showing the dialog paid out, each return
    // would add another 300.
    s.gph->level_complete->setActive(false);
    s.gph->level_complete->setActive(true);
    EXPECT_EQ(s.prefs().getInt("GameScore", 0), 300);
    EXPECT_EQ(s.prefs().getInt("CurrentLevelUnlocked", 1), 2);
    EXPECT_EQ(s.stars->ea, 3);  // the dialog itself still shows the result
}

TEST(StarRating, MoreThanThreeStarObjectsNeverDivideByZero) {
    // Five star objects give 5, 4, 3 and 2 stars. Three or more earn the full prize and two earn
    // half, while the saved record stops at 3.
    for (auto [place, coins] :
         {std::pair{0, 300}, std::pair{1, 300}, std::pair{2, 300}, std::pair{3, 150}}) {
        RaceScene s({.starObjects = 5, .prize = 300});
        completeAt(s, place);
        EXPECT_EQ(s.stars->ea, 5 - place);
        EXPECT_EQ(s.prefs().getInt("GameScore", 0), coins) << place;
        EXPECT_EQ(s.prefs().getInt("LevelStar1", 0), std::min(3, 5 - place)) << place;
    }
}

TEST(StarRating, StarsAreRevealedOneByOneInRealTime) {
    RaceScene s;
    s.engine.time().setTimeScale(0.00001f);  // the reveal runs behind a stopped game too
    completeAt(s, 1);
    nitro::starFxController& fx = *s.stars;
    EXPECT_EQ(activeStars(fx), 0);
    // The waits close in on the half-second beat: nothing at 0.45 s, one star by 0.55 s, two by
    // 1.05 s.
    s.seconds(0.45);
    EXPECT_EQ(activeStars(fx), 0);
    s.seconds(0.1);
    EXPECT_EQ(activeStars(fx), 1);
    s.seconds(0.5);
    EXPECT_EQ(activeStars(fx), 2);
    EXPECT_FALSE(fx.isEnd);
    s.seconds(0.5);
    // The end is flagged one beat after the last star, so it is still false at 1.05 s and true by
    // 1.55 s.
    EXPECT_TRUE(fx.isEnd);
    EXPECT_EQ(activeStars(fx), 2);
    s.seconds(2.0);
    EXPECT_EQ(activeStars(fx), 2);

    // Hides the stars and starts the reveal over without opening the dialog again; 1.1 s is enough
    // for both beats.
    fx.Reset();
    EXPECT_EQ(activeStars(fx), 0);
    EXPECT_FALSE(fx.isEnd);
    s.seconds(1.1);
    EXPECT_EQ(activeStars(fx), 2);
}

TEST(StarRating, NoStarsRevealNothing) {
    RaceScene s;
    completeAt(s, 3);
    s.seconds(3.0);
    EXPECT_EQ(activeStars(*s.stars), 0);
    // The reveal must report its end even when there is no star to show.
    EXPECT_TRUE(s.stars->isEnd);
}
