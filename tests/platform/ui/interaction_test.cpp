// Clicking interface buttons by path, hit tests and taps.
#include "platform/ui/interaction.h"

#include <gtest/gtest.h>

#include "platform/ui/canvas.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/toggle.h"

namespace nr {
namespace {

class InteractionTest : public ::testing::Test {
  protected:
    InteractionTest() {
        canvas = engine.createObject("Canvas");
        canvas->addComponent<Canvas>();
    }

    // A button that counts its clicks in presses[name].
    Button* button(const char* name, Object* parent, glm::vec2 centre = {640.f, 360.f},
                   glm::vec2 size = {100.f, 100.f}) {
        Object* o = engine.createObject(name, parent);
        auto* rt = o->addComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = glm::vec2(0.f);
        rt->anchoredPosition = centre;
        rt->sizeDelta = size;
        auto* b = o->addComponent<Button>();
        const std::string key = o->path();
        b->onClick.addListener([this, key] { ++presses[key]; });
        return b;
    }

    Engine engine;
    Object* canvas;
    std::map<std::string, int> presses;
    const glm::vec2 screen{1280.f, 720.f};
};

TEST(PathSuffix, MatchesWholeTrailingNamesOnly) {
    struct Case {
        const char* path;
        const char* suffix;
        bool matches;
    } cases[] = {
        {"Canvas/HUD/gp_1", "gp_1", true},
        {"Canvas/HUD/gp_1", "HUD/gp_1", true},
        {"Canvas/HUD/gp_1", "Canvas/HUD/gp_1", true},
        {"Canvas/HUD/gp_1", "p_1", false},
        {"Canvas/HUD/gp_1", "UD/gp_1", false},
        {"Canvas/HUD/gp_1", "HUD", false},
        {"Canvas/HUD/gp_1", "", false},
        {"Canvas/HUD/gp_1", "X/Canvas/HUD/gp_1", false},
        {"currentLevel(4)", "currentLevel(4)", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathEndsWith(c.path, c.suffix), c.matches) << c.path << " / " << c.suffix;
}

TEST_F(InteractionTest, ClickPressesTheFirstButtonThatTakesInput) {
    Object* dialog = engine.createObject("pause_dailoug", canvas);
    Object* hud = engine.createObject("HUD", canvas);
    Button* hidden = button("resume_game_play", dialog);
    button("resume_game_play", hud);
    dialog->setActive(false);

    EXPECT_TRUE(clickButton(engine, "resume_game_play"));
    EXPECT_EQ(presses["Canvas/pause_dailoug/resume_game_play"], 0);
    EXPECT_EQ(presses["Canvas/HUD/resume_game_play"], 1);

    // Once both take input, the first in scene order wins, alone.
    dialog->setActive(true);
    EXPECT_TRUE(clickButton(engine, "resume_game_play"));
    EXPECT_EQ(presses["Canvas/pause_dailoug/resume_game_play"], 1);
    EXPECT_EQ(presses["Canvas/HUD/resume_game_play"], 1);

    // Not interactable, or the component switched off: skipped.
    hidden->setInteractable(false);
    EXPECT_TRUE(clickButton(engine, "resume_game_play"));
    EXPECT_EQ(presses["Canvas/HUD/resume_game_play"], 2);
    hidden->setInteractable(true);
    hidden->setEnabled(false);
    EXPECT_FALSE(clickButton(engine, "pause_dailoug/resume_game_play"));
    EXPECT_TRUE(clickButton(engine, "HUD/resume_game_play"));
    EXPECT_EQ(presses["Canvas/HUD/resume_game_play"], 3);

    // A partial name is no match.
    EXPECT_FALSE(clickButton(engine, "game_play"));
    EXPECT_FALSE(clickButton(engine, ""));
    EXPECT_EQ(presses["Canvas/HUD/resume_game_play"], 3);
}

TEST_F(InteractionTest, ClickTapsToggles) {
    Object* o = engine.createObject("audio", canvas);
    auto* t = o->addComponent<Toggle>();
    EXPECT_TRUE(clickButton(engine, "audio"));
    EXPECT_TRUE(t->isOn());
    EXPECT_TRUE(clickButton(engine, "Canvas/audio"));
    EXPECT_FALSE(t->isOn());
}

TEST_F(InteractionTest, HitTestFindsTheTopMostButton) {
    Button* under = button("under", canvas, {640.f, 360.f}, {200.f, 200.f});
    Button* over = button("over", canvas, {700.f, 360.f}, {100.f, 100.f});
    // Screen points: top-left origin, y down; the canvas centre is (640, 360).
    EXPECT_EQ(buttonAt(engine, {700.f, 360.f}, screen), over);
    EXPECT_EQ(buttonAt(engine, {560.f, 360.f}, screen), under);
    EXPECT_EQ(buttonAt(engine, {100.f, 100.f}, screen), nullptr);
    // y is flipped: a button near the bottom of the canvas is near the bottom of the screen.
    Button* low = button("low", canvas, {100.f, 50.f}, {50.f, 50.f});
    EXPECT_EQ(buttonAt(engine, {100.f, 670.f}, screen), low);
    EXPECT_EQ(buttonAt(engine, {100.f, 50.f}, screen), nullptr);

    // A greyed-out button still covers what is under it; a hidden one does not.
    over->setInteractable(false);
    EXPECT_EQ(buttonAt(engine, {700.f, 360.f}, screen), over);
    over->object().setActive(false);
    EXPECT_EQ(buttonAt(engine, {700.f, 360.f}, screen), under);

    // A canvas later in scene order but with a lower sort order draws below;
    // with a higher one it draws on top.
    Object* front = engine.createObject("Front");
    front->addComponent<Canvas>()->sortOrder = -1;
    Button* behind = button("behind", front, {640.f, 360.f}, {300.f, 300.f});
    EXPECT_EQ(buttonAt(engine, {640.f, 360.f}, screen), under);
    front->component<Canvas>()->sortOrder = 1;
    EXPECT_EQ(buttonAt(engine, {640.f, 360.f}, screen), behind);

    // On a screen twice the reference size the same layout answers the same.
    EXPECT_EQ(buttonAt(engine, {2 * 100.f, 2 * 670.f}, {2560.f, 1440.f}), low);
}

TEST_F(InteractionTest, TapNeedsDownAndUpOnTheSameButton) {
    Button* a = button("a", canvas, {300.f, 360.f});
    Button* b = button("b", canvas, {900.f, 360.f});
    TapTracker taps(engine);

    taps.pointerDown(0, {300.f, 360.f}, screen);
    EXPECT_EQ(taps.pointerUp(0, {310.f, 350.f}, screen), a);

    taps.pointerDown(0, {300.f, 360.f}, screen);
    EXPECT_EQ(taps.pointerUp(0, {900.f, 360.f}, screen), nullptr);  // slid off onto b

    taps.pointerDown(1, {900.f, 360.f}, screen);
    b->setInteractable(false);
    EXPECT_EQ(taps.pointerUp(1, {900.f, 360.f}, screen), nullptr);

    taps.pointerDown(2, {300.f, 360.f}, screen);
    engine.destroy(&a->object());
    engine.frame(1.f / 60.f);
    EXPECT_EQ(taps.pointerUp(2, {300.f, 360.f}, screen), nullptr);
    EXPECT_EQ(taps.pointerUp(7, {300.f, 360.f}, screen), nullptr);  // never went down
}

}  // namespace
}  // namespace nr
