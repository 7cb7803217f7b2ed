// `nitrorun race` as a user runs it: exit codes, the printed board, the result
// file, the trace, and the refusal of bad data and bad options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/cli.h"
#include "race_harness.h"

namespace fs = std::filesystem;

namespace {

using nitro::test::CommandRun;
using nitro::test::nitrorun;

class RaceCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together make the folder this test's own, even when several
        // test processes run side by side.
        dir_ = fs::temp_directory_path() /
               ("nitrorun_race_" + std::to_string(::getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string data() const { return std::string(NR_SOURCE_DIR) + "/data"; }
    // A copy of the game's data to spoil.
    std::string copyOfData() const {
        // The target must not exist yet: without an overwrite option, fs::copy throws when it
        // meets a file that is already there. A test that needs a second copy has to remove the
        // first.
        const fs::path copy = dir_ / "data";
        fs::copy(data(), copy, fs::copy_options::recursive);
        return copy.string();
    }
    static void write(const std::string& file, const std::string& text) {
        std::ofstream(file) << text;
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

}  // namespace

TEST_F(RaceCommand, AutopilotRaceWritesResultBoardAndTrace) {
    const CommandRun r =
        nitrorun({"race", "--level", "1", "--autopilot", "--headless", "--quiet", "--no-analytics",
                  "--data-dir", path("save"), "--game-data", data(), "--json", path("result.json"),
                  "--trace", path("trace.jsonl")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("race: finished"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" | "), std::string::npos);     // board rows once a second
    EXPECT_EQ(r.out.find("<size="), std::string::npos);  // tags stripped on the terminal

    const nlohmann::json j = nlohmann::json::parse(read(path("result.json")));
    for (const char* key : {"level", "place", "time", "stars", "coins", "standings"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["level"], 1);
    // Four racers stand on the board, and exactly one of them may be marked as the player. That
    // entry must be finished and carry the same time as the top level of the result.
    ASSERT_EQ(j["standings"].size(), 4u);
    int players = 0;
    for (const auto& s : j["standings"]) {
        for (const char* key : {"name", "time", "finished", "player"})
            EXPECT_TRUE(s.contains(key)) << key;
        if (s["player"].get<bool>()) {
            ++players;
            EXPECT_TRUE(s["finished"].get<bool>());
            EXPECT_DOUBLE_EQ(s["time"].get<double>(), j["time"].get<double>());
        }
    }
    EXPECT_EQ(players, 1);
    const int place = j["place"];
    // First place earns 3 stars, second 2, third 1 and fourth 0. The max keeps the expectation
    // from going negative for a place beyond the fourth.
    EXPECT_EQ(j["stars"].get<int>(), std::max(0, 4 - place));  // three star pictures

    // The trace: board (raw), timer and hud once a second, the player's finish, the results paid.
    std::map<std::string, int> count;
    bool rawBoard = false, playerFinish = false;
    std::istringstream lines(read(path("trace.jsonl")));
    // Each line is parsed without a check for blanks, so the loop also proves that the trace holds
    // one JSON value per line with nothing in between.
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json e = nlohmann::json::parse(line);
        ++count[e["ev"].get<std::string>()];
        // The trace keeps the size tags that the terminal output above must not contain, so the
        // two checks together show that the tags are removed for printing only.
        if (e["ev"] == "board" &&
            e["text"].get<std::string>().find("<size=40>") != std::string::npos)
            rawBoard = true;
        // The opponents finish too, so the player's own event is picked by name. Its place has to
        // agree with the one in the result file.
        if (e["ev"] == "finish" && e["name"] == "You") {
            playerFinish = true;
            EXPECT_EQ(e["place"].get<int>(), place);
        }
        if (e["ev"] == "hud") {
            for (const char* key : {"speed", "gear", "nos", "health", "boost"})
                EXPECT_TRUE(e.contains(key)) << key;
        }
    }
    EXPECT_TRUE(rawBoard);
    EXPECT_TRUE(playerFinish);
    // These events come about once a second, so more than 20 of them means that they kept coming
    // through the race and not just at its start.
    EXPECT_GT(count["timer"], 20);
    EXPECT_GT(count["hud"], 20);
    EXPECT_GE(count["save"], 3);
    // The second run reads the progress the first saved.
    const CommandRun again = nitrorun({"save", "get", "BestTime1", "--data-dir", path("save")});
    EXPECT_EQ(again.code, 0) << again.err;
}

TEST_F(RaceCommand, InjectedClicksPauseAndResumeMidRace) {
    // The objective dialog has to be clicked away first. The pause button is named here by the
    // last part of its path alone, so a click does not need the full path.
    write(path("script.txt"),
          "# start, then pause for a second of real time ten seconds into the race\n"
          "30 click ObjectiveDialog/StartTheGame\n"
          "900 click pause_game_play\n"
          "960 click pause_dailoug/resume_game_play\n");
    const CommandRun r =
        nitrorun({"race", "--level", "1", "--autopilot", "--headless", "--quiet", "--no-analytics",
                  "--data-dir", path("save"), "--game-data", data(), "--inject", path("script.txt"),
                  "--trace", path("trace.jsonl")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string trace = read(path("trace.jsonl"));
    // This is a search in the raw text, so it depends on the trace writing "ev" and "path" next to
    // each other and without spaces.
    EXPECT_NE(trace.find(R"("ev":"activate","path":"Canvas/pause_dailoug")"), std::string::npos);
    EXPECT_NE(trace.find(R"("ev":"deactivate","path":"Canvas/pause_dailoug")"), std::string::npos);
    // Reaching the finish shows that time ran on after the resume: a race left paused would not
    // end.
    EXPECT_NE(r.out.find("race: finished"), std::string::npos) << r.out;
}

TEST_F(RaceCommand, BadDataIsRefusedWithFilePlaceAndReason) {
    struct Case {
        std::string file;     // inside the data folder
        std::string content;  // replaces it
        std::string expect;   // in the message
    };
    // In the first text the second comma is the 15th character, which makes it byte 14 counted
    // from 0 and column 15 counted from 1. The other two texts are valid JSON and are refused for
    // what they contain, so their messages give a place inside the document instead of a byte.
    const std::vector<Case> cases = {
        {"levels/01.json", "{ \"name\": \"x\",, }",
         "levels/01.json: byte 14 (line 1, column 15): not valid JSON"},
        {"cars.json",
         R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5}},
                      {"name": "B", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5}}]})",
         "/opponents: 3 opponent slots, but"},
        {"game.json", R"({"opponentNames": [], "countdown": []})",
         "game.json: /opponentNames: must hold at least 1"},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so that only one file is spoiled at a time. It is removed at
        // the end of the loop because the next copy goes to the same folder.
        const std::string copy = copyOfData();
        write(copy + "/" + c.file, c.content);
        const CommandRun r = nitrorun({"race", "--level", "1", "--headless", "--data-dir",
                                       path("save"), "--game-data", copy});
        // Exit code 2 stands for refused input, while a race that starts but does not end gives 1.
        EXPECT_EQ(r.code, 2) << c.file;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        fs::remove_all(copy);
    }
}

TEST_F(RaceCommand, BadOptionsAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"race", "--level", "99"},
        {"race", "--level", "1", "--car", "99"},
        {"race", "--level", "1", "--skill", "2"},
        {"race"},
        {"race", "--level", "1", "--then", "sideways"},
    };
    // Taken by value, because the common options are appended to each case.
    for (auto args : cases) {
        // "--data-dir" has to come last here, since the path pushed next is its value.
        for (const char* extra : {"--headless", "--data-dir"}) args.push_back(extra);
        args.push_back(path("save"));
        args.push_back("--game-data");
        args.push_back(data());
        const CommandRun r = nitrorun(args);
        EXPECT_EQ(r.code, 2) << args[1] << " " << (args.size() > 2 ? args[2] : "");
        EXPECT_FALSE(r.err.empty());
    }
    write(path("bad.txt"), "10 wiggle\n");
    const CommandRun r = nitrorun({"race", "--level", "1", "--headless", "--data-dir", path("save"),
                                   "--game-data", data(), "--inject", path("bad.txt")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("bad.txt:1"), std::string::npos) << r.err;
}

TEST_F(RaceCommand, NobodyDrivingGivesUpWithTheReason) {
    // Without --autopilot nobody drives the player's car, so only the limit of 20 seconds ends the
    // run. The options are valid, hence exit code 1 and not 2.
    const CommandRun r =
        nitrorun({"race", "--level", "1", "--headless", "--quiet", "--no-analytics", "--data-dir",
                  path("save"), "--game-data", data(), "--max-seconds", "20"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("did not end within 20 s"), std::string::npos) << r.err;
}

TEST_F(RaceCommand, AutopilotPressesNextAfterTheResults) {
    const CommandRun r =
        nitrorun({"race", "--level", "1", "--autopilot", "--then", "next", "--headless", "--quiet",
                  "--no-analytics", "--data-dir", path("save"), "--game-data", data(), "--trace",
                  path("trace.jsonl")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string trace = read(path("trace.jsonl"));
    // The button press is seen as a saved key, so the trace is searched for the write and then for
    // the change to scene 1 that follows from it.
    EXPECT_NE(trace.find(R"("ev":"save","key":"NEXT_BUTTON_PRESSED","type":"int","value":1)"),
              std::string::npos);
    EXPECT_NE(trace.find(R"("ev":"scene","index":1)"), std::string::npos);  // the menu
}
