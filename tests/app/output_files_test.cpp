// What the program writes where the user asked (--trace, --screenshot): a
// write that fails is a failed run with a message, never exit 0 with a cut
// file, and no folder is ever made for it. Run as the real program, under a
// file-size limit standing in for a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Ran {
    int code = -1;
    std::string err;
};

// Runs the program with args; limitBytes > 0 caps the size of every file it
// writes (EFBIG past it, as a disk with that much room left).
Ran runProgram(const std::vector<std::string>& args, const fs::path& dir, long limitBytes = 0) {
    const std::string errFile = (dir / "stderr.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen(errFile.c_str(), "w", stderr)) ::_exit(120);
        if (!std::freopen("/dev/null", "w", stdout)) ::_exit(121);
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (limitBytes > 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // a failed write instead of a signal
            rlimit lim{rlim_t(limitBytes), RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        std::vector<char*> argv{const_cast<char*>(NITRORUN_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(NITRORUN_EXE, argv.data());
        ::_exit(127);
    }
    Ran r;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

class OutputFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("nr-output-files-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<std::string> race(std::vector<std::string> more) const {
        std::vector<std::string> a{"race",        "--level",
                                   "1",           "--autopilot",
                                   "--headless",  "--quiet",
                                   "--game-data", std::string(NR_SOURCE_DIR) + "/data",
                                   "--data-dir",  (dir / "data").string()};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // Names in dir other than the program's own (data, stderr.txt).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (n != "data" && n != "stderr.txt") out.push_back(n);
        }
        return out;
    }
    fs::path dir;
};

TEST_F(OutputFiles, ATraceCutShortByAFullDiskIsExitOne) {
    const std::string trace = (dir / "t.jsonl").string();
    // Whole: exit 0 (the race ends), every line complete.
    const Ran whole = runProgram(race({"--max-seconds", "900", "--trace", trace}), dir);
    ASSERT_EQ(whole.code, 0) << whole.err;
    const auto wholeSize = fs::file_size(trace);
    ASSERT_GT(wholeSize, 8192u);
    // With 4 KB of room the run fails and says the trace is incomplete.
    const Ran cut = runProgram(race({"--max-seconds", "900", "--trace", trace}), dir, 4096);
    EXPECT_EQ(cut.code, 1) << cut.err;
    EXPECT_NE(cut.err.find("the trace file " + trace + " is incomplete"), std::string::npos)
        << cut.err;
}

TEST_F(OutputFiles, AScreenshotThatCannotBeWrittenWholeIsExitOneAndLeavesNoFile) {
    const std::string shot = (dir / "s.png").string();
    const Ran cut = runProgram(race({"--max-seconds", "1.5", "--screenshot", shot, "--at", "1"}),
                               dir, 48 * 1024);
    EXPECT_EQ(cut.code, 1) << cut.err;
    EXPECT_NE(cut.err.find(shot), std::string::npos) << cut.err;
    // Neither a truncated picture nor its temporary file is left.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(OutputFiles, AMissingFolderIsExitTwoNamingItAndIsNotMade) {
    for (const char* option : {"--trace", "--screenshot"}) {
        SCOPED_TRACE(option);
        const fs::path missing = dir / "no" / "such";
        std::vector<std::string> more{option, (missing / "out").string(), "--max-seconds", "1"};
        if (std::string(option) == "--screenshot") more.insert(more.end(), {"--at", "0.5"});
        const Ran r = runProgram(race(more), dir);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("the folder " + missing.string() + " does not exist"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "no"));
    }
}

}  // namespace
