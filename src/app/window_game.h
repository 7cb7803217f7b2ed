// The game in a window: the same session, scenes and systems as a headless
// run, plus the window with its event pump, the 3D renderer, the interface
// drawing and the sound device, driven by the monotonic clock.
#pragma once

#include <iosfwd>
#include <string>

#include "app/cli.h"

namespace nitro::app {

// Plays from scene 0 until the window is closed. Exit 1 when no window can
// be opened (the message says why).
int runWindowedGame(const GlobalOptions& g, const std::string& dataDir, const std::string& program,
                    std::ostream& out, std::ostream& err);

}  // namespace nitro::app
