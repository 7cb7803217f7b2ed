/*
 * Keeps its keys sorted by time, which evaluate() relies on for its binary search; the constructor
 * and addKey() both keep that order.
 */
#include "vehicle/curve.h"

#include <algorithm>

namespace nitro {

Curve::Curve(std::vector<Key> keys) : keys_(std::move(keys)) {
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const Key& a, const Key& b) { return a.time < b.time; });
}

Curve Curve::easeInOut(float t0, float v0, float t1, float v1) {
    return Curve({{t0, v0, 0.f, 0.f}, {t1, v1, 0.f, 0.f}});
}

Curve Curve::linear(float t0, float v0, float t1, float v1) {
    // A line of no length gets slope 0 instead of a division by zero. Giving both ends the line's
    // own slope makes the cubic segment straight.
    const float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.f;
    return Curve({{t0, v0, slope, slope}, {t1, v1, slope, slope}});
}

void Curve::addKey(Key k) {
    // A key goes in after those of equal time, matching the stable sort in the constructor.
    auto at = std::upper_bound(keys_.begin(), keys_.end(), k.time,
                               [](float t, const Key& key) { return t < key.time; });
    keys_.insert(at, k);
}

float Curve::evaluate(float t) const {
    if (keys_.empty()) return 0.f;
    if (t <= keys_.front().time) return keys_.front().value;
    if (t >= keys_.back().time) return keys_.back().value;
    // The two returns above leave t strictly inside the keys, so hi has a key before it and is not
    // the end.
    auto hi = std::upper_bound(keys_.begin(), keys_.end(), t,
                               [](float x, const Key& key) { return x < key.time; });
    const Key& b = *hi;
    const Key& a = *(hi - 1);
    const float span = b.time - a.time;
    if (span <= 0.f) return b.value;
    // Share of the segment passed: on easeInOut from (0, 0) to (1, 1), t = 0.25 gives 0.15625.
    const float s = (t - a.time) / span;
    const float s2 = s * s, s3 = s2 * s;
    // Cubic Hermite basis; tangents are slopes per unit of time.
    const float h00 = 2.f * s3 - 3.f * s2 + 1.f;
    const float h10 = s3 - 2.f * s2 + s;
    const float h01 = -2.f * s3 + 3.f * s2;
    const float h11 = s3 - s2;
    return h00 * a.value + h10 * span * a.outTangent + h01 * b.value + h11 * span * b.inTangent;
}

}  // namespace nitro
