/*
 * Prints a table row per career level by joining two sources: level names from the game data, and
 * lock state, stars and best time from menuLevelList over the save store. Unloadable data ends it
 * with 2, a store that is not persistent with 1.
 */
#include "app/levels_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ostream>

#include "app/game_session.h"
#include "frontend/main_menu.h"
#include "platform/save/save_store.h"

namespace nitro::app {

CLI::App* addLevelsCommand(CLI::App& app, LevelsOptions& o) {
    CLI::App* levels =
        app.add_subcommand("levels", "List the career's levels: open or locked, stars, best time");
    levels->add_option("--game-data", o.gameDataDir, "Folder of the game's data (levels, cars)")
        ->type_name("DIR");
    return levels;
}

int runLevels(const GlobalOptions&, const LevelsOptions& o, const std::string& dataDir,
              const std::string& programPath, std::ostream& out, std::ostream& err) {
    auto content = loadContentOrReport(o.gameDataDir, programPath, err);
    if (!content) return 2;
    auto store = nr::SaveStore::open(dataDir);
    // Checked before the first row, so a store problem gives a message and no table.
    if (!store->persistent()) {
        err << "nitrorun: " << store->problem() << "\n";
        return 1;
    }
    if (!store->openWarning().empty()) err << "nitrorun: " << store->openWarning() << "\n";
    const auto rows = menuLevelList(*store, int(content->levels.size()));
    for (const LevelListRow& r : rows) {
        // Row numbers start at 1 and the vector at 0, so row 1 reads levels[0].
        const std::string& name = content->levels[std::size_t(r.number - 1)].name;
        std::string stars;
        // The column is three characters wide whatever was won: 2 stars give "**.".
        for (int k = 0; k < 3; ++k) stars += k < r.stars ? '*' : '.';
        char line[256];
        std::snprintf(line, sizeof line, "%2d  %-24s %-6s  %s  %s\n", r.number, name.c_str(),
                      r.open ? "open" : "locked", stars.c_str(), r.bestTime.c_str());
        out << line;
    }
    return 0;
}

}  // namespace nitro::app
