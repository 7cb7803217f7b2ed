// The kept races: recordings of the races played in a window, in the data
// folder's replays/, one file a race, named YYYYMMDD-HHMMSS-levelNN.rec after
// the (local) time the race ended. What the menu's replay list shows of each
// is in one header line near the top of the file,
//   # kept {"level": 3, "name": "Harbour Loop", "place": 2, "cars": 8,
//           "time": 61.25, "result": "complete", "best": true,
//           "date": "2026-12-25 21:40:12"}
// so the list reads a few kilobytes of each file, not the whole recording.
// "best" marks a run that set the level's best time: the one its ghost was
// made from, until a faster run takes its place.
//
// The newest kKeepNewest files are kept, and the personal best of each level
// (the newest file marked best for it); older ones are deleted oldest first.
// Only files named as kept races are ever deleted; anything else in the
// folder is listed as unreadable and left alone.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace nitro::replays {

inline constexpr int kKeepNewest = 50;
// The folder under the data folder.
inline constexpr const char* kFolder = "replays";

// What a kept race's header says of it.
struct KeptRace {
    int level = 1;           // 1-based
    std::string name;        // the level's name
    int place = 0;           // 1-based
    int cars = 0;            // in the race
    double timeS = 0.0;      // the player's race time, seconds
    bool completed = false;  // false: the race was failed
    bool best = false;       // set the level's best time
    std::string date;        // local time the race ended, "YYYY-MM-DD HH:MM:SS"
};

// The "# kept {...}" line (with its newline) and its reading; nothing for a
// line that is not one or holds a value out of range.
std::string keptLine(const KeptRace& race);
std::optional<KeptRace> parseKeptLine(const std::string& line);

// "YYYYMMDD-HHMMSS-levelNN.rec" for a local time; with n > 1 (a second race
// ended in the same second) "...-levelNN-n.rec".
std::string fileName(const std::tm& local, int level, int n = 1);
// True for a name fileName makes.
bool isKeptName(const std::string& name);
// The date of the kept line for a local time.
std::string dateText(const std::tm& local);

struct Entry {
    std::string path;  // the file
    std::string file;  // its name
    bool readable = false;
    std::string problem;        // why not, when not readable
    KeptRace race;              // when readable
    bool personalBest = false;  // the level's current best run (its ghost's)
};

// Reads one file's header. A file that is not a regular file, is not a
// recording of this game, or whose kept line is missing or damaged is
// unreadable, with the reason; reading never throws.
Entry readEntry(const std::string& path);

// Every file in the folder (in-progress temporary files and hidden ones
// aside), newest first: kept races by the time in their names, then the
// other files by name. A missing folder lists nothing.
std::vector<Entry> list(const std::string& folder);

// Deletes kept races beyond the newest `keep`, oldest first, sparing each
// level's personal best. Returns the names deleted.
std::vector<std::string> prune(const std::string& folder, int keep = kKeepNewest);

// Deletes one kept race of the folder by its name (no path in it, never
// through a link). False with `why` when it cannot.
bool remove(const std::string& folder, const std::string& file, std::string& why);

}  // namespace nitro::replays
