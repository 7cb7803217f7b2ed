// The interface drawn into an offscreen window and read back: texts land in
// their rectangles with their runs' colours and sizes, fills cover what their
// amount says, code-drawn pictures stay in their frames, and a click fed
// through nr::Input presses the widget drawn under it.
#include "platform/ui_draw/ui_renderer.h"

#include <gtest/gtest.h>

#include <memory>

#include "offscreen.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/input/recorder.h"
#include "platform/input/script_player.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/interaction.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"

namespace nr {
namespace {

constexpr int kW = 1280, kH = 720;  // the canvas's reference size: a canvas unit is a pixel

class UiDrawTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { window_ = new test::OffscreenWindow(kW, kH); }
    static void TearDownTestSuite() {
        delete window_;
        window_ = nullptr;
    }

    void SetUp() override {
        if (!window_->ok()) GTEST_SKIP() << "no offscreen video driver here: " << window_->error();
        input = &engine.addSystem<Input>(engine.time());
        input->setClickAction([this](std::string_view path) { return clickButton(engine, path); });
        input->setSlideAction(
            [this](std::string_view path, float v) { return setSlider(engine, path, v); });
        engine.addSystem<test::ClearFrame>();
        ui = &engine.addSystem<UiRenderer>(engine, window_->window());
        ASSERT_TRUE(ui->ready()) << ui->error();
        canvas = engine.createObject("Canvas");
        canvas->addComponent<Canvas>();
    }

    // An element centred at a canvas point (origin bottom-left, y up).
    Object* element(const std::string& name, glm::vec2 centre, glm::vec2 size,
                    Object* parent = nullptr) {
        Object* o = engine.createObject(name, parent ? parent : canvas);
        auto* rt = o->addComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = glm::vec2(0.f);
        rt->anchoredPosition = centre;
        rt->sizeDelta = size;
        return o;
    }

    test::Frame frame() {
        engine.frame(1.f / 60.f);
        return test::Frame(kW, kH);
    }

    // Mouse events in drawable pixels, as the window's event pump sends them.
    void mouse(glm::vec2 p, int button = -1, bool down = false) {
        input->push(MouseEvent{p, button, down});
    }

    static test::OffscreenWindow* window_;
    Engine engine;
    Input* input = nullptr;
    UiRenderer* ui = nullptr;
    Object* canvas = nullptr;
};

test::OffscreenWindow* UiDrawTest::window_ = nullptr;

auto lit = [](const test::Pixel& p) { return p.lit(); };

TEST_F(UiDrawTest, TextLandsInItsRectangleWhereItsAlignmentPutsIt) {
    // The label's rectangle on screen: x 200..600, y 180..260.
    Object* o = element("label", {400.f, 500.f}, {400.f, 80.f});
    auto* t = o->addComponent<Text>("HHHH");
    t->setFontSize(40.f);

    struct Case {
        TextAlignment alignment;
        int left, right, top, bottom;  // where the lit box must be, within 8 px (-1: not checked)
    };
    const Case cases[] = {
        {TextAlignment::UpperLeft, 200, -1, 190, -1},
        {TextAlignment::MiddleCenter, -1, -1, -1, -1},
        {TextAlignment::LowerRight, -1, 600, -1, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.alignment));
        t->alignment = c.alignment;
        const test::Frame f = frame();
        const auto all = f.box(lit);
        const auto inside = f.box(lit, 198, 178, 603, 263);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.count, inside.count) << "text drawn outside its rectangle";
        EXPECT_GT(all.maxY - all.minY, 20);  // cap height of a 40 px font
        if (c.left >= 0) {
            EXPECT_NEAR(all.minX, c.left, 8);
        }
        if (c.right >= 0) {
            EXPECT_NEAR(all.maxX, c.right, 8);
        }
        if (c.top >= 0) {
            EXPECT_NEAR(all.minY, c.top, 8);
        }
        if (c.bottom >= 0) {
            EXPECT_NEAR(all.maxY, c.bottom, 8);
        }
        if (c.alignment == TextAlignment::MiddleCenter) {
            EXPECT_NEAR((all.minX + all.maxX) / 2, 400, 4);
            EXPECT_NEAR((all.minY + all.maxY) / 2, 220, 6);
        }
    }
}

TEST_F(UiDrawTest, RichTextRunsKeepTheirColourSizeAndBoldOnOneBaseline) {
    Object* o = element("label", {640.f, 360.f}, {900.f, 120.f});
    auto* t = o->addComponent<Text>(
        "<color=#00ff00>H</color> <size=60><color=red>H</color></size> <b>MMMM</b>");
    t->setFontSize(20.f);
    t->alignment = TextAlignment::MiddleLeft;
    Object* plain = element("plain", {640.f, 160.f}, {900.f, 120.f});
    plain->addComponent<Text>("MMMM")->setFontSize(20.f);
    plain->component<Text>()->alignment = TextAlignment::MiddleLeft;

    const test::Frame f = frame();
    const auto green =
        f.box([](const test::Pixel& p) { return p.g > 180 && p.r < 80 && p.b < 80; });
    const auto red = f.box([](const test::Pixel& p) { return p.red(); });
    ASSERT_FALSE(green.empty());
    ASSERT_FALSE(red.empty());
    EXPECT_LT(green.maxX, red.minX);  // runs in order
    EXPECT_NEAR(double(red.maxY - red.minY) / double(green.maxY - green.minY), 3.0, 0.35);
    EXPECT_NEAR(red.maxY, green.maxY, 1);  // one baseline

    // Bold letters are wider than the same letters plain.
    const auto boldBox =
        f.box([](const test::Pixel& p) { return p.white(); }, red.maxX + 1, 300, kW, 420);
    const auto plainBox = f.box([](const test::Pixel& p) { return p.white(); }, 0, 500, kW, 620);
    ASSERT_FALSE(boldBox.empty());
    ASSERT_FALSE(plainBox.empty());
    EXPECT_GT(boldBox.maxX - boldBox.minX, (plainBox.maxX - plainBox.minX) * 21 / 20);
}

TEST_F(UiDrawTest, FillAmountHalfCoversHalfThePictureTheWayItsMethodFills) {
    // A plain white picture, screen x 540..740, y 260..460.
    Object* o = element("bar", {640.f, 360.f}, {200.f, 200.f});
    auto* img = o->addComponent<Image>("");
    img->type = ImageType::Filled;

    struct Case {
        FillMethod method;
        int origin;
        bool clockwise;
        glm::ivec2 litPoint, darkPoint;  // screen points on either side of the fill's edge
    };
    const Case cases[] = {
        {FillMethod::Horizontal, 0, true, {560, 360}, {720, 360}},
        {FillMethod::Horizontal, 1, true, {720, 360}, {560, 360}},
        {FillMethod::Vertical, 0, true, {640, 440}, {640, 280}},
        {FillMethod::Radial360,
         0,
         true,
         {560, 360},
         {720, 360}},  // from the bottom, clockwise: the left half
        {FillMethod::Radial360,
         0,
         false,
         {720, 360},
         {560, 360}},  // counter-clockwise: the right half
        {FillMethod::Radial180, 0, true, {560, 300}, {720, 300}},
        {FillMethod::Radial90,
         0,
         true,
         {560, 280},
         {720, 440}},  // from the bottom-left corner: above the diagonal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << int(c.method) << " origin " << c.origin
                                        << " cw " << c.clockwise);
        img->fillMethod = c.method;
        img->fillOrigin = c.origin;
        img->fillClockwise = c.clockwise;
        img->setFillAmount(0.5f);
        const test::Frame f = frame();
        const auto box = f.box(lit);
        EXPECT_NEAR(double(box.count) / (200.0 * 200.0), 0.5, 0.02);
        EXPECT_TRUE(f.at(c.litPoint.x, c.litPoint.y).white());
        EXPECT_FALSE(f.at(c.darkPoint.x, c.darkPoint.y).lit());
    }
    img->setFillAmount(0.f);
    EXPECT_TRUE(frame().box(lit).empty());
    img->setFillAmount(1.f);
    EXPECT_NEAR(frame().box(lit).count, 200 * 200, 400);
}

TEST_F(UiDrawTest, PicturesDrawnByCodeStayInTheirFramesInTheirColours) {
    Object* o = element("picture", {640.f, 360.f}, {200.f, 200.f});
    auto* img = o->addComponent<Image>("");
    struct Case {
        const char* sprite;
        char dominant;  // the strongest channel over the picture, or 0
    };
    // The generic widget pictures; the game's own are tested with the game's pictures (tests/look).
    const Case cases[] = {
        {"bar_back", 0}, {"button", 'r'},  {"button_round", 0},
        {"panel", 'b'},  {"warning", 'r'}, {"bar_fill", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sprite);
        EXPECT_TRUE(ui->sprites().contains(c.sprite));
        img->setSprite(c.sprite);
        frame();  // the first frame bakes any new lettering size
        const test::Frame f = frame();
        const auto all = f.box([](const test::Pixel& p) { return p.r + p.g + p.b > 0; });
        const auto inside =
            f.box([](const test::Pixel& p) { return p.r + p.g + p.b > 0; }, 537, 257, 744, 464);
        EXPECT_GT(all.count, 200 * 200 / 20);
        EXPECT_EQ(all.count, inside.count) << "drawn outside its frame";
        if (c.dominant) {
            long sum[3] = {0, 0, 0};
            for (int y = 260; y < 460; ++y)
                for (int x = 540; x < 740; ++x) {
                    const auto p = f.at(x, y);
                    sum[0] += p.r;
                    sum[1] += p.g;
                    sum[2] += p.b;
                }
            const int strongest = int(std::max_element(sum, sum + 3) - sum);
            EXPECT_EQ("rgb"[strongest], c.dominant);
        }
    }
}

TEST_F(UiDrawTest, ACanvasSortedHigherAndALaterSiblingDrawOnTop) {
    Object* under = element("under", {640.f, 360.f}, {200.f, 200.f});
    under->addComponent<Image>("")->setColor({0.f, 1.f, 0.f, 1.f});
    Object* over = element("over", {640.f, 360.f}, {100.f, 100.f});
    over->addComponent<Image>("")->setColor({0.f, 0.f, 1.f, 1.f});
    Object* top = engine.createObject("Overlay");
    top->addComponent<Canvas>()->sortOrder =
        -1;  // below the first canvas, though later in the scene
    element("cover", {640.f, 360.f}, {400.f, 400.f}, top)
        ->addComponent<Image>("")
        ->setColor({1.f, 0.f, 0.f, 1.f});

    const test::Frame f = frame();
    EXPECT_GT(f.at(640, 360).b, 200);  // the later sibling over the earlier
    EXPECT_GT(f.at(560, 360).g, 200);  // the first canvas over the lower-sorted one
    EXPECT_GT(f.at(460, 360).r, 200);  // where only the lower canvas draws
}

TEST_F(UiDrawTest, AClickThroughTheInputQueuePressesTheWidgetDrawnUnderIt) {
    int clicks = 0;
    // Screen centre (960, 540).
    Object* b = element("StartTheGame", {960.f, 180.f}, {200.f, 80.f});
    b->addComponent<Image>("button");
    b->addComponent<Button>()->onClick.addListener([&] { ++clicks; });
    // Screen centre (320, 540): shown, but not taking input.
    Object* g = element("Locked", {320.f, 180.f}, {200.f, 80.f});
    g->addComponent<Image>("button");
    auto* locked = g->addComponent<Button>();
    locked->setInteractable(false);
    locked->onClick.addListener([&] { clicks += 100; });
    // Screen centre (640, 200).
    Object* tg = element("Sound", {640.f, 520.f}, {220.f, 56.f});
    tg->addComponent<Image>("toggle");
    auto* toggle = tg->addComponent<Toggle>();

    std::vector<std::string> applied;
    InputHook hook = input->addListener([&](std::int64_t, const InputEvent& e) {
        if (const auto* c = std::get_if<ClickEvent>(&e)) applied.push_back(c->path);
    });

    const test::Frame idle = frame();
    const test::Pixel normal = idle.at(960, 540), greyed = idle.at(320, 540);
    EXPECT_GT(normal.r, normal.b + 100);           // the button's orange
    EXPECT_LT(std::abs(greyed.r - greyed.b), 60);  // greyed out
    EXPECT_LT(greyed.r, normal.r);

    auto tap = [&](glm::vec2 down, glm::vec2 up) {
        mouse(down);
        mouse(down, 0, true);
        frame();
        mouse(up);
        mouse(up, 0, false);
        frame();  // the tap goes into the queue...
        frame();  // ...and is applied as a click
    };
    mouse({960.f, 540.f});
    mouse({960.f, 540.f}, 0, true);
    const test::Pixel held = frame().at(960, 540);
    EXPECT_LT(held.r, normal.r);  // the pressed look while held
    EXPECT_EQ(ui->objectAt({960.f, 540.f}), b);
    EXPECT_EQ(ui->heldObjects(), std::vector<Object*>{b});  // what the game's hold buttons follow
    mouse({960.f, 540.f}, 0, false);
    frame();
    frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(applied, std::vector<std::string>{"Canvas/StartTheGame"});

    tap({320.f, 540.f}, {320.f, 540.f});  // not interactable
    tap({100.f, 100.f}, {100.f, 100.f});  // nothing there
    tap({960.f, 540.f}, {600.f, 540.f});  // released elsewhere: no tap
    EXPECT_EQ(clicks, 1);

    tap({640.f, 200.f}, {640.f, 200.f});
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(applied.back(), "Canvas/Sound");
}

TEST_F(UiDrawTest, PressingASliderDragsItsValue) {
    // Screen x 440..840 at y 360.
    Object* o = element("volume", {640.f, 360.f}, {400.f, 40.f});
    o->addComponent<Image>("slider");
    auto* slider = o->addComponent<Slider>();
    std::vector<float> changes;
    slider->onValueChanged.addListener([&](float v) { changes.push_back(v); });

    // A drag goes through the input queue as a slide (a recording repeats
    // it): its value lands the frame after, as a tap's click does.
    mouse({540.f, 360.f});
    mouse({540.f, 360.f}, 0, true);
    frame();
    frame();
    EXPECT_NEAR(slider->value(), 0.25f, 0.01f);
    mouse({740.f, 360.f});
    frame();
    frame();
    EXPECT_NEAR(slider->value(), 0.75f, 0.01f);
    mouse({740.f, 360.f}, 0, false);
    frame();
    mouse({840.f, 360.f});
    frame();
    EXPECT_NEAR(slider->value(), 0.75f, 0.01f);  // let go: the mouse moves alone
    EXPECT_EQ(changes.size(), 2u);

    // The handle is drawn where the value is.
    const test::Frame f = frame();
    EXPECT_TRUE(f.at(740, 360).white());
    EXPECT_FALSE(f.at(840 - 30, 360).white());
}

// A window run's tap is recorded twice over: as the touches and as the click
// they made. Played back, the click presses the button once and the touches
// press nothing, drawn or not; a script injected on top of a run has no such
// clicks, and its touches press what they touch.
TEST_F(UiDrawTest, ARecordingsTouchesPressNothingAgainWhileAnInjectedScriptsDo) {
    int clicks = 0;
    Object* b = element("StartTheGame", {960.f, 180.f}, {200.f, 80.f});  // screen (960, 540)
    b->addComponent<Image>("button");
    b->addComponent<Button>()->onClick.addListener([&] { ++clicks; });
    Object* o = element("volume", {640.f, 600.f}, {400.f, 40.f});  // screen x 440..840, y 120
    o->addComponent<Image>("slider");
    auto* slider = o->addComponent<Slider>();

    struct Case {
        const char* name;
        bool replaying;
        std::string script;
        int clicks;
    };
    const Case cases[] = {
        {"recorded tap", true,
         "2 touch 960 540 down\n4 touch 960 540 up\n5 click StartTheGame\n"
         "8 touch 540 120 down\n9 touch 740 120 move\n10 touch 740 120 up\n",
         1},
        {"injected tap", false, "2 touch 960 540 down\n4 touch 960 540 up\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        slider->setValueWithoutNotify(0.f);
        const ScriptParse p = InputScript::parse(c.script, c.name);
        ASSERT_TRUE(p.ok());
        std::vector<ScriptEvent> events = p.events;
        const std::int64_t start = engine.time().frameCount();
        for (ScriptEvent& e : events) e.frame += start;
        input->setReplaying(c.replaying);
        auto& player = engine.addSystem<ScriptPlayer>(*input, std::move(events));
        for (int f = 0; f < 14; ++f) frame();
        player.stop();
        EXPECT_EQ(clicks, c.clicks);
        if (c.replaying) {
            EXPECT_EQ(slider->value(), 0.f) << "a replayed touch dragged the slider";
        }
        EXPECT_TRUE(ui->heldObjects().empty());
    }
    input->setReplaying(false);
}

// A slider dragged in a window is recorded as the values the drag set, so a
// replay (whose touches press nothing) sets them again, in the same frames,
// to the same bits; a slide naming no slider is reported as missed.
TEST_F(UiDrawTest, ASliderDragIsRecordedAsItsValuesAndAReplaySetsThem) {
    Object* o = element("sensitivity", {640.f, 360.f}, {400.f, 40.f});  // screen x 440..840
    o->addComponent<Image>("slider");
    auto* slider = o->addComponent<Slider>();
    slider->setMinValue(0.1f);
    slider->setMaxValue(2.f);
    struct Seen {
        std::int64_t frame;
        float value;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> live, replayed;
    std::vector<Seen>* seen = &live;
    slider->onValueChanged.addListener([&](float v) {
        seen->push_back({engine.time().frameCount(), v});
    });

    auto& rec = engine.addSystem<Recorder>(*input);
    rec.openInMemory();
    const std::int64_t start = engine.time().frameCount();
    mouse({517.f, 360.f});
    mouse({517.f, 360.f}, 0, true);
    frame();
    for (float x : {603.f, 603.f, 731.f}) {
        mouse({x, 360.f});
        frame();
    }
    mouse({731.f, 360.f}, 0, false);
    frame();
    frame();
    const std::string text = rec.text();
    ASSERT_EQ(live.size(), 3u) << text;  // one change a value, none while it holds still
    EXPECT_NE(text.find(" slide "), std::string::npos) << text;

    slider->setValueWithoutNotify(1.f);
    seen = &replayed;
    ScriptParse p = InputScript::parse("0 slide 0.5 Canvas/nothing\n" + text, "recorded");
    ASSERT_TRUE(p.ok()) << p.error->message;
    std::vector<ScriptEvent> events;
    for (ScriptEvent e : p.events)
        if (!std::holds_alternative<TouchEvent>(e.event) &&
            !std::holds_alternative<MouseEvent>(e.event))
            events.push_back(e);
    const std::int64_t offset = engine.time().frameCount() - start;
    for (ScriptEvent& e : events) e.frame += offset;
    input->setReplaying(true);
    auto& player = engine.addSystem<ScriptPlayer>(*input, std::move(events));
    for (int f = 0; f < 8; ++f) frame();
    player.stop();
    input->setReplaying(false);
    ASSERT_EQ(replayed.size(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(replayed[i].frame - offset, live[i].frame);
        EXPECT_EQ(replayed[i].value, live[i].value);  // bit for bit
    }
    EXPECT_EQ(slider->value(), live.back().value);
    ASSERT_FALSE(input->missedClicks().empty());
    EXPECT_EQ(input->missedClicks().back().path, "Canvas/nothing");
}

TEST_F(UiDrawTest, NoticesShowOverEverythingAtTheTopOnce) {
    element("cover", {640.f, 360.f}, {1280.f, 720.f})
        ->addComponent<Image>("")
        ->setColor({0.f, 0.f, 1.f, 1.f});
    ui->showNotice("Progress will not be kept: the data folder is read-only");
    ui->showNotice("Progress will not be kept: the data folder is read-only");
    EXPECT_EQ(ui->notices().size(), 1u);
    const test::Frame f = frame();
    const auto yellow =
        f.box([](const test::Pixel& p) { return p.r > 180 && p.g > 130 && p.b < 100; });
    ASSERT_FALSE(yellow.empty());
    EXPECT_LT(yellow.maxY, 40);
    EXPECT_GT(yellow.maxX - yellow.minX, 300);
    ui->clearNotices();
    EXPECT_TRUE(frame()
                    .box([](const test::Pixel& p) { return p.r > 180 && p.g > 130 && p.b < 100; })
                    .empty());
}

}  // namespace
}  // namespace nr
