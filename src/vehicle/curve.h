// A keyed curve: values at times, joined by cubic Hermite segments and held
// flat beyond the first and last key. The motors use it for the throttle
// response and for the extra drive of the boost by speed.
#pragma once

#include <vector>

namespace nitro {

class Curve {
  public:
    struct Key {
        float time = 0.f;
        float value = 0.f;
        float inTangent = 0.f;   // slope arriving at the key
        float outTangent = 0.f;  // slope leaving it
    };

    Curve() = default;
    explicit Curve(std::vector<Key> keys);

    // An S-shaped ramp from (t0, v0) to (t1, v1) with flat ends.
    static Curve easeInOut(float t0, float v0, float t1, float v1);
    // A straight line from (t0, v0) to (t1, v1).
    static Curve linear(float t0, float v0, float t1, float v1);

    // 0 for a curve without keys.
    float evaluate(float t) const;

    const std::vector<Key>& keys() const { return keys_; }
    void addKey(Key k);  // keeps the keys ordered by time

  private:
    std::vector<Key> keys_;
};

}  // namespace nitro
