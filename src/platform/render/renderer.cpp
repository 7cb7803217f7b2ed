// The renderer's frame: collecting what to draw, the shadow map, the 3D view
// (sky, meshes, blobs, transparent meshes, particles), then the filters and
// the minimap. Passes with their own shaders live in internal/.
#include "platform/render/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <glm/gtc/matrix_transform.hpp>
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
#include "platform/render/internal/shaders.h"
#include "platform/render/internal/shadow_ahead.h"
#include "platform/render/internal/sky_cache.h"
#include "platform/render/internal/textures.h"
#include "platform/services/camera.h"
#include "platform/services/minimap_widget.h"
#include "platform/ui/layout.h"
#include "platform/window/window.h"

namespace nr {

namespace {

// ---- shaders -----------------------------------------------------------------

using shaders::kBlobFragment;
using shaders::kBlobVertex;
using shaders::kDepthFragment;
using shaders::kDepthVertex;
using shaders::kLitFragment;
using shaders::kLitVertex;
using shaders::kParticleFragment;
using shaders::kParticleVertex;
using shaders::kSceneAdjust;
using shaders::kSkyCommon;
using shaders::kSkyFragment;
using shaders::kSkyTableFragment;
using shaders::kSkyVertex;

// ---- skies -------------------------------------------------------------------

struct SkyLook {
    glm::vec3 zenith, horizon, ground, sunColor;
    float sunSize;  // radians, 0 = no sun disc
    float stars;
};

SkyLook skyLook(const std::string& name) {
    if (name == "dusk" || name == "sunset")
        return {{0.16f, 0.2f, 0.42f},
                {1.f, 0.58f, 0.32f},
                {0.32f, 0.24f, 0.2f},
                {1.f, 0.7f, 0.4f},
                0.05f,
                0.f};
    if (name == "night")
        return {{0.01f, 0.01f, 0.035f},
                {0.1f, 0.07f, 0.2f},
                {0.03f, 0.03f, 0.05f},
                {0.6f, 0.65f, 0.8f},
                0.025f,
                0.9f};
    if (name == "snow" || name == "overcast")
        return {{0.66f, 0.72f, 0.8f},
                {0.9f, 0.92f, 0.95f},
                {0.75f, 0.77f, 0.8f},
                {0.4f, 0.4f, 0.4f},
                0.f,
                0.f};
    // "day" and names we do not know.
    return {{0.22f, 0.45f, 0.85f},
            {0.72f, 0.83f, 0.95f},
            {0.36f, 0.36f, 0.38f},
            {1.f, 0.95f, 0.85f},
            0.035f,
            0.f};
}

bool knownSky(const std::string& name) {
    return name == "day" || name == "dusk" || name == "sunset" || name == "night" ||
           name == "snow" || name == "overcast";
}

// ---- frame data ----------------------------------------------------------------

struct DrawItem {
    const void* source = nullptr;  // the mesh renderer it comes from
    const gl::GpuMesh* mesh = nullptr;
    glm::mat4 model{1.f};
    glm::vec4 color{1.f};
    const gl::Texture* texture = nullptr;
    glm::vec2 uvScale{1.f}, uvOffset{0.f};
    float emission = 0.f;
    float gloss = 0.f;      // "_Glossiness"
    bool closed = false;    // inside never shows: back faces culled
    bool twoSided = false;  // lit from whichever side faces the camera
    bool castShadow = false;
    bool flat = false;      // a built-in plane or ground (drawnUnderAll): drawn after the rest
    bool builtin = false;   // a built-in shape (lives as long as the renderer)
    float viewDepth = 0.f;  // distance along the view, for sorting transparent ones
    glm::vec3 center{0.f};  // world bounding sphere
    float radius = 0.f;
    float drawDistance = 0.f;      // chunks farther than this are skipped; 0: none
    mutable bool counted = false;  // in Stats::meshesDrawn this pass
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
        out[std::size_t(i)] = {glm::vec3(raw[i]) / std::max(len, 1e-12f),
                               raw[i].w / std::max(len, 1e-12f)};
    }
    return out;
}

bool sphereVisible(const std::array<Plane, 6>& planes, glm::vec3 c, float r) {
    for (const Plane& p : planes)
        if (glm::dot(p.n, c) + p.d < -r) return false;
    return true;
}

float maxScale(const glm::mat4& m) {
    return std::max(
        {glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))});
}

// Draws the chunks of a mesh that the planes can see (all of it without
// planes), runs of visible chunks in one call. Returns the triangles drawn.
long drawMesh(const gl::GpuMesh& mesh, const glm::mat4& model, const std::array<Plane, 6>* planes) {
    glBindVertexArray(mesh.vao);
    long drawn = 0;
    auto draw = [&](GLsizei first, GLsizei count) {
        if (count <= 0) return;
        drawn += count / 3;
        if (mesh.indexed)
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(std::size_t(first) * sizeof(std::uint32_t)));
        else
            glDrawArrays(GL_TRIANGLES, first, count);
    };
    if (!planes || mesh.chunks.size() <= 1) {
        draw(0, mesh.count);
        return drawn;
    }
    const float scale = maxScale(model);
    GLsizei runFirst = 0, runCount = 0;
    for (const gl::MeshChunk& c : mesh.chunks) {
        const glm::vec3 centre = glm::vec3(model * glm::vec4(c.center, 1.f));
        if (sphereVisible(*planes, centre, c.radius * scale)) {
            if (runCount == 0) runFirst = c.first;
            runCount = c.first + c.count - runFirst;
        } else {
            draw(runFirst, runCount);
            runCount = 0;
        }
    }
    draw(runFirst, runCount);
    return drawn;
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
    void frameEarly(Renderer& owner);
    void frameMain(Renderer& owner);
    void collect(const glm::mat4& viewProj, const glm::mat4& view, const Camera& cam);
    void pushItem(DrawItem item, bool transparent, const std::array<Plane, 6>& planes,
                  const glm::mat4& view);
    // The shadow map's box: centred ahead of the camera on the ground
    // (shadowFocus), its light matrix snapped to whole texels.
    glm::vec3 shadowFocus(const Camera& cam) const;
    glm::mat4 shadowMatrix(glm::vec3 focus, glm::vec3 toSun, int size) const;
    // Draws casters (opaque's shadow casters, or their poses a frame ahead)
    // into the slot's map; drawn, when given, gets what was drawn, by key.
    struct ShadowSlot;
    void shadowPass(ShadowSlot& slot, const std::vector<DrawItem>& casters,
                    const glm::mat4& lightViewProj, int size, std::vector<gl::CasterPose>* drawn);
    // The frame's shadow map: the one the frame before drew for it where it
    // still shows this frame's casters (no wait for the rasteriser), else
    // one drawn now; then the next frame's. Returns the light matrix.
    glm::mat4 shadowMaps(Renderer& owner, const Camera& cam, int size, glm::ivec2 out);
    bool slotShowsNow(const ShadowSlot& slot, const Camera& cam, glm::vec3 focus, int size);
    // What every lit program takes once per pass, the first time it is used.
    struct FrameUniforms {
        glm::mat4 viewProj{1.f}, view{1.f}, lightViewProj{1.f};
        glm::vec3 camPos{0.f};
        const RenderSettings* rs = nullptr;
        FogMode fogMode = FogMode::ExponentialSquared;
        float glowInAlpha = 0.f;  // the lit shader's uGlowInAlpha this pass
    };
    FrameUniforms frameUniforms;
    // The scene target's alpha carries what glows, for the bloom: the opaque
    // pass writes each pixel's emission, the blended passes lay theirs over
    // it by coverage (lamps and sparks add, the rest covers), the sky and the
    // cleared background none. Only while drawing into that target: a
    // window's own alpha is never written.
    bool glowInAlpha = false, opaquePass = false;
    std::uint64_t litPass = 0;
    std::uint64_t litSetIn[64] = {};  // per lit variant: the pass it has this pass's uniforms for
    void useLit(int variant);
    void setFrameUniforms(const glm::mat4& viewProj, const glm::mat4& view, glm::vec3 camPos,
                          const RenderSettings& rs, FogMode fogMode, bool shadowOn,
                          const glm::mat4& lightViewProj);
    // nearFirst: the opaque pass, sorted near to far by chunk; otherwise in
    // the order given (transparent, far to near).
    void drawItems(const std::vector<DrawItem>& items, bool nearFirst);
    // drawItems' steps, in order.
    struct Piece;
    struct PassState {  // what the pass has set so far, to skip repeats
        gl::Program* current = nullptr;
        const DrawItem* set = nullptr;
        GLuint boundTex = 0;
    };
    void gatherPieces(const std::vector<DrawItem>& items, bool nearFirst);
    void sortAndJoinPieces(GLuint white);
    void groupInstances(bool nearFirst, GLuint white);
    void drawPieces(GLuint white);
    void drawGroup(const DrawItem& it, PassState& state);
    void drawPiece(const Piece& piece, GLuint white, PassState& state);
    void setItemState(gl::Program& p, const DrawItem& it, bool textured, PassState& state);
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

    // The lit program by kLitShadowed | kLitTextured | kLitInstanced |
    // kLitAdjusted | kLitGlossy | kLitSpots (the instanced ones untextured and
    // without gloss only); this pass's shadow half. kLitSpots (per-pixel spot
    // lights) is built the first time a frame has spot lights to draw.
    static constexpr int kLitShadowed = 1, kLitTextured = 2, kLitInstanced = 4, kLitAdjusted = 8,
                         kLitGlossy = 16, kLitSpots = 32, kLitVariants = 64;
    static_assert(sizeof(litSetIn) / sizeof(litSetIn[0]) == kLitVariants);
    gl::Program lit[kLitVariants];
    int litShadow = 0;  // kLitShadowed, kLitAdjusted and kLitSpots as this frame draws
    std::string litDefines(int variant) const;
    bool buildLit(int variant, std::string* why);
    // This frame's spot lights, the nearest to the camera, at most the
    // quality's number.
    struct Spot {
        glm::vec4 posRange, dirCos, colorSoft;
    };
    std::vector<Spot> spots;
    int spotBudget = 0;
    float spotReach = 0.f;     // metres along the view past which no spot light reaches
    bool spotsBroken = false;  // the spot-lit shader did not build: none drawn
    void gatherSpots(const std::vector<const Light*>& found, glm::vec3 camPos,
                     glm::vec3 camForward);
    void setSpotUniforms(gl::Program& p) const;
    // The heat haze over hot ground (RenderSettings::heatShimmer) where the
    // quality draws it.
    void addHeatShimmer(gl::FilterSettings& f, const RenderSettings& rs, const QualityProfile& q,
                        const Camera& cam, const glm::mat4& viewProj, glm::vec3 camPos) const;
    gl::Program depth, depthInstanced, particles, blob;
    gl::Program particlesAdjusted, blobAdjusted;  // with the boost colour filter
    // The boost colour filter the scene's shaders apply this frame (when
    // adjustInScene), else none.
    gl::FilterSettings inScene;
    bool adjustInScene = false;
    void setAdjust(gl::Program& p) const {
        p.set("uAdjBlend", inScene.adjustBlend);
        p.set("uAdjTint", inScene.adjustTint);
        p.set("uAdjParams", glm::vec3(inScene.adjustBrightness, inScene.adjustContrast,
                                      inScene.adjustSaturation));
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
        std::uint64_t serial = 0;  // the GpuMesh upload the vertex array reads
    };
    using SlotKey = std::pair<const gl::GpuMesh*, int>;
    std::map<SlotKey, InstanceSlot> slots;
    void releaseSlots() {
        for (auto& kv : slots) {
            glDeleteBuffers(1, &kv.second.vbo);
            glDeleteVertexArrays(1, &kv.second.vao);
        }
        slots.clear();
    }
    InstanceSlot& instanceSlot(const gl::GpuMesh& mesh, int way);
    void drawInstanced(const gl::GpuMesh& mesh, GLsizei count);
    std::map<SlotKey, std::vector<const DrawItem*>> groups;
    std::vector<int> pieceGroup;  // per piece: its group's index, or -1
    std::vector<Instance> instanceData;
    std::vector<glm::mat4> casterData;
    // The sky's programs by kSky* bits (and the silhouette's style times
    // kSkySilhouette); the sky baked into a map of the directions.
    static constexpr unsigned kSkySun = 1, kSkyStars = 2, kSkyFog = 4, kSkyAdjust = 8,
                              kSkyClouds = 16, kSkySilhouette = 32, kSkyBake = 128, kSkyBaked = 256,
                              kSkyTable = 512;
    std::map<unsigned, std::unique_ptr<gl::Program>> skies;
    gl::Program* skyProgram(unsigned features);
    gl::SkyCache skyCache;
    void setSkyUniforms(gl::Program& p, const gl::SkyBakeKey& k, const SkyParameters* silhouette);
    gl::PostPasses post;
    gl::MinimapPass minimap;
    gl::MeshCache meshes;
    gl::TextureLibrary textures;
    gl::ParticleWorld particleWorld;
    float undrawnS = 0.f;  // scaled time of the frames not drawn since the last (catchUpParticles)
    gl::Target scene;
    // Two shadow maps used in turn: each frame samples the one drawn for it
    // a frame before (its rasterising long done) and draws the next frame's.
    struct ShadowSlot {
        gl::Target target;
        glm::mat4 lightViewProj{1.f};
        std::int64_t forFrame = -1;  // the frame it shows
        int size = 0;
        const Camera* cam = nullptr;
        glm::vec3 focus{0.f}, toSun{0.f};
        std::vector<gl::CasterPose> casters;  // as drawn, by key
    };
    ShadowSlot shadowSlots[2];
    int sampledSlot = -1;  // this frame's, or -1
    gl::CasterMotion casterMotion;
    std::vector<gl::CasterPose> castersNow, castersInBox;
    std::vector<DrawItem> castersAhead;
    std::int64_t shadowFrame = -1;  // the last frame shadowMaps ran for
    double shadowFixedTime = 0.0;
    glm::vec3 shadowLastFocus{0.f};
    const Camera* shadowLastCam = nullptr;
    glm::ivec2 shadowLastOut{0};
    void forgetShadowMaps() {
        for (ShadowSlot& s : shadowSlots) {
            s.forFrame = -1;
            s.casters.clear();
        }
        casterMotion.clear();
        shadowFrame = -1;
        shadowLastCam = nullptr;
    }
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
        // Some of it may lie in the shadow map's box: drawn with the shadow
        // lookup (elsewhere it would find no shadow, per pixel, for nothing).
        bool shadowed = true;
        // Some of it may lie within a spot light's reach: drawn with the
        // spot lights (the dearest lighting; most of a night scene is
        // beyond every headlight's range).
        bool spotLit = true;
    };
    std::array<Plane, 6> shadowBox{};
    bool shadowBoxOn = false;
    bool inShadowBox(glm::vec3 centre, float radius) const {
        return !shadowBoxOn || sphereVisible(shadowBox, centre, radius);
    }
    bool inSpotReach(glm::vec3 centre, float radius) const {
        for (const Spot& sp : spots) {
            const glm::vec3 off = centre - glm::vec3(sp.posRange);
            const float reach = 1.f / sp.posRange.w + radius;  // w holds 1 / range
            if (glm::dot(off, off) <= reach * reach) return true;
        }
        return false;
    }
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
    for (int v = 0; v < kLitSpots && ok; ++v) {
        if ((v & kLitInstanced) && (v & (kLitTextured | kLitGlossy))) continue;
        ok = buildLit(v, &why);
    }
    ok = ok && depth.build("shadow depth", kDepthVertex, kDepthFragment, &why) &&
         depthInstanced.build("shadow depth", kDepthVertex, kDepthFragment, "#define INSTANCED 1\n",
                              &why) &&
         skyCheck.build("sky", kSkyVertex, kSkyFragment,
                        "#define SUN 1\n#define STARS 1\n#define FOG 1\n" + adjusted + kSkyCommon,
                        &why) &&
         particles.build("particles", kParticleVertex, kParticleFragment, kSceneAdjust, &why) &&
         particlesAdjusted.build("particles", kParticleVertex, kParticleFragment, adjusted, &why) &&
         blob.build("blob shadows", kBlobVertex, kBlobFragment, kSceneAdjust, &why) &&
         blobAdjusted.build("blob shadows", kBlobVertex, kBlobFragment, adjusted, &why) &&
         post.build(&why) && minimap.build(&why);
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
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(sizeof(glm::vec4)));
    glVertexAttribDivisor(1, 1);
    glBindVertexArray(0);
    return true;
}

std::string Renderer::Impl::litDefines(int v) const {
    std::string defs;
    if (v & kLitShadowed) defs += "#define SHADOWS 1\n";
    if (v & kLitTextured) defs += "#define TEXTURED 1\n";
    if (v & kLitInstanced) defs += "#define INSTANCED 1\n";
    if (v & kLitGlossy) defs += "#define GLOSSY 1\n";
    if (v & kLitSpots) defs += "#define SPOTS 1\n";
    defs += (v & kLitAdjusted) ? std::string("#define ADJUST 1\n") + kSceneAdjust
                               : std::string(kSceneAdjust);
    return defs;
}

bool Renderer::Impl::buildLit(int v, std::string* why) {
    return lit[v].build("lit", kLitVertex, kLitFragment, litDefines(v), why);
}

void Renderer::Impl::gatherSpots(const std::vector<const Light*>& found, glm::vec3 camPos,
                                 glm::vec3 camForward) {
    spots.clear();
    spotReach = 0.f;
    if (spotBudget <= 0) return;
    std::vector<std::pair<float, const Light*>> near;
    for (const Light* l : found) near.emplace_back(glm::length(l->object().position() - camPos), l);
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [distance, l] : near) {
        if (int(spots.size()) >= std::min(spotBudget, 4)) break;
        const float outer = glm::radians(std::clamp(l->spotAngleDeg, 1.f, 179.f)) * 0.5f;
        const float inner = std::min(
            glm::radians(std::clamp(l->innerSpotAngleDeg, 0.f, 179.f)) * 0.5f, outer * 0.98f);
        const float cosOuter = std::cos(outer), cosInner = std::cos(inner);
        spots.push_back({glm::vec4(l->object().position(), 1.f / std::max(l->range, 0.01f)),
                         glm::vec4(l->object().forward(), cosOuter),
                         glm::vec4(glm::vec3(l->color) * l->intensity,
                                   1.f / std::max(cosInner - cosOuter, 1e-4f))});
        spotReach = std::max(spotReach, glm::dot(l->object().position() - camPos, camForward) +
                                            std::max(l->range, 0.01f));
    }
}

void Renderer::Impl::setSpotUniforms(gl::Program& p) const {
    p.set("uSpotCount", int(spots.size()));
    p.set("uSpotReach", spotReach);
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const std::string k = "[" + std::to_string(i) + "]";
        p.set(("uSpotPosRange" + k).c_str(), spots[i].posRange);
        p.set(("uSpotDirCos" + k).c_str(), spots[i].dirCos);
        p.set(("uSpotColorSoft" + k).c_str(), spots[i].colorSoft);
    }
}

void Renderer::Impl::addHeatShimmer(gl::FilterSettings& f, const RenderSettings& rs,
                                    const QualityProfile& q, const Camera& cam,
                                    const glm::mat4& viewProj, glm::vec3 camPos) const {
    if (!q.heatShimmer || !(rs.heatShimmer > 0.f) || cam.orthographic) return;
    // Where the horizon crosses the picture: a point far ahead, level with the eye.
    glm::vec3 ahead = cam.object().forward();
    ahead.y = 0.f;
    if (glm::dot(ahead, ahead) < 1e-6f) return;  // looking straight up or down
    const glm::vec4 clip = viewProj * glm::vec4(camPos + glm::normalize(ahead) * 1000.f, 1.f);
    if (clip.w <= 1e-4f) return;
    const float horizon = clip.y / clip.w * 0.5f + 0.5f;
    if (horizon < 0.f || horizon > 1.3f) return;  // no ground below it in view
    f.shimmer = std::min(rs.heatShimmer, 1.f);
    f.shimmerHorizon = horizon;
    f.shimmerTime = float(std::fmod(engine.time().time(), 3600.0));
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
        releaseSlots();
        for (auto& kv : skies)
            if (kv.second) kv.second->release();
        skyCache.release();
        for (gl::Program* p : {&particles, &blob, &particlesAdjusted, &blobAdjusted}) p->release();
        scene.release();
        for (ShadowSlot& s : shadowSlots) s.target.release();
        if (particleVbo) glDeleteBuffers(1, &particleVbo);
        if (particleVao) glDeleteVertexArrays(1, &particleVao);
        if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
    } else {
        for (gl::Program& p : lit) p.forget();
        for (gl::Program* p :
             {&depth, &depthInstanced, &particles, &blob, &particlesAdjusted, &blobAdjusted})
            p->forget();
        for (auto& kv : skies)
            if (kv.second) kv.second->forget();
        skyCache.release(false);
        scene.forget();
        for (ShadowSlot& s : shadowSlots) s.target.forget();
    }
    particleVbo = particleVao = emptyVao = 0;
    skies.clear();
    slots.clear();
}

Renderer::Impl::InstanceSlot& Renderer::Impl::instanceSlot(const gl::GpuMesh& mesh, int way) {
    InstanceSlot& s = slots[{&mesh, way}];
    if (s.vao && s.serial == mesh.serial) return s;
    // A custom mesh uploaded anew at a freed one's address: a new array.
    if (s.vao) glDeleteVertexArrays(1, &s.vao);
    s.serial = mesh.serial;
    glGenVertexArrays(1, &s.vao);
    if (!s.vbo) glGenBuffers(1, &s.vbo);
    glBindVertexArray(s.vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
    gl::setMeshVertexLayout();
    if (mesh.indexed) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ibo);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    auto attrib = [](GLuint loc, GLint size, GLsizei stride, std::size_t offset) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, size, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offset));
        glVertexAttribDivisor(loc, 1);
    };
    if (way == 0) {
        // The shadow pass: the pose alone.
        for (GLuint c = 0; c < 4; ++c) attrib(3 + c, 4, sizeof(glm::mat4), c * sizeof(glm::vec4));
    } else {
        const GLsizei is = sizeof(Instance);
        for (GLuint c = 0; c < 4; ++c)
            attrib(3 + c, 4, is, offsetof(Instance, model) + c * sizeof(glm::vec4));
        for (GLuint c = 0; c < 3; ++c)
            attrib(7 + c, 3, is, offsetof(Instance, normal) + c * sizeof(glm::vec3));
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
    if (features & kSkySun) defs += "#define SUN 1\n";
    if (features & kSkyStars) defs += "#define STARS 1\n";
    if (features & kSkyFog) defs += "#define FOG 1\n";
    if (features & kSkyAdjust) defs += "#define ADJUST 1\n";
    if (features & kSkyClouds) defs += "#define CLOUDS 1\n";
    if (const unsigned style = features / kSkySilhouette & 3u)
        defs += "#define SILHOUETTE " + std::to_string(style) + "\n";
    if (features & kSkyBake) defs += "#define BAKE 1\n";
    if (features & kSkyBaked) defs += "#define BAKED 1\n";
    defs += kSceneAdjust;
    defs += kSkyCommon;
    auto p = std::make_unique<gl::Program>();
    std::string why;
    if (!p->build("sky", kSkyVertex, (features & kSkyTable) ? kSkyTableFragment : kSkyFragment,
                  defs, &why)) {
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
        it.source = mr;
        it.mesh = mr->kind == MeshKind::Custom ? meshes.custom(mr->mesh, frameNo)
                                               : meshes.builtin(mr->kind);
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
        // Custom meshes say themselves whether their backs ever show.
        it.closed = mr->kind == MeshKind::Custom ? mr->mesh->closed : builtinMeshIsClosed(mr->kind);
        it.twoSided = !it.closed;
        it.flat = mr->kind == MeshKind::Plane || mr->drawnUnderAll;
        it.builtin = mr->kind != MeshKind::Custom;
        // A flat plane (the ground) only ever shadows what is under it.
        it.castShadow = mr->castShadows && mr->kind != MeshKind::Plane;
        it.drawDistance = std::max(0.f, mr->drawDistanceM);
        const bool isTransparent = it.color.a < 0.999f || tex.emissive;
        if (mr->kind == MeshKind::Custom && mr->onMinimap && !isTransparent &&
            !underMarker(&mr->object())) {
            const glm::vec3 c = glm::vec3(it.color) * 0.6f + 0.35f;
            mapMeshes.push_back({it.mesh, it.model, glm::vec4(glm::min(c, glm::vec3(1.f)), 1.f)});
        }
        pushItem(it, isTransparent, planes, view);
    }
    // Lights: the brightest sun, and the point lights nearest the camera.
    const Light* sun = nullptr;
    std::vector<std::pair<float, const Light*>> points;
    std::vector<const Light*> spotsFound;
    const glm::vec3 camPos = cam.object().position();
    for (const Light* l : engine.findAll<Light>()) {
        if (!l->enabled() || l->intensity <= 0.f) continue;
        if (l->type == Light::Type::Directional) {
            if (!sun || l->intensity > sun->intensity) sun = l;
        } else if (l->type == Light::Type::Spot) {
            if (l->object().activeInHierarchy()) spotsFound.push_back(l);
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
        pointLights.emplace_back(glm::vec4(l->object().position(), l->range),
                                 glm::vec3(l->color) * l->intensity);
    }
    gatherSpots(spotsFound, camPos, cam.object().forward());

    for (ParticleSystem* ps : engine.findAll<ParticleSystem>()) {
        if (!ps->enabled()) continue;
        emitters.push_back(ps);
        const MeshRenderer* mr = ps->component<MeshRenderer>();
        emitterColors.push_back(mr && mr->material(0) ? materialColor(mr->material(0))
                                                      : ps->startColor);
    }
}

namespace {

constexpr float kShadowRadiusM = 60.f;  // half the shadow map's box across
// How far the camera's box may lie from the one a map was drawn for, and a
// caster from where it was drawn (in the map's texels), for the map to be
// used a frame on.
constexpr float kShadowBoxSlackM = 2.f;
constexpr float kShadowCasterSlackTexels = 0.3f;

}  // namespace

glm::vec3 Renderer::Impl::shadowFocus(const Camera& cam) const {
    const Object& co = cam.object();
    glm::vec3 fwd = co.forward();
    fwd.y = 0.f;
    fwd = glm::dot(fwd, fwd) > 1e-6f ? glm::normalize(fwd) : glm::vec3(0.f, 0.f, 1.f);
    return co.position() + fwd * (kShadowRadiusM * 0.55f);
}

glm::mat4 Renderer::Impl::shadowMatrix(glm::vec3 focus, glm::vec3 toSun, int size) const {
    const float radius = kShadowRadiusM;
    const glm::vec3 up =
        std::abs(toSun.y) > 0.99f ? glm::vec3(0.f, 0.f, 1.f) : glm::vec3(0.f, 1.f, 0.f);
    const glm::mat4 v = glm::lookAtRH(focus + toSun * 300.f, focus, up);
    glm::mat4 m = glm::orthoRH_NO(-radius, radius, -radius, radius, 1.f, 700.f) * v;
    // Snap to whole texels so the shadows do not crawl as the camera moves
    // (and a map drawn for a box nearby samples the world as this one would).
    glm::vec4 o = m * glm::vec4(0.f, 0.f, 0.f, 1.f);
    const glm::vec2 texel = glm::vec2(o) * (float(size) * 0.5f);
    const glm::vec2 off = (glm::round(texel) - texel) * (2.f / float(size));
    return glm::translate(glm::mat4(1.f), glm::vec3(off, 0.f)) * m;
}

bool Renderer::Impl::slotShowsNow(const ShadowSlot& slot, const Camera& cam, glm::vec3 focus,
                                  int size) {
    if (slot.forFrame != plan.frame || slot.size != size || slot.cam != &cam ||
        slot.toSun != sunDir || !slot.target.depth ||
        glm::length(slot.focus - focus) > kShadowBoxSlackM)
        return false;
    const auto planes = frustumPlanes(slot.lightViewProj);
    castersInBox.clear();
    for (const DrawItem& it : opaque)
        if (it.castShadow && sphereVisible(planes, it.center, it.radius))
            castersInBox.push_back(
                {it.source, it.mesh, it.model, it.mesh->center, it.mesh->radius});
    std::sort(castersInBox.begin(), castersInBox.end(), gl::casterOrder);
    const float texel = 2.f * kShadowRadiusM / float(size);
    return gl::castersMatch(slot.casters, castersInBox, kShadowCasterSlackTexels * texel);
}

glm::mat4 Renderer::Impl::shadowMaps(Renderer& owner, const Camera& cam, int size, glm::ivec2 out) {
    const std::int64_t frame = plan.frame;
    const Time& time = engine.time();
    const glm::vec3 focus = shadowFocus(cam);
    // How every caster moves, from drawn frame to drawn frame.
    const bool goesOn = shadowFrame == frame - 1;
    const float stepS = time.fixedDeltaTime();
    const int stepsTaken =
        goesOn ? std::max(0, int(std::lround((time.fixedTime() - shadowFixedTime) / stepS))) : 0;
    castersNow.clear();
    for (const DrawItem& it : opaque)
        if (it.castShadow)
            castersNow.push_back({it.source, it.mesh, it.model, it.mesh->center, it.mesh->radius});
    casterMotion.observe(frame, stepsTaken, castersNow);

    // This frame's map: drawn a frame before where nothing says otherwise
    // (a picture kept, a screenshot, a new size, a cut, a caster come, gone
    // or not where it was foreseen); else drawn now, and waited for.
    sampledSlot = -1;
    const bool exact = owner.exactShadows || window.screenshotRequested() || out != shadowLastOut;
    for (int s = 0; s < 2 && !exact && sampledSlot < 0; ++s)
        if (slotShowsNow(shadowSlots[s], cam, focus, size)) sampledSlot = s;
    stats.shadowAhead = sampledSlot >= 0;
    if (sampledSlot < 0) {
        // Not the slot holding the next frame's (a picture drawn again).
        sampledSlot = shadowSlots[0].forFrame == frame + 1 ? 1 : 0;
        ShadowSlot& slot = shadowSlots[sampledSlot];
        slot.lightViewProj = shadowMatrix(focus, sunDir, size);
        shadowPass(slot, opaque, slot.lightViewProj, size, nullptr);
        slot.forFrame = -1;  // drawn for this frame, and used up by it
        slot.casters.clear();
    }

    // The next frame's map: what moves, where it will be then; the box
    // where the camera's will be.
    if (!owner.exactShadows) {
        glm::vec3 ahead = focus;
        if (goesOn && shadowLastCam == &cam && glm::length(focus - shadowLastFocus) < 10.f)
            ahead += focus - shadowLastFocus;
        const int steps =
            gl::stepsNextFrame(time.time(), time.fixedTime(), time.deltaTime(), stepS);
        castersAhead.clear();
        std::size_t k = 0;
        for (const DrawItem& it : opaque) {
            if (!it.castShadow) continue;
            DrawItem a = it;
            if (casterMotion.moving(k)) {
                a.model = casterMotion.predict(k, steps);
                a.center = glm::vec3(a.model * glm::vec4(a.mesh->center, 1.f));
            }
            castersAhead.push_back(a);
            ++k;
        }
        ShadowSlot& next = shadowSlots[1 - sampledSlot];
        next.lightViewProj = shadowMatrix(ahead, sunDir, size);
        shadowPass(next, castersAhead, next.lightViewProj, size, &next.casters);
        next.forFrame = frame + 1;
        next.size = size;
        next.cam = &cam;
        next.focus = ahead;
        next.toSun = sunDir;
    }
    shadowFrame = frame;
    shadowFixedTime = time.fixedTime();
    shadowLastFocus = focus;
    shadowLastCam = &cam;
    shadowLastOut = out;
    return shadowSlots[sampledSlot].lightViewProj;
}

void Renderer::Impl::shadowPass(ShadowSlot& slot, const std::vector<DrawItem>& casters,
                                const glm::mat4& lightViewProj, int size,
                                std::vector<gl::CasterPose>* drawn) {
    if (drawn) drawn->clear();
    if (!slot.target.ensure(glm::ivec2(size), false, true, true)) return;
    slot.target.bind();
    ++stats.shadowPasses;
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.f);
    const auto planes = frustumPlanes(lightViewProj);
    // Meshes of one part drawn more than once, each in one instanced call
    // (the order of depth-only draws does not change the map).
    groups.clear();
    for (const DrawItem& it : casters) {
        if (!it.castShadow || !sphereVisible(planes, it.center, it.radius)) continue;
        if (it.mesh->chunks.size() <= 1) groups[{it.mesh, 0}].push_back(&it);
        if (drawn)
            drawn->push_back({it.source, it.mesh, it.model, it.mesh->center, it.mesh->radius});
    }
    if (drawn) std::sort(drawn->begin(), drawn->end(), gl::casterOrder);
    depth.use();
    depth.set("uViewProj", lightViewProj);
    for (const DrawItem& it : casters) {
        if (!it.castShadow || !sphereVisible(planes, it.center, it.radius)) continue;
        if (it.mesh->chunks.size() <= 1 && groups[{it.mesh, 0}].size() > 1) continue;
        depth.set("uModel", it.model);
        stats.shadowTriangles += drawMesh(*it.mesh, it.model, &planes);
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
        InstanceSlot& inst = instanceSlot(*key.first, 0);
        glBindBuffer(GL_ARRAY_BUFFER, inst.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(casterData.size() * sizeof(glm::mat4)),
                     casterData.data(), GL_STREAM_DRAW);
        glBindVertexArray(inst.vao);
        drawInstanced(*key.first, GLsizei(members.size()));
        stats.shadowTriangles += long(key.first->count / 3) * long(members.size());
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
}

void Renderer::Impl::setFrameUniforms(const glm::mat4& viewProj, const glm::mat4& view,
                                      glm::vec3 camPos, const RenderSettings& rs, FogMode fogMode,
                                      bool shadowOn, const glm::mat4& lightViewProj) {
    if (spotsBroken) spots.clear();
    const bool spotsOn = !spots.empty();
    litShadow = (shadowOn ? kLitShadowed : 0) | (adjustInScene ? kLitAdjusted : 0) |
                (spotsOn ? kLitSpots : 0);
    if (spotsOn)
        for (int v : {0, kLitTextured, kLitInstanced, kLitGlossy, kLitTextured | kLitGlossy}) {
            const int variant = litShadow | v;
            std::string why;
            if (lit[variant].id() == 0 && !buildLit(variant, &why)) {
                logError("renderer: the spot-lit shader does not build (" + why +
                         "); the headlights light nothing");
                spots.clear();
                spotsBroken = true;
                litShadow &= ~kLitSpots;
                break;
            }
        }
    frameUniforms = {
        viewProj, view, lightViewProj, camPos, &rs, fogMode, glowInAlpha && opaquePass ? 1.f : 0.f};
    // Each program takes them when the pass first uses it (useLit).
    ++litPass;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadowOn ? shadowSlots[sampledSlot].target.depth : 0);
    glActiveTexture(GL_TEXTURE0);
}

void Renderer::Impl::useLit(int variant) {
    gl::Program& p = lit[variant];
    p.use();
    ++stats.programChanges;
    if (litSetIn[variant] == litPass) return;
    litSetIn[variant] = litPass;
    const FrameUniforms& f = frameUniforms;
    const RenderSettings& rs = *f.rs;
    const int mode = !rs.fog ? 0
                             : (f.fogMode == FogMode::Linear        ? 1
                                : f.fogMode == FogMode::Exponential ? 2
                                                                    : 3);
    p.set("uViewProj", f.viewProj);
    p.set("uLightViewProj", f.lightViewProj);
    p.set("uCameraPos", f.camPos);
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
    if (variant & kLitTextured) p.set("uTex", 0);
    if (variant & kLitShadowed) p.set("uShadowMap", 1);
    if (variant & kLitAdjusted) setAdjust(p);
    p.set("uFogMode",
          glm::vec3(mode != 0 ? 1.f : 0.f, mode == 1 ? 1.f : 0.f, mode == 3 ? 1.f : 0.f));
    p.set("uView", f.view);
    p.set("uGlowInAlpha", f.glowInAlpha);
    p.set("uFogColor", glm::vec3(rs.fogColor));
    p.set("uFogParams", glm::vec3(std::max(0.f, rs.fogDensity), rs.fogStart, rs.fogEnd));
    static const char* const kPointPos[] = {"uPointPosRange[0]", "uPointPosRange[1]",
                                            "uPointPosRange[2]", "uPointPosRange[3]"};
    static const char* const kPointColor[] = {"uPointColor[0]", "uPointColor[1]", "uPointColor[2]",
                                              "uPointColor[3]"};
    const int n = int(std::min<std::size_t>(pointLights.size(), 4));
    p.set("uPointCount", n);
    for (int i = 0; i < n; ++i) {
        p.set(kPointPos[i], pointLights[std::size_t(i)].first);
        p.set(kPointColor[i], pointLights[std::size_t(i)].second);
    }
    if (variant & kLitSpots) setSpotUniforms(p);
}

namespace {

// The instanced group a built-in shape can join: the main pass's cull state.
int instanceWay(const DrawItem& it) {
    const bool ccw = it.closed && glm::determinant(glm::mat3(it.model)) < 0.f;
    return 1 | (it.closed ? 2 : 0) | (ccw ? 4 : 0) | (it.twoSided ? 8 : 0);
}

}  // namespace

void Renderer::Impl::drawItems(const std::vector<DrawItem>& items, bool nearFirst) {
    // Untextured meshes (most of them) skip the texture fetch altogether.
    const GLuint white = textures.white().id;
    gatherPieces(items, nearFirst);
    if (nearFirst) sortAndJoinPieces(white);
    groupInstances(nearFirst, white);
    drawPieces(white);
    glDisable(GL_CULL_FACE);
}

void Renderer::Impl::gatherPieces(const std::vector<DrawItem>& items, bool nearFirst) {
    // The pieces to draw: whole meshes, or the visible chunks of big ones
    // (so the near parts of a long road or a street of blocks go first too).
    pieces.clear();
    for (const DrawItem& it : items) {
        if (it.color.a < 0.f) continue;  // shadow-only
        // A small mesh cut into parts by its size alone (a car's body) goes
        // whole: its parts are all in view or none, and each would be a call.
        const bool small = it.radius < 4.f && it.mesh->farFormFromM <= 0.f;
        if (!nearFirst || it.mesh->chunks.size() <= 1 || small) {
            pieces.push_back({&it, 0, it.mesh->count, it.viewDepth,
                              inShadowBox(it.center, it.radius),
                              inSpotReach(it.center, it.radius)});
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
                if (glm::dot(off, off) > reach2 + r * r + 2.f * it.drawDistance * r)
                    continue;  // past reach + radius
            }
            const float d = glm::dot(centre - viewEye, viewForward) - c.radius * scale;
            // A patch wholly beyond its mesh's detail distance draws its
            // coarser form (runs of them still join: they lie in order).
            const float detail = it.mesh->farFormFromM * scale;
            const bool shadowed = inShadowBox(centre, c.radius * scale);
            const bool spotLit = inSpotReach(centre, c.radius * scale);
            if (c.farCount > 0 && detail > 0.f &&
                glm::length(centre - viewEye) - c.radius * scale > detail)
                pieces.push_back({&it, c.farFirst, c.farCount, d, shadowed, spotLit});
            else
                pieces.push_back({&it, c.first, c.count, d, shadowed, spotLit});
        }
    }
}

void Renderer::Impl::sortAndJoinPieces(GLuint white) {
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        if (a.item->flat != b.item->flat) return b.item->flat;  // the ground under everything last
        return a.depth < b.depth;
    });
    // What lies wholly outside the shadow map's box goes first (still near
    // to far among itself): those draws do not sample the map, so the
    // software rasteriser need not have finished it, nor the frame before
    // it, to take them; meanwhile it does. Opaque depth-tested draws give
    // the same picture in any order (but for exact depth ties between two
    // meshes, a pixel here and there); the ground stays last, and so do the
    // small shapes that are drawn many in one call (drawn where their
    // nearest member comes).
    std::stable_partition(pieces.begin(), pieces.end(), [white](const Piece& p) {
        const DrawItem& it = *p.item;
        const bool instanceable =
            it.texture->id == white && it.gloss == 0.f && it.mesh->chunks.size() <= 1;
        return !p.shadowed && !it.flat && !instanceable;
    });
    // Neighbouring chunks of a road or a wall usually sort next to each
    // other: one draw for each such run (a software rasteriser pays for
    // every call), in the same order as before.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        Piece& last = pieces[kept == 0 ? 0 : kept - 1];
        if (kept > 0 && last.item == pieces[i].item && last.first + last.count == pieces[i].first &&
            last.shadowed == pieces[i].shadowed && last.spotLit == pieces[i].spotLit)
            last.count += pieces[i].count;
        else
            pieces[kept++] = pieces[i];
    }
    pieces.resize(kept);
}

void Renderer::Impl::groupInstances(bool nearFirst, GLuint white) {
    // In the opaque pass, untextured meshes without gloss drawn more than
    // once the same way (the built-in shapes of small parts, a car's wheels,
    // repeated props) go in one instanced call, where the
    // nearest of them comes in the order: each call costs a software
    // rasteriser far more than the few triangles in it.
    groups.clear();
    pieceGroup.assign(pieces.size(), -1);
    if (!nearFirst) return;
    for (const Piece& piece : pieces) {
        const DrawItem& it = *piece.item;
        if (it.texture->id == white && it.gloss == 0.f && it.mesh->chunks.size() <= 1 &&
            piece.first == 0 && piece.count == it.mesh->count)
            groups[{it.mesh, instanceWay(it)}].push_back(&it);
    }
    std::map<SlotKey, int> index;
    for (const auto& [key, members] : groups) {
        if (members.size() < 2) continue;
        const int g = int(index.size());
        index[key] = g;
        instanceData.clear();
        for (const DrawItem* m : members) {
            const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(m->model)));
            instanceData.push_back({{m->model[0], m->model[1], m->model[2], m->model[3]},
                                    {n[0], n[1], n[2]},
                                    m->color,
                                    m->emission});
        }
        InstanceSlot& slot = instanceSlot(*key.first, key.second);
        glBindBuffer(GL_ARRAY_BUFFER, slot.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instanceData.size() * sizeof(Instance)),
                     instanceData.data(), GL_STREAM_DRAW);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const DrawItem& it = *pieces[i].item;
        if (it.texture->id != white || it.gloss != 0.f || it.mesh->chunks.size() > 1) continue;
        const auto found = index.find({it.mesh, instanceWay(it)});
        if (found != index.end()) pieceGroup[i] = found->second;
    }
}

void Renderer::Impl::drawPieces(GLuint white) {
    std::vector<bool> groupDrawn(groups.size(), false);
    PassState state;
    for (std::size_t pi = 0; pi < pieces.size(); ++pi) {
        if (pieceGroup[pi] >= 0) {
            const std::size_t g = std::size_t(pieceGroup[pi]);
            if (groupDrawn[g]) continue;
            groupDrawn[g] = true;
            drawGroup(*pieces[pi].item, state);
        } else {
            drawPiece(pieces[pi], white, state);
        }
    }
}

void Renderer::Impl::drawGroup(const DrawItem& it, PassState& state) {
    const SlotKey key{it.mesh, instanceWay(it)};
    const auto& members = groups[key];
    gl::Program& p = lit[litShadow | kLitInstanced];
    if (&p != state.current) {
        useLit(litShadow | kLitInstanced);
        state.current = &p;
    }
    state.set = nullptr;
    p.set("uTwoSided", it.twoSided ? 1 : 0);
    if (!opaquePass) glBlendColor(0.f, 0.f, 0.f, it.emission);
    if (it.closed) {
        glEnable(GL_CULL_FACE);
        glFrontFace((key.second & 4) ? GL_CCW : GL_CW);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glBindVertexArray(instanceSlot(*it.mesh, key.second).vao);
    drawInstanced(*it.mesh, GLsizei(members.size()));
    stats.meshesDrawn += int(members.size());
    stats.triangles += long(it.mesh->count / 3) * long(members.size());
    ++stats.drawCalls;
}

void Renderer::Impl::drawPiece(const Piece& piece, GLuint white, PassState& state) {
    const DrawItem& it = *piece.item;
    const bool textured = it.texture->id != white;
    int variant = (piece.shadowed ? litShadow : litShadow & ~kLitShadowed) |
                  (textured ? kLitTextured : 0) | (it.gloss > 0.f ? kLitGlossy : 0);
    if (!piece.spotLit) variant &= ~kLitSpots;
    gl::Program& p = lit[variant];
    if (&p != state.current) {
        useLit(variant);
        state.current = &p;
        state.boundTex = 0;
        state.set = nullptr;
    }
    if (state.set != &it) {
        state.set = &it;
        setItemState(p, it, textured, state);
        if (!it.counted) ++stats.meshesDrawn;
        it.counted = true;
    }
    stats.triangles += piece.count / 3;
    ++stats.drawCalls;
    if (it.mesh->indexed)
        glDrawElements(GL_TRIANGLES, piece.count, GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(std::size_t(piece.first) * sizeof(std::uint32_t)));
    else
        glDrawArrays(GL_TRIANGLES, piece.first, piece.count);
}

void Renderer::Impl::setItemState(gl::Program& p, const DrawItem& it, bool textured,
                                  PassState& state) {
    p.set("uModel", it.model);
    p.set("uNormalMat", glm::mat3(glm::transpose(glm::inverse(glm::mat3(it.model)))));
    p.set("uColor", it.color);
    p.set("uEmission", it.emission);
    if (!opaquePass) glBlendColor(0.f, 0.f, 0.f, it.emission);
    p.set("uGloss", it.gloss);
    p.set("uTwoSided", it.twoSided ? 1 : 0);
    if (textured) {
        p.set("uUvScale", it.uvScale);
        p.set("uUvOffset", it.uvOffset);
        if (it.texture->id != state.boundTex) {
            glBindTexture(GL_TEXTURE_2D, it.texture->id);
            state.boundTex = it.texture->id;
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
}

void Renderer::Impl::clearView(const RenderSettings& rs, const Camera& cam) {
    glm::vec3 clear = rs.skybox.empty() ? glm::vec3(cam.clearColor) : glm::vec3(0.f);
    if (adjustInScene) clear = inScene.adjusted(clear);  // no shader draws the cleared background
    glClearColor(clear.r, clear.g, clear.b, glowInAlpha ? 0.f : 1.f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Renderer::Impl::setSkyUniforms(gl::Program& sky, const gl::SkyBakeKey& k,
                                    const SkyParameters* silhouette) {
    sky.set("uZenith", k.zenith);
    sky.set("uHorizon", k.horizon);
    sky.set("uGround", k.ground);
    sky.set("uSunDir", k.sunDir);
    sky.set("uSunColor", k.sunColor);
    sky.set("uSunSize", k.sunSize);
    sky.set("uStars", k.stars);
    sky.set("uFogColor", k.fogColor);
    if (k.clouds > 0.f) {
        sky.set("uClouds", k.clouds);
        sky.set("uCloudColor", k.cloudColor);
    }
    if (silhouette) {
        sky.set("uSilColor", silhouette->silhouetteColor);
        sky.set("uSilHeight", silhouette->silhouetteHeight);
        sky.set("uSilLights", silhouette->silhouetteLights);
    }
}

void Renderer::Impl::drawSky(const glm::mat4& viewProj, const RenderSettings& rs) {
    if (rs.skybox.empty()) return;
    if (!rs.useSkyParameters && !knownSky(rs.skybox) && warnedSkies.insert(rs.skybox).second)
        logWarn("renderer: no sky is called \"" + rs.skybox + "\"; the day sky is drawn");
    const SkyLook named = skyLook(rs.skybox);
    gl::SkyBakeKey key;
    key.zenith = named.zenith;
    key.horizon = named.horizon;
    key.ground = named.ground;
    key.sunColor = named.sunColor;
    key.sunSize = named.sunSize;
    key.stars = named.stars;
    key.cloudColor = glm::vec3(1.f);
    const SkyParameters* silhouette = nullptr;
    if (rs.useSkyParameters) {
        const SkyParameters& p = rs.skyParameters;
        if (p.silhouette > 0) silhouette = &p;
        key.zenith = p.zenith;
        key.horizon = p.horizon;
        key.ground = p.ground;
        key.sunColor = p.sunColor;
        key.sunSize = p.sunSizeRad;
        key.stars = p.stars;
        key.clouds = std::clamp(p.clouds, 0.f, 1.f);
        key.cloudColor = p.cloudColor;
    }
    key.sunDir = sunDir;
    key.fog = rs.fog;
    key.fogColor = glm::vec3(rs.fogColor);
    if (silhouette) {
        key.silhouette = std::clamp(silhouette->silhouette, 1, 3);
        key.silhouetteHeight = silhouette->silhouetteHeight;
    }
    const unsigned style = kSkySilhouette * unsigned(key.silhouette);
    const unsigned look = (key.sunSize > 0.f ? kSkySun : 0u) | (key.stars > 0.f ? kSkyStars : 0u) |
                          (key.fog ? kSkyFog : 0u) | (key.clouds > 0.f ? kSkyClouds : 0u);
    const unsigned adjust = adjustInScene ? kSkyAdjust : 0u;

    // The sky from its bake where it holds still, else worked out per pixel.
    gl::Program* program = nullptr;
    gl::SkyCache::Use use = skyCache.use(key);
    if (use == gl::SkyCache::Use::Bake) {
        gl::Program* bake = skyProgram(look | kSkyBake);
        gl::Program* table = style ? skyProgram(kSkyTable | style) : nullptr;
        bool baked = false;
        if (bake && (table || !style)) {
            bake->use();
            setSkyUniforms(*bake, key, nullptr);
            if (table) {
                table->use();
                setSkyUniforms(*table, key, silhouette);
            }
            baked = skyCache.bake(key, *bake, table, emptyVao);
        }
        use = baked ? gl::SkyCache::Use::Baked : gl::SkyCache::Use::PerPixel;
        stats.skyBaked = baked;
    }
    if (use == gl::SkyCache::Use::Baked) {
        program = skyProgram((look & (kSkyStars | kSkyFog)) | style | adjust | kSkyBaked);
        stats.skyFromBake = program != nullptr;
    }
    if (!program) program = skyProgram(look | style | adjust);
    if (!program) return;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    gl::Program& sky = *program;
    sky.use();
    if (adjustInScene) setAdjust(sky);
    sky.set("uInvViewProj", glm::inverse(viewProj));
    setSkyUniforms(sky, key, silhouette);
    if (stats.skyFromBake) {
        skyCache.bind(2, 3);
        sky.set("uSkyMap", 2);
        sky.set("uSilTable", 3);
    }
    glBindVertexArray(emptyVao);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);  // the sky glows by its luminance alone
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, glowInAlpha ? GL_TRUE : GL_FALSE);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
}

void Renderer::Impl::drawBlobs(const glm::mat4& viewProj) {
    const gl::GpuMesh* plane = meshes.builtin(MeshKind::Plane);
    if (!plane) return;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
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
        const glm::mat4 model = glm::translate(glm::mat4(1.f), centre) *
                                glm::mat4_cast(o.rotation()) *
                                glm::scale(glm::mat4(1.f), glm::vec3(b->sizeM.x, 1.f, b->sizeM.y));
        prog.set("uModel", model);
        glDrawElements(GL_TRIANGLES, plane->count, GL_UNSIGNED_INT, nullptr);
        ++stats.blobShadows;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_TRUE);
}

void Renderer::Impl::drawParticles(const glm::mat4& viewProj, const glm::mat4& view, float dt,
                                   float share) {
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
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(particleCapacity * sizeof(gl::ParticleInstance)),
                     nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), instances.data());
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Sparks glow; smoke and dust are too dim to pass the bloom's threshold.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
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

void Renderer::Impl::frameEarly(Renderer& owner) {
    plan = Plan{};
    plan.frame = engine.time().frameCount();
    plan.ready = true;
    const glm::ivec2 out = window.drawableSize();
    const RenderSettings& rs =
        engine.system<RenderSettings>() ? *engine.system<RenderSettings>() : defaultSettings();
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
        proj = glm::perspectiveRH_NO(glm::radians(std::clamp(cam->fieldOfViewDeg, 1.f, 179.f)),
                                     aspect, nearClip, farClip);
    }
    const glm::mat4 view = cam->viewMatrix();
    const glm::mat4 viewProj = proj * view;
    const glm::vec3 camPos = cam->object().position();

    gl::FilterSettings filters = gl::gatherFilters(*cam, engine.time().time(), aspect);
    addHeatShimmer(filters, rs, q, *cam, viewProj, camPos);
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
    const glm::ivec2 sceneSize =
        offscreen
            ? glm::max(glm::ivec2(glm::round(glm::vec2(vw, vh) * q.resolutionScale)), glm::ivec2(1))
            : glm::ivec2(vw, vh);
    stats.sceneSize = sceneSize;
    stats.filtered = offscreen;

    spotBudget = q.spotLights;
    collect(viewProj, view, *cam);

    const bool shadowMap = q.shadows == ShadowMode::Map && q.shadowMapSize > 0;
    glm::mat4 lightViewProj(1.f);
    sampledSlot = -1;
    if (shadowMap)
        lightViewProj = shadowMaps(owner, *cam, q.shadowMapSize, out);
    else
        forgetShadowMaps();
    shadowBoxOn = shadowMap;
    if (shadowMap) shadowBox = frustumPlanes(lightViewProj);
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
    const bool shadowOn = sampledSlot >= 0 && shadowSlots[sampledSlot].target.depth != 0;
    const glm::ivec2 sceneSize = plan.sceneSize;

    glowInAlpha = offscreen;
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
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, glowInAlpha ? GL_TRUE : GL_FALSE);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    opaquePass = true;
    setFrameUniforms(viewProj, view, camPos, rs, owner.fogMode, shadowMap && shadowOn,
                     lightViewProj);
    // Near to far, so hidden pixels fail the depth test before shading.
    viewEye = camPos;
    viewForward = cam->object().forward();
    drawItems(opaque, true);
    drawSky(viewProj, rs);
    if (q.shadows == ShadowMode::Blob) drawBlobs(viewProj);

    std::stable_sort(
        transparent.begin(), transparent.end(),
        [](const DrawItem& a, const DrawItem& b) { return a.viewDepth > b.viewDepth; });
    glEnable(GL_BLEND);
    // Colour over by coverage; the glow in alpha by the item's emission (the
    // blend constant, set per item) over by coverage.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_ALPHA,
                        GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    opaquePass = false;
    setFrameUniforms(viewProj, view, camPos, rs, owner.fogMode, shadowMap && shadowOn,
                     lightViewProj);
    drawItems(transparent, false);
    glDepthMask(GL_TRUE);

    drawParticles(viewProj, view, engine.time().deltaTime() + undrawnS, q.particleShare);
    undrawnS = 0.f;
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendColor(0.f, 0.f, 0.f, 0.f);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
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

Renderer::~Renderer() {
    impl_->release();
}

bool Renderer::ready() const {
    return impl_->ready;
}
const std::string& Renderer::error() const {
    return impl_->error;
}
const Renderer::Stats& Renderer::stats() const {
    return impl_->stats;
}

void Renderer::onSceneUnload() {
    impl_->particleWorld.clear();
    impl_->forgetShadowMaps();
    // The instancing arrays of the scene's meshes go with it (the next
    // scene's are made as they are drawn).
    if (!impl_->life.expired() && impl_->window.makeCurrent()) impl_->releaseSlots();
}

void Renderer::onDrawEarly() {
    if (!drawing && catchUpParticles) impl_->undrawnS += impl_->engine.time().deltaTime();
    if (!catchUpParticles) impl_->undrawnS = 0.f;
    if (!drawing || !impl_->ready || impl_->life.expired() || !impl_->window.makeCurrent()) return;
    impl_->frameEarly(*this);
}

void Renderer::onDraw() {
    if (!drawing || !impl_->ready || impl_->life.expired() || !impl_->window.makeCurrent()) return;
    Impl::Plan& plan = impl_->plan;
    if (!plan.ready || plan.frame != impl_->engine.time().frameCount()) impl_->frameEarly(*this);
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
