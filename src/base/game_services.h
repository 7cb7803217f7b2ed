// The platform services the game's components reach, looked up on the engine.
// A running game always has a saved-progress store (the session adds it, an
// in-memory one when the data folder cannot be written); tests add one with
// addGameServices. The tween system is made on first use. Ads and analytics
// are optional: callers go on silently when one is absent.
#pragma once

#include <memory>

#include "platform/core/engine.h"
#include "platform/save/save_store.h"
#include "platform/services/ad_service.h"
#include "platform/services/analytics_service.h"
#include "platform/services/tween_system.h"

namespace nitro {

// Adds what a game scene needs and the engine lacks: an in-memory
// saved-progress store when there is none.
void addGameServices(nr::Engine& e);

// Reached with no store added: a programming error. Debug builds stop at the
// assertion; release builds log it once and go on with an in-memory store, so
// nothing the player has is touched.
nr::SaveStore& missingPrefs(nr::Engine& e);

// The saved-progress store. Always present in a running game.
inline nr::SaveStore& prefs(nr::Engine& e) {
    nr::SaveStore* s = e.system<nr::SaveStore>();
    return s ? *s : missingPrefs(e);
}
inline nr::TweenSystem& tweens(nr::Engine& e) {
    nr::TweenSystem* t = e.system<nr::TweenSystem>();
    if (!t) t = &e.addSystem<nr::TweenSystem>(e);
    return *t;
}
inline nr::AdService* ads(nr::Engine& e) {
    return e.system<nr::AdService>();
}
inline nr::AnalyticsService* analytics(nr::Engine& e) {
    return e.system<nr::AnalyticsService>();
}

}  // namespace nitro
