#include "scenes/level_track.h"

#include "gameplay/gameplay_controller.h"
#include "platform/ui/text.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "platform/physics/rigid_body.h"

namespace nitro::scenes {

LevelTrack* LevelTrack::current() {
    RaceManager* race = RaceManager::instance.get();
    return race ? race->object().component<LevelTrack>() : nullptr;
}

void LevelTrack::onEnable() {
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    if (!g || !g->ObjectiveDialog || !content) return;
    const LevelData& L = level();
    if (nr::Object* title = g->ObjectiveDialog->findChild("Title"))
        if (auto* t = title->component<nr::Text>()) t->setText("LEVEL " + std::to_string(levelIndex + 1) + ": " + L.name);
    if (L.objective.empty()) return;
    if (nr::Object* text = g->ObjectiveDialog->findChild("objectiveText"))
        if (auto* t = text->component<nr::Text>()) t->setText(L.objective);
}

void LapCounter::onTriggerEnter(nr::Object& other) {
    if (finished || other.tag() != "LapLine") return;
    // Which way the car crossed: its motion, or its heading when standing.
    glm::vec3 motion = object().forward();
    if (auto* body = component<nr::RigidBody>()) {
        const glm::vec3 v = body->velocity();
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

}  // namespace nitro::scenes
