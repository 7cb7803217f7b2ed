/*
 * Builds the box, sphere, cylinder and plane meshes in code, each one unit across and centred on
 * the origin. The builders append positions, normals and texture coordinates in step, one of each
 * per vertex, then index triangles wound counter-clockwise as seen from the side their normals
 * point to. builtinMesh builds the whole set on its first call and afterwards hands out references
 * to the same constant data.
 */
#include "platform/render/builtin_meshes.h"

#include <cmath>
#include <glm/gtc/constants.hpp>

namespace nr {

namespace {

// Each quad gets four vertices of its own, so neighbouring faces can have different normals and
// edges stay sharp. Indices start at the count before the append: a second quad uses 4, 5, 6 and
// 4, 6, 7.
void addQuad(MeshData& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 n) {
    // a b c d go round the quad so that cross(b - a, c - a) points along n.
    const auto base = std::uint32_t(m.vertices.size());
    for (glm::vec3 p : {a, b, c, d}) {
        m.vertices.push_back(p);
        m.normals.push_back(n);
    }
    m.uvs.insert(m.uvs.end(), {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

MeshData makeBox() {
    MeshData m;
    const float h = 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        for (float s : {-1.f, 1.f}) {
            glm::vec3 n(0.f);
            n[axis] = s;
            // Two tangents with t × b = n.
            glm::vec3 t(0.f), b(0.f);
            // Taking the axes in cyclic order gives the positive normal: for axis 1, t = Z and b =
            // X, and Z × X = +Y. Swapping them turns the cross product round for the negative
            // face.
            t[(axis + 1) % 3] = 1.f;
            b[(axis + 2) % 3] = 1.f;
            if (s < 0.f) std::swap(t, b);
            const glm::vec3 c = n * h;
            addQuad(m, c - t * h - b * h, c + t * h - b * h, c + t * h + b * h, c - t * h + b * h,
                    n);
        }
    }
    return m;
}

MeshData makeSphere() {
    MeshData m;
    const int rings = 12, segments = 20;
    for (int r = 0; r <= rings; ++r) {
        const float v = float(r) / float(rings);
        const float phi = v * glm::pi<float>();
        // The last column repeats the first one's positions with u = 1 instead of 0; sharing
        // vertices would squeeze the whole texture backwards into the last segment.
        for (int s = 0; s <= segments; ++s) {
            const float u = float(s) / float(segments);
            const float theta = u * glm::two_pi<float>();
            const glm::vec3 n(std::sin(phi) * std::cos(theta), std::cos(phi),
                              std::sin(phi) * std::sin(theta));
            m.vertices.push_back(n * 0.5f);
            m.normals.push_back(n);
            m.uvs.emplace_back(u, 1.f - v);
        }
    }
    const int row = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // With 21 vertices per row, r = 1 and s = 2 give a = 23, b = 24, c = 44, d = 45. At
            // the poles a whole row falls on one point, so one triangle of each pair there has no
            // real area.
            const auto a = std::uint32_t(r * row + s), b = a + 1;
            const auto c = std::uint32_t((r + 1) * row + s), d = c + 1;
            // With theta growing from +X towards +Z, (a, b, c) faces outwards.
            m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
        }
    return m;
}

MeshData makeCylinder() {
    MeshData m;
    const int segments = 20;
    const float h = 0.5f, r = 0.5f;
    // Side.
    for (int s = 0; s <= segments; ++s) {
        const float u = float(s) / float(segments);
        const float theta = u * glm::two_pi<float>();
        const glm::vec3 n(std::cos(theta), 0.f, std::sin(theta));
        // Bottom before top puts bottom vertices at even indices and top ones at odd, which the
        // side indices rely on: s = 3 gives 6, 7, 8, 9.
        for (float y : {-h, h}) {
            m.vertices.push_back(glm::vec3(n.x * r, y, n.z * r));
            m.normals.push_back(n);
            m.uvs.emplace_back(u, y > 0.f ? 1.f : 0.f);
        }
    }
    for (int s = 0; s < segments; ++s) {
        const auto b0 = std::uint32_t(2 * s), t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
        m.indices.insert(m.indices.end(), {b0, t0, b1, b1, t0, t1});
    }
    // Caps.
    for (float side : {-1.f, 1.f}) {
        const glm::vec3 n(0.f, side, 0.f);
        // Taken before the push, so it is the centre's own index: 42 for the bottom cap, after 21
        // side pairs, and 64 for the top. The rim is repeated because cap normals differ from side
        // normals.
        const auto centre = std::uint32_t(m.vertices.size());
        m.vertices.push_back(glm::vec3(0.f, side * h, 0.f));
        m.normals.push_back(n);
        m.uvs.emplace_back(0.5f, 0.5f);
        for (int s = 0; s <= segments; ++s) {
            const float theta = float(s) / float(segments) * glm::two_pi<float>();
            const float c = std::cos(theta), sn = std::sin(theta);
            m.vertices.push_back(glm::vec3(c * r, side * h, sn * r));
            m.normals.push_back(n);
            m.uvs.emplace_back(0.5f + c * 0.5f, 0.5f + sn * 0.5f);
        }
        for (int s = 0; s < segments; ++s) {
            // Growing theta runs clockwise seen from above, so the top cap swaps a and b to face
            // up.
            const auto a = centre + 1 + std::uint32_t(s), b = a + 1;
            if (side > 0.f)
                m.indices.insert(m.indices.end(), {centre, b, a});
            else
                m.indices.insert(m.indices.end(), {centre, a, b});
        }
    }
    return m;
}

// The triangles face +Y only, so with back-face culling the plane cannot be seen from below.
MeshData makePlane() {
    MeshData m;
    const glm::vec3 n(0.f, 1.f, 0.f);
    // Corners (x, z): cross((0,0,1)·, (1,0,0)·) = +Y.
    m.vertices = {{-0.5f, 0.f, -0.5f}, {-0.5f, 0.f, 0.5f}, {0.5f, 0.f, 0.5f}, {0.5f, 0.f, -0.5f}};
    m.normals.assign(4, n);
    // u along +Z, v along +X.
    m.uvs = {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

}  // namespace

const MeshData& builtinMesh(MeshKind kind) {
    // Statics are initialised once, even with several threads calling, and the references stay
    // valid until program exit. Other kinds get the mesh left empty, so callers need no null
    // check.
    static const MeshData box = makeBox(), sphere = makeSphere(), cylinder = makeCylinder(),
                          plane = makePlane(), none;
    switch (kind) {
        case MeshKind::Box:
            return box;
        case MeshKind::Sphere:
            return sphere;
        case MeshKind::Cylinder:
            return cylinder;
        case MeshKind::Plane:
            return plane;
        default:
            return none;
    }
}

// Closed refers to the surface, not the indices: seams and sharp edges still have doubled
// vertices. The plane has open edges, and a kind not listed here counts as open.
bool builtinMeshIsClosed(MeshKind kind) {
    return kind == MeshKind::Box || kind == MeshKind::Sphere || kind == MeshKind::Cylinder;
}

}  // namespace nr
