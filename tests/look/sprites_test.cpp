// The game's interface pictures, registered into the interface's sprite
// registry and drawn into an offscreen window: each stays in its frame in
// its own colour, and an unregistered renderer knows none of them.
#include "look/sprites.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../platform/ui_draw/offscreen.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui_draw/ui_renderer.h"

namespace {

// Draws the game's pictures one at a time on a single image in an offscreen window and judges them
// by the pixels read back. The image is 200 px square around the window's middle, so its frame
// spans x 540 to 740 and y 260 to 460. The names are registered once, before the loop, which then
// only swaps the sprite.
constexpr int kW = 1280, kH = 720;

TEST(GameSprites, EachStaysInItsFrameInItsOwnColour) {
    nr::test::OffscreenWindow window(kW, kH);
    if (!window.ok()) GTEST_SKIP() << "no offscreen video driver here: " << window.error();
    nr::Engine engine;
    engine.addSystem<nr::test::ClearFrame>();
    auto* ui = &engine.addSystem<nr::UiRenderer>(engine, window.window());
    ASSERT_TRUE(ui->ready()) << ui->error();
    const char* names[] = {"countdown_ready", "countdown_go", "star",
                           "nos_bottle",      "lock",         "best_time"};
    // Has to run before the registration below, or the names would already be there.
    for (const char* n : names)
        EXPECT_FALSE(ui->sprites().contains(n)) << n << " is the game's, not the platform's";
    nitro::look::registerGameSprites(ui->sprites());

    nr::Object* canvas = engine.createObject("Canvas");
    canvas->addComponent<nr::Canvas>();
    nr::Object* o = engine.createObject("picture", canvas);
    auto* rt = o->addComponent<nr::RectTransform>();
    // Both anchors in one corner make sizeDelta the picture's full size and the position an offset
    // from that corner.
    rt->anchorMin = rt->anchorMax = glm::vec2(0.f);
    rt->anchoredPosition = {640.f, 360.f};
    rt->sizeDelta = {200.f, 200.f};
    auto* img = o->addComponent<nr::Image>("");
    struct Case {
        const char* sprite;
        char dominant;  // the strongest channel over the picture, or 0
    };
    const Case cases[] = {
        {"countdown_ready", 'r'}, {"countdown_three", 'r'}, {"countdown_two", 'r'},
        {"countdown_one", 0},     {"countdown_go", 'g'},    {"star", 'r'},
        {"star_off", 0},          {"nos_bottle", 'b'},      {"lock", 0},
        {"best_time", 'r'},       {"boost_overlay", 'b'},   {"health_frame", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sprite);
        EXPECT_TRUE(ui->sprites().contains(c.sprite));
        img->setSprite(c.sprite);
        engine.frame(1.f / 60.f);  // the first frame bakes any new lettering size
        // The second frame is the one read back.
        engine.frame(1.f / 60.f);
        const nr::test::Frame f(kW, kH);
        const auto all = f.box([](const nr::test::Pixel& p) { return p.r + p.g + p.b > 0; });
        // The frame plus a few pixels on each side, leaving room for soft edges.
        const auto inside =
            f.box([](const nr::test::Pixel& p) { return p.r + p.g + p.b > 0; }, 537, 257, 744, 464);
        // At least 5% of the frame, more than 2000 pixels, must be lit, so a blank picture fails.
        EXPECT_GT(all.count, 200 * 200 / 20);
        EXPECT_EQ(all.count, inside.count) << "drawn outside its frame";
        if (!c.dominant) continue;
        long sum[3] = {0, 0, 0};
        for (int y = 260; y < 460; ++y)
            for (int x = 540; x < 740; ++x) {
                const auto p = f.at(x, y);
                sum[0] += p.r;
                sum[1] += p.g;
                sum[2] += p.b;
            }
        // Turns the largest sum's index into its letter: sums of 10, 40 and 20 give index 1, 'g'.
        // On a tie the earlier channel wins.
        EXPECT_EQ("rgb"[int(std::max_element(sum, sum + 3) - sum)], c.dominant);
    }
}

}  // namespace
