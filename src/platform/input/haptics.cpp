#include "platform/input/haptics.h"

#include <algorithm>
#include <cmath>

namespace nr {

void Haptics::vibrate(float seconds, float strength) {
    if (!(seconds > 0.f) || std::isnan(strength)) return;
    // A request nobody drains (no pad) must not pile up for a whole race.
    if (pending_.size() >= 16) pending_.erase(pending_.begin());
    pending_.push_back({std::min(seconds, 10.f), std::clamp(strength, 0.f, 1.f)});
}

std::vector<RumbleRequest> Haptics::take() {
    std::vector<RumbleRequest> out;
    out.swap(pending_);
    return out;
}

}  // namespace nr
