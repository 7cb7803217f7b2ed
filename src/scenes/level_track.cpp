#include "scenes/level_track.h"

#include "gameplay/gameplay_controller.h"
#include "platform/ui/text.h"
#include "race/race_manager.h"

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

}  // namespace nitro::scenes
