// Two small utilities of the vehicle layer.
#pragma once

#include <cmath>
#include <vector>

#include "platform/core/engine.h"

namespace nitro {

struct F {
    // The element of largest magnitude, with its sign; the first of equal
    // magnitudes; 0 for none.
    static float MaxAbs(const std::vector<float>& nums) {
        float held = 0.f;
        for (float n : nums)
            if (std::fabs(n) > std::fabs(held)) held = n;
        return held;
    }

    // The T of the highest ancestor of tr that carries one (tr itself is not
    // looked at), or null.
    template <class T>
    static T* GetTopmostParentComponent(const nr::Object& tr) {
        T* found = nullptr;
        for (const nr::Object* o = tr.parent(); o; o = o->parent())
            if (T* t = o->component<T>()) found = t;
        return found;
    }
};

}  // namespace nitro
