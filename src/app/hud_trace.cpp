/*
 * Gathers the figures on screen during a race into one JSON trace event, taking speed, gear and
 * boost from the VehicleMenu singleton and the rest from the controller passed in.
 */
#include "app/hud_trace.h"

#include <nlohmann/json.hpp>

#include "gameplay/gameplay_controller.h"
#include "platform/core/trace.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "vehicle/vehicle_menu.h"

namespace nitro::app {

void traceHud(nr::Trace& trace, const GamePlayScript_Handler& g) {
    if (!trace.active()) return;
    // Null when no vehicle menu exists; its three fields then use their fallbacks.
    VehicleMenu* vm = VehicleMenu::VM.get();
    nlohmann::json hud;
    hud["speed"] = vm && vm->speedText ? vm->speedText->text() : "";
    hud["gear"] = vm && vm->gearText ? vm->gearText->text() : "";
    hud["nos"] = g.nosBottlesText ? g.nosBottlesText->text() : "";
    hud["health"] = g.healthFiller ? g.healthFiller->fillAmount() : 0.f;
    hud["boost"] = vm && vm->boostMeter ? vm->boostMeter->fillAmount() : 0.f;
    trace.event("hud", hud);
}

}  // namespace nitro::app
