// The platform services the game's components reach, looked up on the engine.
// A race scene always has them; tests add the ones they need (see
// addGameServices), and callers go on silently when an optional one is absent.
#pragma once

#include <memory>

#include "platform/core/engine.h"
#include "platform/save/save_store.h"
#include "platform/services/ad_service.h"
#include "platform/services/analytics_service.h"
#include "platform/services/tween_system.h"

namespace nitro {

// The saved-progress store. Always present in a running game.
inline nr::SaveStore& prefs(nr::Engine& e) {
    nr::SaveStore* s = e.system<nr::SaveStore>();
    if (!s) s = &e.adoptSystem(nr::SaveStore::openInMemory());
    return *s;
}
inline nr::TweenSystem& tweens(nr::Engine& e) {
    nr::TweenSystem* t = e.system<nr::TweenSystem>();
    if (!t) t = &e.addSystem<nr::TweenSystem>(e);
    return *t;
}
inline nr::AdService* ads(nr::Engine& e) { return e.system<nr::AdService>(); }
inline nr::AnalyticsService* analytics(nr::Engine& e) { return e.system<nr::AnalyticsService>(); }

}  // namespace nitro
