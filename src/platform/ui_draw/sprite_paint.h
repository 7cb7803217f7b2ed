// Small helpers for code-drawn sprites (sprite_drawings.h): colours to ImGui's
// packed form, shading, and the geometry of a sprite's rectangle. Shared by the
// engine's own pictures and the game's.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <glm/glm.hpp>

#include "platform/ui_draw/sprite_drawings.h"

namespace nr::paint {

inline ImU32 col(glm::vec4 c) {
    c = glm::clamp(c, glm::vec4(0.f), glm::vec4(1.f));
    return IM_COL32(int(c.r * 255.f + 0.5f), int(c.g * 255.f + 0.5f), int(c.b * 255.f + 0.5f),
                    int(c.a * 255.f + 0.5f));
}
inline glm::vec4 shade(glm::vec4 c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a};
}
inline glm::vec4 lighten(glm::vec4 c, float t) {
    return {c.r + (1.f - c.r) * t, c.g + (1.f - c.g) * t, c.b + (1.f - c.b) * t, c.a};
}
inline glm::vec4 withAlpha(glm::vec4 c, float a) {
    return {c.r, c.g, c.b, c.a * a};
}
inline ImVec2 v(glm::vec2 p) {
    return {p.x, p.y};
}
// A line width in sprite units, never thinner than a pixel.
inline float line(const SpriteCanvas& c, float units) {
    return std::max(1.f, units * c.scale);
}
// The largest square centred in the rectangle.
inline void square(const SpriteCanvas& c, glm::vec2& mn, glm::vec2& mx) {
    const glm::vec2 s = c.size();
    const float side = std::min(s.x, s.y);
    mn = c.center() - glm::vec2(side * 0.5f);
    mx = c.center() + glm::vec2(side * 0.5f);
}

}  // namespace nr::paint
