// The showroom floor's reflection: every mesh shown on the turntable has a
// mirror under the floor, in the pose mirrored across it, that follows the
// car as it turns and changes with the car shown.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "look/world_stage.h"
#include "platform/core/engine.h"
#include "platform/render/render_model.h"

namespace {

using nitro::look::FloorReflection;

// Builds a car of two meshes under an unrendered root. The body is tilted and scaled unevenly, so
// a mirror that copied only position, or flipped the rotation wrongly, would miss its expected
// matrix.
nr::Object* car(nr::Engine& e, nr::Object* turntable, const char* name) {
    nr::Object* root = e.createObject(name, turntable);
    nr::Object* body = e.createObject("Body", root);
    body->setLocalPosition({0.f, 0.8f, 0.3f});
    body->setLocalEulerAngles({10.f, 0.f, 5.f});
    body->setLocalScale({1.8f, 0.6f, 4.f});
    nr::addMeshRenderer(body, nr::MeshKind::Box, nr::makeMaterial("paint", glm::vec4(1.f)));
    nr::Object* wheel = e.createObject("Wheel", root);
    wheel->setLocalPosition({0.8f, 0.35f, 1.3f});
    nr::addMeshRenderer(wheel, nr::MeshKind::Cylinder, nr::makeMaterial("tyre", glm::vec4(1.f)));
    return root;
}

TEST(FloorReflection, MirrorsWhatTheTurntableShowsAcrossTheFloor) {
    nr::Engine e;
    nr::Object* turntable = e.createObject("vehicleRoot");
    nr::Object* first = car(e, turntable, "Car0");
    nr::Object* second = car(e, turntable, "Car1");
    second->setActive(false);
    auto* mirror = e.createObject("Stage")->addComponent<FloorReflection>();
    mirror->subject = turntable;
    mirror->floorY = 0.125f;
    // Scales first, then lifts by twice floorY, so y becomes 0.25 - y: the floor at 0.125 stays
    // put and the body's centre at 0.8 lands at -0.55.
    const glm::mat4 flip = glm::translate(glm::mat4(1.f), glm::vec3(0.f, 0.25f, 0.f)) *
                           glm::scale(glm::mat4(1.f), glm::vec3(1.f, -1.f, 1.f));

    // Runs a frame before looking, so the mirrors can catch up with the scene. Mirrors and sources
    // are paired by index, so their order must agree too.
    auto check = [&](nr::Object* shown) {
        e.frame(1.f / 60.f);
        const auto sources = shown->componentsInChildren<nr::MeshRenderer>();
        std::vector<nr::MeshRenderer*> mirrors;
        // Inactive children are not counted, so mirrors left over from another car may remain if
        // switched off.
        for (nr::Object* o : mirror->object().children())
            if (o->activeInHierarchy()) mirrors.push_back(o->component<nr::MeshRenderer>());
        // A failed ASSERT leaves only this lambda, before the loop could index past the shorter
        // list.
        ASSERT_EQ(mirrors.size(), sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(mirrors[i]->kind, sources[i]->kind);
            EXPECT_EQ(mirrors[i]->material(), sources[i]->material()) << "the same paint";
            EXPECT_FALSE(mirrors[i]->castShadows);
            // The flip multiplies from the left because it acts in world space, after the
            // turntable's turn.
            const glm::mat4 want = flip * sources[i]->object().localToWorld();
            const glm::mat4 got = mirrors[i]->object().localToWorld();
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-4f);
        }
    };
    check(first);
    turntable->setEulerAngles({0.f, 70.f, 0.f});  // the turntable turns
    check(first);
    first->setActive(false);  // the next car
    second->setActive(true);
    check(second);
}

}  // namespace
