/*
 * Keeps a replay's viewing state and two one-slot mailboxes on the engine, each as a system found
 * by its type. A scene posts a recording's path through a request function; the window's loop
 * collects it with the matching take function, which empties the slot. Taking before anything was
 * posted simply gives nothing.
 */
#include "base/replay_view.h"

#include <utility>

namespace nitro {

namespace {

// A pending request from a scene to the window's loop, served once.
template <int Kind>
class PendingRequest : public nr::System {
  public:
    // Empty means nothing is pending; the system itself stays on the engine after its request is
    // served.
    std::optional<std::string> path;
};
using ReplayWatchRequest = PendingRequest<0>;
using VideoExportRequest = PendingRequest<1>;

template <class R>
void post(nr::Engine& e, std::string path) {
    R* r = e.system<R>();
    if (!r) r = &e.addSystem<R>();
    // A second post before the take replaces the first path, so only the latest is served.
    r->path = std::move(path);
}

template <class R>
std::optional<std::string> take(nr::Engine& e) {
    R* r = e.system<R>();
    if (!r || !r->path) return std::nullopt;
    std::optional<std::string> out = std::move(r->path);
    // A moved-from optional still counts as holding a value; without the reset the next take would
    // serve a leftover string.
    r->path.reset();
    return out;
}

}  // namespace

std::optional<ReplayCamera> parseReplayCamera(std::string_view name) {
    // Compares against replayCameraName, so parsing and naming share one spelling.
    for (ReplayCamera c : kReplayCameras)
        if (name == replayCameraName(c)) return c;
    return std::nullopt;
}

const char* replayCameraName(ReplayCamera camera) {
    switch (camera) {
        case ReplayCamera::Chase:
            return "chase";
        case ReplayCamera::Cinematic:
            return "cinematic";
        case ReplayCamera::Top:
            return "top";
        case ReplayCamera::Orbit:
            return "orbit";
    }
    return "chase";
}

ReplayView* replayView(nr::Engine& e) {
    return e.system<ReplayView>();
}

ReplayView& startReplayView(nr::Engine& e) {
    if (ReplayView* v = e.system<ReplayView>()) return *v;
    return e.addSystem<ReplayView>();
}

void requestReplayWatch(nr::Engine& e, std::string path) {
    post<ReplayWatchRequest>(e, std::move(path));
}

std::optional<std::string> takeReplayWatchRequest(nr::Engine& e) {
    return take<ReplayWatchRequest>(e);
}

void requestVideoExport(nr::Engine& e, std::string path) {
    post<VideoExportRequest>(e, std::move(path));
}

std::optional<std::string> takeVideoExportRequest(nr::Engine& e) {
    return take<VideoExportRequest>(e);
}

}  // namespace nitro
