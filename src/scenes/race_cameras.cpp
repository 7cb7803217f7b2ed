// The race scene's cameras: the chase rig with its screen filters, the intro camera.

#include "scenes/internal/race_parts.h"

#include "base/replay_view.h"
#include "gameplay/gameplay_controller.h"
#include "platform/audio/audio.h"
#include "platform/services/camera.h"
#include "platform/services/chase_camera.h"
#include "platform/services/screen_filters.h"
#include "scenes/replay_cameras.h"
#include "vehicle/input_adapters.h"
#include "vehicle_physics/vehicle_builder.h"

namespace nitro::scenes::race_parts {

Cameras buildCameras(Engine& e) {
    Cameras c;
    Object* rig = e.createObject("ChaseCameraRig");
    // A little lower and aimed a little higher than the rig's own defaults:
    // the wheels show under the car's tail from straight behind, the car sits
    // in the lower third and more of the road ahead is in view.
    auto* chase = rig->addComponent<nr::ChaseCamera>();
    chase->thirdPersonHeightM = 2.05f;
    chase->thirdPersonLookHeightM = 1.3f;
    chase->thirdPersonDistanceM = 6.3f;
    c.mainCamera = e.createObject("MainCamera", rig);
    c.chase = c.mainCamera->addComponent<nr::Camera>();
    c.chase->farClip = 2000.f;
    c.mainCamera->addComponent<nr::AudioListener>();
    c.shake = c.mainCamera->addComponent<nr::EarthquakeShake>();
    c.boostFilter = c.mainCamera->addComponent<nr::ColorAdjustFilter>();
    // The boost only freshens the picture a little: the edge glow and the
    // streaks of the overlay say "boost", and the road stays readable.
    c.boostFilter->tint = {0.93f, 0.97f, 1.f};
    c.boostFilter->brightness = 1.03f;
    c.boostFilter->contrast = 1.05f;
    c.boostFilter->saturation = 1.12f;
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
    // A replay being watched or made into a video looks through its own
    // cameras when it is not showing the race's.
    if (replayView(e)) addReplayCameras(e);
    return c;
}

}  // namespace nitro::scenes::race_parts
