// The full-screen passes after the 3D view: the camera's screen filters and
// post-processing effects, combined into one pass (plus a small bloom chain)
// that draws the offscreen scene into the window's framebuffer.
#pragma once

#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>

#include "platform/render/internal/gl_util.h"

namespace nr {
class Camera;
}

namespace nr::gl {

// The filter state read from a camera's components for one frame.
struct FilterSettings {
    glm::vec2 shakeUv{0.f};  // picture offset in texture units
    float adjustBlend = 0.f;
    glm::vec3 adjustTint{1.f};
    float adjustBrightness = 1.f, adjustContrast = 1.f, adjustSaturation = 1.f;
    float grayBlend = 0.f;
    float glassLarge = 0.f, glassSmall = 0.f;  // 0..1
    float glassPattern = 1.f;
    float bloom = 0.f, vignette = 0.f, grading = 0.f;
    // The heat haze: its strength (0: none), where the horizon crosses the
    // picture (0 bottom .. 1 top) and the seconds that move it.
    float shimmer = 0.f, shimmerHorizon = 0.5f, shimmerTime = 0.f;

    // Whether anything would change the picture.
    bool any() const;
    // Whether the colour adjustment is on and nothing else is.
    bool onlyAdjust() const;
    // A colour through the colour adjustment, as the filter pass makes it.
    glm::vec3 adjusted(glm::vec3 c) const;
};

// Reads the enabled filters on the camera's object; t is scaled game time
// (for the shake), aspect the view's width / height.
FilterSettings gatherFilters(const Camera& camera, double t, float aspect);

class PostPasses {
  public:
    bool build(std::string* error);
    void release(bool contextAlive = true);
    // Draws scene (its colour texture) through the filters into the
    // framebuffer bound now, over viewport (x, y, w, h in pixels).
    void run(const Target& scene, glm::ivec4 viewport, const FilterSettings& f, GLuint emptyVao);

  private:
    // The filter pass with just the effects in features (a bit set), built
    // when first asked for; null when it does not build (logged).
    Program* composite(unsigned features);
    std::map<unsigned, std::unique_ptr<Program>> composites_;
    Program bright_, blur_;
    Target bloomA_, bloomB_;
};

// The full-screen triangle's vertex shader (gl_VertexID 0..2; vUv 0..1, vNdc -1..1).
extern const char* const kFullscreenVertex;

}  // namespace nr::gl
