// The services a game scene needs, and what happens when one that must be
// there is missing.
#include "base/game_services.h"

#include <cassert>

#include "platform/core/log.h"

namespace nitro {

void addGameServices(nr::Engine& e) {
    if (!e.system<nr::SaveStore>()) e.adoptSystem(nr::SaveStore::openInMemory());
}

nr::SaveStore& missingPrefs(nr::Engine& e) {
    assert(
        !"prefs(): no saved-progress store on the engine (add the session's, or addGameServices)");
    static bool logged = false;
    if (!logged) {
        logged = true;
        nr::logError(
            "prefs(): no saved-progress store on the engine; keeping progress in memory only");
    }
    addGameServices(e);
    return *e.system<nr::SaveStore>();
}

}  // namespace nitro
