// The store's values: types, defaults, type mismatches, case, reopening, the
// stored format, the trace, and the data-folder fallback.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/core/trace.h"
#include "platform/save/save_store.h"
#include "save_test_util.h"

namespace nr {
namespace {

using testing::query;
using testing::ScratchDir;

// Exercises a key-value save store through its own calls and, alongside them, through direct SQL
// on the database file it writes. A fixture test gets its own scratch folder; opening a store
// there, dropping it and opening another shows what really reached the file, while in-memory
// stores cover the rules that need no file. The trace test listens to the events that writes and
// deletions emit. The remaining tests cover the fallback when the folder cannot be used and how
// the data folder is chosen from the command line and the environment.
class SaveStoreTest : public ::testing::Test {
  protected:
    std::unique_ptr<SaveStore> openStore() {
        auto s = SaveStore::open(dir.path());
        EXPECT_TRUE(s->persistent()) << s->problem();
        EXPECT_EQ(s->openWarning(), "");
        return s;
    }
    ScratchDir dir;
};

TEST_F(SaveStoreTest, AbsentKeysReadAsTheDefault) {
    auto s = openStore();
    EXPECT_EQ(s->getInt("NOS_BOTTLES"), 0);
    EXPECT_EQ(s->getInt("NOS_BOTTLES", 3), 3);
    EXPECT_EQ(s->getFloat("BestTime1"), 0.f);
    EXPECT_EQ(s->getFloat("BestTime1", 599.f), 599.f);
    EXPECT_EQ(s->getString("ControlMode"), "");
    EXPECT_EQ(s->getString("ControlMode", "Buttons"), "Buttons");
    EXPECT_FALSE(s->hasKey("NOS_BOTTLES"));
    // Checked after the reads above: a getter that stored its default would leave an entry here.
    EXPECT_TRUE(s->dump().empty());
}

TEST_F(SaveStoreTest, ValuesSurviveReopenWithTheirTypes) {
    {
        // The inner scope destroys this store before the second one opens, so the checks below
        // read what was saved and not this object's state.
        auto s = openStore();
        EXPECT_TRUE(s->setInt("GameScore", 100));
        EXPECT_TRUE(s->setInt("Min", std::numeric_limits<int>::min()));
        EXPECT_TRUE(s->setFloat("Sensitivity", 0.1f));
        EXPECT_TRUE(s->setString("ControlMode", "Buttons"));
        // The length is spelled out because the literal holds a zero byte; without it the string
        // would end after "a". The six bytes also include 0xff, which is not valid UTF-8.
        EXPECT_TRUE(s->setString("Odd", std::string("a\0b\n\xff\"", 6)));
        EXPECT_TRUE(s->setString("Empty", ""));
        EXPECT_TRUE(s->setInt("Replaced", 1));
        // Overwriting with another type replaces the type as well as the value: after reopening,
        // getInt on this key gives its default, -1.
        EXPECT_TRUE(s->setString("Replaced", "now a string"));
        EXPECT_TRUE(s->setInt("Gone", 5));
        EXPECT_TRUE(s->deleteKey("Gone"));
    }
    auto s = openStore();
    EXPECT_EQ(s->getInt("GameScore"), 100);
    EXPECT_EQ(s->getInt("Min"), std::numeric_limits<int>::min());
    EXPECT_EQ(s->getFloat("Sensitivity"), 0.1f);
    EXPECT_EQ(s->getString("ControlMode"), "Buttons");
    EXPECT_EQ(s->getString("Odd"), std::string("a\0b\n\xff\"", 6));
    EXPECT_TRUE(s->hasKey("Empty"));
    // A stored empty string is a value, so the default must not take its place.
    EXPECT_EQ(s->getString("Empty", "default"), "");
    EXPECT_EQ(s->getString("Replaced"), "now a string");
    EXPECT_EQ(s->getInt("Replaced", -1), -1);
    EXPECT_FALSE(s->hasKey("Gone"));
    EXPECT_EQ(s->getInt("Gone", 7), 7);
}

TEST_F(SaveStoreTest, ReadingAnotherTypeGivesTheDefault) {
    auto s = SaveStore::openInMemory();
    s->setInt("i", 5);
    s->setFloat("f", 2.5f);
    // A string that looks like a number: getInt below must still give -1, since reads do not
    // convert between types.
    s->setString("s", "7");
    EXPECT_TRUE(s->hasKey("i") && s->hasKey("f") && s->hasKey("s"));
    EXPECT_EQ(s->getFloat("i", -1.f), -1.f);
    EXPECT_EQ(s->getString("i", "d"), "d");
    EXPECT_EQ(s->getInt("f", -1), -1);
    EXPECT_EQ(s->getString("f", "d"), "d");
    EXPECT_EQ(s->getInt("s", -1), -1);
    EXPECT_EQ(s->getFloat("s", -1.f), -1.f);
}

TEST_F(SaveStoreTest, KeysAreCaseSensitiveAndDumpedInByteOrder) {
    auto s = openStore();
    s->setInt("CurrentLevelNumber", 4);
    s->setInt("currentlevelnumber", 9);
    s->setInt("b", 1);
    s->setInt("_", 2);
    s->setInt("\xc3\xa9", 3);  // above every ASCII byte
    EXPECT_EQ(s->getInt("CurrentLevelNumber"), 4);
    EXPECT_EQ(s->getInt("currentlevelnumber"), 9);
    EXPECT_FALSE(s->hasKey("CURRENTLEVELNUMBER"));
    std::vector<std::string> keys;
    for (const auto& e : s->dump()) keys.push_back(e.key);
    // The order of the first bytes is C (0x43), _ (0x5f), b (0x62), c (0x63), 0xc3. Ignoring case
    // would put b before CurrentLevelNumber, and comparing bytes as signed would put the 0xc3 key
    // first.
    EXPECT_EQ(keys, (std::vector<std::string>{"CurrentLevelNumber", "_", "b", "currentlevelnumber",
                                              "\xc3\xa9"}));
}

TEST_F(SaveStoreTest, FloatsReadBackBitExactAfterReopen) {
    // Values that a detour through decimal text or careless rounding could alter: negative zero,
    // the smallest denormal, both extremes and the infinities. NaN is absent because setFloat
    // refuses it.
    const float cases[] = {0.1f,
                           -0.f,
                           1.f / 3.f,
                           std::numeric_limits<float>::denorm_min(),
                           -FLT_MIN,
                           FLT_MAX,
                           -FLT_MAX,
                           16777215.f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    {
        auto s = openStore();
        for (std::size_t i = 0; i < std::size(cases); ++i)
            ASSERT_TRUE(s->setFloat("f" + std::to_string(i), cases[i]));
    }
    auto s = openStore();
    // Bits are compared because == treats -0.f and 0.f as equal and would miss a lost sign. The
    // default 42.f is not among the cases, so a missing key fails too.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(s->getFloat("f" + std::to_string(i), 42.f)),
                  std::bit_cast<std::uint32_t>(cases[i]))
            << "case " << i << " = " << cases[i];
}

TEST_F(SaveStoreTest, RefusedWritesKeepTheEarlierValue) {
    auto s = openStore();
    ASSERT_TRUE(s->setFloat("Sensitivity", 1.f));
    EXPECT_FALSE(s->setFloat("Sensitivity", std::nanf("")));
    EXPECT_NE(s->lastError(), "");
    EXPECT_EQ(s->getFloat("Sensitivity"), 1.f);
    // The view's explicit length keeps the zero byte inside the key. The next check makes sure the
    // key was not cut at that byte and stored as "a".
    EXPECT_FALSE(s->setInt(std::string_view("a\0b", 3), 1));
    EXPECT_FALSE(s->hasKey("a"));
    EXPECT_TRUE(s->setInt("ok", 1));
    // A successful write clears the error left by the refused ones.
    EXPECT_EQ(s->lastError(), "");
    // Closes the store first, so the last read has to come from the file.
    s.reset();
    EXPECT_EQ(openStore()->getFloat("Sensitivity"), 1.f);
}

TEST_F(SaveStoreTest, FileHoldsTheDocumentedTableInWalMode) {
    {
        auto s = openStore();
        EXPECT_EQ(s->path(), dir.file("save.db"));
        s->setInt("i", 1);
        s->setFloat("f", 1.5f);
        s->setString("s", "x");
        // Asked by path while the store is still open. WAL mode is recorded in the database file,
        // so another connection sees it as well.
        EXPECT_EQ(query(s->path(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    }
    const std::string file = dir.file("save.db");
    EXPECT_EQ(
        query(file, "SELECT key || ' ' || type || ' ' || typeof(value) FROM prefs ORDER BY key"),
        (std::vector<std::string>{"f float real", "i int integer", "s string text"}));
    // The CHECK constraint is there: a bad type name is refused by the file itself.
    const auto refused = query(file, "INSERT INTO prefs VALUES ('k', 'bool', 1)");
    // The helper hands back the error text as its single result, so a refused statement is
    // recognised by its message.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("CHECK constraint failed"), std::string::npos) << refused[0];
    EXPECT_EQ(query(file, "SELECT count(*) FROM prefs"), std::vector<std::string>{"3"});
}

TEST_F(SaveStoreTest, HandEditedRowOfTheWrongKindReadsAsAbsent) {
    // The temporary store is destroyed at the end of this statement, so it is closed before the
    // rows are edited by hand.
    openStore()->setInt("good", 1);
    const std::string file = dir.file("save.db");
    // 4294967296 is 2^32, one past the unsigned 32-bit range; cut down to 32 bits it would pass
    // for 0. The whole number 2 in a float row is legitimate and reads as 2.0.
    query(file,
          "INSERT INTO prefs VALUES ('text_int', 'int', 'seven'), ('huge', 'int', 4294967296),"
          " ('int_float', 'float', 2)");
    auto s = openStore();
    EXPECT_EQ(s->getInt("good"), 1);
    EXPECT_FALSE(s->hasKey("text_int"));
    EXPECT_FALSE(s->hasKey("huge"));
    EXPECT_EQ(s->getFloat("int_float"), 2.f);
    // The rows stay in the file until written over.
    EXPECT_EQ(query(file, "SELECT count(*) FROM prefs"), std::vector<std::string>{"4"});
    EXPECT_TRUE(s->setInt("text_int", 7));
    // The first store is still open, so the second finds the 7 only if the write had already
    // reached the file.
    EXPECT_EQ(openStore()->getInt("text_int"), 7);
}

TEST_F(SaveStoreTest, WritesAndDeletionsGoToTheTrace) {
    // Declared before the store so that it is destroyed after it; the store is given only a
    // pointer to it.
    Trace trace;
    std::vector<nlohmann::json> events;
    trace.setListener([&](const nlohmann::json& e) { events.push_back(e); });
    auto s = openStore();
    s->setTrace(&trace);

    s->setInt("b", 3);
    s->setFloat("a", 0.5f);
    s->setString("B", "Accel");
    s->setFloat("bad", std::nanf(""));  // refused: no event
    s->deleteKey("a");
    s->deleteKey("absent");  // nothing deleted: no event
    s->setInt("_", 1);
    // Emits one delete event per remaining key, in byte order: B (0x42), _ (0x5f), b (0x62). The
    // key "a" is already gone and gets no second event.
    s->deleteAll();
    s->setTrace(nullptr);
    s->setInt("untraced", 1);

    std::vector<std::string> lines;
    for (auto& e : events) {
        // The time and frame fields are dropped so that the rest can be compared as exact text;
        // the JSON library writes object keys in sorted order.
        e.erase("t");
        e.erase("frame");
        lines.push_back(e.dump());
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"({"ev":"save","key":"b","type":"int","value":3})",
                         R"({"ev":"save","key":"a","type":"float","value":0.5})",
                         R"({"ev":"save","key":"B","type":"string","value":"Accel"})",
                         R"({"ev":"delete","key":"a"})",
                         R"({"ev":"save","key":"_","type":"int","value":1})",
                         R"({"ev":"delete","key":"B"})",
                         R"({"ev":"delete","key":"_"})",
                         R"({"ev":"delete","key":"b"})",
                     }));
}

TEST_F(SaveStoreTest, DeleteAllClearsTheFileToo) {
    {
        auto s = openStore();
        s->setInt("ConsentAccepted", 1);
        s->setString("VehicleWheelsColor0", "AAAAAA==");
        EXPECT_TRUE(s->deleteAll());
        EXPECT_TRUE(s->dump().empty());
        EXPECT_TRUE(s->deleteAll());  // nothing left: still fine
        s->setInt("after", 2);
    }
    auto s = openStore();
    // Only the key written after the deletion may be left; erased rows must not return on
    // reopening.
    ASSERT_EQ(s->dump().size(), 1u);
    EXPECT_EQ(s->getInt("after"), 2);
}

TEST_F(SaveStoreTest, RangedReadsFallBackAndLeaveTheStoredValue) {
    auto s = SaveStore::openInMemory();
    s->setInt("Stars", 7);
    s->setInt("Low", -3);
    s->setInt("Fine", 2);
    s->setFloat("Volume", 5.f);
    s->setFloat("Inf", std::numeric_limits<float>::infinity());
    s->setString("Text", "x");
    const struct {
        const char* key;
        int def, lo, hi;
        // Without a value, an out-of-range number is clamped to the nearer bound: 7 in 0..3 gives
        // 3, and -3 gives 0. With one, that value is returned instead, so -3 with fallback 2 gives
        // 2.
        std::optional<int> fallback;
        int want;
    } ints[] = {
        {"Stars", 0, 0, 3, std::nullopt, 3},  // clamped
        {"Low", 9, 0, 3, std::nullopt, 0},
        {"Low", 9, 0, 3, 2, 2},     // the given fallback
        {"Fine", 9, 0, 3, 0, 2},    // in range: as stored
        {"Absent", 9, 0, 3, 0, 9},  // absent: the default, even outside the range
        {"Text", 9, 0, 3, 0, 9},    // another type: the default
    };
    for (const auto& c : ints)
        EXPECT_EQ(s->getIntIn(c.key, c.def, c.lo, c.hi, c.fallback), c.want) << c.key;
    EXPECT_EQ(s->getFloatIn("Volume", 1.f, 0.f, 1.f), 1.f);
    EXPECT_EQ(s->getFloatIn("Volume", 1.f, 0.f, 1.f, 0.5f), 0.5f);
    // Infinity counts as out of range, so the fallback is returned.
    EXPECT_EQ(s->getFloatIn("Inf", 599.f, 0.f, 599.f, 599.f), 599.f);
    EXPECT_EQ(s->getFloatIn("Absent", -1.f, 0.f, 1.f), -1.f);
    // The stored values themselves are left alone.
    EXPECT_EQ(s->getInt("Stars"), 7);
    EXPECT_EQ(s->getFloat("Volume"), 5.f);
}

TEST_F(SaveStoreTest, InMemoryStoreIsNotPersistentButWorks) {
    auto s = SaveStore::openInMemory();
    EXPECT_FALSE(s->persistent());
    // A store asked to live in memory reports no problem, unlike one that fell back to memory
    // because its folder failed.
    EXPECT_EQ(s->problem(), "");
    EXPECT_EQ(s->path(), "");
    EXPECT_TRUE(s->setInt("x", 1));
    EXPECT_EQ(s->getInt("x"), 1);
}

TEST_F(SaveStoreTest, UnusableDataFolderFallsBackToMemoryNamingTheFolder) {
    testing::writeFile(dir.file("plainfile"), "not a folder");
    // The first path is a plain file itself, the second has one as its parent. Neither can become
    // a folder, whatever permissions the test runs with.
    const std::string cases[] = {dir.file("plainfile"), dir.file("plainfile") + "/sub"};
    for (const std::string& folder : cases) {
        SCOPED_TRACE(folder);
        auto s = SaveStore::open(folder);
        EXPECT_FALSE(s->persistent());
        EXPECT_NE(s->problem().find(folder), std::string::npos) << s->problem();
        EXPECT_TRUE(s->setInt("GameScore", 100));
        EXPECT_EQ(s->getInt("GameScore"), 100);
    }
    EXPECT_EQ(testing::readFile(dir.file("plainfile")), "not a folder");
}

TEST_F(SaveStoreTest, CreatesMissingFolders) {
    const std::string nested = dir.file("a/b/c");
    auto s = SaveStore::open(nested);
    EXPECT_TRUE(s->persistent()) << s->problem();
    EXPECT_EQ(s->path(), nested + "/save.db");
}

// Sets or clears an environment variable for the scope.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied because a later setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        // A null value means the variable is to be absent, which differs from being set to "".
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass string
    // literals.
    const char* name_;
    std::string old_;
    // Tells a variable that was unset from one that was set but empty, so the destructor restores
    // the right one.
    bool had_ = false;
};

TEST(ResolveDataDir, CommandLineThenXdgThenHome) {
    // An empty cli means no folder was given. A given one is used as it stands, even if relative
    // and without the nitrorun suffix, whereas an XDG value that is unset, empty or relative is
    // passed over in favour of HOME.
    struct Case {
        const char* cli;
        const char* xdg;
        const char* home;
        std::string want;
    } cases[] = {
        {"/given", "/xdg", "/home/p", "/given"},
        {"rel/dir", "/xdg", "/home/p", "rel/dir"},
        {"", "/xdg", "/home/p", "/xdg/nitrorun"},
        {"", nullptr, "/home/p", "/home/p/.local/share/nitrorun"},
        {"", "", "/home/p", "/home/p/.local/share/nitrorun"},
        {"", "relative", "/home/p", "/home/p/.local/share/nitrorun"},
    };
    for (const Case& c : cases) {
        // Both guards last for one iteration, so the variables are back to their earlier state
        // before the next case.
        EnvVar xdg("XDG_DATA_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(resolveDataDir(c.cli), c.want) << "cli=" << c.cli;
    }
}

}  // namespace
}  // namespace nr
