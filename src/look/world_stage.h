// The stage the menus stand on: the turntable's showroom floor with a soft
// shadow and a sheen under the car, on a plaza beside a city road at sunset,
// so the main menu and the garage show a place, not a dark void.
#pragma once

#include "platform/core/engine.h"

namespace nitro::look {

// Builds the stage under parent (centred on the turntable at the origin) and
// its sky on parent. Returns the number of objects made.
int buildMenuStage(nr::Engine& engine, nr::Object* parent);

}  // namespace nitro::look
