// The input state as the game reads it, frame by frame.
#include "platform/input/input.h"

#include <gtest/gtest.h>

namespace nr {
namespace {

// Checks what a game sees when it asks for keys, buttons, axes, touches, tilt and clicks. Each
// test queues events with push and then runs a frame, because queued events take effect only when
// the next frame starts. The questions asked afterwards are about that frame: a press or release
// shows for one frame, while held keys, axis values and tilt are states that last. The engine owns
// the input system, and the fixture keeps a reference to it.
class InputTest : public ::testing::Test {
  protected:
    InputTest() : input(engine.addSystem<Input>(engine.time())) {}
    void frame() { engine.frame(1.f / 60.f); }
    // Must stay declared above the reference: members are initialised in declaration order, and
    // the reference is obtained from the engine.
    Engine engine;
    Input& input;
};

TEST_F(InputTest, KeyPressedHeldReleasedAcrossFrames) {
    input.push(KeyEvent{"Space", true});
    EXPECT_FALSE(input.key("Space"));  // nothing before the next frame starts
    frame();
    EXPECT_TRUE(input.keyDown("Space"));
    EXPECT_TRUE(input.key("Space"));
    EXPECT_FALSE(input.keyUp("Space"));

    input.push(KeyEvent{"Space", true});  // a repeat is no new press
    frame();
    EXPECT_FALSE(input.keyDown("Space"));
    EXPECT_TRUE(input.key("Space"));

    input.push(KeyEvent{"Space", false});
    frame();
    EXPECT_TRUE(input.keyUp("Space"));
    EXPECT_FALSE(input.key("Space"));
    // With no new event the release is over, since it is reported for one frame only.
    frame();
    EXPECT_FALSE(input.keyUp("Space"));

    // Down and up inside one frame: both seen, not held afterwards.
    input.push(KeyEvent{"Down", true});
    input.push(KeyEvent{"Down", false});
    frame();
    EXPECT_TRUE(input.keyDown("Down"));
    EXPECT_TRUE(input.keyUp("Down"));
    EXPECT_FALSE(input.key("Down"));
}

TEST_F(InputTest, NamesIgnoreCaseAndKnownSpellings) {
    input.push(KeyEvent{"esc", true});
    input.push(KeyEvent{"DownArrow", true});
    frame();
    EXPECT_TRUE(input.keyDown("Escape"));
    EXPECT_TRUE(input.key("down"));
    // No mapping is made in this test: Cancel answers to Escape by default.
    EXPECT_TRUE(input.button("Cancel"));
}

TEST_F(InputTest, NamedButtonsFollowTheirKeys) {
    input.push(KeyEvent{"R", true});
    frame();
    EXPECT_TRUE(input.buttonDown("Reset Rotation"));
    // Spaces in a button name make no difference, so both spellings find the same button.
    EXPECT_TRUE(input.buttonDown("ResetRotation"));
    EXPECT_FALSE(input.buttonDown("Reset Position"));
    frame();
    EXPECT_FALSE(input.buttonDown("Reset Rotation"));
    EXPECT_TRUE(input.button("Reset Rotation"));

    // Any one key of the list is enough, so P alone presses the button.
    input.mapButton("Reset Position", {"Backspace", "P"});
    input.push(KeyEvent{"P", true});
    frame();
    EXPECT_TRUE(input.buttonDown("Reset Position"));
    EXPECT_FALSE(input.buttonDown("No Such Button"));
}

TEST_F(InputTest, AxesFromKeysAndFromAxisEvents) {
    input.push(KeyEvent{"Left", true});
    frame();
    EXPECT_EQ(input.axis("Horizontal"), -1.f);
    input.push(KeyEvent{"D", true});      // another pair: Left on one, D on the other
    input.push(KeyEvent{"Right", true});  // Left+Right cancel on their pair
    frame();
    // Left and Right cancel to 0 and D gives 1; of the two pairs the value farther from 0 is
    // taken.
    EXPECT_EQ(input.axis("Horizontal"), 1.f);  // D alone on the A/D pair

    // The keys are released first so that the axis event alone decides the value.
    input.push(KeyEvent{"Left", false});
    input.push(KeyEvent{"Right", false});
    input.push(KeyEvent{"D", false});
    input.push(AxisEvent{"Horizontal", -0.25f});
    input.push(AxisEvent{"Vertical", 4.f});  // clamped
    frame();
    EXPECT_EQ(input.axis("Horizontal"), -0.25f);
    EXPECT_EQ(input.axis("vertical"), 1.f);
    input.push(KeyEvent{"Right", true});  // the value farthest from 0 counts
    frame();
    // The event value of -0.25 is still set, but the key's 1 is farther from 0.
    EXPECT_EQ(input.axis("Horizontal"), 1.f);
    EXPECT_EQ(input.axis("Unknown"), 0.f);
}

TEST_F(InputTest, TouchPhasesAcrossFrames) {
    input.push(TouchEvent{0, {100.f, 200.f}, TouchAction::Down});
    frame();
    ASSERT_EQ(input.touchCount(), 1);
    // The argument is a position in the list of current touches, not a finger number: further
    // down, finger 1 is also found at 0.
    EXPECT_EQ(input.touch(0)->phase, TouchPhase::Began);

    frame();
    EXPECT_EQ(input.touch(0)->phase, TouchPhase::Stationary);

    input.push(TouchEvent{0, {110.f, 200.f}, TouchAction::Move});
    input.push(TouchEvent{0, {130.f, 190.f}, TouchAction::Move});
    input.push(TouchEvent{3, {500.f, 500.f}, TouchAction::Move});  // unknown finger: ignored
    frame();
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(input.touch(0)->phase, TouchPhase::Moved);
    // Both moves of the frame add up, measured from where the last frame left the finger: 130 -
    // 100 = 30 and 190 - 200 = -10.
    EXPECT_EQ(input.touch(0)->deltaPosition, glm::vec2(30.f, -10.f));

    input.push(TouchEvent{0, {130.f, 190.f}, TouchAction::Up});
    frame();
    EXPECT_EQ(input.touch(0)->phase, TouchPhase::Ended);
    // An ended touch stays in the list for one frame so the game can see it, and is then dropped.
    frame();
    EXPECT_EQ(input.touchCount(), 0);

    // A tap inside one frame: it begins in that frame and ends in the next.
    input.push(TouchEvent{1, {5.f, 5.f}, TouchAction::Down});
    input.push(TouchEvent{1, {5.f, 5.f}, TouchAction::Up});
    frame();
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(input.touch(0)->phase, TouchPhase::Began);
    frame();
    EXPECT_EQ(input.touch(0)->phase, TouchPhase::Ended);
    frame();
    EXPECT_EQ(input.touchCount(), 0);
}

TEST_F(InputTest, TiltMouseAndClicks) {
    EXPECT_EQ(input.acceleration(), glm::vec3(0.f));
    std::vector<std::string> clicked;
    // The returned value says whether a button was found; false puts the click on the missed list.
    input.setClickAction([&](std::string_view path) {
        clicked.emplace_back(path);
        return path == "pause_game_play";
    });
    std::vector<std::int64_t> frames;
    // The listener lives as long as this hook, so the hook has to be kept in a variable.
    InputHook hook =
        input.addListener([&](std::int64_t f, const InputEvent&) { frames.push_back(f); });

    input.push(TiltEvent{{0.5f, 0.f, -0.87f}});
    input.push(MouseEvent{{10.f, 20.f}, 0, true});
    input.push(ClickEvent{"pause_game_play"});
    input.push(ClickEvent{"nothing_here"});
    frame();
    EXPECT_EQ(input.acceleration(), glm::vec3(0.5f, 0.f, -0.87f));
    EXPECT_TRUE(input.mouseButtonDown(0));
    EXPECT_EQ(input.mousePosition(), glm::vec2(10.f, 20.f));
    EXPECT_EQ(clicked, (std::vector<std::string>{"pause_game_play", "nothing_here"}));
    ASSERT_EQ(input.missedClicks().size(), 1u);
    EXPECT_EQ(input.missedClicks()[0].path, "nothing_here");
    EXPECT_EQ(input.missedClicks()[0].frame, 1);
    // The listener is called once for each event, whatever its kind, including the click that
    // found nothing. Frames count from 1.
    EXPECT_EQ(frames, (std::vector<std::int64_t>{1, 1, 1, 1}));

    hook.reset();  // the listener is gone
    input.push(KeyEvent{"A", true});
    frame();
    EXPECT_EQ(frames.size(), 4u);
}

}  // namespace
}  // namespace nr
