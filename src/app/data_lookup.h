// Where the game's data (game.json, cars.json, levels/, ghosts/) is found:
// $NITRORUN_DATA, else data/ beside a program that sits in its build folder
// (and the checkout it was built from), else ../share/nitrorun from the
// program, else nitrorun/ in each of the XDG data dirs. The saved progress
// never lives here: that is the user's data folder (--data-dir).
#pragma once

#include <string>
#include <vector>

namespace nitro::app {

// What the search looks at; dataSearchHere() fills it from the process.
struct DataSearch {
    std::string envDir;         // $NITRORUN_DATA; when set, the only place looked at
    std::string programPath;    // the running program, absolute
    std::string buildDir;       // the build folder this program was built in
    std::string sourceDataDir;  // data/ of the checkout it was built from
    std::string xdgDataDirs;    // $XDG_DATA_DIRS; empty: /usr/local/share:/usr/share
};

struct DataPlace {
    std::string path;
    std::string source;   // why it was looked at: "$NITRORUN_DATA", "the install prefix", ...
    std::string problem;  // empty where the data is
};

struct DataFound {
    std::string dir;                // empty when no place holds the data
    std::vector<DataPlace> looked;  // every place looked at, in order
};

DataSearch dataSearchHere(const std::string& argv0);
DataFound findGameData(const DataSearch& search);

// Empty when `dir` holds readable data, else what is wrong with it.
std::string dataFolderProblem(const std::string& dir);

// The message for a failed search: every place looked at and why it was passed over.
std::string dataNotFoundMessage(const DataFound& found);

}  // namespace nitro::app
