// The stage the menus stand on: the turntable's showroom floor with a soft
// shadow, a sheen and the car's reflection in it, on a plaza beside a city
// road at sunset, so the main menu and the garage show a place, not a dark void.
#pragma once

#include <vector>

#include "platform/core/engine.h"
#include "platform/render/render_model.h"

namespace nitro::look {

// Builds the stage under parent (centred on the turntable at the origin) and
// its sky on parent; what stands on reflected (the turntable) shows mirrored
// in the floor. Returns the number of objects made.
int buildMenuStage(nr::Engine& engine, nr::Object* parent, nr::Object* reflected = nullptr);

// A planar reflection drawn the cheap way: every mesh shown under subject is
// drawn again mirrored below the plane y = floorY (sharing its mesh and
// materials, so a new paint shows at once), and the floor above it is
// see-through enough to show it. Follows the subject every frame.
class FloorReflection : public nr::Component {
  public:
    nr::Handle<nr::Object> subject;
    float floorY = 0.f;

    void lateUpdate() override;

  private:
    struct Mirror {
        nr::Handle<nr::MeshRenderer> source;
        nr::Object* object;
        nr::MeshRenderer* renderer;
    };
    std::vector<Mirror> mirrors_;
};

}  // namespace nitro::look
