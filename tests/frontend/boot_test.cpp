// The boot scene: consent, the loading timeline, and the splash video's
// choice, playback and hand-over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/game_services.h"
#include "frontend/assets_loading.h"
#include "frontend/splash_video.h"
#include "platform/core/log.h"
#include "platform/core/trace.h"
#include "platform/input/input.h"
#include "platform/services/ad_service.h"
#include "platform/video/video_player.h"
#include "platform/video/video_writer.h"
#include "scenes/menu_interface.h"

namespace {

constexpr float kFrame = 1.f / 60.f;

// The order of use matters: config and the store are edited after construction but before
// loadSceneNow(0), and boot is filled only by that load.
struct BootFixture {
    BootFixture() {
        // Keeps a copy of each trace event, which logged() searches later.
        trace.setListener([this](const nlohmann::json& j) { events.push_back(j); });
        engine.setTrace(&trace);
        nr::logging::setTrace(&trace);
        nitro::addGameServices(engine);
        store = &nitro::prefs(engine);
        input = &engine.addSystem<nr::Input>(engine.time());
        // The callback writes the service's integers, such as ConsentAccepted, into the store, so
        // store has to be set before this line. The opener only logs, so no test opens a browser.
        ad = &engine.addSystem<nr::AdService>(
            engine, nr::AdConfig{}, [this](const std::string& k, int v) { store->setInt(k, v); },
            nr::UrlOpener::loggingOnly());
        config.instructions = {"Tap GAS to speed up", "Burn NOS on the straights", "Avoid hits"};
        // The lambda reads config when the scene loads, not when it is registered, which is why
        // tests may still change it after the fixture is built.
        engine.registerScene(
            0, [this](nr::Engine& e) { boot = nitro::buildBootInterface(e, config); });
        engine.registerScene(1, [](nr::Engine& e) { e.createObject("Menu"); });
    }
    // Members are destroyed in reverse order, so trace goes before engine, and the logger outlives
    // both. Both pointers to trace are cleared here so that nothing logs into a destroyed object.
    ~BootFixture() {
        nr::logging::setTrace(nullptr);
        engine.setTrace(nullptr);
    }
    void frames(int n) {
        for (int k = 0; k < n; ++k) engine.frame(kFrame);
    }
    // Tells whether some log event's text starts with the prefix: rfind with position 0 can match
    // only at the very beginning.
    bool logged(const std::string& prefix) const {
        for (const auto& j : events)
            if (j.value("ev", "") == "log" && j.value("text", "").rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    nr::Engine engine;
    nr::Trace trace;
    std::vector<nlohmann::json> events;
    nr::SaveStore* store = nullptr;
    nr::Input* input = nullptr;
    nr::AdService* ad = nullptr;
    nitro::BootConfig config;
    nitro::BootObjects boot;
};

// A folder of its own for each test that writes files.
struct TempDir {
    // The process id and the test name keep tests that run side by side apart. Leftovers under the
    // same name are removed first, so the folder starts empty.
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("nitrorun-frontend-" + std::to_string(::getpid()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

}  // namespace

// With three instructions the texts change at 1, 3 and 5 s, the bar is full at 7 s and the menu
// loads at 9 s. The loop notes the time of each event as it is first seen, and the checks follow
// afterwards.
TEST(LoadingScreen, ThreeInstructionsTimeline) {
    BootFixture f;
    f.store->setInt("ConsentAccepted", 1);
    f.engine.loadSceneNow(0);
    nitro::AssetsLoadingScript& l = *f.boot.loading;
    nr::Text& text = *l.ShowText;
    nr::Image& bar = *l.FillBar;
    EXPECT_FLOAT_EQ(l.incrementvalue, 0.f);

    std::vector<double> textChanges;
    double barFull = -1.0, menuAt = -1.0;
    std::string last = text.text();
    // The cap of 660 frames, or 11 s, ends the loop if the menu never comes. menuAt then stays at
    // -1 and the check for 9 s fails instead of the test hanging.
    for (int k = 0; k < 11 * 60 && menuAt < 0.0; ++k) {
        f.frames(1);
        const double t = f.engine.time().time();
        // This check comes before text, bar and l are touched, because they belong to the boot
        // scene that has just been left.
        if (f.engine.activeSceneIndex() == 1) {
            menuAt = t;
            break;
        }
        if (k == 60 * 2) {
            EXPECT_FLOAT_EQ(l.incrementvalue, 1.f / 60.f);
        }
        if (text.text() != last) {
            last = text.text();
            textChanges.push_back(t);
        }
        if (barFull < 0.0 && bar.fillAmount() >= 1.f) barFull = t;
    }
    // An event is seen only at the end of a frame, so it may be noted up to one frame late. The
    // small extra absorbs rounding in the summed time.
    const double frame = kFrame + 1e-6;
    // A hard assertion, because the next lines index three entries.
    ASSERT_EQ(textChanges.size(), 3u);
    EXPECT_NEAR(textChanges[0], 1.0, frame);
    EXPECT_NEAR(textChanges[1], 3.0, frame);
    EXPECT_NEAR(textChanges[2], 5.0, frame);
    EXPECT_EQ(last, "Avoid hits");
    EXPECT_NEAR(barFull, 7.0, frame);
    EXPECT_NEAR(menuAt, 9.0, 2 * frame);
    EXPECT_TRUE(f.ad->bannerVisible());
    EXPECT_TRUE(f.ad->bigBannerVisible());
}

// Five seconds without an answer must leave the whole sequence unstarted, with no banner and no
// text. The answer then starts it, and the usual timeline counts from that moment, not from the
// scene load.
TEST(LoadingScreen, WaitsForTheConsentAnswer) {
    BootFixture f;
    f.engine.loadSceneNow(0);
    nitro::AssetsLoadingScript& l = *f.boot.loading;
    f.frames(5 * 60);
    EXPECT_TRUE(f.ad->consentPending());
    EXPECT_FALSE(f.ad->bannerVisible());
    EXPECT_FALSE(l.sequenceStarted());
    EXPECT_EQ(l.ShowText->text(), "");
    const float before = l.FillBar->fillAmount();

    // Even a refusal stores ConsentAccepted as 1: the key records that the question was answered,
    // not what the answer was.
    f.ad->answerConsent(false);  // any answer is an answer
    f.frames(2);
    EXPECT_EQ(f.store->getInt("ConsentAccepted", 0), 1);
    EXPECT_TRUE(l.sequenceStarted());
    EXPECT_TRUE(f.ad->bannerVisible());
    EXPECT_FLOAT_EQ(l.FillBar->fillAmount(), before);  // the bar waits for StartLoading
    // With the 2 frames before, this is 64 frames, just past the 1 s at which the first
    // instruction appears.
    f.frames(62);
    EXPECT_EQ(l.ShowText->text(), "Tap GAS to speed up");
    l.StartDisclaimer();  // a second call changes nothing
    f.frames(9 * 60);
    EXPECT_EQ(f.engine.activeSceneIndex(), 1);
    // Two loads are the boot scene and the menu. A second sequence started by the repeated call
    // could show up here as a further load.
    EXPECT_EQ(f.engine.sceneLoadCount(), 2);
}

// With no texts to show, the boot scene is still active after 270 frames (4.5 s) and the menu is
// there by 330 frames (5.5 s).
TEST(LoadingScreen, AnEmptyInstructionListStillReachesTheMenu) {
    BootFixture f;
    f.store->setInt("ConsentAccepted", 1);
    f.config.instructions.clear();
    f.engine.loadSceneNow(0);
    f.frames(4 * 60 + 30);
    EXPECT_EQ(f.engine.activeSceneIndex(), 0);
    f.frames(60);
    EXPECT_EQ(f.engine.activeSceneIndex(), 1);
}

// Flags have a fixed priority, whatever order they are set in: Elbrin comes before OXA, OXA before
// Norvick, and Pembly before UVO.
TEST(SplashVideo, TheFirstSetFlagChoosesTheVideo) {
    nr::Engine e;
    nr::Object* o = e.createObject("Splash");
    auto* s = o->addComponent<nitro::SplashVideo>();
    EXPECT_EQ(s->chosenVideo(), "");
    s->norvickSplash = true;
    s->oxaSplash = true;
    EXPECT_EQ(s->chosenVideo(), "OXA.mp4");
    s->elbrinSplash = true;
    EXPECT_EQ(s->chosenVideo(), "Elbrin.mp4");
    // This one belongs to no object, so chosenVideo() must work from the flags alone.
    nitro::SplashVideo t;
    t.uvoSplash = true;
    EXPECT_EQ(t.chosenVideo(), "UVO.mp4");
    t.pemblySplash = true;
    EXPECT_EQ(t.chosenVideo(), "Pembly.mp4");
}

TEST(SplashVideo, WithNoFlagTheMenuLoadsAtOnce) {
    BootFixture f;
    f.engine.registerScene(
        0, [](nr::Engine& e) { e.createObject("Splash")->addComponent<nitro::SplashVideo>(); });
    f.engine.loadSceneNow(0);
    f.frames(1);
    EXPECT_EQ(f.engine.activeSceneIndex(), 1);
}

TEST(SplashVideo, AMissingVideoIsSkippedWithALogLine) {
    BootFixture f;
    TempDir dir;
    // With consent already stored, the loading timeline can run on after the hand-over without a
    // question to answer.
    f.store->setInt("ConsentAccepted", 1);
    f.config.splashFlag = 1;
    f.config.videoFolder = dir.path.string();
    f.engine.loadSceneNow(0);
    ASSERT_NE(f.boot.splash, nullptr);
    EXPECT_FALSE(f.boot.loadingScreen->activeSelf());
    f.frames(1);
    EXPECT_TRUE(f.logged("splash video skipped: video file "));
    EXPECT_TRUE(f.boot.splash->handedOver());
    EXPECT_TRUE(f.boot.loadingScreen->activeInHierarchy());
    EXPECT_FALSE(f.boot.splash->object().activeSelf());
    EXPECT_EQ(f.engine.activeSceneIndex(), 0);  // the loading screen runs first
    // Ten seconds cover the 9 s timeline of the three instructions.
    f.frames(10 * 60);
    EXPECT_EQ(f.engine.activeSceneIndex(), 1);
}

// The clip is encoded on the spot and probed first, so a failure to write it is told apart from a
// failure to play it.
TEST(SplashVideo, PlaysForItsLengthInRealTimeThenHandsOver) {
    if (!nr::video::decoderAvailable()) GTEST_SKIP() << "built without a video decoder";
    BootFixture f;
    TempDir dir;
    const std::string file = (dir.path / "OXA.mp4").string();
    std::string why;
    ASSERT_TRUE(nr::video::writeTitleVideo(file, "OXA", 1.0, 160, 96, &why)) << why;
    const nr::video::VideoInfo info = nr::video::probe(file);
    ASSERT_TRUE(info.playable) << info.problem;
    EXPECT_NEAR(info.durationSeconds, 1.0, 0.1);
    EXPECT_EQ(info.width, 160);

    f.store->setInt("ConsentAccepted", 1);
    f.config.splashFlag = 1;
    f.config.videoFolder = dir.path.string();
    f.engine.loadSceneNow(0);
    // At a quarter of the speed, 30 frames are 0.5 s of real time but 0.125 s of game time. By the
    // last check about 92 frames have run, some 1.5 s real and under 0.4 s of game time, so a
    // splash timed by the game clock would still be playing.
    f.engine.time().setTimeScale(0.25f);  // real time counts, not game time
    f.frames(30);
    EXPECT_TRUE(f.boot.splash->playing());
    EXPECT_FALSE(f.boot.loadingScreen->activeSelf());
    f.frames(int(info.durationSeconds * 60) + 2);
    EXPECT_TRUE(f.boot.splash->handedOver());
    EXPECT_TRUE(f.boot.loadingScreen->activeInHierarchy());
}

// Flag 4 selects UVO.mp4, and the folder starts empty. The file must be playable as soon as the
// scene has loaded, before a single frame runs, and its playback must end within the 125 frames
// that follow.
TEST(SplashVideo, TheBrandVideoIsMadeWhenItIsMissing) {
    if (!nr::video::decoderAvailable()) GTEST_SKIP() << "built without a video decoder";
    BootFixture f;
    TempDir dir;
    f.config.splashFlag = 4;
    f.config.videoFolder = dir.path.string();
    f.config.brandName = "Nitro Run";
    f.engine.loadSceneNow(0);
    EXPECT_TRUE(nr::video::canPlay((dir.path / "UVO.mp4").string()));
    f.frames(5);
    EXPECT_TRUE(f.boot.splash->playing());
    f.frames(2 * 60);
    EXPECT_TRUE(f.boot.splash->handedOver());
}

// The clip lasts 3 s and the touch comes after 10 frames, so a hand-over two frames later can only
// come from the touch, not from the clip's end.
TEST(SplashVideo, ATouchCancelsIt) {
    if (!nr::video::decoderAvailable()) GTEST_SKIP() << "built without a video decoder";
    BootFixture f;
    TempDir dir;
    ASSERT_TRUE(
        nr::video::writeTitleVideo((dir.path / "Elbrin.mp4").string(), "ELBRIN", 3.0, 160, 96));
    f.config.splashFlag = 0;
    f.config.videoFolder = dir.path.string();
    // Needed for the size check below: a decoded picture has 4 bytes per pixel, here 160 x 96 x 4
    // = 61440.
    f.config.decodePictures = true;
    f.engine.loadSceneNow(0);
    f.frames(10);
    ASSERT_TRUE(f.boot.splash->playing());
    ASSERT_NE(f.boot.splash->playback(), nullptr);
    EXPECT_EQ(f.boot.splash->playback()->picture().size(), 160u * 96u * 4u);
    f.input->push(nr::TouchEvent{0, {80.f, 40.f}, nr::TouchAction::Down});
    f.frames(2);
    EXPECT_TRUE(f.boot.splash->handedOver());
    // The playback object must outlive the hand-over, since it is still asked here how it ended.
    EXPECT_TRUE(f.boot.splash->playback()->cancelled());
    EXPECT_TRUE(f.boot.loadingScreen->activeInHierarchy());
}

// A missing file and a file with the right extension but the wrong content are both refused, each
// with a reason in problem.
TEST(VideoPlayer, ReportsWhatItCannotPlay) {
    TempDir dir;
    const auto text = dir.path / "notes.mp4";
    {
        std::FILE* fp = std::fopen(text.string().c_str(), "w");
        std::fputs("not a video", fp);
        // Closing flushes the text to disk before probe() opens the file.
        std::fclose(fp);
    }
    EXPECT_FALSE(nr::video::canPlay((dir.path / "absent.mp4").string()));
    EXPECT_NE(nr::video::probe((dir.path / "absent.mp4").string()).problem.find("not found"),
              std::string::npos);
    const nr::video::VideoInfo junk = nr::video::probe(text.string());
    EXPECT_FALSE(junk.playable);
    EXPECT_FALSE(junk.problem.empty());
}
