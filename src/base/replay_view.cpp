#include "base/replay_view.h"

#include <utility>

namespace nitro {

namespace {

class ReplayWatchRequest : public nr::System {
  public:
    std::optional<std::string> path;
};

}  // namespace

std::optional<ReplayCamera> parseReplayCamera(std::string_view name) {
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
    ReplayWatchRequest* r = e.system<ReplayWatchRequest>();
    if (!r) r = &e.addSystem<ReplayWatchRequest>();
    r->path = std::move(path);
}

std::optional<std::string> takeReplayWatchRequest(nr::Engine& e) {
    ReplayWatchRequest* r = e.system<ReplayWatchRequest>();
    if (!r || !r->path) return std::nullopt;
    std::optional<std::string> out = std::move(r->path);
    r->path.reset();
    return out;
}

}  // namespace nitro
