/*
 * Records, replays and compares runs through three components that act in lateUpdate and read the
 * player's Racer for state and clock. During the race the recorder feeds car poses to a sampler;
 * at the finish a best run is encoded to a file, or to GhostMemory when there is no save folder.
 * The ghost player loads a run once, checks it against the course, builds a see-through copy of
 * the car and poses it by race time. The split timer needs the times that load works out, so it
 * shows no gap before then.
 */
#include "ghost/ghost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "gameplay/gameplay_controller.h"
#include "platform/core/log.h"
#include "platform/core/trace.h"
#include "platform/physics/physics_world.h"
#include "platform/render/render_model.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "vehicle/vehicle_menu.h"

namespace nitro::ghost {

namespace {

// Null until the vehicle menu exists and has a car. Callers hand the result straight to
// playerRacer, so one null check on the racer covers the car too.
nr::Object* playerCar() {
    VehicleMenu* vm = VehicleMenu::VM.get();
    return vm ? vm->newVehicle.get() : nullptr;
}

Racer* playerRacer(nr::Object* car) {
    return car ? car->component<Racer>() : nullptr;
}

GhostPose poseOf(const nr::Object& o) {
    return {o.position(), o.rotation()};
}

std::string clockText(float s) {
    // Rounded to whole hundredths before it is split up, so carries come out right: 59.996 s
    // becomes 6000 and prints as 1:00.00, not 0:60.00.
    const long long cs = std::llround(double(std::max(0.f, s)) * 100.0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%02lld", cs / 6000, (cs / 100) % 60, cs % 100);
    return buf;
}

// A see-through copy of a material, drawn blended by the renderer.
nr::MaterialRef ghostMaterial(const nr::Material& m) {
    // A copy, because the fade rewrites these colours while the ghost shows and must not touch the
    // player's car.
    auto out = std::make_shared<nr::Material>(m);
    out->name += " (ghost)";
    for (const char* prop : {"_Color", "_DiffuseColor", "_TintColor"}) {
        if (!out->hasColor(prop)) continue;
        glm::vec4 c = out->color(prop);
        // Scaled, not set, so a part that was already half clear stays fainter than the rest: 0.5
        // becomes 0.175.
        c.a *= kGhostAlpha;
        out->setColor(prop, c);
    }
    if (!out->hasColor("_Color")) out->setColor("_Color", glm::vec4(1.f, 1.f, 1.f, kGhostAlpha));
    return out;
}

// The scale of o relative to the car root, multiplied down the chain.
glm::vec3 scaleUnder(const nr::Object& car, const nr::Object& o) {
    glm::vec3 s(1.f);
    // The walk stops at the car, whose own scale is not counted. Scales multiply axis by axis, so
    // turns between the levels are ignored.
    for (const nr::Object* p = &o; p && p != &car; p = p->parent()) s *= p->localScale();
    return s;
}

}  // namespace

// The nearer limit wins. At 6 m from the camera its ramp has t = 0.5 and gives 0.5; at 3 m from
// the car t = 0.25 gives 0.156, so the result is 0.156.
float ghostFade(float toCameraM, float toCarM) {
    auto ramp = [](float d, float gone, float full) {
        if (!(d > gone)) return 0.f;  // NaN too
        if (d >= full) return 1.f;
        const float t = (d - gone) / (full - gone);
        // The curve is flat at both ends, so the fade starts and stops without a visible jump.
        return t * t * (3.f - 2.f * t);
    };
    return std::min(ramp(toCameraM, kGhostGoneNearCameraM, kGhostFullFromCameraM),
                    ramp(toCarM, kGhostGoneNearCarM, kGhostFullFromCarM));
}

std::string ghostSaveDir(nr::Engine& engine, const std::string& dirOverride) {
    if (!dirOverride.empty()) return dirOverride;
    const std::string db = prefs(engine).path();
    // An empty result is what sends GhostRecorder and GhostPlayer to GhostMemory instead of the
    // disk.
    if (db.empty()) return {};
    return std::filesystem::path(db).parent_path().string();
}

// ---- GhostRecorder -----------------------------------------------------------------

void GhostRecorder::lateUpdate() {
    if (done_) return;
    nr::Object* car = playerCar();
    Racer* racer = playerRacer(car);
    if (!racer) return;
    if (racer->raceState == RaceState::Racing) {
        recording_ = true;
        // recording_ makes the finish count only if this component saw the race running; a
        // Finished state met first writes nothing.
        sampler_.add(racer->timeElapsed, poseOf(*car));
    } else if (racer->raceState == RaceState::Finished && recording_) {
        finish(*racer, *car);
    }
}

void GhostRecorder::finish(Racer& racer, nr::Object& car) {
    // Set before the early returns below, so the finish is handled once and a failed write is not
    // tried again on the next frame.
    done_ = true;
    // The finish came in this frame's physics, which the racer's clock no
    // longer counted: the pose is a frame later than its time.
    sampler_.add(racer.timeElapsed + time().deltaTime(), poseOf(car));
    // Adds the last pose if the final sample time falls short of it, so the replay reaches the
    // finishing place.
    sampler_.close();
    if (!racer.isBestTime) return;  // a slower run (or a race already decided) keeps the old ghost
    // A run cut off at the sample limit would stop short of the line, so it is dropped whole.
    if (sampler_.overflowed() || sampler_.samples().empty()) {
        nr::gameLog("ghost: the run of level " + std::to_string(levelNumber) +
                    " is too long to keep");
        return;
    }
    GhostRun run;
    run.level = levelNumber;
    run.car = GamePlayScript_Handler::gph ? GamePlayScript_Handler::gph->selectedVehicle_Prefs : 0;
    run.sampleRateHz = sampler_.rateHz();
    // The race clock without the extra frame given to the last pose, so this and the last sample's
    // time may differ; GhostPlayer::lateUpdate uses the larger.
    run.finishTimeS = racer.timeElapsed;
    run.samples = sampler_.samples();
    const std::string dir = ghostSaveDir(engine(), saveDir);
    if (dir.empty()) {  // progress kept in memory only: so is the run
        GhostMemory* memory = engine().system<GhostMemory>();
        if (!memory) memory = &engine().addSystem<GhostMemory>();
        memory->files[levelNumber] = encodeGhost(run);  // as the file would hold it
        return;
    }
    const std::string path = playerGhostPath(dir, levelNumber);
    std::string why;
    if (!saveGhostFile(path, run, &why)) {
        nr::gameLog("ghost: the best run of level " + std::to_string(levelNumber) +
                    " was not kept: " + why);
        return;
    }
    // Set only after a successful write, which keeps savedPath() empty for every other outcome.
    savedPath_ = path;
    nr::logInfo("ghost: kept the best run of level " + std::to_string(levelNumber) + " (" +
                clockText(run.finishTimeS) + ", " + std::to_string(run.samples.size()) +
                " samples) in " + path);
}

// ---- GhostPlayer -------------------------------------------------------------------

namespace {

constexpr float kGridToleranceM = 15.f;  // how far a run's first pose may be from the player's slot

// A run that does not begin at the player's grid slot was made on another
// version of the track (or another level's file was copied over this one).
bool startsOnGrid(const Course& c, const GhostRun& run, std::string* why) {
    // With no way to look up the track, or no samples, there is nothing to test and the run
    // passes.
    if (!c.nearest || run.samples.empty()) return true;
    const Course::Nearest n = c.nearest(run.samples.front().position, -1.f);
    float along = n.distanceM - c.startAtM;
    // On a loop the difference is brought to within half a lap either way. With a 1000 m lap, a
    // slot at 10 m and a first pose at 998 m, 988 becomes -12 and passes.
    if (c.loop && c.lapLengthM > 0.f) {
        along = std::fmod(along, c.lapLengthM);
        if (along > c.lapLengthM * 0.5f) along -= c.lapLengthM;
        if (along < -c.lapLengthM * 0.5f) along += c.lapLengthM;
    }
    if (std::abs(along) <= kGridToleranceM && std::abs(n.lateralM) <= c.widthM) return true;
    if (why) *why = "it does not start at the player's place on the grid (made on another track?)";
    return false;
}

}  // namespace

std::optional<GhostRun> GhostPlayer::loadChecked(const std::string& path) const {
    std::string why;
    std::optional<GhostRun> run = loadGhostFile(path, levelNumber, &why);
    // The grid check gives its reason without a file name, so the path is added here; reasons from
    // loadGhostFile already carry it.
    if (run && course && !startsOnGrid(*course, *run, &why)) {
        why = path + ": " + why;
        run.reset();
    }
    // A missing file leaves the reason empty, so having no ghost yet is not logged.
    if (!run && !why.empty()) nr::gameLog("ghost: ignored " + why);
    return run;
}

std::optional<GhostRun> GhostPlayer::loadChecked(std::span<const std::uint8_t> bytes,
                                                 const std::string& name) const {
    std::string why;
    std::optional<GhostRun> run = decodeGhost(bytes, &why);
    // decodeGhost does not compare levels, so it is done here, as loadGhostFile does for files. A
    // levelNumber of 0 or less accepts any level.
    if (run && levelNumber > 0 && run->level != levelNumber) {
        why = "a ghost of level " + std::to_string(run->level) + ", not of level " +
              std::to_string(levelNumber);
        run.reset();
    }
    if (run && course && !startsOnGrid(*course, *run, &why)) run.reset();
    if (!run) nr::gameLog("ghost: ignored " + name + ": " + why);
    return run;
}

void GhostPlayer::load() {
    // Set first, so a missing or refused run is not looked for again each frame.
    loaded_ = true;
    // Read once; a later change of the setting does not reach this component.
    show_ = prefs(engine()).getInt(keys::GhostsOn, defaults::GhostsOn) != 0;
    const std::string dir = ghostSaveDir(engine(), saveDir);
    if (!dir.empty()) {
        run_ = loadChecked(playerGhostPath(dir, levelNumber));
    } else if (const GhostMemory* memory = engine().system<GhostMemory>()) {
        if (auto it = memory->files.find(levelNumber); it != memory->files.end())
            run_ = loadChecked(it->second, playerGhostPath("", levelNumber));
    }
    // Taken before the reference run is tried, which is how playersOwn() tells the two apart.
    own_ = run_.has_value();
    if (!run_ && !referencePath.empty()) run_ = loadChecked(referencePath);
    // With a course but no run, each split gets an empty entry, so indexes still match splitsM.
    if (run_ && course)
        splitTimes_ = runSplitTimes(*course, *run_);
    else if (course)
        splitTimes_.assign(course->splitsM.size(), std::nullopt);
}

// Copies only what is drawn: each visible renderer becomes a direct child of one root, sharing the
// mesh but owning its materials. No collider or body is added.
void GhostPlayer::buildCar(nr::Object& player) {
    nr::Engine& e = engine();
    nr::Object* root = e.createObject("GhostCar", &object());
    root->setTag("Ghost");
    root->setLayer(nr::kIgnoreRaycastLayer);

    // The car may not be switched on yet: what is off inside it (the light
    // trails) stays out, whatever the car's own state.
    auto shownInCar = [&player](const nr::Object& o) {
        for (const nr::Object* p = &o; p && p != &player; p = p->parent())
            if (!p->activeSelf()) return false;
        return true;
    };
    for (nr::MeshRenderer* src : player.componentsInChildren<nr::MeshRenderer>(true)) {
        if (!src->enabled() || !shownInCar(src->object())) continue;
        bool visible = false;
        for (const nr::MaterialRef& m : src->materials)
            if (m && m->color("_Color").a > 0.f) visible = true;
        if (!visible) continue;  // the boost flame, faded out
        const nr::Object& o = src->object();
        nr::Object* part = e.createObject(o.name(), root);
        // Offsets are taken once, so a part that moves on the player's car stays still on the
        // ghost.
        part->setLocalPosition(player.inverseTransformPoint(o.position()));
        // The part's turn as seen from the car: with the car at 90 degrees and the part at 120
        // about the same axis, 30 is kept.
        part->setLocalRotation(glm::inverse(player.rotation()) * o.rotation());
        part->setLocalScale(scaleUnder(player, o));
        auto* mr = part->addComponent<nr::MeshRenderer>();
        mr->kind = src->kind;
        mr->mesh = src->mesh;
        mr->castShadows = false;
        for (const nr::MaterialRef& m : src->materials)
            if (m) mr->materials.push_back(ghostMaterial(*m));
    }
    // Keeps each colour at full strength. Fading starts from these every frame; starting from the
    // faded colour would shrink it towards zero.
    colors_.clear();
    for (nr::MeshRenderer* mr : root->componentsInChildren<nr::MeshRenderer>(true))
        for (const nr::MaterialRef& m : mr->materials)
            if (m)
                for (const char* prop : {"_Color", "_DiffuseColor", "_TintColor"})
                    if (m->hasColor(prop)) colors_.push_back({m, prop, m->color(prop)});
    // Stays off until lateUpdate has given it a pose.
    root->setActive(false);
    car_ = root;
}

void GhostPlayer::onDisable() {
    // lateUpdate is what normally hides the car, so it is switched off here rather than left
    // standing in view.
    if (nr::Object* c = car_.get()) c->setActive(false);
}

void GhostPlayer::lateUpdate() {
    nr::Object* player = playerCar();
    Racer* racer = playerRacer(player);
    if (!racer) return;
    if (!loaded_) load();
    if (!run_) return;
    // With ghosts switched off no car is built, but the run and its split times are loaded all the
    // same.
    if (show_ && !car_) buildCar(*player);

    if (racer->raceState == RaceState::Racing) {
        clock_ = racer->timeElapsed;
        ownClock_ = false;
    } else if (racer->raceState == RaceState::Finished) {
        // The first finished frame takes over the racer's final time, and later frames add their
        // own length. A player home at 80 s can so watch a ghost of 83 s finish.
        if (!ownClock_) {
            ownClock_ = true;
            clock_ = racer->timeElapsed;
        } else {
            clock_ += time().deltaTime();
        }
    }
    nr::Object* c = car_.get();
    if (!c) return;
    const bool started = racer->raceState != RaceState::NotStarted;
    const bool paused = RaceManager::instance && RaceManager::instance->suspended();
    // The larger of the two ends is used, so neither the finish time nor the last sample is cut
    // off.
    const bool visible =
        started && !paused && clock_ <= std::max(run_->finishTimeS, run_->lastSampleTimeS());
    if (visible) {
        const GhostPose p = run_->poseAt(clock_);
        c->setPositionAndRotation(p.position, p.rotation);
        GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        const nr::Object* cam = g ? g->mainCamera.get() : nullptr;
        // Without a camera the huge distance puts that ramp at full, leaving only the distance to
        // the car to decide.
        const float fade = ghostFade(cam ? glm::distance(cam->position(), p.position) : 1e9f,
                                     glm::distance(player->position(), p.position));
        for (FadedColor& f : colors_)
            f.material->setColor(f.property, glm::vec4(glm::vec3(f.full), f.full.a * fade));
    }
    // Done after the pose is set, so the car never appears for a frame at its old place.
    if (c->activeSelf() != visible) c->setActive(visible);
}

// ---- SplitTimer --------------------------------------------------------------------

void SplitTimer::lateUpdate() {
    // Comes before the returns below, so the text also goes away once the race is over. A negative
    // hideAt_ means no gap is waiting to be hidden.
    if (hideAt_ >= 0.0 && time().realtimeSinceStartup() >= hideAt_) {
        hideAt_ = -1.0;
        if (nr::Text* t = splitText.get()) t->object().setActive(false);
    }
    if (!course || course->splitsM.empty()) return;
    nr::Object* car = playerCar();
    Racer* racer = playerRacer(car);
    if (!racer || racer->raceState != RaceState::Racing) return;
    // Made once and kept, since it holds the times passed so far.
    if (!watch_) watch_ = std::make_unique<SplitWatch>(*course);
    for (int i : watch_->update(racer->timeElapsed, car->position())) {
        GhostPlayer* g = ghost.get();
        // A split the ghost has no time for is neither shown nor added to splits().
        if (!g || std::size_t(i) >= g->splitTimes().size() || !g->splitTimes()[std::size_t(i)])
            continue;
        Split s;
        s.index = i;
        // Relies on the watch having stored a time for each index it returns.
        s.playerS = *watch_->times()[std::size_t(i)];
        s.ghostS = *g->splitTimes()[std::size_t(i)];
        s.gapS = s.playerS - s.ghostS;
        splits_.push_back(s);
        if (nr::Text* t = splitText.get()) {
            t->setText(splitGapText(s.gapS));
            t->object().setActive(true);
            // A later split replaces the text and restarts the wait; of two passed in one frame
            // the last one shows.
            hideAt_ = time().realtimeSinceStartup() + kSplitShowS;
        }
        if (nr::Trace* tr = engine().trace(); tr && tr->active())
            tr->event("split", {{"index", s.index},
                                {"player", s.playerS},
                                {"ghost", s.ghostS},
                                {"gap", s.gapS},
                                {"text", splitGapPlain(s.gapS)}});
    }
}

}  // namespace nitro::ghost
