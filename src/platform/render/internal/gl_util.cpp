/*
 * Wraps the OpenGL work of compiling shaders, setting uniforms, making offscreen targets and
 * describing mesh vertices. A Program is built first, then used, then given its uniforms, whose
 * locations are looked up once and kept until release. A Target is made or reused by ensure and
 * drawn into after bind; its flags record what kind of depth buffer it holds, so that it is freed
 * with the matching call. Apart from the forget methods, these helpers work on the current GL
 * context.
 */
#include "platform/render/internal/gl_util.h"

#include <algorithm>
#include <cstdio>
#include <glm/gtc/type_ptr.hpp>
#include <vector>

#include "platform/core/log.h"

namespace nr::gl {

namespace {

// Returns 0 on failure with the driver's message in log, and then leaves no shader object behind.
// On success the caller owns the shader.
GLuint compile(GLenum type, const char* source, std::string& log) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
        // At least one zeroed char, so that text.data() is a terminated, empty string when the
        // driver reports a length of 0.
        std::vector<char> text(std::size_t(std::max(len, 1)));
        glGetShaderInfoLog(s, len, nullptr, text.data());
        log = text.data();
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

Program::~Program() {
    release();
}

// The cached locations belong to the deleted program and mean nothing for the next one, so both go
// together. With id_ at 0 a second call makes no GL call.
void Program::release() {
    if (id_) glDeleteProgram(id_);
    id_ = 0;
    locations_.clear();
}

// The old program goes first, so a failed build leaves id_ at 0 rather than the previous program.
// The error text starts with name and the stage that failed, and error may be null.
bool Program::build(const char* name, const char* vertex, const char* fragment,
                    std::string* error) {
    release();
    std::string log;
    GLuint vs = compile(GL_VERTEX_SHADER, vertex, log);
    if (!vs) {
        if (error) *error = std::string(name) + " vertex shader: " + log;
        return false;
    }
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, log);
    if (!fs) {
        // The vertex shader already compiled and isn't attached to anything yet, so it has to be
        // deleted here.
        glDeleteShader(vs);
        if (error) *error = std::string(name) + " fragment shader: " + log;
        return false;
    }
    id_ = glCreateProgram();
    glAttachShader(id_, vs);
    glAttachShader(id_, fs);
    glLinkProgram(id_);
    // GL only marks an attached shader for deletion, so these go away together with the program,
    // whether or not the link succeeded.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(id_, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetProgramiv(id_, GL_INFO_LOG_LENGTH, &len);
        std::vector<char> text(std::size_t(std::max(len, 1)));
        glGetProgramInfoLog(id_, len, nullptr, text.data());
        if (error) *error = std::string(name) + " link: " + text.data();
        release();
        return false;
    }
    return true;
}

bool Program::build(const char* name, const char* vertex, const char* fragment,
                    const std::string& defines, std::string* error) {
    // GLSL wants #version ahead of the defines, so they go in after the first newline: "#version
    // 330\nvoid main..." with "#define A 1\n" becomes "#version 330\n#define A 1\nvoid main...".
    // The defines must end in a newline of their own, or the next source line joins the last one.
    // #version has to be the first line of the source.
    auto inject = [&](const char* src) {
        std::string s(src);
        const std::size_t eol = s.find('\n');
        s.insert(eol == std::string::npos ? s.size() : eol + 1, defines);
        return s;
    };
    // Held in locals because build reads them through c_str pointers.
    const std::string v = inject(vertex), f = inject(fragment);
    return build(name, v.c_str(), f.c_str(), error);
}

// The map's transparent comparison finds a string_view without making a std::string, so only the
// first lookup of a name allocates. A name the program doesn't use gives -1, which is cached too,
// and GL ignores a uniform set at -1. The set methods write to the program in use, so use() must
// come before them.
GLint Program::location(const char* uniform) {
    auto it = locations_.find(std::string_view(uniform));
    if (it != locations_.end()) return it->second;
    const GLint loc = glGetUniformLocation(id_, uniform);
    locations_.emplace(uniform, loc);
    return loc;
}

// GL_FALSE means no transpose: glm stores matrices by column, as GL expects.
void Program::set(const char* u, const glm::mat3& m) {
    glUniformMatrix3fv(location(u), 1, GL_FALSE, glm::value_ptr(m));
}

void Program::set(const char* u, const glm::mat4& m) {
    glUniformMatrix4fv(location(u), 1, GL_FALSE, glm::value_ptr(m));
}

// Cheap to call repeatedly, since a matching target returns at once with its contents kept.
// Otherwise the old attachments are freed and new ones made with undefined contents. A side of 0
// or less is raised to 1, so (0, 720) becomes (1, 720).
bool Target::ensure(glm::ivec2 wanted, bool withColor, bool withDepth, bool depthAsTexture) {
    wanted = glm::max(wanted, glm::ivec2(1));
    // Compares the attachments that exist now. After dropDepth, a request without depth still
    // matches, while one with depth builds the target again.
    const bool same = fbo && size == wanted && (color != 0) == withColor &&
                      (depth != 0) == withDepth && depthTexture == depthAsTexture;
    if (same) return true;
    // Must run before depthTexture is overwritten, because release reads that flag to tell what
    // kind of object the old depth is.
    release();
    size = wanted;
    depthTexture = depthAsTexture;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (withColor) {
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    } else {
        // With no colour attachment the framebuffer must neither draw nor read colour, or it may
        // count as incomplete.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    if (withDepth) {
        if (depthAsTexture) {
            glGenTextures(1, &depth);
            glBindTexture(GL_TEXTURE_2D, depth);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size.x, size.y, 0,
                         GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
            // Samples outside the map read depth 1, the farthest value, so the LEQUAL comparison
            // passes there for references up to 1.
            const float border[4] = {1.f, 1.f, 1.f, 1.f};
            glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
            // Makes lookups return the result of the comparison instead of the depth, as a shadow
            // sampler in GLSL needs. With GL_LINEAR the results of neighbouring texels can be
            // blended.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
        } else {
            glGenRenderbuffers(1, &depth);
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.x, size.y);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      depth);
        }
    }
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Leaves the default framebuffer bound, not the one bound before the call, so a caller has to
    // bind its target afterwards.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        // Logged before release, which sets size to 0.
        logError("renderer: an offscreen target of " + std::to_string(size.x) + "x" +
                 std::to_string(size.y) + " is incomplete");
        release();
    }
    return complete;
}

// depthTexture is left as it is; ensure sets it anew. Zeroed names make a repeated call harmless.
void Target::release() {
    if (color) glDeleteTextures(1, &color);
    if (depth) {
        if (depthTexture)
            glDeleteTextures(1, &depth);
        else
            glDeleteRenderbuffers(1, &depth);
    }
    if (fbo) glDeleteFramebuffers(1, &fbo);
    fbo = color = depth = 0;
    size = glm::ivec2(0);
}

// Can be called in the middle of other drawing, as the framebuffer binding is put back afterwards.
// Colour and size stay valid.
void Target::dropDepth() {
    if (!depth || !fbo) return;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (depthTexture) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        glDeleteTextures(1, &depth);
    } else {
        // Detaches from the same combined depth and stencil point that ensure attached to.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glDeleteRenderbuffers(1, &depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
    depth = 0;
}

void Target::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, size.x, size.y);
}

// GL can hold several error flags and glGetError clears one per call, hence the loop. An invalid
// operation shows as 0x0502.
void checkErrors(const char* where) {
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        logWarn(std::string("renderer: GL error 0x") +
                [](GLenum v) {
                    char b[16];
                    std::snprintf(b, sizeof b, "%04x", unsigned(v));
                    return std::string(b);
                }(e) +
                " at " + where);
}

// The pointers take in the array buffer bound at the time of the call, so vertex array and buffer
// must both be bound before it. Twelve floats make a stride of 48 bytes, with the normal at byte
// 12, the texture coordinate at 24 and the colour at 32. A change here must match the order in
// which MeshCache::upload writes the floats.
void setMeshVertexLayout() {
    const GLsizei stride = kMeshVertexFloats * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(6 * sizeof(float)));
    glEnableVertexAttribArray(kMeshColorLocation);
    glVertexAttribPointer(kMeshColorLocation, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(8 * sizeof(float)));
}

}  // namespace nr::gl
