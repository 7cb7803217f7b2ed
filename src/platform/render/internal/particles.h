// The particles of each ParticleSystem, simulated on the CPU for drawing only
// (their randomness is their own, so drawing never changes a race). Particles
// are born at the emitter's world position while it plays, drift up and
// outwards, grow and fade over their lifetime, and live on after the emitter
// stops. Time is scaled game time: slow motion slows them, pause freezes them.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <vector>

#include "platform/render/render_model.h"

namespace nr::gl {

struct Particle {
    glm::vec3 position{0.f};
    glm::vec3 velocity{0.f};
    float age = 0.f, lifetime = 1.f;
    float size = 0.5f;
    float growth = 1.5f;  // extra size share by the end of its life
    float riseMs2 = 0.6f;
    glm::vec4 color{1.f};
};

// What the billboard shader gets per particle.
struct ParticleInstance {
    glm::vec4 positionSize;  // xyz world, w size in metres
    glm::vec4 color;
};

class ParticleField {
  public:
    static constexpr int kMaxParticles = 512;

    explicit ParticleField(std::uint32_t seed) : rng_(seed ? seed : 1u) {}
    // Ages and moves the particles, then spawns from ps when it plays (null:
    // no emitter this step); share scales the emission (quality), color is
    // what new particles start with.
    void step(const ParticleSystem* ps, float dt, float share, glm::vec4 color);
    void append(std::vector<ParticleInstance>& out) const;
    std::size_t count() const { return particles_.size(); }
    bool empty() const { return particles_.empty(); }

  private:
    float random01();
    std::vector<Particle> particles_;
    float debt_ = 0.f;  // particles owed from earlier steps
    bool hasLast_ = false;
    glm::vec3 lastEmitter_{0.f};
    std::uint32_t rng_;
};

// Every particle system's field, by the system's creation order.
class ParticleWorld {
  public:
    // Steps the fields of the given systems (those not listed are aged only,
    // and dropped once empty).
    void step(const std::vector<ParticleSystem*>& systems, float dt, float share,
              const std::vector<glm::vec4>& colors);
    void gather(std::vector<ParticleInstance>& out) const;
    std::size_t particleCount() const;
    void clear() { fields_.clear(); }

  private:
    struct Entry {
        std::weak_ptr<void> life;
        ParticleField field;
    };
    std::map<std::uint64_t, Entry> fields_;
};

}  // namespace nr::gl
