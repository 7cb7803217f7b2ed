/*
 * Fades a car by its distance to the nearer of the active camera and the player's car. Each late
 * update turns that distance into a share from 0 to 1 and scales the remembered alpha of the car's
 * materials by it.
 */
#include "look/car_fade.h"

#include <algorithm>
#include <cmath>

#include "platform/services/camera.h"

namespace nitro::look {

float nearFadeShare(float d, float nearM, float farM) {
    // At the default 2.5 and 7 m, a distance of 4.75 m gives t = 0.5 and a share of 0.5.
    const float t = std::clamp((d - nearM) / std::max(farM - nearM, 1e-3f), 0.f, 1.f);
    return t * t * (3.f - 2.f * t);
}

void CarFade::lateUpdate() {
    nr::Object* car = faded ? faded() : nullptr;
    if (!car || !car->activeInHierarchy()) return;
    const glm::vec3 at = car->position();
    float nearest = 1e9f;
    // The drawing camera, looked up again only now and then (a walk over the
    // whole scene every frame is not free).
    if (!camera_ || !camera_->isActiveAndEnabled() || ++sinceLookup_ >= 30) {
        sinceLookup_ = 0;
        nr::Camera* best = nullptr;
        for (nr::Camera* c : engine().findAll<nr::Camera>())
            if (c->isActiveAndEnabled() && (!best || c->depth > best->depth)) best = c;
        camera_ = best;
    }
    if (const nr::Camera* c = camera_.get()) nearest = glm::length(c->object().position() - at);
    if (nr::Object* p = player ? player() : nullptr) nearest = std::min(nearest, glm::length(p->position() - at));
    share_ = nearFadeShare(nearest, nearM, farM);
    for (nr::MeshRenderer* mr : car->componentsInChildren<nr::MeshRenderer>(true))
        for (const nr::MaterialRef& m : mr->materials) {
            if (!m) continue;
            auto it = baseAlpha_.find(m.get());
            // The alpha is stored before its first scaling; scaling the current alpha instead
            // would compound frame after frame.
            if (it == baseAlpha_.end()) it = baseAlpha_.emplace(m.get(), m->color("_Color").a).first;
            glm::vec4 c = m->color("_Color");
            c.a = it->second * share_;
            m->setColor("_Color", c);
        }
}

}  // namespace nitro::look
