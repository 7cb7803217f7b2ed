// `nitrorun save ...`: a table of argument lists with their exit codes and output.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/core/log.h"
#include "platform/save/save_command.h"
#include "platform/save/save_store.h"
#include "save_test_util.h"

namespace nr {
namespace {

// Fills a new in-memory store with one value of each type. Other checks lean on there being
// exactly three keys: "erased 3 keys" and the size test after a failed command, so adding a key
// here means changing both.
std::unique_ptr<SaveStore> seeded() {
    auto s = SaveStore::openInMemory();
    s->setInt("GameScore", 100);
    s->setFloat("Sensitivity", 0.1f);
    s->setString("ControlMode", "Buttons");
    return s;
}

struct Outcome {
    int code;
    std::string out, err;
};

// Runs one command against the caller's store and captures both streams as strings. The store
// outlives the call, so a second run on it sees what the first one changed.
Outcome run(SaveStore& s, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = runSaveCommand(s, args, out, err);
    return {code, out.str(), err.str()};
}

// Exit codes as the rows pin them: 0 for success, 1 when a well-formed get finds no such key (keys
// are case-sensitive: "gamescore" is not "GameScore"), 2 for arguments that cannot be accepted,
// values out of range included.
TEST(SaveCommand, ArgumentTable) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;            // exact
        std::string err;            // contained in stderr ("" = stderr empty)
        // Left empty, nothing is read back. A stored empty string can still be checked, since get
        // prints it as a bare newline.
        std::string getAfter = "";  // for set: what `get KEY` prints afterwards
    } cases[] = {
        {{}, 2, "", "missing sub-command"},
        {{"list"}, 2, "", "unknown sub-command \"list\""},
        {{"dump", "extra"}, 2, "", "unexpected extra argument"},
        {{"get"}, 2, "", "missing KEY"},
        {{"get", "GameScore", "x"}, 2, "", "unexpected extra argument"},
        {{"get", "GameScore"}, 0, "100\n", ""},
        {{"get", "Sensitivity"}, 0, "0.100000001\n", ""},
        {{"get", "ControlMode"}, 0, "Buttons\n", ""},
        {{"get", "gamescore"}, 1, "", "no such key: gamescore"},
        {{"set"}, 2, "", "missing KEY"},
        {{"set", "k"}, 2, "", "missing TYPE"},
        {{"set", "k", "int"}, 2, "", "missing VALUE"},
        {{"set", "k", "int", "1", "2"}, 2, "", "unexpected extra argument"},
        {{"set", "k", "double", "1"}, 2, "", "TYPE must be int, float or string"},
        {{"set", "k", "Int", "1"}, 2, "", "TYPE must be int, float or string"},
        {{"set", "k", "int", "abc"}, 2, "", "is not an integer"},
        {{"set", "k", "int", "1.5"}, 2, "", "is not an integer"},
        {{"set", "k", "int", ""}, 2, "", "is not an integer"},
        {{"set", "k", "int", "2147483648"}, 2, "", "out of the 32-bit integer range"},
        {{"set", "k", "int", "-2147483649"}, 2, "", "out of the 32-bit integer range"},
        {{"set", "k", "int", "-2147483648"}, 0, "", "", "-2147483648\n"},
        {{"set", "k", "int", "+7"}, 0, "", "", "7\n"},
        {{"set", "k", "float", "1e39"}, 2, "", "out of the 32-bit float range"},
        {{"set", "k", "float", "1e-50"}, 2, "", "out of the 32-bit float range"},
        {{"set", "k", "float", "inf"}, 2, "", "out of the 32-bit float range"},
        {{"set", "k", "float", "-Infinity"}, 2, "", "out of the 32-bit float range"},
        {{"set", "k", "float", "nan"}, 2, "", "NaN"},
        {{"set", "k", "float", "1.5x"}, 2, "", "is not a number"},
        {{"set", "k", "float", " 1"}, 2, "", "is not a number"},
        {{"set", "k", "float", "599"}, 0, "", "", "599\n"},
        {{"set", "k", "float", "0.1"}, 0, "", "", "0.100000001\n"},
        {{"set", "k", "string", ""}, 0, "", "", "\n"},
        {{"set", "GameScore", "string", "12 words, \"quoted\""},
         0,
         "",
         "",
         "12 words, \"quoted\"\n"},
        {{"erase"}, 0, "erased 3 keys\n", ""},
        {{"erase", "now"}, 2, "", "unexpected extra argument"},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets keep an empty argument visible in a failure's trace: a set with an empty value
        // shows as [set] [k] [int] [].
        for (const auto& a : c.args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        // A new store for each row, so a set or erase in one cannot affect the next.
        auto s = seeded();
        const Outcome r = run(*s, c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        // Searching for an empty string succeeds in any text, so a row that expects silence needs
        // an exact comparison.
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        if (c.code == 2) {
            EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
        }
        // Had a refused set of "k" gone through, the store would hold four keys instead of three.
        if (c.code != 0) {
            EXPECT_EQ(s->dump().size(), 3u) << "a failed command changes nothing";
        }
        if (!c.getAfter.empty()) {
            // Only set rows fill getAfter, so args[1] exists and is the key just written.
            EXPECT_EQ(run(*s, {"get", c.args[1]}).out, c.getAfter);
        }
    }
}

TEST(SaveCommand, DumpPrintsOneLineAKeyInKeyOrder) {
    auto s = seeded();
    s->setString("VehicleSmokeColor0", "AAAAgD8=");
    // The line break and quotes must come out escaped, or this value would spread over two lines
    // of the dump.
    s->setString("Note", "two\nlines \"q\"");
    s->setString("odd key", "");
    s->setFloat("BestTime1", 61.123456f);
    s->setInt("", -1);
    const Outcome r = run(*s, {"dump"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // Order is by byte value: the empty key first, then capitals, then "odd key", as lower case
    // sorts after upper. Only the empty key and the one with a space are quoted. Floats show up to
    // nine significant digits, enough to restore the same 32-bit value, hence 61.123455 for
    // 61.123456f.
    EXPECT_EQ(r.out,
              "\"\" int -1\n"
              "BestTime1 float 61.123455\n"
              "ControlMode string \"Buttons\"\n"
              "GameScore int 100\n"
              "Note string \"two\\nlines \\\"q\\\"\"\n"
              "Sensitivity float 0.100000001\n"
              "VehicleSmokeColor0 string \"AAAAgD8=\"\n"
              "\"odd key\" string \"\"\n");
    EXPECT_EQ(run(*SaveStore::openInMemory(), {"dump"}).out, "");
}

TEST(SaveCommand, UnwritableDataFolderExitsOneNamingTheFolder) {
    testing::ScratchDir dir;
    testing::writeFile(dir.file("file"), "");
    logging::setConsoleQuiet(true);
    // The parent of this folder is a regular file, so the folder cannot be created whatever the
    // user's permissions.
    const std::string folder = dir.file("file") + "/data";
    // Opening still yields a store that can be dereferenced; the failure shows up in each
    // command's exit code and message.
    auto s = SaveStore::open(folder);
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"dump"}, {"set", "k", "int", "1"}}) {
        const Outcome r = run(*s, args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
    }
    // A wrong sub-command gives 2 even here, so the unusable folder does not mask a usage error.
    EXPECT_EQ(run(*s, {"bogus"}).code, 2) << "bad usage is still bad usage";
}

TEST(SaveCommand, SetWritesThroughToTheFile) {
    testing::ScratchDir dir;
    // This temporary store is destroyed before the next statement opens another on the same
    // folder, so the 3 read there must have come from disk.
    EXPECT_EQ(run(*SaveStore::open(dir.path()), {"set", "LevelStar1", "int", "3"}).code, 0);
    EXPECT_EQ(SaveStore::open(dir.path())->getInt("LevelStar1"), 3);
}

}  // namespace
}  // namespace nr
