// The minimap: the track seen from straight above, centred on the widget's
// target and turned so its heading points up (when the widget says so), in a
// round window; the cars as dots, the target as an arrow. The track is drawn
// once into a texture from above (again only when its meshes change), and
// each frame samples it turned and moved.
#pragma once

#include <cstdint>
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

class MinimapPass {
  public:
    // The track picture's largest side in texels: 6 MB at most, and about a
    // texel a pixel for a long track in the race's minimap.
    static constexpr int kMaxTextureSize = 1280;

    bool build(std::string* error);
    void release(bool contextAlive = true);
    // Draws into the framebuffer bound now. rectPx: x, y, w, h in pixels from
    // the top left of a screen of screenSize pixels.
    void draw(const MinimapWidget& widget, glm::vec4 rectPx, glm::ivec2 screenSize,
              const std::vector<MapMesh>& meshes, const std::vector<glm::vec3>& opponents,
              GLuint emptyVao);
    // How many times the track texture was drawn (tests).
    int bakes() const { return bakes_; }

  private:
    // texelsPerMetre: how finely the map is shown on screen, so the picture
    // holds about a texel a pixel and no more.
    void bake(const std::vector<MapMesh>& meshes, float texelsPerMetre);
    void shape(int kind, glm::vec2 center, float radius, float angle, glm::vec4 color,
               GLuint emptyVao);
    Program flat_, marker_, map_;
    Target track_;
    std::uint64_t key_ = 0;
    glm::vec2 boundsMin_{0.f};
    float boundsSize_ = 1.f;
    int bakes_ = 0;
};

}  // namespace nr::gl
