// The race scene's cameras: the chase rig with its screen filters, the intro camera.

#include "scenes/internal/race_parts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "base/replay_view.h"
#include "frontend/color_encoding.h"
#include "gameplay/clip_synth.h"
#include "gameplay/environment.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/sound_manager.h"
#include "gameplay/star_fx.h"
#include "gameplay/tween_manager.h"
#include "ghost/ghost.h"
#include "look/car_visuals.h"
#include "look/effects_car.h"
#include "look/world_look.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/render_model.h"
#include "platform/services/ad_service.h"
#include "platform/services/analytics_service.h"
#include "platform/services/camera.h"
#include "platform/services/chase_camera.h"
#include "platform/services/minimap_widget.h"
#include "platform/services/screen_filters.h"
#include "platform/services/tween_system.h"
#include "platform/services/url_opener.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/sprite_registry.h"
#include "platform/ui/text.h"
#include "platform/ui/traced_panel.h"
#include "race/ai_wrapper.h"
#include "race/checkpoints.h"
#include "race/lap_counter.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "race/standings.h"
#include "race/track_ranking.h"
#include "scenes/level_track.h"
#include "scenes/replay_cameras.h"
#include "scenes/touch_controls.h"
#include "scenes/track_geometry.h"
#include "vehicle/car_sounds.h"
#include "vehicle/engine_sound_bridge.h"
#include "vehicle/input_adapters.h"
#include "vehicle/minimap_follower.h"
#include "vehicle/motor.h"
#include "vehicle/stunt_manager.h"
#include "vehicle/vehicle_debug.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/ai_driver.h"
#include "vehicle_physics/damage_model.h"
#include "vehicle_physics/driver_path.h"
#include "vehicle_physics/touch_input.h"
#include "vehicle_physics/vehicle_builder.h"
#include "vehicle_physics/vehicle_root.h"
#include "vehicle_physics/wheel.h"
#include "waypoint_ai/path_avoidance.h"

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
    // A replay being watched or made into a video looks through its own
    // cameras when it is not showing the race's.
    if (replayView(e)) addReplayCameras(e);
    return c;
}

}  // namespace nitro::scenes::race_parts
