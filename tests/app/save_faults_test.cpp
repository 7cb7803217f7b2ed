// Saved progress under faults, as the program meets them: a save file that
// fills up (the file-size limit) in the middle of paying a race's results, a
// damaged file at start, and a data folder that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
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

std::string gameData() {
    return std::string(NR_SOURCE_DIR) + "/data";
}

class SaveFaultsCli : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = nitro::test::freshTestDir("nr-savefaults");
        nr::logging::setConsoleQuiet(true);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// Reads everything from fd until the writer closes it.
std::string drain(int fd) {
    std::string all;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            all.append(buf, std::size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return all;
}

// The file-size limit reached while the complete dialog pays the results:
// the writes that fit go in, the rest fail and are logged, the race ends
// normally and the progress from before is intact.
TEST_F(SaveFaultsCli, FileSizeLimitInTheMiddleOfTheResults) {
    const std::string data = (dir / "save").string();
    {
        // Earlier progress, holding every key the race writes, so each write
        // of the race rewrites one row (one page in the WAL).
        auto s = nr::SaveStore::open(data);
        ASSERT_TRUE(s->persistent());
        s->setInt("CurrentLevelNumber", 0);
        s->setFloat("BestTime1", 500.f);
        s->setInt("LevelStar1", 1);
        s->setInt("GameScore", 700);
        s->setInt("CurrentLevelUnlocked", 1);
        s->setInt("CurrentVehicle", 0);
        s->setInt("BoughtVehicle0", 1);
    }
    const std::string db = data + "/save.db";

    // A second process keeps the file open between the runs, so the shared-
    // memory index SQLite keeps beside it is there already at its full size
    // (growing it would need room the limit leaves none of).
    int holdIn[2], holdReady[2];
    ASSERT_EQ(::pipe(holdIn), 0);
    ASSERT_EQ(::pipe(holdReady), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(holdIn[1]);
        ::close(holdReady[0]);
        sqlite3* h = nullptr;
        if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ::_exit(3);
        if (sqlite3_exec(h, "SELECT count(*) FROM prefs", nullptr, nullptr, nullptr) != SQLITE_OK)
            ::_exit(4);
        char c = 'r';
        if (::write(holdReady[1], &c, 1) != 1) ::_exit(5);
        while (::read(holdIn[0], &c, 1) > 0) {
        }
        sqlite3_close(h);
        ::_exit(0);
    }
    ::close(holdIn[0]);
    ::close(holdReady[1]);
    char ready = 0;
    ASSERT_EQ(::read(holdReady[0], &ready, 1), 1);
    ::close(holdReady[0]);

    // The WAL: a 32-byte header, then a 24-byte frame header and a page per
    // changed page. Room for the level's hand-over and two of the results.
    constexpr long kPage = 4096, kFrame = kPage + 24;
    const long limit = 32 + 3 * kFrame;
    int outPipe[2];
    ASSERT_EQ(::pipe(outPipe), 0);
    const pid_t racer = ::fork();
    ASSERT_GE(racer, 0);
    if (racer == 0) {
        ::close(outPipe[0]);
        ::close(holdIn[1]);
        ::dup2(outPipe[1], 2);  // the log's console lines
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{rlim_t(limit), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(90);
        const Result r = runCli({"race", "--level", "1", "--autopilot", "--headless", "--quiet",
                                 "--no-analytics", "--data-dir", data, "--game-data", gameData()});
        const std::string report =
            "\n@@code " + std::to_string(r.code) + "\n@@out\n" + r.out + "\n@@err\n" + r.err;
        if (::write(outPipe[1], report.data(), report.size()) < 0) ::_exit(91);
        ::_exit(r.code);
    }
    ::close(outPipe[1]);
    const std::string printed = drain(outPipe[0]);
    ::close(outPipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(racer, &status, 0), racer);
    ::close(holdIn[1]);
    int holderStatus = 0;
    ASSERT_EQ(::waitpid(holder, &holderStatus, 0), holder);
    ASSERT_TRUE(WIFEXITED(holderStatus) && WEXITSTATUS(holderStatus) == 0);

    // The game went on: the race ended with its complete dialog, exit 0.
    ASSERT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
    EXPECT_NE(printed.find("race: finished"), std::string::npos) << printed;
    // The failure is logged, naming the key and that the earlier value stays.
    EXPECT_NE(printed.find("cannot save \"CurrentLevelUnlocked\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("the earlier value is kept"), std::string::npos) << printed;

    // The file opens as it is (not moved aside) and holds, for each key, the
    // value from before or the race's new one: nothing damaged, nothing lost.
    auto s = nr::SaveStore::open(data);
    ASSERT_TRUE(s->persistent());
    EXPECT_EQ(s->openWarning(), "");
    EXPECT_EQ(s->getInt("CurrentVehicle", -1), 0);
    EXPECT_EQ(s->getInt("BoughtVehicle0", -1), 1);
    const int score = s->getInt("GameScore", -1);
    EXPECT_TRUE(score == 700 || score > 700) << score;
    const int unlocked = s->getInt("CurrentLevelUnlocked", -1);
    EXPECT_TRUE(unlocked == 1 || unlocked == 2) << unlocked;
    const int stars = s->getInt("LevelStar1", -1);
    EXPECT_TRUE(stars >= 1 && stars <= 3) << stars;
    const float best = s->getFloat("BestTime1", -1.f);
    EXPECT_TRUE(best > 0.f && best <= 500.f) << best;
    // In the middle: some results went in before the limit, the last did not.
    EXPECT_LT(best, 500.f) << "the best time is paid first and fits";
    EXPECT_EQ(unlocked, 1) << "the unlock comes last and must have failed";
    EXPECT_TRUE(fs::directory_iterator(data) != fs::directory_iterator());
    for (const auto& e : fs::directory_iterator(data))
        EXPECT_EQ(e.path().filename().string().find(".broken"), std::string::npos) << e.path();
}

TEST_F(SaveFaultsCli, DamagedSaveFileIsMovedAsideAndTheCommandsSaySo) {
    const std::string data = (dir / "save").string();
    fs::create_directories(data);
    std::ofstream(data + "/save.db", std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(3000, 'z');
    const Result levels = runCli({"levels", "--data-dir", data, "--game-data", gameData()});
    EXPECT_EQ(levels.code, 0) << levels.err;
    EXPECT_NE(levels.err.find("was damaged"), std::string::npos) << levels.err;
    EXPECT_NE(levels.err.find(data + "/save.db.broken-"), std::string::npos) << levels.err;
    EXPECT_NE(levels.out.find(" 1  "), std::string::npos) << "a fresh career:\n" << levels.out;
    const Result again = runCli({"save", "--data-dir", data, "dump"});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.err, "") << "the fresh file is not damaged";
}

// A data folder that cannot be written: `save` and `levels` exit 1 naming the
// folder; a race still runs, on progress kept in memory, and says so.
TEST_F(SaveFaultsCli, ReadOnlyDataFolderGivesTheFolderInTheMessage) {
    std::vector<std::string> folders;
    const fs::path ro = dir / "readonly";
    fs::create_directories(ro);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    // Root writes through permissions; only use the folder where they hold.
    const bool permissionsHold = ::access(ro.c_str(), W_OK) != 0;
    if (permissionsHold) folders.push_back(ro.string());
    // A folder no one can write to, root included.
    struct stat st {};
    if (::stat("/proc/self", &st) == 0) folders.push_back("/proc/self");
    // And one that cannot be made: a file stands where its parent should be.
    std::ofstream(dir / "file") << "x";
    folders.push_back((dir / "file" / "data").string());
    if (!permissionsHold) std::cerr << "(running as root: the chmod'ed folder is skipped)\n";

    for (const std::string& f : folders) {
        SCOPED_TRACE(f);
        for (const auto& args :
             {std::vector<std::string>{"save", "--data-dir", f, "dump"},
              std::vector<std::string>{"save", "--data-dir", f, "set", "GameScore", "int", "5"},
              std::vector<std::string>{"levels", "--data-dir", f, "--game-data", gameData()}}) {
            const Result r = runCli(args);
            EXPECT_EQ(r.code, 1) << args[1];
            EXPECT_NE(r.err.find("data folder " + f), std::string::npos) << r.err;
        }
        const Result race = runCli({"race", "--level", "1", "--autopilot", "--headless", "--quiet",
                                    "--no-analytics", "--data-dir", f, "--game-data", gameData()});
        EXPECT_EQ(race.code, 0) << race.err;
        EXPECT_NE(race.err.find("data folder " + f), std::string::npos) << race.err;
        EXPECT_NE(race.err.find("progress will not be kept"), std::string::npos) << race.err;
        EXPECT_NE(race.out.find("race: finished"), std::string::npos) << race.out;
    }
    EXPECT_FALSE(fs::exists(ro / "save.db"));
}

}  // namespace
