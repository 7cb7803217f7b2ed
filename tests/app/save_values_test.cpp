// Saved progress edited by hand with values no game would write: every
// command that reads it (the level list, a race, the whole game) runs to the
// end, and each reader falls back to a sound value with a warning that names
// the key and the value.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "cli_runner.h"
#include "platform/core/log.h"
#include "platform/save/save_store.h"

namespace {

namespace fs = std::filesystem;

using Result = nitro::test::CliResult;
using nitro::test::runCli;

// Each row of kBadValues is one hand-edited key, put into a fresh save folder with the save
// command and then read by the level list, a race and the whole game. The row reaches the test as
// a BadValue: key, type and value go to the command line, shown is searched for in the captured
// log, and checkLevels, if set, judges the level list. Stderr is captured after each edit, so the
// log holds the readers' words alone. A separate test covers what the save command itself refuses
// or stores.
struct BadValue {
    std::string key, type, value;
    // Printed in the warning for the value (the log's spelling of it); empty:
    // the value is sound and nothing may warn about the key.
    std::string shown;
    // What the level list must show for it, when it shows the key at all.
    std::function<void(const std::string& levelsOut)> checkLevels;
};

std::string lineOf(const std::string& text, int number) {
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i < number && std::getline(in, line); ++i) {
    }
    return line;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BadValue's namespace. A
// failing case then prints as, for example, CurrentVehicle int 99.
void PrintTo(const BadValue& v, std::ostream* os) {
    *os << v.key << " " << v.type << " " << v.value;
}

class HandEditedSave : public ::testing::TestWithParam<BadValue> {
  protected:
    void SetUp() override {
        dir = nitro::test::freshTestDir("nr-savevalues");
        nr::logging::setConsoleQuiet(true);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_P(HandEditedSave, EveryCommandRunsAndTheReaderWarnsNamingKeyAndValue) {
    const BadValue& v = GetParam();
    const std::string data = (dir / "save").string();
    const std::string gameData = std::string(NR_SOURCE_DIR) + "/data";
    ASSERT_EQ(runCli({"save", "--data-dir", data, "set", v.key, v.type, v.value}).code, 0);

    std::string logged;
    std::string levelsOut;
    const std::vector<std::vector<std::string>> commands = {
        {"levels", "--data-dir", data, "--game-data", gameData},
        {"race", "--level", "1", "--autopilot", "--headless", "--quiet", "--no-analytics",
         "--data-dir", data, "--game-data", gameData},
        {"play", "--headless", "--autopilot", "--races", "1", "--quiet", "--no-analytics",
         "--data-dir", data, "--game-data", gameData},
    };
    for (const auto& args : commands) {
        // The same hand edit before each command: a race rewrites some keys.
        ASSERT_EQ(runCli({"save", "--data-dir", data, "set", v.key, v.type, v.value}).code, 0);
        ::testing::internal::CaptureStderr();
        const Result r = runCli(args);
        logged += ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.code, 0) << args[0] << "\n" << r.err;
        if (args[0] == "levels") levelsOut = r.out;
        if (args[0] == "race") {
            EXPECT_NE(r.out.find("race: finished"), std::string::npos) << r.out;
        }
        if (args[0] == "play") {
            EXPECT_NE(r.out.find("play: done"), std::string::npos) << r.out;
        }
    }

    // A warning line naming both the key and the value.
    bool warned = false;
    // Tag, key and shown text must stand in one line. With shown empty, a warning that names the
    // key is enough to set warned, which the check below then forbids.
    std::istringstream lines(logged);
    for (std::string line; std::getline(lines, line);)
        if (line.find("[warning]") != std::string::npos && line.find(v.key) != std::string::npos &&
            (v.shown.empty() || line.find(v.shown) != std::string::npos))
            warned = true;
    if (v.shown.empty())
        EXPECT_FALSE(warned) << "a sound value is read without complaint\n" << logged;
    else
        EXPECT_TRUE(warned) << "no warning naming " << v.key << " and " << v.shown << "\n"
                            << logged;
    if (v.checkLevels) v.checkLevels(levelsOut);
}

void firstLevelOpen(const std::string& out) {
    EXPECT_NE(lineOf(out, 1).find("open"), std::string::npos) << out;
}

// A single digit is given as "holds 7," since a bare 7 could turn up elsewhere in the line. 1e9 is
// looked for in its printed form 1e+09, and 1e30 by its exponent, whatever digits stand before it.
// Some rows also check the fallback in the list: 9999 still opens row 12, and 7 stars show as
// three.
const BadValue kBadValues[] = {
    {"CurrentVehicle", "int", "99", "99", nullptr},
    {"CurrentVehicle", "int", "-1", "-1", nullptr},
    {"CurrentLevelNumber", "int", "-5", "-5", nullptr},
    {"CurrentLevelNumber", "int", "1000", "1000", nullptr},
    {"CurrentLevelUnlocked", "int", "0", "holds 0,", firstLevelOpen},
    {"CurrentLevelUnlocked", "int", "9999", "9999",
     [](const std::string& out) {
         EXPECT_NE(lineOf(out, 12).find("open"), std::string::npos) << out;
     }},
    {"NOS_BOTTLES", "int", "2000000000", "2000000000", nullptr},
    {"NOS_BOTTLES", "int", "-3", "-3", nullptr},
    {"GameScore", "int", "-250", "-250", nullptr},
    {"LevelStar1", "int", "7", "holds 7,",
     [](const std::string& out) {
         EXPECT_NE(lineOf(out, 1).find("***"), std::string::npos) << out;
     }},
    {"LevelStar1", "int", "-2", "-2", nullptr},
    {"BestTime1", "float", "-5", "-5",
     [](const std::string& out) {
         EXPECT_NE(lineOf(out, 1).find("--:--.--"), std::string::npos) << out;
     }},
    {"BestTime1", "float", "1e30", "e+30",
     [](const std::string& out) {
         EXPECT_NE(lineOf(out, 1).find("--:--.--"), std::string::npos) << out;
     }},
    {"QualitySettings", "int", "0", "", nullptr},  // 0 is "not chosen yet": sound
    {"QualitySettings", "int", "9", "holds 9,", nullptr},
    {"Sensitivity", "float", "-1", "-1", nullptr},
    {"Sensitivity", "float", "1e9", "1e+09", nullptr},
    {"VehicleWheelsColor0", "string", "garbage!", "garbage!", nullptr},
    {"VehicleSmokeColor0", "string", "AAAA", "AAAA", nullptr},
    {"savedVolume", "float", "5", "holds 5,", nullptr},
    {"savedMusicVolume", "float", "-2", "-2", nullptr},
    {"CONTROL_TYPE", "int", "7", "holds 7,", nullptr},
};

// GoogleTest needs case names that are unique and made of letters, digits and underscores. The
// minus becomes m, so CurrentVehicle with -1 is CurrentVehicle_m1.
std::string caseName(const ::testing::TestParamInfo<BadValue>& info) {
    std::string n = info.param.key + "_" + info.param.value;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = c == '-' ? 'm' : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Values, HandEditedSave, ::testing::ValuesIn(kBadValues), caseName);

TEST(HandEditedSaveStore, RefusesNaNAndWritesNegativeTimes) {
    const fs::path dir =
        fs::temp_directory_path() / ("nr-savevalues-nan-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    nr::logging::setConsoleQuiet(true);
    const std::string data = (dir / "save").string();
    const Result nan = runCli({"save", "--data-dir", data, "set", "BestTime1", "float", "nan"});
    // NaN is refused with exit 2, but -1 is stored and comes back unchanged: replacing an unsound
    // value is the readers' work, not the store's.
    EXPECT_EQ(nan.code, 2);
    EXPECT_NE(nan.err.find("NaN"), std::string::npos) << nan.err;
    EXPECT_EQ(runCli({"save", "--data-dir", data, "set", "BestTime1", "float", "-1"}).code, 0);
    EXPECT_EQ(nr::SaveStore::open(data)->getFloat("BestTime1"), -1.f);
    fs::remove_all(dir);
}

}  // namespace
