// Analytics: one JSON line per design event in the data folder, each also in
// the trace; --no-analytics keeps the trace and drops the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/trace.h"
#include "platform/services/analytics_service.h"

namespace nr {
namespace {

namespace fs = std::filesystem;

// Checks an AnalyticsService through its two outputs, the analytics.jsonl file read back by
// fileLines() and the names the trace listener collects in traced. Each test starts without a data
// folder and adds the service to an engine itself, since the config, an existing link or an
// earlier run is what varies. Comparing both outputs shows which events were refused outright and
// which only missed the file.
class AnalyticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep test processes running at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() /
              ("nr_analytics_" + std::to_string(::getpid()) + "_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Removes the folder itself, so a test that does not create it also checks that the
        // service does.
        fs::remove_all(dir);
        trace.setListener([this](const nlohmann::json& ev) {
            if (ev.value("ev", "") == "analytics") traced.push_back(ev.at("name"));
        });
        engine.setTrace(&trace);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<nlohmann::json> fileLines() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(dir / "analytics.jsonl");
        // parse() throws on a line that is not complete JSON, so an event split over two lines
        // fails the test here.
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    fs::path dir;
    Engine engine;
    Trace trace;
    std::vector<std::string> traced;
};

TEST_F(AnalyticsTest, EachEventIsALineInTheFileAndInTheTrace) {
    {
        AnalyticsService& a =
            engine.addSystem<AnalyticsService>(engine, AnalyticsConfig{dir.string()});
        ASSERT_TRUE(a.fileOpen());
        a.logDesignEvent("MainMenu_Screen");
        // 30 frames of 1/60 s put the next event at frame 30 and t = 0.5.
        for (int i = 0; i < 30; ++i) engine.frame(1.f / 60.f);
        a.logDesignEvent("User_Completed_Level_0");
        a.logDesignEvent("");  // refused
        a.logDesignEvent("quote \" and \\ and \n newline");
        // Lines are on disk at once, before the service goes away.
        const auto lines = fileLines();
        // Four calls give three lines because the empty name is refused; it is absent from the
        // trace below as well.
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].at("name"), "MainMenu_Screen");
        EXPECT_EQ(lines[0].at("frame"), 0);
        EXPECT_EQ(lines[1].at("name"), "User_Completed_Level_0");
        EXPECT_EQ(lines[1].at("frame"), 30);
        EXPECT_NEAR(lines[1].at("t").get<double>(), 0.5, 1e-6);
        // The line break in the name is escaped in the file, so the event stays on one line and
        // reads back unchanged.
        EXPECT_EQ(lines[2].at("name"), "quote \" and \\ and \n newline");
    }
    EXPECT_EQ(traced, (std::vector<std::string>{"MainMenu_Screen", "User_Completed_Level_0",
                                                "quote \" and \\ and \n newline"}));
}

TEST_F(AnalyticsTest, ALinkInPlaceOfTheFileIsNotFollowed) {
    fs::create_directories(dir);
    const fs::path outside = dir / "outside.txt";
    // The link's target does not exist yet, so opening through the link for writing would create
    // it, and the check at the end would see that.
    fs::create_symlink(outside, dir / "analytics.jsonl");
    {
        AnalyticsService& a =
            engine.addSystem<AnalyticsService>(engine, AnalyticsConfig{dir.string()});
        EXPECT_FALSE(a.fileOpen());
        a.logDesignEvent("MainMenu_Screen");  // the trace still gets it
    }
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(traced, std::vector<std::string>{"MainMenu_Screen"});
}

TEST_F(AnalyticsTest, LaterRunsAppend) {
    {
        // A separate engine in its own scope plays the earlier run and is gone before the next
        // service opens the file. It has no trace set, so "one" is looked for only in the file.
        Engine first;
        first.addSystem<AnalyticsService>(first, AnalyticsConfig{dir.string()})
            .logDesignEvent("one");
    }
    engine.addSystem<AnalyticsService>(engine, AnalyticsConfig{dir.string()}).logDesignEvent("two");
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].at("name"), "one");
    EXPECT_EQ(lines[1].at("name"), "two");
}

TEST_F(AnalyticsTest, NoAnalyticsKeepsTheTraceAndWritesNoFile) {
    // The false in the config turns the file off. The file must not even be created empty, while
    // the event still reaches the trace.
    AnalyticsService& a =
        engine.addSystem<AnalyticsService>(engine, AnalyticsConfig{dir.string(), false});
    a.logDesignEvent("Game_Paused_AtLevel_2");
    EXPECT_FALSE(a.fileOpen());
    EXPECT_FALSE(fs::exists(dir / "analytics.jsonl"));
    EXPECT_EQ(traced, std::vector<std::string>{"Game_Paused_AtLevel_2"});
}

}  // namespace
}  // namespace nr
