/*
 * Runs one level's race from spawning the opponents through start, pause and resume to the live
 * board. SetOpponents has to come before StartRace: it enters the spawned cars in the storage's
 * positionScript, and StartRace releases the cars it finds there and fills racers from them. While
 * the state is Racing, lateUpdate sorts racers by place, and the board text follows that order.
 * Racer reads the suspended flag when its car is hidden, to tell a pause from a removal.
 */
#include "race/race_manager.h"

#include <algorithm>

#include "gameplay/gameplay_controller.h"
#include "platform/core/log.h"
#include "platform/core/trace.h"
#include "platform/physics/rigid_body.h"
#include "race/ai_wrapper.h"
#include "race/racer.h"
#include "race/track_ranking.h"
#include "vehicle_physics/ai_driver.h"
#include "waypoint_ai/path_avoidance.h"

namespace nitro {

namespace {

// A part of a car: on its root object, else anywhere below it.
template <class T>
T* carPart(nr::Object& car) {
    if (T* t = car.component<T>()) return t;
    return car.componentInChildren<T>(true);
}

}  // namespace

void RaceManager::onEnable() {
    if (!instance) {
        instance = this;
    } else if (instance.get() != this) {
        // The first manager keeps the static handle; a later one switches its own object off.
        object().setActive(false);
    }
    racers.clear();
    EnvironmentSetting();
}

void RaceManager::onDestroy() {
    // Only the registered manager clears the handle, so destroying a duplicate leaves the first
    // one reachable.
    if (instance.get() == this) instance.reset();
}

void RaceManager::EnvironmentSetting() {
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    if (!g) return;
    nr::Handle<nr::Object>* env = nullptr;
    switch (environmentType) {
        case EnvironmentType::City:
            env = &g->cityEnvironment;
            break;
        case EnvironmentType::Desert:
            env = &g->desertEnvironment;
            break;
        case EnvironmentType::Tokyo:
            env = &g->tokyoEnvironment;
            break;
        case EnvironmentType::Winter:
            env = &g->winterEnvironment;
            break;
    }
    if (env && *env) (*env)->setActive(true);
}

void RaceManager::SetOpponents() {
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    for (std::size_t i = 0; i < opponents.size(); ++i) {
        const Opponent& slot = opponents[i];
        if (!slot.carTemplate) {
            nr::logWarn("race: opponent slot " + std::to_string(i) + " has no car; left empty");
            continue;
        }
        glm::vec3 pos{0.f};
        glm::quat rot{1.f, 0.f, 0.f, 0.f};
        if (slot.spawnTransform) {
            pos = slot.spawnTransform->position();
            rot = slot.spawnTransform->rotation();
        }
        nr::Object* car = engine().instantiate(slot.carTemplate, pos, rot);
        if (!car) continue;

        if (AIWrapper* w = carPart<AIWrapper>(*car)) {
            w->initialSpeed = slot.initialSpeed;
            w->minSpeed = slot.minSpeed;
            w->maxSpeed = slot.maxSpeed;
        }
        if (nr::AIDriver* d = carPart<nr::AIDriver>(*car)) {
            d->setSpeedFactor(slot.initialSpeed);
            d->setFollowTarget(slot.aiTarget.get());
        }
        // Independent draws: two opponents may get the same name.
        if (g && !g->opponentNames.empty()) {
            const int n = static_cast<int>(g->opponentNames.size());
            if (Racer* r = carPart<Racer>(*car)) r->Name = g->opponentNames[random().range(0, n)];
        }
        // Pace, follow target and name are written before this call, so an onEnable that it
        // triggers finds them set.
        car->setActive(true);
        if (vantor_Storage)
            if (Vantor_Position* p = carPart<Vantor_Position>(*car))
                vantor_Storage->positionScript.push_back(p);
        // A kinematic body is not moved by forces, which holds the car on its spawn point until
        // StartRace clears the flag.
        if (nr::RigidBody* rb = carPart<nr::RigidBody>(*car)) rb->setKinematic(true);
    }
}

void RaceManager::StartRace() {
    raceState = RaceState::Racing;
    if (vantor_Storage) {
        // Cars are reached through the storage alone, so racers starts in the order they were
        // entered there. Without a storage no car is released and the list gains nothing.
        for (const auto& pos : vantor_Storage->positionScript) {
            if (!pos) continue;
            nr::Object& car = pos->object();
            if (nr::RigidBody* rb = carPart<nr::RigidBody>(car)) rb->setKinematic(false);
            if (Racer* r = carPart<Racer>(car)) {
                racers.push_back(r);
                r->raceState = RaceState::Racing;
            }
            if (nr::AIDriver* d = carPart<nr::AIDriver>(car)) {
                d->setEnabled(true);
                if (SimplePathAvoidance* a = carPart<SimplePathAvoidance>(car)) a->setEnabled(true);
            }
        }
    }
    if (GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get()) {
        if (g->miniMap)
            g->miniMap->setTarget(g->chaseCamera ? g->chaseCamera->playerCar() : nullptr);
        g->show_all_game_play_buttons();
    }
}

void RaceManager::EndRace(bool isFinished) {
    if (!isFinished) {
        // Remember where the race was, so that a resume can put it back. A
        // second stop (the fail dialog after a pause, say) keeps the first.
        if (!suspended_) {
            suspended_ = true;
            // At a second stop raceState is already Finished; saving it again would overwrite
            // Racing, and the resume could not bring the race back.
            stateBeforeSuspend_ = raceState;
            hiddenCars_.clear();
        }
        raceState = RaceState::Finished;
        if (!vantor_Storage) return;
        for (const auto& pos : vantor_Storage->positionScript) {
            if (!pos) continue;
            nr::Object& car = pos->object();
            if (car.activeSelf()) hiddenCars_.push_back(car.handle());
            // suspended_ must already be true here: Racer::onDisable reads it and keeps its
            // running sequences for the resume instead of dropping them.
            car.setActive(false);
        }
        return;
    }

    raceState = RaceState::Finished;
    if (suspended_) {
        // Show the cars the stop hid (a finished opponent already taken off
        // the track stays off), then the race goes on from where it was.
        suspended_ = false;
        // The list is moved to a local first, so the loop below does not depend on what activating
        // a car may do to the member.
        const auto cars = std::move(hiddenCars_);
        hiddenCars_.clear();
        // The state goes back before the first car is shown, so code run by the activation already
        // sees the restored race.
        raceState = stateBeforeSuspend_;
        for (const auto& car : cars)
            if (car) car->setActive(true);
        return;
    }
    if (!vantor_Storage) return;
    for (const auto& pos : vantor_Storage->positionScript)
        if (pos) pos->object().setActive(true);
}

void RaceManager::lateUpdate() {
    if (raceState != RaceState::Racing) return;
    // A stable sort by place, in place: the list is short and nearly always in
    // order already, so this costs a pass and no allocation (any stable sort
    // gives the same order).
    const auto before = [](const nr::Handle<Racer>& a, const nr::Handle<Racer>& b) {
        const Racer* ra = a.get();
        const Racer* rb = b.get();
        // Two gone racers compare as equal, which keeps this a valid strict order.
        if (!ra || !rb) return ra && !rb;  // gone racers sink to the end
        return ra->position < rb->position;
    };
    // Each racer moves forward while its place is strictly better than its neighbour's: places 1,
    // 3, 2 take one swap, and equal places take none.
    for (std::size_t i = 1; i < racers.size(); ++i)
        for (std::size_t j = i; j > 0 && before(racers[j], racers[j - 1]); --j)
            std::swap(racers[j], racers[j - 1]);
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    if (g && g->positionText) {
        SetRaceUI(g->positionText);
        traceBoard(g->positionText->text());
    } else if (engine().trace() && engine().trace()->active()) {
        traceBoard(boardText());
    }
}

void RaceManager::TextResizer(std::string& posString, int index, bool isStarting) const {
    static constexpr const char* kOpen[] = {"<size=40>", "<size=32>", "<size=24>", "<size=16>"};
    // Rows from the fifth on get neither an opening nor a closing tag. Both calls for a row pass
    // the same index, so the tags stay paired.
    if (index < 0 || index > 3) return;
    posString += isStarting ? kOpen[index] : "</size>";
}

std::string RaceManager::boardText() const {
    std::vector<const Racer*> rows;
    rows.reserve(racers.size());
    // Gone racers are left out before the rows are counted, so the numbers shown stay consecutive.
    for (const auto& r : racers)
        if (r) rows.push_back(r.get());
    std::string posString;
    const int count = static_cast<int>(rows.size());
    for (int i = 0; i < count; ++i) {
        const Racer& r = *rows[i];
        // A racer with no AIDriver on its own object is taken to be the player and gets the
        // highlight colour.
        const bool player = r.object().component<nr::AIDriver>() == nullptr;
        TextResizer(posString, i, true);
        if (player) posString += "<color=#27e3ffff>";
        posString += std::to_string(i + 1);
        posString += ' ';
        posString += r.Name;
        if (player) posString += "</color>";
        TextResizer(posString, i, false);
        if (i != count - 1) posString += '\n';
        // The rule goes under the second row only if a third follows. Three rows give row 1, row
        // 2, the rule, row 3; two rows give no rule and no trailing line break.
        if (i == 1 && count > 2) posString += "<color=red>____________</color>\n";
    }
    return posString;
}

void RaceManager::SetRaceUI(const nr::Handle<nr::Text>& text) {
    if (!text) return;
    std::string board = boardText();
    if (board != text->text()) text->setText(std::move(board));
}

void RaceManager::traceBoard(const std::string& text) {
    nr::Trace* t = engine().trace();
    if (!t || !t->active()) return;
    const double now = time().realtimeSinceStartup();
    // An unchanged board is traced again only after a full real second, a changed one at once. The
    // starting value of -1 lets the first board through.
    if (text == lastTracedBoard_ && lastBoardTraceReal_ >= 0.0 && now - lastBoardTraceReal_ < 1.0)
        return;
    lastTracedBoard_ = text;
    lastBoardTraceReal_ = now;
    t->event("board", {{"text", text}});
}

}  // namespace nitro
