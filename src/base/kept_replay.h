// The recording kept of the race that has just ended, for the results
// dialogs' WATCH REPLAY: the window's race keeper notes it when it writes the
// file, the dialog's button asks for it. It belongs to the race scene it was
// kept in: after the next scene load there is none until the next race ends.
#pragma once

#include <optional>
#include <string>

#include "platform/core/engine.h"

namespace nitro {

void noteKeptReplay(nr::Engine& e, std::string path);
// The kept recording of the race in the scene loaded now; nothing when this
// race has none (yet, or nothing is kept).
std::optional<std::string> keptReplayOfThisRace(nr::Engine& e);

}  // namespace nitro
