// `nitrorun fairness`: how hard each career level is for the autopilot at
// several skills. Every level is raced headless N times per skill, each race
// a child process (`nitrorun race ... --json FILE`) with a data folder of its
// own in which that level is open; the results become a table, level by
// skill, of win rate (the game's own "YOU WON": two stars or more), mean place
// and mean stars, written as CSV and drawn as a PNG heat map.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"

namespace CLI {
class App;
}

namespace nitro::app {

struct FairnessOptions {
    int races = 3;                           // --races N per level and skill
    std::string skills = "0.25,0.5,0.75,1";  // --skills, autopilot skills 0..1
    std::string levels;                      // --levels "1-12", "1,3,5-7"; empty: every level
    std::string outDir = ".";                // --out DIR: fairness.csv and fairness.png
    int jobs = 0;                            // --jobs J races at a time; 0: one per core
    std::string catchUp = "standard";        // --catch-up off|standard|strong, as the setting
    std::string gameDataDir;                 // --game-data DIR, handed to every race
    double maxSeconds = 900.0;               // --max-seconds of one race
};

CLI::App* addFairnessCommand(CLI::App& app, FairnessOptions& options);

// Runs it; returns 0 when every race ran, 1 when some did not (the table is
// written from those that did), 2 on bad options.
int runFairness(const GlobalOptions& g, const FairnessOptions& o, const std::string& programPath,
                std::ostream& out, std::ostream& err);

// ---- the pieces, for tests ----

// "1-12", "3", "1,4,7-9" as 1-based level numbers in the order given, each in
// 1..levelCount once; nothing (with problem set) when malformed.
std::optional<std::vector<int>> parseLevelList(const std::string& text, int levelCount,
                                               std::string& problem);
// "0.25,0.5,1" as skills in 0..1, each once; nothing (with problem set) when malformed.
std::optional<std::vector<float>> parseSkillList(const std::string& text, std::string& problem);

// One level at one skill.
struct FairnessCell {
    int races = 0;     // races that ended with a result
    int failed = 0;    // races that did not (the child failed or wrote no result)
    int wins = 0;      // two stars or more: the level is won and the next opens
    int placeSum = 0;  // 1-based places
    int starSum = 0;

    double winRate() const { return races ? double(wins) / races : 0.0; }
    double meanPlace() const { return races ? double(placeSum) / races : 0.0; }
    double meanStars() const { return races ? double(starSum) / races : 0.0; }
};

struct FairnessTable {
    std::vector<int> levels;          // 1-based numbers, one row each
    std::vector<std::string> names;   // the levels' names, same order
    std::vector<float> skills;        // one column each
    std::vector<FairnessCell> cells;  // row-major: cells[row * skills.size() + column]
    std::string catchUp = "standard";
    int racesPerCell = 0;

    FairnessCell& cell(std::size_t row, std::size_t column) {
        return cells[row * skills.size() + column];
    }
    const FairnessCell& cell(std::size_t row, std::size_t column) const {
        return cells[row * skills.size() + column];
    }
};

// One line a level and skill: level,name,skill,races,failed,win_rate,mean_place,mean_stars.
std::string fairnessCsv(const FairnessTable& t);
// The table as Markdown, a row a level, a column a skill ("90% · 1.4 · 2.6").
std::string fairnessMarkdown(const FairnessTable& t);
// Draws the heat map (win rate as colour, the figures written in each cell
// when the font at fontPath loads; without it, a figure-free map whose key is
// the colour bar). False with problem set when the file cannot be written.
bool writeFairnessChart(const FairnessTable& t, const std::string& path,
                        const std::string& fontPath, std::string& problem);

// The font the chart is labelled with.
inline constexpr const char* kChartFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace nitro::app
