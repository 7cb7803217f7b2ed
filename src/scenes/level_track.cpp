/*
 * Carries a level's data from its file to the screen: the texts of the objective dialog, and a
 * request from which the world beyond the road is built. LevelTrack holds the content and level
 * index, and LevelLook reads them from the same object, so both must be set before either has an
 * effect. LevelLook tries on enable and again on each update until the build has started, then
 * never repeats it.
 */
#include "scenes/level_track.h"

#include "gameplay/gameplay_controller.h"
#include "look/world_look.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/render_model.h"
#include "platform/render/renderer.h"
#include "platform/ui/text.h"
#include "race/race_manager.h"
#include "race/racer.h"

namespace nitro::scenes {

LevelTrack* LevelTrack::current() {
    RaceManager* race = RaceManager::instance.get();
    return race ? race->object().component<LevelTrack>() : nullptr;
}

void LevelTrack::onEnable() {
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    if (!g || !g->ObjectiveDialog || !content) return;
    const LevelData& L = level();
    // The index counts from 0 but players see it from 1, so levelIndex 0 reads "LEVEL 1: " and the
    // name.
    if (nr::Object* title = g->ObjectiveDialog->findChild("Title"))
        if (auto* t = title->component<nr::Text>())
            t->setText("LEVEL " + std::to_string(levelIndex + 1) + ": " + L.name);
    // A level without an objective leaves whatever text the dialog already holds.
    if (L.objective.empty()) return;
    if (nr::Object* text = g->ObjectiveDialog->findChild("objectiveText"))
        if (auto* t = text->component<nr::Text>()) t->setText(L.objective);
}

look::WorldRequest worldRequest(const LevelData& L, int quality) {
    const TrackGeometry& g = *L.geometry;
    look::WorldRequest r;
    r.key = L.file + "|" + L.name;
    // Converted by number, so both enums must keep the same values; the same goes for the time of
    // day below.
    r.world = look::World(int(L.environment));
    r.time = look::DayTime(int(L.look.time));
    r.sunHeadingDeg = L.look.sunHeadingDeg;
    r.clouds = L.look.clouds;
    r.seed = L.look.seed;
    r.harbour = L.look.harbour;
    for (const TrackSample& s : g.samples())
        r.path.push_back({s.position, s.forward, s.right, s.distanceM});
    r.loop = L.track.loop;
    r.widthM = L.track.widthM;
    // Height 0 stands for a track without walls.
    r.wallHeightM = L.track.walls ? L.track.wallHeightM : 0.f;
    r.finishAtM = L.finishAtM;
    // Slots run from 0 without gaps: three opponents and the player give slots 0 to 3.
    for (int k = 0; k < L.carCount(); ++k) {
        const TrackPlace p = L.slotPlace(k);
        const TrackSample s = g.at(p.atM);
        r.gridSlots.push_back({g.pointAt(p.atM, p.offsetM, 0.f), s.forward, s.right, p.atM});
    }
    r.boundsMin = g.boundsMin();
    r.boundsMax = g.boundsMax();
    r.groundMarginM = L.track.groundMarginM;
    r.quality = quality;
    return r;
}

void LevelLook::tryBuild() {
    if (built_ || !buildWorlds) return;
    LevelTrack* track = component<LevelTrack>();
    if (!track || !track->content || !engine().system<nr::Renderer>()) return;
    // Set only once everything needed is present, so an earlier return leaves update() free to
    // retry.
    built_ = true;
    const nr::QualitySettings* q = engine().system<nr::QualitySettings>();
    nr::Object* root = engine().createObject("World", &object());
    look::buildWorld(engine(), root, worldRequest(track->level(), q ? q->level() : 3));
    // The terrain takes the flat ground's place in the picture (its collider stays).
    if (nr::Object* surface = object().findChild("Ground")) {
        if (nr::Object* plane = surface->findChild("Surface")) plane->setActive(false);
    }
}

}  // namespace nitro::scenes
