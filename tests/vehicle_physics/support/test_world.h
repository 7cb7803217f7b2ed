// A small world for driving tests and benchmarks: a physics world, flat
// ground, walls, cars built from a tuning with a plain test engine, and an
// oval track with a driver path down its middle.
#pragma once

#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "vehicle_physics/ai_driver.h"
#include "vehicle_physics/driver_path.h"
#include "vehicle_physics/propulsion.h"
#include "vehicle_physics/vehicle_builder.h"
#include "vehicle_physics/vehicle_root.h"

namespace nrtest {

// The test engine: the tuning's torque curve times the throttle.
class TestEngine : public nr::Component, public nr::Propulsion {
  public:
    explicit TestEngine(const nr::VehicleTuning& t) : tuning_(t) {}
    float torqueNm(float rpm, float throttle, float) override {
        lastRpm = rpm;
        return tuning_.torqueAt(rpm) * throttle;
    }
    void addBoostReserve(float amount) override { boostAdded += amount; }
    float lastRpm = 0.f;
    float boostAdded = 0.f;

  private:
    nr::VehicleTuning tuning_;
};

struct TestCar {
    nr::Object* object = nullptr;
    nr::VehicleParts parts;
    TestEngine* motor = nullptr;
    nr::VehicleRoot& root() const { return *parts.vehicle; }
};

struct Oval {
    nr::Object* path = nullptr;
    float straightM = 200.f;  // length of each straight
    float radiusM = 45.f;     // centre-line radius of the bends
    float halfWidthM = 7.f;   // road half width, wall to centre line
};

inline glm::quat yawRotation(float yawDeg) {
    return glm::angleAxis(glm::radians(yawDeg), glm::vec3(0.f, 1.f, 0.f));
}

class TestWorld {
  public:
    explicit TestWorld(float stepS = 0.01f, std::uint64_t seed = 7) : engine(seed) {
        physics = &engine.addSystem<nr::PhysicsWorld>(engine);
        engine.time().setFixedDeltaTime(stepS);
    }

    // One frame of exactly one physics step.
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine.frame(engine.time().fixedDeltaTime());
    }
    void run(float seconds) { step(int(std::lround(seconds / engine.time().fixedDeltaTime()))); }

    // Flat ground at y = 0: two triangles (rays against one huge box are not
    // precise enough for suspension work).
    nr::Object* ground(float sizeM = 1200.f) {
        nr::Object* g = engine.createObject("ground");
        const float h = sizeM / 2.f;
        g->addComponent<nr::MeshCollider>(
            std::vector<glm::vec3>{{-h, 0.f, -h}, {h, 0.f, -h}, {h, 0.f, h}, {-h, 0.f, h}},
            std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2});
        return g;
    }

    nr::Object* wall(glm::vec3 center, glm::vec3 size, float yawDeg = 0.f) {
        nr::Object* w = engine.createObject("wall");
        w->setPositionAndRotation(center, yawRotation(yawDeg));
        w->addComponent<nr::BoxCollider>(size);
        return w;
    }

    TestCar car(glm::vec3 position, float yawDeg = 0.f, const nr::VehicleTuning& t = {}) {
        TestCar c;
        c.object = engine.createObject("car");
        c.object->setPositionAndRotation(position, yawRotation(yawDeg));
        c.parts = nr::buildVehicle(engine, c.object, t);
        c.motor = c.parts.engineObject->addComponent<TestEngine>(t);
        return c;
    }

    // An oval: the right straight runs along +Z at x = +R, the bends turn left.
    // Walls line both sides; the driver path follows the centre line every ~4 m.
    // scale stretches the straights and the bends alike (4: four times the length).
    Oval oval(float pathSpeedMs = 30.f, float scale = 1.f) {
        Oval o;
        o.straightM *= scale;
        o.radiusM *= scale;
        const float R = o.radiusM, S = o.straightM, W = o.halfWidthM;
        o.path = engine.createObject("oval_path");
        auto* path = o.path->addComponent<nr::DriverPath>();
        std::vector<nr::DriverPath::Point> pts;
        std::vector<glm::vec3> centre;
        const int straightSteps = int(S / 4.f);
        const int bendSteps = int(48.f * scale);
        for (int i = 0; i < straightSteps; ++i)
            centre.push_back({R, 0.f, -S / 2 + S * float(i) / straightSteps});
        for (int i = 0; i < bendSteps; ++i) {
            const float a = nr::kPi * float(i) / bendSteps;
            centre.push_back({R * std::cos(a), 0.f, S / 2 + R * std::sin(a)});
        }
        for (int i = 0; i < straightSteps; ++i)
            centre.push_back({-R, 0.f, S / 2 - S * float(i) / straightSteps});
        for (int i = 0; i < bendSteps; ++i) {
            const float a = nr::kPi + nr::kPi * float(i) / bendSteps;
            centre.push_back({R * std::cos(a), 0.f, -S / 2 + R * std::sin(a)});
        }
        for (const glm::vec3& p : centre) pts.push_back({p, pathSpeedMs});
        path->setPoints(std::move(pts));
        path->setLoop(true);

        // Walls: one triangle mesh, as a real track would be: a 1.5 m high
        // vertical strip along each edge of the road.
        std::vector<glm::vec3> verts;
        std::vector<std::uint32_t> tris;
        auto strip = [&](const std::vector<glm::vec3>& line) {
            for (std::size_t i = 0; i + 1 < line.size(); ++i) {
                const auto base = std::uint32_t(verts.size());
                verts.insert(verts.end(),
                             {line[i], line[i + 1], line[i + 1] + glm::vec3(0.f, 1.5f, 0.f),
                              line[i] + glm::vec3(0.f, 1.5f, 0.f)});
                tris.insert(tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            }
        };
        for (float side : {-1.f, 1.f}) {
            std::vector<glm::vec3> edge;
            for (const glm::vec3& p : centre) {
                // Outwards from the oval's middle: along x on the straights,
                // radially on the bends.
                glm::vec3 out{p.x > 0.f ? 1.f : -1.f, 0.f, 0.f};
                if (p.z > S / 2 + 1e-3f || p.z < -S / 2 - 1e-3f) {
                    const glm::vec3 c(0.f, 0.f, p.z > 0.f ? S / 2 : -S / 2);
                    out = glm::normalize(p - c);
                }
                edge.push_back(p + out * (side * W));
            }
            edge.push_back(edge.front());
            strip(edge);
        }
        walls = engine.createObject("oval_walls");
        walls->addComponent<nr::MeshCollider>(std::move(verts), std::move(tris));
        return o;
    }

    nr::Engine engine;
    nr::PhysicsWorld* physics = nullptr;
    nr::Object* walls = nullptr;
};

// Horizontal distance from a point to the oval's centre line.
inline float distanceFromCentre(const Oval& o, glm::vec3 p) {
    const float R = o.radiusM, S = o.straightM;
    if (p.z > S / 2) return std::abs(glm::length(glm::vec2(p.x, p.z - S / 2)) - R);
    if (p.z < -S / 2) return std::abs(glm::length(glm::vec2(p.x, p.z + S / 2)) - R);
    return std::abs(std::abs(p.x) - R);
}

}  // namespace nrtest
