// The race scene is built in parts, by what they build: the track and the
// environments, the cars, the cameras and the interface. What the parts share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/render/render_model.h"
#include "scenes/game_data.h"

namespace nr {
class Camera;
class Image;
class MinimapWidget;
class Text;
class TouchInput;
class EarthquakeShake;
class ColorAdjustFilter;
class GrayscaleFilter;
class BrokenGlassFilter;
class PostProcessingEffect;
}  // namespace nr

namespace nitro {
class GamePlayScript_Handler;
class VehicleMenu;
}  // namespace nitro

namespace nitro::scenes::race_parts {

using nr::Engine;
using nr::Object;

constexpr glm::vec3 kUp{0.f, 1.f, 0.f};
constexpr int kTriggerLayer =
    nr::kIgnoreRaycastLayer;  // rays (path avoidance) pass through triggers

inline nr::MaterialRef material(const std::string& name, glm::vec4 color,
                                const std::string& texture = "") {
    return nr::makeMaterial(name, color, texture);
}

inline nr::MeshRenderer* renderer(Object* o, nr::MeshKind kind, nr::MaterialRef mat) {
    return nr::addMeshRenderer(o, kind, std::move(mat));
}

// ---- track and environment (race_track.cpp) ----

// One career level: inactive, with its race controller, track, sensors, grid,
// opponent slots and triggers.
Object* buildLevel(Engine& e, Object* parent, const std::shared_ptr<const GameContent>& content,
                   int index);
// The ghost of the level's best run and its split times.
void addGhost(Engine& e, Object* level, const GameContent& content, int index, nr::Text* splitText);
// The same level and ghost, but built only when the level is first switched
// on: the controller switches on one level a race scene, so the others cost
// nothing. Until then the object is the inactive level with nothing in it.
Object* buildLevelWhenUsed(Engine& e, Object* parent,
                           const std::shared_ptr<const GameContent>& content, int index,
                           nr::Text* splitText);
// The level the gameplay controller switches on: the stored one, the last
// when that is out of range; -1 when there are none.
int levelTheControllerPicks(Engine& e, const GameContent& content);
Object* buildEnvironment(Engine& e, Object* parent, EnvironmentKind kind,
                         const EnvironmentLook& look);

// ---- cars (race_cars.cpp) ----

Object* buildCar(Engine& e, Object* parent, const GameContent& content, int carIndex, bool player);

// ---- cameras (race_cameras.cpp) ----

struct Cameras {
    Object* mainCamera = nullptr;
    nr::Camera* chase = nullptr;
    nr::Camera* intro = nullptr;
    nr::EarthquakeShake* shake = nullptr;
    nr::ColorAdjustFilter* boostFilter = nullptr;
    nr::GrayscaleFilter* gray = nullptr;
    nr::BrokenGlassFilter* glass = nullptr;
    std::vector<nr::PostProcessingEffect*> post;
};

Cameras buildCameras(Engine& e);

// ---- interface (race_interface.cpp) ----

struct Interface {
    Object* canvas = nullptr;
    nr::Text* positionText = nullptr;
    nr::Text* timerText = nullptr;
    nr::Text* nosBottlesText = nullptr;
    nr::Image* healthFiller = nullptr;
    nr::Image* readyRaceImage = nullptr;
    nr::Text* speedText = nullptr;
    nr::Text* gearText = nullptr;
    nr::Image* boostMeter = nullptr;
    nr::Text* stuntText = nullptr;
    Object* stuntObject = nullptr;
    Object* wrongWay = nullptr;
    Object* boostEffect = nullptr;
    nr::MinimapWidget* miniMap = nullptr;
    Object* gp[3] = {nullptr, nullptr, nullptr};
    Object* controlButtons = nullptr;
    Object* controlTilt = nullptr;
    Object* objective = nullptr;
    Object* nosOffer = nullptr;
    Object* pause = nullptr;
    Object* complete = nullptr;
    Object* fail = nullptr;
    Object* rateUs = nullptr;
    nr::Text* heading = nullptr;
    nr::Text* splitText = nullptr;
};

void buildHud(Engine& e, Interface& I, const GameContent& content, GamePlayScript_Handler* gph,
              VehicleMenu* vm, nr::TouchInput* touch);
void buildDialogs(Engine& e, Interface& I, const GameContent& content, GamePlayScript_Handler* gph);
void buildStandings(Engine& e, Interface& I);

}  // namespace nitro::scenes::race_parts
