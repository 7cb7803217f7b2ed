// The race scene's cameras: the chase rig with its screen filters, the intro camera.

#include "scenes/internal/race_parts.h"

#include "gameplay/gameplay_controller.h"
#include "platform/audio/audio.h"
#include "platform/services/camera.h"
#include "platform/services/chase_camera.h"
#include "platform/services/screen_filters.h"
#include "vehicle/input_adapters.h"
#include "vehicle_physics/vehicle_builder.h"

namespace nitro::scenes::race_parts {

Cameras buildCameras(Engine& e) {
    Cameras c;
    Object* rig = e.createObject("ChaseCameraRig");
    rig->addComponent<nr::ChaseCamera>();
    c.mainCamera = e.createObject("MainCamera", rig);
    c.chase = c.mainCamera->addComponent<nr::Camera>();
    c.chase->farClip = 2000.f;
    c.mainCamera->addComponent<nr::AudioListener>();
    c.shake = c.mainCamera->addComponent<nr::EarthquakeShake>();
    c.boostFilter = c.mainCamera->addComponent<nr::ColorAdjustFilter>();
    c.gray = c.mainCamera->addComponent<nr::GrayscaleFilter>();
    c.glass = c.mainCamera->addComponent<nr::BrokenGlassFilter>();
    for (nr::Component* f :
         std::initializer_list<nr::Component*>{c.shake, c.boostFilter, c.gray, c.glass})
        f->setEnabled(false);
    for (const char* name : {"bloom", "vignette", "colorGrading"}) {
        auto* p = c.mainCamera->addComponent<nr::PostProcessingEffect>(name);
        p->setEnabled(false);
        c.post.push_back(p);
    }
    Object* intro = e.createObject("StartingCamera");
    c.intro = intro->addComponent<nr::Camera>();
    c.intro->farClip = 2000.f;
    c.intro->depth = 1;
    intro->setActive(false);
    return c;
}

}  // namespace nitro::scenes::race_parts
