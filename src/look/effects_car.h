// What a car shows of what it is doing, read from its vehicle each frame and
// never written back: tail lights brighter under braking, reverse lights in
// reverse, tyre smoke from the rear wheels while they slide or spin up (a
// burnout), in the car's smoke colour; skid marks on the road behind sliding
// tyres that fade; sparks where it hits something; dust or snow spray thrown
// up by each wheel by the ground under it (sand, dirt and grass give dust,
// snow gives spray, the road none). Added by the game only when it draws.
#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/render_model.h"

namespace nr {
class VehicleRoot;
class Wheel;
}  // namespace nr

namespace nitro::look {

// What a wheel rolls on, as far as what it throws up goes. A desert road
// carries blown sand and a winter road packed snow: a fast wheel lifts a
// thin veil of it.
enum class Surface { Road, Sand, Dirt, Grass, Snow, SandyRoad, SnowyRoad };

// What a surface throws up behind a wheel at speed: the puffs' colour (alpha
// their opacity), size in metres, life in seconds, spread in m/s and upward
// pull in m/s² (negative: they fall). A zero alpha throws up nothing.
struct Kickup {
    glm::vec4 color{0.f};
    float sizeM = 0.f, lifeS = 0.f, spreadMs = 0.f, riseMs2 = 0.f;
};
Kickup kickupOf(Surface s);

// How hard a wheel smokes, 0..1: sliding (grip below 0.75) at speed, or a
// burnout on the spot.
float tyreSmokeShare(bool grounded, float grip01, float speedMs, float burnout01);

// Skid marks: pieces of dark ribbon on the ground, each fading out over its
// life; kept in one mesh in world space (the object has no transform).
class SkidMarks {
  public:
    static constexpr int kMaxPieces = 240;
    float lifeS = 7.f;
    float widthM = 0.22f;

    // Adds a piece from a to b (world, on the ground) born at time now.
    void add(glm::vec3 a, glm::vec3 b, glm::vec3 up, float now);
    // The mesh of the pieces alive at now (null when none).
    std::shared_ptr<const nr::MeshData> mesh(float now);
    int pieces() const { return int(pieces_.size()); }

  private:
    struct Piece {
        glm::vec3 a, b, side;
        float born;
    };
    std::vector<Piece> pieces_;
};

class CarEffects : public nr::Component {
  public:
    nr::MaterialRef tailLights, reverseLights;
    struct Smoke {
        nr::Handle<nr::Wheel> wheel;
        nr::Handle<nr::ParticleSystem> puffs;
    };
    std::vector<Smoke> smokes;
    float smokeRate = 45.f;  // puffs a second per wheel at full slide
    // Dust or spray from the wheels, by speed and the surface under each
    // (surfaceAt); none on the road. Each puff system's object has its own
    // material, which takes the surface's colour.
    std::vector<Smoke> dust;
    float dustRate = 30.f;  // puffs a second per wheel at 30 m/s
    // The surface at a point on the ground (world); hintM carries the last
    // answer's place along the track for a quicker next look. Unset: the road.
    std::function<Surface(glm::vec3 point, float& hintM)> surfaceAt;
    nr::Handle<nr::ParticleSystem> sparks;
    nr::Handle<nr::MeshRenderer> skidRenderer;  // world-space, on its own object
    float sparkImpulseNs = 800.f;               // the least impact that throws sparks

    bool braking() const { return braking_; }
    bool reversing() const { return reversing_; }

    void lateUpdate() override;
    void onCollision(const nr::Collision& c) override;

  private:
    void updateSkids(const nr::VehicleRoot& v);
    bool braking_ = false, reversing_ = false;
    float sparksUntil_ = -1.f;
    SkidMarks skids_;
    void updateDust(float speedMs);
    std::vector<glm::vec3> lastMark_;  // per smoking wheel; NaN x: none
    std::vector<float> dustHint_;      // per dust wheel, for surfaceAt
    std::vector<int> dustSurface_;     // per dust wheel, the surface its puffs show; -1: none yet
    float meshAt_ = -1.f;
};

}  // namespace nitro::look
