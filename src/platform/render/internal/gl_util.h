// Small OpenGL helpers for the renderer: shader programs with cached uniform
// locations, framebuffers with a colour and a depth attachment.
#pragma once

#include <epoxy/gl.h>

#include <glm/glm.hpp>
#include <map>
#include <string>

namespace nr::gl {

class Program {
  public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Compiles and links; false with *error holding the driver's log.
    bool build(const char* name, const char* vertex, const char* fragment, std::string* error);
    // The same with "#define ..." lines put after each source's #version
    // line. Features switched by defines cost nothing when off; llvmpipe runs
    // both sides of a branch on a uniform.
    bool build(const char* name, const char* vertex, const char* fragment,
               const std::string& defines, std::string* error);
    void release();
    // Drops the name without a GL call (the context is already gone).
    void forget() {
        id_ = 0;
        locations_.clear();
    }
    GLuint id() const { return id_; }
    void use() const { glUseProgram(id_); }

    GLint location(const char* uniform);
    void set(const char* u, int v) { glUniform1i(location(u), v); }
    void set(const char* u, float v) { glUniform1f(location(u), v); }
    void set(const char* u, glm::vec2 v) { glUniform2f(location(u), v.x, v.y); }
    void set(const char* u, glm::vec3 v) { glUniform3f(location(u), v.x, v.y, v.z); }
    void set(const char* u, glm::vec4 v) { glUniform4f(location(u), v.x, v.y, v.z, v.w); }
    void set(const char* u, const glm::mat3& m);
    void set(const char* u, const glm::mat4& m);

  private:
    GLuint id_ = 0;
    std::map<std::string, GLint, std::less<>> locations_;
};

// A render target: colour texture (RGBA8, linear filtered, clamped) and an
// optional depth renderbuffer (or depth texture for shadow maps).
struct Target {
    GLuint fbo = 0, color = 0, depth = 0;
    glm::ivec2 size{0};
    bool depthTexture = false;

    // (Re)creates when the size or kind differs; false when incomplete.
    bool ensure(glm::ivec2 wanted, bool withColor, bool withDepth, bool depthAsTexture = false);
    // Frees the depth buffer of a target that is done being drawn into (a
    // baked picture kept only for its colour).
    void dropDepth();
    void release();
    void forget() { *this = Target{}; }
    void bind() const;
};

// Logs GL errors raised since the last call, with where (debug aid; cheap).
void checkErrors(const char* where);

// Attributes 0..2 and kMeshColorLocation of the bound vertex array from the
// bound array buffer, laid out as every mesh upload lays them: position,
// normal, texture coordinate, colour, kMeshVertexFloats floats a vertex.
// The colour sits past the instance attributes (3..11).
inline constexpr int kMeshVertexFloats = 12;
inline constexpr unsigned kMeshColorLocation = 12;
void setMeshVertexLayout();

}  // namespace nr::gl
