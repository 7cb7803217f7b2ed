// Recordings carry the player's ghost files: a race recorded from a data
// folder that holds the player's best run of the level replays against that
// run, not the shipped reference, so the split times in the replay's trace
// are the recorded ones. And the header's ghost lines are read strictly.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_session.h"
#include "ghost/ghost_run.h"
#include "race_harness.h"

namespace fs = std::filesystem;

namespace {

using nitro::test::CommandRun;
using nitro::test::nitrorun;

std::string data() {
    return std::string(NR_SOURCE_DIR) + "/data";
}

std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::vector<nlohmann::json> events(const std::string& trace, const std::string& ev) {
    std::vector<nlohmann::json> out;
    std::istringstream in(read(trace));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) {
            nlohmann::json e = nlohmann::json::parse(line);
            if (e.value("ev", "") == ev) out.push_back(std::move(e));
        }
    return out;
}

class GhostReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::temp_directory_path() /
               ("nitrorun_ghost_replay_" + std::to_string(getpid()) + "_" + test);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(GhostReplay, ARecordingRacesTheGhostFilesItBeganWith) {
    const std::string save = path("save");
    auto race = [&](const char* seed, std::vector<std::string> extra) {
        std::vector<std::string> a = {"race",       "--level",        "1",      "--autopilot",
                                      "--headless", "--seed",         seed,     "--game-data",
                                      data(),       "--data-dir",     save,     "--memory-mb",
                                      "4096",       "--no-analytics", "--quiet"};
        a.insert(a.end(), extra.begin(), extra.end());
        return nitrorun(a);
    };
    // A first race keeps the player's best run of the level.
    ASSERT_EQ(race("3", {}).code, 0);
    const std::string ghostFile = nitro::ghost::playerGhostPath(save, 1);
    ASSERT_TRUE(fs::exists(ghostFile)) << "the first finish is a best time";
    const std::string fileBytes = read(ghostFile);

    // Another race against it, recorded.
    const std::string rec = path("run.rec"), t1 = path("t1.jsonl"), t2 = path("t2.jsonl");
    const CommandRun recorded = race("4", {"--record", rec, "--trace", t1});
    ASSERT_EQ(recorded.code, 0) << recorded.err;
    const std::vector<nlohmann::json> splits = events(t1, "split");
    ASSERT_FALSE(splits.empty()) << "the recorded race was timed against a ghost";

    // The header carries the file's bytes as they were at the start.
    std::ostringstream why;
    const auto header = nitro::app::readRecordingHeader(rec, why);
    ASSERT_TRUE(header) << why.str();
    ASSERT_EQ(header->ghosts.size(), 1u);
    ASSERT_EQ(header->ghosts.count(1), 1u);
    EXPECT_EQ(std::string(header->ghosts.at(1).begin(), header->ghosts.at(1).end()), fileBytes);

    // The replay (progress and ghosts in memory) writes the recorded trace.
    const CommandRun replayed =
        nitrorun({"replay", rec, "--game-data", data(), "--trace", t2, "--quiet"});
    ASSERT_EQ(replayed.code, 0) << replayed.err;
    const std::string a = read(t1), b = read(t2);
    EXPECT_TRUE(a == b) << "the replay's trace differs from the recorded run's";
    EXPECT_EQ(events(t2, "split"), splits);

    // Without the ghost line the replay races the reference run: the same
    // race, other gaps. So the line is what the replay above needed.
    std::istringstream lines(read(rec));
    std::string line, stripped;
    while (std::getline(lines, line))
        if (line.rfind("# ghost ", 0) != 0) stripped += line + "\n";
    const std::string old = path("old.rec"), t3 = path("t3.jsonl");
    write(old, stripped);
    const CommandRun plain =
        nitrorun({"replay", old, "--game-data", data(), "--trace", t3, "--quiet"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(events(t3, "finish"), events(t1, "finish"));
    EXPECT_NE(events(t3, "split"), splits);
}

TEST_F(GhostReplay, GhostHeaderLinesAreReadStrictly) {
    const std::string head = "# nitrorun recording\n# option command race\n# option level 1\n";
    const struct {
        const char* line;
        const char* errHas;  // empty: accepted
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"# ghost 01 TlJHSA==", "", {'N', 'R', 'G', 'H'}},
        {"# ghost 7 TlJH", "", {'N', 'R', 'G'}},
        {"# ghost 02 ", "", {}},  // an empty file
        {"# ghost 01 TlJHSA=", "not valid base64", {}},
        {"# ghost 01 TlJ*SA==", "not valid base64", {}},
        {"# ghost 01 Tl=HSA==", "not valid base64", {}},
        {"# ghost 01 TlJHSA== extra", "no more", {}},
        {"# ghost one TlJHSA==", "level number", {}},
        {"# ghost 0 TlJHSA==", "level number", {}},
        {"# ghost 01 TlJH\n# ghost 1 TlJH", ":5: a second ghost line for level 1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string rec = path("rec.txt");
        write(rec, head + c.line + "\n10 key A down\n");
        std::ostringstream err;
        const auto header = nitro::app::readRecordingHeader(rec, err);
        if (*c.errHas == '\0') {
            ASSERT_TRUE(header) << err.str();
            ASSERT_EQ(header->ghosts.size(), 1u);
            EXPECT_EQ(header->ghosts.begin()->second, c.bytes);
        } else {
            EXPECT_FALSE(header);
            EXPECT_NE(err.str().find(rec + ":"), std::string::npos) << err.str();
            EXPECT_NE(err.str().find(c.errHas), std::string::npos) << err.str();
        }
    }
}

}  // namespace
