// The minimap: the track seen from straight above, centred on the widget's
// target and turned so its heading points up (when the widget says so), in a
// round window; the cars as dots, the target as an arrow.
#pragma once

#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "platform/render/internal/gl_util.h"
#include "platform/render/internal/mesh_cache.h"

namespace nr {
class MinimapWidget;
}

namespace nr::gl {

struct MapMesh {
    const GpuMesh* mesh = nullptr;
    glm::mat4 model{1.f};
    glm::vec4 color{1.f};
};

// World → map clip space for the widget: x right, y along the heading (or
// north), ±1 at viewRadiusM; depth from height so higher things cover lower.
glm::mat4 minimapMatrix(const MinimapWidget& widget);

class MinimapPass {
  public:
    bool build(std::string* error);
    void release(bool contextAlive = true);
    // Draws into the framebuffer bound now. rectPx: x, y, w, h in pixels from
    // the top left of a screen of screenSize pixels.
    void draw(const MinimapWidget& widget, glm::vec4 rectPx, glm::ivec2 screenSize,
              const std::vector<MapMesh>& meshes, const std::vector<glm::vec3>& opponents, GLuint emptyVao);

  private:
    void shape(int kind, glm::vec2 center, float radius, float angle, glm::vec4 color, GLuint emptyVao);
    Program flat_, marker_;
};

}  // namespace nr::gl
