/*
 * Keeps one path per engine, stamped with the scene load count, so the next load outdates it with
 * nothing to clear.
 */
#include "base/kept_replay.h"

#include <utility>

namespace nitro {

namespace {

class KeptReplayNote : public nr::System {
  public:
    std::string path;
    int sceneLoad = -1;
};

}  // namespace

void noteKeptReplay(nr::Engine& e, std::string path) {
    KeptReplayNote* n = e.system<KeptReplayNote>();
    if (!n) n = &e.addSystem<KeptReplayNote>();
    n->path = std::move(path);
    n->sceneLoad = e.sceneLoadCount();
}

std::optional<std::string> keptReplayOfThisRace(nr::Engine& e) {
    const KeptReplayNote* n = e.system<KeptReplayNote>();
    // A path noted at count 3 is refused once the count is 4.
    if (!n || n->path.empty() || n->sceneLoad != e.sceneLoadCount()) return std::nullopt;
    return n->path;
}

}  // namespace nitro
