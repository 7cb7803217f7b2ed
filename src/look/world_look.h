// The world a level is raced through, as the player sees it: the terrain
// beyond the walls, the kerbs, grid slots and the gantry over the line, the
// grandstand at the start and the scenery of each environment, the barriers'
// look and the sky with its fog. Everything is placed from the level's
// centreline and a seed, so the same level always looks the same; nothing
// here has a collider or touches the race. Built only where something draws.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/render_model.h"

namespace nitro::look {

enum class World { City = 0, Desert = 1, Tokyo = 2, Winter = 3 };
enum class DayTime { Morning, Day, Afternoon, Sunset, Night };

struct PathPoint {
    glm::vec3 position{0.f};  // on the centreline, road height
    glm::vec3 forward{0.f, 0.f, 1.f};
    glm::vec3 right{1.f, 0.f, 0.f};
    float distanceM = 0.f;
};

// What the world is built from: the level's own numbers.
struct WorldRequest {
    std::string key;  // names the level for the cache (its file)
    World world = World::City;
    DayTime time = DayTime::Day;
    float sunHeadingDeg = 30.f;
    float clouds = 0.3f;
    int seed = 1;
    bool harbour = false;
    std::vector<PathPoint> path;  // the centreline samples, in order
    bool loop = true;
    float widthM = 14.f;
    float wallHeightM = 1.2f;
    float finishAtM = 0.f;
    std::vector<PathPoint> gridSlots;          // where each car starts (its middle)
    glm::vec3 boundsMin{0.f}, boundsMax{0.f};  // of the road
    float groundMarginM = 80.f;
    int quality = 3;  // 0 (lowest) .. 3
};

// One mesh of the world and the material it draws with.
struct WorldMesh {
    std::string name;
    std::shared_ptr<const nr::MeshData> mesh;
    glm::vec4 color{1.f};
    std::string texture;
    float emission = 0.f;  // 1: drawn unlit
    bool castShadows = false;
    glm::vec2 scrollPerS{0.f};  // texture offset per second (water)
    float drawDistanceM = 0.f;  // small things are not drawn beyond this; 0: always
    bool ground = false;        // drawn after everything standing on it
};

struct WorldVisuals {
    std::vector<WorldMesh> meshes;
    int props = 0;  // scenery pieces placed beside the road
};

// Builds (or takes from the cache: one per level and quality) the meshes.
std::shared_ptr<const WorldVisuals> worldVisuals(const WorldRequest& request);
// Puts the visuals under parent as objects with mesh renderers, and the sky
// (WorldSky) on parent. Returns the number of objects made.
int buildWorld(nr::Engine& engine, nr::Object* parent, const WorldRequest& request);
// Forgets the cached visuals (tests, a quality change is a new key anyway).
void clearWorldCache();

// The barrier's texture and colour for a world.
std::string barrierTexture(World w);
glm::vec4 barrierColor(World w);

// The sky, light and fog of a world at a time of day.
struct SkyLook {
    nr::SkyParameters sky;
    glm::vec4 fogColor{1.f};
    float fogDensity = 0.003f;
    glm::vec4 ambientSky{1.f}, ambientEquator{1.f}, ambientGround{1.f};
    glm::vec3 sunDirection{0.f, 1.f, 0.f};  // towards the sun
    glm::vec4 sunColor{1.f};
    float heatShimmer = 0.f;  // 0..1, the haze over hot ground (desert by day)
};
SkyLook skyLook(World w, DayTime t, float sunHeadingDeg, float clouds);

// Keeps the render settings on the level's sky while its level is on (the
// environment sets its own when it switches on; this wins every frame).
class WorldSky : public nr::Component {
  public:
    SkyLook look;
    void onEnable() override { apply(); }
    void lateUpdate() override { apply(); }
    void onDisable() override;

  private:
    void apply();
};

// Falling snow round the camera that draws: tiles of one cloud of flakes
// laid on a grid about the camera (the pattern repeats, so moving tiles
// between cells never shows) and sliding down. Drawing only.
class SnowFall : public nr::Component {
  public:
    static constexpr float kTileM = 30.f;
    std::vector<nr::Handle<nr::Object>> tiles;  // 2 x 2 x 2
    float fallMs = 1.6f;
    void lateUpdate() override;

  private:
    float fallen_ = 0.f;
};

// Scrolls its object's first material's texture (water waves).
class TextureScroll : public nr::Component {
  public:
    glm::vec2 perSecond{0.f};
    void update() override;
};

}  // namespace nitro::look
