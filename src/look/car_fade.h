// A see-through car (the ghost) that fades out as it comes within a few
// metres of the camera or of the player's car, so it never fills the screen
// or hides the car being driven. It reads the poses and sets only the
// faded car's material alphas; the game adds it only where it draws.
#pragma once

#include <functional>
#include <map>

#include "platform/core/engine.h"
#include "platform/render/render_model.h"

namespace nr {
class Camera;
}

namespace nitro::look {

// The share of its alpha a car keeps at distanceM from what it must not hide:
// 0 nearer than nearM, 1 from farM on, smooth between.
float nearFadeShare(float distanceM, float nearM = 2.5f, float farM = 7.f);

class CarFade : public nr::Component {
public:
    std::function<nr::Object*()> faded;  // the see-through car (may not exist yet)
    std::function<nr::Object*()> player; // what it must not hide, besides the camera
    float nearM = 2.5f, farM = 7.f;

    // The share applied last frame (1: as built).
    float share() const { return share_; }

    void lateUpdate() override;

private:
    std::map<const nr::Material*, float> baseAlpha_;
    float share_ = 1.f;
    nr::Handle<nr::Camera> camera_;
    int sinceLookup_ = 0;
};

}  // namespace nitro::look
