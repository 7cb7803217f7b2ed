/*
 * Appends shapes to one growing mesh, each vertex carrying a position, normal, uv and colour.
 * Boxes and rocks are made of flat-shaded quads, while the prism writes its own vertices to get
 * smooth sides. Each shape reads the vertex count before adding anything and offsets its indices
 * by it, so shapes can follow one another in any order. Rocks take their jitter from a stateless
 * hash; the random generator instead carries state, so the number and order of its calls decide
 * what each caller gets.
 */
#include "look/world_mesh.h"

#include <algorithm>
#include <cmath>

namespace nitro::look {

// The arithmetic relies on unsigned wrap-around. Keeping 24 bits lets a float hold the value
// exactly, and both 0 and 1 can come out.
float hash01(unsigned a, unsigned b, unsigned c) {
    unsigned h = a * 374761393u + b * 668265263u + c * 2246822519u + 0x27d4eb2fu;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xffffffu) / float(0xffffff);
}

// A xorshift step, which never turns a nonzero state into zero. Dividing by 2^24 rather than 2^24
// - 1 keeps the result below 1.
float LookRandom::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return float(state_ & 0xffffffu) / float(0x1000000);
}

void MeshBuilder::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec2 uvA,
                       glm::vec2 uvC, glm::vec4 colA, glm::vec4 colB, glm::vec4 colC,
                       glm::vec4 colD) {
    // The normal needs only a, b and d, so it also holds for a triangle with c == d. When a == b,
    // as in the innermost ring of a disc with no hole, the cross product is zero and the fallback
    // points up instead of dividing by zero.
    glm::vec3 n = glm::cross(b - a, d - a);
    const float len = glm::length(n);
    n = len > 1e-8f ? n / len : glm::vec3(0.f, 1.f, 0.f);
    const auto base = std::uint32_t(m_.vertices.size());
    const glm::vec3 p[4] = {a, b, c, d};
    const glm::vec2 uv[4] = {uvA, {uvC.x, uvA.y}, uvC, {uvA.x, uvC.y}};
    const glm::vec4 col[4] = {colA, colB, colC, colD};
    for (int i = 0; i < 4; ++i) {
        m_.vertices.push_back(p[i]);
        m_.normals.push_back(n);
        m_.uvs.push_back(uv[i]);
        m_.colors.push_back(col[i]);
    }
    // Corners are not shared between quads, which keeps the edges hard. A triangle still stores
    // four vertices and leaves the last unindexed.
    for (std::uint32_t i : {0u, 1u, 2u}) m_.indices.push_back(base + i);
    // A quad with its last two corners together is a triangle.
    if (c != d)
        for (std::uint32_t i : {0u, 2u, 3u}) m_.indices.push_back(base + i);
}

void MeshBuilder::box(glm::vec3 base, glm::vec3 size, float yaw, glm::vec4 color, float foot,
                      glm::vec2 uvPerM, bool top) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    const glm::vec3 ax(c * size.x * 0.5f, 0.f, -s * size.x * 0.5f);
    const glm::vec3 az(s * size.z * 0.5f, 0.f, c * size.z * 0.5f);
    const glm::vec3 up(0.f, size.y, 0.f);
    const glm::vec3 corner[4] = {base - ax - az, base + ax - az, base + ax + az, base - ax + az};
    // Sides 0 and 2 run along the width, 1 and 3 along the depth.
    const float width[4] = {size.x, size.z, size.x, size.z};
    glm::vec4 low = color * glm::vec4(foot, foot, foot, 1.f);
    for (int i = 0; i < 4; ++i) {
        const glm::vec3 p = corner[i], q = corner[(i + 1) % 4];
        // With uvPerM (1/16, 1/14), a side 20 m wide and 28 m high ends at uv (1.25, 2). Without a
        // scale, each side shows the texture once.
        const glm::vec2 uvTop =
            uvPerM.x > 0.f ? glm::vec2(width[i] * uvPerM.x, size.y * uvPerM.y) : glm::vec2(1.f);
        // Counter-clockwise from outside: along the foot, then up.
        quad(q, p, p + up, q + up, {0.f, 0.f}, uvTop, low, low, color, color);
    }
    if (top) {
        const glm::vec4 roof = color * glm::vec4(0.92f, 0.92f, 0.92f, 1.f);
        // The corners go in reverse order so that the roof faces up.
        quad(corner[3] + up, corner[2] + up, corner[1] + up, corner[0] + up, roof);
    }
}

void MeshBuilder::prism(glm::vec3 base, float radius, float topRadius, float height, int sides,
                        glm::vec4 color, glm::vec4 topColor, float yaw) {
    sides = std::max(3, sides);
    for (int i = 0; i < sides; ++i) {
        const float a0 = yaw + 6.2831853f * float(i) / float(sides);
        const float a1 = yaw + 6.2831853f * float(i + 1) / float(sides);
        const glm::vec3 d0(std::cos(a0), 0.f, std::sin(a0)), d1(std::cos(a1), 0.f, std::sin(a1));
        const glm::vec3 p0 = base + d0 * radius, p1 = base + d1 * radius;
        const glm::vec3 q0 = base + d0 * topRadius + glm::vec3(0.f, height, 0.f);
        const glm::vec3 q1 = base + d1 * topRadius + glm::vec3(0.f, height, 0.f);
        // Smooth normals round the sides: each corner leans out by the slope.
        const float slope = (radius - topRadius) / std::max(height, 1e-3f);
        const auto b = std::uint32_t(m_.vertices.size());
        const glm::vec3 n0 = glm::normalize(d0 + glm::vec3(0.f, slope, 0.f));
        const glm::vec3 n1 = glm::normalize(d1 + glm::vec3(0.f, slope, 0.f));
        const glm::vec3 pts[4] = {p0, p1, q1, q0};
        const glm::vec3 ns[4] = {n0, n1, n1, n0};
        const glm::vec4 cs[4] = {color, color, topColor, topColor};
        const glm::vec2 uv[4] = {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}};
        for (int k = 0; k < 4; ++k) {
            m_.vertices.push_back(pts[k]);
            m_.normals.push_back(ns[k]);
            m_.uvs.push_back(uv[k]);
            m_.colors.push_back(cs[k]);
        }
        // Growing angles run leftwards seen from outside, hence the swapped indices for a
        // counter-clockwise front.
        for (std::uint32_t k : {0u, 2u, 1u}) m_.indices.push_back(b + k);
        // A cone's side is a triangle: its top corners meet.
        if (topRadius > 0.f)
            for (std::uint32_t k : {0u, 3u, 2u}) m_.indices.push_back(b + k);
    }
    // The cap needs its own vertices because its normals point straight up.
    if (topRadius > 0.f) {
        const auto c = std::uint32_t(m_.vertices.size());
        m_.vertices.push_back(base + glm::vec3(0.f, height, 0.f));
        m_.normals.emplace_back(0.f, 1.f, 0.f);
        m_.uvs.emplace_back(0.5f, 0.5f);
        m_.colors.push_back(topColor);
        for (int i = 0; i < sides; ++i) {
            const float a = yaw + 6.2831853f * float(i) / float(sides);
            m_.vertices.push_back(
                base + glm::vec3(std::cos(a) * topRadius, height, std::sin(a) * topRadius));
            m_.normals.emplace_back(0.f, 1.f, 0.f);
            m_.uvs.emplace_back(0.5f, 0.5f);
            m_.colors.push_back(topColor);
        }
        for (int i = 0; i < sides; ++i) {
            m_.indices.push_back(c);
            // The modulo joins the last rim vertex to the first.
            m_.indices.push_back(c + 1 + std::uint32_t((i + 1) % sides));
            m_.indices.push_back(c + 1 + std::uint32_t(i));
        }
    }
}

void MeshBuilder::rock(glm::vec3 base, float radius, float height, float yaw, glm::vec4 color,
                       unsigned salt) {
    constexpr int kSides = 6;
    glm::vec3 ring[kSides];
    for (int i = 0; i < kSides; ++i) {
        const float a = yaw + 6.2831853f * float(i) / float(kSides);
        // Corner radii span 0.75 to 1.25 of the radius and heights 0.3 to 0.55 of the height. The
        // extra 7 in the hash keeps the two from moving together.
        const float r = radius * (0.75f + 0.5f * hash01(salt, unsigned(i)));
        ring[i] = base + glm::vec3(std::cos(a) * r,
                                   height * (0.3f + 0.25f * hash01(salt, unsigned(i), 7u)),
                                   std::sin(a) * r);
    }
    const glm::vec3 top = base + glm::vec3(radius * 0.2f * (hash01(salt, 9u) - 0.5f), height, 0.f);
    const glm::vec4 dark = color * glm::vec4(0.6f, 0.6f, 0.6f, 1.f);
    for (int i = 0; i < kSides; ++i) {
        const glm::vec3 a = ring[i], b = ring[(i + 1) % kSides];
        // The zero drops the corner to base height and 1.1 splays the foot outwards, so a rock can
        // reach 1.375 times its radius.
        const glm::vec3 fa = base + (a - base) * glm::vec3(1.1f, 0.f, 1.1f);
        const glm::vec3 fb = base + (b - base) * glm::vec3(1.1f, 0.f, 1.1f);
        quad(fb, fa, a, b, {0.f, 0.f}, {1.f, 1.f}, dark, dark, color, color);
        quad(b, a, top, top, color);  // a facet up to the peak (degenerate quad: a triangle)
    }
}

}  // namespace nitro::look
