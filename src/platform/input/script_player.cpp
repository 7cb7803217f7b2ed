#include "script_player.h"

#include <algorithm>

#include "platform/core/log.h"

namespace nr {

ScriptPlayer::ScriptPlayer(Input& input, std::vector<ScriptEvent> events)
    : events_(std::move(events)) {
    // A parsed script is in frame order already; events built by hand may
    // not be. Within a frame the given order stays.
    std::stable_sort(events_.begin(), events_.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    hook_ = input.addFeeder([this](Input& in, std::int64_t frame) { feed(in, frame); });
}

void ScriptPlayer::feed(Input& input, std::int64_t frame) {
    std::size_t late = 0;
    while (next_ < events_.size() && events_[next_].frame <= frame) {
        if (!fedOnce_ && events_[next_].frame > 0 && events_[next_].frame < frame) ++late;
        input.push(events_[next_].event);
        ++next_;
    }
    if (late > 0)
        logWarn("input script: " + std::to_string(late) + " event(s) for frames before frame " +
                std::to_string(frame) + " applied late, in frame " + std::to_string(frame));
    fedOnce_ = true;
}

}  // namespace nr
