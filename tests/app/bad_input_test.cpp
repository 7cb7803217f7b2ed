// Malformed command lines and input scripts, through the program: each is
// refused with exit code 2 and a message naming the option, or the script's
// file and line, before anything runs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "cli_runner.h"
#include "platform/core/log.h"

namespace {

namespace fs = std::filesystem;

using Result = nitro::test::CliResult;
using nitro::test::runCli;

// Gives the tests a folder for the scripts, recordings and videos they name, deleted with its
// contents in TearDown. Game data comes from the source tree instead, outside that folder.
class BadInput : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = nitro::test::freshTestDir("nr-badinput");
        nr::logging::setConsoleQuiet(true);
    }
    void TearDown() override { fs::remove_all(dir); }
    // A subfolder keeps the program's save data apart from the input files the tests write
    // directly into dir.
    std::string data() const { return (dir / "save").string(); }
    std::string gameData() const { return std::string(NR_SOURCE_DIR) + "/data"; }
    fs::path dir;
};

// Each row holds the arguments under test and a text that stderr must contain. The loop adds the
// same surrounding options to the rows, so the row's own arguments are what the program has to
// refuse. The numeric rows cover words, fractions, signs, NaN, infinities, zero and digits too
// long for a 64-bit integer.
TEST_F(BadInput, MalformedCommandLinesExitTwoNamingTheOption) {
    const struct {
        std::vector<std::string> args;
        const char* errHas;
    } cases[] = {
        {{"race"}, "--level"},
        {{"race", "--level"}, "--level"},
        {{"race", "--level", "0"}, "--level"},
        {{"race", "--level", "-3"}, "--level"},
        {{"race", "--level", "two"}, "--level"},
        {{"race", "--level", "1.5"}, "--level"},
        {{"race", "--level", "99999999999999999999"}, "--level"},
        {{"race", "--level", "13"}, "--level 13: there is no such level"},
        {{"race", "--level", "1", "--car", "-1"}, "--car"},
        {{"race", "--level", "1", "--car", "8"}, "--car 8: there is no such car"},
        {{"race", "--level", "1", "--car", "zero"}, "--car"},
        {{"race", "--level", "1", "--skill", "nan"}, "--skill"},
        {{"race", "--level", "1", "--skill", "1.5"}, "--skill"},
        {{"race", "--level", "1", "--skill", "-inf"}, "--skill"},
        {{"race", "--level", "1", "--max-seconds", "nan"}, "--max-seconds"},
        {{"race", "--level", "1", "--max-seconds", "0"}, "--max-seconds"},
        {{"race", "--level", "1", "--fps", "0"}, "--fps"},
        {{"race", "--level", "1", "--fps", "nan"}, "--fps"},
        {{"race", "--level", "1", "--fps", "1000000000000"}, "--fps"},
        {{"race", "--level", "1", "--seed", "-1"}, "--seed"},
        {{"race", "--level", "1", "--seed", "1e5"}, "--seed"},
        {{"race", "--level", "1", "--seed", "99999999999999999999999"}, "--seed"},
        {{"race", "--level", "1", "--memory-mb", "0"}, "--memory-mb"},
        {{"race", "--level", "1", "--then", "fly"}, "--then"},
        {{"race", "--level", "1", "--warp"}, "--warp"},
        {{"race", "--level", "1", "--json", "/nonexistent/folder/r.json"},
         "/nonexistent/folder/r.json"},
        {{"play", "--races", "0"}, "--races"},
        {{"play", "--races", "many"}, "--races"},
        {{"play", "--skill", "nan"}, "--skill"},
        {{"play", "--max-seconds", "inf"}, "--max-seconds"},
        {{"levels", "extra"}, "extra"},
        {{"replay"}, "file"},
        {{"--at", "nan"}, "--at"},
        {{"--at", "-1"}, "--at"},
        {{std::string("\xff\xfe\x01junk", 7)}, "junk"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The data folder option has to come last here, because the push after the loop supplies
        // its value. For the row that ends in a bare --level, the next argument is now --headless,
        // so the parser meets another option where the number belongs.
        for (const char* extra : {"--headless", "--quiet", "--data-dir"}) args.push_back(extra);
        args.push_back(data());
        // Other rows, such as replay without a file or the bare --at, go without the game data
        // option. Reading args[0] needs at least one argument in a row, so a new row must not be
        // empty.
        if (args[0] == "race" || args[0] == "play" || args[0] == "levels") {
            args.push_back("--game-data");
            args.push_back(gameData());
        }
        std::string joined;
        // Built from c.args rather than args, so a failure prints the row alone without the
        // options shared by all.
        for (const auto& a : c.args) joined += a + " ";
        const Result r = runCli(args);
        EXPECT_EQ(r.code, 2) << joined << "\n" << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << joined << "\n" << r.err;
        // Exit code 2 would not show that the refusal came first, so stdout is searched for race
        // output as well. This matters for the --json row, whose options are well formed: the
        // folder that does not exist has to be noticed before the race, not when the report is
        // written.
        EXPECT_EQ(r.out.find("race: "), std::string::npos) << joined << ": nothing may run\n"
                                                           << r.out;
    }
}

// Each script body is tried twice, as a script for a race and as the body of a recording, and both
// runs must name the file and the line of the fault. Lines count from 1 and include comments and
// blank lines: the fraction row has a comment, an empty line and then the bad frame, so it expects
// 3.
TEST_F(BadInput, MalformedInputScriptsExitTwoNamingTheLine) {
    const struct {
        const char* name;
        // A std::string, not a C string, because some rows contain NUL bytes. Those rows pass an
        // explicit length, since construction from a bare literal would stop at the first NUL and
        // drop the bytes being tested; the length must be updated with the text.
        std::string text;
        int line;
        const char* errHas;
    } cases[] = {
        {"negative frame", "10 key Space down\n-5 key Space up\n", 2,
         "frame must be a non-negative integer"},
        {"frame with a fraction", "# header\n\n1.5 key Space down\n", 3,
         "frame must be a non-negative integer"},
        {"huge frame", "99999999999999999999999 key Space down\n", 1, "too large"},
        {"frames going back", "20 key A down\n10 key A up\n", 2, "must not go backwards"},
        {"unknown verb", "1 jump high\n", 1, "unknown event 'jump'"},
        {"frame alone", "1 key A down\n2\n", 2, "missing event"},
        {"missing arguments", "1 axis Horizontal\n", 1, "missing argument"},
        {"click without a path", "3 click\n", 1, "click needs the PATH"},
        {"unknown key", "1 key Hyperdrive down\n", 1, "unknown key"},
        {"bad number", "1 axis Horizontal half\n", 1, "bad number 'half'"},
        {"NaN", "1 axis Horizontal nan\n", 1, "bad number 'nan'"},
        {"huge axis value", "1 axis Horizontal 1e30\n", 1, "outside -1..1"},
        {"huge tilt", "1 tilt 0 3e38 0\n", 1, "outside -100..100"},
        {"huge touch", "1 touch 1e20 5 down\n", 1, "outside -1000000..1000000"},
        {"huge finger", "1 touch 1 2 down 99999999999\n", 1, "FINGER"},
        {"extra argument", "1 key A down now\n", 1, "extra argument"},
        // Reading stops at the first binary byte, before the events are parsed.
        {"binary junk", std::string("1 key A down\n\x7f\x45LF\x02\x01\0\0\xff\n", 22), 2,
         "binary byte 0x7f"},
        {"junk after a good frame", std::string("5 \x01\x02\x03\n", 6), 1, "binary byte 0x01"},
        {"a NUL after good lines", std::string("1 key A down\n2 key A up\n3 key\0 A down\n", 38), 3,
         "binary byte 0x00"},
        {"a line of two megabytes", "1 key A down\n# " + std::string(2u << 20, 'x') + "\n", 2,
         "longer than 1 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = (dir / "script.txt").string();
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the program opens it. Truncation matters because the rows share one
        // path, and binary mode keeps the control bytes and newlines as written.
        std::ofstream(script, std::ios::binary | std::ios::trunc) << c.text;
        const Result r = runCli({"race", "--level", "1", "--headless", "--quiet", "--data-dir",
                                 data(), "--game-data", gameData(), "--inject", script});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(script + ":" + std::to_string(c.line) + ": "), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");

        // A replayed recording with the same body is refused the same way.
        const std::string rec = (dir / "rec.txt").string();
        // These three lines stand in for the command line, giving the replay its command and
        // level. Adding or removing one changes the offset of 3 used in the line check below.
        const std::string header =
            "# nitrorun recording\n# option command race\n# option level 1\n";
        std::ofstream(rec, std::ios::binary | std::ios::trunc) << header << c.text;
        const Result replay = runCli({"replay", rec, "--quiet", "--game-data", gameData()});
        EXPECT_EQ(replay.code, 2) << replay.err;
        EXPECT_NE(replay.err.find(rec + ":" + std::to_string(c.line + 3) + ": "), std::string::npos)
            << replay.err;
    }

    // A folder or a missing file given as the script.
    for (const std::string& path : {dir.string(), (dir / "none.txt").string()}) {
        const Result r = runCli({"race", "--level", "1", "--headless", "--quiet", "--data-dir",
                                 data(), "--game-data", gameData(), "--inject", path});
        EXPECT_EQ(r.code, 2) << path << "\n" << r.err;
        // With no content read there is no line to name, so the path is followed directly by the
        // reason.
        EXPECT_NE(r.err.find(path + ": cannot"), std::string::npos) << r.err;
    }
}

// Input files that are not small regular text files are refused at once
// (a pipe with no writer used to block for ever, /dev/zero to fill memory).
TEST_F(BadInput, InputFilesMustBeBoundedRegularFiles) {
    const std::string fifo = (dir / "fifo").string();
    // An assertion that ends the test, because the pipe row below means nothing if the pipe was
    // not created. The test never opens it for writing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = (dir / "big.rec").string();
    {
        // Valid header lines come first, so the start of the file gives no cause for refusal.
        std::ofstream(big) << "# option command race\n# option level 1\n";
        // The size becomes 67,108,865 bytes, one more than 64 MiB. The added part reads as zero
        // bytes, which are binary too, so the expected "too big" also shows that size is judged
        // before content.
        fs::resize_file(big, (64u << 20) + 1);  // sparse: costs no disk
    }
    const struct {
        std::string path;
        const char* errHas;
    } cases[] = {
        {fifo, "it is a pipe"},
        {"/dev/zero", "it is a device"},
        {dir.string(), "it is a folder"},
        {big, "it is too big"},
    };
    // Both ways of reading a file must give the same reason for the same path; the messages differ
    // only in calling it an input script or a recording.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Result inject = runCli({"race", "--level", "1", "--headless", "--quiet", "--data-dir",
                                      data(), "--game-data", gameData(), "--inject", c.path});
        EXPECT_EQ(inject.code, 2) << inject.err;
        EXPECT_NE(inject.err.find(c.path + ": cannot use it as an input script: " + c.errHas),
                  std::string::npos)
            << inject.err;
        const Result replay = runCli({"replay", c.path, "--quiet", "--game-data", gameData()});
        EXPECT_EQ(replay.code, 2) << replay.err;
        EXPECT_NE(replay.err.find(c.path + ": cannot use it as a recording: " + c.errHas),
                  std::string::npos)
            << replay.err;
    }
}

// The empty value is tried before the command with save dump and after it with race, so the
// refusal must not depend on the option's position or on the command.
TEST_F(BadInput, AnEmptyDataFolderNameIsBadUsage) {
    const Result r = runCli({"--data-dir", "", "save", "dump"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("--data-dir"), std::string::npos) << r.err;
    const Result race =
        runCli({"race", "--level", "1", "--headless", "--data-dir", "", "--game-data", gameData()});
    EXPECT_EQ(race.code, 2) << race.err;
}

// Rows expecting ":3:" pin the line as well as the reason, since their bad entry follows two good
// option lines. The other rows check the wording alone, and the loop requires the recording's path
// for all of them. The overflow rows lie past their types: 99999999999 exceeds the 32-bit maximum
// of 2147483647, and 1e39 exceeds the largest float, about 3.4e38.
TEST_F(BadInput, MalformedRecordingHeadersExitTwoNamingTheLine) {
    const struct {
        std::string header;
        const char* errHas;
    } cases[] = {
        {"# option command race\n# option level 1\n# save GameScore int many\n",
         ":3: bad int value"},
        {"# option command race\n# option level 1\n# save GameScore long 5\n",
         ":3: unknown save type"},
        {"# option command race\n# option level 1\n# save Name string \"unterminated\n",
         ":3: bad string value"},
        {"# option command race\n# option level 1\n# save GameScore int 99999999999\n",
         ":3: bad int value"},
        {"# option command race\n# option level 1\n# ghost 01 AAAA*AAA\n",
         ":3: the ghost of level 1 is not valid base64"},
        {"# option command race\n# option level zero\n", "bad option level"},
        {"# option command race\n# option level 1\n# option seed -4\n", "bad option seed"},
        {"# option command race\n# option level 1\n# option max-seconds nan\n",
         "bad option max-seconds"},
        {"# option command play\n# option max-seconds inf\n", "bad option max-seconds"},
        // The command line's ranges hold for a header edited by hand.
        {"# option command play\n# option races 2000000000\n", "bad option races"},
        {"# option command race\n# option level 10000\n", "bad option level"},
        {"# option command race\n# option level 1\n# option car 99999\n", "bad option car"},
        {"# option command race\n# option level 1\n# option then explode\n", "bad option then"},
        {"# option command race\n# option level 1\n# option autopilot yes\n",
         "bad option autopilot"},
        {"# option command race\n# option level 1\n# option memory-mb 99999999\n",
         "bad option memory-mb"},
        // Floats as `save set` reads them: NaN and infinities refused, with its words.
        {"# option command race\n# option level 1\n# save Volume float nan\n",
         ":3: float value for Volume"},
        {"# option command race\n# option level 1\n# save Volume float inf\n",
         "out of the 32-bit float range"},
        {"# option command race\n# option level 1\n# save Volume float 1e39\n",
         "out of the 32-bit float range"},
        {"# option command fly\n", "cannot be replayed"},
        {"1 key A down\n", "not a recording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string rec = (dir / "rec.txt").string();
        // The file is closed at the end of this statement, and the same recording then serves both
        // runs below.
        std::ofstream(rec, std::ios::trunc) << c.header;
        // A replay and a video of it read the header alike.
        const std::string video = (dir / "out.mp4").string();
        for (const bool asVideo : {false, true}) {
            std::vector<std::string> args = {"replay", rec, "--quiet", "--game-data", gameData()};
            // The arguments are otherwise identical, so a difference between the two runs can come
            // only from asking for a video.
            if (asVideo) args.insert(args.end(), {"--video", video});
            const Result r = runCli(args);
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_NE(r.err.find(rec), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
            // A refused header must not leave even an empty video behind. The path is shared by
            // the rows and not deleted between them, so a file created by one run also fails the
            // checks after it.
            EXPECT_FALSE(fs::exists(video));
        }
    }
}

}  // namespace
