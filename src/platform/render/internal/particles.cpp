/*
 * Simulates smoke-like and spark-like particles on the CPU and turns them into billboard
 * instances. ParticleWorld keeps one ParticleField per system, keyed by creation order; its step()
 * feeds listed systems to their fields, ages the others without an emitter and erases those that
 * are finished. gather() then appends what is visible for drawing.
 */
#include "platform/render/internal/particles.h"

#include <algorithm>
#include <cmath>

namespace nr::gl {

// The state must not be 0, which xorshift would never leave; the constructor replaces a zero seed.
// 24 bits fit a float exactly, so the result covers 0 to 1, both included.
float ParticleField::random01() {
    // xorshift32: cheap and ours alone.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return float(rng_ & 0xffffffu) / float(0xffffff);
}

void ParticleField::step(const ParticleSystem* sys, float dt, float share, glm::vec4 color) {
    dt = std::max(0.f, dt);
    // Age and move what is there.
    for (Particle& p : particles_) {
        p.age += dt;
        // Exponential decay makes the drag independent of the frame rate: two steps of dt/2 slow a
        // particle as much as one of dt.
        p.velocity *= std::exp(-1.2f * dt);  // air drag
        p.velocity.y += p.riseMs2 * dt;      // warm air rises, sparks fall
        p.position += p.velocity * dt;
    }
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                    [](const Particle& p) { return p.age >= p.lifetime; }),
                     particles_.end());

    if (!sys) {
        // Forgetting the position keeps a system that comes back elsewhere from laying a trail
        // from its old place.
        hasLast_ = false;
        return;
    }
    const ParticleSystem& ps = *sys;
    const glm::vec3 emitter = ps.object().position();
    if (!hasLast_) lastEmitter_ = emitter;
    if (ps.isPlaying() && dt > 0.f) {
        debt_ += std::max(0.f, ps.emissionRate) * std::clamp(share, 0.f, 1.f) * dt;
        const int births = int(debt_);
        // The fraction carries over: 20 per second at 60 steps per second owes a third of a
        // particle per step, so about one is born every third step. Births cut off by
        // kMaxParticles are not owed again.
        debt_ -= float(births);
        const float lifetime = std::max(0.05f, ps.startLifetime);
        for (int i = 0; i < births && int(particles_.size()) < kMaxParticles; ++i) {
            Particle p;
            // Spread the births along the path the emitter moved this step, so
            // a fast car leaves a trail rather than clumps.
            const float along = (float(i) + random01()) / float(births);
            p.position = glm::mix(lastEmitter_, emitter, along);
            const glm::vec3 jitter(random01() - 0.5f, random01() * 0.5f, random01() - 0.5f);
            p.velocity = ps.startVelocity + jitter * ps.spreadMs;
            p.lifetime = lifetime * (0.75f + 0.5f * random01());
            // A particle born early on the path has already lived for most of this step.
            p.age = dt * (1.f - along);
            p.size = std::max(0.01f, ps.startSize);
            p.growth = ps.growth;
            p.riseMs2 = ps.riseMs2;
            p.color = color;
            particles_.push_back(p);
        }
    } else {
        debt_ = 0.f;
    }
    lastEmitter_ = emitter;
    hasLast_ = true;
}

void ParticleField::append(std::vector<ParticleInstance>& out) const {
    for (const Particle& p : particles_) {
        const float t = std::clamp(p.age / p.lifetime, 0.f, 1.f);
        const float fadeIn = std::min(1.f, t * 8.f);
        const float size = p.size * (1.f + p.growth * t);
        glm::vec4 c = p.color;
        // Opacity rises over the first eighth of life while falling linearly towards the end: at t
        // = 1/16 the factor is 0.5 * 0.94 = 0.47, at t = 0.5 it is 0.5.
        c.a *= fadeIn * (1.f - t);
        if (c.a <= 0.002f) continue;
        out.push_back({glm::vec4(p.position, size), c});
    }
}

void ParticleWorld::step(const std::vector<ParticleSystem*>& systems, float dt, float share,
                         const std::vector<glm::vec4>& colors) {
    std::vector<std::uint64_t> seen;
    seen.reserve(systems.size());
    for (std::size_t i = 0; i < systems.size(); ++i) {
        ParticleSystem* ps = systems[i];
        const std::uint64_t key = ps->creationOrder();
        auto it = fields_.find(key);
        if (it == fields_.end())
            it = fields_
                     .emplace(key, Entry{ps->lifetime().watch(),
                                         ParticleField(std::uint32_t(key * 2654435761u))})
                     .first;
        // colors runs parallel to systems and needs an entry for each of them.
        it->second.field.step(ps, dt, share, colors[i]);
        seen.push_back(key);
    }
    // A system switched off keeps its smoke until it fades; a destroyed one
    // takes it along.
    std::sort(seen.begin(), seen.end());
    for (auto it = fields_.begin(); it != fields_.end();) {
        // Listed fields were stepped above; stepping them here again would age them twice.
        if (std::binary_search(seen.begin(), seen.end(), it->first)) {
            ++it;
            continue;
        }
        it->second.field.step(nullptr, dt, share, glm::vec4(0.f));
        if (it->second.life.expired() || it->second.field.empty())
            it = fields_.erase(it);
        else
            ++it;
    }
}

void ParticleWorld::gather(std::vector<ParticleInstance>& out) const {
    for (const auto& kv : fields_) kv.second.field.append(out);
}

std::size_t ParticleWorld::particleCount() const {
    std::size_t n = 0;
    for (const auto& kv : fields_) n += kv.second.field.count();
    return n;
}

}  // namespace nr::gl
