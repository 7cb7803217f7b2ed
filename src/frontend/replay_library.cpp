/*
 * Turns a finished race into a header line and a file name, and reads a folder of such files back
 * into a sorted list. The listing passes each file that is neither hidden nor temporary to
 * readEntry, which takes the first bytes through head() and gives the kept line to parseKeptLine.
 * Pruning works on that sorted listing and deletes through remove(), so its choice depends on the
 * sort order and on the personal-best marks. No state is held between calls, and failures come
 * back as a reason text, an empty result or false.
 */
#include "frontend/replay_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

namespace nitro::replays {

namespace {

namespace fs = std::filesystem;

// The header lines the list needs come first; this much of a file is read.
constexpr std::size_t kHeadBytes = 16 * 1024;
constexpr const char* kFirstLine = "# nitrorun recording";
constexpr const char* kKeptPrefix = "# kept ";

// True when the n characters from `from` are ASCII digits; a range that runs past the end is
// refused before a character is read.
bool digits(const std::string& s, std::size_t from, std::size_t n) {
    if (from + n > s.size()) return false;
    for (std::size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The first bytes of a regular file, not through a link; nothing with `why`.
std::optional<std::string> head(const std::string& path, std::string& why) {
    struct stat st {};
    // lstat describes the link itself where stat would describe its target, which is what lets the
    // next test see a link.
    if (::lstat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        why = "a symbolic link, not followed";
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    // The path can change after the lstat, so O_NOFOLLOW refuses a link again here, and O_NONBLOCK
    // keeps the open from waiting on a pipe put in its place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::string out(kHeadBytes, '\0');
    std::size_t got = 0;
    // A read may return fewer bytes than asked or be interrupted by a signal, so it repeats until
    // the buffer is full or the file ends (n == 0).
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    // A file shorter than the buffer would otherwise leave trailing zero bytes in the text.
    out.resize(got);
    return out;
}

// Kept races newest first (the time in the name, then the same-second
// number), then every other file by name.
struct SortKey {
    bool kept;
    std::string stamp;  // YYYYMMDD-HHMMSS
    int n;
    std::string name;
};
SortKey sortKey(const std::string& name) {
    if (!isKeptName(name)) return {false, "", 0, name};
    int n = 1;
    // Position 21 is the first level digit, so the search skips the two earlier dashes:
    // "20261225-214012-level03-2.rec" gives 2, and a name without the suffix keeps 1.
    const std::size_t dash = name.find('-', 21);  // "-n" after levelNN
    if (dash != std::string::npos) n = std::atoi(name.c_str() + dash + 1);
    return {true, name.substr(0, 15), n, name};
}
// The ordering for std::sort, so it must stay strict: two equal names compare false both ways.
bool newerFirst(const Entry& a, const Entry& b) {
    const SortKey x = sortKey(a.file), y = sortKey(b.file);
    if (x.kept != y.kept) return x.kept;
    if (!x.kept) return x.name < y.name;
    // The stamp has a fixed width with the year first, so comparing it as text is comparing by
    // time.
    if (x.stamp != y.stamp) return x.stamp > y.stamp;
    if (x.n != y.n) return x.n > y.n;
    return x.name > y.name;
}

}  // namespace

std::string keptLine(const KeptRace& r) {
    const nlohmann::json j = {{"level", r.level},
                              {"name", r.name},
                              {"place", r.place},
                              {"cars", r.cars},
                              {"time", std::round(r.timeS * 1000.0) / 1000.0},
                              {"result", r.completed ? "complete" : "failed"},
                              {"best", r.best},
                              {"date", r.date}};
    // One line whatever the name holds: dump escapes control characters.
    return kKeptPrefix + j.dump() + "\n";
}

// Accepts a line only when all eight values are there with the right type; unknown keys are
// ignored.
std::optional<KeptRace> parseKeptLine(const std::string& line) {
    if (line.rfind(kKeptPrefix, 0) != 0) return std::nullopt;
    const nlohmann::json j = nlohmann::json::parse(line.substr(std::strlen(kKeptPrefix)), nullptr,
                                                   /*allow_exceptions=*/false);
    // With exceptions off, malformed JSON yields a discarded value, which is not an object, so
    // this one test covers both bad syntax and a wrong top-level type.
    if (!j.is_object()) return std::nullopt;
    auto integer = [&](const char* k, int lo, int hi) -> std::optional<int> {
        const auto it = j.find(k);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        // Read wide and checked against the range before narrowing, so a large number is refused
        // instead of wrapping into a plausible int.
        const auto v = it->get<long long>();
        if (v < lo || v > hi) return std::nullopt;
        return int(v);
    };
    auto text = [&](const char* k) -> std::optional<std::string> {
        const auto it = j.find(k);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    KeptRace r;
    // The upper limit for the level agrees with the four digits isKeptName allows; place and cars
    // may be 0.
    const auto level = integer("level", 1, 9999), place = integer("place", 0, 9999),
               cars = integer("cars", 0, 9999);
    const auto name = text("name"), result = text("result"), date = text("date");
    const auto time = j.find("time");
    const auto best = j.find("best");
    if (!level || !place || !cars || !name || !result || !date || time == j.end() ||
        !time->is_number() || best == j.end() || !best->is_boolean())
        return std::nullopt;
    if (*result != "complete" && *result != "failed") return std::nullopt;
    r.timeS = time->get<double>();
    if (!std::isfinite(r.timeS) || r.timeS < 0 || r.timeS > 1e7) return std::nullopt;
    r.level = *level;
    r.place = *place;
    r.cars = *cars;
    r.name = *name;
    r.completed = *result == "complete";
    r.best = best->get<bool>();
    r.date = *date;
    return r;
}

// The struct tm counts years from 1900 and months from 0, hence the two corrections. Level 3 with
// n = 2 at 21:40:12 on 25 December 2026 gives "20261225-214012-level03-2.rec"; %02d is a minimum
// width, so level 120 is written in full.
std::string fileName(const std::tm& t, int level, int n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-level%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, level);
    std::string s = buf;
    if (n > 1) s += "-" + std::to_string(n);
    return s + ".rec";
}

// Checks the shape only, not the calendar: month 13 would pass. Pruning relies on this test to
// leave foreign files alone, so loosening it widens what can be deleted.
bool isKeptName(const std::string& s) {
    // YYYYMMDD-HHMMSS-levelNN[N..][-n].rec
    if (s.size() < 27 || s.compare(s.size() - 4, 4, ".rec") != 0) return false;
    if (!digits(s, 0, 8) || s[8] != '-' || !digits(s, 9, 6) || s.compare(15, 6, "-level") != 0)
        return false;
    std::size_t i = 21;
    const std::size_t end = s.size() - 4;
    std::size_t n = 0;
    while (i < end && s[i] >= '0' && s[i] <= '9') ++i, ++n;
    // After the date, time and "-level" (21 characters) come two to four digits; with ".rec" that
    // makes the minimum of 27 tested above.
    if (n < 2 || n > 4) return false;
    if (i == end) return true;
    // A dash must be followed by at least one digit, so "...-level03-.rec" is refused.
    if (s[i] != '-' || i + 1 == end) return false;
    for (++i; i < end; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

std::string dateText(const std::tm& t) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// The entry starts as not readable and becomes readable only once the kept line parses; the other
// exits leave a reason in `problem`.
Entry readEntry(const std::string& path) {
    Entry e;
    e.path = path;
    e.file = fs::path(path).filename().string();
    std::string why;
    const auto text = head(path, why);
    if (!text) {
        e.problem = why;
        return e;
    }
    if (text->rfind(kFirstLine, 0) != 0) {
        e.problem = "not a recording of this game";
        return e;
    }
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) break;  // a line cut by the read: past the header lines
        const std::string line = text->substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] != '#') break;  // the events begin
        // Other '#' lines, the first line among them, are stepped over until the kept line turns
        // up.
        if (line.rfind(kKeptPrefix, 0) != 0) continue;
        if (auto race = parseKeptLine(line)) {
            e.race = std::move(*race);
            e.readable = true;
        } else {
            e.problem = "its race description is damaged";
        }
        // The first kept line decides, even a damaged one; later lines are not tried.
        return e;
    }
    e.problem = "a recording, but not of a kept race";
    return e;
}

std::vector<Entry> list(const std::string& folder) {
    std::vector<Entry> out;
    std::error_code ec;
    if (folder.empty() || fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec)) return out;
    // The error_code overloads report failure without throwing, and an error part way ends the
    // walk with the entries gathered so far. Subfolders are not entered; they become entries with
    // a problem.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || name.find(".tmp-") != std::string::npos) continue;
        out.push_back(readEntry(it->path().string()));
    }
    std::sort(out.begin(), out.end(), newerFirst);
    // The personal best of a level: its newest run marked best.
    std::map<int, bool> seen;
    // Must follow the sort: the first best run met for a level is then its newest. With level 3
    // marked best at 20:10 and again at 21:40, only the 21:40 run gets the mark.
    for (Entry& e : out)
        if (e.readable && e.race.best && !seen[e.race.level]) {
            seen[e.race.level] = true;
            e.personalBest = true;
        }
    return out;
}

std::vector<std::string> prune(const std::string& folder, int keep) {
    std::vector<std::string> deleted;
    std::vector<Entry> all = list(folder);
    int kept = 0;
    // Newest first: past the newest `keep`, what is not a personal best goes,
    // and the walk is reversed so the oldest go first.
    std::vector<const Entry*> doomed;
    // Personal bests among the newest `keep` use up places; an older one is spared on top of them.
    // With keep = 50 and 53 races of which the 51st is a personal best, the 53rd and then the 52nd
    // are deleted and 51 remain. The pointers refer into `all`, which must not change until the
    // deletions are done.
    for (const Entry& e : all) {
        if (!isKeptName(e.file)) continue;
        if (kept < keep) {
            ++kept;
            continue;
        }
        if (!e.personalBest) doomed.push_back(&e);
    }
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        std::string why;
        // A file that cannot be deleted is left out of the result, and the walk goes on; its
        // reason is dropped.
        if (remove(folder, (*it)->file, why)) deleted.push_back((*it)->file);
    }
    return deleted;
}

// Takes any plain file name, whatever its form; prune and ReplayList::DeleteReplay test isKeptName
// before they get here.
bool remove(const std::string& folder, const std::string& file, std::string& why) {
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") {
        why = "'" + file + "' is not a file of the replay folder";
        return false;
    }
    std::error_code ec;
    if (fs::is_symlink(folder, ec)) {
        why = folder + " is a symbolic link; not following it";
        return false;
    }
    // unlink removes a link itself, never what it points to.
    const std::string path = (fs::path(folder) / file).string();
    if (::unlink(path.c_str()) != 0) {
        why = "cannot delete " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace nitro::replays
