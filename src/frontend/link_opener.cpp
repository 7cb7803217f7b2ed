// Opening addresses for the front end, traced.
#include "link_opener.h"

#include "platform/core/trace.h"

namespace nitro {

bool LinkOpener::open(const std::string& url) {
    // Recorded before the opener runs, so a refused address is listed too.
    requested_.push_back(url);
    std::string why;
    const bool opened = opener_.open(url, &why);
    // The trace may be null or inactive; the fields are built only when an event will be written.
    if (nr::Trace* t = engine_.trace(); t && t->active()) {
        nlohmann::json fields{{"url", url}, {"opened", opened}};
        if (!opened) fields["reason"] = why;
        t->event("link", std::move(fields));
    }
    return opened;
}

LinkOpener& links(nr::Engine& engine) {
    if (auto* l = engine.system<LinkOpener>()) return *l;
    return engine.addSystem<LinkOpener>(engine);
}

}  // namespace nitro
