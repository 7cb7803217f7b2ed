/*
 * Draws a round minimap in two stages: the track meshes are baked from above into a texture, and a
 * disc-shaped window samples that texture, shifted and turned to follow the target. draw() calls
 * bake() first, which returns early while the hash of its inputs still equals key_, then blends
 * background, track, opponent dots, arrow and rim in that order. boundsMin_ and boundsSize_ tie
 * the stages together: bake() maps world x, z into the texture with them, and the map shader uses
 * the same pair to find its texels.
 */
#include "platform/render/internal/minimap_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/services/minimap_widget.h"

namespace nr::gl {

namespace {

// The track from above into the texture: x → u, z → v, higher over lower.
const char* const kFlatVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uTop;
void main() { gl_Position = uTop * (uModel * vec4(aPos, 1.0)); }
)";

// Blending is off during the bake, so the alpha of uColor is stored as it is. The map shader reads
// alpha 0 as "no track here", so a mesh colour needs an alpha above 0 to show.
const char* const kFlatFragment = R"(#version 330 core
out vec4 fragColor;
uniform vec4 uColor;
void main() { fragColor = uColor; }
)";

// The texture turned and moved under the round window.
const char* const kMapVertex = R"(#version 330 core
out vec2 vLocal;
void main() {
    vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)) * 2.0 - 1.0;
    vLocal = c;
    gl_Position = vec4(c, 0.0, 1.0);
}
)";

// With the centre at (100, 50), a radius of 100 and north up, vLocal (0.5, 0.5) is world (150,
// 100); for bounds from (-50, -50) of size 400 that is uv (0.5, 0.375). Points outside the baked
// square are discarded, so the background shows there instead of whatever the wrap mode returns.
const char* const kMapFragment = R"(#version 330 core
in vec2 vLocal;
out vec4 fragColor;
uniform sampler2D uTrack;
uniform vec2 uCentre;  // world x, z of the map's middle
uniform vec2 uRight;   // world x, z of the map's right, scaled to the radius
uniform vec2 uAhead;   // and of its up
uniform vec2 uBoundsMin;
uniform float uBoundsSize;
void main() {
    if (dot(vLocal, vLocal) > 1.0) discard;
    vec2 world = uCentre + vLocal.x * uRight + vLocal.y * uAhead;
    vec2 uv = (world - uBoundsMin) / uBoundsSize;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) discard;
    vec4 c = texture(uTrack, uv);
    if (c.a <= 0.0) discard;
    fragColor = c;
}
)";

// kind 0: dot with a white edge, 1: ring, 2: arrow pointing along the angle
// (0 = up), 3: plain disc.
const char* const kMarkerVertex = R"(#version 330 core
uniform vec2 uCenter;
uniform float uRadius;
out vec2 vLocal;
void main() {
    vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)) * 2.0 - 1.0;
    vLocal = c * 1.15;
    gl_Position = vec4(uCenter + c * 1.15 * uRadius, 0.0, 1.0);
}
)";

// The arrow rotates the sample point instead of the triangle: vLocal (sin a, cos a) becomes p =
// (0, 1), the tip, so angles run clockwise from up. d is the largest of three edge distances,
// negative inside; the band between -0.14 and 0 stays white as an outline.
const char* const kMarkerFragment = R"(#version 330 core
in vec2 vLocal;
out vec4 fragColor;
uniform int uKind;
uniform float uAngle;
uniform vec4 uColor;
uniform float uPixel;  // one pixel in local units
void main() {
    float r = length(vLocal);
    float a = 0.0;
    vec3 rgb = uColor.rgb;
    if (uKind == 0 || uKind == 3) {
        a = 1.0 - smoothstep(1.0 - uPixel, 1.0 + uPixel, r);
        if (uKind == 0) rgb = mix(vec3(1.0), uColor.rgb, step(r, 0.72));  // a dot with a white edge
    } else if (uKind == 1) {
        a = 1.0 - smoothstep(uPixel * 1.5, uPixel * 3.0, abs(r - 1.0));
    } else {
        float s = sin(uAngle), c = cos(uAngle);
        vec2 p = vec2(c * vLocal.x - s * vLocal.y, s * vLocal.x + c * vLocal.y);
        // A triangle: tip at (0, 1), base corners at (+-0.75, -0.75), notched.
        float e1 = dot(p - vec2(0.0, 1.0), normalize(vec2(1.75, 0.75)));
        float e2 = dot(p - vec2(0.0, 1.0), normalize(vec2(-1.75, 0.75)));
        float e3 = -(p.y + 0.75) + abs(p.x) * 0.45;
        float d = max(max(e1, e2), e3);
        a = 1.0 - smoothstep(-uPixel, uPixel, d);
        rgb = mix(vec3(1.0), uColor.rgb, step(d, -0.14));
    }
    if (a <= 0.0) discard;
    fragColor = vec4(rgb, uColor.a * a);
}
)";

}  // namespace

bool MinimapPass::build(std::string* error) {
    return flat_.build("minimap track", kFlatVertex, kFlatFragment, error) &&
           map_.build("minimap", kMapVertex, kMapFragment, error) &&
           marker_.build("minimap markers", kMarkerVertex, kMarkerFragment, error);
}

void MinimapPass::bake(const std::vector<MapMesh>& meshes, float texelsPerMetre) {
    // What the texture shows: the meshes, where they are, in which colour.
    std::uint64_t key = 1469598103934665603ull;
    // FNV-1a over raw bytes, so the order of the meshes counts too. A mesh is represented by its
    // pointer, count and bounds; its vertices are not read.
    auto mix = [&](const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) key = (key ^ b[i]) * 1099511628211ull;
    };
    for (const MapMesh& m : meshes) {
        mix(&m.mesh, sizeof m.mesh);
        mix(&m.mesh->count, sizeof m.mesh->count);
        mix(&m.mesh->boundsMin, sizeof m.mesh->boundsMin);
        mix(&m.mesh->boundsMax, sizeof m.mesh->boundsMax);
        mix(&m.model, sizeof m.model);
        mix(&m.color, sizeof m.color);
    }
    // Bounds first: the size depends on them.

    glm::vec2 lo(1e30f), hi(-1e30f);
    float yLo = 1e30f, yHi = -1e30f;
    for (const MapMesh& m : meshes)
        for (int k = 0; k < 8; ++k) {
            // The bits of k pick the corner: k = 5 is max x, min y, max z. All eight are
            // transformed because a rotated model can make any of them the outermost.
            const glm::vec3 corner((k & 1) ? m.mesh->boundsMax.x : m.mesh->boundsMin.x,
                                   (k & 2) ? m.mesh->boundsMax.y : m.mesh->boundsMin.y,
                                   (k & 4) ? m.mesh->boundsMax.z : m.mesh->boundsMin.z);
            const glm::vec3 w = glm::vec3(m.model * glm::vec4(corner, 1.f));
            lo = glm::min(lo, glm::vec2(w.x, w.z));
            hi = glm::max(hi, glm::vec2(w.x, w.z));
            yLo = std::min(yLo, w.y);
            yHi = std::max(yHi, w.y);
        }
    // Without meshes the limits would still be at their ±1e30 start values and give a negative
    // size.
    if (meshes.empty()) lo = hi = glm::vec2(0.f), yLo = yHi = 0.f;
    // A square, so one scale serves both axes, with a margin of 1% on each side: a 400 by 250 m
    // track gives 408. The floor of 1 keeps the divisions by boundsSize_ finite.
    boundsSize_ = std::max({hi.x - lo.x, hi.y - lo.y, 1.f}) * 1.02f;
    boundsMin_ = (lo + hi) * 0.5f - glm::vec2(boundsSize_ * 0.5f);
    // As fine as the map is drawn (a texel a pixel, so it needs no
    // mipmaps), in steps of 64 texels so a slightly resized widget keeps its
    // picture.
    const float wanted =
        std::isfinite(texelsPerMetre) ? boundsSize_ * std::max(texelsPerMetre, 0.f) : 0.f;
    // A wanted size of 510 becomes (510 + 63) / 64 * 64 = 512. The size goes into the key as well,
    // so crossing a step bakes again.
    const int size = std::clamp((int(std::ceil(wanted)) + 63) / 64 * 64, 256, kMaxTextureSize);
    mix(&size, sizeof size);
    if (key == key_ && track_.fbo) return;
    key_ = key;
    if (!track_.ensure(glm::ivec2(size), true, true)) return;
    ++bakes_;

    // The bake happens in the middle of a frame, so the caller's framebuffer and viewport are read
    // here and put back at the end.
    GLint prevFbo = 0, vp[4];
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevFbo);
    glGetIntegerv(GL_VIEWPORT, vp);
    track_.bind();
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // The lowest point lands on depth 1, the default clear value, so GL_LESS would drop it.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // World x → clip x, world z → clip y, height → depth (higher nearer).
    const float yRange = std::max(yHi - yLo, 1.f);
    // glm indexes the column first, so top[2][1] feeds world z into clip y. x = boundsMin_.x gives
    // -1 and boundsMin_.x + boundsSize_ gives 1; height yLo gives depth 1, and yLo + yRange gives
    // -1.
    glm::mat4 top(0.f);
    top[0][0] = 2.f / boundsSize_;
    top[2][1] = 2.f / boundsSize_;
    top[1][2] = -2.f / yRange;
    top[3][0] = -1.f - 2.f * boundsMin_.x / boundsSize_;
    top[3][1] = -1.f - 2.f * boundsMin_.y / boundsSize_;
    top[3][2] = 1.f + 2.f * yLo / yRange;
    top[3][3] = 1.f;
    flat_.use();
    flat_.set("uTop", top);
    for (const MapMesh& m : meshes) {
        flat_.set("uModel", m.model);
        flat_.set("uColor", m.color);
        glBindVertexArray(m.mesh->vao);
        if (m.mesh->indexed)
            glDrawElements(GL_TRIANGLES, m.mesh->count, GL_UNSIGNED_INT, nullptr);
        else
            glDrawArrays(GL_TRIANGLES, 0, m.mesh->count);
    }
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(prevFbo));
    // Only the picture is kept; a new bake makes a new depth buffer.
    track_.dropDepth();
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

void MinimapPass::release(bool contextAlive) {
    if (contextAlive) {
        flat_.release();
        map_.release();
        marker_.release();
        track_.release();
    } else {
        flat_.forget();
        map_.forget();
        marker_.forget();
        track_.forget();
    }
    key_ = 0;
}

void MinimapPass::shape(int kind, glm::vec2 center, float radius, float angle, glm::vec4 color,
                        GLuint emptyVao) {
    marker_.use();
    marker_.set("uKind", kind);
    marker_.set("uCenter", center);
    marker_.set("uRadius", radius);
    marker_.set("uAngle", angle);
    marker_.set("uColor", color);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    // One pixel is 2 / width in clip units, divided by the radius to get local units: in a 200 px
    // window a dot of radius 0.075 gets 2 / 15 = 0.13. The viewport is read back, so it must
    // already be the map's.
    marker_.set("uPixel", 2.f / std::max(1.f, float(vp[2]) * radius));
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void MinimapPass::draw(const MinimapWidget& widget, glm::vec4 rectPx, glm::ivec2 screenSize,
                       const std::vector<MapMesh>& meshes, const std::vector<glm::vec3>& opponents,
                       GLuint emptyVao) {
    const float side = std::floor(std::min(rectPx.z, rectPx.w));
    if (side < 8.f) return;
    // Pixels per metre: 200 px across a 100 m radius is 1. This must come before the scissor is
    // enabled, which would clip the clear and the drawing in the texture.
    bake(meshes, side / (2.f * std::max(widget.viewRadiusM, 1e-3f)));
    const glm::vec2 centre(rectPx.x + rectPx.z * 0.5f, rectPx.y + rectPx.w * 0.5f);
    const int x = int(std::lround(centre.x - side * 0.5f));
    const int yTop = int(std::lround(centre.y - side * 0.5f));
    const int y = screenSize.y - (yTop + int(side));  // GL counts from the bottom
    glViewport(x, y, int(side), int(side));
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, int(side), int(side));

    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    shape(3, glm::vec2(0.f), 1.f, 0.f, glm::vec4(0.05f, 0.06f, 0.08f, 0.6f), emptyVao);

    // The track: the map's middle, right and up in world x, z.
    if (track_.fbo && !meshes.empty()) {
        const Object* t = widget.target();
        const glm::vec3 c = t ? t->position() : glm::vec3(0.f);
        glm::vec2 right(1.f, 0.f), ahead(0.f, 1.f);
        if (t && widget.rotateWithTarget) {
            glm::vec3 f = t->forward();
            f.y = 0.f;
            // A target pointing straight up or down has no heading on the ground; the map then
            // stays north-up instead of normalizing a zero vector.
            if (glm::dot(f, f) > 1e-6f) {
                f = glm::normalize(f);
                ahead = glm::vec2(f.x, f.z);
                right = glm::vec2(f.z, -f.x);
            }
        }
        const float r = std::max(widget.viewRadiusM, 1e-3f);
        map_.use();
        map_.set("uTrack", 0);
        map_.set("uCentre", glm::vec2(c.x, c.z));
        map_.set("uRight", right * r);
        map_.set("uAhead", ahead * r);
        map_.set("uBoundsMin", boundsMin_);
        map_.set("uBoundsSize", boundsSize_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, track_.color);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // Cars: opponents as dots (held at the rim when off the map), the target
    // as an arrow at the centre.
    for (const glm::vec3& p : opponents) {
        glm::vec2 q = widget.mapPoint(p);
        const float len = glm::length(q);
        // Scales the offset back to length 0.9 and keeps its direction: (1.2, 1.6) becomes (0.54,
        // 0.72). With the dot's radius of 0.075 it ends at 0.975, just inside the rim.
        if (len > 0.9f) q *= 0.9f / len;
        shape(0, q, 0.075f, 0.f, widget.opponentColor, emptyVao);
    }
    float heading = 0.f;
    // When the map itself turns with the target, the arrow keeps angle 0 and points up.
    if (const Object* t = widget.target(); t && !widget.rotateWithTarget) {
        const glm::vec3 f = t->forward();
        heading = std::atan2(f.x, f.z);  // clockwise from north, as the marker turns
    }
    shape(2, glm::vec2(0.f), 0.11f, heading, widget.playerColor, emptyVao);
    shape(1, glm::vec2(0.f), 0.985f, 0.f, glm::vec4(1.f, 1.f, 1.f, 0.7f), emptyVao);

    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    // The viewport becomes the whole screen, not the one found on entry; depth test and culling
    // stay off for what is drawn next.
    glViewport(0, 0, screenSize.x, screenSize.y);
}

}  // namespace nr::gl
