/*
 * Counts signed crossings of the lap line and, once the set number is reached, passes the line's
 * finish mark to the car's Racer a single time.
 */
#include "race/lap_counter.h"

#include "platform/physics/rigid_body.h"
#include "race/racer.h"

namespace nitro {

void LapCounter::onTriggerEnter(nr::Object& other) {
    if (finished || other.tag() != "LapLine") return;
    // Which way the car crossed: its motion, or its heading when standing.
    glm::vec3 motion = object().forward();
    if (auto* body = component<nr::RigidBody>()) {
        const glm::vec3 v = body->velocity();
        // The limit applies to squared speed, so 0.25 means 0.5 units per second; a slower car is
        // judged by its heading.
        if (glm::dot(v, v) > 0.25f) motion = v;
    }
    if (glm::dot(motion, other.forward()) >= 0.f)
        ++crossings;
    else
        --crossings;
    if (crossings < laps) return;
    finished = true;
    nr::Object* finishMark = other.findChild("Levelcomplete");
    if (Racer* racer = component<Racer>(); racer && finishMark) racer->onTriggerEnter(*finishMark);
}

}  // namespace nitro
