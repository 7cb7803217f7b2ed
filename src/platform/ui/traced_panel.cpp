/*
 * Sends the object's path to the engine's trace, if there is one, except on a disable that comes
 * with destruction.
 */
#include "traced_panel.h"

#include "platform/core/engine.h"
#include "platform/core/trace.h"

namespace nr {

void TracedPanel::onEnable() {
    if (Trace* t = engine().trace()) t->event("activate", {{"path", object().path()}});
}

void TracedPanel::onDisable() {
    if (object().destroyPending()) return;
    if (Trace* t = engine().trace()) t->event("deactivate", {{"path", object().path()}});
}

}  // namespace nr
