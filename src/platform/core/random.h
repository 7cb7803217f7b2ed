// The one seeded random source of a run (--seed). Our own generator, so a seed
// gives the same sequence on every machine and standard library.
#pragma once

#include <cstdint>

namespace nr {

class Random {
  public:
    explicit Random(std::uint64_t seed = 1) { reseed(seed); }
    void reseed(std::uint64_t seed);
    std::uint64_t seed() const { return seed_; }

    std::uint64_t next();  // 64 random bits
    // Integer in [minInclusive, maxExclusive); returns minInclusive when the
    // range is empty.
    int range(int minInclusive, int maxExclusive);
    // Float in [minInclusive, maxInclusive].
    float range(float minInclusive, float maxInclusive);
    float value01();  // [0, 1]

  private:
    std::uint64_t seed_ = 1;
    std::uint64_t s_[4] = {};
};

}  // namespace nr
