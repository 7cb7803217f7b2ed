// Headless determinism: the same seed and inputs give the same run, to the
// event. A race, and the whole game from the boot scene through the menu to
// the results, run twice in one process must write the same trace with the
// times left out (frame numbers and every event kept); and a race that draws
// offscreen for a screenshot must not change with the renderer's thread
// count (llvmpipe's LP_NUM_THREADS), run in child processes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "race_harness.h"

namespace fs = std::filesystem;

namespace {

using nitro::test::CommandRun;
using nitro::test::nitrorun;

std::string data() {
    return std::string(NR_SOURCE_DIR) + "/data";
}

// A trace with the times taken out: one canonical line an event.
struct TimelessTrace {
    std::vector<std::string> lines;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the lines
};

TimelessTrace readTimeless(const fs::path& file) {
    TimelessTrace t;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        nlohmann::json e = nlohmann::json::parse(line);
        e.erase("t");  // real seconds; the frame number stays
        t.lines.push_back(e.dump());
        for (unsigned char c : t.lines.back() + "\n") t.hash = (t.hash ^ c) * 1099511628211ull;
    }
    return t;
}

// Empty when the traces agree; else where they part, with both lines.
std::string firstDifference(const TimelessTrace& a, const TimelessTrace& b) {
    if (a.hash == b.hash && a.lines == b.lines) return "";
    const std::size_t n = std::min(a.lines.size(), b.lines.size());
    std::size_t i = 0;
    while (i < n && a.lines[i] == b.lines[i]) ++i;
    std::ostringstream s;
    s << "the traces part at event " << i + 1 << " (of " << a.lines.size() << " and "
      << b.lines.size() << "):\n"
      << "  first:  " << (i < a.lines.size() ? a.lines[i] : "(ended)") << "\n"
      << "  second: " << (i < b.lines.size() ? b.lines[i] : "(ended)");
    return s.str();
}

std::size_t count(const TimelessTrace& t, const std::string& ev) {
    std::size_t n = 0;
    for (const std::string& l : t.lines)
        if (l.find("\"ev\":\"" + ev + "\"") != std::string::npos) ++n;
    return n;
}

class Determinism : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::temp_directory_path() /
               ("nitrorun_determinism_" + std::to_string(getpid()) + "_" + test);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // One run from a fresh data folder; its trace, times left out.
    TimelessTrace run(const std::string& name, std::vector<std::string> args) const {
        args.insert(args.end(), {"--headless", "--game-data", data(), "--data-dir",
                                 path(name + "_save"), "--memory-mb", "4096", "--no-analytics",
                                 "--quiet", "--trace", path(name + ".jsonl")});
        const CommandRun r = nitrorun(args);
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        return readTimeless(path(name + ".jsonl"));
    }

    fs::path dir_;
};

TEST_F(Determinism, ARaceRunTwiceWithTheSameSeedWritesTheSameTrace) {
    const std::vector<std::string> race = {"race", "--level", "3", "--autopilot"};
    auto with = [&](const char* seed) {
        std::vector<std::string> a = race;
        a.insert(a.end(), {"--seed", seed});
        return a;
    };
    const TimelessTrace a = run("a", with("11")), b = run("b", with("11"));
    ASSERT_GE(count(a, "finish"), 1u) << "the race is in the trace to its finish";
    ASSERT_GT(count(a, "hud"), 20u);
    EXPECT_EQ(firstDifference(a, b), "");
    // The seed reaches the race: another one gives another trace, so the
    // comparison above is not of two empty or fixed runs.
    EXPECT_NE(firstDifference(a, run("c", with("12"))), "");
}

TEST_F(Determinism, TheWholeGameFromBootToResultsRepeats) {
    const std::vector<std::string> play = {"play", "--autopilot", "--races", "1", "--seed", "5"};
    const TimelessTrace a = run("a", play), b = run("b", play);
    ASSERT_GE(count(a, "scene"), 3u) << "boot, menu and race";
    ASSERT_GT(count(a, "save"), 5u);
    EXPECT_EQ(firstDifference(a, b), "");
}

// The program run in a child process with extra environment; its exit code.
int runChild(const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& env,
             const std::string& outFile) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Determinism, AnOffscreenCaptureRaceIsTheSameWithOneOrEightRenderThreads) {
    // The game logic runs on one thread; the renderer (llvmpipe) spreads its
    // work over LP_NUM_THREADS. Drawing a frame must not move the race.
    TimelessTrace traces[2];
    std::string pictures[2];
    const char* threads[2] = {"1", "8"};
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::string("lp") + threads[i];
        const std::string shot = path(n + ".png"), console = path(n + ".txt");
        const int code = runChild({NR_NITRORUN,
                                   "race",
                                   "--level",
                                   "1",
                                   "--autopilot",
                                   "--headless",
                                   "--seed",
                                   "3",
                                   "--game-data",
                                   data(),
                                   "--data-dir",
                                   path(n + "_save"),
                                   "--memory-mb",
                                   "4096",
                                   "--no-analytics",
                                   "--trace",
                                   path(n + ".jsonl"),
                                   "--screenshot",
                                   shot,
                                   "--at",
                                   "1"},
                                  {{"LP_NUM_THREADS", threads[i]},
                                   {"SDL_VIDEODRIVER", "offscreen"},
                                   {"SDL_AUDIODRIVER", "dummy"}},
                                  console);
        if (!fs::exists(shot))
            GTEST_SKIP() << "no offscreen picture here (exit " << code
                         << "): " << readFile(console);
        ASSERT_EQ(code, 0) << readFile(console);
        traces[i] = readTimeless(path(n + ".jsonl"));
        pictures[i] = readFile(shot);
    }
    ASSERT_GE(count(traces[0], "finish"), 1u);
    EXPECT_EQ(firstDifference(traces[0], traces[1]), "");
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the same frame drawn with 1 and 8 threads differs";
    // Nor does drawing at all: the same race with no picture, in this process.
    EXPECT_EQ(firstDifference(traces[0],
                              run("plain", {"race", "--level", "1", "--autopilot", "--seed", "3"})),
              "");
}

// A window run's frames have real, varying steps. A recording carries each
// frame's step where it differs from the fixed one, so its replay runs every
// frame as it ran: stand in for a window with an injected script of varied
// steps (and a key press), record it, replay it, and compare.
TEST_F(Determinism, ARecordingCarriesItsFrameStepsAndTheReplayRunsThem) {
    std::ofstream script(path("steps.txt"));
    for (int f = 1; f <= 2400; ++f) {
        script << f << " step " << (f % 3 == 0 ? "0.025" : f % 3 == 1 ? "0.0125" : "0.02") << "\n";
        if (f == 900) script << "900 key C down\n";
        if (f == 901) script << "901 key C up\n";
    }
    script.close();
    const std::vector<std::string> race = {"race", "--level", "2", "--autopilot", "--seed", "4"};
    std::vector<std::string> recorded = race;
    recorded.insert(recorded.end(), {"--inject", path("steps.txt"), "--record", path("run.rec")});
    const TimelessTrace original = run("original", recorded);
    ASSERT_GE(count(original, "finish"), 1u);

    const std::string rec = readFile(path("run.rec"));
    EXPECT_NE(rec.find("\n1 step 0.0125\n"), std::string::npos) << "the steps are in the recording";
    EXPECT_EQ(rec.find(" step 0.016666668\n"), std::string::npos) << "a fixed step is not written";

    const TimelessTrace replayed = run("replayed", {"replay", path("run.rec")});
    EXPECT_EQ(firstDifference(original, replayed), "");
    // The steps matter: the same race at the fixed step goes another way.
    EXPECT_NE(firstDifference(original, run("fixed", race)), "");
}

TEST_F(Determinism, TheWorldDrawnAtEveryQualityLeavesTheRaceAlone) {
    // A drawn race builds the world around the track (terrain, scenery, sky)
    // and a headless one builds none; at each quality the race is the same.
    const TimelessTrace plain =
        run("plain", {"race", "--level", "3", "--autopilot", "--seed", "5"});
    ASSERT_GE(count(plain, "finish"), 1u);
    for (const char* quality : {"1", "2", "3", "4"}) {
        const std::string n = std::string("q") + quality, save = path(n + "_save");
        ASSERT_EQ(
            nitrorun({"save", "set", "QualitySettings", "int", quality, "--data-dir", save}).code,
            0);
        const std::string shot = path(n + ".png"), console = path(n + ".txt");
        const int code =
            runChild({NR_NITRORUN,
                      "race",
                      "--level",
                      "3",
                      "--autopilot",
                      "--headless",
                      "--seed",
                      "5",
                      "--game-data",
                      data(),
                      "--data-dir",
                      save,
                      "--memory-mb",
                      "4096",
                      "--no-analytics",
                      "--trace",
                      path(n + ".jsonl"),
                      "--screenshot",
                      shot,
                      "--at",
                      "4",
                      "--size",
                      "426x240"},
                     {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}}, console);
        if (!fs::exists(shot))
            GTEST_SKIP() << "no offscreen picture here (exit " << code
                         << "): " << readFile(console);
        ASSERT_EQ(code, 0) << readFile(console);
        EXPECT_EQ(firstDifference(plain, readTimeless(path(n + ".jsonl"))), "")
            << "quality " << quality;
    }
}

}  // namespace
