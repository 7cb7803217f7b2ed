// A small builder of world meshes in one vertex layout (position, normal, uv,
// colour): boxes, prisms, cones and strips, each appended to one MeshData so
// many props of a kind draw as one mesh. Colours carry the baked shading:
// the foot of a wall or a trunk is darker than its top.
#pragma once

#include <glm/glm.hpp>

#include "platform/render/render_model.h"

namespace nitro::look {

class MeshBuilder {
  public:
    nr::MeshData& data() { return m_; }
    bool empty() const { return m_.vertices.empty(); }
    std::size_t vertexCount() const { return m_.vertices.size(); }

    // A quad a-b-c-d (counter-clockwise seen from its front) with uvs at its
    // corners and a colour per corner; with c == d, the triangle a-b-c.
    void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec2 uvA, glm::vec2 uvC,
              glm::vec4 colA, glm::vec4 colB, glm::vec4 colC, glm::vec4 colD);
    void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec4 col) {
        quad(a, b, c, d, {0.f, 0.f}, {1.f, 1.f}, col, col, col, col);
    }
    // A box standing on base (the middle of its foot), size (width x, height
    // y, depth z) turned by yaw (radians about +y). uvPerM > 0 maps the sides'
    // uvs in metres times it (a facade's bays and storeys); foot darkens the
    // bottom edge (1: none). Top and sides only: the bottom is never seen.
    void box(glm::vec3 base, glm::vec3 size, float yaw, glm::vec4 color, float foot = 0.6f,
             glm::vec2 uvPerM = glm::vec2(0.f), bool top = true);
    // A tapered prism of n sides: a cone when topRadius is 0, a cylinder when
    // equal to radius.
    void prism(glm::vec3 base, float radius, float topRadius, float height, int sides,
               glm::vec4 color, glm::vec4 topColor, float yaw = 0.f);
    // A rough rock: a squashed octahedron-like lump with jittered corners.
    void rock(glm::vec3 base, float radius, float height, float yaw, glm::vec4 color,
              unsigned salt);

  private:
    nr::MeshData m_;
};

// A stable hash of a few integers to 0..1, for placement that repeats.
float hash01(unsigned a, unsigned b = 0, unsigned c = 0);

// Seeded random numbers that never touch the engine's own source.
class LookRandom {
  public:
    explicit LookRandom(unsigned seed) : state_(seed * 2654435761u + 0x9e3779b9u) {}
    float next();  // 0..1
    float range(float lo, float hi) { return lo + (hi - lo) * next(); }
    int pick(int n) { return std::min(n - 1, int(next() * float(n))); }

  private:
    unsigned state_;
};

}  // namespace nitro::look
