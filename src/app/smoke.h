// The smoke run: a small scene that exercises the engine layer end to end
// (objects, hooks, routines under a time scale, scene loads, the save store,
// the trace) and reports what it did. Stands in for the game until the scenes
// are built.
#pragma once

#include <iosfwd>
#include <string>

#include "cli.h"

namespace nitro::app {

int runSmoke(const GlobalOptions& g, const std::string& dataDir, std::ostream& out,
             std::ostream& err);

}  // namespace nitro::app
