// Physics step costs: eight dynamic boxes (car-sized) on a static terrain mesh,
// resting and driven along, and the ray casts eight cars' wheels make each step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"

namespace {

// Step length in seconds, handed straight to onPhysicsStep. Engine::frame is never called here, so
// the figures hold the physics step or the ray casts alone.
constexpr float kDt = 0.02f;

// A 200 m square of gentle hills, 64 cells a side (8,192 triangles).
float terrainHeight(float x, float z) {
    // Stays within 0.8 m of zero. The mesh and the box placement both call this, so a change here
    // moves the boxes with the ground.
    return 0.8f * std::sin(x * 0.05f) * std::cos(z * 0.07f);
}

void addTerrain(nr::Engine& e) {
    constexpr int kCells = 64;
    constexpr float kHalf = 100.f;
    std::vector<glm::vec3> v;
    std::vector<std::uint32_t> idx;
    const float step = 2.f * kHalf / kCells;
    for (int z = 0; z <= kCells; ++z)
        for (int x = 0; x <= kCells; ++x) {
            const float px = -kHalf + step * float(x), pz = -kHalf + step * float(z);
            v.push_back({px, terrainHeight(px, pz), pz});
        }
    // Vertices run row by row in z with 65 to a row, not 64, so at(0, 1) is 65. The stride must
    // match the fill loops above.
    const auto at = [](int x, int z) { return std::uint32_t(z * (kCells + 1) + x); };
    for (int z = 0; z < kCells; ++z)
        for (int x = 0; x < kCells; ++x) {
            // Both triangles share the cell's diagonal and wind so that the cross product of their
            // edges points up.
            idx.insert(idx.end(), {at(x, z), at(x, z + 1), at(x + 1, z)});
            idx.insert(idx.end(), {at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
        }
    e.createObject("Terrain")->addComponent<nr::MeshCollider>(std::move(v), std::move(idx));
}

struct Scene {
    nr::Engine engine;
    // Initialised from engine, so it must stay declared after it.
    nr::PhysicsWorld& world = engine.addSystem<nr::PhysicsWorld>(engine);
    std::vector<nr::RigidBody*> boxes;

    Scene() {
        addTerrain(engine);
        for (int i = 0; i < 8; ++i) {
            nr::Object* o = engine.createObject("Box" + std::to_string(i));
            const float x = -30.f + 8.f * float(i);
            o->setPosition({x, terrainHeight(x, 0.f) + 1.5f, 0.f});
            o->addComponent<nr::BoxCollider>(glm::vec3(1.8f, 1.2f, 4.2f));
            nr::RigidBody* b = o->addComponent<nr::RigidBody>(1200.f);
            b->setCanSleep(false);  // cars stay awake
            boxes.push_back(b);
        }
        // 3 s of simulated time, spent before the timed loops start.
        for (int i = 0; i < 150; ++i) world.onPhysicsStep(kDt);  // settle
    }
};

void BM_StepEightBoxesResting(benchmark::State& state) {
    Scene s;
    for (auto _ : state) s.world.onPhysicsStep(kDt);
    state.counters["boxes"] = 8;
}
BENCHMARK(BM_StepEightBoxesResting)->Unit(benchmark::kMicrosecond);

void BM_StepEightBoxesSliding(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        for (nr::RigidBody* b : s.boxes) {
            // Driven along +z at 15 m/s over the hills, like a car.
            const glm::vec3 v = b->velocity();
            // Sideways drift and upward speed are removed but falling is kept: v.y = 2 becomes 0,
            // v.y = -3 stays. This keeps a crest from throwing the box into the air.
            b->setVelocity({0.f, std::min(v.y, 0.f), 15.f});
            const glm::vec3 p = b->object().position();
            // The terrain ends at z = 100. At 0.3 m a step a box needs roughly 530 steps from -80
            // to 80, then goes back with its x and rotation kept, outside the timed part.
            if (p.z > 80.f) {
                state.PauseTiming();
                b->teleport({p.x, terrainHeight(p.x, -80.f) + 1.5f, -80.f}, b->object().rotation());
                state.ResumeTiming();
            }
        }
        s.world.onPhysicsStep(kDt);
    }
    state.counters["boxes"] = 8;
}
BENCHMARK(BM_StepEightBoxesSliding)->Unit(benchmark::kMicrosecond);

// Four wheel rays for each of eight cars, skipping the car's own body.
void BM_ThirtyTwoWheelRays(benchmark::State& state) {
    Scene s;
    int hits = 0;
    for (auto _ : state) {
        for (nr::RigidBody* b : s.boxes) {
            const nr::Object& o = b->object();
            for (int w = 0; w < 4; ++w) {
                // Bit 0 of w picks the side, bit 1 the end: w = 0 gives (-0.8, 0, -1.5), w = 3
                // gives (0.8, 0, 1.5).
                const glm::vec3 local((w & 1) ? 0.8f : -0.8f, 0.f, (w & 2) ? 1.5f : -1.5f);
                const auto hit =
                    s.world.raycast(o.transformPoint(local), -o.up(), 2.f, ~0u, false, b);
                hits += hit.hit;
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["rays"] = 32;
}
BENCHMARK(BM_ThirtyTwoWheelRays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
