// The command line's exit codes: 0 done, 1 the game failed, 2 bad usage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "cli_runner.h"

namespace {

namespace fs = std::filesystem;

using Result = nitro::test::CliResult;
using nitro::test::runCli;

// Gives each test an empty folder of its own, made in SetUp and removed in TearDown, so no saved
// value passes from one test to the next. The tests name a "data" folder inside it but never
// create it, which leaves that to the program.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override { dir = nitro::test::freshTestDir("nr-cli"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Cli, ExitCodesTable) {
    const std::string d = (dir / "data").string();
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* errHas;
    };
    // The order matters, since the rows share one data folder. The first "get GameScore" expects 1
    // because nothing is stored yet, which also shows that the two refused "set" rows above it
    // wrote nothing. The accepted "set" then makes the same "get" return 0.
    const std::vector<Case> cases = {
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{"fly"}, 2, "fly"},
        {{"--warp-speed"}, 2, "--warp-speed"},
        {{"--seed"}, 2, "--seed"},
        {{"--seed", "many"}, 2, "--seed"},
        {{"--fps", "0"}, 2, "--fps"},
        {{"save"}, 2, ""},
        {{"save", "--data-dir", d, "frobnicate"}, 2, "frobnicate"},
        {{"save", "--data-dir", d, "set", "GameScore", "long", "5"}, 2, "long"},
        {{"save", "--data-dir", d, "set", "GameScore", "int", "five"}, 2, "five"},
        {{"save", "--data-dir", d, "get", "GameScore"}, 1, "GameScore"},
        {{"save", "--data-dir", d, "set", "GameScore", "int", "250"}, 0, ""},
        {{"save", "--data-dir", d, "get", "GameScore"}, 0, ""},
        {{"save", "--data-dir", d, "erase"}, 0, ""},
    };
    for (const auto& c : cases) {
        const Result r = runCli(c.args);
        std::string joined;
        for (auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.code, c.code) << joined << "\n" << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << joined << "\n" << r.err;
    }
    EXPECT_NE(runCli({"--help"}).out.find("save"), std::string::npos);
}

TEST_F(Cli, SaveCommandsRoundTripThroughTheFile) {
    const std::string d = (dir / "data").string();
    // 61.25 is 245/4, exact in binary floating point, so the dump can be compared as text with no
    // rounding in the way.
    ASSERT_EQ(runCli({"save", "--data-dir", d, "set", "BestTime1", "float", "61.25"}).code, 0);
    ASSERT_EQ(runCli({"save", "--data-dir", d, "set", "ControlMode", "string", "Buttons"}).code, 0);
    const Result dump = runCli({"save", "--data-dir", d, "dump"});
    EXPECT_EQ(dump.code, 0);
    EXPECT_NE(dump.out.find("BestTime1 float 61.25"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("ControlMode string \"Buttons\""), std::string::npos) << dump.out;
    EXPECT_TRUE(fs::exists(dir / "data" / "save.db"));
}

TEST_F(Cli, AnUnusableDataFolderExitsOneNamingIt) {
    // A plain file stands where a parent folder is needed, so making "plainfile/data" fails
    // whatever the user's permissions. The temporary stream closes at the end of this statement,
    // before the command runs.
    std::ofstream(dir / "plainfile") << "not a folder";
    const std::string bad = (dir / "plainfile" / "data").string();
    const Result r = runCli({"save", "--data-dir", bad, "dump"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
}

TEST_F(Cli, WithNoCommandHeadlessTheAutopilotPlaysTheDemo) {
    const std::string d = (dir / "data").string();
    const std::string trace = (dir / "trace.jsonl").string();
    const Result r = runCli({"--headless", "--quiet", "--data-dir", d, "--trace", trace});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("play: done, 3 races"), std::string::npos) << r.out;
    std::ifstream in(trace);
    std::string first;
    std::getline(in, first);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the line must open with its time field.
    EXPECT_EQ(first.rfind("{\"t\":", 0), 0u) << first;
    EXPECT_NE(first.find("\"ev\":\"scene\""), std::string::npos) << first;
}

}  // namespace
