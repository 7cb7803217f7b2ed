/*
 * Searches candidate folders for the game's data and keeps a record of why each one was refused.
 * dataSearchHere() reads the environment, the running program's path and the build settings once
 * into a DataSearch. findGameData() works from that struct, judging each place with
 * dataFolderProblem() and stopping at the first without a problem. An empty result folder means
 * failure, and dataNotFoundMessage() then turns the recorded places into the text for the user.
 */
#include "app/data_lookup.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace nitro::app {

namespace fs = std::filesystem;

namespace {

// Inside `root` (both absolute, normalised): a program built here.
bool isInside(const fs::path& p, const fs::path& root) {
    // An empty root would skip the loop and count as containing every path. The comparison goes by
    // whole path components, so /a/build2 is not inside /a/build.
    if (root.empty()) return false;
    auto r = root.begin();
    for (auto it = p.begin(); r != root.end(); ++it, ++r) {
        if (it == p.end() || *it != *r) return false;
    }
    return true;
}

// Makes the path absolute and resolves symlinks in the part that exists. If that fails, the path
// is only tidied as text and may stay relative.
fs::path normalised(const std::string& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? fs::path(p).lexically_normal() : c;
}

}  // namespace

std::string dataFolderProblem(const std::string& dir) {
    std::error_code ec;
    const fs::path d(dir);
    // The checks go from the folder inward, so the first answer names the outermost cause. A
    // folder needs read permission to be listed and execute permission to be entered, hence both
    // flags.
    if (!fs::exists(d, ec)) return "does not exist";
    if (!fs::is_directory(d, ec)) return "is not a folder";
    if (::access(d.c_str(), R_OK | X_OK) != 0) return "is not readable";
    if (!fs::is_regular_file(d / "game.json", ec)) return "has no game.json";
    if (::access((d / "game.json").c_str(), R_OK) != 0) return "game.json is not readable";
    if (!fs::is_directory(d / "levels", ec)) return "has no levels/ folder";
    if (::access((d / "levels").c_str(), R_OK | X_OK) != 0) return "levels/ is not readable";
    return {};
}

DataSearch dataSearchHere(const std::string& argv0) {
    DataSearch s;
    if (const char* env = std::getenv("NITRORUN_DATA")) s.envDir = env;
    if (const char* xdg = std::getenv("XDG_DATA_DIRS")) s.xdgDataDirs = xdg;
    // The program itself, not argv[0]: a program started through $PATH has
    // a bare name there.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    s.programPath = !ec             ? self.string()
                    : argv0.empty() ? std::string()
                                    : normalised(argv0).string();
#ifdef NR_BUILD_DIR
    s.buildDir = NR_BUILD_DIR;
#endif
#ifdef NR_SOURCE_DATA_DIR
    s.sourceDataDir = NR_SOURCE_DATA_DIR;
#endif
    return s;
}

DataFound findGameData(const DataSearch& search) {
    DataFound found;
    auto tryPlace = [&found](const fs::path& p, const char* source) {
        const std::string path = p.lexically_normal().string();
        // A path already tried has failed, since a success ends the search; repeating it would
        // only list it twice in the message.
        for (const DataPlace& seen : found.looked)
            if (seen.path == path) return false;
        std::string problem = dataFolderProblem(path);
        found.looked.push_back({path, source, problem});
        if (!problem.empty()) return false;
        found.dir = path;
        return true;
    };
    // Asked for by name: that folder or nothing.
    if (!search.envDir.empty()) {
        tryPlace(normalised(search.envDir), "$NITRORUN_DATA");
        return found;
    }
    if (!search.programPath.empty()) {
        const fs::path program = normalised(search.programPath);
        const fs::path bin = program.parent_path();
        // Only a program still inside its build folder tries these two places; a copy installed
        // elsewhere goes straight to its prefix.
        if (!search.buildDir.empty() && isInside(program, normalised(search.buildDir))) {
            if (tryPlace(bin / "data", "beside the program")) return found;
            if (!search.sourceDataDir.empty() &&
                tryPlace(normalised(search.sourceDataDir), "the checkout it was built from"))
                return found;
        }
        // For example, /usr/bin/nitrorun leads to /usr/share/nitrorun.
        if (tryPlace(bin.parent_path() / "share" / "nitrorun", "the install prefix")) return found;
    }
    std::string dirs =
        search.xdgDataDirs.empty() ? "/usr/local/share:/usr/share" : search.xdgDataDirs;
    std::istringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');) {
        // Relative entries are to be ignored (the XDG base directory rules).
        if (dir.empty() || dir[0] != '/') continue;
        if (tryPlace(fs::path(dir) / "nitrorun", "$XDG_DATA_DIRS")) return found;
    }
    return found;
}

std::string dataNotFoundMessage(const DataFound& found) {
    std::ostringstream m;
    m << "nitrorun: the game's data (a folder with game.json and levels/) was not found. Looked "
         "at:\n";
    for (const DataPlace& p : found.looked)
        m << "  " << p.path << " (" << p.source << "): " << p.problem << "\n";
    m << "Reinstall the game, set NITRORUN_DATA to its data folder, or pass --game-data DIR.\n";
    return m.str();
}

}  // namespace nitro::app
