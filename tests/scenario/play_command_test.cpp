// `nitrorun play`, `replay`, `levels` and --inject as a user runs them: the
// whole game from the boot scene for several races, the saved progress it
// leaves, a recording replayed to the same trace, a pause injected mid-race,
// and the refusal of malformed scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// A file that cannot be opened gives empty text instead of an error, so a test that compares two
// files must also check that one of them has content.
std::string read(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each line of the trace is one JSON object. Blank lines are skipped because parsing empty text
// throws, as does a damaged line, and either would fail the calling test.
std::vector<nlohmann::json> traceEvents(const std::string& file) {
    std::vector<nlohmann::json> out;
    std::istringstream in(read(file));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
}

// rfind with position 0 can match only at the very start of the line, so this is a starts-with
// test that does not search the rest of the line.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

class PlayCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests running at the same time out of each other's
        // folders. The folder is cleared first because process ids come round again and an aborted
        // run may have left files behind.
        dir_ = fs::temp_directory_path() /
               ("nitrorun_play_" + std::to_string(::getpid()) + "_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string data() { return std::string(NR_SOURCE_DIR) + "/data"; }
    static void write(const std::string& file, const std::string& text) {
        std::ofstream(file) << text;
    }

    // play with the common options; extra ones appended.
    CommandRun play(const std::string& saveDir, std::vector<std::string> extra) const {
        // The caller picks the save folder: passing the same one twice lets the second run
        // continue from the first one's progress, while an unused one starts a fresh career.
        std::vector<std::string> args = {"play", "--headless",    "--autopilot", "--game-data",
                                         data(), "--data-dir",    saveDir,       "--memory-mb",
                                         "2500", "--no-analytics"};
        args.insert(args.end(), extra.begin(), extra.end());
        return nitrorun(args);
    }

    fs::path dir_;
};

TEST_F(PlayCommand, ThreeRacesFromAFreshFolderGoThroughTheMenuAndKeepTheProgress) {
    const std::string save = path("save"), trace = path("trace.jsonl");
    const CommandRun r = play(save, {"--races", "3", "--trace", trace});
    ASSERT_EQ(r.code, 0) << r.err;

    // Progress lines and final lines share this prefix. Only a line that also contains ": level "
    // is taken as the final line of a race, so three races must give exactly three of them.
    const auto results = linesStartingWith(r.out, "play: race ");
    std::vector<std::string> finals;
    for (const std::string& l : results)
        if (l.find(": level ") != std::string::npos) finals.push_back(l);
    ASSERT_EQ(finals.size(), 3u) << r.out;
    EXPECT_NE(finals[0].find("play: race 1/3: level 1, "), std::string::npos) << finals[0];
    for (const std::string& l : finals)
        EXPECT_NE(l.find(" coins, balance "), std::string::npos) << l;
    EXPECT_GT(results.size(), finals.size()) << "progress lines while racing";

    // Boot, menu, race, then menu and race again through Next; a failed race
    // is restarted in place (2, 2).
    std::vector<int> scenes;
    for (const auto& e : traceEvents(trace))
        if (e["ev"] == "scene") scenes.push_back(e["index"].get<int>());
    EXPECT_EQ(std::count(scenes.begin(), scenes.end(), 2), 3);
    // The count above holds either way, since a failed race still uses up one of the three. A
    // failure changes only the order in which the scenes follow each other, so then just the first
    // three, boot, menu and race, are compared.
    if (r.out.find(", failed after ") == std::string::npos)
        EXPECT_EQ(scenes, (std::vector<int>{0, 1, 2, 1, 2, 1, 2}));
    else
        EXPECT_EQ(std::vector<int>(scenes.begin(), scenes.begin() + 3),
                  (std::vector<int>{0, 1, 2}));

    // Saved progress as the keys describe it.
    const CommandRun dump = nitrorun({"save", "dump", "--data-dir", save});
    ASSERT_EQ(dump.code, 0) << dump.err;
    // The newline at the end of each entry makes the whole value count: "int 1\n" does not match a
    // stored 10. The two keys after the loop depend on how the race went, so only their name and
    // type are checked.
    for (const char* line :
         {"BoughtVehicle0 int 1\n", "ConsentAccepted int 1\n", "ControlMode string \"Buttons\"\n",
          "CONTROL_TYPE int 0\n", "QualitySettings int 2\n", "Sensitivity float 1\n",
          "CurrentVehicle int 0\n"})
        EXPECT_NE(dump.out.find(line), std::string::npos) << line << " in\n" << dump.out;
    EXPECT_NE(dump.out.find("BestTime1 float "), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("LevelStar1 int "), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("NEXT_BUTTON_PRESSED"), std::string::npos)
        << "the menu acts on it and deletes it";
    EXPECT_EQ(dump.out.find("BoughtVehicle1"), std::string::npos);

    // The balance printed last is the stored one; the last race raced the stored level.
    const std::string& last = finals.back();
    // The balance is the last word of the line: from "..., balance 1500" the text after the last
    // space is "1500".
    const std::string balance = last.substr(last.rfind(' ') + 1);
    EXPECT_NE(dump.out.find("GameScore int " + balance + "\n"), std::string::npos) << last << "\n"
                                                                                   << dump.out;
    // ": level " is 8 characters long, and stoi stops at the comma after the number. The stored
    // level counts from 0, so a last race on level 2 must be saved as CurrentLevelNumber 1.
    const int lastLevel = std::stoi(last.substr(last.find(": level ") + 8));
    EXPECT_NE(dump.out.find("CurrentLevelNumber int " + std::to_string(lastLevel - 1) + "\n"),
              std::string::npos)
        << dump.out;
}

TEST_F(PlayCommand, ARecordingReplaysToTheSameTrace) {
    const std::string save = path("save");
    // Some progress first, so the recording has to carry where it started from.
    ASSERT_EQ(play(save, {"--races", "1"}).code, 0);
    const std::string rec = path("run.rec"), t1 = path("t1.jsonl"), t2 = path("t2.jsonl");
    const CommandRun recorded =
        play(save, {"--races", "1", "--seed", "7", "--record", rec, "--trace", t1});
    ASSERT_EQ(recorded.code, 0) << recorded.err;
    const std::string script = read(rec);
    EXPECT_NE(script.find("# option command play\n"), std::string::npos);
    EXPECT_NE(script.find("# option seed 7\n"), std::string::npos);
    EXPECT_NE(script.find("# save GameScore int "), std::string::npos) << "the starting progress";
    EXPECT_EQ(script.find("answerConsent"), std::string::npos)
        << "consent was answered in the first run";
    // The replay below is not given --autopilot, so both the menu click and the driving input have
    // to be in the script itself.
    EXPECT_NE(script.find(" click SelectLevel/StartGame\n"), std::string::npos);
    EXPECT_NE(script.find(" axis Accelerator "), std::string::npos);

    // No save folder, seed or race count is passed: the replay must take them from the recording's
    // header. The folder has moved on since the recording began, so its present contents would be
    // the wrong starting point.
    const CommandRun replayed = nitrorun({"replay", rec, "--game-data", data(), "--trace", t2});
    ASSERT_EQ(replayed.code, 0) << replayed.err;
    const std::string a = read(t1), b = read(t2);
    // Two unreadable traces would both come back empty and compare equal, so one is checked for
    // content first. The comparison is then made as a plain bool, which keeps a mismatch from
    // printing both traces in full.
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the replay's trace differs from the recorded run's";
    EXPECT_EQ(linesStartingWith(replayed.out, "play: race 1/1: "),
              linesStartingWith(recorded.out, "play: race 1/1: "));
}

TEST_F(PlayCommand, AnInjectedPauseAndResumeMidRace) {
    // Where the race runs: the first HUD line of an undisturbed run.
    const std::string plain = path("plain.jsonl");
    // This run and the paused one each get their own fresh folder, so they go through the same
    // frames up to the pause and a frame number measured here is valid there.
    ASSERT_EQ(play(path("a"), {"--races", "1", "--trace", plain}).code, 0);
    // Stays -1 if the trace has no HUD event, which the assertion after the loop catches before
    // the number is used.
    std::int64_t racing = -1;
    for (const auto& e : traceEvents(plain))
        if (e["ev"] == "hud") {
            racing = e["frame"].get<std::int64_t>();
            break;
        }
    ASSERT_GT(racing, 0);
    // Frames, not seconds: with the first HUD event at frame 1000, the pause is clicked at 1120
    // and the resume at 1300, which leaves 180 frames paused.
    const std::int64_t pauseAt = racing + 120, resumeAt = racing + 300;
    const std::string script = path("pause.txt"), trace = path("t.jsonl");
    // The events have to stand in ascending frame order, because a script that goes back in time
    // is refused.
    write(script, "# pause mid-race, then go on\n" + std::to_string(pauseAt) +
                      " click HUD/gp_1/pause_game_play\n" + std::to_string(resumeAt) +
                      " click pause_dailoug/resume_game_play\n");
    const CommandRun r = play(path("b"), {"--races", "1", "--inject", script, "--trace", trace});
    ASSERT_EQ(r.code, 0) << r.err;

    std::int64_t shown = -1, hidden = -1;
    std::vector<double> scales;
    for (const auto& e : traceEvents(trace)) {
        const std::string ev = e["ev"];
        if (e.contains("path") && e["path"] == "Canvas/pause_dailoug") {
            if (ev == "activate") shown = e["frame"];
            // Only the first deactivate after the dialog was shown counts. One logged before the
            // pause, while shown is still -1, is ignored.
            if (ev == "deactivate" && shown >= 0 && hidden < 0) hidden = e["frame"];
        }
        // Both ends are included, so a change made on the pause frame or on the resume frame
        // itself is collected. The first value is then the pause and the last one the return to
        // normal speed.
        if (ev == "timescale" && e["frame"].get<std::int64_t>() >= pauseAt &&
            e["frame"].get<std::int64_t>() <= resumeAt)
            scales.push_back(e["value"].get<double>());
    }
    // A click has to take effect in the very frame the script names, not in the one after it.
    EXPECT_EQ(shown, pauseAt);
    EXPECT_EQ(hidden, resumeAt);
    ASSERT_FALSE(scales.empty());
    EXPECT_LT(scales.front(), 1e-3) << "time stands (almost) still while paused";
    EXPECT_EQ(scales.back(), 1.0);
    EXPECT_NE(r.out.find("play: race 1/1: level 1"), std::string::npos)
        << "the race went on to its end";
}

TEST_F(PlayCommand, MalformedScriptsAreRefusedWithTheirFileAndLine) {
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"10 click A\nten click B\n", 2}, {"# fine\n5 jump high\n", 2},
        {"5 key Space sideways\n", 1},    {"20 click A\n10 click B\n", 2},
        {"5 axis Steering lots\n", 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = path("bad" + std::to_string(n++) + ".txt");
        write(file, c.text);
        const std::string where = file + ":" + std::to_string(c.line) + ":";
        for (const auto& args :
             {std::vector<std::string>{"play", "--headless", "--autopilot", "--inject", file},
              std::vector<std::string>{"race", "--headless", "--level", "1", "--inject", file},
              std::vector<std::string>{"replay", file}}) {
            // Copied because the lists in the loop are const, while the replay case has to change
            // its file argument.
            std::vector<std::string> full = args;
            full.insert(full.end(), {"--game-data", data(), "--data-dir", path("save")});
            if (args[0] == "replay") {
                // A replay needs the header first; its events are checked the same way.
                write(file + ".rec", std::string("# option command play\n") + c.text);
                full[1] = file + ".rec";
            }
            const CommandRun r = nitrorun(full);
            EXPECT_EQ(r.code, 2) << args[0] << " " << c.text;
            const std::string expected =
                args[0] == "replay" ? file + ".rec:" + std::to_string(c.line + 1) + ":" : where;
            EXPECT_NE(r.err.find(expected), std::string::npos) << args[0] << ": " << r.err;
        }
    }
    // A recording that does not exist ends with the same exit code as a malformed one, and the
    // message must name it.
    const CommandRun missing = nitrorun({"replay", path("absent.rec"), "--game-data", data()});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("absent.rec"), std::string::npos);
}

TEST_F(PlayCommand, LevelsListsTheCareerAsTheMenuShowsIt) {
    const std::string save = path("save");
    // The progress is written through the save command, so no race has to be run to get a known
    // career: levels 1 to 3 open, level 2 with two stars and a best time.
    for (const auto& set : {std::vector<std::string>{"CurrentLevelUnlocked", "int", "3"},
                            std::vector<std::string>{"LevelStar2", "int", "2"},
                            std::vector<std::string>{"BestTime2", "float", "75.5"}}) {
        std::vector<std::string> args = {"save", "set"};
        args.insert(args.end(), set.begin(), set.end());
        args.insert(args.end(), {"--data-dir", save});
        ASSERT_EQ(nitrorun(args).code, 0);
    }
    const CommandRun r = nitrorun({"levels", "--game-data", data(), "--data-dir", save});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> rows;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    // The fourth row is needed as the first one past the unlocked levels.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_NE(rows[0].find(" open "), std::string::npos);
    EXPECT_NE(rows[0].find("...  BEST : --:--.--"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find(" open "), std::string::npos);
    // Rows count from 0, so this is level 2. Two of three stars show as "**.", and 75.5 seconds
    // are 1 minute and 15.50 seconds. Level 1 above has neither value stored and shows dots and
    // dashes.
    EXPECT_NE(rows[1].find("**.  BEST : 01:15.50"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find(" open "), std::string::npos);
    EXPECT_NE(rows[3].find(" locked "), std::string::npos) << rows[3];
}

}  // namespace
