/*
 * Turns the filters' tunable fields into what is drawn: a shake offset over time, adjusted colours
 * and crack shares from 0 to 1.
 */
#include "platform/services/screen_filters.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>

namespace nr {

namespace {
float clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}
float luma(glm::vec3 c) {
    return glm::dot(c, glm::vec3(0.299f, 0.587f, 0.114f));
}
}  // namespace

glm::vec2 EarthquakeShake::offset(double t) const {
    // Two unrelated frequencies per axis so the shake does not look like a wobble.
    const double w = glm::two_pi<double>() * frequencyHz;
    // The weights add up to 1, so each axis stays within the amplitude.
    const double x = std::sin(w * t) * 0.7 + std::sin(w * 1.73 * t + 1.3) * 0.3;
    const double y = std::sin(w * 1.31 * t + 0.7) * 0.7 + std::sin(w * 2.11 * t + 2.1) * 0.3;
    return glm::vec2(static_cast<float>(x), static_cast<float>(y)) * amplitude;
}

glm::vec3 adjustColor(glm::vec3 rgb, glm::vec3 tint, float brightness, float contrast,
                      float saturation, float blend) {
    glm::vec3 c = rgb * tint * brightness;
    // Contrast pivots on mid-grey: at 1.15, 0.5 stays put and 0.7 becomes 0.73.
    c = (c - 0.5f) * contrast + 0.5f;
    // Saturation above 1 pushes away from grey and can leave 0..1, hence the clamp before
    // blending.
    c = glm::mix(glm::vec3(luma(c)), c, saturation);
    c = glm::clamp(c, 0.f, 1.f);
    return glm::mix(rgb, c, clamp01(blend));
}

glm::vec3 ColorAdjustFilter::apply(glm::vec3 rgb) const {
    return adjustColor(rgb, tint, brightness, contrast, saturation, blend);
}

glm::vec3 GrayscaleFilter::apply(glm::vec3 rgb) const {
    return glm::mix(rgb, glm::vec3(luma(rgb)), clamp01(blend));
}

float BrokenGlassFilter::largeCrackAmount() const {
    return clamp01(largeCrackStrength / kFullLargeCrackStrength);
}

float BrokenGlassFilter::smallCrackAmount() const {
    // Small cracks share the large cracks' full scale, so 64 gives 0.5.
    return clamp01(smallCrackStrength / kFullLargeCrackStrength);
}

}  // namespace nr
