// The renderer's frame: collecting what to draw, the shadow map, the 3D view
// (sky, meshes, blobs, transparent meshes, particles), then the filters and
// the minimap. Passes with their own shaders live in internal/.
#include "platform/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <glm/gtc/matrix_transform.hpp>
#include <array>
#include <map>
#include <memory>
#include <set>

#include "platform/core/log.h"
#include "platform/render/builtin_meshes.h"
#include "platform/render/internal/gl_util.h"
#include "platform/render/internal/mesh_cache.h"
#include "platform/render/internal/minimap_pass.h"
#include "platform/render/internal/particles.h"
#include "platform/render/internal/post_passes.h"
#include "platform/render/internal/textures.h"
#include "platform/services/camera.h"
#include "platform/services/minimap_widget.h"
#include "platform/ui/layout.h"
#include "platform/window/window.h"

namespace nr {

namespace {

// ---- shaders -----------------------------------------------------------------

// Lighting is worked out per vertex (ambient, sun, point lights), the texture,
// the sun's shadow and the fog per pixel: llvmpipe shades every pixel on the
// CPU, and per-pixel lighting cost more than the whole frame may. Fog follows
// the depth along the view (which interpolates exactly across a triangle, so
// a ground of a few huge triangles fogs right).
const char* const kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 12) in vec4 aColor;  // per vertex (white when the mesh has none)
#ifdef INSTANCED
// Many small shapes of one kind (small parts) in one call: each
// instance brings its pose, normal matrix, colour and emission.
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
layout(location = 7) in vec3 iNormal0;
layout(location = 8) in vec3 iNormal1;
layout(location = 9) in vec3 iNormal2;
layout(location = 10) in vec4 iColor;
layout(location = 11) in float iEmission;
flat out vec4 vColor;
flat out float vEmission;
#else
uniform mat4 uModel;
uniform mat3 uNormalMat;
#endif
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform vec2 uUvScale;
uniform vec2 uUvOffset;
uniform int uTwoSided;
uniform vec3 uCameraPos;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbSky;
uniform vec3 uAmbEquator;
uniform vec3 uAmbGround;
uniform int uPointCount;
uniform vec4 uPointPosRange[4];
uniform vec3 uPointColor[4];
uniform mat4 uView;
// Gloss: a highlight of the sun and the sky's colours reflected, stronger at
// grazing angles; worked out per vertex like the rest of the light.
uniform float uGloss;
uniform vec3 uSkyZenith;
uniform vec3 uSkyHorizon;
uniform vec3 uSkyGround;
out vec2 vUv;
out vec4 vVertexColor;
out vec3 vGlossSky;  // reflected sky, no shadow blocks it
out vec3 vGlossSun;  // the sun's highlight, shadowed
out vec3 vShadow;
out vec3 vAmbient;  // light no shadow blocks
out vec3 vSun;      // sunlight before the shadow
out float vDepth;   // metres along the view
void main() {
#ifdef INSTANCED
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    mat3 normalMat = mat3(iNormal0, iNormal1, iNormal2);
    vColor = iColor;
    vEmission = iEmission;
#else
    mat4 model = uModel;
    mat3 normalMat = uNormalMat;
#endif
    vec4 w = model * vec4(aPos, 1.0);
    vec3 n = normalize(normalMat * aNormal);
    vec3 toCam = uCameraPos - w.xyz;
    if (uTwoSided == 1 && dot(n, toCam) < 0.0) n = -n;
    vAmbient = n.y >= 0.0 ? mix(uAmbEquator, uAmbSky, n.y) : mix(uAmbEquator, uAmbGround, -n.y);
    for (int i = 0; i < uPointCount; ++i) {
        vec3 d = uPointPosRange[i].xyz - w.xyz;
        float r = length(d);
        float fall = clamp(1.0 - r / max(uPointPosRange[i].w, 1e-3), 0.0, 1.0);
        vAmbient += uPointColor[i] * max(dot(n, d / max(r, 1e-4)), 0.0) * fall * fall;
    }
    vSun = uSunColor * max(dot(n, uSunDir), 0.0);
    vGlossSky = vec3(0.0);
    vGlossSun = vec3(0.0);
    if (uGloss > 0.0) {
        vec3 v = normalize(toCam);
        vec3 r = reflect(-v, n);
        float fres = 0.06 + 0.94 * pow(1.0 - clamp(dot(n, v), 0.0, 1.0), 4.0);
        vec3 sky = r.y >= 0.0 ? mix(uSkyHorizon, uSkyZenith, sqrt(r.y)) : mix(uSkyHorizon, uSkyGround, sqrt(min(-r.y * 3.0, 1.0)));
        vGlossSky = sky * fres * uGloss * 0.7;
        vGlossSun = uSunColor * pow(max(dot(r, uSunDir), 0.0), 32.0) * uGloss * 0.8;
    }
    vDepth = -(uView * w).z;
    vUv = aUv * uUvScale + uUvOffset;
    vVertexColor = aColor;
    vec4 l = uLightViewProj * w;
    vShadow = l.xyz / l.w * 0.5 + 0.5;
    gl_Position = uViewProj * w;
}
)";

// The boost colour filter applied by the scene's own shaders as they draw,
// for frames where it is the only filter (see frame()). It is an affine change
// of each pixel's colour (tint, brightness, contrast, saturation, blended in),
// so adjusted colours blended with GL's alpha blending give the adjusted
// blend: the picture the filter pass would make, without drawing the frame
// offscreen and reading it back. Put after the #version line with the
// variant's defines; without ADJUST it is the colour as it is.
const char* const kSceneAdjust = R"(
#ifdef ADJUST
uniform float uAdjBlend;
uniform vec3 uAdjTint;
uniform vec3 uAdjParams;  // brightness, contrast, saturation
vec3 sceneAdjust(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    vec3 a = c * uAdjTint * uAdjParams.x;
    a = (a - 0.5) * uAdjParams.y + 0.5;
    a = mix(vec3(dot(a, vec3(0.299, 0.587, 0.114))), a, uAdjParams.z);
    return mix(c, clamp(a, 0.0, 1.0), uAdjBlend);
}
#else
#define sceneAdjust(c) (c)
#endif
)";

const char* const kLitFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vVertexColor;
in vec3 vShadow;
in vec3 vAmbient;
in vec3 vSun;
in vec3 vGlossSky;
in vec3 vGlossSun;
in float vDepth;
out vec4 fragColor;
#ifdef INSTANCED
flat in vec4 vColor;
flat in float vEmission;
#define uColor vColor
#define uEmission vEmission
#else
uniform vec4 uColor;
uniform float uEmission;
#endif
uniform sampler2D uTex;
uniform float uTexScale;
uniform vec3 uFogColor;
uniform vec3 uFogParams;  // density, start, end
uniform vec3 uFogMode;    // on, linear, squared: 0 or 1 each
#ifdef SHADOWS
uniform sampler2DShadow uShadowMap;
#endif
void main() {
#ifdef TEXTURED
    vec4 t = texture(uTex, vUv);
    vec4 base = uColor * vVertexColor * vec4(t.rgb * uTexScale, t.a);
#else
    vec4 base = uColor * vVertexColor;
#endif
    float sh = 1.0;
#ifdef SHADOWS
    // One linear-filtered compare: the sampler blends the 2x2 texels around.
    // Outside the map's box there is no shadow.
    vec3 inside = step(vec3(0.0), vShadow) * step(vShadow, vec3(1.0));
    float lit = texture(uShadowMap, vec3(vShadow.xy, vShadow.z - 0.0015));
    sh = mix(1.0, mix(0.35, 1.0, lit), inside.x * inside.y * inside.z);
#endif
    vec3 c = base.rgb * (vAmbient + vSun * sh) + vGlossSky + vGlossSun * sh;
    c = mix(c, base.rgb, uEmission);
    // Fog without branches: exponential (squared or not) or linear.
    float k = uFogParams.x * vDepth;
    float fe = exp(-mix(k, k * k, uFogMode.z));
    float fl = clamp((uFogParams.z - vDepth) / max(uFogParams.z - uFogParams.y, 1e-3), 0.0, 1.0);
    float fog = mix(1.0, mix(fe, fl, uFogMode.y), uFogMode.x);
    fragColor = vec4(sceneAdjust(mix(uFogColor, c, fog)), base.a);
}
)";

const char* const kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
#ifdef INSTANCED
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
#define uModel mat4(iModel0, iModel1, iModel2, iModel3)
#else
uniform mat4 uModel;
#endif
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * (uModel * vec4(aPos, 1.0)); }
)";

const char* const kDepthFragment = R"(#version 330 core
void main() {}
)";

// The sky at the far plane, drawn after the opaque meshes where they left
// the depth cleared, so a software rasteriser shades only the uncovered sky.
// The view ray runs from the near to the far plane; both ends move affinely
// across the screen, so it is worked out at the corners and interpolated.
const char* const kSkyVertex = R"(#version 330 core
uniform mat4 uInvViewProj;
out vec3 vRay;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vec2 ndc = p * 2.0 - 1.0;
    vec4 a = uInvViewProj * vec4(ndc, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(ndc, 1.0, 1.0);
    vRay = b.xyz / b.w - a.xyz / a.w;
    gl_Position = vec4(ndc, 1.0, 1.0);
}
)";

const char* const kSkyFragment = R"(#version 330 core
in vec3 vRay;
out vec4 fragColor;
uniform vec3 uZenith;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform float uSunSize;
uniform float uStars;
uniform vec3 uFogColor;
uniform float uClouds;
uniform vec3 uCloudColor;
uniform float uSilStyle;
uniform vec3 uSilColor;
uniform float uSilHeight;
uniform vec3 uSilLights;
// A hash without sine: a software rasteriser pays dearly for sin per pixel.
float skyHash(vec2 p) {
    vec3 q = fract(vec3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}
float skyNoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    return mix(mix(skyHash(i), skyHash(i + vec2(1.0, 0.0)), f.x),
               mix(skyHash(i + vec2(0.0, 1.0)), skyHash(i + vec2(1.0, 1.0)), f.x), f.y);
}
void main() {
    vec3 d = normalize(vRay);
    float h = d.y;
    vec3 c = h >= 0.0 ? mix(uHorizon, uZenith, pow(h, 0.55)) : mix(uHorizon, uGround, sqrt(min(-h * 4.0, 1.0)));
#ifdef SUN
    float sd = dot(d, uSunDir);
    c += uSunColor * (smoothstep(cos(uSunSize), cos(uSunSize * 0.6), sd) + 0.3 * pow(max(sd, 0.0), 24.0));
#endif
#ifdef CLOUDS
    // A flat layer seen from below: its coordinates squeeze towards the
    // horizon, where it thins out so the skyline stays clear.
    if (h > 0.02) {
        vec2 q = d.xz / (h + 0.12) * 1.6;
        float n = skyNoise(q) * 0.65 + skyNoise(q * 2.7 + 7.1) * 0.35;
        float cover = smoothstep(1.0 - uClouds, 1.15 - uClouds * 0.5, n) * smoothstep(0.02, 0.25, h);
        c = mix(c, uCloudColor * (0.85 + 0.15 * n), cover * 0.85);
    }
#endif
#ifdef STARS
    vec3 q = floor(d * 280.0);
    float r = fract(sin(dot(q, vec3(12.9898, 78.233, 37.719))) * 43758.5453);
    c += vec3(step(0.9975, r) * uStars * smoothstep(0.0, 0.25, h));
#endif
#ifdef FOG
    c = mix(c, uFogColor, (1.0 - smoothstep(0.0, 0.3, abs(h))) * 0.85);
#endif
#ifdef SILHOUETTE
    // Far peaks, towers or flat-topped hills all round the horizon, seamless
    // in the direction (noise over the unit circle, not the angle).
    // Only near the horizon: the rest of the sky skips the noise.
    if (h < uSilHeight) {
    vec2 ring = normalize(d.xz + vec2(1e-5));
    float hs;
    if (uSilStyle < 1.5) {
        float n = skyNoise(ring * 5.0) * 0.65 + skyNoise(ring * 13.0 + 4.0) * 0.35;
        hs = uSilHeight * (0.15 + 0.85 * n * n * 1.4);
    } else if (uSilStyle < 2.5) {
        float az = atan(ring.y, ring.x) * 40.0;
        float cell = floor(az);
        hs = uSilHeight * (0.2 + 0.8 * pow(skyHash(vec2(cell, 3.0)), 2.0)) * step(0.12, fract(az));
    } else {
        float n = skyNoise(ring * 6.0) * 0.7 + skyNoise(ring * 15.0 + 2.0) * 0.3;
        hs = uSilHeight * (0.2 + 0.8 * smoothstep(0.5, 0.58, n));
    }
    if (h < hs) {
        float depth = clamp((hs - h) / max(uSilHeight, 1e-3), 0.0, 1.0);
        vec3 s = uSilColor * (1.0 - 0.15 * depth);
        if (uSilStyle > 1.5 && uSilStyle < 2.5) {
            float az = atan(ring.y, ring.x) * 40.0;
            vec2 w = vec2(az * 9.0, h * 900.0);
            float lit = step(0.55, fract(w.x)) * step(0.5, fract(w.y)) * step(0.6, skyHash(floor(w)));
            s += uSilLights * lit * step(0.004, hs - h);
        }
        c = s;
    }
    }
#endif
    fragColor = vec4(sceneAdjust(c), 1.0);
}
)";

const char* const kParticleVertex = R"(#version 330 core
layout(location = 0) in vec4 iPosSize;
layout(location = 1) in vec4 iColor;
uniform mat4 uViewProj;
uniform vec3 uCamRight;
uniform vec3 uCamUp;
out vec2 vCorner;
out vec4 vColor;
void main() {
    vec2 c = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)) * 2.0 - 1.0;
    vCorner = c;
    vColor = iColor;
    vec3 w = iPosSize.xyz + (uCamRight * c.x + uCamUp * c.y) * iPosSize.w * 0.5;
    gl_Position = uViewProj * vec4(w, 1.0);
}
)";

const char* const kParticleFragment = R"(#version 330 core
in vec2 vCorner;
in vec4 vColor;
out vec4 fragColor;
void main() {
    float r = dot(vCorner, vCorner);
    if (r > 1.0) discard;
    float a = (1.0 - r) * (1.0 - r);
    fragColor = vec4(sceneAdjust(vColor.rgb), vColor.a * a);
}
)";

const char* const kBlobVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uViewProj;
out vec2 vLocal;
void main() {
    vLocal = aPos.xz * 2.0;
    gl_Position = uViewProj * (uModel * vec4(aPos, 1.0));
}
)";

const char* const kBlobFragment = R"(#version 330 core
in vec2 vLocal;
out vec4 fragColor;
uniform float uDarkness;
void main() {
    float r = length(vLocal);
    float a = uDarkness * (1.0 - smoothstep(0.45, 1.0, r));
    if (a <= 0.0) discard;
    fragColor = vec4(sceneAdjust(vec3(0.0)), a);
}
)";

// ---- skies -------------------------------------------------------------------

struct SkyLook {
    glm::vec3 zenith, horizon, ground, sunColor;
    float sunSize;  // radians, 0 = no sun disc
    float stars;
};

SkyLook skyLook(const std::string& name) {
    if (name == "dusk" || name == "sunset")
        return {{0.16f, 0.2f, 0.42f}, {1.f, 0.58f, 0.32f}, {0.32f, 0.24f, 0.2f}, {1.f, 0.7f, 0.4f}, 0.05f, 0.f};
    if (name == "night")
        return {{0.01f, 0.01f, 0.035f}, {0.1f, 0.07f, 0.2f}, {0.03f, 0.03f, 0.05f}, {0.6f, 0.65f, 0.8f}, 0.025f, 0.9f};
    if (name == "snow" || name == "overcast")
        return {{0.66f, 0.72f, 0.8f}, {0.9f, 0.92f, 0.95f}, {0.75f, 0.77f, 0.8f}, {0.4f, 0.4f, 0.4f}, 0.f, 0.f};
    // "day" and names we do not know.
    return {{0.22f, 0.45f, 0.85f}, {0.72f, 0.83f, 0.95f}, {0.36f, 0.36f, 0.38f}, {1.f, 0.95f, 0.85f}, 0.035f, 0.f};
}

bool knownSky(const std::string& name) {
    return name == "day" || name == "dusk" || name == "sunset" || name == "night" || name == "snow" ||
           name == "overcast";
}

// ---- frame data ----------------------------------------------------------------

struct DrawItem {
    const gl::GpuMesh* mesh = nullptr;
    glm::mat4 model{1.f};
    glm::vec4 color{1.f};
    const gl::Texture* texture = nullptr;
    glm::vec2 uvScale{1.f}, uvOffset{0.f};
    float emission = 0.f;
    float gloss = 0.f;       // "_Glossiness"
    bool closed = false;     // inside never shows: back faces culled
    bool twoSided = false;   // lit from whichever side faces the camera
    bool castShadow = false;
    bool flat = false;       // a built-in plane or ground (drawnUnderAll): drawn after the rest
    bool builtin = false;    // a built-in shape (lives as long as the renderer; may be drawn instanced)
    float viewDepth = 0.f;   // distance along the view, for sorting transparent ones
    glm::vec3 center{0.f};   // world bounding sphere
    float radius = 0.f;
    float drawDistance = 0.f;  // chunks farther than this are skipped; 0: none
};

struct Plane {
    glm::vec3 n;
    float d;
};

std::array<Plane, 6> frustumPlanes(const glm::mat4& m) {
    // Rows of the matrix combined (Gribb and Hartmann).
    auto row = [&](int r) { return glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
    const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const glm::vec4 raw[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    std::array<Plane, 6> out{};
    for (int i = 0; i < 6; ++i) {
        const float len = glm::length(glm::vec3(raw[i]));
        out[std::size_t(i)] = {glm::vec3(raw[i]) / std::max(len, 1e-12f), raw[i].w / std::max(len, 1e-12f)};
    }
    return out;
}

bool sphereVisible(const std::array<Plane, 6>& planes, glm::vec3 c, float r) {
    for (const Plane& p : planes)
        if (glm::dot(p.n, c) + p.d < -r) return false;
    return true;
}

float maxScale(const glm::mat4& m) {
    return std::max({glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))});
}

// Draws the chunks of a mesh that the planes can see (all of it without
// planes), runs of visible chunks in one call. Returns whether anything was drawn.
bool drawMesh(const gl::GpuMesh& mesh, const glm::mat4& model, const std::array<Plane, 6>* planes) {
    glBindVertexArray(mesh.vao);
    auto draw = [&](GLsizei first, GLsizei count) {
        if (count <= 0) return;
        if (mesh.indexed)
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(std::size_t(first) * sizeof(std::uint32_t)));
        else
            glDrawArrays(GL_TRIANGLES, first, count);
    };
    if (!planes || mesh.chunks.size() <= 1) {
        draw(0, mesh.count);
        return true;
    }
    const float scale = maxScale(model);
    GLsizei runFirst = 0, runCount = 0;
    bool any = false;
    for (const gl::MeshChunk& c : mesh.chunks) {
        const glm::vec3 centre = glm::vec3(model * glm::vec4(c.center, 1.f));
        if (sphereVisible(*planes, centre, c.radius * scale)) {
            if (runCount == 0) runFirst = c.first;
            runCount = c.first + c.count - runFirst;
            any = true;
        } else {
            draw(runFirst, runCount);
            runCount = 0;
        }
    }
    draw(runFirst, runCount);
    return any;
}

const RenderSettings& defaultSettings() {
    static const RenderSettings s;
    return s;
}

}  // namespace

// ---- free functions ----------------------------------------------------------

glm::vec4 materialColor(const Material* m) {
    if (!m) return glm::vec4(1.f);
    glm::vec4 c(1.f);
    if (m->hasColor("_Color"))
        c = m->color("_Color");
    else if (m->hasColor("_DiffuseColor"))
        c = m->color("_DiffuseColor");
    if (m->hasColor("_TintColor")) c *= m->color("_TintColor");
    return c;
}

Camera* activeCamera(const Engine& engine) {
    Camera* best = nullptr;
    for (Camera* c : engine.findAll<Camera>())
        if (c->isActiveAndEnabled() && (!best || c->depth > best->depth)) best = c;
    return best;
}

// ---- the renderer ------------------------------------------------------------

struct Renderer::Impl {
    Impl(Engine& e, Window& w) : engine(e), window(w), life(w.contextLife()) {}

    bool build();
    void release();
    // A frame in two halves (see System::onDrawEarly): the early one sets
    // the view up, gathers what to draw and sends the shadow map; the main
    // one draws the view, its filters and the minimap.
    struct Plan {
        bool ready = false;  // the early half ran for this frame
        bool blank = false;  // no camera or no pixels: cleared, nothing more
        std::int64_t frame = -1;
        glm::ivec4 viewport{0};
        const RenderSettings* rs = nullptr;
        QualityProfile q{};
        Camera* cam = nullptr;
        glm::mat4 view{1.f}, viewProj{1.f}, lightViewProj{1.f};
        glm::vec3 camPos{0.f};
        gl::FilterSettings filters;
        bool offscreen = false, shadowMap = false;
        glm::ivec2 sceneSize{0};
    };
    Plan plan;
    void frameEarly();
    void frameMain(Renderer& owner);
    void collect(const glm::mat4& viewProj, const glm::mat4& view, const Camera& cam);
    void pushItem(DrawItem item, bool transparent, const std::array<Plane, 6>& planes, const glm::mat4& view);
    glm::mat4 shadowMatrix(const Camera& cam, glm::vec3 sunDir, int size) const;
    void shadowPass(const glm::mat4& lightViewProj, int size);
    void setFrameUniforms(const glm::mat4& viewProj, const glm::mat4& view, glm::vec3 camPos,
                          const RenderSettings& rs, FogMode fogMode, bool shadowOn, const glm::mat4& lightViewProj);
    // nearFirst: the opaque pass, sorted near to far by chunk; otherwise in
    // the order given (transparent, far to near).
    void drawItems(const std::vector<DrawItem>& items, bool nearFirst);
    void clearView(const RenderSettings& rs, const Camera& cam);
    void drawSky(const glm::mat4& viewProj, const RenderSettings& rs);
    void drawBlobs(const glm::mat4& viewProj);
    void drawParticles(const glm::mat4& viewProj, const glm::mat4& view, float dt, float share);
    void drawMinimap(Renderer& owner);

    Engine& engine;
    Window& window;
    std::weak_ptr<GlContextLife> life;
    bool ready = false;
    std::string error;

    // The lit program by kLitShadowed | kLitTextured | kLitInstanced (the
    // instanced ones untextured only); this pass's shadow half.
    static constexpr int kLitShadowed = 1, kLitTextured = 2, kLitInstanced = 4, kLitAdjusted = 8;
    gl::Program lit[16];
    int litShadow = 0;  // kLitShadowed and kLitAdjusted as this frame draws
    gl::Program depth, depthInstanced, particles, blob;
    gl::Program particlesAdjusted, blobAdjusted;  // with the boost colour filter
    // The boost colour filter the scene's shaders apply this frame (when
    // adjustInScene), else none.
    gl::FilterSettings inScene;
    bool adjustInScene = false;
    void setAdjust(gl::Program& p) const {
        p.set("uAdjBlend", inScene.adjustBlend);
        p.set("uAdjTint", inScene.adjustTint);
        p.set("uAdjParams", glm::vec3(inScene.adjustBrightness, inScene.adjustContrast, inScene.adjustSaturation));
    }
    gl::Program& particleProgram() { return adjustInScene ? particlesAdjusted : particles; }
    gl::Program& blobProgram() { return adjustInScene ? blobAdjusted : blob; }

    // Instanced drawing of the built-in shapes: per shape and way of drawing
    // (0 the shadow pass, else the main pass's cull state) a vertex array
    // with the shape's vertices and a buffer of this frame's instances.
    struct Instance {
        glm::vec4 model[4];
        glm::vec3 normal[3];
        glm::vec4 color;
        float emission;
    };
    struct InstanceSlot {
        GLuint vao = 0, vbo = 0;
    };
    using SlotKey = std::pair<const gl::GpuMesh*, int>;
    std::map<SlotKey, InstanceSlot> slots;
    InstanceSlot& instanceSlot(const gl::GpuMesh& mesh, int way);
    void drawInstanced(const gl::GpuMesh& mesh, GLsizei count);
    std::map<SlotKey, std::vector<const DrawItem*>> groups;
    std::vector<int> pieceGroup;  // per piece: its group's index, or -1
    std::vector<Instance> instanceData;
    std::vector<glm::mat4> casterData;
    std::map<unsigned, std::unique_ptr<gl::Program>> skies;  // by SUN/STARS/FOG bits
    gl::Program* skyProgram(unsigned features);
    gl::PostPasses post;
    gl::MinimapPass minimap;
    gl::MeshCache meshes;
    gl::TextureLibrary textures;
    gl::ParticleWorld particleWorld;
    gl::Target scene, shadow;
    GLuint emptyVao = 0, particleVao = 0, particleVbo = 0;
    std::size_t particleCapacity = 0;
    Stats stats;

    // This frame's lists.
    std::vector<DrawItem> opaque, transparent;
    std::vector<Object*> markers;  // MapMarker objects
    std::set<const Object*> markerSet;
    std::vector<gl::MapMesh> mapMeshes;
    std::vector<ParticleSystem*> emitters;
    std::vector<glm::vec4> emitterColors;
    std::vector<gl::ParticleInstance> instances;
    std::array<Plane, 6> viewPlanes{};
    glm::vec3 viewEye{0.f}, viewForward{0.f, 0.f, 1.f};
    struct Piece {
        const DrawItem* item;
        GLsizei first, count;
        float depth;
    };
    std::vector<Piece> pieces;
    glm::vec3 sunDir{0.35f, 0.8f, -0.45f};
    glm::vec3 sunColor{0.9f};
    std::vector<std::pair<glm::vec4, glm::vec3>> pointLights;
    std::set<std::string> warnedSkies;
};

bool Renderer::Impl::build() {
    std::string why;
    gl::Program skyCheck;
    bool ok = true;
    const std::string adjusted = std::string("#define ADJUST 1\n") + kSceneAdjust;
    for (int v = 0; v < 16 && ok; ++v) {
        if ((v & kLitInstanced) && (v & kLitTextured)) continue;
        std::string defs;
        if (v & kLitShadowed) defs += "#define SHADOWS 1\n";
        if (v & kLitTextured) defs += "#define TEXTURED 1\n";
        if (v & kLitInstanced) defs += "#define INSTANCED 1\n";
        defs += (v & kLitAdjusted) ? adjusted : std::string(kSceneAdjust);
        ok = lit[v].build("lit", kLitVertex, kLitFragment, defs, &why);
    }
    ok = ok &&
                    depth.build("shadow depth", kDepthVertex, kDepthFragment, &why) &&
                    depthInstanced.build("shadow depth", kDepthVertex, kDepthFragment, "#define INSTANCED 1\n",
                                         &why) &&
                    skyCheck.build("sky", kSkyVertex, kSkyFragment,
                                   "#define SUN 1\n#define STARS 1\n#define FOG 1\n" + adjusted, &why) &&
                    particles.build("particles", kParticleVertex, kParticleFragment, kSceneAdjust, &why) &&
                    particlesAdjusted.build("particles", kParticleVertex, kParticleFragment, adjusted, &why) &&
                    blob.build("blob shadows", kBlobVertex, kBlobFragment, kSceneAdjust, &why) &&
                    blobAdjusted.build("blob shadows", kBlobVertex, kBlobFragment, adjusted, &why) && post.build(&why) &&
                    minimap.build(&why);
    if (!ok) {
        error = "the renderer's shaders do not build: " + why;
        logError(error);
        return false;
    }
    glGenVertexArrays(1, &emptyVao);
    glGenVertexArrays(1, &particleVao);
    glGenBuffers(1, &particleVbo);
    glBindVertexArray(particleVao);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
    const GLsizei stride = sizeof(gl::ParticleInstance);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glVertexAttribDivisor(0, 1);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(sizeof(glm::vec4)));
    glVertexAttribDivisor(1, 1);
    glBindVertexArray(0);
    return true;
}

void Renderer::Impl::release() {
    const bool alive = !life.expired() && window.makeCurrent();
    meshes.release(alive);
    textures.release(alive);
    post.release(alive);
    minimap.release(alive);
    if (alive) {
        for (gl::Program& p : lit) p.release();
        depth.release();
        depthInstanced.release();
        for (auto& kv : slots) {
            glDeleteBuffers(1, &kv.second.vbo);
            glDeleteVertexArrays(1, &kv.second.vao);
        }
        for (auto& kv : skies)
            if (kv.second) kv.second->release();
        for (gl::Program* p : {&particles, &blob, &particlesAdjusted, &blobAdjusted}) p->release();
        scene.release();
        shadow.release();
        if (particleVbo) glDeleteBuffers(1, &particleVbo);
        if (particleVao) glDeleteVertexArrays(1, &particleVao);
        if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
    } else {
        for (gl::Program& p : lit) p.forget();
        for (gl::Program* p : {&depth, &depthInstanced, &particles, &blob, &particlesAdjusted, &blobAdjusted})
            p->forget();
        for (auto& kv : skies)
            if (kv.second) kv.second->forget();
        scene.forget();
        shadow.forget();
    }
    particleVbo = particleVao = emptyVao = 0;
    skies.clear();
    slots.clear();
}

Renderer::Impl::InstanceSlot& Renderer::Impl::instanceSlot(const gl::GpuMesh& mesh, int way) {
    InstanceSlot& s = slots[{&mesh, way}];
    if (s.vao) return s;
    glGenVertexArrays(1, &s.vao);
    glGenBuffers(1, &s.vbo);
    glBindVertexArray(s.vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    gl::setMeshVertexLayout();
    if (mesh.indexed) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ibo);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    auto attrib = [](GLuint loc, GLint size, GLsizei stride, std::size_t offset) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offset));
        glVertexAttribDivisor(loc, 1);
    };
    if (way == 0) {
        // The shadow pass: the pose alone.
        for (GLuint c = 0; c < 4; ++c) attrib(3 + c, 4, sizeof(glm::mat4), c * sizeof(glm::vec4));
    } else {
        const GLsizei is = sizeof(Instance);
        for (GLuint c = 0; c < 4; ++c) attrib(3 + c, 4, is, offsetof(Instance, model) + c * sizeof(glm::vec4));
        for (GLuint c = 0; c < 3; ++c) attrib(7 + c, 3, is, offsetof(Instance, normal) + c * sizeof(glm::vec3));
        attrib(10, 4, is, offsetof(Instance, color));
        attrib(11, 1, is, offsetof(Instance, emission));
    }
    glBindVertexArray(0);
    return s;
}

void Renderer::Impl::drawInstanced(const gl::GpuMesh& mesh, GLsizei count) {
    if (mesh.indexed)
        glDrawElementsInstanced(GL_TRIANGLES, mesh.count, GL_UNSIGNED_INT, nullptr, count);
    else
        glDrawArraysInstanced(GL_TRIANGLES, 0, mesh.count, count);
}

gl::Program* Renderer::Impl::skyProgram(unsigned features) {
    auto it = skies.find(features);
    if (it != skies.end()) return it->second.get();
    std::string defs;
    if (features & 1u) defs += "#define SUN 1\n";
    if (features & 2u) defs += "#define STARS 1\n";
    if (features & 4u) defs += "#define FOG 1\n";
    if (features & 8u) defs += "#define ADJUST 1\n";
    if (features & 16u) defs += "#define CLOUDS 1\n";
    if (features & 32u) defs += "#define SILHOUETTE 1\n";
    defs += kSceneAdjust;
    auto p = std::make_unique<gl::Program>();
    std::string why;
    if (!p->build("sky", kSkyVertex, kSkyFragment, defs, &why)) {
        logError("renderer: " + why);
        p.reset();
    }
    return skies.emplace(features, std::move(p)).first->second.get();
}

void Renderer::Impl::pushItem(DrawItem item, bool isTransparent, const std::array<Plane, 6>& planes,
                              const glm::mat4& view) {
    item.center = glm::vec3(item.model * glm::vec4(item.mesh->center, 1.f));
    item.radius = item.mesh->radius * maxScale(item.model);
    if (!sphereVisible(planes, item.center, item.radius)) {
        // Out of view; it may still throw a shadow into it.
        if (item.castShadow && !isTransparent) opaque.push_back(item), opaque.back().color.a = -1.f;
        return;
    }
    item.viewDepth = -(view * glm::vec4(item.center, 1.f)).z;
    (isTransparent ? transparent : opaque).push_back(item);
}

void Renderer::Impl::collect(const glm::mat4& viewProj, const glm::mat4& view, const Camera& cam) {
    opaque.clear();
    transparent.clear();
    markers.clear();
    markerSet.clear();
    mapMeshes.clear();
    emitters.clear();
    emitterColors.clear();
    pointLights.clear();
    viewPlanes = frustumPlanes(viewProj);
    const auto& planes = viewPlanes;
    const std::int64_t frameNo = engine.time().frameCount();

    // What the minimap shows as dots: their meshes stay off the map.
    for (MapMarker* m : engine.findAll<MapMarker>()) {
        Object& o = m->object();
        if (m->enabled() && o.activeInHierarchy()) {
            markers.push_back(&o);
            markerSet.insert(&o);
        }
    }
    auto underMarker = [&](const Object* o) {
        for (; o; o = o->parent())
            if (markerSet.count(o)) return true;
        return false;
    };

    for (MeshRenderer* mr : engine.findAll<MeshRenderer>()) {
        if (!mr->enabled() || mr->kind == MeshKind::None) continue;
        DrawItem it;
        it.mesh = mr->kind == MeshKind::Custom ? meshes.custom(mr->mesh, frameNo) : meshes.builtin(mr->kind);
        if (!it.mesh) continue;
        const Material* mat = mr->material(0);
        it.color = materialColor(mat);
        if (it.color.a <= 0.004f) continue;  // faded out
        const gl::Texture& tex = mat ? textures.get(mat->texture) : textures.white();
        it.texture = &tex;
        if (mat) {
            it.uvScale = mat->textureScale;
            it.uvOffset = mat->textureOffset;
            it.emission = std::clamp(mat->getFloat("_Emission", 0.f), 0.f, 1.f);
            it.gloss = std::clamp(mat->getFloat("_Glossiness", 0.f), 0.f, 1.f);
        }
        if (tex.emissive) it.emission = 1.f;
        it.model = mr->object().localToWorld();
        it.closed = builtinMeshIsClosed(mr->kind);
        it.twoSided = !it.closed;
        it.flat = mr->kind == MeshKind::Plane || mr->drawnUnderAll;
        it.builtin = mr->kind != MeshKind::Custom;
        // A flat plane (the ground) only ever shadows what is under it.
        it.castShadow = mr->castShadows && mr->kind != MeshKind::Plane;
        it.drawDistance = std::max(0.f, mr->drawDistanceM);
        const bool isTransparent = it.color.a < 0.999f || tex.emissive;
        if (mr->kind == MeshKind::Custom && mr->onMinimap && !isTransparent && !underMarker(&mr->object())) {
            const glm::vec3 c = glm::vec3(it.color) * 0.6f + 0.35f;
            mapMeshes.push_back({it.mesh, it.model, glm::vec4(glm::min(c, glm::vec3(1.f)), 1.f)});
        }
        pushItem(it, isTransparent, planes, view);
    }
    // Lights: the brightest sun, and the point lights nearest the camera.
    const Light* sun = nullptr;
    std::vector<std::pair<float, const Light*>> points;
    const glm::vec3 camPos = cam.object().position();
    for (const Light* l : engine.findAll<Light>()) {
        if (!l->enabled() || l->intensity <= 0.f) continue;
        if (l->type == Light::Type::Directional) {
            if (!sun || l->intensity > sun->intensity) sun = l;
        } else {
            points.emplace_back(glm::length(l->object().position() - camPos), l);
        }
    }
    if (sun) {
        sunDir = -sun->object().forward();
        sunColor = glm::vec3(sun->color) * sun->intensity;
    } else {
        sunDir = glm::normalize(glm::vec3(0.35f, 0.8f, -0.45f));
        sunColor = glm::vec3(0.9f);
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < points.size() && i < 4; ++i) {
        const Light* l = points[i].second;
        pointLights.emplace_back(glm::vec4(l->object().position(), l->range), glm::vec3(l->color) * l->intensity);
    }

    for (ParticleSystem* ps : engine.findAll<ParticleSystem>()) {
        if (!ps->enabled()) continue;
        emitters.push_back(ps);
        const MeshRenderer* mr = ps->component<MeshRenderer>();
        emitterColors.push_back(mr && mr->material(0) ? materialColor(mr->material(0)) : ps->startColor);
    }
}

glm::mat4 Renderer::Impl::shadowMatrix(const Camera& cam, glm::vec3 toSun, int size) const {
    const Object& co = cam.object();
    glm::vec3 fwd = co.forward();
    fwd.y = 0.f;
    fwd = glm::dot(fwd, fwd) > 1e-6f ? glm::normalize(fwd) : glm::vec3(0.f, 0.f, 1.f);
    const float radius = 60.f;
    const glm::vec3 focus = co.position() + fwd * (radius * 0.55f);
    const glm::vec3 up = std::abs(toSun.y) > 0.99f ? glm::vec3(0.f, 0.f, 1.f) : glm::vec3(0.f, 1.f, 0.f);
    const glm::mat4 v = glm::lookAtRH(focus + toSun * 300.f, focus, up);
    glm::mat4 m = glm::orthoRH_NO(-radius, radius, -radius, radius, 1.f, 700.f) * v;
    // Snap to whole texels so the shadows do not crawl as the camera moves.
    glm::vec4 o = m * glm::vec4(0.f, 0.f, 0.f, 1.f);
    const glm::vec2 texel = glm::vec2(o) * (float(size) * 0.5f);
    const glm::vec2 off = (glm::round(texel) - texel) * (2.f / float(size));
    return glm::translate(glm::mat4(1.f), glm::vec3(off, 0.f)) * m;
}

void Renderer::Impl::shadowPass(const glm::mat4& lightViewProj, int size) {
    if (!shadow.ensure(glm::ivec2(size), false, true, true)) return;
    shadow.bind();
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.f);
    const auto planes = frustumPlanes(lightViewProj);
    // Built-in shapes by kind, each kind in one instanced call when it comes
    // more than once (the order of depth-only draws does not change the map).
    groups.clear();
    for (const DrawItem& it : opaque) {
        if (!it.castShadow || !sphereVisible(planes, it.center, it.radius)) continue;
        if (it.builtin && it.mesh->chunks.size() <= 1) groups[{it.mesh, 0}].push_back(&it);
    }
    depth.use();
    depth.set("uViewProj", lightViewProj);
    for (const DrawItem& it : opaque) {
        if (!it.castShadow || !sphereVisible(planes, it.center, it.radius)) continue;
        if (it.builtin && it.mesh->chunks.size() <= 1 && groups[{it.mesh, 0}].size() > 1) continue;
        depth.set("uModel", it.model);
        drawMesh(*it.mesh, it.model, &planes);
    }
    bool instancedUsed = false;
    for (const auto& [key, members] : groups) {
        if (members.size() < 2) continue;
        if (!instancedUsed) {
            depthInstanced.use();
            depthInstanced.set("uViewProj", lightViewProj);
            instancedUsed = true;
        }
        casterData.clear();
        for (const DrawItem* it : members) casterData.push_back(it->model);
        InstanceSlot& slot = instanceSlot(*key.first, 0);
        glBindBuffer(GL_ARRAY_BUFFER, slot.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(casterData.size() * sizeof(glm::mat4)), casterData.data(),
                     GL_STREAM_DRAW);
        glBindVertexArray(slot.vao);
        drawInstanced(*key.first, GLsizei(members.size()));
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
}

void Renderer::Impl::setFrameUniforms(const glm::mat4& viewProj, const glm::mat4& view, glm::vec3 camPos,
                                      const RenderSettings& rs, FogMode fogMode, bool shadowOn,
                                      const glm::mat4& lightViewProj) {
    litShadow = (shadowOn ? kLitShadowed : 0) | (adjustInScene ? kLitAdjusted : 0);
    const int mode = !rs.fog ? 0 : (fogMode == FogMode::Linear ? 1 : fogMode == FogMode::Exponential ? 2 : 3);
    for (int variant = 0; variant < 16; ++variant) {
        if ((variant & kLitShadowed) && !shadowOn) continue;
        if (bool(variant & kLitAdjusted) != adjustInScene) continue;
        if (this->lit[variant].id() == 0) continue;
        const bool textured = (variant & kLitTextured) != 0;
        gl::Program& p = this->lit[variant];
        p.use();
        p.set("uViewProj", viewProj);
        p.set("uLightViewProj", lightViewProj);
        p.set("uCameraPos", camPos);
        p.set("uSunDir", sunDir);
        p.set("uSunColor", sunColor);
        p.set("uAmbSky", glm::vec3(rs.ambientSkyColor));
        p.set("uAmbEquator", glm::vec3(rs.ambientEquatorColor));
        p.set("uAmbGround", glm::vec3(rs.ambientGroundColor));
        p.set("uGloss", 0.f);
        if (rs.skybox.empty()) {
            p.set("uSkyZenith", glm::vec3(rs.ambientSkyColor));
            p.set("uSkyHorizon", glm::vec3(rs.ambientEquatorColor));
            p.set("uSkyGround", glm::vec3(rs.ambientGroundColor));
        } else {
            const SkyLook sky = skyLook(rs.skybox);
            p.set("uSkyZenith", sky.zenith);
            p.set("uSkyHorizon", sky.horizon);
            p.set("uSkyGround", sky.ground);
        }
        if (textured) p.set("uTex", 0);
        if (variant & kLitShadowed) p.set("uShadowMap", 1);
        if (variant & kLitAdjusted) setAdjust(p);
        p.set("uFogMode", glm::vec3(mode != 0 ? 1.f : 0.f, mode == 1 ? 1.f : 0.f, mode == 3 ? 1.f : 0.f));
        p.set("uView", view);
        p.set("uFogColor", glm::vec3(rs.fogColor));
        p.set("uFogParams", glm::vec3(std::max(0.f, rs.fogDensity), rs.fogStart, rs.fogEnd));
        const int n = int(pointLights.size());
        p.set("uPointCount", n);
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            p.set(("uPointPosRange[" + k + "]").c_str(), pointLights[std::size_t(i)].first);
            p.set(("uPointColor[" + k + "]").c_str(), pointLights[std::size_t(i)].second);
        }
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadowOn ? shadow.depth : 0);
    glActiveTexture(GL_TEXTURE0);
}

void Renderer::Impl::drawItems(const std::vector<DrawItem>& items, bool nearFirst) {
    // The pieces to draw: whole meshes, or the visible chunks of big ones
    // (so the near parts of a long road or a street of blocks go first too).
    pieces.clear();
    for (const DrawItem& it : items) {
        if (it.color.a < 0.f) continue;  // shadow-only
        if (!nearFirst || it.mesh->chunks.size() <= 1) {
            pieces.push_back({&it, 0, it.mesh->count, it.viewDepth});
            continue;
        }
        const float scale = maxScale(it.model);
        const float reach2 = it.drawDistance * it.drawDistance;
        for (const gl::MeshChunk& c : it.mesh->chunks) {
            const glm::vec3 centre = glm::vec3(it.model * glm::vec4(c.center, 1.f));
            if (!sphereVisible(viewPlanes, centre, c.radius * scale)) continue;
            if (reach2 > 0.f) {
                const glm::vec3 off = centre - viewEye;
                const float r = c.radius * scale;
                if (glm::dot(off, off) > reach2 + r * r + 2.f * it.drawDistance * r) continue;  // past reach + radius
            }
            const float d = glm::dot(centre - viewEye, viewForward) - c.radius * scale;
            pieces.push_back({&it, c.first, c.count, d});
        }
    }
    if (nearFirst) {
        std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
            if (a.item->flat != b.item->flat) return b.item->flat;  // the ground under everything last
            return a.depth < b.depth;
        });
        // Neighbouring chunks of a road or a wall usually sort next to each
        // other: one draw for each such run (a software rasteriser pays for
        // every call), in the same order as before.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            Piece& last = pieces[kept == 0 ? 0 : kept - 1];
            if (kept > 0 && last.item == pieces[i].item && last.first + last.count == pieces[i].first)
                last.count += pieces[i].count;
            else
                pieces[kept++] = pieces[i];
        }
        pieces.resize(kept);
    }

    // Untextured meshes (most of them) skip the texture fetch altogether.
    const GLuint white = textures.white().id;
    // In the opaque pass, untextured built-in shapes of one kind drawn the
    // same way (small parts, mostly) go in one instanced call, where the
    // nearest of them comes in the order: each call costs a software
    // rasteriser far more than the few triangles in it.
    auto wayOf = [](const DrawItem& it) {
        const bool ccw = it.closed && glm::determinant(glm::mat3(it.model)) < 0.f;
        return 1 | (it.closed ? 2 : 0) | (ccw ? 4 : 0) | (it.twoSided ? 8 : 0);
    };
    groups.clear();
    pieceGroup.assign(pieces.size(), -1);
    if (nearFirst) {
        for (const Piece& piece : pieces) {
            const DrawItem& it = *piece.item;
            if (it.builtin && it.texture->id == white && it.gloss == 0.f && it.mesh->chunks.size() <= 1 &&
                piece.first == 0 && piece.count == it.mesh->count)
                groups[{it.mesh, wayOf(it)}].push_back(&it);
        }
        std::map<SlotKey, int> index;
        for (const auto& [key, members] : groups) {
            if (members.size() < 2) continue;
            const int g = int(index.size());
            index[key] = g;
            instanceData.clear();
            for (const DrawItem* m : members) {
                const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(m->model)));
                instanceData.push_back(
                    {{m->model[0], m->model[1], m->model[2], m->model[3]}, {n[0], n[1], n[2]}, m->color, m->emission});
            }
            InstanceSlot& slot = instanceSlot(*key.first, key.second);
            glBindBuffer(GL_ARRAY_BUFFER, slot.vbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instanceData.size() * sizeof(Instance)), instanceData.data(),
                         GL_STREAM_DRAW);
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const DrawItem& it = *pieces[i].item;
            if (!it.builtin || it.texture->id != white || it.gloss != 0.f || it.mesh->chunks.size() > 1) continue;
            const auto found = index.find({it.mesh, wayOf(it)});
            if (found != index.end()) pieceGroup[i] = found->second;
        }
    }
    std::vector<bool> groupDrawn(groups.size(), false);

    gl::Program* current = nullptr;
    const DrawItem* set = nullptr;
    GLuint boundTex = 0;
    for (std::size_t pi = 0; pi < pieces.size(); ++pi) {
        const Piece& piece = pieces[pi];
        const DrawItem& it = *piece.item;
        if (pieceGroup[pi] >= 0) {
            const std::size_t g = std::size_t(pieceGroup[pi]);
            if (groupDrawn[g]) continue;
            groupDrawn[g] = true;
            const SlotKey key{it.mesh, wayOf(it)};
            const auto& members = groups[key];
            gl::Program& p = lit[litShadow | kLitInstanced];
            if (&p != current) {
                p.use();
                current = &p;
            }
            set = nullptr;
            p.set("uTwoSided", it.twoSided ? 1 : 0);
            if (it.closed) {
                glEnable(GL_CULL_FACE);
                glFrontFace((key.second & 4) ? GL_CCW : GL_CW);
            } else {
                glDisable(GL_CULL_FACE);
            }
            glBindVertexArray(instanceSlot(*it.mesh, key.second).vao);
            drawInstanced(*it.mesh, GLsizei(members.size()));
            stats.meshesDrawn += int(members.size());
            continue;
        }
        const bool textured = it.texture->id != white;
        gl::Program& p = lit[litShadow | (textured ? kLitTextured : 0)];
        if (&p != current) {
            p.use();
            current = &p;
            boundTex = 0;
            set = nullptr;
        }
        if (set != &it) {
            set = &it;
            p.set("uModel", it.model);
            p.set("uNormalMat", glm::mat3(glm::transpose(glm::inverse(glm::mat3(it.model)))));
            p.set("uColor", it.color);
            p.set("uEmission", it.emission);
            p.set("uGloss", it.gloss);
            p.set("uTwoSided", it.twoSided ? 1 : 0);
            if (textured) {
                p.set("uUvScale", it.uvScale);
                p.set("uUvOffset", it.uvOffset);
                if (it.texture->id != boundTex) {
                    glBindTexture(GL_TEXTURE_2D, it.texture->id);
                    boundTex = it.texture->id;
                }
                p.set("uTexScale", it.texture->scale);
            }
            if (it.closed) {
                glEnable(GL_CULL_FACE);
                // The view mirrors the world's handedness, so outward faces
                // wind clockwise on screen; a mirroring scale flips that back.
                glFrontFace(glm::determinant(glm::mat3(it.model)) < 0.f ? GL_CCW : GL_CW);
            } else {
                glDisable(GL_CULL_FACE);
            }
            glBindVertexArray(it.mesh->vao);
            ++stats.meshesDrawn;
        }
        if (it.mesh->indexed)
            glDrawElements(GL_TRIANGLES, piece.count, GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(std::size_t(piece.first) * sizeof(std::uint32_t)));
        else
            glDrawArrays(GL_TRIANGLES, piece.first, piece.count);
    }
    glDisable(GL_CULL_FACE);
}

void Renderer::Impl::clearView(const RenderSettings& rs, const Camera& cam) {
    glm::vec3 clear = rs.skybox.empty() ? glm::vec3(cam.clearColor) : glm::vec3(0.f);
    if (adjustInScene) clear = inScene.adjusted(clear);  // no shader draws the cleared background
    glClearColor(clear.r, clear.g, clear.b, 1.f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Renderer::Impl::drawSky(const glm::mat4& viewProj, const RenderSettings& rs) {
    if (rs.skybox.empty()) return;
    if (!rs.useSkyParameters && !knownSky(rs.skybox) && warnedSkies.insert(rs.skybox).second)
        logWarn("renderer: no sky is called \"" + rs.skybox + "\"; the day sky is drawn");
    SkyLook s = skyLook(rs.skybox);
    float clouds = 0.f;
    glm::vec3 cloudColor(1.f);
    const SkyParameters* silhouette = nullptr;
    if (rs.useSkyParameters) {
        if (rs.skyParameters.silhouette > 0) silhouette = &rs.skyParameters;
        const SkyParameters& p = rs.skyParameters;
        s = {p.zenith, p.horizon, p.ground, p.sunColor, p.sunSizeRad, p.stars};
        clouds = std::clamp(p.clouds, 0.f, 1.f);
        cloudColor = p.cloudColor;
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    gl::Program* program = skyProgram((s.sunSize > 0.f ? 1u : 0u) | (s.stars > 0.f ? 2u : 0u) | (rs.fog ? 4u : 0u) |
                                      (adjustInScene ? 8u : 0u) | (clouds > 0.f ? 16u : 0u) |
                                      (silhouette ? 32u : 0u));
    if (!program) return;
    gl::Program& sky = *program;
    sky.use();
    if (adjustInScene) setAdjust(sky);
    sky.set("uInvViewProj", glm::inverse(viewProj));
    sky.set("uZenith", s.zenith);
    sky.set("uHorizon", s.horizon);
    sky.set("uGround", s.ground);
    sky.set("uSunDir", sunDir);
    sky.set("uSunColor", s.sunColor);
    sky.set("uSunSize", s.sunSize);
    sky.set("uStars", s.stars);
    sky.set("uFogColor", glm::vec3(rs.fogColor));
    if (clouds > 0.f) {
        sky.set("uClouds", clouds);
        sky.set("uCloudColor", cloudColor);
    }
    if (silhouette) {
        sky.set("uSilStyle", float(silhouette->silhouette));
        sky.set("uSilColor", silhouette->silhouetteColor);
        sky.set("uSilHeight", silhouette->silhouetteHeight);
        sky.set("uSilLights", silhouette->silhouetteLights);
    }
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
}

void Renderer::Impl::drawBlobs(const glm::mat4& viewProj) {
    const gl::GpuMesh* plane = meshes.builtin(MeshKind::Plane);
    if (!plane) return;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-2.f, -4.f);
    gl::Program& prog = blobProgram();
    prog.use();
    if (adjustInScene) setAdjust(prog);
    prog.set("uViewProj", viewProj);
    prog.set("uDarkness", 0.55f);
    glBindVertexArray(plane->vao);
    for (const BlobShadow* b : engine.findAll<BlobShadow>()) {
        const Object& o = b->object();
        if (!b->enabled() || !o.activeInHierarchy()) continue;
        const glm::vec3 centre = o.transformPoint(b->centerM);
        const glm::mat4 model = glm::translate(glm::mat4(1.f), centre) * glm::mat4_cast(o.rotation()) *
                                glm::scale(glm::mat4(1.f), glm::vec3(b->sizeM.x, 1.f, b->sizeM.y));
        prog.set("uModel", model);
        glDrawElements(GL_TRIANGLES, plane->count, GL_UNSIGNED_INT, nullptr);
        ++stats.blobShadows;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_TRUE);
}

void Renderer::Impl::drawParticles(const glm::mat4& viewProj, const glm::mat4& view, float dt, float share) {
    particleWorld.step(emitters, dt, share, emitterColors);
    instances.clear();
    particleWorld.gather(instances);
    if (instances.empty()) return;
    // Far to near, so the soft edges blend right.
    const glm::vec3 fwd(-view[0][2], -view[1][2], -view[2][2]);
    std::stable_sort(instances.begin(), instances.end(), [&](const auto& a, const auto& b) {
        return glm::dot(glm::vec3(a.positionSize), fwd) > glm::dot(glm::vec3(b.positionSize), fwd);
    });
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo);
    const std::size_t bytes = instances.size() * sizeof(gl::ParticleInstance);
    if (instances.size() > particleCapacity) {
        particleCapacity = std::max<std::size_t>(instances.size(), 256) * 2;
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(particleCapacity * sizeof(gl::ParticleInstance)), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), instances.data());
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl::Program& prog = particleProgram();
    prog.use();
    if (adjustInScene) setAdjust(prog);
    prog.set("uViewProj", viewProj);
    prog.set("uCamRight", glm::vec3(view[0][0], view[1][0], view[2][0]));
    prog.set("uCamUp", glm::vec3(view[0][1], view[1][1], view[2][1]));
    glBindVertexArray(particleVao);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(instances.size()));
    glDepthMask(GL_TRUE);
    stats.particles = int(instances.size());
}

void Renderer::Impl::drawMinimap(Renderer& owner) {
    if (!owner.drawMinimap) return;
    const MinimapWidget* widget = nullptr;
    for (const MinimapWidget* w : engine.findAll<MinimapWidget>())
        if (w->enabled() && w->target()) {
            widget = w;
            break;
        }
    if (!widget) return;
    const glm::ivec2 screen = window.drawableSize();
    glm::vec4 rect(widget->screenRect.x * float(screen.x), widget->screenRect.y * float(screen.y),
                   widget->screenRect.z * float(screen.x), widget->screenRect.w * float(screen.y));
    if (auto r = screenRect(widget->object(), glm::vec2(screen)))
        rect = glm::vec4(r->min.x, r->min.y, r->size.x, r->size.y);
    // The target's own marker is the arrow at the centre, not a dot.
    const Object* targetMarker = nullptr;
    for (const Object* o = widget->target(); o; o = o->parent())
        if (markerSet.count(o)) targetMarker = o;
    std::vector<glm::vec3> others;
    for (const Object* m : markers)
        if (m != targetMarker && m != widget->target()) others.push_back(m->position());
    minimap.draw(*widget, rect, screen, mapMeshes, others, emptyVao);
    stats.minimap = true;
}

void Renderer::Impl::frameEarly() {
    plan = Plan{};
    plan.frame = engine.time().frameCount();
    plan.ready = true;
    const glm::ivec2 out = window.drawableSize();
    const RenderSettings& rs = engine.system<RenderSettings>() ? *engine.system<RenderSettings>() : defaultSettings();
    const QualitySettings* qs = engine.system<QualitySettings>();
    const QualityProfile q = qualityProfile(qs ? qs->level() : QualitySettings::kLevels - 1);
    stats = Stats{};
    stats.shadows = q.shadows;

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, out.x, out.y);
    glDisable(GL_SCISSOR_TEST);
    Camera* cam = activeCamera(engine);
    if (!cam || out.x <= 0 || out.y <= 0) {
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        meshes.collect(engine.time().frameCount());
        plan.blank = true;
        return;
    }

    // The camera's share of the window, in GL's bottom-up pixels.
    const glm::vec4 v = glm::clamp(cam->viewport, glm::vec4(0.f), glm::vec4(1.f));
    const int vx = int(std::lround(v.x * float(out.x)));
    const int vw = std::max(1, int(std::lround(std::min(v.z, 1.f - v.x) * float(out.x))));
    const int vyTop = int(std::lround(v.y * float(out.y)));
    const int vh = std::max(1, int(std::lround(std::min(v.w, 1.f - v.y) * float(out.y))));
    const glm::ivec4 viewport(vx, out.y - vyTop - vh, vw, vh);
    const float aspect = float(vw) / float(vh);
    if (viewport != glm::ivec4(0, 0, out.x, out.y)) {
        // Around a camera drawing into part of the window: black.
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Projection with the quality's view distance (the camera is not touched).
    const float nearClip = std::max(cam->nearClip, 1e-3f);
    const float farClip = std::max(nearClip + 0.01f, cam->farClip * q.viewDistanceShare);
    glm::mat4 proj;
    if (cam->orthographic) {
        const float h = std::max(cam->orthographicHalfHeight, 1e-4f);
        proj = glm::orthoRH_NO(-h * aspect, h * aspect, -h, h, nearClip, farClip);
    } else {
        proj = glm::perspectiveRH_NO(glm::radians(std::clamp(cam->fieldOfViewDeg, 1.f, 179.f)), aspect, nearClip,
                                     farClip);
    }
    const glm::mat4 view = cam->viewMatrix();
    const glm::mat4 viewProj = proj * view;
    const glm::vec3 camPos = cam->object().position();

    gl::FilterSettings filters = gl::gatherFilters(*cam, engine.time().time(), aspect);
    // The boost colour filter on its own is drawn by the scene's shaders
    // (kSceneAdjust): a filter pass would have the software rasteriser finish
    // the whole frame before it could read it back, a wait of a few
    // milliseconds that nothing else overlaps.
    adjustInScene = filters.onlyAdjust() && q.resolutionScale >= 0.999f;
    inScene = gl::FilterSettings{};
    if (adjustInScene) {
        inScene = filters;
        filters.adjustBlend = 0.f;
    }
    const bool offscreen = filters.any() || q.resolutionScale < 0.999f;
    const glm::ivec2 sceneSize = offscreen ? glm::max(glm::ivec2(glm::round(glm::vec2(vw, vh) * q.resolutionScale)),
                                                      glm::ivec2(1))
                                           : glm::ivec2(vw, vh);
    stats.sceneSize = sceneSize;
    stats.filtered = offscreen;

    collect(viewProj, view, *cam);

    const bool shadowMap = q.shadows == ShadowMode::Map && q.shadowMapSize > 0;
    glm::mat4 lightViewProj(1.f);
    if (shadowMap) {
        lightViewProj = shadowMatrix(*cam, sunDir, q.shadowMapSize);
        shadowPass(lightViewProj, q.shadowMapSize);
    }
    plan.viewport = viewport;
    plan.rs = &rs;
    plan.q = q;
    plan.cam = cam;
    plan.view = view;
    plan.viewProj = viewProj;
    plan.camPos = camPos;
    plan.filters = filters;
    plan.offscreen = offscreen;
    plan.sceneSize = sceneSize;
    plan.shadowMap = shadowMap;
    plan.lightViewProj = lightViewProj;
}

void Renderer::Impl::frameMain(Renderer& owner) {
    plan.ready = false;
    if (plan.blank) return;
    const glm::ivec4 viewport = plan.viewport;
    const RenderSettings& rs = *plan.rs;
    const QualityProfile q = plan.q;
    Camera* cam = plan.cam;
    const glm::mat4 view = plan.view, viewProj = plan.viewProj, lightViewProj = plan.lightViewProj;
    const glm::vec3 camPos = plan.camPos;
    const gl::FilterSettings& filters = plan.filters;
    const bool offscreen = plan.offscreen, shadowMap = plan.shadowMap;
    const glm::ivec2 sceneSize = plan.sceneSize;

    if (offscreen) {
        if (!scene.ensure(sceneSize, true, true)) return;
        scene.bind();
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(viewport.x, viewport.y, viewport.z, viewport.w);
        glEnable(GL_SCISSOR_TEST);
        glScissor(viewport.x, viewport.y, viewport.z, viewport.w);
    }
    clearView(rs, *cam);
    glDisable(GL_SCISSOR_TEST);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    setFrameUniforms(viewProj, view, camPos, rs, owner.fogMode, shadowMap && shadow.depth, lightViewProj);
    // Near to far, so hidden pixels fail the depth test before shading.
    viewEye = camPos;
    viewForward = cam->object().forward();
    drawItems(opaque, true);
    drawSky(viewProj, rs);
    if (q.shadows == ShadowMode::Blob) drawBlobs(viewProj);

    std::stable_sort(transparent.begin(), transparent.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.viewDepth > b.viewDepth; });
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    setFrameUniforms(viewProj, view, camPos, rs, owner.fogMode, shadowMap && shadow.depth, lightViewProj);
    drawItems(transparent, false);
    glDepthMask(GL_TRUE);

    drawParticles(viewProj, view, engine.time().deltaTime(), q.particleShare);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);

    if (offscreen) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        post.run(scene, viewport, filters, emptyVao);
    }
    drawMinimap(owner);

    meshes.collect(engine.time().frameCount());
    stats.cachedMeshes = meshes.customCount();
}

// ---- Renderer ------------------------------------------------------------------

Renderer::Renderer(Engine& engine, Window& window) : impl_(std::make_unique<Impl>(engine, window)) {
    if (!window.makeCurrent()) {
        impl_->error = "the window has no drawing context";
        logError("renderer: " + impl_->error);
        return;
    }
    impl_->ready = impl_->build();
    const std::string& gpu = window.glRenderer();
    impl_->textures.setAnisotropic(gpu.find("llvmpipe") == std::string::npos &&
                                   gpu.find("softpipe") == std::string::npos);
}

Renderer::~Renderer() { impl_->release(); }

bool Renderer::ready() const { return impl_->ready; }
const std::string& Renderer::error() const { return impl_->error; }
const Renderer::Stats& Renderer::stats() const { return impl_->stats; }

void Renderer::onSceneUnload() { impl_->particleWorld.clear(); }

void Renderer::onDrawEarly() {
    if (!drawing || !impl_->ready || impl_->life.expired() || !impl_->window.makeCurrent()) return;
    impl_->frameEarly();
}

void Renderer::onDraw() {
    if (!drawing || !impl_->ready || impl_->life.expired() || !impl_->window.makeCurrent()) return;
    Impl::Plan& plan = impl_->plan;
    if (!plan.ready || plan.frame != impl_->engine.time().frameCount()) impl_->frameEarly();
    impl_->frameMain(*this);
    // Leave plain state for whoever draws next (the interface).
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const glm::ivec2 out = impl_->window.drawableSize();
    glViewport(0, 0, out.x, out.y);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CCW);
    glUseProgram(0);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE0);
}

}  // namespace nr
