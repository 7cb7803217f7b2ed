/*
 * Turns an Ease value into a tweeny curve or its name, and a name back into an Ease, all from one
 * constant table. applyEase() and easeName() reach their row through find(), which uses the enum
 * value as the index, while easeFromName() searches the names. The index is only right while the
 * rows stand in enum order, which a compile-time check enforces.
 */
#include "platform/services/ease.h"

#include <tweeny/easing.h>
#include <algorithm>
#include <array>
#include <cstdint>

namespace nr {

namespace {

using E = tweeny::easing;

struct Curve {
    Ease ease;
    std::string_view name;
    float (*run)(float);
};

// The argument only supplies its type; the curve is run from 0 to 1, so the result is the eased
// fraction. A lambda without captures converts to a plain function pointer, which keeps the table
// constexpr.
template <class Fn>
constexpr float (*curve(Fn))(float) {
    return [](float t) { return Fn::template run<float>(t, 0.f, 1.f); };
}

constexpr std::array<Curve, 31> kCurves = {{
    {Ease::Linear, "linear", curve(E::linear)},
    {Ease::InQuad, "inQuad", curve(E::quadraticIn)},
    {Ease::OutQuad, "outQuad", curve(E::quadraticOut)},
    {Ease::InOutQuad, "inOutQuad", curve(E::quadraticInOut)},
    {Ease::InCubic, "inCubic", curve(E::cubicIn)},
    {Ease::OutCubic, "outCubic", curve(E::cubicOut)},
    {Ease::InOutCubic, "inOutCubic", curve(E::cubicInOut)},
    {Ease::InQuart, "inQuart", curve(E::quarticIn)},
    {Ease::OutQuart, "outQuart", curve(E::quarticOut)},
    {Ease::InOutQuart, "inOutQuart", curve(E::quarticInOut)},
    {Ease::InQuint, "inQuint", curve(E::quinticIn)},
    {Ease::OutQuint, "outQuint", curve(E::quinticOut)},
    {Ease::InOutQuint, "inOutQuint", curve(E::quinticInOut)},
    {Ease::InSine, "inSine", curve(E::sinusoidalIn)},
    {Ease::OutSine, "outSine", curve(E::sinusoidalOut)},
    {Ease::InOutSine, "inOutSine", curve(E::sinusoidalInOut)},
    {Ease::InExpo, "inExpo", curve(E::exponentialIn)},
    {Ease::OutExpo, "outExpo", curve(E::exponentialOut)},
    {Ease::InOutExpo, "inOutExpo", curve(E::exponentialInOut)},
    {Ease::InCirc, "inCirc", curve(E::circularIn)},
    {Ease::OutCirc, "outCirc", curve(E::circularOut)},
    {Ease::InOutCirc, "inOutCirc", curve(E::circularInOut)},
    {Ease::InBounce, "inBounce", curve(E::bounceIn)},
    {Ease::OutBounce, "outBounce", curve(E::bounceOut)},
    {Ease::InOutBounce, "inOutBounce", curve(E::bounceInOut)},
    {Ease::InElastic, "inElastic", curve(E::elasticIn)},
    {Ease::OutElastic, "outElastic", curve(E::elasticOut)},
    {Ease::InOutElastic, "inOutElastic", curve(E::elasticInOut)},
    {Ease::InBack, "inBack", curve(E::backIn)},
    {Ease::OutBack, "outBack", curve(E::backOut)},
    {Ease::InOutBack, "inOutBack", curve(E::backInOut)},
}};

// Swapping two rows stops the build. The check walks the rows only, so a new enumerator needs its
// own row here too.
constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < kCurves.size(); ++i)
        if (static_cast<std::size_t>(kCurves[i].ease) != i) return false;
    return true;
}
static_assert(inEnumOrder(), "the curve table is indexed by Ease");

const Curve& find(Ease ease) {
    const auto i = static_cast<std::size_t>(ease);
    // A value beyond the table gets the default curve instead of reading past the end.
    return i < kCurves.size() ? kCurves[i] : kCurves[static_cast<std::size_t>(kDefaultEase)];
}

}  // namespace

// The first test is negated so that NaN also gives 0. OutQuad at 0.5 gives 0.75.
float applyEase(Ease ease, float t) {
    // The curves are only defined on [0, 1]; the ends are pinned so that every
    // curve starts and lands exactly on its values.
    if (!(t > 0.f)) return 0.f;
    if (t >= 1.f) return 1.f;
    return find(ease).run(t);
}

std::string_view easeName(Ease ease) {
    return find(ease).name;
}

// The match is exact, including case; an unknown name gives nullopt and leaves the fallback to the
// caller.
std::optional<Ease> easeFromName(std::string_view name) {
    for (const Curve& c : kCurves)
        if (c.name == name) return c.ease;
    return std::nullopt;
}

}  // namespace nr
