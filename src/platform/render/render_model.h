// What the renderer draws, as state the game sets: materials with named colour
// properties, mesh renderers, particle systems, lights, the global render
// settings and the graphics quality level. Headless nothing is drawn; the
// state is the same.
#pragma once

#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace nr {

// A material: named colours ("_Color", "_DiffuseColor", "_TintColor", ...),
// named floats ("_Emission" 0..1 draws it unlit, "_Glossiness" 0..1 gives it
// a highlight and a reflection of the sky), a texture name and its scrolling
// offset.
class Material {
  public:
    std::string name;
    std::string texture;
    glm::vec2 textureOffset{0.f};
    glm::vec2 textureScale{1.f};

    glm::vec4 color(const std::string& prop = "_Color") const;
    void setColor(const std::string& prop, glm::vec4 c) { colors_[prop] = c; }
    bool hasColor(const std::string& prop) const { return colors_.count(prop) != 0; }
    float getFloat(const std::string& prop, float def = 0.f) const;
    void setFloat(const std::string& prop, float v) { floats_[prop] = v; }

  private:
    std::map<std::string, glm::vec4> colors_;
    std::map<std::string, float> floats_;
};
using MaterialRef = std::shared_ptr<Material>;

// The shapes the code-made meshes come in; the renderer builds the geometry.
enum class MeshKind { None, Box, Sphere, Cylinder, Plane, Custom };

struct MeshData {
    std::vector<glm::vec3> vertices;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint32_t> indices;
    // Per-vertex colour, multiplied with the material's (baked shading,
    // paint zones of one mesh); empty: white.
    std::vector<glm::vec4> colors;

    // A level of detail by patches (a terrain's tiles), optional. Each patch
    // is a run of triangles, in indices, with a coarser form of the same
    // ground (count 0: none) that is drawn instead once the whole patch lies
    // farther than farFormFromM from the camera. The patches' own triangles
    // come first and cover the indices up to the first far form; every far
    // form comes after them, so a draw of the whole mesh (shadows, minimap)
    // draws the detailed one. A far form must meet its neighbours without
    // gaps (keep the patch's edge vertices). Empty: the mesh is cut into
    // parts by itself.
    struct Patch {
        std::uint32_t first = 0, count = 0;
        std::uint32_t farFirst = 0, farCount = 0;
    };
    std::vector<Patch> patches;
    float farFormFromM = 0.f;  // 0: the far forms are never drawn
    // Every triangle winds counter-clockwise seen from the side it shows
    // (cross(b - a, c - a) points out, as the built-in shapes' do) and its
    // back is never seen (a solid's inside, a ground's underside): the
    // back faces are culled, so a software rasteriser sets up only the
    // triangles that face the camera. false: drawn from both sides.
    bool closed = false;
};

class MeshRenderer : public Component {
  public:
    MeshKind kind = MeshKind::Box;
    std::shared_ptr<const MeshData> mesh;  // for MeshKind::Custom
    std::vector<MaterialRef> materials;
    bool castShadows = true;
    // Custom meshes show on the minimap unless this is off (scenery, ground).
    bool onMinimap = true;
    // Metres from the camera beyond which the parts (chunks) of a big custom
    // mesh are not drawn, a level of detail for small things spread far;
    // 0: as far as the camera sees.
    float drawDistanceM = 0.f;
    // Ground that everything stands on: drawn after the other opaque meshes
    // (as the built-in planes are), so what covers it hides it for free.
    bool drawnUnderAll = false;

    Material* material(std::size_t i = 0) const {
        return i < materials.size() ? materials[i].get() : nullptr;
    }
};

// A material with its "_Color" (and a texture name when given).
MaterialRef makeMaterial(const std::string& name, glm::vec4 color, const std::string& texture = "");
// Adds a mesh renderer of the given shape drawn with one material.
MeshRenderer* addMeshRenderer(Object* o, MeshKind kind, MaterialRef material);

// A soft dark patch on the ground under the object at the middle qualities
// (where there is no shadow map): centre in the object's frame, at the
// ground; size across (x) and along (z), metres.
class BlobShadow : public Component {
  public:
    glm::vec3 centerM{0.f};
    glm::vec2 sizeM{2.f, 4.5f};
};

// The object is one thing on the minimap: a dot (an arrow for the map's
// target), and its meshes stay off the map's outline of the level.
class MapMarker : public Component {};

class ParticleSystem : public Component {
  public:
    float emissionRate = 10.f;  // particles per second
    float startSize = 0.5f;
    float startLifetime = 1.f;
    glm::vec4 startColor{1.f};
    // How particles move and grow (drawing only): the velocity they are born
    // with in m/s plus a random spread, the upward pull in m/s² (negative:
    // they fall) and the share they grow by over their life.
    glm::vec3 startVelocity{0.f, 0.5f, 0.f};
    float spreadMs = 1.2f;
    float riseMs2 = 0.6f;
    float growth = 1.5f;
    bool looping = true;
    bool playOnAwake = true;

    void play() { playing_ = true; }
    void stop() { playing_ = false; }
    bool isPlaying() const { return playing_ && isActiveAndEnabled(); }
    void awake() override { playing_ = playOnAwake; }

  private:
    bool playing_ = false;
};

// A light: the sun (Directional, shining along its object's forward), a point
// light, or a spot light shining along its object's forward in a cone whose
// edge softens from innerSpotAngleDeg out to spotAngleDeg (full angles), its
// light falling to nothing at range metres. Spot lights light every pixel
// they reach (headlights on the road), the nearest few by the quality.
class Light : public Component {
  public:
    enum class Type { Directional, Point, Spot };
    Type type = Type::Directional;
    glm::vec4 color{1.f};
    float intensity = 1.f;
    float range = 10.f;
    float spotAngleDeg = 50.f;       // Spot: the cone's full angle, 1..179
    float innerSpotAngleDeg = 25.f;  // Spot: full light inside this angle
};

// What draws the scene (the renderer) is one of these: the game builds its
// visual geometry only when the engine has one (see drawsScene).
class SceneDrawer : public System {};
inline bool drawsScene(const Engine& e) {
    return e.system<SceneDrawer>() != nullptr;
}

// A sky given by its colours instead of by name: gradient from the ground
// through the horizon to the zenith, a sun disc where the brightest
// directional light shines from, stars and a layer of clouds.
struct SkyParameters {
    glm::vec3 zenith{0.22f, 0.45f, 0.85f};
    glm::vec3 horizon{0.72f, 0.83f, 0.95f};
    glm::vec3 ground{0.36f, 0.36f, 0.38f};
    glm::vec3 sunColor{1.f, 0.95f, 0.85f};
    float sunSizeRad = 0.035f;  // radians across the disc; 0: no disc
    float stars = 0.f;          // 0..1, brightness of the stars
    float clouds = 0.f;         // 0..1, cover
    glm::vec3 cloudColor{1.f};
    // A far silhouette standing on the horizon all round: 0 none, 1 peaks,
    // 2 blocks (towers), 3 flat-topped hills; its height in sine of the
    // angle above the horizon; lights: lit dots on it (black: none).
    int silhouette = 0;
    glm::vec3 silhouetteColor{0.5f};
    float silhouetteHeight = 0.06f;
    glm::vec3 silhouetteLights{0.f};
};

// Global look of the scene, like a phone engine's render settings.
class RenderSettings : public System {
  public:
    bool fog = false;
    glm::vec4 fogColor{0.5f, 0.5f, 0.5f, 1.f};
    float fogDensity = 0.01f;
    float fogStart = 0.f, fogEnd = 300.f;
    glm::vec4 ambientSkyColor{0.5f, 0.5f, 0.5f, 1.f};
    glm::vec4 ambientEquatorColor{0.4f, 0.4f, 0.4f, 1.f};
    glm::vec4 ambientGroundColor{0.2f, 0.2f, 0.2f, 1.f};
    std::string skybox;  // name of a code-made sky ("day", "dusk", "night", "snow", ...)
    // When on, the sky is drawn from skyParameters (skybox only needs to be
    // non-empty); the named skies otherwise.
    bool useSkyParameters = false;
    SkyParameters skyParameters;
    // 0..1: hot ground shimmers below the horizon (a screen-space haze),
    // where the quality draws it (QualityProfile::heatShimmer).
    float heatShimmer = 0.f;
};

// Graphics quality, 0 (lowest) to 3 (highest), as the menu sets it.
class QualitySettings : public System {
  public:
    static constexpr int kLevels = 4;
    int level() const { return level_; }
    void setLevel(int l) { level_ = l < 0 ? 0 : (l >= kLevels ? kLevels - 1 : l); }

  private:
    int level_ = kLevels - 1;
};

}  // namespace nr
