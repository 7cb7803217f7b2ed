// Rebindable controls: the settings text, its mistakes, and the dead zone.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/engine.h"
#include "platform/input/bindings.h"
#include "platform/input/input.h"

namespace {

using nr::BindingDevice;
using nr::Bindings;

// Checks how settings text becomes key bindings and how those bindings then drive the input state.
// Parsing lays the text over a set of default bindings and returns the merged bindings together
// with a list of problems, so most tests look at both halves. The defaults here are shared by
// several tests and stay constant; the test that edits bindings in place works on a copy. The last
// tests feed bindings into a running engine and check the scaling of analogue values on its own.
const Bindings kDefaults = {
    {"Accelerate", {"Up", "W"}},
    {"Boost", {"LeftShift", "N"}},
    {"Pause", {"Escape"}},
};

TEST(Bindings, TextChangesOnlyTheActionsItNames) {
    // Entries are split at ';' and keys at ','. Case and outer spaces don't matter, "Esc" is
    // stored as "Escape", and the blank entry between the two semicolons is no mistake.
    const auto p =
        nr::parseBindings(" boost = space , b ; ; pause=Esc", kDefaults, BindingDevice::Keyboard);
    // The streamed front() is evaluated only when the check fails, so it is not called on an empty
    // list.
    EXPECT_TRUE(p.problems.empty()) << p.problems.front();
    EXPECT_EQ(nr::boundKeys(p.bindings, "Accelerate"), (std::vector<std::string>{"Up", "W"}));
    EXPECT_EQ(nr::boundKeys(p.bindings, "Boost"), (std::vector<std::string>{"Space", "B"}));
    EXPECT_EQ(nr::boundKeys(p.bindings, "Pause"), (std::vector<std::string>{"Escape"}));
    // What is written reads back the same.
    EXPECT_EQ(nr::parseBindings(nr::formatBindings(p.bindings), kDefaults, BindingDevice::Keyboard)
                  .bindings,
              p.bindings);
    EXPECT_EQ(nr::parseBindings("", kDefaults, BindingDevice::Keyboard).bindings, kDefaults);
    // Nothing after '=' unbinds, and is written back that way.
    const auto unbound = nr::parseBindings("Pause=", kDefaults, BindingDevice::Keyboard);
    EXPECT_TRUE(unbound.problems.empty());
    EXPECT_TRUE(nr::boundKeys(unbound.bindings, "Pause").empty());
    // The empty entry has to be written out: an action left out of the text falls back to its
    // defaults, so Pause would come back as Escape.
    EXPECT_NE(nr::formatBindings(unbound.bindings).find("Pause="), std::string::npos);
}

TEST(Bindings, BadEntriesAreSkippedWithAMessageAndLoseNoControl) {
    struct Case {
        const char* text;
        const char* messagePart;
    };
    // Each row has one bad entry and only a fragment of the message expected for it.
    const Case cases[] = {
        {"Boost", "has no '='"},
        {"Jump=Space", "there is no action \"Jump\""},
        {"Boost=Hyper", "no key is called \"Hyper\""},
        {"Boost=Hyper,", "no usable key"},
        {"Boost=GamepadA", "no key is called \"GamepadA\""},  // a pad button is no key
    };
    for (const Case& c : cases) {
        const auto p = nr::parseBindings(c.text, kDefaults, BindingDevice::Keyboard);
        // One entry can raise several problems, so they are joined and searched as one text,
        // whatever their order.
        std::string all;
        for (const std::string& line : p.problems) all += line + "\n";
        EXPECT_NE(all.find(c.messagePart), std::string::npos) << c.text << ": " << all;
        // A key list with nothing usable in it must not count as an empty one: "Boost=Hyper" keeps
        // the default keys, while "Pause=" above unbinds.
        EXPECT_EQ(p.bindings, kDefaults) << c.text;
    }
    // A good key beside a bad one is kept; a good entry after a bad one too.
    const auto p =
        nr::parseBindings("Boost=Hyper,Tab;Nope=X;Pause=P", kDefaults, BindingDevice::Keyboard);
    // One problem is for Hyper and one for Nope. Boost still has Tab, so it raises no "no usable
    // key" message.
    EXPECT_EQ(p.problems.size(), 2u);
    EXPECT_EQ(nr::boundKeys(p.bindings, "Boost"), (std::vector<std::string>{"Tab"}));
    EXPECT_EQ(nr::boundKeys(p.bindings, "Pause"), (std::vector<std::string>{"P"}));
}

TEST(Bindings, PadButtonsTakeShortNamesAndKeysAreRefused) {
    const Bindings pads = {{"Boost", {"GamepadA"}}, {"Pause", {"GamepadStart"}}};
    const auto p = nr::parseBindings("Boost=RB,x;Pause=Space", pads, BindingDevice::Gamepad);
    // Short names are stored in their full form, in the order of the text.
    EXPECT_EQ(nr::boundKeys(p.bindings, "Boost"),
              (std::vector<std::string>{"GamepadRightShoulder", "GamepadX"}));
    ASSERT_EQ(p.problems.size(), 2u);  // "Space" is no pad button, and leaves Pause without one
    EXPECT_EQ(nr::boundKeys(p.bindings, "Pause"), (std::vector<std::string>{"GamepadStart"}));
    EXPECT_EQ(nr::padButtonLabel("GamepadRightShoulder"), "RightShoulder");
    EXPECT_EQ(nr::canonicalPadButtonName("gamepad dpad up"), "GamepadDpadUp");
}

TEST(Bindings, RebindingMovesTheKeyFromTheActionThatHadIt) {
    Bindings b = kDefaults;
    // N is the second default key of Boost. Rebinding replaces Pause's whole list and takes N away
    // from Boost, which keeps LeftShift.
    nr::rebind(b, "pause", "N");
    EXPECT_EQ(nr::boundKeys(b, "Pause"), (std::vector<std::string>{"N"}));
    EXPECT_EQ(nr::boundKeys(b, "Boost"), (std::vector<std::string>{"LeftShift"}));
    nr::rebind(b, "Nothing", "Q");  // no such action: nothing changes
    EXPECT_EQ(nr::boundKeys(b, "Accelerate"), (std::vector<std::string>{"Up", "W"}));
}

TEST(Bindings, MappedActionsAreHeldByTheirKeysAndPadButtons) {
    nr::Engine engine;
    auto& input = engine.addSystem<nr::Input>(engine.time());
    // Keyboard and pad bindings are separate arguments, and Boost answers to both sets. Pad
    // buttons arrive as ordinary key events under their full names.
    nr::mapBindings(input, kDefaults, {{"Boost", {"GamepadA"}}});
    input.push(nr::KeyEvent{"GamepadA", true});
    engine.frame(1.f / 60.f);
    EXPECT_TRUE(input.hasButton("Boost"));
    EXPECT_TRUE(input.buttonDown("Boost"));
    EXPECT_FALSE(input.button("Accelerate"));
    input.push(nr::KeyEvent{"GamepadA", false});
    input.push(nr::KeyEvent{"W", true});
    engine.frame(1.f / 60.f);
    EXPECT_FALSE(input.button("Boost"));
    EXPECT_TRUE(input.button("Accelerate"));
}

TEST(DeadZone, CutsTheCentreAndStillReachesFullTravel) {
    struct Case {
        float value, zone, expected;
    };
    // What lies beyond the zone is stretched over the full range: 0.55 with zone 0.1 gives (0.55 -
    // 0.1) / (1 - 0.1) = 0.5. A value of 2 is cut to 1. The last row fits a zone limited to 0.95:
    // (0.99 - 0.95) / 0.05 = 0.8.
    const Case cases[] = {
        {0.05f, 0.1f, 0.f}, {-0.1f, 0.1f, 0.f}, {0.55f, 0.1f, 0.5f}, {-1.f, 0.1f, -1.f},
        {0.3f, 0.f, 0.3f},  {2.f, 0.2f, 1.f},   {0.5f, -1.f, 0.5f},  // a negative zone is none
        {0.99f, 5.f, 0.8f},  // the zone is held below full travel
    };
    for (const Case& c : cases)
        EXPECT_NEAR(nr::applyDeadZone(c.value, c.zone), c.expected, 1e-5f)
            << c.value << " in " << c.zone;
    // NaN fails every ordered comparison, so it can slip through plain range checks; it has to
    // come out as 0.
    EXPECT_EQ(nr::applyDeadZone(std::nanf(""), 0.1f), 0.f);
}

}  // namespace
