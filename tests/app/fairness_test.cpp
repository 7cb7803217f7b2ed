// `nitrorun fairness`: its option lists, bad options, and a small run of the
// real program (two levels, two races each) whose table and chart are read back.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/fairness_command.h"
#include "cli_runner.h"

namespace {

namespace fs = std::filesystem;
using nitro::app::FairnessCell;
using nitro::app::FairnessTable;

using Result = nitro::test::CliResult;
using nitro::test::runCli;

// Holds the output, data and scratch files of one test in a folder emptied before it and removed
// after it. The option-list test needs no files and so does without this fixture.
class Fairness : public ::testing::Test {
  protected:
    void SetUp() override { dir = nitro::test::freshTestDir("nr-fairness"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// A file that can't be opened reads as an empty string, so a missing output shows up as a failed
// check on the contents in the calling test.
std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits on every comma and knows nothing of quotes: a level name with a comma in it would give a
// ninth field and fail the caller's check for eight. An empty field at the very end of a line is
// dropped.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream l(line);
        std::string f;
        while (std::getline(l, f, ',')) fields.push_back(f);
        rows.push_back(fields);
    }
    return rows;
}

}  // namespace

TEST(FairnessOptions, LevelAndSkillLists) {
    std::string problem;
    EXPECT_EQ(nitro::app::parseLevelList("1-12", 12, problem)->size(), 12u);
    // The list keeps the order it was written in, allows a space after a comma, and expands 7-8
    // with both ends included.
    EXPECT_EQ(*nitro::app::parseLevelList("3, 1,7-8", 12, problem), (std::vector<int>{3, 1, 7, 8}));
    EXPECT_EQ(*nitro::app::parseSkillList("0.25,0.5, 1", problem),
              (std::vector<float>{0.25f, 0.5f, 1.f}));
    // Each row pairs a bad list with a word its message must hold. With 12 levels, "12-13" is
    // outside because of its upper end, "5-2" is refused and not swapped round, and "2,1-3" names
    // level 2 twice, once alone and once within the range.
    struct Bad {
        const char* text;
        const char* says;
    } levels[] = {{"0-3", "outside"}, {"12-13", "outside"}, {"5-2", "range"},   {"x", "range"},
                  {"", "range"},      {"1,,2", "range"},    {"2,1-3", "twice"}, {"1.5", "range"}};
    for (const auto& b : levels) {
        // The string is shared by all rows, so it is emptied first; otherwise the message of an
        // earlier row could satisfy the check for this one.
        problem.clear();
        EXPECT_FALSE(nitro::app::parseLevelList(b.text, 12, problem)) << b.text;
        EXPECT_NE(problem.find(b.says), std::string::npos) << b.text << ": " << problem;
    }
    // "nan" needs its own row because every ordered comparison with NaN is false, so a check for
    // below 0 or above 1 would not catch it.
    Bad skills[] = {{"1.5", "outside"},       {"-0.1", "outside"},     {"fast", "not a number"},
                    {"0.5,", "not a number"}, {"nan", "not a number"}, {"1,1", "twice"}};
    for (const auto& b : skills) {
        problem.clear();
        EXPECT_FALSE(nitro::app::parseSkillList(b.text, problem)) << b.text;
        EXPECT_NE(problem.find(b.says), std::string::npos) << b.text << ": " << problem;
    }
}

TEST_F(Fairness, BadOptionsExitTwoWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--levels", "0-40"}, "--levels 0-40"}, {{"--skills", "2"}, "--skills 2"},
        {{"--races", "0"}, "--races"},           {{"--jobs", "-1"}, "--jobs"},
        {{"--catch-up", "max"}, "--catch-up"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"fairness", "--out", (dir / "out").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = runCli(args);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out" / "fairness.png")) << c.says;  // nothing raced
    }
}

TEST_F(Fairness, TwoLevelsTwoRacesEach) {
    // Runs the built program as a separate process through the shell, unlike the other tests,
    // which call it in-process. The single quotes keep paths with spaces whole. Two levels, two
    // skills and two races each make the 8 races looked for below, shared among 4 jobs.
    const fs::path out = dir / "table";
    const std::string cmd = std::string("'") + NITRORUN_EXE +
                            "' fairness --levels 1-2 --races 2 --skills 0.5,1 --jobs 4" +
                            " --out '" + out.string() + "' --data-dir '" + (dir / "data").string() +
                            "' > '" + (dir / "stdout").string() + "' 2> '" +
                            (dir / "stderr").string() + "'";
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so WEXITSTATUS means something only
    // once WIFEXITED holds.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << readFile(dir / "stderr");
    const std::string printed = readFile(dir / "stdout");
    EXPECT_NE(printed.find("fairness: 8/8 races"), std::string::npos) << printed;

    // The table: a row per level and skill, every race counted, values in range.
    const auto rows = csvRows(readFile(out / "fairness.csv"));
    // One header line plus 2 levels times 2 skills.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"level", "name", "skill", "races", "failed",
                                                 "win_rate", "mean_place", "mean_stars"}));
    // A set makes the check independent of row order, while a repeated level and skill would leave
    // fewer than the four pairs expected.
    std::set<std::pair<std::string, std::string>> cells;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& r = rows[i];
        ASSERT_EQ(r.size(), 8u);
        cells.insert({r[0], r[2]});
        EXPECT_EQ(r[3], "2");
        EXPECT_EQ(r[4], "0");
        const double win = std::stod(r[5]), place = std::stod(r[6]), stars = std::stod(r[7]);
        EXPECT_GE(win, 0.0);
        EXPECT_LE(win, 1.0);
        EXPECT_GE(place, 1.0);
        EXPECT_LE(place, 8.0);
        EXPECT_GE(stars, 0.0);
        EXPECT_LE(stars, 3.0);
    }
    EXPECT_EQ(cells, (std::set<std::pair<std::string, std::string>>{
                         {"1", "0.5"}, {"1", "1"}, {"2", "0.5"}, {"2", "1"}}));
    // The chart decodes as a PNG of a sensible size.
    const std::string png = readFile(out / "fairness.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    int w = 0, h = 0, n = 0;
    // Reads the size from the image header without decoding the pixels.
    ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                      int(png.size()), &w, &h, &n));
    EXPECT_GE(w, 400);
    EXPECT_GE(h, 200);
    // No race's scratch folder is left behind in the data folder or the output.
    EXPECT_FALSE(fs::exists(out / "level1-skill1-race1"));
}

TEST_F(Fairness, ChartColoursFollowTheWinRate) {
    FairnessTable t;
    t.levels = {1, 2};
    t.names = {"Won", "Lost"};
    t.skills = {1.f};
    // The fields are totals over the cell's races: 4 races, 0 failed, 4 wins, places adding up to
    // 4 and stars to 12. Divided by 4 races they give the 1.000, 1.00 and 3.00 of the CSV row
    // checked below. The second cell has no wins and a mean place of 16/4 = 4.
    t.cells = {FairnessCell{4, 0, 4, 4, 12}, FairnessCell{4, 0, 0, 16, 0}};
    t.racesPerCell = 4;
    std::string problem;
    const fs::path png = dir / "chart.png";
    // Without its font the chart still draws, with colours only.
    ASSERT_TRUE(
        nitro::app::writeFairnessChart(t, png.string(), (dir / "no-font.ttf").string(), problem));
    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels whatever the file holds, which the step of 3 bytes
    // per pixel in `at` relies on.
    unsigned char* px = stbi_load(png.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    // A pixel well inside each cell: greener than red when won, redder when lost.
    auto at = [&](int x, int y) {
        return px + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
    };
    // Measured from the right edge, so the width of whatever lies left of the cells doesn't
    // matter.
    const int x = w - 20 - 10;  // inside the last column
    // These offsets repeat the chart's layout and must change with it: the samples fall at y = 105
    // for the first level and y = 159 for the second, one row lower.
    const int wonY = 20 + 44 + 36 + 5, lostY = wonY + 54;
    EXPECT_GT(at(x, wonY)[1], at(x, wonY)[0]);
    EXPECT_GT(at(x, lostY)[0], at(x, lostY)[1]);
    stbi_image_free(px);
    EXPECT_NE(nitro::app::fairnessCsv(t).find("1,Won,1,4,0,1.000,1.00,3.00\n"), std::string::npos);
    // The folder "missing" doesn't exist and the writer is expected to fail, not create it, with a
    // message naming the file.
    EXPECT_FALSE(nitro::app::writeFairnessChart(t, (dir / "missing" / "chart.png").string(),
                                                nitro::app::kChartFont, problem));
    EXPECT_NE(problem.find("chart.png"), std::string::npos);
}
