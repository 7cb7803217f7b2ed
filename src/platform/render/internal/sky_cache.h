// The sky baked once: a level's sky does not change during a race, so rather
// than working out its gradient, sun, clouds and fog for every sky pixel of
// every frame, the sky program draws them once into a square map of the
// directions (its stars as a mask in the alpha channel; the layout is the
// sky shader's) and the frames sample it.
// The silhouette on the horizon keeps its own table of heights round the
// horizon, fine enough that its edge stays as sharp as drawn per pixel.
#pragma once

#include <cstddef>
#include <glm/glm.hpp>
#include <optional>

#include "platform/render/internal/gl_util.h"

namespace nr::gl {

// Everything a baked sky depends on (the boost colour filter is applied as
// it is drawn, so it is not here).
struct SkyBakeKey {
    glm::vec3 zenith{0.f}, horizon{0.f}, ground{0.f}, sunColor{0.f}, sunDir{0.f};
    float sunSize = 0.f, stars = 0.f;
    float clouds = 0.f;
    glm::vec3 cloudColor{0.f};
    bool fog = false;
    glm::vec3 fogColor{0.f};
    int silhouette = 0;  // style 0..3; the table depends on it and its height
    float silhouetteHeight = 0.f;
    bool operator==(const SkyBakeKey&) const = default;
};

class SkyCache {
  public:
    static constexpr int kMapSize = 2048;     // texels along a side of the sky's map
    static constexpr int kTableWidth = 4096;  // silhouette heights across a quarter of the horizon

    enum class Use {
        Baked,     // the map holds this sky
        Bake,      // bake it now: it has held still since the frame before
        PerPixel,  // it has just changed (and may be moving): work it out per pixel
    };
    // What to do for a frame whose sky is key. A sky that changes from frame
    // to frame is never baked (each bake costs about as much as six frames'
    // skies).
    Use use(const SkyBakeKey& key);

    // Draws the map with bake (the sky program's BAKE variant, its uniforms
    // set) and, when table is given, the silhouette's table with it
    // (uniforms set). The framebuffer, viewport and the first
    // texture unit are left as they were. False when a target could not be
    // made (the sky is drawn per pixel then).
    bool bake(const SkyBakeKey& key, Program& bake, Program* table, GLuint emptyVao);
    // Binds the map to texture unit mapUnit and the table to tableUnit.
    void bind(int mapUnit, int tableUnit) const;
    // GPU memory the bake holds, in bytes.
    std::size_t bytes() const;
    void release(bool contextAlive = true);

  private:
    bool ensureTextures();
    GLuint map_ = 0, table_ = 0, fbo_ = 0;
    std::optional<SkyBakeKey> baked_, seen_;
};

}  // namespace nr::gl
