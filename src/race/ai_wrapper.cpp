/*
 * Works out how fast one opponent should drive from its race place and its distance to the player,
 * then eases its driver there. paceFactorsFor, paceForLead and paceTarget hold the rule and keep
 * no state; AIManager, a routine that onEnable starts, gathers their inputs on each look and turns
 * an answer into a tween. No answer means no new tween.
 */
#include "race/ai_wrapper.h"

#include <algorithm>

#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "race/racer.h"
#include "race/track_ranking.h"
#include "vehicle_physics/ai_driver.h"

namespace nitro {

namespace {
constexpr float kCruiseLead = 100.f;  // units ahead of the player: back to cruising pace
constexpr float kSlowLead = 150.f;    // units ahead: slowed to minSpeed
}  // namespace

// The larger bound is tested first because a lead of 150 passes both tests. Exactly 100 still
// keeps the pace, 120 cruises and 150 slows.
PaceChange paceForLead(float distance) {
    if (distance >= kSlowLead) return PaceChange::Slow;
    if (distance > kCruiseLead) return PaceChange::Cruise;
    return PaceChange::Keep;
}

const char* catchUpName(CatchUp c) {
    switch (c) {
        case CatchUp::Off:
            return "off";
        case CatchUp::Strong:
            return "strong";
        case CatchUp::Standard:
            break;
    }
    return "standard";
}

// Compares with catchUpName's own output, so the two spellings cannot drift apart; a new setting
// has to join this list to be readable.
std::optional<CatchUp> catchUpFromName(const std::string& name) {
    for (CatchUp c : {CatchUp::Off, CatchUp::Standard, CatchUp::Strong})
        if (name == catchUpName(c)) return c;
    return std::nullopt;
}

// Strong stretches both gaps: initial 0.6, min 0.4 and max 1.0 give slow 0.6 - 1.5 * 0.2 = 0.3 and
// fast 0.6 + 1.5 * 0.4 = 1.2, past maxSpeed. The floor matters for a low minimum: min 0.1 would
// otherwise give -0.15.
PaceFactors paceFactorsFor(CatchUp c, float initialSpeed, float minSpeed, float maxSpeed) {
    switch (c) {
        case CatchUp::Off:
            return {initialSpeed, initialSpeed, initialSpeed};
        case CatchUp::Strong:
            return {initialSpeed,
                    std::max(kStrongCatchUpFloor,
                             initialSpeed - kStrongCatchUpWidening * (initialSpeed - minSpeed)),
                    initialSpeed + kStrongCatchUpWidening * (maxSpeed - initialSpeed)};
        case CatchUp::Standard:
            break;
    }
    return {initialSpeed, minSpeed, maxSpeed};
}

std::optional<float> paceTarget(CatchUp c, const PaceFactors& f, bool ahead, float lead) {
    if (c == CatchUp::Off) return std::nullopt;  // opponents hold their cruising pace
    if (!ahead) return f.fast;
    switch (paceForLead(lead)) {
        case PaceChange::Cruise:
            return f.cruise;
        case PaceChange::Slow:
            return f.slow;
        // Up to 100 units ahead there is no target, so an opponent that has just overtaken is not
        // slowed until its lead has grown.
        case PaceChange::Keep:
            break;
    }
    return std::nullopt;
}

void AIWrapper::onEnable() {
    aiDriver = component<nr::AIDriver>();
    vantor_Position = component<Vantor_Position>();
    racer = component<Racer>();
    startRoutine(AIManager());
}

nr::Routine AIWrapper::AIManager() {
    for (;;) {
        // Parts added to the car after this one are found on a later look.
        if (!aiDriver) aiDriver = component<nr::AIDriver>();
        if (!vantor_Position) vantor_Position = component<Vantor_Position>();
        if (!racer) racer = component<Racer>();
        if (racer && racer->raceState == RaceState::Finished) co_return;
        if (vantor_Position) currentPosition = vantor_Position->getRacePosition();
        const float step = kStepSeconds;
        nr::AIDriver* driver = aiDriver.get();
        const GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        if (driver && g) {
            const CatchUp mode = g->catchUp;
            const PaceFactors factors = paceFactorsFor(mode, initialSpeed, minSpeed, maxSpeed);
            std::optional<float> target;
            // A lower number is a better place; a tie takes the other branch, where the lead is
            // not read.
            if (currentPosition < g->playerPosition) {
                // Ahead of the player: judged by the distance to the player's
                // car, and left alone while there is no car to measure to.
                const nr::Object* player = g->chaseCamera ? g->chaseCamera->playerCar() : nullptr;
                if (player)
                    target = paceTarget(mode, factors, true,
                                        glm::distance(object().position(), player->position()));
            } else {
                target = paceTarget(mode, factors, false, 0.f);
            }
            if (target) {
                // Two tweens on the factor both run; the newer one writes last.
                tweens(engine())
                    .to([driver] { return driver->speedFactor(); },
                        [driver](float v) { driver->setSpeedFactor(v); }, *target, step)
                    .target(driver);
            }
        }
        co_await nr::waitRealSeconds(step);
    }
}

}  // namespace nitro
