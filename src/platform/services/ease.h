// Easing curves for tweens. The curve shapes come from tweeny; a tween only
// asks for the eased fraction of its progress and interpolates its own value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nr {

enum class Ease : std::uint8_t {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InSine,
    OutSine,
    InOutSine,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InBounce,
    OutBounce,
    InOutBounce,
    InElastic,
    OutElastic,
    InOutElastic,
    InBack,
    OutBack,
    InOutBack,
};

// What a tween uses unless told otherwise.
inline constexpr Ease kDefaultEase = Ease::OutQuad;

// Eased fraction for progress t in [0, 1]; 0 at t = 0 and 1 at t = 1. Back and
// elastic curves leave [0, 1] on the way.
float applyEase(Ease ease, float t);

// Names as data files write them: "linear", "inQuad", "outQuad", "inOutQuad", ...
std::string_view easeName(Ease ease);
std::optional<Ease> easeFromName(std::string_view name);

}  // namespace nr
