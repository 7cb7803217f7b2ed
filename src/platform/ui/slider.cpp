/*
 * Keeps a slider's value within its bounds and converts between values, fractions and pointer
 * positions. Setters of the value, bounds and rounding mode end in assign, which clamps, stores
 * and optionally notifies. Pointer conversion only computes a value; the caller has to set it.
 */
#include "slider.h"

#include <algorithm>
#include <cmath>

#include "rect_transform.h"

namespace nr {

float Slider::clampValue(float v) const {
    // The bounds may be stored in reverse order, but std::clamp needs the lower one first.
    const float lo = std::min(min_, max_), hi = std::max(min_, max_);
    v = std::clamp(v, lo, hi);
    if (wholeNumbers_) {
        // The nearest whole number inside the range; a range holding none
        // keeps its lower end.
        float r = std::round(v);
        // Rounding can leave the range: in 0.2 to 0.8, 0.5 rounds to 1, floor gives 0, and neither
        // fits, so 0.2 is returned.
        if (r < lo) r = std::ceil(lo);
        if (r > hi) r = std::floor(hi);
        v = (r >= lo && r <= hi) ? r : lo;
    }
    return v;
}

void Slider::assign(float v, bool notify) {
    if (std::isnan(v)) return;
    v = clampValue(v);
    // An unchanged value raises no event; otherwise it is stored first, so listeners reading
    // value() see the new one.
    if (v == value_) return;
    value_ = v;
    if (notify) onValueChanged.invoke(value_);
}

void Slider::setValue(float v) {
    assign(v, true);
}
void Slider::setValueWithoutNotify(float v) {
    assign(v, false);
}

void Slider::setMinValue(float v) {
    if (std::isnan(v)) return;
    min_ = v;
    assign(value_, true);
}

void Slider::setMaxValue(float v) {
    if (std::isnan(v)) return;
    max_ = v;
    assign(value_, true);
}

void Slider::setWholeNumbers(bool on) {
    wholeNumbers_ = on;
    assign(value_, true);
}

float Slider::normalizedValue() const {
    if (max_ == min_) return 0.f;
    return (value_ - min_) / (max_ - min_);
}

void Slider::setNormalizedValue(float t) {
    if (std::isnan(t)) return;
    t = std::clamp(t, 0.f, 1.f);
    setValue(min_ + (max_ - min_) * t);
}

float Slider::valueAt(glm::vec2 p, const Rect& track) const {
    float t = 0.f;
    const bool horizontal =
        direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft;
    const float length = horizontal ? track.size.x : track.size.y;
    if (length > 0.f) t = horizontal ? (p.x - track.min.x) / length : (p.y - track.min.y) / length;
    if (std::isnan(t)) t = 0.f;
    t = std::clamp(t, 0.f, 1.f);
    // Flipping comes after clamping; a track without length therefore gives the maximum in these
    // two directions.
    if (direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom)
        t = 1.f - t;
    return clampValue(min_ + (max_ - min_) * t);
}

}  // namespace nr
