/*
 * Assembles the race scene from the game data: platform systems first, then the objects, then the
 * references between them. registerRaceScene stores a builder that runs buildRaceScene when the
 * scene loads, and the car templates and the deferred levels share ownership of the same content.
 * The interface builders fill one Interface struct, whose pointers are then copied into the
 * VehicleMenu and the GamePlayScript_Handler. Those two objects must exist before the HUD is
 * built, because its builder takes them, but their fields can only be filled afterwards. The
 * stored level number decides both the music and the one level that is built in full.
 */
#include "scenes/race_scene.h"

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "gameplay/clip_synth.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/sound_manager.h"
#include "platform/input/input.h"
#include "platform/ui/canvas.h"
#include "platform/ui/sprite_registry.h"
#include "vehicle/minimap_follower.h"
#include "vehicle/stunt_manager.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/touch_input.h"

#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/render_model.h"
#include "platform/services/ad_service.h"
#include "platform/services/analytics_service.h"
#include "platform/services/camera.h"
#include "platform/services/screen_filters.h"
#include "platform/services/url_opener.h"
#include "platform/ui/image.h"
#include "platform/ui/rect_transform.h"
#include "scenes/internal/race_parts.h"
#include "scenes/touch_controls.h"
#include "vehicle/input_adapters.h"
#include "vehicle_physics/vehicle_builder.h"
#include "vehicle_physics/vehicle_root.h"
#include "waypoint_ai/path_avoidance.h"

namespace nitro::scenes {

namespace {
using namespace race_parts;

// The four entries differ only in name, axis, angle and boost. Front and back flip use the same x
// axis with opposite signs, so the sign alone tells them apart, while the barrel roll turns about
// z and the spin about y.
void buildStuntTable(Engine& e) {
    auto* s = e.createObject("StuntManager")->addComponent<StuntManager>();
    s->driftScoreRate = 10.f;
    s->driftConnectDelay = 0.5f;
    s->driftBoostAdd = 0.01f;
    s->jumpScoreRate = 5.f;
    s->jumpBoostAdd = 0.02f;
    auto flip = [](const char* name, glm::vec3 axis, float degrees, float boost) {
        nr::Stunt st;
        st.name = name;
        st.rotationAxis = axis;
        st.precision = 0.8f;
        st.scoreRate = 50.f;
        st.multiplier = 1.f;
        st.angleThreshold = degrees;
        st.boostAdd = boost;
        return st;
    };
    s->stunts->push_back(flip("Front Flip", {1.f, 0.f, 0.f}, 300.f, 0.25f));
    s->stunts->push_back(flip("Back Flip", {-1.f, 0.f, 0.f}, 300.f, 0.25f));
    s->stunts->push_back(flip("Barrel Roll", {0.f, 0.f, 1.f}, 300.f, 0.2f));
    s->stunts->push_back(flip("Spin", {0.f, 1.f, 0.f}, 330.f, 0.1f));
}

}  // namespace

// Each system is looked up before it is added, so calling this again on the same engine keeps the
// existing ones. It follows that the config only counts for the call that creates a service: a
// later call with other ad or analytics options does not change one that is already there.
void addRaceSystems(nr::Engine& engine, const GameInfo& game, const RaceSystemsConfig& config) {
    nr::SaveStore& store = prefs(engine);
    if (!engine.system<nr::Input>()) engine.addSystem<nr::Input>(engine.time());
    if (!engine.system<nr::PhysicsWorld>()) engine.addSystem<nr::PhysicsWorld>(engine);
    tweens(engine);
    if (!engine.system<nr::AdService>()) {
        nr::AdConfig ad;
        ad.adsEnabled = config.adsEnabled;
        ad.storePageUrl = game.storePage;
        ad.feedbackAddress = game.feedbackAddress;
        // The callback holds the save store by reference, so the store has to live at least as
        // long as the advert service that may call it.
        engine.addSystem<nr::AdService>(
            engine, ad, [&store](const std::string& key, int v) { store.setInt(key, v); },
            config.openUrls ? nr::UrlOpener() : nr::UrlOpener::loggingOnly());
    }
    if (!engine.system<nr::AnalyticsService>()) {
        nr::AnalyticsConfig an;
        an.dataDir = config.dataDir;
        // Both conditions are needed: the flag alone cannot turn the file on without a directory
        // to put it in.
        an.fileEnabled = config.analyticsFile && !config.dataDir.empty();
        engine.addSystem<nr::AnalyticsService>(engine, an);
    }
    if (!engine.system<nr::AudioSystem>()) engine.addSystem<nr::AudioSystem>(engine);
    if (!engine.system<nr::RenderSettings>()) engine.addSystem<nr::RenderSettings>();
    if (!engine.system<nr::QualitySettings>()) {
        auto& q = engine.addSystem<nr::QualitySettings>();
        const int stored =
            store.getIntIn(keys::QualitySettings, 0, 0, 4, 0);  // 1..4; 0: not chosen yet, the best
        // Stored choices count from 1 and levels from 0. A stored 2 gives level 1; a stored 0 is
        // replaced by 4 and gives level 3.
        q.setLevel((stored >= 1 && stored <= 4 ? stored : 4) - 1);
    }
    nr::SpriteRegistry* sprites = engine.system<nr::SpriteRegistry>();
    if (!sprites) sprites = &engine.addSystem<nr::SpriteRegistry>();
    // Outside the check above, so a registry that was already there gets the countdown sizes as
    // well.
    for (const CountdownPicture& p : game.countdown) sprites->setSize(p.sprite, p.sizePx);
}

// The race music fits the world of the level about to be raced (the one the
// controller will pick: the stored level, the last one when it is out of
// range). Set on the kept sound manager and on this scene's copy, whichever
// stays.
namespace {
void chooseRaceMusic(Engine& e, const GameContent& content,
                     const nr::Handle<nr::Object>& soundObject) {
    // The index is -1 when the content has no levels; the music is then left as it was.
    const int index = levelTheControllerPicks(e, content);
    if (index < 0) return;
    const nr::ClipRef music = synth::raceMusic(int(content.levels[std::size_t(index)].environment));
    // The kept manager and this scene's copy may be the same object, in which case the second
    // assignment just repeats the first.
    if (SoundManager_Script* kept = SoundManager_Script::_instance.get()) kept->gpSound = music;
    if (soundObject)
        if (auto* copy = soundObject->component<SoundManager_Script>()) copy->gpSound = music;
}
}  // namespace

void registerRaceScene(nr::Engine& engine, std::shared_ptr<const GameContent> content) {
    // The lambda owns a share of the content, so the caller may drop its own pointer and the scene
    // can still be loaded again.
    engine.registerScene(kRaceSceneIndex, [content](nr::Engine& e) { buildRaceScene(e, content); });
}

// Nothing is built here: the name is read now and the car is made when build is called. carIndex
// is not checked, so it must be a valid index into the car list.
nr::ObjectTemplate playerCarTemplate(std::shared_ptr<const GameContent> content, int carIndex) {
    nr::ObjectTemplate t;
    t.name = content->cars.cars[std::size_t(carIndex)].name;
    t.build = [content, carIndex](nr::Engine& e, nr::Object* parent) {
        return buildCar(e, parent, *content, carIndex, true);
    };
    return t;
}

// Same as the player's template except for the last argument of buildCar, which is false here and
// true there.
nr::ObjectTemplate opponentCarTemplate(std::shared_ptr<const GameContent> content, int carIndex) {
    nr::ObjectTemplate t;
    t.name = content->cars.cars[std::size_t(carIndex)].name;
    t.build = [content, carIndex](nr::Engine& e, nr::Object* parent) {
        return buildCar(e, parent, *content, carIndex, false);
    };
    return t;
}

void buildRaceScene(nr::Engine& e, std::shared_ptr<const GameContent> content) {
    addRaceSystems(e, content->game);

    // The sound manager comes first: the controller's start-up plays the race
    // music through it. A manager kept from an earlier scene wins; this copy
    // then removes itself.
    const nr::Handle<nr::Object> soundObject(SoundManager_Script::create(e));
    // Has to come after the copy is created and before the controller's start-up plays the music,
    // or the race would start with whatever clip was set before.
    chooseRaceMusic(e, *content, soundObject);

    // Created ahead of the interface because buildHud takes the touch component.
    Object* touchObj = e.createObject("TouchInput");
    auto* touch = touchObj->addComponent<nr::TouchInput>();

    const Cameras cams = buildCameras(e);

    Object* environments = e.createObject("Environments");
    // The slots follow the numeric values of EnvironmentKind. The controller's city, desert, Tokyo
    // and winter fields are filled from slots 0 to 3 further down, so reordering the enum would
    // swap worlds.
    Object* env[4];
    for (int k = 0; k < 4; ++k)
        env[k] = buildEnvironment(e, environments, EnvironmentKind(k),
                                  content->game.environments[std::size_t(k)]);

    // The top-down map camera over the player's car.
    Object* mapRig = e.createObject("MiniMapRig");
    Object* mapPlane = e.createObject("MapPlane", mapRig);
    Object* mapCamera = e.createObject("MiniMapCamera", mapRig);
    auto* mapCam = mapCamera->addComponent<nr::Camera>();
    mapCam->orthographic = true;
    // Half the height, so the view spans 240 units from top to bottom.
    mapCam->orthographicHalfHeight = 120.f;
    mapCam->depth = 2;
    mapCam->viewport = {0.015f, 0.60f, 0.22f, 0.38f};
    mapCam->setEnabled(
        false);  // the minimap widget draws the map; this view is for a picture-in-picture
    auto* follower = mapRig->addComponent<MiniMap>();
    follower->mapPlane = mapPlane;
    follower->miniMapCamera = mapCamera;

    buildStuntTable(e);

    // Collects the widgets as the builders below create them. Reading a field before its builder
    // has run would copy an unset reference into the controller.
    Interface I;
    I.canvas = e.createObject("Canvas");
    // 720 units high on every screen: the HUD's corners stay apart from 4:3
    // to 21:9 (a wide screen gets more width, never less height).
    I.canvas->addComponent<nr::Canvas>()->matchWidthOrHeight = 1.f;
    I.canvas->addComponent<nr::RectTransform>()->stretchToParent();

    // Menu and controller are created before the HUD and the dialogs, whose builders need their
    // pointers; most of their own fields wait until the widgets exist.
    Object* vmObj = e.createObject("VehicleMenu");
    auto* vm = vmObj->addComponent<VehicleMenu>();
    Object* gpObj = e.createObject("GamePlay");
    auto* gph = gpObj->addComponent<GamePlayScript_Handler>();

    buildHud(e, I, *content, gph, vm, touch);
    buildDialogs(e, I, *content, gph);
    buildStandings(e, I);

    // The vehicle spawner and its driving display.
    vm->speedText = I.speedText;
    vm->gearText = I.gearText;
    vm->boostMeter = I.boostMeter;
    vm->stuntText = I.stuntText;
    vm->stuntObject = I.stuntObject;
    vm->ControlButtons = I.controlButtons;
    vm->ControlTilt = I.controlTilt;
    for (std::size_t i = 0; i < content->cars.cars.size(); ++i)
        vm->vehicles.push_back(playerCarTemplate(content, int(i)));

    // The gameplay controller, field by field.
    gph->hitEarthQuakeEffect = cams.shake;
    gph->boostCameraFilterEffect = cams.boostFilter;
    gph->grayScaleEffect = cams.gray;
    gph->brokenGlassEffect = cams.glass;
    gph->miniMap = I.miniMap;
    for (nr::PostProcessingEffect* p : cams.post) gph->postProcessingEffects.emplace_back(p);
    gph->opponentNames = content->game.opponentNames;
    gph->chaseCameraObject = cams.chase;
    gph->startingCamera = cams.intro;
    gph->gp_1 = I.gp[0];
    gph->gp_2 = I.gp[1];
    gph->gp_3 = I.gp[2];
    gph->pause_dailoug = I.pause;
    gph->level_fail = I.fail;
    gph->level_complete = I.complete;
    gph->watchVideoForNOSDialog = I.nosOffer;
    gph->mainCamera = cams.mainCamera;
    gph->boostEffect = I.boostEffect;
    gph->rate_us_dialoug = I.rateUs;
    gph->wrongWayObject = I.wrongWay;
    // Built from the same list in the same order as vm->vehicles, so one index means the same car
    // in both.
    for (std::size_t i = 0; i < content->cars.cars.size(); ++i)
        gph->opponentCars.push_back(opponentCarTemplate(content, int(i)));
    gph->cityEnvironment = env[0];
    gph->desertEnvironment = env[1];
    gph->tokyoEnvironment = env[2];
    gph->winterEnvironment = env[3];
    gph->healthFiller = I.healthFiller;
    gph->readyRaceImage = I.readyRaceImage;
    gph->nosBottlesText = I.nosBottlesText;
    gph->raceCompleteHeadingText = I.heading;
    gph->positionText = I.positionText;
    gph->timerText = I.timerText;
    for (const CountdownPicture& p : content->game.countdown)
        gph->raceStartSprites.push_back(p.sprite);
    gph->ObjectiveDialog = I.objective;

    // The levels, each inactive until the controller switches on the one
    // chosen. Only that one is built now; the others (a race never switches
    // them on) are built if and when they are.
    Object* levels = e.createObject("Levels");
    // The same function chose the music, so the level built here matches the clip. With no levels
    // it returns -1 and the loop below does not run.
    const int chosen = levelTheControllerPicks(e, *content);
    for (std::size_t i = 0; i < content->levels.size(); ++i) {
        if (int(i) != chosen) {
            // Both branches add exactly one entry, which keeps the position in totalLevels equal
            // to the level index. The deferred level adds its own ghost when it is built.
            gph->totalLevels.push_back(buildLevelWhenUsed(e, levels, content, int(i), I.splitText));
            continue;
        }
        gph->totalLevels.push_back(buildLevel(e, levels, content, int(i)));
        // back() is the level pushed on the line before, so these two lines must stay together in
        // this order.
        addGhost(e, gph->totalLevels.back().get(), *content, int(i), I.splitText);
    }
}

}  // namespace nitro::scenes
