// Widgets: sliders, toggles and groups, images, texts, widget events, and
// the trace of panels shown and hidden.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/trace.h"
#include "platform/ui/image.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/slider.h"
#include "platform/ui/sprite_registry.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"
#include "platform/ui/traced_panel.h"
#include "platform/ui/widget_event.h"

namespace nr {
namespace {

// The set of listeners is fixed when the event is raised. The first one empties the list and adds
// another while it is itself running, yet "second" is still called for 7 and "added" has to wait
// for the next raise.
TEST(WidgetEvent, ListenersPresentWhenRaisedRunOnceWhateverTheyDo) {
    WidgetEvent<int> ev;
    std::vector<std::string> calls;
    ev.addListener([&](int v) {
        calls.push_back("first " + std::to_string(v));
        ev.removeAllListeners();
        ev.addListener([&](int) { calls.push_back("added"); });
    });
    ev.addListener([&](int v) { calls.push_back("second " + std::to_string(v)); });
    ev.invoke(7);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 7", "second 7"}));
    // By now the list holds just the listener that was added during the first raise.
    ev.invoke(8);
    EXPECT_EQ(calls.back(), "added");
}

// The steps build on each other: each check relies on the value and range left by the lines before
// it.
TEST(Slider, ClampsAndReportsEveryChange) {
    Engine engine;
    auto* s = engine.createObject("sensitivity")->addComponent<Slider>();
    std::vector<float> seen;
    s->onValueChanged.addListener([&](float v) { seen.push_back(v); });

    s->setValue(0.25f);
    s->setValue(0.25f);  // no change, no event
    // Above the default maximum, so it is stored and reported as 1.
    s->setValue(3.f);
    // NaN compares false with both ends of the range, so a plain clamp could not be relied on to
    // bring it back inside.
    s->setValue(std::numeric_limits<float>::quiet_NaN());  // ignored
    // The value changes but listeners are not told, which is why 0.5 is missing from the list
    // below.
    s->setValueWithoutNotify(0.5f);
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 1.f}));
    EXPECT_EQ(s->value(), 0.5f);

    // Narrowing the range pulls 0.5 down to 0.4, and this change does reach the listeners.
    s->setMaxValue(0.4f);  // the value follows the new range
    EXPECT_EQ(s->value(), 0.4f);
    EXPECT_EQ(seen.back(), 0.4f);

    s->setMinValue(0.f);
    s->setMaxValue(10.f);
    s->setWholeNumbers(true);
    s->setValue(2.6f);
    EXPECT_EQ(s->value(), 3.f);
    EXPECT_FLOAT_EQ(s->normalizedValue(), 0.3f);
    // The normalised value is held to 1 at most, which is the maximum of 10.
    s->setNormalizedValue(2.f);
    EXPECT_EQ(s->value(), 10.f);

    // A pointer along a 200-unit track from x = 100.
    const Rect track{{100.f, 0.f}, {200.f, 20.f}};
    EXPECT_EQ(s->valueAt({150.f, 10.f}, track), 3.f);  // 2.5 rounds to a whole 3
    // Left of the track the position would be below zero, so it is held at the minimum.
    EXPECT_EQ(s->valueAt({-50.f, 10.f}, track), 0.f);
    s->direction = SliderDirection::RightToLeft;
    // 20 of 200 units along is 0.1; reversed that is 0.9, or 9 on a range of 10.
    EXPECT_EQ(s->valueAt({120.f, 10.f}, track), 9.f);
}

// A group is a component of its own that toggles join and leave. The tests follow two toggles
// through a switch, a tap on the one that is on, and leaving the group.
TEST(Toggle, GroupKeepsAtMostOneOn) {
    Engine engine;
    Object* panel = engine.createObject("settings");
    auto* group = panel->addComponent<ToggleGroup>();
    auto* buttons = engine.createObject("ButtonMode", panel)->addComponent<Toggle>();
    auto* accel = engine.createObject("AccelMode", panel)->addComponent<Toggle>();
    std::vector<std::string> log;
    buttons->onValueChanged.addListener(
        [&](bool on) { log.push_back(on ? "buttons on" : "buttons off"); });
    accel->onValueChanged.addListener(
        [&](bool on) { log.push_back(on ? "accel on" : "accel off"); });
    // Joining while off raises no event: the log checked below starts with the first switch.
    buttons->setGroup(group);
    accel->setGroup(group);

    buttons->setIsOn(true);
    accel->setIsOn(true);  // turns the other off first
    // The "off" comes before the "on", so a listener that applies the new mode runs after the old
    // one has been reported off.
    EXPECT_EQ(log, (std::vector<std::string>{"buttons on", "buttons off", "accel on"}));
    EXPECT_FALSE(buttons->isOn());

    // A tap cannot switch off the group's only toggle that is on...
    EXPECT_TRUE(accel->press());
    EXPECT_TRUE(accel->isOn());
    // ...unless the group allows it.
    group->allowSwitchOff = true;
    EXPECT_TRUE(accel->press());
    EXPECT_FALSE(accel->isOn());
    EXPECT_FALSE(group->anyOn());

    // Outside a group a tap flips it; not interactable, it takes no tap.
    accel->setGroup(nullptr);
    EXPECT_TRUE(accel->press());
    EXPECT_TRUE(accel->isOn());
    accel->setInteractable(false);
    EXPECT_FALSE(accel->press());
    EXPECT_TRUE(accel->isOn());
    // Leaving with a null group also took accel off the group's own list.
    EXPECT_EQ(group->toggles(), (std::vector<Toggle*>{buttons}));
}

// Uses a size registered by hand, so no picture has to be loaded.
TEST(Image, FillStaysInRangeAndNativeSizeComesFromTheRegistry) {
    Engine engine;
    auto& sprites = engine.addSystem<SpriteRegistry>();
    sprites.setSize("count_3", {256.f, 128.f});
    Object* o = engine.createObject("readyRaceImage");
    auto* rt = o->addComponent<RectTransform>();
    // Stretching sets the anchors apart, so the check further down can show that the native size
    // brings them together again.
    rt->stretchToParent();
    auto* img = o->addComponent<Image>("count_3");

    // Values outside 0 to 1 go to the nearer end, and NaN counts as empty.
    for (auto [in, out] : std::vector<std::pair<float, float>>{
             {0.5f, 0.5f}, {-0.2f, 0.f}, {1.7f, 1.f}, {std::nanf(""), 0.f}}) {
        img->setFillAmount(in);
        EXPECT_EQ(img->fillAmount(), out) << in;
    }

    EXPECT_TRUE(img->setNativeSize());
    // With both anchors on one point the size delta is the size itself; on a stretched rectangle
    // it would be added to the parent's.
    EXPECT_EQ(rt->anchorMax, rt->anchorMin);
    EXPECT_EQ(rt->sizeDelta, glm::vec2(256.f, 128.f));

    // A sprite without a registered size makes the call fail and leaves the rectangle as it was.
    img->setSprite("missing");
    EXPECT_FALSE(img->setNativeSize());
    EXPECT_EQ(rt->sizeDelta, glm::vec2(256.f, 128.f));
    // The registry knows this sprite, but the object was given no RectTransform to resize.
    auto* bare = engine.createObject("bare")->addComponent<Image>("count_3");
    EXPECT_FALSE(bare->setNativeSize(sprites));
}

TEST(Text, RunsFollowTheTextAndItsStyle) {
    Engine engine;
    auto* t = engine.createObject("timerText")->addComponent<Text>("<b>01</b>:02");
    // Set after the text, so the runs must take up the new size without the text being set again.
    t->setFontSize(30.f);
    ASSERT_EQ(t->runs().size(), 2u);
    EXPECT_TRUE(t->runs()[0].bold);
    EXPECT_EQ(t->runs()[1].size, 30.f);
    EXPECT_EQ(t->plainText(), "01:02");

    t->setText("+3");
    EXPECT_EQ(t->plainText(), "+3");
    t->setText("<b>x</b>");
    // With rich text off the tags are ordinary characters, even in text that was set before the
    // switch.
    t->setRichText(false);
    EXPECT_EQ(t->plainText(), "<b>x</b>");
}

// Turns each trace record into a short string, so a test can compare whole sequences of events in
// order.
class TracedPanelTest : public ::testing::Test {
  protected:
    TracedPanelTest() {
        trace.setListener([this](const nlohmann::json& j) {
            // Scene records are noted by name alone; the others are read together with their path.
            if (j["ev"] == "scene")
                events.push_back("scene");
            else
                events.push_back(j["ev"].get<std::string>() + " " + j["path"].get<std::string>());
        });
        engine.setTrace(&trace);
    }
    Engine engine;
    Trace trace;
    std::vector<std::string> events;
};

TEST_F(TracedPanelTest, WritesShowAndHideWithThePath) {
    // The function builds the scene afresh on each load, so the second load below starts from the
    // same state: gp_1 shown and the pause panel hidden.
    engine.registerScene(2, [](Engine& e) {
        Object* canvas = e.createObject("Canvas");
        Object* hud = e.createObject("HUD", canvas);
        e.createObject("gp_1", hud)->addComponent<TracedPanel>();
        Object* pause = e.createObject("pause_dailoug", canvas);
        pause->addComponent<TracedPanel>();
        pause->setActive(false);
    });
    engine.loadSceneNow(2);
    // The pause panel is switched off while the scene is being built, so it writes neither a show
    // nor a hide.
    EXPECT_EQ(events, (std::vector<std::string>{"scene", "activate Canvas/HUD/gp_1"}));

    events.clear();
    engine.findByPath("Canvas/pause_dailoug")->setActive(true);
    // HUD has no TracedPanel, so the record carries the path of gp_1, the traced panel inside it.
    engine.findByPath("Canvas/HUD")->setActive(false);  // hides gp_1 with it
    engine.findByPath("Canvas/pause_dailoug")->setActive(false);
    EXPECT_EQ(events, (std::vector<std::string>{"activate Canvas/pause_dailoug",
                                                "deactivate Canvas/HUD/gp_1",
                                                "deactivate Canvas/pause_dailoug"}));

    // Destroyed with the scene: only the new scene's state follows.
    events.clear();
    // gp_1 has to be showing when the scene is replaced, or there would be no hide that could
    // wrongly appear in the list.
    engine.findByPath("Canvas/HUD")->setActive(true);
    events.clear();
    engine.loadSceneNow(2);
    EXPECT_EQ(events, (std::vector<std::string>{"scene", "activate Canvas/HUD/gp_1"}));

    // Without a trace nothing is written and nothing fails.
    engine.setTrace(nullptr);
    events.clear();
    // With a trace set this would record gp_1 as hidden, as it did above.
    engine.findByPath("Canvas/HUD")->setActive(false);
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace nr
