// The boot scene as the shipped data configures it: game.json's splashVideo
// (its checks), and the boot playing that splash before the loading screen.
#include <gtest/gtest.h>

#include "base/game_services.h"
#include "frontend/splash_video.h"
#include "platform/core/log.h"
#include "platform/core/trace.h"
#include "platform/input/input.h"
#include "platform/services/ad_service.h"
#include "platform/ui/live_picture.h"
#include "platform/video/video_player.h"
#include "scenes/boot_scene.h"
#include "scenes/game_data.h"

using namespace nitro;
using namespace nitro::scenes;

namespace {

std::string dataDir() {
    return std::string(NR_SOURCE_DIR) + "/data";
}

}  // namespace

// The key names one of the five known files; anything else is refused at its
// place, with what was there.
TEST(BootSplashData, SplashVideoNamesAKnownFileOrIsRefused) {
    const std::string base = R"({"opponentNames": ["A"], "countdown": [{"sprite": "go"}])";
    struct Case {
        std::string field;  // "" = the key left out
        int flag;           // -1: no splash
        std::string error;  // "" = accepted
    };
    const std::vector<Case> cases = {
        {"", -1, ""},
        {R"("splashVideo": "")", -1, ""},
        {R"("splashVideo": "Elbrin.mp4")", 0, ""},
        {R"("splashVideo": "Norvick.mp4")", 3, ""},
        {R"("splashVideo": "UVO.mp4")", 4, ""},
        {R"("splashVideo": "Intro.mp4")", -1, "/splashVideo: must be one of Elbrin.mp4"},
        {R"("splashVideo": "elbrin.mp4")", -1, "/splashVideo: must be one of"},
        {R"("splashVideo": "../Elbrin.mp4")", -1, "/splashVideo: must be one of"},
        {R"("splashVideo": "/tmp/Elbrin.mp4")", -1, "/splashVideo: must be one of"},
        {R"("splashVideo": 1)", -1, "/splashVideo"},
        {R"("splashVideo": ["Elbrin.mp4"])", -1, "/splashVideo"},
    };
    for (const Case& c : cases) {
        const std::string text = c.field.empty() ? base + "}" : base + ", " + c.field + "}";
        SCOPED_TRACE(text);
        DataProblems p;
        const auto g = parseGameInfo(text, "game.json", p);
        if (c.error.empty()) {
            ASSERT_TRUE(g) << p.text();
            EXPECT_EQ(splashFlagFor(g->splashVideo), c.flag);
        } else {
            EXPECT_FALSE(g);
            EXPECT_NE(p.text().find("game.json: " + c.error), std::string::npos) << p.text();
        }
    }
}

namespace {

struct ShippedBoot {
    ShippedBoot() {
        nr::logging::setConsoleQuiet(true);
        trace.setListener([this](const nlohmann::json& j) { events.push_back(j); });
        engine.setTrace(&trace);
        nr::logging::setTrace(&trace);
        addGameServices(engine);
        engine.addSystem<nr::Input>(engine.time());
        engine.addSystem<nr::AdService>(
            engine, nr::AdConfig{},
            [this](const std::string& k, int v) { prefs(engine).setInt(k, v); },
            nr::UrlOpener::loggingOnly());
        prefs(engine).setInt("ConsentAccepted", 1);
        DataProblems p;
        auto c = loadGameContent(dataDir(), p);
        EXPECT_TRUE(c) << p.text();
        content = std::make_shared<const GameContent>(std::move(*c));
        registerBootScene(engine, content);
        engine.registerScene(kMenuSceneIndex, [](nr::Engine& e) { e.createObject("Menu"); });
    }
    ~ShippedBoot() {
        nr::logging::setTrace(nullptr);
        engine.setTrace(nullptr);
    }
    void frames(int n) {
        for (int k = 0; k < n; ++k) engine.frame(1.f / 60.f);
    }
    bool logged(const std::string& prefix) const {
        for (const auto& j : events)
            if (j.value("ev", "") == "log" && j.value("text", "").rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    nr::Engine engine;
    nr::Trace trace;
    std::vector<nlohmann::json> events;
    std::shared_ptr<const GameContent> content;
};

}  // namespace

// The shipped game names the Elbrin splash, the file is in the data folder,
// and the boot plays it over the loading screen for its length, then hands
// over; where no decoder exists it is skipped with a log line and the
// loading screen shows at once.
TEST(BootSplashData, TheShippedBootPlaysTheElbrinSplash) {
    ShippedBoot b;
    EXPECT_EQ(b.content->game.splashVideo, "Elbrin.mp4");
    EXPECT_EQ(bootConfigFor(*b.content).splashFlag, 0);
    b.engine.loadSceneNow(kBootSceneIndex);
    nr::Object* splashObj = b.engine.findByPath("SplashVideo");
    nr::Object* loading = b.engine.findByPath("LoadingScreen");
    ASSERT_NE(splashObj, nullptr);
    ASSERT_NE(loading, nullptr);
    auto* splash = splashObj->component<SplashVideo>();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->chosenVideo(), "Elbrin.mp4");
    if (!nr::video::decoderAvailable()) {
        b.frames(2);
        EXPECT_TRUE(b.logged("splash video skipped: "));
        EXPECT_TRUE(loading->activeInHierarchy());
        return;
    }
    const nr::video::VideoInfo info = nr::video::probe(dataDir() + "/Elbrin.mp4");
    ASSERT_TRUE(info.playable) << info.problem;
    EXPECT_GT(info.durationSeconds, 1.0);
    EXPECT_LT(info.durationSeconds, 5.0);  // a splash, not a film
    b.frames(60);
    EXPECT_TRUE(splash->playing());
    EXPECT_FALSE(loading->activeInHierarchy());
    EXPECT_FALSE(b.logged("splash video skipped"));
    b.frames(int(info.durationSeconds * 60.0) + 2 - 60);
    EXPECT_TRUE(splash->handedOver());
    EXPECT_TRUE(loading->activeInHierarchy());
    EXPECT_FALSE(splashObj->activeSelf());
}

// The shipped boot hands the video's pictures to the drawing, headless too
// (a headless screenshot shows them). With pictures turned off for headless
// runs, a window opened after the boot scene was built (the play command
// builds it, then opens the window) still gets them: the splash asks at its
// first frame.
TEST(BootSplashData, TheSplashHandsItsPicturesToTheDrawing) {
    if (!nr::video::decoderAvailable()) GTEST_SKIP() << "built without a video decoder";
    for (const bool lateWindow : {false, true}) {
        SCOPED_TRACE(lateWindow ? "pictures off headless, then a window" : "shipped");
        ShippedBoot b;
        if (lateWindow) {
            BootSceneConfig config = bootConfigFor(*b.content);
            config.decodePictures = false;
            registerBootScene(b.engine, b.content, config);
        }
        b.engine.loadSceneNow(kBootSceneIndex);
        if (lateWindow) b.engine.setHeadless(false);
        b.frames(30);
        nr::Object* splashObj = b.engine.findByPath("SplashVideo");
        ASSERT_NE(splashObj, nullptr);
        const auto* pic = splashObj->component<nr::LivePicture>();
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->width(), 640);
        EXPECT_EQ(pic->height(), 360);
        int lit = 0;  // the title is fading in by half a second
        for (std::size_t i = 0; i < pic->pixels().size(); i += 4) lit += pic->pixels()[i] > 128;
        EXPECT_GT(lit, 1000);
    }
}
