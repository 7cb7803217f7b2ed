/*
 * Converts between screen pixels and canvas units; every conversion takes its scale from
 * scaleFactor() and its height from canvasSize(), so the two directions stay inverse.
 */
#include "canvas.h"

#include <cmath>

namespace nr {

namespace {
bool usable(glm::vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && v.x > 0.f && v.y > 0.f;
}
}  // namespace

float Canvas::scaleFactor(glm::vec2 screenSize) const {
    // A minimised window or a bad setting lays out at scale 1 rather than
    // dividing by zero.
    if (!usable(screenSize) || !usable(referenceResolution)) return 1.f;
    // Clamping would let NaN through, so a non-finite setting becomes the even blend.
    const float match =
        std::isfinite(matchWidthOrHeight) ? glm::clamp(matchWidthOrHeight, 0.f, 1.f) : 0.5f;
    const float logW = std::log2(screenSize.x / referenceResolution.x);
    const float logH = std::log2(screenSize.y / referenceResolution.y);
    // For 2560x720 against 1280x720 at 0.5, logW is 1 and logH is 0, giving 2^0.5, about 1.41.
    return std::exp2(logW + (logH - logW) * match);
}

glm::vec2 Canvas::canvasSize(glm::vec2 screenSize) const {
    if (!usable(screenSize))
        return usable(referenceResolution) ? referenceResolution : glm::vec2(1.f);
    return screenSize / scaleFactor(screenSize);
}

glm::vec2 Canvas::screenToCanvas(glm::vec2 p, glm::vec2 screenSize) const {
    const float s = scaleFactor(screenSize);
    const float h = canvasSize(screenSize).y;
    // At 2560x1440 the scale is 2 and h is 720, so pixel (200, 100) becomes (100, 670).
    return {p.x / s, h - p.y / s};
}

glm::vec2 Canvas::canvasToScreen(glm::vec2 p, glm::vec2 screenSize) const {
    const float s = scaleFactor(screenSize);
    const float h = canvasSize(screenSize).y;
    return {p.x * s, (h - p.y) * s};
}

Rect Canvas::canvasToScreen(const Rect& r, glm::vec2 screenSize) const {
    const float s = scaleFactor(screenSize);
    // With y up, the top edge is min.y + size.y, which becomes the smallest y on screen.
    const glm::vec2 topLeft = canvasToScreen(glm::vec2(r.min.x, r.min.y + r.size.y), screenSize);
    return Rect{topLeft, r.size * s};
}

}  // namespace nr
