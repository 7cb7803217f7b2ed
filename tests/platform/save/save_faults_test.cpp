// Faults the store must survive: a writer killed at any point, a damaged or
// foreign file, a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <functional>
#include <map>
#include <random>

#include "platform/core/log.h"
#include "platform/save/save_store.h"
#include "save_test_util.h"

namespace nr {
namespace {

using testing::ScratchDir;

// ---- a writer killed at random points ---------------------------------------

// The value write i of round r stores, cycling through the three types.
void writeNumbered(SaveStore& s, int round, int i, bool& ok) {
    const std::string key = "r" + std::to_string(round) + "_" + std::to_string(i);
    switch (i % 3) {
        case 0:
            ok = s.setInt(key, i);
            break;
        case 1:
            ok = s.setFloat(key, static_cast<float>(i) + 0.25f);
            break;
        default:
            ok = s.setString(
                key, std::string(static_cast<std::size_t>(i % 50), 'x') + std::to_string(i));
            break;
    }
    if (ok) ok = s.setInt("last", round * 100000 + i);
}

void expectNumbered(const SaveStore& s, int round, int i) {
    const std::string key = "r" + std::to_string(round) + "_" + std::to_string(i);
    switch (i % 3) {
        case 0:
            EXPECT_EQ(s.getInt(key, -1), i) << key;
            break;
        case 1:
            EXPECT_EQ(s.getFloat(key, -1.f), static_cast<float>(i) + 0.25f) << key;
            break;
        default:
            EXPECT_EQ(s.getString(key),
                      std::string(static_cast<std::size_t>(i % 50), 'x') + std::to_string(i))
                << key;
            break;
    }
}

// Waits the given microseconds of wall time: the delay is the point here, it
// decides where in its work the writer dies.
void waitMicroseconds(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

TEST(SaveFaults, KilledWriterLosesNoWriteThatReturned) {
    ScratchDir dir;
    // Seeded, so every run picks the same delays; where the kill lands still
    // varies with the machine, which is what makes a hundred rounds worth it.
    std::mt19937 rng(20240611);
    logging::setConsoleQuiet(true);
    constexpr int kRounds = 100;
    std::vector<int> ackedInRound;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            auto s = SaveStore::open(dir.path());
            if (!s->persistent() || !s->openWarning().empty()) ::_exit(3);
            for (int i = 0;; ++i) {
                bool ok = false;
                writeNumbered(*s, round, i, ok);
                if (!ok) ::_exit(4);
                if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(5);
            }
        }
        ::close(fds[1]);
        // Mostly a few milliseconds into the writes; one round in eight dies
        // within the first millisecond, while the store opens (or, in round 0,
        // creates) the file.
        const long delayUs = round % 8 == 0 ? std::uniform_int_distribution<long>(0, 1000)(rng)
                                            : std::uniform_int_distribution<long>(1000, 12000)(rng);
        waitMicroseconds(delayUs);
        ::kill(pid, SIGKILL);
        // Every acknowledgement in the pipe is a write that returned.
        int acked = -1, i = 0;
        while (::read(fds[0], &i, sizeof i) == sizeof i) acked = i;
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);

        ackedInRound.push_back(acked);

        auto s = SaveStore::open(dir.path());
        ASSERT_TRUE(s->persistent()) << s->problem();
        ASSERT_EQ(s->openWarning(), "") << "the file was taken for damaged";
        ASSERT_TRUE(testing::integrityOk(dir.file("save.db")));
        // This round's and every earlier round's returned writes are all there.
        for (int r = 0; r <= round; ++r)
            for (int k = 0; k <= ackedInRound[r]; ++k) expectNumbered(*s, r, k);
        if (acked >= 0) {
            EXPECT_GE(s->getInt("last"), round * 100000 + acked);
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_TRUE(dir.namesStartingWith("save.db.broken").empty());
}

// ---- damaged and foreign files ----------------------------------------------

// A save file with enough rows to span several pages, closed cleanly (so the WAL
// is folded back into it).
void makeGoodSave(const std::string& folder) {
    auto s = SaveStore::open(folder);
    for (int i = 0; i < 300; ++i) s->setString("key" + std::to_string(i), std::string(40, 'v'));
}

std::string sqliteFileWith(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return testing::readFile(path);
}

TEST(SaveFaults, DamagedOrForeignFileIsMovedAsideAndAFreshStoreStarts) {
    struct Case {
        const char* name;
        // Leaves a bad save.db in the folder.
        std::function<void(const std::string& folder, const std::string& file)> damage;
    } cases[] = {
        {"overwritten header",
         [](const std::string& folder, const std::string& file) {
             makeGoodSave(folder);
             std::string b = testing::readFile(file);
             for (int i = 0; i < 100; ++i) b[i] = static_cast<char>(0xA5);
             testing::writeFile(file, b);
         }},
        {"garbage in a table page",
         [](const std::string& folder, const std::string& file) {
             makeGoodSave(folder);
             std::string b = testing::readFile(file);
             ASSERT_GT(b.size(), 3 * 4096u);
             for (std::size_t i = 4096; i < 2 * 4096; ++i) b[i] = static_cast<char>(i * 7);
             testing::writeFile(file, b);
         }},
        {"truncated",
         [](const std::string& folder, const std::string& file) {
             makeGoodSave(folder);
             std::string b = testing::readFile(file);
             testing::writeFile(file, b.substr(0, b.size() / 2 + 100));
         }},
        {"zero length",
         [](const std::string&, const std::string& file) { testing::writeFile(file, ""); }},
        {"a single byte",
         [](const std::string&, const std::string& file) { testing::writeFile(file, "x"); }},
        {"the header and a few bytes",
         [](const std::string&, const std::string& file) {
             testing::writeFile(file, std::string("SQLite format 3\0", 16) + "abc");
         }},
        {"a PNG image",
         [](const std::string&, const std::string& file) {
             std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29);
             png += std::string(4096, '\x7f');
             testing::writeFile(file, png);
         }},
        {"only the database header",
         [](const std::string& folder, const std::string& file) {
             makeGoodSave(folder);
             testing::writeFile(file, testing::readFile(file).substr(0, 100));
         }},
        {"cut inside the first page",
         [](const std::string& folder, const std::string& file) {
             makeGoodSave(folder);
             testing::writeFile(file, testing::readFile(file).substr(0, 1000));
         }},
        {"foreign text file",
         [](const std::string&, const std::string& file) {
             testing::writeFile(file, "player=1\ncoins=100\n");
         }},
        {"damaged file with a WAL beside it",
         [](const std::string& folder, const std::string& file) {
             makeGoodSave(folder);
             std::string b = testing::readFile(file);
             for (int i = 0; i < 16; ++i) b[i] = 'X';
             testing::writeFile(file, b);
             testing::writeFile(file + "-wal", "stale frames");
         }},
        {"a WAL without its file",
         [](const std::string&, const std::string& file) {
             testing::writeFile(file + "-wal", "orphaned frames");
         }},
        {"foreign sqlite schema",
         [](const std::string&, const std::string& file) {
             sqliteFileWith(file,
                            "CREATE TABLE scores (name TEXT, points INTEGER);"
                            "INSERT INTO scores VALUES ('a', 1);");
         }},
        {"another program's tables beside a prefs table of its own",
         [](const std::string&, const std::string& file) {
             sqliteFileWith(file,
                            "CREATE TABLE prefs (k TEXT, v TEXT);"
                            "CREATE TABLE players (id INTEGER PRIMARY KEY, name TEXT);"
                            "INSERT INTO players VALUES (1, 'x');");
         }},
        {"prefs table with other columns",
         [](const std::string&, const std::string& file) {
             sqliteFileWith(file,
                            "CREATE TABLE prefs (name TEXT, val);"
                            "INSERT INTO prefs VALUES ('GameScore', 5);");
         }},
    };
    logging::setConsoleQuiet(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string file = dir.file("save.db");
        testing::writeFile(dir.file("nitrorun.log"), "other file");
        c.damage(dir.path(), file);
        // What was there, by suffix ("" the file itself, "-wal" its WAL).
        std::map<std::string, std::string> before;
        for (const char* suffix : {"", "-wal"})
            if (std::filesystem::exists(file + suffix))
                before[suffix] = testing::readFile(file + suffix);

        auto s = SaveStore::open(dir.path());
        ASSERT_TRUE(s->persistent()) << s->problem();
        EXPECT_TRUE(s->dump().empty());
        EXPECT_TRUE(s->setInt("GameScore", 100));

        // Everything moved aside unchanged under one name; the old WAL is never
        // replayed into the fresh file.
        const auto broken = dir.namesStartingWith("save.db.broken-");
        ASSERT_EQ(broken.size(), before.size());
        std::string target = dir.file(broken[0]);  // the file's new name, or its WAL's
        if (!before.count("")) target.resize(target.size() - std::string("-wal").size());
        for (const auto& [suffix, bytes] : before) {
            EXPECT_TRUE(testing::readFile(target + suffix) == bytes)
                << "moved aside unchanged: " << suffix;
            EXPECT_NE(s->openWarning().find(target + suffix), std::string::npos)
                << s->openWarning();
        }
        EXPECT_NE(s->openWarning().find(file), std::string::npos) << s->openWarning();
        // A clear message: what happened, why, and that a fresh file took its place.
        EXPECT_NE(s->openWarning().find("was damaged ("), std::string::npos) << s->openWarning();
        EXPECT_NE(s->openWarning().find("started a fresh one"), std::string::npos)
            << s->openWarning();
        EXPECT_EQ(testing::readFile(dir.file("nitrorun.log")), "other file");

        s.reset();
        auto again = SaveStore::open(dir.path());
        EXPECT_EQ(again->openWarning(), "");
        EXPECT_EQ(again->getInt("GameScore"), 100);
        EXPECT_EQ(dir.namesStartingWith("save.db.broken-"), broken);
    }
}

TEST(SaveFaults, EmptyDatabaseWithoutTablesIsAdoptedNotMovedAside) {
    ScratchDir dir;
    sqliteFileWith(dir.file("save.db"), "PRAGMA user_version = 3");
    auto s = SaveStore::open(dir.path());
    EXPECT_TRUE(s->persistent());
    EXPECT_EQ(s->openWarning(), "");
    EXPECT_TRUE(s->setInt("x", 1));
    EXPECT_TRUE(dir.namesStartingWith("save.db.broken").empty());
}

// ---- rows the schema does not promise ---------------------------------------

TEST(SaveFaults, RowsOutsideTheSchemaAreSkippedWithAWarningNotAnAbort) {
    ScratchDir dir;
    // A prefs table with our columns but none of the constraints, as a hand-made
    // or older file may have.
    sqliteFileWith(dir.file("save.db"),
                   "CREATE TABLE prefs (key TEXT PRIMARY KEY, type TEXT, value);"
                   "INSERT INTO prefs VALUES ('GameScore', 'int', 40);"
                   "INSERT INTO prefs VALUES ('NoType', NULL, 3);"
                   "INSERT INTO prefs VALUES (NULL, 'int', 5);"
                   "INSERT INTO prefs VALUES ('NoValue', 'int', NULL);"
                   "INSERT INTO prefs VALUES ('Odd', 'bool', 1);"
                   "INSERT INTO prefs VALUES (X'626c6f62', 'int', 1);");
    std::vector<std::string> warnings;
    logging::setConsoleQuiet(true);
    logging::setWarningListener([&](const std::string& w) { warnings.push_back(w); });
    auto s = SaveStore::open(dir.path());
    logging::setWarningListener(nullptr);
    ASSERT_TRUE(s->persistent()) << s->problem();
    EXPECT_EQ(s->openWarning(), "") << "a file of our schema is not moved aside";
    EXPECT_TRUE(dir.namesStartingWith("save.db.broken").empty());
    EXPECT_EQ(s->getInt("GameScore"), 40);
    ASSERT_EQ(s->dump().size(), 1u);
    for (const char* key : {"NoType", "NoValue", "Odd", "NULL", "\"blob\""}) {
        bool named = false;
        for (const auto& w : warnings) named = named || w.find(key) != std::string::npos;
        EXPECT_TRUE(named) << "a warning names " << key;
    }
    // Every command still works on such a file, erasing included.
    EXPECT_TRUE(s->setInt("NoType", 9));
    EXPECT_EQ(s->getInt("NoType"), 9);
    EXPECT_TRUE(s->deleteAll());
    EXPECT_TRUE(s->dump().empty());
    s.reset();
    EXPECT_EQ(testing::query(dir.file("save.db"), "SELECT count(*) FROM prefs"),
              std::vector<std::string>{"0"});
}

// ---- processes starting together --------------------------------------------

// Sixteen processes start at once on an empty folder and each writes a key of
// its own: every key is there, none fell back to memory, nothing moved aside.
TEST(SaveFaults, ProcessesStartingTogetherAllKeepTheirWrites) {
    logging::setConsoleQuiet(true);
    constexpr int kRounds = 50, kProcs = 16;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScratchDir dir;
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> pids;
        for (int p = 0; p < kProcs; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(gate[1]);
                char c;
                // Everyone waits for the gate to open (the write end to close).
                while (::read(gate[0], &c, 1) > 0) {
                }
                auto s = SaveStore::open(dir.path());
                if (!s->persistent()) ::_exit(3);
                if (!s->openWarning().empty()) ::_exit(4);
                if (!s->setInt("p" + std::to_string(p), p)) ::_exit(5);
                ::_exit(0);
            }
            pids.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "child exit " << WEXITSTATUS(status) << " (3 memory, 4 moved aside, 5 write)";
        }
        auto s = SaveStore::open(dir.path());
        EXPECT_EQ(s->openWarning(), "");
        for (int p = 0; p < kProcs; ++p) EXPECT_EQ(s->getInt("p" + std::to_string(p), -1), p);
        EXPECT_TRUE(dir.namesStartingWith("save.db.broken").empty());
        EXPECT_TRUE(dir.namesStartingWith("save.db.new").empty());
        if (::testing::Test::HasFailure()) break;
    }
}

// ---- links in the data folder -------------------------------------------------

TEST(SaveFaults, ALinkInPlaceOfAStoreFileIsNeverFollowed) {
    logging::setConsoleQuiet(true);
    for (const char* name : {"save.db", "save.db-wal", "save.db.lock"}) {
        SCOPED_TRACE(name);
        ScratchDir dir, outside;
        const std::string target = outside.file("victim");
        ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0);
        auto s = SaveStore::open(dir.path());
        EXPECT_FALSE(s->persistent());
        EXPECT_NE(s->problem().find(dir.file(name)), std::string::npos) << s->problem();
        EXPECT_NE(s->problem().find("symbolic link"), std::string::npos) << s->problem();
        // The game goes on in memory, and nothing appeared outside.
        EXPECT_TRUE(s->setInt("GameScore", 1));
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// ---- a full disk -------------------------------------------------------------

TEST(SaveFaults, FailedWriteOnAFullDiskKeepsEarlierValuesAndTheGameGoesOn) {
    ScratchDir dir;
    logging::setConsoleQuiet(true);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child hits the file-size limit as a full disk; EFBIG instead of a signal.
        ::signal(SIGXFSZ, SIG_IGN);
        auto s = SaveStore::open(dir.path());
        if (!s->persistent()) ::_exit(10);
        if (!s->setInt("GameScore", 250) || !s->setString("ControlMode", "Accel") ||
            !s->setFloat("BestTime1", 61.5f))
            ::_exit(11);
        off_t biggest = 0;
        for (const char* f : {"save.db", "save.db-wal"}) {
            struct stat st {};
            if (::stat(dir.file(f).c_str(), &st) == 0) biggest = std::max(biggest, st.st_size);
        }
        rlimit lim{static_cast<rlim_t>(biggest), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(12);
        if (s->setString("Big", std::string(200000, 'z'))) ::_exit(13);
        if (s->setInt("GameScore", 999)) ::_exit(14);
        if (s->lastError().empty()) ::_exit(15);
        if (s->hasKey("Big") || s->getInt("GameScore") != 250) ::_exit(16);
        // Space comes back: writing works again.
        lim.rlim_cur = RLIM_INFINITY;
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(17);
        if (!s->setInt("NOS_BOTTLES", 2)) ::_exit(18);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "see the _exit codes in the child";

    ASSERT_TRUE(testing::integrityOk(dir.file("save.db")));
    auto s = SaveStore::open(dir.path());
    EXPECT_EQ(s->openWarning(), "");
    EXPECT_EQ(s->getInt("GameScore"), 250);
    EXPECT_EQ(s->getString("ControlMode"), "Accel");
    EXPECT_EQ(s->getFloat("BestTime1"), 61.5f);
    EXPECT_EQ(s->getInt("NOS_BOTTLES"), 2);
    EXPECT_FALSE(s->hasKey("Big"));
}

}  // namespace
}  // namespace nr
