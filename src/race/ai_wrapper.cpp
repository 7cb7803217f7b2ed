#include "race/ai_wrapper.h"

#include "gameplay/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "race/racer.h"
#include "race/track_ranking.h"
#include "vehicle_physics/ai_driver.h"

namespace nitro {

namespace {
constexpr float kCruiseLead = 100.f;  // units ahead of the player: back to cruising pace
constexpr float kSlowLead = 150.f;    // units ahead: slowed to minSpeed
}  // namespace

PaceChange paceForLead(float distance) {
    if (distance >= kSlowLead) return PaceChange::Slow;
    if (distance > kCruiseLead) return PaceChange::Cruise;
    return PaceChange::Keep;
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
            float target = driver->speedFactor();
            bool change = false;
            if (currentPosition < g->playerPosition) {
                const nr::Object* player = g->chaseCamera ? g->chaseCamera->playerCar() : nullptr;
                if (player) {
                    const float d = glm::distance(object().position(), player->position());
                    switch (paceForLead(d)) {
                        case PaceChange::Cruise: target = initialSpeed; change = true; break;
                        case PaceChange::Slow: target = minSpeed; change = true; break;
                        case PaceChange::Keep: break;
                    }
                }
            } else {
                target = maxSpeed;
                change = true;
            }
            if (change) {
                // Two tweens on the factor both run; the newer one writes last.
                tweens(engine())
                    .to([driver] { return driver->speedFactor(); },
                        [driver](float v) { driver->setSpeedFactor(v); }, target, step)
                    .target(driver);
            }
        }
        co_await nr::waitRealSeconds(step);
    }
}

}  // namespace nitro
