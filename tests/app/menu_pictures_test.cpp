// The menus as a player sees them: offscreen screenshots of `play` at a fixed
// time, at 1280x720 and 1920x1080, checked region by region (places given as
// fractions of the picture, so one table serves both sizes).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"

namespace {

namespace fs = std::filesystem;

bool offscreenDrawing() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;

    // Over the box (fractions of the picture): the mean colour and the share
    // of pixels that pass a test.
    struct Patch {
        float r = 0, g = 0, b = 0;
        float share = 0;
    };
    template <class Test>
    Patch patch(float x0, float y0, float x1, float y1, Test test) const {
        Patch p;
        int n = 0, hits = 0;
        for (int y = int(y0 * h); y < int(y1 * h); ++y)
            for (int x = int(x0 * w); x < int(x1 * w); ++x) {
                const unsigned char* px = &rgb[std::size_t(3 * (y * w + x))];
                p.r += px[0];
                p.g += px[1];
                p.b += px[2];
                hits += test(px[0], px[1], px[2]) ? 1 : 0;
                ++n;
            }
        if (n == 0) return p;
        p.r /= float(n);
        p.g /= float(n);
        p.b /= float(n);
        p.share = float(hits) / float(n);
        return p;
    }
    Patch patch(float x0, float y0, float x1, float y1) const {
        return patch(x0, y0, x1, y1, [](int, int, int) { return false; });
    }
};

bool orange(int r, int g, int b) {
    return r > 180 && r - b > 100 && g > 60;
}
bool whiteish(int r, int g, int b) {
    return r > 200 && g > 200 && b > 200;
}

// The menu opens by 14 s on a fresh install (the splash included); the
// clicks come after it, the picture at 17 s.
Picture menuShot(const std::string& size, const std::vector<std::string>& clicks,
                 const std::string& tag) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const fs::path dir = fs::temp_directory_path() /
                         ("nr-menu-shot-" + std::to_string(::getpid()) + "-" + name + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream script(dir / "clicks.txt");
        // The consent question comes after the 2.5 s splash (frame 150).
        script << "160 click ConsentDialog/answerConsent(1)\n";
        int frame = 900;
        for (const std::string& c : clicks) script << (frame += 10) << " click " << c << "\n";
    }
    const std::string png = (dir / "shot.png").string();
    std::vector<std::string> args = {"nitrorun", "--data-dir", (dir / "data").string(), "--quiet",
                                     "--size", size, "--screenshot", png, "--at", "17", "play",
                                     // The picture is all this run is for: stop soon after it.
                                     "--max-seconds", "18", "--inject",
                                     (dir / "clicks.txt").string()};
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    nitro::app::run(int(argv.size()), argv.data(), out, err);
    Picture p;
    int n = 0;
    unsigned char* px = stbi_load(png.c_str(), &p.w, &p.h, &n, 3);
    EXPECT_NE(px, nullptr) << err.str();
    if (px) {
        p.rgb.assign(px, px + std::size_t(p.w) * std::size_t(p.h) * 3u);
        stbi_image_free(px);
    }
    fs::remove_all(dir);
    return p;
}

const char* const kSizes[] = {"1280x720", "1920x1080"};

}  // namespace

// Settings: nothing of the main menu shows through the panel, and the chosen
// quality (4, from the device's memory) is lit while the others are grey. The
// main menu shows the coin beside the balance; the first level's card draws
// its track.
TEST(MenuPictures, SettingsOpaqueQualityLitCoinAndTrackCard) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    for (const char* size : kSizes) {
        SCOPED_TRACE(size);
        const Picture menu = menuShot(size, {}, "menu");
        const Picture settings = menuShot(size, {"MainMenu/SettingActive(true)"}, "settings");
        const Picture levels = menuShot(size, {"MainMenu/CurrentPanel(2)"}, "levels");
        ASSERT_FALSE(menu.rgb.empty() || settings.rgb.empty() || levels.rgb.empty());
        // MORE GAMES sits bottom right on the main menu; behind the panel it is gone.
        const float box[] = {1025.f / 1280.f, 632.f / 720.f, 1235.f / 1280.f, 688.f / 720.f};
        EXPECT_GT(menu.patch(box[0], box[1], box[2], box[3], orange).share, 0.4f);
        EXPECT_LT(settings.patch(box[0], box[1], box[2], box[3], orange).share, 0.01f);
        // The top of the QUALITY 1 and QUALITY 4 buttons, above their captions.
        const auto q1 =
            settings.patch(150.f / 1280.f, 144.f / 720.f, 350.f / 1280.f, 152.f / 720.f);
        const auto q4 =
            settings.patch(930.f / 1280.f, 144.f / 720.f, 1130.f / 1280.f, 152.f / 720.f);
        EXPECT_GT(q4.r - q4.b, 100.f) << "QUALITY 4 is lit";
        EXPECT_LT(std::abs(q1.r - q1.b), 40.f) << "QUALITY 1 is grey";
        // The coin left of the balance, top right.
        const auto coin = menu.patch(1038.f / 1280.f, 44.f / 720.f, 1050.f / 1280.f, 56.f / 720.f);
        EXPECT_GT(coin.r, 180.f);
        EXPECT_GT(coin.g, 120.f);
        EXPECT_LT(coin.b, 100.f);
        // Card 1's picture area: white lines on the orange card.
        EXPECT_GT(
            levels.patch(132.f / 1280.f, 172.f / 720.f, 248.f / 1280.f, 238.f / 720.f, whiteish)
                .share,
            0.03f);
    }
}

// The erase question hides the settings and offers NO lit, YES dark.
TEST(MenuPictures, EraseQuestionCoversTheSettings) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    for (const char* size : kSizes) {
        SCOPED_TRACE(size);
        const Picture p =
            menuShot(size, {"MainMenu/SettingActive(true)", "Settings/AskEraseSave"}, "erase");
        ASSERT_FALSE(p.rgb.empty());
        // NO at (800, 430), YES at (480, 430); CLOSE (840, 650) is hidden.
        EXPECT_GT(
            p.patch(700.f / 1280.f, 400.f / 720.f, 760.f / 1280.f, 410.f / 720.f, orange).share,
            0.8f);
        EXPECT_LT(
            p.patch(380.f / 1280.f, 400.f / 720.f, 440.f / 1280.f, 410.f / 720.f, orange).share,
            0.05f);
        EXPECT_LT(
            p.patch(740.f / 1280.f, 630.f / 720.f, 940.f / 1280.f, 670.f / 720.f, orange).share,
            0.01f);
    }
}

// The controls page's TOUCH BUTTONS row lights the stored choice: once OFF is
// clicked it is lit and AUTO (the default, lit before) is dim.
TEST(MenuPictures, TouchButtonsRowLightsItsChoice) {
    if (!offscreenDrawing()) GTEST_SKIP() << "no offscreen video driver here";
    // The tops of AUTO (x 93..183) and OFF (x 297..387), above the captions.
    const float y0 = 477.f / 720.f, y1 = 483.f / 720.f;
    const float autoX[] = {103.f / 1280.f, 173.f / 1280.f},
                offX[] = {307.f / 1280.f, 377.f / 1280.f};
    for (const char* size : kSizes) {
        SCOPED_TRACE(size);
        const Picture off = menuShot(
            size, {"MainMenu/SettingActive(true)", "ShowControls(true)", "TouchButtonsSetting(2)"},
            "off");
        ASSERT_FALSE(off.rgb.empty());
        EXPECT_LT(off.patch(autoX[0], y0, autoX[1], y1, orange).share, 0.05f) << "AUTO dim";
        EXPECT_GT(off.patch(offX[0], y0, offX[1], y1, orange).share, 0.8f) << "OFF lit";
    }
}
