/*
 * Maps a quality level to its row in a fixed table.
 */
#include "platform/render/render_quality.h"

#include <algorithm>

namespace nr {

QualityProfile qualityProfile(int level) {
    // Rows fill QualityProfile by position, in field order.
    static const QualityProfile kLevels[] = {
        {0.5f, ShadowMode::None, 0, 0.25f, 0.5f, 0, false},
        {0.7f, ShadowMode::Blob, 0, 0.5f, 0.65f, 2, false},
        {0.85f, ShadowMode::Blob, 0, 0.75f, 0.8f, 2, false},
        {1.f, ShadowMode::Map, 1024, 1.f, 1.f, 4, true},
    };
    // Level 7 reads row 3; a fifth row needs this bound raised.
    return kLevels[std::clamp(level, 0, 3)];
}

}  // namespace nr
