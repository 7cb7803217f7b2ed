/*
 * Turns mesh data into GL buffers and keeps them for reuse. Built-in shapes are uploaded on first
 * use and stay until release. A custom mesh is checked by validateMesh, uploaded along with the
 * chunks and bounds from chunkMesh, and stored under its address with a weak reference, so the
 * cache doesn't keep the data alive. custom stamps each use with the frame number, and collect
 * uses that stamp to free what has gone unused or whose owner is gone. Uploading and freeing need
 * the current GL context.
 */
#include "platform/render/internal/mesh_cache.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/math.h"
#include "platform/render/builtin_meshes.h"
#include "platform/render/internal/gl_util.h"

namespace nr::gl {

// Returns the first problem found, or an empty string for a usable mesh. chunkMesh and upload
// index the arrays without checks of their own, so a new kind of index or range needs its test
// here.
std::string validateMesh(const MeshData& m) {
    const std::size_t n = m.vertices.size();
    if (n == 0) return "it has no vertices";
    if (!m.normals.empty() && m.normals.size() != n)
        return std::to_string(m.normals.size()) + " normals for " + std::to_string(n) + " vertices";
    if (!m.uvs.empty() && m.uvs.size() != n)
        return std::to_string(m.uvs.size()) + " texture coordinates for " + std::to_string(n) +
               " vertices";
    if (!m.colors.empty() && m.colors.size() != n)
        return std::to_string(m.colors.size()) + " colours for " + std::to_string(n) + " vertices";
    if (m.indices.empty() && n % 3 != 0)
        return "its " + std::to_string(n) + " vertices make no whole triangles";
    if (m.indices.size() % 3 != 0)
        return std::to_string(m.indices.size()) + " indices make no whole triangles";
    for (std::size_t i = 0; i < m.indices.size(); ++i)
        if (m.indices[i] >= n)
            return "index " + std::to_string(i) + " is " + std::to_string(m.indices[i]) +
                   ", past the last vertex " + std::to_string(n - 1);
    // A single NaN or infinite point would spoil the bounds of its chunk and of the whole mesh.
    for (std::size_t i = 0; i < n; ++i)
        if (!finite(m.vertices[i])) return "vertex " + std::to_string(i) + " is not a finite point";
    if (!m.patches.empty() && m.indices.empty()) return "it has patches but no indices";
    const std::size_t detailed = detailedIndexCount(m);
    for (std::size_t i = 0; i < m.patches.size(); ++i) {
        const MeshData::Patch& p = m.patches[i];
        // A run must start and end on a triangle and stay within end. With 300 detailed indices,
        // first 297 and count 6 fail because 303 is past the end. The sum is taken in size_t,
        // wider on 64-bit platforms than the 32-bit indices.
        const auto whole = [&](std::size_t first, std::size_t count, std::size_t end) {
            return first % 3 == 0 && count % 3 == 0 && first + count <= end;
        };
        if (!whole(p.first, p.count, detailed) ||
            (p.farCount > 0 &&
             (p.farFirst < detailed || !whole(p.farFirst, p.farCount, m.indices.size()))))
            return "patch " + std::to_string(i) + " runs outside its triangles";
    }
    return {};
}

// Far-form triangles sit behind the detailed ones in the index list, so the smallest farFirst in
// use marks where the detail ends: far runs at 900 and 960 of 1200 indices give 900. Patches
// without a far form leave all the indices detailed, and a mesh without indices counts its
// vertices.
std::size_t detailedIndexCount(const MeshData& m) {
    if (m.patches.empty()) return m.indices.empty() ? m.vertices.size() : m.indices.size();
    std::size_t firstFar = m.indices.size();
    for (const MeshData::Patch& p : m.patches)
        if (p.farCount > 0) firstFar = std::min<std::size_t>(firstFar, p.farFirst);
    return firstFar;
}

// Splits a mesh into runs with a bounding sphere each. Patches, when given, become the chunks;
// otherwise the triangles are cut into equal runs in their stored order. With patches the mesh
// must have indices, which validateMesh checks for custom meshes.
std::vector<MeshChunk> chunkMesh(const MeshData& m) {
    std::vector<MeshChunk> out;
    if (!m.patches.empty()) {
        for (const MeshData::Patch& p : m.patches) {
            glm::vec3 lo(1e30f), hi(-1e30f);
            for (std::size_t k = p.first; k < std::size_t(p.first) + p.count; ++k) {
                lo = glm::min(lo, m.vertices[m.indices[k]]);
                hi = glm::max(hi, m.vertices[m.indices[k]]);
            }
            // The far form goes into the same bounds, so one sphere holds whichever form is drawn.
            for (std::size_t k = p.farFirst; k < std::size_t(p.farFirst) + p.farCount; ++k) {
                lo = glm::min(lo, m.vertices[m.indices[k]]);
                hi = glm::max(hi, m.vertices[m.indices[k]]);
            }
            // An empty patch leaves lo and hi at their inverted starting values, which would make
            // a meaningless sphere. Chunk numbers can therefore differ from patch numbers.
            if (p.count == 0 && p.farCount == 0) continue;
            MeshChunk c;
            c.first = GLsizei(p.first);
            c.count = GLsizei(p.count);
            c.farFirst = GLsizei(p.farFirst);
            c.farCount = GLsizei(p.farCount);
            c.center = (lo + hi) * 0.5f;
            // Half the box's diagonal, so the sphere holds the whole box: one of 2 × 2 × 1 gets
            // sqrt(1 + 1 + 0.25) = 1.5.
            c.radius = glm::length(hi - c.center);
            out.push_back(c);
        }
        return out;
    }
    const std::size_t verts = m.indices.empty() ? m.vertices.size() : m.indices.size();
    const std::size_t tris = verts / 3;
    // The last chunk takes what is left: if the limit were 1000, then 2500 triangles would give
    // chunks of 1000, 1000 and 500.
    for (std::size_t t0 = 0; t0 < tris; t0 += GpuMesh::kChunkTriangles) {
        const std::size_t t1 = std::min(tris, t0 + GpuMesh::kChunkTriangles);
        glm::vec3 lo(1e30f), hi(-1e30f);
        for (std::size_t k = t0 * 3; k < t1 * 3; ++k) {
            const glm::vec3 p = m.vertices[m.indices.empty() ? k : m.indices[k]];
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        MeshChunk c;
        // Counted in indices for an indexed mesh and in vertices for any other, three per
        // triangle.
        c.first = GLsizei(t0 * 3);
        c.count = GLsizei((t1 - t0) * 3);
        c.center = (lo + hi) * 0.5f;
        c.radius = glm::length(hi - c.center);
        out.push_back(c);
    }
    return out;
}

MeshCache::~MeshCache() {
    release();
}

// Expects data that would pass validateMesh and doesn't check it again. The GL names in the result
// belong to the caller until they are passed to free.
GpuMesh MeshCache::upload(const MeshData& m) {
    const std::size_t n = m.vertices.size();
    // Normals: given, or smooth ones from the triangles around each vertex.
    std::vector<glm::vec3> normals = m.normals;
    if (normals.empty()) {
        normals.assign(n, glm::vec3(0.f));
        const std::size_t tris = m.indices.empty() ? n / 3 : m.indices.size() / 3;
        for (std::size_t t = 0; t < tris; ++t) {
            const std::uint32_t a = m.indices.empty() ? std::uint32_t(3 * t) : m.indices[3 * t];
            const std::uint32_t b =
                m.indices.empty() ? std::uint32_t(3 * t + 1) : m.indices[3 * t + 1];
            const std::uint32_t c =
                m.indices.empty() ? std::uint32_t(3 * t + 2) : m.indices[3 * t + 2];
            // Left unnormalised on purpose of weighting: the cross product is twice the triangle's
            // area long, so large triangles count for more. Legs of 2 and 1 add a vector of length
            // 2, legs of 1 and 1 one of length 1. Without indices no vertex is shared, so each
            // triangle comes out flat shaded.
            const glm::vec3 fn =
                glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
            normals[a] += fn;
            normals[b] += fn;
            normals[c] += fn;
        }
    }
    std::vector<float> interleaved;
    interleaved.reserve(n * gl::kMeshVertexFloats);
    GpuMesh g;
    g.boundsMin = glm::vec3(1e30f);
    g.boundsMax = glm::vec3(-1e30f);
    for (std::size_t i = 0; i < n; ++i) {
        const glm::vec3 p = m.vertices[i];
        glm::vec3 nn = normals[i];
        const float len = glm::length(nn);
        // Given normals are brought to unit length too. A vertex that no triangle uses, or whose
        // triangles cancel out, has no direction, and dividing by its length would give NaN, so it
        // points up instead.
        nn = (len > 1e-12f && std::isfinite(len)) ? nn / len : glm::vec3(0.f, 1.f, 0.f);
        const glm::vec2 uv = m.uvs.empty() ? glm::vec2(0.f) : m.uvs[i];
        const glm::vec4 col = m.colors.empty() ? glm::vec4(1.f) : m.colors[i];
        // Missing texture coordinates and colours are filled in above, so all meshes share the one
        // layout that setMeshVertexLayout describes.
        interleaved.insert(interleaved.end(), {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y, col.r,
                                               col.g, col.b, col.a});
        g.boundsMin = glm::min(g.boundsMin, p);
        g.boundsMax = glm::max(g.boundsMax, p);
    }
    g.center = (g.boundsMin + g.boundsMax) * 0.5f;
    g.radius = glm::length(g.boundsMax - g.center);
    g.chunks = chunkMesh(m);
    // Shared by all caches and counted from 1, so a serial isn't used twice, whereas GL may hand
    // out a deleted buffer's name again.
    static std::uint64_t uploads = 0;
    g.serial = ++uploads;
    g.farFormFromM = std::max(0.f, m.farFormFromM);

    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)),
                 interleaved.data(), GL_STATIC_DRAW);
    gl::setMeshVertexLayout();
    if (!m.indices.empty()) {
        glGenBuffers(1, &g.ibo);
        // The vertex array records this binding, so it must be bound at this point and stay bound
        // until the index buffer is set.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * sizeof(std::uint32_t)),
                     m.indices.data(), GL_STATIC_DRAW);
        g.indexed = true;
        // Covers the detailed triangles only. The far forms are in the same buffer but are reached
        // through the ranges in the chunks.
        g.count = GLsizei(detailedIndexCount(m));
    } else {
        g.count = GLsizei(n);
    }
    // Unbound so that a later index buffer binding doesn't end up in this mesh's vertex array.
    glBindVertexArray(0);
    return g;
}

// Resetting the struct clears the names, so freeing it twice does nothing.
void MeshCache::free(GpuMesh& m) {
    if (m.ibo) glDeleteBuffers(1, &m.ibo);
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    m = GpuMesh{};
}

// A kind without geometry gives null and isn't stored. The others remain until release, as collect
// doesn't look at them.
const GpuMesh* MeshCache::builtin(MeshKind kind) {
    auto it = builtins_.find(int(kind));
    if (it != builtins_.end()) return &it->second;
    const MeshData& data = builtinMesh(kind);
    if (data.vertices.empty()) return nullptr;
    return &builtins_.emplace(int(kind), upload(data)).first->second;
}

// Returns null for missing or invalid data. An entry that matches is returned without looking at
// the vertices again, so changed geometry needs a new MeshData object. The pointer is good until
// collect or release frees the entry.
const GpuMesh* MeshCache::custom(const std::shared_ptr<const MeshData>& data, std::int64_t frame) {
    if (!data) return nullptr;
    auto it = entries_.find(data.get());
    if (it != entries_.end()) {
        Entry& e = it->second;
        // The address alone isn't enough, since a new mesh can be allocated where a dead one was.
        // Two references share an owner when neither orders before the other; a different or
        // expired owner means the stored buffers belong to another mesh.
        const bool sameOwner =
            !e.data.owner_before(data) && !data.owner_before(e.data) && !e.data.expired();
        if (sameOwner) {
            e.lastUsed = frame;
            return e.valid ? &e.mesh : nullptr;
        }
        // Erasing the entry only forgets the GL names, so the buffers are deleted first.
        free(e.mesh);
        entries_.erase(it);
    }
    Entry e;
    e.data = data;
    e.lastUsed = frame;
    const std::string problem = validateMesh(*data);
    if (problem.empty()) {
        e.mesh = upload(*data);
        e.valid = true;
    } else {
        // The invalid entry is stored as well, so a broken mesh that is asked for in each frame is
        // checked and logged once, not again and again.
        logError("renderer: a custom mesh is not drawn: " + problem);
    }
    auto [pos, inserted] = entries_.emplace(data.get(), std::move(e));
    (void)inserted;
    return pos->second.valid ? &pos->second.mesh : nullptr;
}

// An entry goes when its data has no owner left, or when more than kUnusedFrames frames have
// passed since custom last returned it. A mesh that is still owned is simply uploaded again on its
// next use.
void MeshCache::collect(std::int64_t frame) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        if (e.data.expired() || frame - e.lastUsed > kUnusedFrames) {
            free(e.mesh);
            // erase returns the next entry, so the iterator is advanced here or in the else
            // branch, never in both.
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

// Leaves out the entries kept only to remember that a mesh is invalid.
std::size_t MeshCache::customCount() const {
    std::size_t n = 0;
    for (const auto& kv : entries_) n += kv.second.valid ? 1 : 0;
    return n;
}

// With contextAlive false the GL objects are already gone with their context, so the records are
// dropped without a GL call. Either way the cache is empty afterwards and can be filled again.
void MeshCache::release(bool contextAlive) {
    if (contextAlive) {
        for (auto& kv : builtins_) free(kv.second);
        for (auto& kv : entries_) free(kv.second.mesh);
    }
    builtins_.clear();
    entries_.clear();
}

}  // namespace nr::gl
