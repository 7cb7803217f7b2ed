// Scripts played into the input at their frames, clicks reaching interface
// buttons, and recordings that replay the same input.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/input/input.h"
#include "platform/input/recorder.h"
#include "platform/input/script_player.h"
#include "platform/ui/interaction.h"

namespace nr {
namespace {

std::vector<ScriptEvent> script(const char* text) {
    auto r = InputScript::parse(text, "test");
    EXPECT_TRUE(r.ok()) << r.error->text();
    return r.events;
}

// An engine with input wired as the game wires it: clicks go to the buttons.
struct Game {
    Game() : input(engine.addSystem<Input>(engine.time())) {
        input.setClickAction([this](std::string_view path) { return clickButton(engine, path); });
    }
    void frame() { engine.frame(1.f / 60.f); }
    Engine engine;
    Input& input;
};

TEST(ScriptPlayer, AppliesEventsAtTheirFrames) {
    Game g;
    g.engine.addSystem<ScriptPlayer>(g.input, script("0 key A down\n3 key Space down\n3 key A up\n"
                                                     "5 key Space up\n"));
    // Frame 0 is before the first frame: applied in frame 1.
    std::vector<std::string> seen;
    for (int f = 1; f <= 6; ++f) {
        g.frame();
        ASSERT_EQ(g.engine.time().frameCount(), f);
        std::string s;
        if (g.input.keyDown("A")) s += "A down ";
        if (g.input.keyUp("A")) s += "A up ";
        if (g.input.keyDown("Space")) s += "Space down ";
        if (g.input.key("Space")) s += "Space held ";
        if (g.input.keyUp("Space")) s += "Space up ";
        seen.push_back(s);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"A down ", "", "A up Space down Space held ",
                                              "Space held ", "Space up ", ""}));
    EXPECT_TRUE(g.engine.system<ScriptPlayer>()->finished());
}

// Counts its presses; which frame they came in.
struct Counter : Component {
    std::vector<std::int64_t> frames;
    void awake() override {
        component<Button>()->onClick.addListener([this] { frames.push_back(time().frameCount()); });
    }
};

TEST(ScriptPlayer, ClicksPressButtonsInTheirFrame) {
    Game g;
    Object* canvas = g.engine.createObject("Canvas");
    Object* pause = g.engine.createObject("pause_game_play", canvas);
    pause->addComponent<Button>();
    auto* counter = pause->addComponent<Counter>();
    g.engine.addSystem<ScriptPlayer>(g.input, script("2 click pause_game_play\n"
                                                     "4 click ause_game_play\n"
                                                     "5 click Canvas/pause_game_play\n"));
    for (int f = 0; f < 6; ++f) g.frame();
    EXPECT_EQ(counter->frames, (std::vector<std::int64_t>{2, 5}));
    ASSERT_EQ(g.input.missedClicks().size(), 1u);
    EXPECT_EQ(g.input.missedClicks()[0].frame, 4);
}

TEST(Recorder, RecordingReplaysTheSameInput) {
    const std::string path = ::testing::TempDir() + "nr_recording.txt";
    // What each frame looked like to the game.
    auto snapshot = [](const Input& in) {
        std::ostringstream s;
        s << in.key("Space") << in.keyDown("Space") << in.keyUp("Space") << ' '
          << in.axis("Horizontal") << ' ' << in.acceleration().x << ' ' << in.touchCount();
        if (in.touchCount()) s << ' ' << int(in.touch(0)->phase) << ' ' << in.touch(0)->position.x;
        return s.str();
    };

    std::vector<std::string> live;
    {
        Game g;
        auto& rec = g.engine.addSystem<Recorder>(g.input);
        ASSERT_TRUE(rec.open(path)) << rec.error();
        // A script player and live events in the same frames, as with --inject.
        g.engine.addSystem<ScriptPlayer>(g.input,
                                         script("2 axis Horizontal 0.75\n4 tilt 0.1 0 -1\n"));
        for (int f = 1; f <= 8; ++f) {
            if (f == 2) g.input.push(KeyEvent{"Space", true});  // applied in frame 2
            if (f == 3) g.input.push(TouchEvent{0, {320.5f, 10.f}, TouchAction::Down});
            if (f == 4) g.input.push(TouchEvent{0, {320.5f, 10.f}, TouchAction::Up});
            if (f == 5) g.input.push(MouseEvent{{1.f, 1.f}, -1, false});  // not recorded
            if (f == 6) g.input.push(KeyEvent{"Space", false});
            g.frame();
            live.push_back(snapshot(g.input));
        }
        EXPECT_TRUE(rec.close()) << rec.error();
        EXPECT_EQ(rec.linesWritten(), 6u);
    }

    const auto recorded = InputScript::load(path);
    ASSERT_TRUE(recorded.ok()) << recorded.error->text();
    ASSERT_EQ(recorded.events.size(), 6u);
    // Events queued since the last frame come before the script's for this frame.
    EXPECT_EQ(recorded.events[0], (ScriptEvent{2, KeyEvent{"Space", true}}));
    EXPECT_EQ(recorded.events[1], (ScriptEvent{2, AxisEvent{"Horizontal", 0.75f}}));

    Game replay;
    replay.engine.addSystem<ScriptPlayer>(replay.input, recorded.events);
    std::vector<std::string> replayed;
    for (int f = 1; f <= 8; ++f) {
        replay.frame();
        replayed.push_back(snapshot(replay.input));
    }
    EXPECT_EQ(replayed, live);
}

// On-screen hold buttons held live (as the window sends them) reach the hold
// action in the frame they are applied, are recorded with that frame, and the
// recording plays them back in the same frames; one naming no button is
// logged as missed, live and in the replay alike.
TEST(Recorder, HoldsAndReleasesReplayInTheirFrames) {
    struct Seen {
        std::int64_t frame;
        std::string path;
        bool held;
        bool operator==(const Seen&) const = default;
    };
    auto wire = [](Game& g, std::vector<Seen>& seen) {
        g.input.setHoldAction([&g, &seen](std::string_view path, bool held) {
            seen.push_back({g.engine.time().frameCount(), std::string(path), held});
            return path.ends_with("Accelerator");
        });
    };
    std::vector<Seen> live;
    std::string text;
    {
        Game g;
        wire(g, live);
        auto& rec = g.engine.addSystem<Recorder>(g.input);
        rec.openInMemory();
        for (int f = 1; f <= 6; ++f) {
            g.frame();
            if (f == 1) g.input.push(HoldEvent{"Canvas/HUD/gp_2/ControlButtons/Accelerator", true});
            if (f == 3) g.input.push(HoldEvent{"Canvas/gone", true});
            if (f == 4)
                g.input.push(HoldEvent{"Canvas/HUD/gp_2/ControlButtons/Accelerator", false});
        }
        text = rec.text();
        ASSERT_EQ(g.input.missedClicks().size(), 1u);
        EXPECT_EQ(g.input.missedClicks()[0].frame, 4);
    }
    const std::vector<Seen> expected = {{2, "Canvas/HUD/gp_2/ControlButtons/Accelerator", true},
                                        {4, "Canvas/gone", true},
                                        {5, "Canvas/HUD/gp_2/ControlButtons/Accelerator", false}};
    EXPECT_EQ(live, expected);
    EXPECT_NE(text.find("2 hold Canvas/HUD/gp_2/ControlButtons/Accelerator\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("5 release Canvas/HUD/gp_2/ControlButtons/Accelerator\n"),
              std::string::npos)
        << text;

    const auto recorded = InputScript::parse(text, "rec");
    ASSERT_TRUE(recorded.ok()) << recorded.error->text();
    Game replay;
    std::vector<Seen> replayed;
    wire(replay, replayed);
    replay.engine.addSystem<ScriptPlayer>(replay.input, recorded.events);
    for (int f = 1; f <= 6; ++f) replay.frame();
    EXPECT_EQ(replayed, live);
    EXPECT_EQ(replay.input.missedClicks().size(), 1u);
}

TEST(Recorder, ReportsAFileItCannotCreate) {
    Game g;
    Recorder rec(g.input);
    EXPECT_FALSE(rec.open("/nonexistent/dir/rec.txt"));
    EXPECT_NE(rec.error().find("/nonexistent/dir/rec.txt"), std::string::npos);
    g.input.push(KeyEvent{"A", true});
    g.frame();  // nothing to write to, nothing fails
    EXPECT_EQ(rec.linesWritten(), 0u);
}

}  // namespace
}  // namespace nr
