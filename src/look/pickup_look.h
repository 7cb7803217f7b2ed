// The NOS pickup as the player sees it: a small bottle (a lathed body with a
// shoulder, a neck and a cap, a white label band) standing over the boost
// pad. Drawing only: the pickup's trigger is the game's; the bottle is a
// child of it and goes when it is picked up.
#pragma once

#include <memory>

#include "platform/core/engine.h"
#include "platform/render/render_model.h"

namespace nitro::look {

// The bottle, about 1.1 m tall, its foot at y = 0 and its axis along y, in
// vertex colours (blue body, white label, red cap): one mesh, built once.
std::shared_ptr<const nr::MeshData> nosBottleMesh();

// Adds the bottle under the pickup object: a child "Bottle" standing over the
// pad. It stands still: moving an object every frame costs the frame a
// fifth of its time here (measured on level 12), far more than a turning
// bottle is worth.
nr::Object* addNosBottle(nr::Object* pickup);

// On a pickup: once something draws the scene (a screenshot's renderer may
// come after the level is built), puts the bottle under it and switches the
// pickup's own plain shape off. Headless it builds nothing.
class NosBottleLook : public nr::Component {
  public:
    void onEnable() override { tryBuild(); }
    void update() override {
        if (!built_) tryBuild();
    }
    bool built() const { return built_; }

  private:
    void tryBuild();
    bool built_ = false;
};

}  // namespace nitro::look
