// Opening addresses for the front end, traced.
#include "link_opener.h"

#include "platform/core/trace.h"

namespace nitro {

bool LinkOpener::open(const std::string& url) {
    requested_.push_back(url);
    const bool opened = opener_.open(url);
    if (nr::Trace* t = engine_.trace(); t && t->active())
        t->event("link", {{"url", url}, {"opened", opened}});
    return opened;
}

LinkOpener& links(nr::Engine& engine) {
    if (auto* l = engine.system<LinkOpener>()) return *l;
    return engine.addSystem<LinkOpener>(engine);
}

}  // namespace nitro
