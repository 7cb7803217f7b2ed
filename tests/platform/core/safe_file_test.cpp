// Files written without following links, whole files written under a
// temporary name, bounded reading of text given from outside, and the log
// file refusing a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/log.h"
#include "platform/core/safe_file.h"

namespace nr {
namespace {

namespace fs = std::filesystem;

// Checks file writing, text reading and log setup against real files, looking at the returned
// result, the reason given and what is left on disk. Each test works in its own temporary folder,
// created before it and deleted after it. One helper turns a name into a path there and the other
// reads a file's bytes back, so that a test can tell whether a refused operation touched anything.
class SafeFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // folders.
        dir = fs::temp_directory_path() /
              ("nr-safe-file-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same id may have left; a folder that does not
        // exist is not an error here.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string p(const char* name) const { return (dir / name).string(); }
    static std::string read(const std::string& path) {
        // Binary mode, so the bytes are compared unchanged. A file that cannot be opened reads as
        // an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
};

TEST_F(SafeFile, WriteWholeReplacesTheFileAndNeverALink) {
    std::string why;
    ASSERT_TRUE(safefile::writeWhole(p("a.png"), "first", why)) << why;
    ASSERT_TRUE(safefile::writeWhole(p("a.png"), "second", why)) << why;
    EXPECT_EQ(read(p("a.png")), "second");

    { std::ofstream(p("outside")) << "keep"; }
    // The link points at an existing file with known content. The write has to fail, name the link
    // in its reason and leave that content as it was.
    fs::create_symlink(p("outside"), p("b.png"));
    EXPECT_FALSE(safefile::writeWhole(p("b.png"), "x", why));
    EXPECT_NE(why.find(p("b.png") + " is a symbolic link"), std::string::npos) << why;
    EXPECT_EQ(read(p("outside")), "keep");
    // Only the two files and the link: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);

    EXPECT_FALSE(safefile::writeWhole(p("none/c.png"), "x", why));
    EXPECT_EQ(safefile::missingParent(p("none/c.png")),
              "the folder " + p("none") + " does not exist");
    EXPECT_EQ(safefile::missingParent(p("c.png")), "");
    // A name without a folder part has no parent to miss, so there is nothing to report.
    EXPECT_EQ(safefile::missingParent("bare-name"), "");
}

TEST_F(SafeFile, ReadTextStopsAtTheFirstFault) {
    // The expected line counts from 1, with 0 for success or a fault of the whole file. In the NUL
    // case the first line takes 13 bytes, so the NUL after "2 " is at offset 15 counted from 0;
    // the explicit length of 17 keeps the string from ending there.
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::size_t line;
        const char* whyHas;
    } cases[] = {
        {"plain", "1 key A down\n# ünïcode is text\r\n", true, 0, ""},
        {"empty", "", true, 0, ""},
        {"NUL", std::string("1 key A down\n2 \0\n", 17), false, 2, "binary byte 0x00 at byte 15"},
        {"escape", "\x1b[31m\n", false, 1, "binary byte 0x1b"},
        {"DEL", "ok\nok\n\x7f", false, 3, "binary byte 0x7f"},
        {"long line", "short\n" + std::string(101, 'x') + "\n", false, 2, "longer than 100 bytes"},
        {"too big", std::string(201, '\n'), false, 0, "too big"},
    };
    safefile::TextLimits limits;
    limits.maxBytes = 200;
    // The long line has 101 bytes in a file of 108, so it breaks this limit and not the size
    // limit; 201 newlines do the reverse.
    limits.maxLineBytes = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(p("in.txt"), std::ios::binary | std::ios::trunc) << c.bytes; }
        std::string text, why;
        // A value no case expects, so the check below also proves that the line is written on
        // success.
        std::size_t line = 99;
        EXPECT_EQ(safefile::readText(p("in.txt"), text, why, &line, limits), c.ok) << why;
        EXPECT_EQ(line, c.line);
        EXPECT_NE(why.find(c.whyHas), std::string::npos) << why;
        if (c.ok) {
            EXPECT_EQ(text, c.bytes);
        }
    }
}

TEST_F(SafeFile, TheLogFileIsNotOpenedThroughALink) {
    const std::string outside = p("outside.log");
    // The target does not exist yet, so opening the log through the link would create it, and its
    // absence later proves that nothing did.
    fs::create_symlink(outside, p("nitrorun.log"));
    std::string warned;
    // Installed before the log is set up, since the refusal is reported during that call. It
    // captures a local string by reference and so is removed before the test ends.
    logging::setWarningListener([&](const std::string& w) { warned += w; });
    logging::init(dir.string(), logging::Console::Quiet);
    logWarn("a line that must not reach the outside file");
    logging::setWarningListener(nullptr);
    logging::init("", logging::Console::Quiet);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_NE(warned.find(p("nitrorun.log") + " is a symbolic link"), std::string::npos) << warned;

    // A plain log file is appended to.
    fs::remove(p("nitrorun.log"));
    logging::init(dir.string(), logging::Console::Quiet);
    logWarn("kept");
    logging::init("", logging::Console::Quiet);
    EXPECT_NE(read(p("nitrorun.log")).find("kept"), std::string::npos);
}

}  // namespace
}  // namespace nr
