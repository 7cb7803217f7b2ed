// Races kept in the data folder's replays/ (as every window run keeps them;
// --keep-replays does the same headless): a race started from the menu, after
// an earlier race and clicks in the menu, replays from a fresh run to the same
// result and trace; the replay writes no progress, ghost or kept race; the
// setting off keeps nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/core/log.h"

namespace fs = std::filesystem;
using nitro::test::runCli;

namespace {

std::string gameData() {
    return std::string(NR_SOURCE_DIR) + "/data";
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> keptFiles(const fs::path& data) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data / "replays", ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The files of the data folder other than the log and the kept races, by name.
std::map<std::string, std::string> progressFiles(const fs::path& data) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name != "nitrorun.log" && name.rfind("save.db-", 0) != 0)
            out[name] = slurp(e.path());
    }
    return out;
}

}  // namespace

TEST(KeptReplays, AMenuStartedRaceReplaysFromAFreshRunToTheSameRaceAndTrace) {
    const fs::path dir = nitro::test::freshTestDir("nr-kept");
    const std::string data = (dir / "data").string(), trace = (dir / "session.trace").string();
    // Clicks in the menu before the first race (the garage and back), then
    // the autopilot's way to each race.
    const std::string clicks = (dir / "clicks.txt").string();
    // (the menu opens at frame 458; the autopilot's first press comes 36
    // frames later, and goes on from the garage).
    std::ofstream(clicks) << "470 click MainMenu/CurrentPanel(1)\n"
                             "480 click SelectVehicle/NextVehicle\n"
                             "488 click SelectVehicle/PreviousVehicle\n";
    const auto session = runCli({"play", "--headless", "--quiet", "--autopilot", "--races", "2",
                                 "--keep-replays", "--inject", clicks, "--data-dir", data,
                                 "--trace", trace, "--game-data", gameData()});
    ASSERT_EQ(session.code, 0) << session.err;
    const std::vector<fs::path> kept = keptFiles(data);
    ASSERT_EQ(kept.size(), 2u);
    for (const fs::path& f : kept) EXPECT_TRUE(fs::is_regular_file(f)) << f;
    const std::string second = slurp(kept[1]);
    EXPECT_NE(second.find("# option races 2\n"), std::string::npos);
    EXPECT_NE(second.find("\"level\":2"), std::string::npos);

    // The second race from a fresh run: the same result line and the same
    // trace, event for event, to the race's end.
    const auto before = progressFiles(data);
    const std::string replayTrace = (dir / "replay.trace").string();
    const auto replay = runCli({"--data-dir", data, "--trace", replayTrace, "replay",
                                kept[1].string(), "--quiet", "--game-data", gameData()});
    ASSERT_EQ(replay.code, 0) << replay.err;
    const auto sessionLines = lines(session.out), replayLines = lines(replay.out);
    ASSERT_GE(sessionLines.size(), 2u);
    ASSERT_GE(replayLines.size(), 2u);
    EXPECT_EQ(replayLines[1], sessionLines[1]);  // "play: race 2/2: level 2, ..."
    const auto original = lines(slurp(trace)), again = lines(slurp(replayTrace));
    ASSERT_GT(again.size(), 100u);
    ASSERT_LE(again.size(), original.size());
    int finishes = 0;
    for (std::size_t i = 0; i < again.size(); ++i) {
        ASSERT_EQ(again[i], original[i]) << "trace line " << i + 1;
        finishes += again[i].find("\"ev\":\"finish\"") != std::string::npos;
    }
    EXPECT_GE(finishes, 2);  // the player's finish of both races is in it

    // The replay wrote no progress, no ghost and kept nothing.
    EXPECT_EQ(progressFiles(data), before);
    EXPECT_EQ(keptFiles(data).size(), 2u);
    fs::remove_all(dir);
}

TEST(KeptReplays, ARaceRunKeepsItsWholeRecording) {
    const fs::path dir = nitro::test::freshTestDir("nr-kept");
    const std::string data = (dir / "data").string();
    const auto race = runCli({"race", "--level", "1", "--autopilot", "--headless", "--quiet",
                              "--keep-replays", "--data-dir", data, "--game-data", gameData()});
    ASSERT_EQ(race.code, 0) << race.err;
    const std::vector<fs::path> kept = keptFiles(data);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].filename().string().find("-level01.rec"), std::string::npos);
    const auto replay = runCli({"replay", kept[0].string(), "--quiet", "--game-data", gameData()});
    ASSERT_EQ(replay.code, 0) << replay.err;
    auto resultLine = [](const std::string& out) {
        for (const std::string& l : lines(out))
            if (l.rfind("race: finished", 0) == 0 || l.rfind("race: level failed", 0) == 0)
                return l;
        return std::string("(no result)");
    };
    EXPECT_EQ(resultLine(replay.out), resultLine(race.out));
    EXPECT_NE(resultLine(race.out), "(no result)");
    fs::remove_all(dir);
}

// A kept race holds its whole session, so a long session's kept file passes
// the 64 MB any other recording or script may have: a kept one is read up to
// its own limit, and past that it is refused saying why.
TEST(KeptReplays, AKeptRecordingPastTheScriptLimitIsReadUpToItsOwn) {
    const fs::path dir = nitro::test::freshTestDir("nr-kept");
    const std::string data = (dir / "data").string();
    const auto race = runCli({"race", "--level", "1", "--autopilot", "--headless", "--quiet",
                              "--keep-replays", "--data-dir", data, "--game-data", gameData()});
    ASSERT_EQ(race.code, 0) << race.err;
    const std::vector<fs::path> kept = keptFiles(data);
    ASSERT_EQ(kept.size(), 1u);
    const std::string text = slurp(kept[0]);

    // The same race padded past 64 MB with comment lines (as long a file as
    // some six hours of a session at 144 frames a second).
    const std::string comment = "# " + std::string(1000, 'x') + "\n";
    const fs::path big = dir / "long-session.rec";
    {
        std::ofstream out(big, std::ios::binary);
        out << text;
        for (std::size_t n = 0; n < (std::size_t(65) << 20) / comment.size(); ++n) out << comment;
    }
    ASSERT_GT(fs::file_size(big), std::size_t(64) << 20);
    const auto replay = runCli({"replay", big.string(), "--quiet", "--game-data", gameData()});
    EXPECT_EQ(replay.code, 0) << replay.err;

    // Not kept (no '# kept' line): the usual limit.
    const fs::path script = dir / "long-script.txt";
    {
        std::ofstream out(script, std::ios::binary);
        for (std::size_t n = 0; n < (std::size_t(65) << 20) / comment.size(); ++n) out << comment;
    }
    const auto injected = runCli({"race", "--level", "1", "--headless", "--quiet", "--inject",
                                  script.string(), "--data-dir", data, "--game-data", gameData()});
    EXPECT_EQ(injected.code, 2);
    EXPECT_NE(injected.err.find("at most 64 MB"), std::string::npos) << injected.err;

    // Past the kept limit (a sparse file: only its size is looked at).
    const fs::path huge = dir / "too-long-session.rec";
    std::ofstream(huge, std::ios::binary) << text.substr(0, text.find("# option"));
    fs::resize_file(huge, (std::size_t(256) << 20) + 1);
    const auto refused = runCli({"replay", huge.string(), "--quiet", "--game-data", gameData()});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("this session ran too long to replay"), std::string::npos)
        << refused.err;
    fs::remove_all(dir);
}

// The results dialog offers WATCH REPLAY once the race is kept, and only then.
TEST(KeptReplays, TheCompleteDialogOffersTheKeptRace) {
    const fs::path dir = nitro::test::freshTestDir("nr-kept");
    const std::string click = (dir / "click.txt").string();
    std::ofstream(click) << "2460 click level_complete/WatchReplay\n";  // 41 s: the dialog is up
    for (const bool keep : {true, false}) {
        std::vector<std::string> warnings;
        nr::logging::setWarningListener(
            [&warnings](const std::string& line) { warnings.push_back(line); });
        std::vector<std::string> args = {"race",        "--level",
                                         "1",           "--autopilot",
                                         "--headless",  "--quiet",
                                         "--inject",    click,
                                         "--data-dir",  (dir / (keep ? "kept" : "not")).string(),
                                         "--game-data", gameData()};
        if (keep) args.push_back("--keep-replays");
        const auto race = runCli(args);
        nr::logging::setWarningListener(nullptr);
        ASSERT_EQ(race.code, 0) << race.err;
        bool missed = false;
        for (const std::string& w : warnings)
            missed = missed || w.find("WatchReplay' matched no active") != std::string::npos;
        EXPECT_EQ(missed, !keep) << (keep ? "kept" : "not kept");
    }
    fs::remove_all(dir);
}

TEST(KeptReplays, TheSettingOffKeepsNothing) {
    const fs::path dir = nitro::test::freshTestDir("nr-kept");
    const std::string data = (dir / "data").string();
    ASSERT_EQ(runCli({"save", "--data-dir", data, "set", "nr.KeepReplays", "int", "0"}).code, 0);
    const auto race = runCli({"race", "--level", "1", "--autopilot", "--headless", "--quiet",
                              "--keep-replays", "--data-dir", data, "--game-data", gameData()});
    ASSERT_EQ(race.code, 0) << race.err;
    EXPECT_TRUE(keptFiles(data).empty());
    fs::remove_all(dir);
}
