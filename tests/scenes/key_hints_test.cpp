// The HUD's control hints follow the stored bindings and the device last used.
#include <gtest/gtest.h>

#include <cmath>

#include "base/game_services.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/save/save_store.h"
#include "platform/ui/text.h"
#include "scenes/key_hints.h"

using namespace nitro;
using namespace nitro::scenes;

namespace {

struct Hints {
    Hints() {
        nr::logging::setConsoleQuiet(true);
        addGameServices(engine);
        input = &engine.addSystem<nr::Input>(engine.time());
        engine.registerScene(0, [this](nr::Engine& e) {
            nr::Object* o = e.createObject("keyHints");
            text = o->addComponent<nr::Text>();
            o->addComponent<KeyHints>();
        });
        engine.loadSceneNow(0);
        frame();
    }
    void frame() { engine.frame(1.f / 60.f); }
    void press(const std::string& key) {
        input->push(nr::KeyEvent{key, true});
        frame();
        input->push(nr::KeyEvent{key, false});
        frame();
    }
    bool shows(const std::string& part) const {
        return text->text().find(part) != std::string::npos;
    }

    nr::Engine engine;
    nr::Input* input = nullptr;
    nr::Text* text = nullptr;
};

}  // namespace

TEST(KeyHints, DefaultKeysShowUntilAPadIsUsed) {
    Hints h;
    EXPECT_EQ(h.text->text(),
              "UP/W: gas  DOWN/S: brake\n"
              "LEFT/A RIGHT/D: steer  SPACE: handbrake\n"
              "SHIFT/N: NOS  C: camera  R: reset  ESC: pause");
    h.press("GamepadA");
    EXPECT_EQ(h.text->text(),
              "D-UP/RT: gas  D-DOWN/LT: brake\n"
              "STICK, D-LEFT D-RIGHT: steer  B/LB: handbrake\n"
              "A/RB: NOS  Y: camera  X: reset  START: pause");
    h.press("W");  // back on the keyboard
    EXPECT_TRUE(h.shows("UP/W: gas"));
}

// A rebinding shows at once, on either device; an action left unbound drops
// out of the line instead of showing an empty key.
TEST(KeyHints, ReboundKeysAndPadButtonsShow) {
    Hints h;
    prefs(h.engine).setString("nr.KeyBindings", "Accelerate=I;Boost=M,RightCtrl;Camera=");
    h.frame();
    EXPECT_TRUE(h.shows("I: gas")) << h.text->text();
    EXPECT_TRUE(h.shows("M/CTRL: NOS")) << h.text->text();
    EXPECT_FALSE(h.shows("camera")) << h.text->text();
    EXPECT_FALSE(h.shows("UP/W")) << h.text->text();
    EXPECT_TRUE(h.shows("ESC: pause")) << h.text->text();

    prefs(h.engine).setString("nr.PadBindings", "Boost=Y;Camera=Back");
    h.input->push(nr::AxisEvent{"PadAccelerator", 1.f});  // the trigger is a pad too
    h.frame();
    EXPECT_TRUE(h.shows("Y: NOS")) << h.text->text();
    EXPECT_TRUE(h.shows("BACK: camera")) << h.text->text();
    EXPECT_TRUE(h.shows("D-UP/RT: gas")) << h.text->text();
}

// The autopilot's and the scripts' axes and taps are no device of the
// player's: they leave the hint on the keys.
TEST(KeyHints, ScriptedAxesAndTouchesLeaveTheKeys) {
    Hints h;
    h.input->push(nr::AxisEvent{"Accelerator", 1.f});
    h.input->push(nr::AxisEvent{"Steering", -0.8f});
    h.input->push(nr::AxisEvent{"Horizontal", 0.1f});  // a resting stick
    h.input->push(nr::TouchEvent{0, {10.f, 10.f}, nr::TouchAction::Down});
    h.frame();
    EXPECT_TRUE(h.shows("UP/W: gas")) << h.text->text();
}

TEST(KeyHints, KeyLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"LeftShift", "SHIFT"},
        {"Escape", "ESC"},
        {"Space", "SPACE"},
        {"Keypad5", "KP5"},
        {"Semicolon", ";"},
        {"GamepadDpadLeft", "D-LEFT"},
        {"GamepadRightShoulder", "RB"},
        {"GamepadStart", "START"},
        {"F", "F"},
    };
    for (const auto& [key, label] : cases) EXPECT_EQ(hintKeyLabel(key), label) << key;
}

// The hints show through the countdown, stay for the race's first seconds,
// then fade out; the other device's keys bring them back for as long again.
TEST(KeyHints, FadeOnceTheRaceHasRunAndReturnForAnotherDevice) {
    for (const auto& [shownS, opacity] :
         std::vector<std::pair<float, float>>{{0.f, 1.f},
                                              {kHintsShowS, 1.f},
                                              {kHintsShowS + kHintsFadeS * 0.5f, 0.5f},
                                              {kHintsShowS + kHintsFadeS, 0.f},
                                              {1e6f, 0.f},
                                              {std::nanf(""), 1.f}})
        EXPECT_FLOAT_EQ(hintOpacity(shownS), opacity) << shownS;

    Hints h;
    bool running = false;
    KeyHints* hints = h.text->object().component<KeyHints>();
    hints->raceRunning = [&running] { return running; };
    const glm::vec4 color = h.text->color();
    for (int i = 0; i < 60 * 20; ++i) h.frame();  // a long countdown: still shown
    EXPECT_EQ(h.text->color(), color);
    running = true;
    for (int i = 0; i < 60 * 7; ++i) h.frame();
    EXPECT_EQ(h.text->color(), color);
    for (int i = 0; i < 60 * 3; ++i) h.frame();
    EXPECT_EQ(h.text->color().a, 0.f);
    EXPECT_TRUE(h.shows("UP/W: gas")) << "the text itself stays";
    h.press("GamepadA");
    EXPECT_EQ(h.text->color(), color);
    EXPECT_TRUE(h.shows("RT: gas"));
    for (int i = 0; i < 60 * 10; ++i) h.frame();
    EXPECT_EQ(h.text->color().a, 0.f);
}
