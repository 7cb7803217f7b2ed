// The one way the front end opens a web address: the platform's URL opener
// (http, https and mailto only, never through a shell), held as a system so
// the scene builder decides whether addresses are really opened (a window) or
// only logged (headless, tests). Every request goes to the trace as "link".
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/services/url_opener.h"

namespace nitro {

class LinkOpener : public nr::System {
  public:
    explicit LinkOpener(nr::Engine& engine, nr::UrlOpener opener = nr::UrlOpener::loggingOnly())
        : engine_(engine), opener_(std::move(opener)) {}

    // True when the address was allowed and handed to the opener. The trace's
    // "link" event says "opened" and, when false, the "reason".
    bool open(const std::string& url);
    // A window run swaps in the system's opener.
    void setOpener(nr::UrlOpener opener) { opener_ = std::move(opener); }
    // Every address asked for, in order (opened or refused).
    const std::vector<std::string>& requested() const { return requested_; }

  private:
    nr::Engine& engine_;
    nr::UrlOpener opener_;
    std::vector<std::string> requested_;
};

// The engine's link opener; a logging-only one is added when there is none.
LinkOpener& links(nr::Engine& engine);

}  // namespace nitro
