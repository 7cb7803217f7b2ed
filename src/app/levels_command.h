// `nitrorun levels`: the career's levels as the menu's level select shows
// them: open or locked, the stars won and the best time, from saved progress.
#pragma once

#include <iosfwd>
#include <string>

#include "app/cli.h"

namespace CLI {
class App;
}

namespace nitro::app {

struct LevelsOptions {
    std::string gameDataDir;  // --game-data DIR
};

CLI::App* addLevelsCommand(CLI::App& app, LevelsOptions& options);
int runLevels(const GlobalOptions& g, const LevelsOptions& o, const std::string& dataDir,
              const std::string& programPath, std::ostream& out, std::ostream& err);

}  // namespace nitro::app
