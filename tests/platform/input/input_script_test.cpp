// Input scripts: parsing, the errors a script writer sees, writing back.
#include "platform/input/input_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace nr {
namespace {

// Checks the text form of input scripts in both directions: text to events and frame steps, and
// events back to text. A parse gives either a complete result or one error carrying file, line and
// message, so tests confirm which of the two they have before reading further. Formatting must be
// the exact inverse of parsing, which is tested with chosen values and then with random text.
// Events that the text could not hold faithfully are refused by the formatter. Loading from disk
// comes last and reports failures through the same error type.
TEST(InputScript, ParsesEveryEventWithCommentsAndBlankLines) {
    // The lines mix a CRLF ending, a tab, doubled spaces and trailing spaces on purpose. A path
    // runs to the end of its line, so it may contain spaces, but those around it are trimmed.
    const auto r = InputScript::parse(
        "# a test script\r\n"
        "\n"
        "0 key space down   # the first frame\n"
        "12 click Canvas/level_complete/next_button_pressed\n"
        "12 click  Level Button/currentLevel(4)  \n"
        "13\taxis Horizontal -0.5\n"
        "20 tilt 0.25 0 -1\n"
        "30 touch 640 360.5 down\n"
        "31 touch 650 360 move 2\n"
        "40 hold Canvas/HUD/gp_2/ControlButtons/Accelerator\n"
        "52 release  Canvas/HUD/gp_2/ControlButtons/Accelerator \n"
        "60 slide 1.25 Canvas/Settings/sensitivity\n",
        "t.txt");
    // The error exists only after a failed parse. Reading it in the message is fine because the
    // streamed part runs only on failure.
    ASSERT_TRUE(r.ok()) << r.error->text();
    // A touch without a finger number belongs to finger 0. Hold and release become the same event
    // type with a different flag, and slide has its value first in the text but second in the
    // event. Events of the same frame keep their order in the text.
    const std::vector<ScriptEvent> expected = {
        {0, KeyEvent{"Space", true}},
        {12, ClickEvent{"Canvas/level_complete/next_button_pressed"}},
        {12, ClickEvent{"Level Button/currentLevel(4)"}},
        {13, AxisEvent{"Horizontal", -0.5f}},
        {20, TiltEvent{{0.25f, 0.f, -1.f}}},
        {30, TouchEvent{0, {640.f, 360.5f}, TouchAction::Down}},
        {31, TouchEvent{2, {650.f, 360.f}, TouchAction::Move}},
        {40, HoldEvent{"Canvas/HUD/gp_2/ControlButtons/Accelerator", true}},
        {52, HoldEvent{"Canvas/HUD/gp_2/ControlButtons/Accelerator", false}},
        {60, SlideEvent{"Canvas/Settings/sensitivity", 1.25f}},
    };
    EXPECT_EQ(r.events, expected);
}

TEST(InputScript, FrameStepsAreNoEventsAndComeBackExactly) {
    const auto r =
        InputScript::parse("1 step 0.0125\n1 key A down\n2 step 0.0166667\n# c\n", "s.txt");
    ASSERT_TRUE(r.ok()) << r.error->text();
    // Steps go into a list of their own, so the step and the key of frame 1 do not disturb each
    // other.
    ASSERT_EQ(r.events.size(), 1u);
    const std::vector<FrameStep> expected = {{1, 0.0125f}, {2, 0.0166667f}};
    EXPECT_EQ(r.steps, expected);
    // Any float a window's clock gives is written so that it reads back bit for bit.
    for (const float s : {1.f / 60.f, 0.0213377f, 0.1f, 0.f}) {
        // Zero is among the values, so a step of no time at all must parse, while the error table
        // below refuses negative ones.
        const auto back = InputScript::parse(InputScript::formatStep({7, s}), "s.txt");
        ASSERT_TRUE(back.ok()) << InputScript::formatStep({7, s});
        ASSERT_EQ(back.steps.size(), 1u);
        // Compared exactly, because a tolerance would hide digits lost in writing.
        EXPECT_EQ(back.steps[0].seconds, s);
    }
}

TEST(InputScript, ErrorsNameFileLineAndFault) {
    struct Case {
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"1 jump\n", 1, "unknown event 'jump'"},
        {"\n\n5\n", 3, "missing event"},
        {"-1 key A down\n", 1, "frame must be a non-negative integer, not '-1'"},
        {"1.5 key A down\n", 1, "non-negative integer"},
        {"x key A down\n", 1, "non-negative integer"},
        {"99999999999999999999 key A down\n", 1, "too large"},
        {"10 key A down\n# fine\n9 key A up\n", 3, "frame 9 comes after frame 10"},
        {"1 key A\n", 1, "missing argument: key needs NAME and down|up"},
        {"1 key A down now\n", 1, "extra argument 'now'"},
        {"1 key Spcae down\n", 1, "unknown key 'Spcae'"},
        {"1 key A pressed\n", 1, "key state must be down or up"},
        {"1 click\n", 1, "click needs the PATH"},
        {"1 click # only a comment\n", 1, "click needs the PATH"},
        {"1 hold\n", 1, "hold needs the PATH"},
        {"1 release  \n", 1, "release needs the PATH"},
        {"1 hold Canvas/a\rb\n", 1, "a hold PATH cannot hold a line break"},
        {"1 slide\n", 1, "slide needs VALUE and the PATH of a slider"},
        {"1 slide 0.5\n", 1, "slide needs VALUE and the PATH of a slider"},
        {"1 slide half Canvas/s\n", 1, "bad number 'half' for the slide value"},
        {"1 slide nan Canvas/s\n", 1, "bad number 'nan' for the slide value"},
        {"1 axis Horizontal\n", 1, "missing argument: axis"},
        {"1 axis Horizontal fast\n", 1, "bad number 'fast'"},
        {"1 axis Horizontal 1.5\n", 1, "outside -1..1"},
        {"1 axis Horizontal nan\n", 1, "bad number 'nan'"},
        {"1 tilt 0 0\n", 1, "missing argument: tilt needs X Y Z"},
        {"1 tilt 0 y 0\n", 1, "bad number 'y' for tilt Y"},
        {"1 tilt 0 0 0 0\n", 1, "extra argument '0'"},
        {"1 touch 1 2\n", 1, "missing argument: touch"},
        {"1 touch 1 2 tap\n", 1, "touch action must be down, move or up"},
        {"1 touch 1 2 down -1\n", 1, "FINGER must be a non-negative integer"},
        {"1 touch 1 2 down 1 2\n", 1, "extra argument '2'"},
        {"1 touch inf 2 down\n", 1, "bad number 'inf' for touch X"},
        {"1 step\n", 1, "step needs SECONDS"},
        {"1 step soon\n", 1, "step needs SECONDS, a number, not 'soon'"},
        {"1 step 0.5\n", 1, "outside the frame steps a run has"},
        {"1 step -0.01\n", 1, "outside the frame steps a run has"},
        {"1 step 0.02 0.03\n", 1, "extra argument '0.03'"},
        {"1 step 0.02\n1 step 0.03\n", 2, "frame 1 has a step already"},
        {"1 key \x01\x02 down\n", 1, "unknown key '\\x01\\x02'"},
        // Found by fuzzing: a recording can never hold a CR inside a path.
        {"1 click Canvas/a\rb\r\n", 1, "cannot hold a line break: 'Canvas/a\\x0db'"},
    };
    for (const Case& c : cases) {
        const auto r = InputScript::parse(c.text, "inject.txt");
        // This has to stop the test, since the checks below read the error.
        ASSERT_FALSE(r.ok()) << c.text;
        // An error discards what was parsed before it: in the row with frames 10 and 9 the first
        // line is good, yet no event is returned.
        EXPECT_TRUE(r.events.empty());
        EXPECT_EQ(r.error->file, "inject.txt");
        EXPECT_EQ(r.error->line, c.line) << c.text;
        EXPECT_NE(r.error->message.find(c.message), std::string::npos)
            << c.text << " -> " << r.error->message;
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix, for example "inject.txt:3: ".
        EXPECT_EQ(r.error->text().rfind("inject.txt:" + std::to_string(c.line) + ": ", 0), 0u);
    }
}

TEST(InputScript, FormatRoundTrips) {
    // Frames must not go backwards or parsing would refuse the text. The values are hard ones to
    // write: 1/3 and 0.1 have no exact binary form, and the last frame number does not fit in 32
    // bits.
    const std::vector<ScriptEvent> events = {
        {0, KeyEvent{"Space", true}},
        {1, KeyEvent{"Space", false}},
        {1, AxisEvent{"Horizontal", 0.1f}},
        {2, AxisEvent{"Vertical", -1.f}},
        {3, TiltEvent{{1.f / 3.f, -0.f, 9.80665e-3f}}},
        {4, TouchEvent{0, {0.1f, 719.9f}, TouchAction::Down}},
        {4, TouchEvent{5, {12.f, 13.f}, TouchAction::Up}},
        {7, ClickEvent{"Canvas/Menu Panel/CurrentPanel(2)"}},
        {8, HoldEvent{"Canvas/HUD/gp_3/Boost", true}},
        {8, HoldEvent{"Canvas/HUD/gp_2/Control Tilt/Brake", false}},
        {123456789012, KeyEvent{"F12", true}},
    };
    const std::string text = InputScript::format(events);
    const auto back = InputScript::parse(text, "round.txt");
    ASSERT_TRUE(back.ok()) << back.error->text() << "\n" << text;
    EXPECT_EQ(back.events, events) << text;
    // Comparing the texts as well can show differences that comparing events cannot, such as -0
    // against 0, which are equal as floats.
    EXPECT_EQ(InputScript::format(back.events), text);

    // What the format cannot hold is left out rather than written wrongly.
    EXPECT_FALSE(InputScript::formatLine({1, ClickEvent{"a#b"}}));
    // The line break would end the event early and leave "b" as a line of its own.
    EXPECT_FALSE(InputScript::formatLine({1, ClickEvent{"a\nb"}}));
    // A '#' starts a comment, so part of the path would be lost on reading.
    EXPECT_FALSE(InputScript::formatLine({1, HoldEvent{"a#b", true}}));
    // Parsing trims spaces around a path, so this one would come back without its leading space.
    EXPECT_FALSE(InputScript::formatLine({1, HoldEvent{" Canvas/a", false}}));
    // An axis name is a single word; "words" would be read as the value.
    EXPECT_FALSE(InputScript::formatLine({1, AxisEvent{"two words", 0.f}}));
    EXPECT_FALSE(InputScript::formatLine({1, MouseEvent{{1.f, 2.f}, 0, true}}));
}

// Any bytes: parsing never fails badly, and whatever parses writes back to
// the same events.
TEST(InputScript, AnyTextParsesOrFailsCleanly) {
    // The fixed seed makes each run try the same texts, so a failure can be repeated.
    std::mt19937 gen(777);
    // Valid words are mixed with awkward ones: a number too large for a frame, nan, a comment
    // sign, a CRLF and a zero byte. The zero byte is built by count because a string literal would
    // end at it and give an empty string.
    const std::string words[] = {"0",        "1",       "17",   "-3",   "99999999999999999999",
                                 "key",      "click",   "axis", "tilt", "touch",
                                 "hold",     "release", "step", "0.02", "Canvas/HUD/gp_2/Brake",
                                 "A",        "Space",   "down", "up",   "move",
                                 "0.5",      "-1",      "1e3",  "nan",  "#",
                                 "Canvas/x", " ",       "\t",   "\r\n", std::string(1, '\0')};
    int parsed = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        std::string text;
        const int n = int(gen() % 12);
        for (int i = 0; i < n; ++i) {
            text += words[gen() % std::size(words)];
            // One separator in four is a newline, which makes lines about four words long on
            // average, the length of "1 key A down".
            text += gen() % 4 ? " " : "\n";
        }
        const auto r = InputScript::parse(text, "fuzz");
        if (!r.ok()) {
            // Even for random text the error has to point at a real line, and lines start at 1.
            EXPECT_GT(r.error->line, 0);
            continue;
        }
        ++parsed;
        // Only the events are written back. Steps that were parsed are left out, so the comparison
        // covers events alone.
        const auto back = InputScript::parse(InputScript::format(r.events), "fuzz");
        ASSERT_TRUE(back.ok()) << back.error->text();
        ASSERT_EQ(back.events, r.events) << text;
    }
    // Without this the test would pass even if every text were refused and no round trip were ever
    // tried.
    EXPECT_GT(parsed, 0);
}

TEST(InputScript, LoadNamesAMissingFile) {
    const auto r = InputScript::load("/nonexistent/dir/inject.txt");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->file, "/nonexistent/dir/inject.txt");
    EXPECT_NE(r.error->text().find("cannot open"), std::string::npos);

    const std::string path = ::testing::TempDir() + "nr_script_load.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is loaded.
    std::ofstream(path) << "5 key Escape down\n";
    const auto ok = InputScript::load(path);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.events, (std::vector<ScriptEvent>{{5, KeyEvent{"Escape", true}}}));
}

}  // namespace
}  // namespace nr
