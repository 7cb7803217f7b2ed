// What an installed game relies on, without installing: where its data is
// found, the manual page written from the command table, and progress lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/command_line.h"
#include "app/data_lookup.h"
#include "app/man_page.h"
#include "app/progress_line.h"

namespace nitro::app {
namespace {

namespace fs = std::filesystem;

// Each test works in its own folder under the system temp directory. path() only joins a name onto
// that root, while data() also creates the folder and returns its path, so a test can name places
// that must stay missing.
class DataLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's folders.
        root_ = fs::temp_directory_path() /
                ("nitrorun-lookup-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        // With an error_code these calls report failure through ec instead of throwing, so a
        // failed cleanup does not fail the test. The permission change reaches root_ alone, not
        // the folders below it.
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    std::string path(const std::string& rel) const { return (root_ / rel).string(); }
    // A folder that holds game data.
    std::string data(const std::string& rel) const {
        // A folder counts as game data when it has both levels/ and a readable game.json; the
        // tests below take away one of these at a time.
        fs::create_directories(root_ / rel / "levels");
        std::ofstream(root_ / rel / "game.json") << "{}";
        return path(rel);
    }
    fs::path root_;
};

TEST_F(DataLookup, FollowsTheOrderAndSkipsWhatIsNotThere) {
    struct Case {
        const char* name;
        std::vector<std::string> present;  // folders made to hold data
        std::string env, program, build, source, xdg;
        std::string expect;  // "" when nothing is found
    };
    // Paths are relative to root_. In the third case build/share/nitrorun is what
    // ../share/nitrorun means for a program in build/tests, and it exists, yet the checkout must
    // win because the program lies inside the build folder.
    const Case cases[] = {
        {"the variable wins",
         {"env", "build/data", "prefix/share/nitrorun"},
         "env",
         "build/nitrorun",
         "build",
         "",
         "",
         "env"},
        {"a build-folder program reads data/ beside it",
         {"build/data", "src/data"},
         "",
         "build/nitrorun",
         "build",
         "src/data",
         "",
         "build/data"},
        {"then the checkout it was built from",
         {"src/data", "build/share/nitrorun"},
         "",
         "build/tests/t",
         "build",
         "src/data",
         "",
         "src/data"},
        {"an installed program reads ../share/nitrorun",
         {"src/data", "prefix/share/nitrorun"},
         "",
         "prefix/bin/nitrorun",
         "build",
         "src/data",
         "",
         "prefix/share/nitrorun"},
        {"an installed program never reads the checkout",
         {"src/data"},
         "",
         "prefix/bin/nitrorun",
         "build",
         "src/data",
         "",
         ""},
        {"then the XDG data dirs in order",
         {"x2/nitrorun", "x3/nitrorun"},
         "",
         "prefix/bin/nitrorun",
         "build",
         "",
         "x1:x2:x3",
         "x2/nitrorun"},
    };
    for (const Case& c : cases) {
        // Called again for each case to empty root_; otherwise folders made for an earlier case
        // would still be found by a later one.
        SetUp();
        for (const std::string& p : c.present) data(p);
        // An empty string must stay empty: path("") would give the root folder itself and turn an
        // unset place into a set one.
        auto abs = [this](const std::string& p) { return p.empty() ? p : path(p); };
        DataSearch s{abs(c.env), abs(c.program), abs(c.build), abs(c.source), ""};
        // Rebuilds the colon list with each entry under root_: "x1:x2:x3" becomes
        // root/x1:root/x2:root/x3. At the last entry find gives npos, so substr takes the whole
        // rest and the loop ends.
        for (std::string rest = c.xdg; !rest.empty();) {
            const auto colon = rest.find(':');
            s.xdgDataDirs += (s.xdgDataDirs.empty() ? "" : ":") + path(rest.substr(0, colon));
            rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        }
        // Points the list at a folder that no case creates, so that it is never empty and stays
        // inside root_.
        if (s.xdgDataDirs.empty()) s.xdgDataDirs = path("no-xdg");
        const DataFound found = findGameData(s);
        EXPECT_EQ(found.dir, c.expect.empty() ? "" : path(c.expect)) << c.name << "\n"
                                                                     << dataNotFoundMessage(found);
    }
}

TEST_F(DataLookup, NothingFoundNamesEveryPlaceAndWhy) {
    data("xdg/nitrorun");
    // Leaves levels/ behind, so game.json is the only thing this folder lacks.
    fs::remove(root_ / "xdg/nitrorun/game.json");
    fs::create_directories(root_ / "prefix/share/nitrorun");
    std::ofstream(root_ / "prefix/share/nitrorun/game.json") << "{}";  // no levels/
    const DataSearch s{"", path("prefix/bin/nitrorun"), path("build"), path("src/data"),
                       "relative/ignored:" + path("xdg") + ":" + path("none")};
    const DataFound found = findGameData(s);
    EXPECT_TRUE(found.dir.empty());
    const std::string m = dataNotFoundMessage(found);
    for (const std::string& want :
         {path("prefix/share/nitrorun") + " (the install prefix): has no levels/ folder",
          path("xdg/nitrorun") + " ($XDG_DATA_DIRS): has no game.json",
          path("none/nitrorun") + " ($XDG_DATA_DIRS): does not exist",
          std::string("NITRORUN_DATA")})
        EXPECT_NE(m.find(want), std::string::npos) << want << " in\n" << m;
    EXPECT_EQ(m.find("relative"), std::string::npos) << "relative XDG entries are not looked at";
    EXPECT_EQ(m.find(path("src/data")), std::string::npos)
        << "an installed program does not look in the checkout";

    // Asked for by name, a folder that does not hold the data is the answer, not a reason to look
    // elsewhere.
    const DataFound named =
        findGameData({path("missing"), path("prefix/bin/nitrorun"), "", "", path("xdg")});
    // The XDG list passed here holds a real folder too, so a single entry shows that the search
    // ended at the named one.
    ASSERT_EQ(named.looked.size(), 1u);
    EXPECT_EQ(named.looked[0].problem, "does not exist");
}

TEST_F(DataLookup, AnUnreadableFolderIsPassedOverWithItsReason) {
    // File modes do not stop root from reading, so the refusals expected below would not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads everything";
    const std::string d = data("locked");
    ::chmod((root_ / "locked" / "game.json").c_str(), 0);
    EXPECT_EQ(dataFolderProblem(d), "game.json is not readable");
    ::chmod(d.c_str(), 0);
    // The closed folder now hides the file's own problem. Its mode is put back afterwards because
    // TearDown could not list and delete its contents otherwise.
    EXPECT_EQ(dataFolderProblem(d), "is not readable");
    ::chmod(d.c_str(), 0755);
}

TEST(ManPage, ListsEveryCommandAndOptionOfTheHelpAndIsCleanRoff) {
    const auto cl = makeCommandLine();
    const std::string page = manPage(cl->app, kVersion, "2026-12-25");
    // rfind with position 0 tests for a prefix: the page must open with a roff comment.
    EXPECT_EQ(page.rfind(".\\\"", 0), 0u);
    EXPECT_NE(page.find(".TH NITRORUN 6 \"2026-12-25\" \"nitrorun " + std::string(kVersion) + "\""),
              std::string::npos);
    std::vector<const CLI::App*> commands = {&cl->app};
    // The filter that accepts everything is needed: without one, CLI11 returns only the
    // subcommands that were parsed, and nothing has been parsed here.
    for (const CLI::App* c : cl->app.get_subcommands([](const CLI::App*) { return true; })) {
        commands.push_back(c);
        EXPECT_NE(page.find("\\fB" + c->get_name() + "\\fR"), std::string::npos) << c->get_name();
    }
    for (const CLI::App* c : commands)
        for (const CLI::Option* o : c->get_options()) {
            if (!o->nonpositional()) continue;
            for (const std::string& name : o->get_lnames()) {
                // Builds the name as roff writes it, each hyphen escaped: "a-b" becomes
                // \fB\-\-a\-b. The closing \fR is left off so that the match does not depend on
                // what follows the name.
                std::string roffName = "\\fB\\-\\-";
                for (char ch : name)
                    roffName += ch == '-' ? std::string("\\-") : std::string(1, ch);
                EXPECT_NE(page.find(roffName), std::string::npos) << c->get_name() << " --" << name;
            }
        }
    EXPECT_NE(page.find("\\fB\\-v\\fR, \\fB\\-\\-verbose\\fR"), std::string::npos);
    EXPECT_NE(page.find("\\fB\\-\\-size\\fR \\fIWxH\\fR"), std::string::npos);
    // No text line that roff would read as a request.
    std::istringstream lines(page);
    // An apostrophe at the start of a line is roff's second control character. Lines starting with
    // a dot are not checked, since the page's own requests, such as .TH, begin that way.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '\'') ADD_FAILURE() << line;
}

TEST(ProgressLine, RewritesInPlaceOnATerminalAndWritesLinesElsewhere) {
    struct Case {
        bool inPlace, shown;
        const char* expect;
    };
    // In place, each update returns to the line start, writes its text and erases what is left of
    // the old one. A result first clears the progress text, then ends with a newline so that it
    // stays on screen.
    const Case cases[] = {
        {true, true, "\rrace 1\x1b[K\rrace 2\x1b[K\r\x1b[Kresult\n\rrace 3\x1b[K\n"},
        {false, true, "race 1\nrace 2\nresult\nrace 3\n"},
        {true, false, "result\n"},  // --quiet: the results only
        {false, false, "result\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        {
            // The inner block destroys p before the output is read: the newline after an
            // unfinished "race 3" is written only then. With whole lines, or with nothing shown,
            // the end adds nothing.
            ProgressLine p(out, c.inPlace, c.shown);
            p.update("race 1");
            p.update("race 2");
            p.line("result");
            p.update("race 3");
        }
        EXPECT_EQ(out.str(), c.expect) << c.inPlace << c.shown;
    }
}

}  // namespace
}  // namespace nitro::app
