// Meshes on the GPU: the built-in shapes, and custom MeshData uploaded once
// per MeshData (cached by its address, checked against the owner so a new
// mesh at a reused address is uploaded anew) and freed once its MeshData is
// gone or it has not been drawn for a while. MeshData is treated as
// immutable once drawn: make a new one to change a shape.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <vector>

#include "platform/render/render_model.h"

namespace nr::gl {

// A run of consecutive triangles with its own bounds, so the parts of a big
// mesh (a whole track) out of view are skipped. Track meshes come in strips
// along the road, so consecutive triangles lie together.
struct MeshChunk {
    GLsizei first = 0, count = 0;        // in indices (or vertices)
    GLsizei farFirst = 0, farCount = 0;  // its coarser form (MeshData::Patch); 0: none
    glm::vec3 center{0.f};
    float radius = 0.f;
};

struct GpuMesh {
    static constexpr std::size_t kChunkTriangles = 512;

    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;  // indices (or vertices when not indexed)
    bool indexed = false;
    glm::vec3 boundsMin{0.f}, boundsMax{0.f};  // object space
    glm::vec3 center{0.f};
    float radius = 0.f;             // bounding sphere around center
    std::vector<MeshChunk> chunks;  // more than one only for big meshes
    float farFormFromM = 0.f;       // chunks wholly farther draw their far form
    // Tells this upload from any other, also one made later at the same
    // address: what refers to the buffers (instancing's vertex arrays) checks it.
    std::uint64_t serial = 0;
};

// Chunks of kChunkTriangles consecutive triangles with their bounds, or
// one chunk per patch when the mesh has them.
std::vector<MeshChunk> chunkMesh(const MeshData& m);
// The indices a draw of the whole mesh covers: all of them, or the patches'
// own (detailed) triangles when it has patches.
std::size_t detailedIndexCount(const MeshData& m);

// Checks a MeshData: empty string when it can be drawn, else why not.
std::string validateMesh(const MeshData& m);

class MeshCache {
  public:
    static constexpr std::int64_t kUnusedFrames = 600;

    MeshCache() = default;
    ~MeshCache();
    MeshCache(const MeshCache&) = delete;
    MeshCache& operator=(const MeshCache&) = delete;

    const GpuMesh* builtin(MeshKind kind);
    // Null when the data cannot be drawn (logged once).
    const GpuMesh* custom(const std::shared_ptr<const MeshData>& data, std::int64_t frame);
    // Frees what is gone or unused.
    void collect(std::int64_t frame);
    std::size_t customCount() const;
    // Frees everything; with contextAlive false only forgets the names (the
    // context took the objects with it).
    void release(bool contextAlive = true);

  private:
    struct Entry {
        std::weak_ptr<const MeshData> data;
        GpuMesh mesh;
        bool valid = false;
        std::int64_t lastUsed = 0;
    };
    static GpuMesh upload(const MeshData& m);
    static void free(GpuMesh& m);

    std::map<int, GpuMesh> builtins_;
    std::map<const MeshData*, Entry> entries_;
};

}  // namespace nr::gl
