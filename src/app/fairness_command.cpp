// `nitrorun fairness`. Sections: option lists, the races (child processes),
// the table as text, the chart.
#include "app/fairness_command.h"
#include "app/progress_line.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "app/game_session.h"
#include "base/prefs_keys.h"
#include "platform/save/save_store.h"
#include "race/ai_wrapper.h"

namespace fs = std::filesystem;

namespace nitro::app {

// ---- option lists -----------------------------------------------------------------

namespace {

// Strips spaces and tabs from both ends. Text that is empty or all blanks comes back empty, which
// the list parsers refuse and childFailure() takes as a blank line.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Empty items are kept, so there is always at least one part: "1,,3" gives "1", "" and "3", and an
// empty text gives one empty part. The parsers can then report a stray comma instead of passing
// over it.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(trim(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// The number must fill the whole text: "12x" stops early and fails, and so does a value too large
// for an int. On failure v must not be relied on.
bool wholeInt(const std::string& s, int& v) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Skills as the command line and the CSV write them: "0.25", "1".
std::string skillText(float s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(s));
    return buf;
}

}  // namespace

// Accepts single levels and ranges: "1,4,7-9" gives 1, 4, 7, 8, 9. The order typed is kept and
// becomes the order of the table's rows. On nullopt, problem says why; on success it is left
// alone.
std::optional<std::vector<int>> parseLevelList(const std::string& text, int levelCount,
                                               std::string& problem) {
    const std::string range = levelCount == 1
                                  ? "the career has 1 level"
                                  : "the career has levels 1 to " + std::to_string(levelCount);
    std::vector<int> levels;
    for (const std::string& part : splitCommas(text)) {
        int lo = 0, hi = 0;
        const std::size_t dash = part.find('-');
        // Without a dash the item is a range of one, so hi is copied from lo; the comma expression
        // makes that branch true. In "-3" the dash comes first, the left side is empty, and the
        // item is refused as malformed rather than read as a negative number.
        const bool ok = dash == std::string::npos ? wholeInt(part, lo) && (hi = lo, true)
                                                  : wholeInt(trim(part.substr(0, dash)), lo) &&
                                                        wholeInt(trim(part.substr(dash + 1)), hi);
        if (!ok || lo > hi) {
            problem = "\"" + part + "\" is not a level number or a range such as 1-12";
            return std::nullopt;
        }
        // This check comes before the loop, so a huge upper bound is refused without being
        // expanded level by level.
        if (lo < 1 || hi > levelCount) {
            problem = "\"" + part + "\" is outside the career: " + range;
            return std::nullopt;
        }
        for (int l = lo; l <= hi; ++l) {
            // Overlaps count as repeats too: "1-3,2" is refused at the second 2. Each level
            // therefore has exactly one row.
            if (std::find(levels.begin(), levels.end(), l) != levels.end()) {
                problem = "level " + std::to_string(l) + " is listed twice";
                return std::nullopt;
            }
            levels.push_back(l);
        }
    }
    return levels;
}

// Works like parseLevelList(), with one difference for callers: an empty text is an error here, as
// its single part is empty, and never stands for a default.
std::optional<std::vector<float>> parseSkillList(const std::string& text, std::string& problem) {
    std::vector<float> skills;
    for (const std::string& part : splitCommas(text)) {
        float v = 0.f;
        const auto r = std::from_chars(part.data(), part.data() + part.size(), v);
        // from_chars also reads "inf" and "nan" as floats. The finite test matters most for NaN,
        // which would pass the range check below because both of its comparisons are false.
        if (part.empty() || r.ec != std::errc() || r.ptr != part.data() + part.size() ||
            !std::isfinite(v)) {
            problem = "\"" + part + "\" is not a number";
            return std::nullopt;
        }
        if (v < 0.f || v > 1.f) {
            problem = "skill " + part + " is outside 0..1";
            return std::nullopt;
        }
        // Values are compared after parsing, so "0.5,0.50" is a repeat although the texts differ.
        if (std::find(skills.begin(), skills.end(), v) != skills.end()) {
            problem = "skill " + part + " is listed twice";
            return std::nullopt;
        }
        skills.push_back(v);
    }
    return skills;
}

// The parser writes straight into o, which must outlive the parsing. Both lists stay plain text
// here because the level list can only be checked once the content is loaded and the number of
// levels known; planTable() does that.
CLI::App* addFairnessCommand(CLI::App& app, FairnessOptions& o) {
    CLI::App* f = app.add_subcommand(
        "fairness",
        "Race every career level headless with the autopilot at several skills; write a table of "
        "win rate, mean place and mean stars (CSV and PNG)");
    f->add_option("--races", o.races, "Races per level and skill (default 3)")
        ->type_name("N")
        ->check(CLI::Range(1, 10000));
    f->add_option("--skills", o.skills,
                  "Autopilot skills, 0..1, comma-separated (default 0.25,0.5,0.75,1)")
        ->type_name("LIST");
    f->add_option("--levels", o.levels, "Levels to race: 1-12, 3, 1,4,7-9 (default: all)")
        ->type_name("LIST");
    f->add_option("--out", o.outDir,
                  "Folder for fairness.csv and fairness.png (default: the current folder)")
        ->type_name("DIR");
    f->add_option("--jobs", o.jobs, "Races at a time (default: one per core)")
        ->type_name("J")
        ->check(CLI::Range(1, 1024));
    f->add_option("--catch-up", o.catchUp, "The catch-up setting to race with (default standard)")
        ->check(CLI::IsMember({"off", "standard", "strong"}));
    f->add_option("--game-data", o.gameDataDir, "Folder of the game's data (levels, cars)")
        ->type_name("DIR");
    f->add_option("--max-seconds", o.maxSeconds,
                  "Give up a race after this many seconds (default 900)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1.0, 1e6));
    return f;
}

// ---- the races ----------------------------------------------------------------

namespace {

// One race to run. row and column say which table cell gets the result; level and skill are the
// values belonging to that cell, copied here for the child's arguments and the failure messages.
struct Job {
    std::size_t row = 0, column = 0;
    int level = 0;
    float skill = 0.f;
    std::uint64_t seed = 0;
    fs::path dir;  // its own data folder
};

// Why a finished child gave no result, from its exit and its log.
std::string childFailure(int status, const fs::path& log) {
    // The status is the raw one from waitpid(), so the macros must tell a normal exit from a
    // signal before either number is read.
    std::string why = WIFEXITED(status)     ? "exit code " + std::to_string(WEXITSTATUS(status))
                      : WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                            : "ended abnormally";
    std::ifstream in(log);
    std::string line, last;
    // The last line that isn't blank is taken as the reason, since the child's standard output and
    // error both go to this log. The text then reads like "exit code 2: " followed by that line.
    while (std::getline(in, line))
        if (!trim(line).empty()) last = line;
    if (!last.empty()) why += ": " + last;
    return why;
}

// Reads a race's result file; false when there is none or it lacks the fields.
bool readResult(const fs::path& file, int& place, int& stars) {
    std::ifstream in(file);
    if (!in) return false;
    // With exceptions switched off, broken or half-written JSON yields a discarded value, so a bad
    // file costs one race and not the whole run.
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    const auto p = j.find("place"), s = j.find("stars");
    if (p == j.end() || s == j.end() || !p->is_number_integer() || !s->is_number_integer())
        return false;
    place = p->get<int>();
    stars = s->get<int>();
    // Places count from 1 and stars from 0. When this is false, place and stars may already have
    // been overwritten, so the caller must not use them.
    return place >= 1 && stars >= 0;
}

// Races done: on a terminal one line rewritten in place, elsewhere a line
// every tenth of the way.
class Progress {
  public:
    Progress(std::ostream& out, int total, bool terminal, bool shown)
        : line_(out, terminal, shown), total_(total) {}

    void show(int done) {
        // Integer division gives the tenth reached: with 30 races it changes at 3, 6, 9 and so on.
        // An empty run counts as complete, which also avoids dividing by zero.
        const int tenth = total_ ? done * 10 / total_ : 10;
        // lastTenth_ starts at -1, so the call with 0 done is always shown. The final count is let
        // through as well, because it is what closes the line below.
        if (!line_.inPlace() && tenth == lastTenth_ && done != total_) return;
        lastTenth_ = tenth;
        line_.update("fairness: " + std::to_string(done) + "/" + std::to_string(total_) + " races");
        if (done == total_) line_.end();
    }

  private:
    ProgressLine line_;
    int total_;
    int lastTenth_ = -1;
};

// The empty table the options ask for; 2 (with the message) when one of them
// is wrong, 0 when it is ready.
int planTable(const FairnessOptions& o, const scenes::GameContent& content, FairnessTable& table,
              std::ostream& err) {
    const int levelCount = int(content.levels.size());
    std::string problem;
    // No --levels gives an empty list, not a missing one: nullopt is kept for a parse error, and
    // the empty list is filled with the whole career further down.
    const auto levels = o.levels.empty() ? std::optional<std::vector<int>>(std::vector<int>())
                                         : parseLevelList(o.levels, levelCount, problem);
    if (!levels) {
        err << "nitrorun: --levels " << o.levels << ": " << problem << "\n";
        return 2;
    }
    const auto skills = parseSkillList(o.skills, problem);
    if (!skills) {
        err << "nitrorun: --skills " << o.skills << ": " << problem << "\n";
        return 2;
    }
    // The command line already limits this option to the three names; the check here also covers
    // options filled in by other means.
    if (!catchUpFromName(o.catchUp)) {
        err << "nitrorun: --catch-up " << o.catchUp
            << ": the choices are off, standard and strong\n";
        return 2;
    }
    table.levels = *levels;
    if (table.levels.empty())
        for (int l = 1; l <= levelCount; ++l) table.levels.push_back(l);
    // Levels count from 1 and the content's list from 0. The index is in range because
    // parseLevelList() has refused anything outside 1 to levelCount.
    for (int l : table.levels) table.names.push_back(content.levels[std::size_t(l - 1)].name);
    table.skills = *skills;
    // One cell for each pair of level and skill, so 12 levels at 4 skills make 48. Levels and
    // skills must both be final before this line.
    table.cells.assign(table.levels.size() * table.skills.size(), {});
    table.catchUp = o.catchUp;
    table.racesPerCell = o.races;
    return 0;
}

// Every race of the table, each with its own data folder under scratch: the
// same seeds at every skill.
std::vector<Job> makeJobs(const FairnessTable& table, int races, std::uint64_t seed,
                          const fs::path& scratch) {
    std::vector<Job> jobs;
    // Skill is the innermost loop, so one seed is raced at every skill before the next seed
    // starts. Two levels, three races and four skills make 24 jobs.
    for (std::size_t r = 0; r < table.levels.size(); ++r)
        for (int k = 0; k < races; ++k)
            for (std::size_t c = 0; c < table.skills.size(); ++c) {
                Job j;
                j.row = r;
                j.column = c;
                j.level = table.levels[r];
                j.skill = table.skills[c];
                // The seed depends only on the race number: starting from seed 1, three races use
                // 1, 2 and 3 in every cell. Cells of a row thus differ by skill and not by luck of
                // the seed.
                j.seed = seed + std::uint64_t(k);
                // Level, skill and race number together name the folder, which keeps children
                // running at the same time out of each other's saves, results and logs.
                j.dir = scratch / ("level" + std::to_string(j.level) + "-skill" +
                                   skillText(j.skill) + "-race" + std::to_string(k + 1));
                jobs.push_back(std::move(j));
            }
    return jobs;
}

// Runs the races as child processes of this program, `parallel` at a time,
// and counts their results into the table.
class RaceRunner {
  public:
    RaceRunner(const GlobalOptions& g, const FairnessOptions& o, std::vector<Job> jobs,
               FairnessTable& table, std::ostream& out, std::ostream& err)
        : g_(g), o_(o), jobs_(std::move(jobs)), table_(table), out_(out), err_(err) {}

    // Keeps up to `parallel` children running and starts another as each one ends. parallel must
    // be at least 1, or the loop would start nothing and never finish. Every job ends up in its
    // cell once, either as a result or as failed.
    void runAll(int parallel, Progress& progress) {
        const int total = int(jobs_.size());
        int done = 0;
        while (done < total) {
            while (!spawnBroken_ && int(running_.size()) < parallel && next_ < jobs_.size()) {
                const std::size_t index = next_++;
                // A race that could not start will never be returned by waitpid(), so it is
                // counted as failed and done right here.
                if (!start(index)) {
                    table_.cell(jobs_[index].row, jobs_[index].column).failed++;
                    progress.show(++done);
                }
            }
            // With no child left, waitpid() would report an error, so the loop ends here once
            // there is nothing more to start. If starting is broken but races still run, they are
            // waited for as usual.
            if (running_.empty()) {
                if (spawnBroken_ || next_ >= jobs_.size()) break;
                continue;
            }
            int status = 0;
            // Waits for whichever child ends first, so one long race does not keep the other slots
            // idle.
            const pid_t pid = waitpid(-1, &status, 0);
            if (pid < 0) {
                // A signal merely interrupted the wait; no child was lost, so it is tried again.
                if (errno == EINTR) continue;
                failures_.push_back(std::string("lost track of the races: ") +
                                    std::strerror(errno));
                break;
            }
            const auto it = running_.find(pid);
            if (it == running_.end()) continue;  // not one of ours
            // j refers into jobs_, which does not change during the run, so it stays valid after
            // the entry in running_ is erased. The index has to be read before that erase.
            const Job& j = jobs_[it->second];
            running_.erase(it);
            count(j, status);
            progress.show(++done);
        }
        // Races never started (a failure to start one stops the rest).
        for (; next_ < jobs_.size(); ++next_)
            table_.cell(jobs_[next_].row, jobs_[next_].column).failed++;
        // Whatever still runs after a failure to keep track is waited for.
        for (const auto& [pid, index] : running_) {
            int status = 0;
            waitpid(pid, &status, 0);
            table_.cell(jobs_[index].row, jobs_[index].column).failed++;
        }
    }

    const std::vector<std::string>& failures() const { return failures_; }

  private:
    // Starts one race; false (its failure noted) when it could not be started.
    bool start(std::size_t index) {
        const Job& j = jobs_[index];
        std::error_code ec;
        fs::create_directories(j.dir, ec);
        {
            // The level open in its saved progress, and the catch-up to race with.
            auto store = nr::SaveStore::open(j.dir.string());
            // The child is a separate process and sees these settings only through its data
            // folder, so a store that cannot persist them means the race is not started. The
            // enclosing block lets go of the store before the child opens the same folder.
            if (!store->persistent()) {
                failures_.push_back("level " + std::to_string(j.level) + ": " + store->problem());
                return false;
            }
            store->setInt(keys::CurrentLevelUnlocked, j.level);
            store->setString(keys::CatchUp, o_.catchUp);
        }
        std::vector<std::string> args = {kExe,
                                         "race",
                                         "--level",
                                         std::to_string(j.level),
                                         "--autopilot",
                                         "--skill",
                                         skillText(j.skill),
                                         "--seed",
                                         std::to_string(j.seed),
                                         "--headless",
                                         "--json",
                                         (j.dir / "result.json").string(),
                                         "--data-dir",
                                         j.dir.string(),
                                         "--max-seconds",
                                         std::to_string(o_.maxSeconds),
                                         "--fps",
                                         std::to_string(g_.fps),
                                         "--quiet"};
        // The memory size is passed on only when it was given; otherwise the child decides for
        // itself.
        if (g_.memoryMb) args.insert(args.end(), {"--memory-mb", std::to_string(*g_.memoryMb)});
        if (!o_.gameDataDir.empty())
            args.insert(args.end(), {"--game-data", fs::absolute(o_.gameDataDir).string()});
        // The pointer array is built before fork(), because allocating memory in the child is not
        // safe if another thread held the heap's lock. It points into the strings of args, so args
        // must not change after this. execv() needs the closing null.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = (j.dir / "race.log").string();
        // Close-on-exec drops this descriptor when the child becomes the new program. The copies
        // dup2() makes on standard output and error do not inherit the flag, so they stay open and
        // write to the log.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            failures_.push_back("level " + std::to_string(j.level) + ": cannot write " + log);
            return false;
        }
        out_.flush();
        err_.flush();
        const pid_t pid = fork();
        if (pid == 0) {
            // Only what is safe between fork and exec.
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            // Gives the child an empty standard input, so that it cannot take input meant for the
            // parent's terminal.
            const int devNull = ::open("/dev/null", O_RDONLY);
            if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
            ::execv(kExe, argv.data());
            // Reached only if execv() failed. _exit() skips exit handlers and does not flush the
            // stream buffers copied from the parent, which could otherwise print their contents
            // twice. childFailure() then reports exit code 127.
            _exit(127);
        }
        ::close(fd);
        if (pid < 0) {
            failures_.push_back(std::string("cannot start a race: ") + std::strerror(errno));
            // A failed fork() is taken to affect all later ones too, so runAll() stops starting
            // races. The earlier failures, a store or a log that can't be written, cost only their
            // own race.
            spawnBroken_ = true;
            return false;
        }
        running_.emplace(pid, index);
        return true;
    }

    // A race ended: its result into its cell, or its failure noted.
    void count(const Job& j, int status) {
        FairnessCell& cell = table_.cell(j.row, j.column);
        int place = 0, stars = 0;
        // Both are required: a clean exit without a usable result file still counts as a failure.
        // The exit code may be read only after WIFEXITED.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
            readResult(j.dir / "result.json", place, stars)) {
            cell.races++;
            cell.placeSum += place;
            cell.starSum += stars;
            // A win is two stars or more, whatever the place; the chart's subtitle states the same
            // rule and must change with it.
            if (stars >= 2) cell.wins++;
        } else {
            cell.failed++;
            failures_.push_back("level " + std::to_string(j.level) + " skill " +
                                skillText(j.skill) + " seed " + std::to_string(j.seed) + ": " +
                                childFailure(status, j.dir / "race.log"));
        }
    }

    // The kernel's link to the running executable, so the children run the same program even when
    // it was started by a bare name through $PATH.
    static constexpr const char* kExe = "/proc/self/exe";  // this very program
    const GlobalOptions& g_;
    const FairnessOptions& o_;
    std::vector<Job> jobs_;
    FairnessTable& table_;
    std::ostream& out_;
    std::ostream& err_;
    // The children not yet waited for, each process id with its index in jobs_.
    std::map<pid_t, std::size_t> running_;
    std::vector<std::string> failures_;
    // The first job not yet tried. It only moves forward, so no job is started twice.
    std::size_t next_ = 0;
    bool spawnBroken_ = false;
};

// The table as CSV, the chart and the text table; 1 (with the message) when
// a file cannot be written.
int writeTable(const FairnessTable& table, const fs::path& csvPath, const fs::path& pngPath,
               std::ostream& out, std::ostream& err) {
    {
        // The block closes the file before the chart is begun.
        std::ofstream csv(csvPath, std::ios::trunc);
        csv << fairnessCsv(table);
        if (!csv) {
            err << "nitrorun: cannot write " << csvPath.string() << "\n";
            return 1;
        }
    }
    // A missing font is only worth a warning: Font then draws nothing and the chart is still
    // written.
    if (!fs::exists(kChartFont))
        err << "nitrorun: no font at " << kChartFont
            << "; the chart has colours and a key but no figures\n";
    std::string problem;
    if (!writeFairnessChart(table, pngPath.string(), kChartFont, problem)) {
        err << "nitrorun: " << problem << "\n";
        return 1;
    }
    out << fairnessMarkdown(table);
    out << "fairness: wrote " << csvPath.string() << " and " << pngPath.string() << "\n";
    return 0;
}

}  // namespace

// Returns 2 when the content, the options or the output folder are unusable, all found before a
// race is run. It returns 1 when the temporary folder, an output file or at least one race failed,
// and 0 when every race gave a result.
int runFairness(const GlobalOptions& g, const FairnessOptions& o, const std::string& programPath,
                std::ostream& out, std::ostream& err) {
    auto content = loadContentOrReport(o.gameDataDir, programPath, err);
    if (!content) return 2;
    FairnessTable table;
    if (const int bad = planTable(o, *content, table, err)) return bad;

    // The output folder, before any race is run.
    std::error_code ec;
    const fs::path outDir = o.outDir.empty() ? fs::path(".") : fs::path(o.outDir);
    fs::create_directories(outDir, ec);
    const fs::path csvPath = outDir / "fairness.csv", pngPath = outDir / "fairness.png";
    {
        // Opening for append tests that the file can be written without emptying a table from an
        // earlier run. Finding this out now saves racing for a result that could not be stored.
        std::ofstream probe(csvPath, std::ios::app);
        if (!probe) {
            err << "nitrorun: --out " << o.outDir << ": cannot write " << csvPath.string() << "\n";
            return 2;
        }
    }

    // Every race's own data folder lives under one temporary folder.
    std::string tmpl = (fs::temp_directory_path(ec) / "nitrorun-fairness-XXXXXX").string();
    // mkdtemp() replaces the XXXXXX inside tmpl itself, so the folder's real name can be read from
    // tmpl only after this call.
    if (!mkdtemp(tmpl.data())) {
        err << "nitrorun: cannot make a temporary folder " << tmpl << ": " << std::strerror(errno)
            << "\n";
        return 1;
    }
    const fs::path scratch = tmpl;
    std::vector<Job> jobs = makeJobs(table, o.races, g.seed, scratch);

    int parallel = o.jobs;
    // The option accepts only 1 and up, so zero or less stands for no --jobs. sysconf() returns -1
    // when it can't tell the number of cores; max() turns that into one race at a time.
    if (parallel <= 0) parallel = std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)));
    const int total = int(jobs.size());
    out << "fairness: " << table.levels.size() << (table.levels.size() == 1 ? " level" : " levels")
        << " x " << table.skills.size() << (table.skills.size() == 1 ? " skill" : " skills")
        << " x " << o.races << (o.races == 1 ? " race" : " races") << ", catch-up " << o.catchUp
        << ", " << parallel << " at a time\n";

    Progress progress(out, total, g.terminal, !g.quiet);
    progress.show(0);
    RaceRunner runner(g, o, std::move(jobs), table, out, err);
    runner.runAll(parallel, progress);
    // Results and the last log lines are already in the table and the failure list, so nothing
    // needs the race folders any more. An error while deleting is ignored, as it does not affect
    // the results.
    fs::remove_all(scratch, ec);

    // The table is written even if some races failed, so the finished ones are not lost; the
    // failures are listed afterwards and decide the exit code.
    if (const int failed = writeTable(table, csvPath, pngPath, out, err)) return failed;
    const std::vector<std::string>& failures = runner.failures();
    if (!failures.empty()) {
        err << "nitrorun: " << failures.size() << " of " << total << " races gave no result:\n";
        for (const std::string& f : failures) err << "  " << f << "\n";
        return 1;
    }
    return 0;
}

// ---- the table as text ----------------------------------------------------------

namespace {

std::string fixed(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Takes a share from 0 to 1 and rounds to whole percent: 0.667 becomes "67%".
std::string percent(double rate) {
    return fixed(rate * 100.0, 0) + "%";
}

// A comma, quote or line break would split the field, so such text is put in quotes and each quote
// inside is doubled: Hill "A" becomes "Hill ""A""". Other text passes unchanged.
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace

// One line per level and skill, with the skills of a level together. The level name is the only
// free text, so it alone goes through csvField(). The order of the values must match the header.
std::string fairnessCsv(const FairnessTable& t) {
    std::string s = "level,name,skill,races,failed,win_rate,mean_place,mean_stars\n";
    for (std::size_t r = 0; r < t.levels.size(); ++r)
        for (std::size_t c = 0; c < t.skills.size(); ++c) {
            const FairnessCell& x = t.cell(r, c);
            s += std::to_string(t.levels[r]) + "," + csvField(t.names[r]) + "," +
                 skillText(t.skills[c]) + "," + std::to_string(x.races) + "," +
                 std::to_string(x.failed) + "," + fixed(x.winRate(), 3) + "," +
                 fixed(x.meanPlace(), 2) + "," + fixed(x.meanStars(), 2) + "\n";
        }
    return s;
}

std::string fairnessMarkdown(const FairnessTable& t) {
    std::string s = "| level |";
    for (float k : t.skills) s += " skill " + skillText(k) + " |";
    s += "\n|---|";
    for (std::size_t c = 0; c < t.skills.size(); ++c) s += "---|";
    s += "\n";
    for (std::size_t r = 0; r < t.levels.size(); ++r) {
        s += "| " + std::to_string(t.levels[r]) + " " + t.names[r] + " |";
        for (std::size_t c = 0; c < t.skills.size(); ++c) {
            const FairnessCell& x = t.cell(r, c);
            // A cell reads win rate, mean place, mean stars, such as "67% · 1.7 · 2.3". A cell in
            // which no race finished says so, since zeros would look like real results.
            s += x.races ? " " + percent(x.winRate()) + " · " + fixed(x.meanPlace(), 1) + " · " +
                               fixed(x.meanStars(), 1) + " |"
                         : " no result |";
        }
        s += "\n";
    }
    return s;
}

// ---- the chart --------------------------------------------------------------------

namespace {

// Channels run from 0 to 255, held as floats so that mixing does not round until a pixel is
// stored.
struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Red for lost, amber for even, green for won.
Rgb winColour(double rate) {
    const Rgb red{205, 70, 60}, amber{235, 190, 70}, green{70, 175, 95};
    const float t = float(std::clamp(rate, 0.0, 1.0));
    // Each half of the range is stretched to a full blend, so both meet at pure amber at 0.5. A
    // rate of 0.25 gives t * 2 = 0.5, halfway from red to amber: 220, 130, 65.
    return t < 0.5f ? mix(red, amber, t * 2.f) : mix(amber, green, (t - 0.5f) * 2.f);
}

// An RGB picture of three bytes per pixel, rows from top to bottom with no padding. The PNG writer
// is handed this layout as it is, with a row length of width * 3.
class Canvas {
  public:
    Canvas(int w, int h, Rgb background) : w_(w), h_(h), px_(std::size_t(w) * std::size_t(h) * 3) {
        fill(0, 0, w, h, background);
    }
    int width() const { return w_; }
    int height() const { return h_; }
    const unsigned char* data() const { return px_.data(); }

    void fill(int x, int y, int w, int h, Rgb c) {
        // The rectangle is clipped to the picture first, so parts outside cost nothing and one
        // wholly outside draws nothing.
        for (int yy = std::max(0, y); yy < std::min(h_, y + h); ++yy)
            for (int xx = std::max(0, x); xx < std::min(w_, x + w); ++xx) blend(xx, yy, 1.f, c);
    }
    void blend(int x, int y, float alpha, Rgb c) {
        // Glyphs may stick out over the edge, for instance a long level name, so pixels outside
        // are dropped here before the index is formed.
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        unsigned char* p = &px_[(std::size_t(y) * std::size_t(w_) + std::size_t(x)) * 3];
        const float a = std::clamp(alpha, 0.f, 1.f);
        // Moves the stored value towards the colour by a: 0 leaves it, 1 replaces it. Rounding
        // rather than cutting off keeps a full blend exact.
        p[0] = static_cast<unsigned char>(std::lround(p[0] + (c.r - p[0]) * a));
        p[1] = static_cast<unsigned char>(std::lround(p[1] + (c.g - p[1]) * a));
        p[2] = static_cast<unsigned char>(std::lround(p[2] + (c.b - p[2]) * a));
    }

  private:
    int w_, h_;
    std::vector<unsigned char> px_;
};

// Text in one font, drawn glyph by glyph (ASCII is all the chart writes).
class Font {
  public:
    explicit Font(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that can't be opened leaves data_ empty, and the order of the tests keeps the
        // font library from reading an empty buffer. Every drawing and measuring call checks ok_
        // first.
        ok_ = !data_.empty() &&
              stbtt_InitFont(&info_, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0));
    }
    bool ok() const { return ok_; }

    float width(const std::string& text, float px) const {
        if (!ok_) return 0.f;
        // The font's metrics are in its own units; the scale turns them into pixels for the height
        // asked for.
        const float scale = stbtt_ScaleForPixelHeight(&info_, px);
        float w = 0.f;
        for (std::size_t i = 0; i < text.size(); ++i) {
            int advance = 0, lsb = 0;
            stbtt_GetCodepointHMetrics(&info_, cp(text, i), &advance, &lsb);
            w += advance * scale;
            // Kerning applies between two neighbours, so the last character has none. draw() adds
            // up the same advances, and centred text relies on the two agreeing.
            if (i + 1 < text.size())
                w += stbtt_GetCodepointKernAdvance(&info_, cp(text, i), cp(text, i + 1)) * scale;
        }
        return w;
    }

    // Draws with the text's middle on y (the cap height centred there).
    void draw(Canvas& c, const std::string& text, float x, float y, float px, Rgb colour) const {
        if (!ok_) return;
        const float scale = stbtt_ScaleForPixelHeight(&info_, px);
        int ascent = 0, descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&info_, &ascent, &descent, &gap);
        // y grows downwards and descent is negative. With 16 pixels above the baseline and 4
        // below, the baseline lies at y + 6, so the text spans y - 10 to y + 10.
        const float baseline = y + (ascent + descent) * scale * 0.5f;
        float pen = x;
        std::vector<unsigned char> glyph;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int code = cp(text, i);
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetCodepointBitmapBox(&info_, code, scale, scale, &x0, &y0, &x1, &y1);
            const int gw = x1 - x0, gh = y1 - y0;
            // A space has an empty box: nothing is drawn, but the pen still moves on below.
            if (gw > 0 && gh > 0) {
                glyph.assign(std::size_t(gw) * std::size_t(gh), 0);
                stbtt_MakeCodepointBitmap(&info_, glyph.data(), gw, gh, gw, scale, scale, code);
                // Only the drawing position is rounded to whole pixels. The pen keeps its
                // fraction, so rounding errors do not add up along the text. The box is relative
                // to the pen and the baseline, so y0 is usually negative.
                const int ox = int(std::lround(pen)) + x0, oy = int(std::lround(baseline)) + y0;
                for (int yy = 0; yy < gh; ++yy)
                    for (int xx = 0; xx < gw; ++xx)
                        if (const unsigned char a =
                                glyph[std::size_t(yy) * std::size_t(gw) + std::size_t(xx)])
                            c.blend(ox + xx, oy + yy, a / 255.f, colour);
            }
            int advance = 0, lsb = 0;
            stbtt_GetCodepointHMetrics(&info_, code, &advance, &lsb);
            pen += advance * scale;
            if (i + 1 < text.size())
                pen += stbtt_GetCodepointKernAdvance(&info_, code, cp(text, i + 1)) * scale;
        }
    }
    void drawCentred(Canvas& c, const std::string& text, float cx, float y, float px,
                     Rgb colour) const {
        draw(c, text, cx - width(text, px) * 0.5f, y, px, colour);
    }

  private:
    // Each byte is taken as one code point, which is right for ASCII. The cast stops bytes above
    // 127 from becoming negative numbers.
    static int cp(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

    // info_ keeps a pointer into this buffer, so the buffer must stay unchanged for as long as the
    // font is used.
    std::vector<unsigned char> data_;
    stbtt_fontinfo info_{};
    bool ok_ = false;
};

}  // namespace

// Draws title, column heads, one row per level and the colour key, from top to bottom, then writes
// the PNG. On false, problem holds the message; a font that did not load is no reason to fail.
bool writeFairnessChart(const FairnessTable& t, const std::string& path,
                        const std::string& fontPath, std::string& problem) {
    constexpr int kMargin = 20, kTitleH = 44, kHeaderH = 36, kLabelW = 230, kCellW = 160,
                  kCellH = 54, kKeyH = 70;
    const int columns = int(t.skills.size()), rows = int(t.levels.size());
    // The picture grows with the table: 4 skills and 12 levels give 40 + 230 + 640 = 910 by 40 +
    // 44 + 36 + 648 + 70 = 838 pixels. Anything added needs its height counted here too.
    const int w = kMargin * 2 + kLabelW + columns * kCellW;
    const int h = kMargin * 2 + kTitleH + kHeaderH + rows * kCellH + kKeyH;
    const Rgb paper{250, 250, 247}, ink{30, 30, 34}, faint{110, 110, 118}, empty{200, 200, 204};
    Canvas c(w, h, paper);
    const Font font(fontPath);

    font.draw(c, "Autopilot win rate by level and skill", kMargin, kMargin + 14, 22.f, ink);
    font.draw(c,
              "catch-up " + t.catchUp + ", " + std::to_string(t.racesPerCell) +
                  (t.racesPerCell == 1 ? " race" : " races") +
                  " a cell; a win is two stars or more",
              kMargin, kMargin + 36, 13.f, faint);
    // The top left corner of the first cell. Row labels sit to its left and column heads above it,
    // so the grid and its labels move together.
    const int gridX = kMargin + kLabelW, gridY = kMargin + kTitleH + kHeaderH;
    for (int col = 0; col < columns; ++col)
        font.drawCentred(c, "skill " + skillText(t.skills[std::size_t(col)]),
                         gridX + col * kCellW + kCellW / 2.f, gridY - kHeaderH / 2.f, 15.f, ink);
    for (int row = 0; row < rows; ++row) {
        const int y = gridY + row * kCellH;
        font.draw(c, std::to_string(t.levels[std::size_t(row)]) + "  " + t.names[std::size_t(row)],
                  kMargin, y + kCellH / 2.f, 15.f, ink);
        for (int col = 0; col < columns; ++col) {
            const FairnessCell& x = t.cell(std::size_t(row), std::size_t(col));
            const int cx = gridX + col * kCellW;
            // Leaving one pixel free on each side makes a gap of two between neighbours, where the
            // paper shows as grid lines. Grey marks a cell without results, so it can't be taken
            // for a win rate of zero.
            c.fill(cx + 1, y + 1, kCellW - 2, kCellH - 2, x.races ? winColour(x.winRate()) : empty);
            if (!x.races) {
                font.drawCentred(c, "no result", cx + kCellW / 2.f, y + kCellH / 2.f, 14.f, ink);
                continue;
            }
            font.drawCentred(c, percent(x.winRate()), cx + kCellW / 2.f, y + 18.f, 20.f, ink);
            font.drawCentred(
                c, "place " + fixed(x.meanPlace(), 1) + "   stars " + fixed(x.meanStars(), 1),
                cx + kCellW / 2.f, y + 40.f, 12.f, ink);
        }
    }
    // The key: the colour of every win rate from 0 to 100%.
    const int keyY = gridY + rows * kCellH + 24, keyW = std::min(320, w - 2 * kMargin);
    // One column of pixels per step. Dividing by keyW - 1 makes the last column exactly 1, so the
    // key ends in the same green as a cell with every race won.
    for (int i = 0; i < keyW; ++i)
        c.fill(kMargin + i, keyY, 1, 16, winColour(double(i) / (keyW - 1)));
    font.draw(c, "0%", kMargin, keyY + 30, 12.f, faint);
    font.drawCentred(c, "50%", kMargin + keyW / 2.f, keyY + 30, 12.f, faint);
    // Moved left by its own width so that the label ends flush with the key.
    font.draw(c, "100%", kMargin + keyW - font.width("100%", 12.f), keyY + 30, 12.f, faint);
    font.draw(c, "win rate", kMargin + keyW + 14, keyY + 8, 13.f, faint);

    // The last argument is the length of a row in bytes, which must match how Canvas packs its
    // pixels. A result of zero means the file could not be written.
    if (!stbi_write_png(path.c_str(), c.width(), c.height(), 3, c.data(), c.width() * 3)) {
        problem = "cannot write the chart " + path;
        return false;
    }
    return true;
}

}  // namespace nitro::app
