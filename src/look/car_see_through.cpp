#include "look/car_see_through.h"

#include <algorithm>
#include <cmath>

#include "platform/services/camera.h"

namespace nitro::look {

namespace {

// 0 at or below gone, 1 from full on, smooth between (the ghost car's fade).
float ramp(float d, float gone, float full) {
    if (!(d > gone)) return 0.f;
    if (d >= full) return 1.f;
    const float t = (d - gone) / (full - gone);
    return t * t * (3.f - 2.f * t);
}

// The camera drawn through and the player's car, looked up once a frame for
// all the cars: a walk over the scene is not free. The player's car is
// looked for again only now and then while there is none (the garage).
struct View {
    const nr::Engine* engine = nullptr;
    std::int64_t frame = -1, playerSearchedAt = -1000, cameraSearchedAt = -1000;
    nr::Handle<nr::Camera> camera;
    nr::Handle<nr::Object> player;
};

View& viewFor(nr::Engine& e) {
    static View v;
    const std::int64_t frame = e.time().frameCount();
    if (v.engine != &e) v = View{}, v.engine = &e;
    if (v.frame == frame) return v;
    v.frame = frame;
    // The camera drawn through (the highest depth of those on): looked for
    // again every few frames, or at once when the one found goes off.
    const nr::Camera* cam = v.camera.get();
    if (!cam || !cam->isActiveAndEnabled() || frame - v.cameraSearchedAt >= 10) {
        v.cameraSearchedAt = frame;
        nr::Camera* best = nullptr;
        for (nr::Camera* c : e.findAll<nr::Camera>())
            if (c->isActiveAndEnabled() && (!best || c->depth > best->depth)) best = c;
        v.camera = best;
    }
    if (!v.player && frame - v.playerSearchedAt >= 30) {
        v.playerSearchedAt = frame;
        for (CarSeeThrough* c : e.findAll<CarSeeThrough>())
            if (c->object().tag() == "Player") {
                v.player = &c->object();
                break;
            }
    }
    return v;
}

}  // namespace

const nr::Camera* viewingCamera(nr::Engine& engine) {
    return viewFor(engine).camera.get();
}

float seeThroughOpacity(glm::vec3 camera, glm::vec3 focus, glm::vec3 car, float carRadiusM) {
    const glm::vec3 toCar = car - camera, sight = focus - camera;
    const float toCarM = glm::length(toCar), sightM = glm::length(sight);
    if (!std::isfinite(toCarM) || !std::isfinite(sightM) || !std::isfinite(carRadiusM)) return 1.f;
    const float near = ramp(toCarM, kGoneNearCameraM, kFullFromCameraM);
    float clear = 1.f;
    if (sightM > 1e-3f) {
        const glm::vec3 dir = sight / sightM;
        const float along = glm::dot(toCar, dir);
        const float offLineM = glm::length(toCar - dir * along);
        // Only what stands before the player's car hides it; a car beside
        // it or beyond it is in the picture, not in the way.
        const float before = ramp(sightM - along, 0.5f * carRadiusM, carRadiusM);
        const float reach = carRadiusM * 0.6f;
        clear = along > 0.f ? 1.f - before * (1.f - ramp(offLineM, reach, reach + kClearOfSightM))
                            : 1.f;
    }
    const float blocking = kCloseBlockingOpacity + (kBlockingOpacity - kCloseBlockingOpacity) *
                                                       ramp(toCarM, kCloseBlockingM, kFarBlockingM);
    return std::min(blocking + (1.f - blocking) * clear,
                    kAtCameraOpacity + (1.f - kAtCameraOpacity) * near);
}

void CarSeeThrough::apply(float o) {
    if (o == opacity_) return;
    opacity_ = o;
    for (const nr::MaterialRef& m : materials)
        if (m) {
            glm::vec4 c = m->color("_Color");
            c.a = o;
            m->setColor("_Color", c);
        }
}

void CarSeeThrough::lateUpdate() {
    View& v = viewFor(engine());
    const nr::Object* player = v.player.get();
    const nr::Camera* cam = v.camera.get();
    if (!player || player == &object() || !cam || !player->activeInHierarchy()) {
        apply(1.f);
        return;
    }
    const glm::vec3 focus = player->transformPoint(centerM);
    apply(seeThroughOpacity(cam->object().position(), focus, object().transformPoint(centerM),
                            radiusM));
}

}  // namespace nitro::look
