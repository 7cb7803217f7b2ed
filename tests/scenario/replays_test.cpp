// The replay regressions: every recording in tests/replays is played back
// with `nitrorun replay FILE --outcome OUT`, and what it came to (places,
// times, stars, coins, the saved-progress keys written) must equal the
// outcome stored beside it, NAME.outcome.json. One test case per recording;
// a difference fails with one line per field that changed. When gameplay
// changes on purpose, scripts/regen-replays BUILD_DIR makes them afresh.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/replay_command.h"
#include "race_harness.h"

namespace fs = std::filesystem;

namespace {

fs::path replayDir() {
    return fs::path(NR_SOURCE_DIR) / "tests" / "replays";
}

// The recordings, by name (the file name without ".rec"), in name order.
std::vector<std::string> recordings() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(replayDir(), ec))
        if (e.is_regular_file() && e.path().extension() == ".rec")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A test name may hold letters, digits and '_' only.
std::string testName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return out;
}

nlohmann::json readJson(const fs::path& file, std::string* problem) {
    std::ifstream in(file);
    if (!in) {
        *problem = "cannot read " + file.string();
        return nullptr;
    }
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::parse_error& e) {
        *problem = file.string() + ": " + e.what();
        return nullptr;
    }
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, ReproducesItsStoredOutcome) {
    const std::string name = GetParam();
    const fs::path rec = replayDir() / (name + ".rec");
    const fs::path stored = replayDir() / (name + ".outcome.json");
    const std::string regen = "if the change is meant, run scripts/regen-replays BUILD_DIR";

    std::string problem;
    const nlohmann::json expected = readJson(stored, &problem);
    ASSERT_TRUE(problem.empty()) << problem << " (every recording keeps its outcome beside it; "
                                 << regen << ")";

    const fs::path got =
        fs::temp_directory_path() /
        ("nitrorun_replay_" + std::to_string(getpid()) + "_" + testName(name) + ".outcome.json");
    const nitro::test::CommandRun r = nitro::test::nitrorun({"replay", rec.string(), "--game-data",
                                                             std::string(NR_SOURCE_DIR) + "/data",
                                                             "--outcome", got.string(), "--quiet"});
    ASSERT_NE(r.code, 2) << r.err;
    const nlohmann::json outcome = readJson(got, &problem);
    fs::remove(got);
    ASSERT_TRUE(problem.empty()) << problem << "\n" << r.err;

    const std::vector<std::string> diff = nitro::app::outcomeDifferences(expected, outcome);
    if (!diff.empty()) {
        std::string lines;
        for (const std::string& d : diff) lines += "  " + d + "\n";
        ADD_FAILURE() << name << ".rec no longer reproduces " << name << ".outcome.json:\n"
                      << lines << "(" << regen << ")\n"
                      << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, Replay, ::testing::ValuesIn(recordings()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return testName(info.param);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Replay);

// The comparison itself: a changed outcome reads key by key.
TEST(OutcomeDifferences, NameEveryFieldThatChanged) {
    const nlohmann::json stored = nlohmann::json::parse(R"({
        "exit": 0, "places": [1, 3], "times": [31.917, 40.5], "results": ["complete", "complete"],
        "keys": {"BestTime1": 31.916351, "GameScore": 400, "LevelStar1": 3, "VehicleWheelsColor1": "AAAA"}})");
    nlohmann::json now = stored;
    now["places"][0] = 2;
    now["times"] = nlohmann::json::array({31.933});
    now["results"][1] = "failed";
    now["keys"]["GameScore"] = 350;
    now["keys"].erase("LevelStar1");
    now["keys"]["LevelStar2"] = nullptr;
    now["exit"] = 1;

    EXPECT_EQ(nitro::app::outcomeDifferences(stored, now),
              (std::vector<std::string>{
                  "exit: expected 0, got 1",
                  "keys.GameScore: expected 400, got 350",
                  "keys.LevelStar1: expected 3, got nothing",
                  "keys.LevelStar2: expected nothing, got null",
                  "places[0]: expected 1, got 2",
                  "results[1]: expected \"complete\", got \"failed\"",
                  "times[0]: expected 31.917, got 31.933",
                  "times[1]: expected 40.5, got nothing",
              }));
    EXPECT_TRUE(nitro::app::outcomeDifferences(stored, stored).empty());
    // The stored text reads back as the same outcome.
    EXPECT_TRUE(nitro::app::outcomeDifferences(
                    stored, nlohmann::json::parse(nitro::app::outcomeText(stored)))
                    .empty());
}

}  // namespace
