/*
 * Appends boxes, rings, discs and tubes to a mesh that may already hold other parts. Each routine
 * notes the vertex count before pushing its own vertices and offsets its indices by it, so earlier
 * parts stay intact. One helper pushes every vertex, keeping the four per-vertex arrays the same
 * length.
 */
#include "look/car_mesh_parts.h"

#include <cmath>

namespace nitro::look {

namespace {

void push(nr::MeshData& m, glm::vec3 p, glm::vec3 n, glm::vec4 c) {
    m.vertices.push_back(p);
    m.normals.push_back(n);
    m.uvs.push_back({0.5f, 0.5f});
    m.colors.push_back(c);
}

constexpr float kTau = 6.2831853f;

}  // namespace

void appendBox(nr::MeshData& m, glm::vec3 c, glm::vec3 size, glm::vec4 color, glm::quat q) {
    const glm::vec3 h = size * 0.5f;
    for (int axis = 0; axis < 3; ++axis)
        for (float s : {-1.f, 1.f}) {
            glm::vec3 n(0.f), t(0.f), b(0.f);
            n[axis] = s;
            t[(axis + 1) % 3] = 1.f;
            b[(axis + 2) % 3] = 1.f;
            // The corners run counter-clockwise from outside only if t cross b equals n. On the -x
            // face y cross z would give +x, so the two swap.
            if (s < 0.f) std::swap(t, b);
            // Each face gets four vertices of its own, 24 a box, so normals stay flat up to the
            // edges.
            const auto base = std::uint32_t(m.vertices.size());
            const glm::vec3 f = n * h, tt = t * h, bb = b * h;
            for (glm::vec3 p : {f - tt - bb, f + tt - bb, f + tt + bb, f - tt + bb})
                push(m, c + q * p, q * n, color);
            m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
}

void appendRingX(nr::MeshData& m, float x0, float r0, float r1, float facing, glm::vec4 color,
                 int segments) {
    const auto base = std::uint32_t(m.vertices.size());
    const glm::vec3 n(facing, 0.f, 0.f);
    for (int k = 0; k < segments; ++k) {
        const float a = kTau * float(k) / float(segments);
        const glm::vec3 d(0.f, std::cos(a), std::sin(a));
        push(m, glm::vec3(x0, 0.f, 0.f) + d * r0, n, color);
        push(m, glm::vec3(x0, 0.f, 0.f) + d * r1, n, color);
    }
    for (std::uint32_t k = 0; k < std::uint32_t(segments); ++k) {
        // Inner and outer vertices alternate, two a step. The modulo closes the ring: with 16
        // segments, k = 15 joins offsets 30 and 31 to 0 and 1.
        const std::uint32_t i0 = base + 2 * k, i1 = base + 2 * ((k + 1) % std::uint32_t(segments));
        // The angle grows from +y to +z, counter-clockwise seen from +x, so facing -x needs the
        // reverse order.
        if (facing > 0.f)
            m.indices.insert(m.indices.end(), {i0, i0 + 1, i1 + 1, i0, i1 + 1, i1});
        else
            m.indices.insert(m.indices.end(), {i0, i1 + 1, i0 + 1, i0, i1, i1 + 1});
    }
}

void appendDiscX(nr::MeshData& m, float x0, float r, float facing, glm::vec4 color, int segments) {
    const auto centre = std::uint32_t(m.vertices.size());
    const glm::vec3 n(facing, 0.f, 0.f);
    push(m, glm::vec3(x0, 0.f, 0.f), n, color);
    for (int k = 0; k < segments; ++k) {
        const float a = kTau * float(k) / float(segments);
        push(m, glm::vec3(x0, std::cos(a) * r, std::sin(a) * r), n, color);
    }
    for (std::uint32_t k = 0; k < std::uint32_t(segments); ++k) {
        // The rim starts one past the centre; the last segment wraps to the first rim vertex.
        const std::uint32_t a = centre + 1 + k, b = centre + 1 + (k + 1) % std::uint32_t(segments);
        if (facing > 0.f)
            m.indices.insert(m.indices.end(), {centre, a, b});
        else
            m.indices.insert(m.indices.end(), {centre, b, a});
    }
}

void appendTubeX(nr::MeshData& m, float x0, float x1, float r, glm::vec4 color, int segments) {
    const auto base = std::uint32_t(m.vertices.size());
    for (int k = 0; k < segments; ++k) {
        const float a = kTau * float(k) / float(segments);
        const glm::vec3 d(0.f, std::cos(a), std::sin(a));
        push(m, glm::vec3(x0, 0.f, 0.f) + d * r, d, color);
        push(m, glm::vec3(x1, 0.f, 0.f) + d * r, d, color);
    }
    for (std::uint32_t k = 0; k < std::uint32_t(segments); ++k) {
        const std::uint32_t i0 = base + 2 * k, i1 = base + 2 * ((k + 1) % std::uint32_t(segments));
        // This order faces outwards only while x0 < x1; the ends stay open.
        m.indices.insert(m.indices.end(), {i0, i1, i0 + 1, i0 + 1, i1, i1 + 1});
    }
}

}  // namespace nitro::look
