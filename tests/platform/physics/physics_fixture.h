// Shared set-up for the physics tests: an engine with a physics world, a few
// builders and a component that records what the world tells it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"

namespace nr::test {

// Records trigger entries (the other object's name and tag) and contacts.
class Recorder : public Component {
  public:
    struct Entry {
        std::string name, tag;
    };
    std::vector<Entry> entries;
    std::vector<Collision> collisions;
    std::vector<std::string> collidedWith;
    std::function<void(Object&)> onEntry;  // runs inside the dispatch

    void onTriggerEnter(Object& other) override {
        entries.push_back({other.name(), other.tag()});
        if (onEntry) onEntry(other);
    }
    void onCollision(const Collision& c) override {
        collisions.push_back(c);
        collidedWith.push_back(c.other ? c.other->name() : "");
    }
};

// A flat square of triangles in the XZ plane at height y, `cells` per side.
inline MeshCollider* addGroundMesh(Object& o, float halfSize, int cells, float y = 0.f) {
    std::vector<glm::vec3> v;
    std::vector<std::uint32_t> idx;
    const float step = 2.f * halfSize / float(cells);
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x)
            v.push_back({-halfSize + step * float(x), y, -halfSize + step * float(z)});
    const auto at = [cells](int x, int z) { return std::uint32_t(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            idx.insert(idx.end(), {at(x, z), at(x, z + 1), at(x + 1, z)});
            idx.insert(idx.end(), {at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
        }
    return o.addComponent<MeshCollider>(std::move(v), std::move(idx));
}

class PhysicsFixture : public ::testing::Test {
  protected:
    static constexpr float kStep = 0.02f;

    Engine engine{7};
    PhysicsWorld& world = engine.addSystem<PhysicsWorld>(engine);

    void steps(int n) {
        for (int i = 0; i < n; ++i) engine.frame(kStep);
    }
    void run(float seconds) { steps(int(std::lround(seconds / kStep))); }

    Object* groundMesh(float halfSize = 20.f, int cells = 8) {
        Object* g = engine.createObject("Ground");
        addGroundMesh(*g, halfSize, cells);
        return g;
    }
    // A static box collider object.
    Object* staticBox(const std::string& name, glm::vec3 pos, glm::vec3 size) {
        Object* o = engine.createObject(name);
        o->setPosition(pos);
        o->addComponent<BoxCollider>(size);
        return o;
    }
    // A body with a box collider on the same object.
    RigidBody* boxBody(const std::string& name, glm::vec3 pos, glm::vec3 size = glm::vec3(1.f),
                       float mass = 1.f) {
        Object* o = engine.createObject(name);
        o->setPosition(pos);
        o->addComponent<BoxCollider>(size);
        return o->addComponent<RigidBody>(mass);
    }
};

}  // namespace nr::test
