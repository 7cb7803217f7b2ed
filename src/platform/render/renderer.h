// The renderer: draws the scene's render model (render_model.h) through the
// active camera with OpenGL 3.3, as an nr::System, into the window's back
// buffer: the shadow map in onDrawEarly, the rest in onDraw. The interface
// draws over it afterwards; the app presents.
//
// What a frame holds, in drawing order:
//   shadow map   at the highest quality: the sun's view of what casts
//                shadows (MeshRenderer::castShadows; flat planes never do)
//                in a box around where the camera looks; drawn a frame
//                ahead, what moves where it will be (see exactShadows)
//   meshes       every active, enabled MeshRenderer, near to far: the
//                built-in shapes (builtin_meshes.h) or its MeshData (big ones
//                in chunks, so what is out of view is skipped, and patches
//                far away drawn in their coarser form, MeshData::patches;
//                a mesh drawn many times untextured and without gloss goes
//                in one instanced call); its first
//                material gives the colour (see materialColor) and the
//                texture (code-made by name, internal/textures.h) with its
//                offset and scale; "_Emission" (0..1) draws it unlit,
//                "_Glossiness" (0..1) adds the sun's highlight and the sky's
//                colours reflected (one-by-one draws only). Lit per
//                vertex by the RenderSettings' three ambient colours (sky
//                above, equator at the horizon, ground below), the brightest
//                directional Light (a soft default sun when there is none) and
//                up to four point lights; shadowed and fogged per pixel
//                (FogMode; the depth along the view); spot lights (the
//                nearest few, by the quality) lit per pixel, in a variant of
//                the shader built the first time a frame has any
//   sky          made by code from RenderSettings::skybox ("day", "dusk",
//                "night", "snow"; an empty name clears to the camera's colour),
//                or from its skyParameters when useSkyParameters is on:
//                gradient, sun, stars, clouds and a silhouette on the horizon
//                (baked into a map once it has held still for a frame; its
//                stars and silhouette stay worked out per pixel, sharp)
//   blob shadows at the middle qualities, a soft dark patch for each
//                BlobShadow
//   transparent  meshes with alpha below one, far to near
//   particles    billboards for every ParticleSystem (counts by quality); a
//                particle system's object's mesh-renderer material, when it
//                has one, gives their colour, else startColor
//   filters      the camera's EarthquakeShake, ColorAdjustFilter,
//                GrayscaleFilter, BrokenGlassFilter and PostProcessingEffects
//                ("bloom", "vignette", "colorGrading") and the heat haze
//                (RenderSettings::heatShimmer, top quality), in one full-screen
//                pass from an offscreen target (also used for the quality's
//                resolution scale); skipped when none is on at full scale.
//                The ColorAdjustFilter alone at full scale is applied by the
//                scene's own shaders instead (the same picture, no pass)
//   minimap      the first active MinimapWidget with a target: the custom
//                meshes seen from above, turning with the target's heading,
//                each MapMarker's object as a dot (the target's an arrow,
//                and their meshes are not outlined), in the widget's
//                rectangle (its RectTransform's when it has one under a canvas)
// The quality level (QualitySettings, render_quality.h) sets the resolution
// scale, the shadows, the share of particles and of the camera's far clip.
//
// Drawing reads the scene and never changes it: no component is added, no
// random number drawn from the engine's source, no camera field touched.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/render/render_model.h"
#include "platform/render/render_quality.h"

namespace nr {

class Window;
class Camera;

enum class FogMode { Linear, Exponential, ExponentialSquared };

// The colour a material draws in: "_Color" when set, else "_DiffuseColor",
// else white; times "_TintColor" when set. No material draws white.
glm::vec4 materialColor(const Material* material);

// The camera drawn through: of the enabled cameras on active objects, the
// first in scene order among those of the highest depth; null when none.
Camera* activeCamera(const Engine& engine);

class Renderer : public SceneDrawer {
  public:
    struct Stats {
        int meshesDrawn = 0;       // mesh draws in the main view (shadow passes not counted)
        long triangles = 0;        // triangles sent in the main view (the sky's not counted)
        long shadowTriangles = 0;  // triangles sent to the shadow map
        int drawCalls = 0;  // draw calls in the main view (a software rasteriser pays for each)
        int programChanges = 0;  // lit programs switched to in the main view
        int particles = 0;       // particles drawn
        int blobShadows = 0;
        std::size_t cachedMeshes = 0;  // custom meshes on the GPU
        glm::ivec2 sceneSize{0};       // pixels the 3D view was drawn at
        bool filtered = false;         // went through the offscreen target and the filter pass
        bool minimap = false;
        bool skyFromBake = false;  // the sky was drawn from its baked map, not per pixel
        bool skyBaked = false;     // and the map was (re)drawn this frame
        ShadowMode shadows = ShadowMode::None;
        // The shadow map sampled was drawn the frame before, for this one
        // (false: drawn in this frame, and waited for).
        bool shadowAhead = false;
        int shadowPasses = 0;  // shadow maps drawn this frame (the next frame's too)
    };

    // The window's context must be current. Check ready() afterwards.
    Renderer(Engine& engine, Window& window);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // False when the shaders could not be built (error() says why); nothing
    // is drawn then.
    bool ready() const;
    const std::string& error() const;

    void onDrawEarly() override;
    void onDraw() override;
    void onSceneUnload() override;

    const Stats& stats() const;

    FogMode fogMode = FogMode::ExponentialSquared;
    bool drawMinimap = true;
    // Off: onDraw draws nothing (a headless run that has taken its picture).
    bool drawing = true;
    // On: the frames not drawn count towards the next drawn frame's particle
    // step, so smoke moves at the race's pace when only some frames are drawn
    // (a video at a lower rate than the physics).
    bool catchUpParticles = false;
    // On: every frame's shadow map is drawn in that frame and for it alone,
    // as in a picture kept (screenshots, video): no map is drawn ahead.
    // Off, a frame samples the map the frame before drew for it, so the
    // main thread need not wait for the rasteriser; a screenshot asked of
    // the window, a new size, a camera cut, or a caster come, gone or not
    // where it was foreseen has that frame draw its own.
    bool exactShadows = false;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nr
