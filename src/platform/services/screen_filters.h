// Screen filters and post-processing on a camera: plain components holding the
// state the game tunes (usually by tweening a field) and the renderer draws.
// Each is on while its component is enabled (Component::setEnabled).
// apply() on the colour filters is the formula the renderer's shader follows,
// kept here so that both agree and it can be checked without a GPU.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <utility>

#include "platform/core/object.h"

namespace nr {

// Shakes the picture, for a hit.
class EarthquakeShake : public Component {
  public:
    float amplitude = 0.012f;  // picture offset, share of the screen height
    float frequencyHz = 18.f;
    // Picture offset at scaled time t (seconds), in shares of the screen height.
    glm::vec2 offset(double t) const;
};

// Tints and punches up the picture, for the boost.
// The boost colour change itself: tint and brightness multiplied in, then
// contrast and saturation, clamped, and blended over rgb by blend (0..1).
glm::vec3 adjustColor(glm::vec3 rgb, glm::vec3 tint, float brightness, float contrast,
                      float saturation, float blend);

class ColorAdjustFilter : public Component {
  public:
    float blend = 0.f;                  // 0 = untouched picture, 1 = fully adjusted
    glm::vec3 tint{0.65f, 0.85f, 1.f};  // multiplied in
    float brightness = 1.05f;
    float contrast = 1.15f;
    float saturation = 1.3f;
    glm::vec3 apply(glm::vec3 rgb) const;
};

// Drains the colour, for the crash.
class GrayscaleFilter : public Component {
  public:
    float blend = 0.f;  // 0..1: share of grey
    glm::vec3 apply(glm::vec3 rgb) const;
};

// Cracked screen glass, for the crash.
class BrokenGlassFilter : public Component {
  public:
    static constexpr float kFullLargeCrackStrength = 128.f;
    float largeCrackStrength = 0.f;  // 0..128; the game drives it up during a crash
    float smallCrackStrength = 0.f;  // 0..128
    std::uint32_t pattern = 1;       // which crack layout
    // Strengths as 0..1 shares for the shader.
    float largeCrackAmount() const;
    float smallCrackAmount() const;
};

// One of the camera's post-processing effects (bloom, vignette, ...), switched
// on or off by the level's environment.
class PostProcessingEffect : public Component {
  public:
    PostProcessingEffect() = default;
    explicit PostProcessingEffect(std::string effectName) : name(std::move(effectName)) {}
    std::string name;
    float intensity = 1.f;
};

}  // namespace nr
