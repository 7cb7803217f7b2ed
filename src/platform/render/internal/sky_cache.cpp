/*
 * Decides frame by frame whether the sky comes from a baked map or is worked out per pixel, and
 * draws that map on request. A frame asks use() first; on Use::Bake the caller runs bake(), which
 * records the key, so later frames with an equal key get Use::Baked and need only bind(). The
 * textures and the framebuffer are made at the first bake and kept until release(), which also
 * forgets both keys.
 */
#include "platform/render/internal/sky_cache.h"

#include "platform/core/log.h"

namespace nr::gl {

namespace {

GLuint makeTexture(GLint format, int width, int height, GLenum channels, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, channels, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

}  // namespace

SkyCache::Use SkyCache::use(const SkyBakeKey& key) {
    if (baked_ && *baked_ == key) return Use::Baked;
    // A new key A gives PerPixel, then Bake, then Baked once bake() has succeeded. Keys
    // alternating A, B, A with nothing baked stay PerPixel, since seen_ holds just the latest one.
    if (seen_ && *seen_ == key) return Use::Bake;
    seen_ = key;
    return Use::PerPixel;
}

bool SkyCache::ensureTextures() {
    if (map_ && table_ && fbo_) return true;
    glActiveTexture(GL_TEXTURE0);
    map_ = makeTexture(GL_RGBA8, kMapSize, kMapSize, GL_RGBA, GL_UNSIGNED_BYTE);
    table_ = makeTexture(GL_R32F, kTableWidth, 4, GL_RED, GL_FLOAT);
    glGenFramebuffers(1, &fbo_);
    return true;
}

bool SkyCache::bake(const SkyBakeKey& key, Program& bake, Program* table, GLuint emptyVao) {
    GLint outFbo = 0, viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &outFbo);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A leftover scissor box would cut the triangle short and blending would mix in old texels, so
    // these are switched off and put back below.
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST), blend = glIsEnabled(GL_BLEND),
                    scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    ensureTextures();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glBindVertexArray(emptyVao);
    // One full-screen triangle into each target.
    auto drawInto = [&](GLuint texture, glm::ivec2 size, Program& p) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // Both targets share one framebuffer, so completeness is checked again after each
        // attachment.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
        p.use();
        glViewport(0, 0, size.x, size.y);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        return true;
    };
    bake.use();
    bake.set("uMapSize", float(kMapSize));
    bool ok = drawInto(map_, glm::ivec2(kMapSize), bake);
    if (ok && table) {
        table->use();
        table->set("uTableWidth", float(kTableWidth));
        ok = drawInto(table_, glm::ivec2(kTableWidth, 4), *table);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(outFbo));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (depthTest) glEnable(GL_DEPTH_TEST);
    if (blend) glEnable(GL_BLEND);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (!ok) {
        // The GL state is already restored here; release() clears baked_, so use() cannot answer
        // Baked for a half-drawn map.
        logError("renderer: the sky's map cannot be drawn into; the sky is worked out per pixel");
        release();
        return false;
    }
    baked_ = key;
    return true;
}

void SkyCache::bind(int mapUnit, int tableUnit) const {
    glActiveTexture(GLenum(GL_TEXTURE0 + mapUnit));
    glBindTexture(GL_TEXTURE_2D, map_);
    glActiveTexture(GLenum(GL_TEXTURE0 + tableUnit));
    glBindTexture(GL_TEXTURE_2D, table_);
    glActiveTexture(GL_TEXTURE0);
}

std::size_t SkyCache::bytes() const {
    if (!map_) return 0;
    // Four bytes a texel in both formats: 2048 * 2048 * 4 + 4096 * 4 * 4 = 16842752 bytes, the
    // table having four rows.
    return std::size_t(kMapSize) * kMapSize * 4 + std::size_t(kTableWidth) * 4 * 4;
}

void SkyCache::release(bool contextAlive) {
    // With the context gone its names are already void, so they are just zeroed.
    if (contextAlive) {
        if (map_) glDeleteTextures(1, &map_);
        if (table_) glDeleteTextures(1, &table_);
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
    }
    map_ = table_ = fbo_ = 0;
    baked_.reset();
    seen_.reset();
}

}  // namespace nr::gl
