// The menu scene: the load sequence over saved progress, panels, levels,
// settings and the start of the race.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "frontend/color_encoding.h"
#include "gameplay/sound_manager.h"
#include "menu_fixture.h"
#include "platform/render/render_model.h"
#include "platform/ui/image.h"
#include "platform/ui/layout.h"
#include "platform/ui/line_picture.h"
#include "platform/ui/text.h"
#include "vehicle/input_adapters.h"

using frontend_test::MenuFixture;
using nitro::MainMenu;
using nitro::Panels;
namespace keys = nitro::keys;

// Drives the menu by putting saved progress in a store, loading the scene, pressing buttons or
// calling handlers, and reading back the store, the panels and the traced events. Stored values go
// in before loadMenu, since the load sequence reads them and writes first-run values where they
// are absent. A second load in a test stands for a later visit: it shares the store but builds a
// new menu, so only the latest reference should be used. A click needs its panel open first,
// usually with a frame in between.
TEST(MainMenu, FreshInstallWritesTheFirstRunValues) {
    MenuFixture f(3000);
    MainMenu& m = f.loadMenu();
    f.frames(1);
    nr::SaveStore& s = *f.store;
    EXPECT_EQ(s.getInt("BoughtVehicle0", 0), 1);
    // 3000 MB lies between 2048 and 3071, so the first guess is quality 2. The engine's own level
    // counts from zero, which is why it reads 1 further down.
    EXPECT_EQ(s.getInt("QualitySettings", 0), 2);
    EXPECT_FLOAT_EQ(s.getFloat("Sensitivity", 0.f), 1.f);
    EXPECT_EQ(s.getString("ControlMode"), "Buttons");
    // The default of -1 tells a written 0 from a key that is absent; the level and vehicle checks
    // below rely on the same trick.
    EXPECT_EQ(s.getInt("CONTROL_TYPE", -1), 0);
    EXPECT_EQ(s.getInt("GameScore", 0), 100);
    EXPECT_EQ(s.getInt("CurrentLevelNumber", -1), 0);
    EXPECT_EQ(s.getInt("CurrentVehicle", -1), 0);
    EXPECT_FALSE(s.hasKey("NEXT_BUTTON_PRESSED"));

    EXPECT_EQ(m.activePanel, Panels::MainMenu);
    EXPECT_TRUE(f.active("Canvas/MainMenu"));
    EXPECT_FALSE(f.active("Canvas/SelectLevel"));
    EXPECT_TRUE(m.menuGUI.ButtonMode->isOn());
    EXPECT_FALSE(m.menuGUI.AccelMode->isOn());
    EXPECT_EQ(m.menuGUI.GameScore->text(), "100");
    EXPECT_EQ(m.menuGUI.VehiclePrice->text(), "BOUGHT");
    EXPECT_EQ(f.engine.system<nr::QualitySettings>()->level(), 1);
    EXPECT_EQ(f.count("analytics", "name", "MainMenu_Screen"), 1);
}

TEST(MainMenu, StoredBalanceOfZeroBecomesTheFirstRunBalance) {
    // Zero counts as no balance at all and becomes 100. The 1 is the smallest balance that must
    // survive, so a test for "low" instead of "zero" would fail here.
    for (int stored : {0, 1, 57}) {
        MenuFixture f;
        f.store->setInt("GameScore", stored);
        MainMenu& m = f.loadMenu();
        const int expected = stored == 0 ? 100 : stored;
        EXPECT_EQ(m.gameScore, expected) << stored;
        EXPECT_EQ(f.store->getInt("GameScore", -1), expected) << stored;
    }
}

TEST(MainMenu, KeysAreCaseSensitive) {
    MenuFixture f;
    // Both keys differ from the real ones in case alone. A store that folded case would start on
    // level 3 and open level selection.
    f.store->setInt("currentlevelnumber", 3);
    f.store->setInt("NEXT_button_PRESSED", 1);
    MainMenu& m = f.loadMenu();
    EXPECT_EQ(m.currentLevelNumber, 0);
    EXPECT_EQ(m.activePanel, Panels::MainMenu);
    EXPECT_EQ(f.store->getInt("currentlevelnumber", 0), 3);  // left alone
}

TEST(MainMenu, NextButtonOpensLevelSelectionOnce) {
    MenuFixture f;
    f.store->setInt("NEXT_BUTTON_PRESSED", 1);
    MainMenu& first = f.loadMenu();
    EXPECT_EQ(first.activePanel, Panels::SelectLevel);
    EXPECT_TRUE(f.active("Canvas/SelectLevel"));
    EXPECT_FALSE(f.active("Canvas/MainMenu"));
    // The load consumes the flag by removing its key. If it stayed, the second visit below would
    // open level selection again.
    EXPECT_FALSE(f.store->hasKey("NEXT_BUTTON_PRESSED"));

    MainMenu& second = f.loadMenu();
    EXPECT_EQ(second.activePanel, Panels::MainMenu);
    EXPECT_FALSE(f.active("Canvas/SelectLevel"));
}

TEST(MainMenu, LevelsBelowTheUnlockCountAreOpen) {
    MenuFixture f;
    f.store->setInt("CurrentLevelUnlocked", 3);
    f.store->setInt("CurrentLevelNumber", 1);
    MainMenu& m = f.loadMenu();
    ASSERT_EQ(m.levelSetting.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const nitro::LevelSetting& l = m.levelSetting[i];
        // The unlock count of 3 opens indices 0, 1 and 2; indices 3 and 4 stay locked. The count
        // is compared with a zero-based index, so it is also the index of the first locked level.
        const bool open = i < 3;
        EXPECT_EQ(l.locked, !open) << i;
        EXPECT_EQ(l.panel->interactable(), open) << i;
        EXPECT_EQ(l.lockImage->object().activeSelf(), !open) << i;
    }
    // The chosen level is white, the other open ones a colour of their own
    // (not a grey that reads as locked), locked ones red.
    const glm::vec4 chosen = m.levelSetting[1].panel->component<nr::Image>()->color();
    const glm::vec4 open = m.levelSetting[0].panel->component<nr::Image>()->color();
    const glm::vec4 locked = m.levelSetting[4].panel->component<nr::Image>()->color();
    EXPECT_EQ(chosen, glm::vec4(1.f));
    EXPECT_EQ(locked, glm::vec4(1.f, 0.5f, 0.5f, 1.f));
    EXPECT_NE(open, locked);
    // A grey has equal channels and gives 0 here. Blue must exceed the weaker of red and green by
    // more than 0.2, which leaves the exact tint free to change.
    EXPECT_GT(open.b - std::min(open.r, open.g), 0.2f) << "an open level is tinted, not grey";

    // A locked level chosen by a handler call is still chosen and stored.
    m.currentLevel(4);
    EXPECT_EQ(m.currentLevelNumber, 4);
    EXPECT_EQ(f.store->getInt("CurrentLevelNumber", -1), 4);
    // Choosing the level hides its lock picture although the unlock count is still 3, so the
    // picture depends on the choice as well as on the count.
    EXPECT_FALSE(m.levelSetting[4].lockImage->object().activeSelf());
    // A locked level's button cannot be tapped; an open one can.
    m.CurrentPanel(2);
    // Index 3 is the first locked level and index 2 the last open one, so the pair checks both
    // sides of the limit. The second click also moves the stored level from 4 to 2.
    EXPECT_FALSE(f.click("SelectLevel/currentLevel(3)"));
    EXPECT_TRUE(f.click("SelectLevel/currentLevel(2)"));
    EXPECT_EQ(f.store->getInt("CurrentLevelNumber", -1), 2);
}

// Minutes are not carried into hours: 3600.25 s is 60 minutes and 0.25 s, shown as 60:00.25, and
// at 6000.5 s the minutes grow to three digits. The fractions used are exact in a float, so no
// case depends on rounding.
TEST(MainMenu, BestTimeLabelFormat) {
    struct Case {
        float seconds;
        const char* label;
    } cases[] = {
        {599.f, "BEST : 09:59.00"},  {0.f, "BEST : 00:00.00"},      {83.5f, "BEST : 01:23.50"},
        {59.75f, "BEST : 00:59.75"}, {3600.25f, "BEST : 60:00.25"}, {6000.5f, "BEST : 100:00.50"},
    };
    for (const Case& c : cases) EXPECT_EQ(MainMenu::bestTimeLabel(c.seconds), c.label) << c.seconds;
}

TEST(MainMenu, LevelListShowsBestTimesAndStars) {
    MenuFixture f;
    f.store->setInt("CurrentLevelUnlocked", 3);
    // Store keys count levels from one and levelSetting from zero, so BestTime2 and LevelStar2
    // belong to levelSetting[1]. Its 75.5 s is one minute and 15.5 s, shown as 01:15.50.
    f.store->setFloat("BestTime2", 75.5f);
    f.store->setInt("LevelStar2", 2);
    f.store->setFloat("BestTime3", 90.25f);
    f.store->setInt("LevelStar3", 3);
    MainMenu& m = f.loadMenu();
    const glm::vec4 white(1.f);
    // Never finished: no best time to show (the stored default is still 599 s), no stars.
    EXPECT_EQ(m.levelSetting[0].bestTime->text(), "BEST : --:--.--");
    // Showing the list must not write a default time, or a level that was never finished would
    // look finished to whatever reads the key next.
    EXPECT_FALSE(f.store->hasKey("BestTime1"));
    // White marks an earned star. Other colours are compared only as "not white", so the dim shade
    // can change without touching this test.
    EXPECT_NE(m.levelSetting[0].stars.Star1->color(), white);
    EXPECT_EQ(m.levelSetting[1].bestTime->text(), "BEST : 01:15.50");
    EXPECT_EQ(m.levelSetting[1].stars.Star1->color(), white);
    EXPECT_EQ(m.levelSetting[1].stars.Star2->color(), white);
    EXPECT_NE(m.levelSetting[1].stars.Star3->color(), white);
    EXPECT_EQ(m.levelSetting[2].stars.Star3->color(), white);
}

// The table takes the last value below and the first value at each limit: 2047 gives 1 and 2048
// gives 2, with the same step at 3072 and 4096. Above that the quality stays at 4.
TEST(MainMenu, QualityByMemoryOnlyWhenNoneIsStored) {
    struct Case {
        int memoryMb, quality;
    } table[] = {{1000, 1}, {2047, 1}, {2048, 2}, {3071, 2},
                 {3072, 3}, {4095, 3}, {4096, 4}, {12000, 4}};
    for (const Case& c : table)
        EXPECT_EQ(MainMenu::qualityForMemory(c.memoryMb), c.quality) << c.memoryMb;

    MenuFixture f(3000);
    MainMenu& m = f.loadMenu();
    EXPECT_EQ(f.store->getInt("QualitySettings", 0), 2);
    // The choice has to differ from what 3000 MB would give. If the next load guessed again, the
    // store would fall back from 4 to 2 and the checks after it would fail.
    m.QualitySetting(4);
    EXPECT_EQ(f.engine.system<nr::QualitySettings>()->level(), 3);
    f.loadMenu();  // a later visit keeps the player's choice
    EXPECT_EQ(f.store->getInt("QualitySettings", 0), 4);
    EXPECT_EQ(f.engine.system<nr::QualitySettings>()->level(), 3);
}

TEST(MainMenu, SensitivityOfZeroIsResetToOne) {
    // 0.4 is below the default of 1 but still valid, so it must come back unchanged; only exact
    // zero is replaced. The slider and the store are both checked, because the repaired value has
    // to be written back too.
    struct Case {
        float stored, expected;
    } cases[] = {{0.f, 1.f}, {1.5f, 1.5f}, {0.4f, 0.4f}};
    for (const Case& c : cases) {
        MenuFixture f;
        f.store->setFloat("Sensitivity", c.stored);
        MainMenu& m = f.loadMenu();
        EXPECT_FLOAT_EQ(m.menuGUI.sensitivity->value(), c.expected) << c.stored;
        EXPECT_FLOAT_EQ(f.store->getFloat("Sensitivity", -1.f), c.expected) << c.stored;
    }
}

TEST(MainMenu, ControlToggleAndRaceToggleKeepBothKeysTogether) {
    MenuFixture f;
    MainMenu& m = f.loadMenu();
    // The toggles sit on the settings panel, so it is opened and given a frame before they are
    // clicked.
    m.SettingActive(true);
    f.frames(1);
    ASSERT_TRUE(f.click("Settings/AccelMode"));
    EXPECT_EQ(f.store->getString("ControlMode"), "Accel");
    // The two keys hold one choice in two forms: "Buttons" goes with 0 and "Accel" with 1. A click
    // on either toggle has to write both.
    EXPECT_EQ(f.store->getInt("CONTROL_TYPE", -1), 1);
    EXPECT_FALSE(m.menuGUI.ButtonMode->isOn());
    ASSERT_TRUE(f.click("Settings/ButtonMode"));
    EXPECT_EQ(f.store->getString("ControlMode"), "Buttons");
    EXPECT_EQ(f.store->getInt("CONTROL_TYPE", -1), 0);

    // The race's own toggle wrote only its key: the menu follows it.
    f.store->setInt("CONTROL_TYPE", 1);
    // At this point the keys disagree, with CONTROL_TYPE at 1 and ControlMode still "Buttons". The
    // number wins on load and the string is rewritten to match.
    MainMenu& again = f.loadMenu();
    EXPECT_TRUE(again.menuGUI.AccelMode->isOn());
    EXPECT_FALSE(again.menuGUI.ButtonMode->isOn());
    EXPECT_EQ(f.store->getString("ControlMode"), "Accel");
}

// The stored flags mean "switched off": 1 is silent or still, 0 is on. Reading them as "on" would
// turn a player's choices round at the next visit.
TEST(MainMenu, SoundAndVibrationFlagsAreInverted) {
    MenuFixture f;
    MainMenu& m = f.loadMenu();
    m.SettingActive(true);
    f.frames(1);
    struct Case {
        const char* toggle;
        const char* key;
    } cases[] = {{"Settings/audio", "AudioActive"},
                 {"Settings/music", "MusicActive"},
                 {"Settings/vibrateToggle", "VibrationActive"}};
    // The three toggles start on in a fresh store, so one click on each turns it off and must
    // store 1.
    for (const Case& c : cases) {
        ASSERT_TRUE(f.click(c.toggle)) << c.toggle;  // on -> off
        EXPECT_EQ(f.store->getInt(c.key, -1), 1) << c.key;
    }
    // Switching audio off works through the listener's volume, which covers the whole engine, and
    // the next load has to apply it again.
    EXPECT_FLOAT_EQ(nr::AudioListener::volume(f.engine), 0.f);

    MainMenu& again = f.loadMenu();  // restored switched off
    EXPECT_FALSE(again.menuGUI.audio->isOn());
    EXPECT_FALSE(again.menuGUI.music->isOn());
    EXPECT_FALSE(again.menuGUI.vibrateToggle->isOn());
    EXPECT_FLOAT_EQ(nr::AudioListener::volume(f.engine), 0.f);
    // The new menu starts with its settings closed, so they must be opened again before the click.
    again.SettingActive(true);
    f.frames(1);
    ASSERT_TRUE(f.click("Settings/audio"));
    // Switching back on stores 0 and does not remove the key; a missing key would read as -1 here.
    EXPECT_EQ(f.store->getInt("AudioActive", -1), 0);
    EXPECT_FLOAT_EQ(nr::AudioListener::volume(f.engine), 1.f);
}

TEST(MainMenu, PanelsLogTheirScreenAndShowTheMenuInterstitial) {
    MenuFixture f;
    MainMenu& m = f.loadMenu();
    m.CurrentPanel(1);
    EXPECT_TRUE(f.active("Canvas/SelectVehicle"));
    // Opening a panel from the menu uses interstitial placement 1, while starting the race uses 5
    // in the next test.
    EXPECT_EQ(f.ad->interstitialPlacement(), 1);
    m.CurrentPanel(2);
    EXPECT_TRUE(f.active("Canvas/SelectLevel"));
    EXPECT_FALSE(f.active("Canvas/SelectVehicle"));
    m.CurrentPanel(7);  // unknown: nothing changes
    EXPECT_TRUE(f.active("Canvas/SelectLevel"));
    // Counts of exactly 1 also cover the call with 7, which must not log a screen a second time.
    // The names are compared letter for letter, including the capital at the end of "LeveL".
    EXPECT_EQ(f.count("analytics", "name", "Vehicle_Selection_Screen"), 1);
    EXPECT_EQ(f.count("analytics", "name", "LeveL_Selection_Screen"), 1);
    EXPECT_EQ(f.count("log", "text", "select level"), 1);
}

TEST(MainMenu, StartGamePressedTwiceLoadsTheRaceOnce) {
    MenuFixture f;
    MainMenu& m = f.loadMenu();
    m.CurrentPanel(2);
    f.frames(1);
    // Taken after the menu has loaded, so the later difference counts only loads caused by the two
    // presses.
    const int loads = f.engine.sceneLoadCount();
    ASSERT_TRUE(f.click("SelectLevel/StartGame"));
    f.frames(1);
    // The button still accepts this second click while the start is under way, so it is
    // startingGame, not a disabled button, that has to keep the race from loading twice.
    ASSERT_TRUE(f.click("SelectLevel/StartGame"));
    EXPECT_TRUE(m.startingGame);
    EXPECT_EQ(f.ad->interstitialPlacement(), 5);
    EXPECT_TRUE(f.ad->bigBannerVisible());
    EXPECT_TRUE(m.FadeBackGround->parameter("FadeOut"));
    // About one second after the first press the fade is still running and the loading panel is
    // hidden. Another 40 frames, roughly 1.7 s in total, bring the panel up while the menu scene
    // is still active.
    f.frames(60);  // 1 s
    EXPECT_FALSE(f.active("Canvas/loading"));
    f.frames(40);
    EXPECT_TRUE(f.active("Canvas/loading"));
    EXPECT_EQ(f.engine.activeSceneIndex(), 1);
    // The wait ends as soon as scene 2 is active and gives up after 600 frames, which is ten
    // seconds, so a start that hangs fails the next check instead of blocking the run.
    for (int k = 0; k < 600 && f.engine.activeSceneIndex() != 2; ++k) f.frames(1);
    EXPECT_EQ(f.engine.activeSceneIndex(), 2);
    EXPECT_EQ(f.engine.sceneLoadCount(), loads + 1);
    EXPECT_EQ(f.count("scene", "index", 2), 1);
}

TEST(MainMenu, EraseSaveClearsEverythingAndReturnsToBoot) {
    MenuFixture f;
    // Consent is stored beside the career. Erasing clears the whole store, so this goes too, not
    // just the level progress.
    f.store->setInt("ConsentAccepted", 1);
    f.store->setInt("CurrentLevelUnlocked", 4);
    MainMenu& m = f.loadMenu();
    // The material is held by its own reference, so its colour can still be read after the erase.
    // The rims must return to the plain grey of 0.7, or an old paint choice would outlive the
    // save.
    const nr::MaterialRef rims = m.vehicleSetting[0].ringMat;
    m.EraseSave();
    // Checked before a frame runs: the erase must leave the store empty and not refill it with
    // first-run values.
    EXPECT_TRUE(f.store->dump().empty());
    EXPECT_EQ(m.currentVehicleNumber, 0);
    EXPECT_EQ(rims->color("_Color"), glm::vec4(0.7f, 0.7f, 0.7f, 1.f));
    // The change of scene takes effect with the next frame, so the active index is read only after
    // it.
    f.frames(1);
    EXPECT_EQ(f.engine.activeSceneIndex(), 0);
}

TEST(MainMenu, PublisherLinksComeFromConfiguration) {
    MenuFixture f;
    f.loadMenu();
    f.frames(1);
    ASSERT_TRUE(f.click("MainMenu/MoreGames"));
    ASSERT_TRUE(f.click("MainMenu/ShowPrivacyPolicy"));
    ASSERT_EQ(f.launched.size(), 2u);
    EXPECT_EQ(f.launched[0], "https://store.example.org/store/apps/developer?id=Nitro+Works");
    EXPECT_EQ(f.launched[1], "https://nitro.example.org/privacy");

    // An address that is not a web page is refused, not handed on.
    MenuFixture g;
    // Changed before the load, because the menu is built from the configuration at that moment.
    // The handler is then called directly, since the check concerns the address and not the
    // button.
    g.config.links.publisherPage = "file:///etc/passwd";
    g.loadMenu().MoreGames();
    EXPECT_TRUE(g.launched.empty());
}

TEST(MainMenu, ButtonsClickAndTheMenuMusicPlays) {
    MenuFixture f;
    MainMenu& m = f.loadMenu();
    nitro::SoundManager_Script* sm = nitro::SoundManager_Script::_instance.get();
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(sm->musicPlayer()->clip, sm->mmSound);
    EXPECT_TRUE(sm->musicPlayer()->isPlaying());
    // The name is copied because the trace identifies a sound by its clip name. Counts are
    // compared as differences, so clicks heard during loading do not matter.
    const std::string click = sm->buttonClick->name;
    const int before = f.count("sound", "clip", click);
    m.NextVehicle();
    m.BuyVehicle();
    EXPECT_EQ(f.count("sound", "clip", click), before + 2);
    m.SettingActive(true);
    f.frames(1);
    // A new starting count is needed here because opening the settings may itself make a click.
    const int afterButtons = f.count("sound", "clip", click);
    ASSERT_TRUE(f.click("Settings/music"));  // settings toggles stay quiet
    EXPECT_EQ(f.count("sound", "clip", click), afterButtons);
    // The music toggle mutes the player and does not have to stop it.
    EXPECT_TRUE(sm->musicPlayer()->mute);
}

// The list is worked out from the store alone, with no engine or scene. An unlock count of 2 opens
// rows 0 and 1, and 61.25 s becomes 01:01.25; row numbers count from one, so rows[2] carries
// number 3.
TEST(MainMenu, LevelListForToolsFollowsTheMenu) {
    auto store = nr::SaveStore::openInMemory();
    store->setInt("CurrentLevelUnlocked", 2);
    store->setFloat("BestTime1", 61.25f);
    store->setInt("LevelStar1", 3);
    const auto rows = nitro::menuLevelList(*store, 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].open);
    EXPECT_EQ(rows[0].stars, 3);
    EXPECT_EQ(rows[0].bestTime, "BEST : 01:01.25");
    EXPECT_TRUE(rows[1].open);
    EXPECT_EQ(rows[1].bestTime, "BEST : --:--.--");
    EXPECT_FALSE(rows[2].open);
    EXPECT_EQ(rows[2].number, 3);
}

// ---- settings of our own -------------------------------------------------------------

namespace {

// Adds the player settings to a freshly loaded menu and opens the panel so that their rows can be
// clicked. Values a test wants to see there are stored before this call. The result belongs to the
// loaded scene and must not be used after another load.
nitro::PlayerSettings& withPlayerSettings(MenuFixture& f) {
    MainMenu& m = f.loadMenu();
    // The Settings panel is passed as the parent, which is why the rows are found under paths such
    // as Settings/ghostsToggle.
    nitro::PlayerSettings* ps = nitro::buildPlayerSettings(f.engine, m.menuPanels.Settings.get());
    m.SettingActive(true);
    f.frames(1);
    return *ps;
}

}  // namespace

TEST(PlayerSettings, RowsWriteTheirKeysAndShowWhatIsStored) {
    MenuFixture f;
    f.store->setInt(keys::GhostsOn, 0);
    f.store->setString(keys::CatchUp, "bogus");  // reads as the default
    nitro::PlayerSettings& ps = withPlayerSettings(f);
    EXPECT_FALSE(ps.ghosts->isOn());
    EXPECT_EQ(ps.catchUpText->text(), "CATCH-UP: STANDARD");
    EXPECT_TRUE(ps.focusPause->isOn());  // on by default

    ASSERT_TRUE(f.click("Settings/ghostsToggle"));
    EXPECT_EQ(f.store->getInt(keys::GhostsOn, -1), 1);
    // The button cycles standard, strong, off and back to standard. The unreadable stored value
    // counts as standard, so the first click replaces it with "strong".
    for (const char* expected : {"strong", "off", "standard"}) {
        ASSERT_TRUE(f.click("Settings/NextCatchUp"));
        EXPECT_EQ(f.store->getString(keys::CatchUp), expected);
    }
    EXPECT_EQ(ps.catchUpText->text(), "CATCH-UP: STANDARD");

    ASSERT_TRUE(f.click("Settings/ShowControls(true)"));
    f.frames(1);
    ASSERT_TRUE(f.active("Canvas/Settings/ControlsPage"));
    ASSERT_TRUE(f.click("ControlsPage/fullscreenToggle"));
    EXPECT_EQ(f.store->getInt(keys::Fullscreen, -1), 1);
    ASSERT_TRUE(f.click("ControlsPage/focusPauseToggle"));
    EXPECT_EQ(f.store->getInt(keys::PauseOnFocusLoss, -1), 0);
    // 0.234 is 23.4 percent, rounded to 23, so 0.23 is stored and the label says 23%. Storing the
    // raw value would let the label and the setting drift apart.
    ps.deadZone->setValue(0.234f);  // stored in whole percent, as labelled
    EXPECT_FLOAT_EQ(f.store->getFloat(keys::SteerDeadZone, -1.f), 0.23f);
    EXPECT_EQ(ps.deadZoneText->text(), "STICK DEAD ZONE 23%");

    // F11 in the window writes the flag; the open page follows it.
    f.store->setInt(keys::Fullscreen, 0);
    // The page reads the flag during a frame. Until then the toggle still shows the "on" left by
    // the earlier click.
    f.frames(1);
    EXPECT_FALSE(ps.fullscreen->isOn());
}

TEST(PlayerSettings, RebindingTakesTheNextKeyAndEscapeCancels) {
    MenuFixture f;
    nitro::PlayerSettings& ps = withPlayerSettings(f);
    ps.ShowControls(true);
    f.frames(1);
    EXPECT_EQ(ps.rows.front().key->text(), "UP / W");

    ASSERT_TRUE(f.click("ControlsPage/RebindKey(Boost)"));
    // While an action name is held here the page is waiting for a key; an empty string means that
    // it is not.
    EXPECT_EQ(ps.waitingFor(), "Boost");
    EXPECT_NE(ps.prompt->text().find("PRESS A KEY FOR BOOST"), std::string::npos);
    f.input->push(nr::KeyEvent{"Space", true});  // the handbrake's key moves to the boost
    f.frames(2);
    EXPECT_EQ(ps.waitingFor(), "");
    // Only changed actions are stored. Handbrake with nothing after the equals sign means that it
    // has no key, which differs from leaving it out and keeping its default.
    EXPECT_EQ(f.store->getString(keys::KeyBindings), "Handbrake=;Boost=Space");
    const nitro::ControlBindings b = nitro::readControlBindings(*f.store);
    EXPECT_EQ(nr::boundKeys(b.keys, "Boost"), (std::vector<std::string>{"Space"}));
    EXPECT_TRUE(nr::boundKeys(b.keys, "Handbrake").empty());
    // Space was pressed and not released, so the boost reads as held as soon as the new binding
    // reaches the input system.
    EXPECT_TRUE(f.input->button("Boost"));  // applied at once

    ASSERT_TRUE(f.click("ControlsPage/RebindPad(Camera)"));
    // Escape on the keyboard also cancels the wait for a gamepad button, and nothing is written,
    // so the default stays in force.
    f.input->push(nr::KeyEvent{"Escape", true});
    f.frames(2);
    EXPECT_EQ(ps.waitingFor(), "");
    EXPECT_FALSE(f.store->hasKey(keys::PadBindings));

    ASSERT_TRUE(f.click("ControlsPage/RebindPad(Camera)"));
    f.input->push(nr::KeyEvent{"GamepadRightStick", true});
    f.frames(2);
    EXPECT_EQ(f.store->getString(keys::PadBindings), "Camera=GamepadRightStick");

    ASSERT_TRUE(f.click("ControlsPage/ResetControls"));
    // Resetting removes both keys and does not write the defaults out, so the stored text cannot
    // differ from the built-in bindings.
    EXPECT_FALSE(f.store->hasKey(keys::KeyBindings));
    EXPECT_FALSE(f.store->hasKey(keys::PadBindings));
    EXPECT_EQ(ps.rows[5].key->text(), "LEFTSHIFT / RIGHTSHIFT");
}

// ---- what the menu shows ---------------------------------------------------------

// One click never loses the career: ERASE PROGRESS asks, keys and pads answer
// NO, and only YES erases.
TEST(MainMenu, EraseProgressAsksFirstAndNoIsTheDefault) {
    MenuFixture f;
    f.store->setInt("CurrentLevelUnlocked", 4);
    MainMenu& m = f.loadMenu();
    m.SettingActive(true);
    f.frames(1);
    // Enter and GamepadA are here because they usually confirm. In this question they must answer
    // NO as well, just like the two cancel keys.
    for (const char* key : {"Enter", "Escape", "GamepadA", "GamepadB"}) {
        ASSERT_TRUE(f.click("Settings/AskEraseSave")) << key;
        f.frames(1);
        EXPECT_TRUE(f.active("Canvas/EraseQuestion")) << key;
        EXPECT_EQ(f.store->getInt("CurrentLevelUnlocked", 0), 4) << key;
        f.input->push(nr::KeyEvent{key, true});
        f.frames(1);
        // The release lets the next key start from a clean state, and the frame after it gives the
        // menu time to see it.
        f.input->push(nr::KeyEvent{key, false});
        f.frames(1);
        EXPECT_FALSE(f.active("Canvas/EraseQuestion")) << key;
        EXPECT_EQ(f.store->getInt("CurrentLevelUnlocked", 0), 4) << key;
    }
    ASSERT_TRUE(f.click("Settings/AskEraseSave"));
    ASSERT_TRUE(f.click("EraseQuestion/KeepSave"));
    EXPECT_FALSE(f.active("Canvas/EraseQuestion"));
    EXPECT_EQ(f.store->getInt("CurrentLevelUnlocked", 0), 4);
    EXPECT_FALSE(f.click("EraseQuestion/EraseSave"))
        << "YES is not there while the question is closed";

    ASSERT_TRUE(f.click("Settings/AskEraseSave"));
    ASSERT_TRUE(f.click("EraseQuestion/EraseSave"));
    // YES runs the same full erase as a direct call to EraseSave: an empty store at once and the
    // boot scene one frame later.
    EXPECT_TRUE(f.store->dump().empty());
    f.frames(1);
    EXPECT_EQ(f.engine.activeSceneIndex(), 0);
}

TEST(MainMenu, TheChosenQualityIsLit) {
    MenuFixture f(2500);  // a first guess of quality 2
    MainMenu& m = f.loadMenu();
    ASSERT_EQ(m.qualityButtons.size(), 4u);
    // Qualities run from 1 to 4 and the buttons from 0 to 3, so quality q is button q - 1.
    auto colorOf = [&](int q) { return m.qualityButtons[q - 1]->color(); };
    EXPECT_NE(colorOf(2), colorOf(1));
    // Together the three checks show that just one button is lit: 1, 3 and 4 share a colour and 2
    // differs from it.
    EXPECT_EQ(colorOf(1), colorOf(3));
    EXPECT_EQ(colorOf(1), colorOf(4));
    m.SettingActive(true);
    f.frames(1);
    ASSERT_TRUE(f.click("Settings/QualitySetting(4)"));
    EXPECT_NE(colorOf(4), colorOf(2));
    EXPECT_EQ(colorOf(1), colorOf(2));
    EXPECT_EQ(colorOf(2), colorOf(3));
    // The next visit shows the stored choice.
    MainMenu& again = f.loadMenu();
    EXPECT_NE(again.qualityButtons[3]->color(), again.qualityButtons[0]->color());
    EXPECT_EQ(again.qualityButtons[0]->color(), again.qualityButtons[1]->color());
}

// The race may know schemes the menu does not: such a value is left alone.
TEST(MainMenu, AControlTypeTheMenuDoesNotKnowIsKept) {
    MenuFixture f;
    f.store->setInt("CONTROL_TYPE", 2);
    MainMenu& m = f.loadMenu();
    // The menu shows the button scheme for a value of 2, but must not write that guess back, or
    // the race would lose its own setting. The second load checks that repeated visits do not wear
    // the value away either.
    EXPECT_EQ(f.store->getInt("CONTROL_TYPE", -1), 2);
    EXPECT_TRUE(m.menuGUI.ButtonMode->isOn());
    f.loadMenu();
    EXPECT_EQ(f.store->getInt("CONTROL_TYPE", -1), 2);
}

TEST(MainMenu, MoreGamesIsTheDevelopersStorePage) {
    // The name joins the page address as "id": after a question mark when there is no query yet,
    // after an ampersand when there is one. A space becomes %20 and an ampersand %26, so "A&B"
    // cannot split the query. With an empty name the page is used as it stands.
    struct Case {
        const char* page;
        const char* name;
        const char* address;
    } cases[] = {
        {"https://store.example.org/store/apps/developer", "Nitro Run Studio",
         "https://store.example.org/store/apps/developer?id=Nitro%20Run%20Studio"},
        {"https://store.example.org/store/apps/developer?hl=en", "A&B",
         "https://store.example.org/store/apps/developer?hl=en&id=A%26B"},
        {"https://store.example.org/store/apps/developer?id=Nitro+Works", "",
         "https://store.example.org/store/apps/developer?id=Nitro+Works"},
    };
    for (const Case& c : cases) {
        MenuFixture f;
        f.config.links.publisherPage = c.page;
        f.config.links.developerName = c.name;
        f.loadMenu();
        f.frames(1);
        ASSERT_TRUE(f.click("MainMenu/MoreGames"));
        ASSERT_EQ(f.launched.size(), 1u);
        EXPECT_EQ(f.launched[0], c.address);
    }
}

// The shipped configuration: the store's developer page with the name under "id".
TEST(MainMenu, ShippedMoreGamesAddressHasTheStoresShape) {
    nitro::MenuLinks l;
    l.publisherPage = "https://store.example.org/store/apps/developer";
    l.developerName = "Nitro Run Studio";
    const std::string a = nitro::moreGamesAddress(l);
    // The question mark directly after the path shows that the query starts there, with no slash
    // or second parameter in between.
    EXPECT_NE(a.find("/store/apps/developer?"), std::string::npos) << a;
    EXPECT_NE(a.find("id=Nitro%20Run%20Studio"), std::string::npos) << a;
}

// The balance shows beside a coin on the main menu, the level select and the
// garage, and follows the balance.
TEST(MainMenu, TheBalanceShowsWithACoinOnEveryPanelThatHasIt) {
    MenuFixture f;
    f.store->setInt("GameScore", 1234);
    MainMenu& m = f.loadMenu();
    f.frames(1);
    for (const char* panel : {"MainMenu", "SelectLevel", "SelectVehicle"}) {
        nr::Object* p = f.engine.findByPath(std::string("Canvas/") + panel);
        ASSERT_NE(p, nullptr) << panel;
        bool coin = false, number = false;
        // A std::function is used because the lambda has to call itself. It walks the object tree
        // without asking what is active, so panels that are closed at the moment are searched too.
        std::function<void(nr::Object&)> walk = [&](nr::Object& o) {
            if (auto* img = o.component<nr::Image>(); img && img->sprite() == "coin") {
                coin = true;
                // The number has to be a sibling of the coin. A matching text elsewhere on the
                // panel would not show that the two stand together.
                for (nr::Object* c : o.parent()->children())
                    if (auto* t = c->component<nr::Text>(); t && t->text() == "1234") number = true;
            }
            for (nr::Object* c : o.children()) walk(*c);
        };
        walk(*p);
        EXPECT_TRUE(coin && number) << panel;
    }
    // The field is set directly, with no handler call, so the labels can only be right if the menu
    // copies the balance into them during the frame.
    m.gameScore = 77;
    f.frames(1);
    for (const auto& t : m.balanceTexts) EXPECT_EQ(t->text(), "77");
    EXPECT_EQ(m.menuGUI.GameScore->text(), "77");
}

// A card per level: its name, its track seen from above, a played level in
// a colour of its own and a locked one greyed with its lock.
TEST(MainMenu, LevelCardsShowNameTrackAndState) {
    MenuFixture f;
    f.config.levelCount = 3;
    // Two descriptions serve three levels. The third card therefore falls back to its number
    // alone, "3", and gets no track picture at all.
    f.config.levels = {{"Harbour Loop", {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}}, true},
                       {"Dune Sprint", {{0.f, 0.5f}, {1.f, 0.5f}}, false}};
    f.store->setInt("CurrentLevelUnlocked", 2);
    f.store->setInt("CurrentLevelNumber", 1);
    f.store->setFloat("BestTime1", 41.5f);
    f.store->setInt("LevelStar1", 2);
    MainMenu& m = f.loadMenu();
    auto card = [&](int i) { return &m.levelSetting[i].panel->object(); };
    EXPECT_EQ(card(0)->findChild("Text")->component<nr::Text>()->text(), "1  Harbour Loop");
    EXPECT_EQ(card(2)->findChild("Text")->component<nr::Text>()->text(), "3");
    auto* track = card(0)->findChild("trackPicture")->component<nr::LinePicture>();
    EXPECT_EQ(track->points.size(), 3u);
    // The last value of a level's description says whether its line returns to the start: the
    // harbour track is a loop, the dune track runs from one end to the other.
    EXPECT_TRUE(track->closed);
    EXPECT_FALSE(card(1)->findChild("trackPicture")->component<nr::LinePicture>()->closed);
    EXPECT_EQ(card(2)->findChild("trackPicture"), nullptr);
    EXPECT_EQ(m.levelSetting[0].bestTime->text(), "BEST : 00:41.50");
    EXPECT_EQ(m.levelSetting[2].bestTime->text(), "BEST : --:--.--");
    // Finished and open, not chosen: interactable and not in the locked colour.
    EXPECT_TRUE(m.levelSetting[0].panel->interactable());
    EXPECT_NE(card(0)->component<nr::Image>()->color(), card(2)->component<nr::Image>()->color());
    EXPECT_FALSE(m.levelSetting[2].panel->interactable());
    EXPECT_TRUE(m.levelSetting[2].lockImage->object().activeSelf());
}

TEST(MainMenu, TheMenuMusicIsNotLoopedBeforeTheFirstRace) {
    MenuFixture f;
    f.loadMenu();
    nitro::SoundManager_Script* sm = nitro::SoundManager_Script::_instance.get();
    ASSERT_NE(sm, nullptr);
    EXPECT_TRUE(sm->musicPlayer()->isPlaying());
    // The clip plays, but through once only. The check above shows that it has started, so this is
    // not just a player at rest.
    EXPECT_FALSE(sm->musicPlayer()->loop);
}

// The garage's browse buttons cover none of the performance bars or their
// labels, and twelve level cards fit the screen, at 16:9 and 4:3.
TEST(MainMenu, GarageBarsAndLevelCardsStayClearAndOnScreen) {
    MenuFixture f;
    f.config.levelCount = 12;
    MainMenu& m = f.loadMenu();
    // Strict comparisons let rectangles touch: one that ends at x = 100 and one that starts at x =
    // 100 do not overlap.
    auto overlap = [](const nr::Rect& a, const nr::Rect& b) {
        return a.min.x < b.max().x && b.min.x < a.max().x && a.min.y < b.max().y &&
               b.min.y < a.max().y;
    };
    for (glm::vec2 screen :
         {glm::vec2(1280.f, 720.f), glm::vec2(1920.f, 1080.f), glm::vec2(1024.f, 768.f)}) {
        SCOPED_TRACE(std::to_string(int(screen.x)) + "x" + std::to_string(int(screen.y)));
        auto rect = [&](const std::string& path) {
            nr::Object* o = f.engine.findByPath("Canvas/" + path);
            EXPECT_NE(o, nullptr) << path;
            // A missing object is reported by the check above and then replaced by an empty
            // rectangle, so the loop can go on and name the other problems.
            return o ? nr::screenRect(*o, screen).value_or(nr::Rect{}) : nr::Rect{};
        };
        for (const char* browse : {"SelectVehicle/PreviousVehicle", "SelectVehicle/NextVehicle"})
            for (const char* part :
                 {"SpeedLabel", "VehicleSpeedBack", "BrakingLabel", "VehicleBrakingBack",
                  "NitroLabel", "VehicleNitroBack", "GameScoreBox", "CurrentPanel(0)"})
                EXPECT_FALSE(overlap(rect(browse), rect(std::string("SelectVehicle/") + part)))
                    << browse << " " << part;
        const nr::Rect screenRect{{0.f, 0.f}, screen};
        for (const nitro::LevelSetting& l : m.levelSetting) {
            // Positions are worked out for the given screen size, so the panels need not be opened
            // and no window has to be resized.
            const nr::Rect r = nr::screenRect(l.panel->object(), screen).value_or(nr::Rect{});
            EXPECT_GE(r.min.x, screenRect.min.x);
            EXPECT_LE(r.max().x, screenRect.max().x);
            EXPECT_LE(r.max().y, screenRect.max().y);
            EXPECT_FALSE(overlap(r, rect("SelectLevel/StartGame")));
        }
    }
}
