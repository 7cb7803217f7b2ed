/*
 * Follows one car through a race: its time and place while racing, the triggers it enters, and the
 * delayed sequences after a finish or a fail. Each sequence is a Pending entry plus a coroutine
 * that finds it by serial number, so a coroutine lost when a pause hides the car can be started
 * again from its entry. onDisable stores the wait that is left and onEnable restarts from it, but
 * only if RaceManager was suspended when the car was hidden; otherwise the entries are dropped.
 * RaceManager moves the car to Racing and sorts by the position kept here.
 */
#include "race/racer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/gtc/constants.hpp>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "gameplay/environment.h"
#include "gameplay/gameplay_controller.h"
#include "platform/core/log.h"
#include "platform/core/trace.h"
#include "platform/physics/rigid_body.h"
#include "race/ai_wrapper.h"
#include "race/race_manager.h"
#include "race/standings.h"
#include "race/track_ranking.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/ai_driver.h"
#include "vehicle_physics/vehicle_root.h"

namespace nitro {

namespace {

constexpr float kDefaultBestTime = 599.f;     // seconds, when a level has none stored
constexpr float kCompleteTimeScale = 0.3f;    // slow motion after the player's finish
constexpr double kCompleteWaitReal = 3.0;     // real seconds of it
constexpr double kFailWaitScaled = 1.0;       // game seconds before the fail dialog
constexpr double kOpponentRemovalReal = 5.0;  // real seconds before a finished opponent goes
constexpr float kWrongWayAngleDeg = 100.f;

template <class T>
T* carPart(nr::Object& car) {
    if (T* t = car.component<T>()) return t;
    return car.componentInChildren<T>(true);
}

// Time scale and physics step together.
void setTimeScale(nr::Engine& e, float scale, float physicsStep) {
    e.time().setTimeScale(scale);
    e.time().setFixedDeltaTime(physicsStep);
}

}  // namespace

std::string formatRaceTimer(float seconds) {
    if (!(seconds > 0.f)) seconds = 0.f;  // NaN and negatives show as 00:00
    // The time is rounded to milliseconds and then cut to whole seconds: 75.4 s gives 75400 ms and
    // "01:15". Minutes wrap at 60, so a full hour reads "00:00" again.
    const long long ms = std::llround(static_cast<double>(seconds) * 1000.0);
    const long long minutes = (ms / 60000) % 60;
    const long long secs = (ms / 1000) % 60;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", minutes, secs);
    return buf;
}

bool wrongWayWarning(float angleDeg, bool reversing) {
    // The angle lies between the gate's forward direction and the car's nose, so reversing turns
    // its meaning round. At 170 degrees a car driving forwards is warned and a reversing one is
    // not; at 10 degrees it is the other way about. Exactly 100 gives no warning.
    if (angleDeg > kWrongWayAngleDeg) return !reversing;
    if (angleDeg < kWrongWayAngleDeg) return reversing;
    return false;
}

std::string bestTimeKey(int levelIndex) {
    // Level indices count from 0 and the stored keys from 1, so index 0 uses the key of level 1.
    return keys::BestTime(levelIndex + 1);
}

// ---- lifecycle -----------------------------------------------------------------

Vantor_Position* Racer::ranking() {
    // Looked up on activation; again later when the car was still being put
    // together then.
    if (!vantor_Position) vantor_Position = component<Vantor_Position>();
    return vantor_Position.get();
}

void Racer::onEnable() {
    vantor_Position = component<Vantor_Position>();
    if (!heldByPause_) {
        raceState = RaceState::NotStarted;
        pending_.clear();
        return;
    }
    // Shown again after a pause: the race goes on where it stopped, and so do
    // the sequences the pause interrupted.
    heldByPause_ = false;
    // startSequence appends to pending_, so the old entries are moved out first; looping over the
    // member itself would break when it grows.
    std::vector<Pending> resumed = std::move(pending_);
    pending_.clear();
    for (const Pending& p : resumed) startSequence(p.seq, p.left, p.begun);
}

void Racer::onDisable() {
    // This flag outlives the inactive time and tells the next onEnable whether to resume or to
    // start afresh.
    heldByPause_ = RaceManager::instance && RaceManager::instance->suspended();
    if (!heldByPause_) {
        pending_.clear();
        return;
    }
    const double real = time().realtimeSinceStartup();
    const double scaled = time().time();
    // Each wait is measured on the clock that set its due time: game time for Fail, real time for
    // the others. A 3 s wait interrupted after 1 s keeps 2 s, however long the pause lasts. A wait
    // already over becomes 0.
    for (Pending& p : pending_)
        p.left = std::max(0.0, p.due - (p.seq == Seq::Fail ? scaled : real));
}

void Racer::update() {
    if (raceState != RaceState::Racing) return;
    timeElapsed += time().deltaTime();
    Vantor_Position* vp = ranking();
    // The ranking counts places from 0, position from 1; the controller's playerPosition below
    // keeps the count from 0.
    if (vp) position = vp->currentRacePosition + 1;
    if (!isPlayer) return;
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    if (!g) return;
    if (vp) g->playerPosition = vp->currentRacePosition;
    if (g->timerText) {
        std::string text = formatRaceTimer(timeElapsed);
        if (text != g->timerText->text()) g->timerText->setText(std::move(text));
        if (nr::Trace* t = engine().trace(); t && t->active()) {
            const int second = static_cast<int>(time().realtimeSinceStartup());
            // Traces the timer at most once per real second, whatever the frame rate.
            if (second != lastTimerSecond_) {
                lastTimerSecond_ = second;
                t->event("timer", {{"text", g->timerText->text()}});
            }
        }
    }
}

// ---- triggers ------------------------------------------------------------------

void Racer::onTriggerEnter(nr::Object& other) {
    const std::string& tag = other.tag();
    if (tag == "Levelcomplete") {
        finish();
        return;
    }
    // Opponents react to the finish only; the triggers below are for the player.
    if (!isPlayer) return;
    if (tag == "LevelFail") {
        startSequence(Seq::Fail, kFailWaitScaled, false);
    } else if (tag == "NosPickUp") {
        other.setActive(false);
        if (VehicleMenu::VM) VehicleMenu::VM->AddBoost(0.5f);
    } else if (tag == "AntiCheat") {
        wrongWayTest(other);
    }
}

int Racer::placeAtLine() const {
    int before = 0;
    if (const RaceManager* rm = RaceManager::instance.get())
        for (const auto& h : rm->racers)
            if (const Racer* r = h.get(); r && r != this && r->raceState == RaceState::Finished)
                ++before;
    return before;
}

void Racer::finish() {
    // The place at the line is the order of crossing it: the ranking's own
    // place can be up to a cycle old, and would put a car that crossed a few
    // frames after another ahead of it (its time slower, its place better).
    const bool firstCrossing = raceState != RaceState::Finished;
    // Counts the other racers already Finished: with two across the line, place is 2 and position
    // becomes 3. firstCrossing has to be read before the state changes below, or a repeated finish
    // trigger could not be told from the first and would place the car again.
    const int place = placeAtLine();
    raceState = RaceState::Finished;
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    if (Vantor_Position* vp = ranking()) {
        if (firstCrossing) vp->currentRacePosition = place;
        vp->raceFinished();
        vp->freezePosition();
    }
    if (firstCrossing) {
        position = place + 1;
        if (isPlayer && g && !g->isCompleteOrFailed) g->playerPosition = place;
    }
    if (isPlayer) {
        // The controller's flag lets one outcome through, so a finish after a completed or failed
        // level saves no time and starts no second sequence.
        if (!g || !g->isCompleteOrFailed) {
            if (g) g->isCompleteOrFailed = true;
            if (AntiCheat::instance) AntiCheat::instance->SetNextMilestone(false);
            nr::SaveStore& store = prefs(engine());
            const std::string key = bestTimeKey(g ? g->selectedLevel_Prefs : 0);
            // A stored best of zero or less (or NaN) could never be beaten; it
            // reads as no best time yet, as does one past the mark.
            if (store.getFloatIn(key, kDefaultBestTime, 0.001f, kDefaultBestTime,
                                 kDefaultBestTime) > timeElapsed) {
                // Only a strictly faster time counts; equalling the stored one does not. With
                // nothing stored the mark is 599 s, so a first run of 620 s is not saved.
                isBestTime = true;
                store.setFloat(key, timeElapsed);
            } else {
                isBestTime = false;
            }
            startSequence(Seq::Complete, kCompleteWaitReal, false);
        }
    } else {
        startSequence(Seq::Disable, kOpponentRemovalReal, false);
    }
    if (StandingHandler::instance) StandingHandler::instance->StandingsManagement();
    if (nr::Trace* t = engine().trace(); t && t->active())
        t->event("finish", {{"name", Name}, {"time", timeElapsed}, {"place", position}});
}

void Racer::wrongWayTest(nr::Object& gate) {
    const glm::vec3 a = gate.forward();
    const glm::vec3 b = object().forward();
    const float la = glm::length(a), lb = glm::length(b);
    float angle = 0.f;
    if (la > 0.f && lb > 0.f) {
        // Rounding can push the cosine of parallel vectors just past 1, where acos returns NaN;
        // the clamp prevents that. A zero-length direction skips this and leaves the angle at 0.
        const float c = std::clamp(glm::dot(a, b) / (la * lb), -1.f, 1.f);
        angle = glm::degrees(std::acos(c));
    }
    const nr::VehicleRoot* root = component<nr::VehicleRoot>();
    const bool reversing = root && root->reversing();
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    if (g && g->wrongWayObject) g->wrongWayObject->setActive(wrongWayWarning(angle, reversing));
}

// ---- sequences -----------------------------------------------------------------

void Racer::startSequence(Seq seq, double wait, bool begun) {
    Pending p;
    p.serial = nextSerial_++;
    p.seq = seq;
    p.begun = begun;
    p.left = wait;
    p.due = (seq == Seq::Fail ? time().time() : time().realtimeSinceStartup()) + wait;
    // The entry must be stored before the routine starts, because the routine looks it up by
    // serial and ends at once if it finds none.
    pending_.push_back(p);
    switch (seq) {
        case Seq::Complete:
            startRoutine(LevelCompleteHandler(p.serial));
            break;
        case Seq::Fail:
            startRoutine(LevelFailHandler(p.serial));
            break;
        case Seq::Disable:
            startRoutine(AIDisabler(p.serial));
            break;
    }
}

Racer::Pending* Racer::pendingBySerial(int serial) {
    for (Pending& p : pending_)
        if (p.serial == serial) return &p;
    return nullptr;
}

void Racer::dropPending(int serial) {
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [serial](const Pending& p) { return p.serial == serial; }),
                   pending_.end());
}

nr::Routine Racer::LevelCompleteHandler(int serial) {
    Pending* p = pendingBySerial(serial);
    if (!p) co_return;
    // Copied before the wait, since pending_ can change meanwhile and leave the pointer dangling.
    const double wait = p->left;
    if (!p->begun) {
        // Marks the one-time set-up as done, so a resume after a pause only waits out the rest.
        // Repeating it would multiply the physics step by 0.3 again.
        p->begun = true;
        GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        if (g) {
            g->hide_all_game_play_buttons();
            if (g->chaseCamera) {
                g->chaseCamera->setMode(nr::ChaseCamera::ViewMode::Cinematic);
                g->chaseCamera->reset();
            }
        }
        setTimeScale(engine(), kCompleteTimeScale, time().fixedDeltaTime() * kCompleteTimeScale);
    }
    // The wait runs in real seconds, so the slow motion does not stretch it; 3 game seconds at
    // scale 0.3 would take 10.
    co_await nr::waitRealSeconds(wait);
    dropPending(serial);
    setTimeScale(engine(), 1.f, kNormalPhysicsStep);
    if (GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get()) g->level_complete_dailoug();
}

nr::Routine Racer::LevelFailHandler(int serial) {
    const Pending* p = pendingBySerial(serial);
    if (!p) co_return;
    // Game seconds are used here, so this wait slows down or stops with the time scale.
    co_await nr::waitSeconds(p->left);
    dropPending(serial);
    if (GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get()) g->level_fail_dailoug();
}

nr::Routine Racer::AIDisabler(int serial) {
    const Pending* p = pendingBySerial(serial);
    if (!p) co_return;
    co_await nr::waitRealSeconds(p->left);
    dropPending(serial);
    nr::Object& car = object();
    // Driver, pace control and physics are switched off before the car is hidden, because hiding
    // it ends this routine.
    if (nr::AIDriver* d = carPart<nr::AIDriver>(car)) d->setEnabled(false);
    if (AIWrapper* w = carPart<AIWrapper>(car)) w->setEnabled(false);
    if (nr::RigidBody* rb = carPart<nr::RigidBody>(car)) rb->setKinematic(true);
    car.setActive(false);  // stops this routine; nothing may follow
}

}  // namespace nitro
