#include "scenes/race_scene.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "gameplay/environment.h"
#include "gameplay/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/sound_manager.h"
#include "gameplay/star_fx.h"
#include "gameplay/tween_manager.h"
#include "ghost/ghost.h"
#include "look/world_look.h"
#include "platform/audio/audio.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/car_visuals.h"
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
#include "race/race_manager.h"
#include "race/racer.h"
#include "race/standings.h"
#include "race/track_ranking.h"
#include "scenes/level_track.h"
#include "scenes/touch_controls.h"
#include "scenes/track_geometry.h"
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

namespace nitro::scenes {

namespace {

using nr::Engine;
using nr::Object;

constexpr glm::vec3 kUp{0.f, 1.f, 0.f};
constexpr int kTriggerLayer = nr::kIgnoreRaycastLayer;  // rays (path avoidance) pass through triggers
constexpr int kStandingRows = 8;

nr::MaterialRef material(const std::string& name, glm::vec4 color, const std::string& texture = "") {
    return nr::makeMaterial(name, color, texture);
}

nr::MeshRenderer* renderer(Object* o, nr::MeshKind kind, nr::MaterialRef mat) {
    return nr::addMeshRenderer(o, kind, std::move(mat));
}

// ---- interface helpers ---------------------------------------------------------

Object* ui(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor, glm::vec2 pos, glm::vec2 size,
           glm::vec2 pivot = glm::vec2(0.5f)) {
    Object* o = e.createObject(name, parent);
    auto* rt = o->addComponent<nr::RectTransform>();
    rt->anchorMin = rt->anchorMax = anchor;
    rt->pivot = pivot;
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    return o;
}

Object* fullScreen(Engine& e, Object* parent, const std::string& name) {
    Object* o = e.createObject(name, parent);
    o->addComponent<nr::RectTransform>()->stretchToParent();
    return o;
}

nr::Text* label(Object* o, const std::string& text, float size,
                nr::TextAlignment align = nr::TextAlignment::MiddleCenter) {
    auto* t = o->addComponent<nr::Text>(text);
    t->setFontSize(size);
    t->alignment = align;
    return t;
}

nr::Text* textObject(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor, glm::vec2 pos,
                     glm::vec2 size, const std::string& text, float fontSize,
                     nr::TextAlignment align = nr::TextAlignment::MiddleCenter, glm::vec2 pivot = glm::vec2(0.5f)) {
    return label(ui(e, parent, name, anchor, pos, size, pivot), text, fontSize, align);
}

nr::Image* imageObject(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor, glm::vec2 pos,
                       glm::vec2 size, const std::string& sprite, glm::vec4 color = glm::vec4(1.f)) {
    auto* img = ui(e, parent, name, anchor, pos, size)->addComponent<nr::Image>(sprite);
    img->setColor(color);
    return img;
}

// A dialog: a full-screen shade with a panel, hidden, traced.
Object* dialog(Engine& e, Object* canvas, const std::string& name, const std::string& title) {
    Object* d = fullScreen(e, canvas, name);
    d->addComponent<nr::Image>("shade")->setColor({0.f, 0.f, 0.f, 0.6f});
    d->addComponent<nr::TracedPanel>();
    ui(e, d, "Panel", {0.5f, 0.5f}, {0.f, 0.f}, {640.f, 420.f})->addComponent<nr::Image>("panel");
    auto* tween = d->addComponent<TweenManager>();  // the dialog drops in from above
    tween->isPosition = true;
    tween->isY = true;
    tween->startY = 600.f;
    tween->endY = 0.f;
    tween->duration = 0.4f;
    tween->ease = nr::Ease::OutBack;
    if (!title.empty())
        textObject(e, d, "Title", {0.5f, 0.5f}, {0.f, 160.f}, {600.f, 60.f}, title, 40.f);
    d->setActive(false);
    return d;
}

// A button named after the operation it calls.
nr::Button* button(Engine& e, Object* parent, const std::string& name, const std::string& caption, glm::vec2 anchor,
                   glm::vec2 pos, glm::vec2 size, std::function<void()> onClick) {
    Object* o = ui(e, parent, name, anchor, pos, size);
    o->addComponent<nr::Image>("button");
    auto* b = o->addComponent<nr::Button>();
    b->onClick.addListener(std::move(onClick));
    textObject(e, o, "Label", {0.5f, 0.5f}, {0.f, 0.f}, size, caption, 24.f);
    return b;
}

template <class Op>
std::function<void()> call(GamePlayScript_Handler* gph, Op op) {
    return [g = nr::Handle<GamePlayScript_Handler>(gph), op] {
        if (GamePlayScript_Handler* p = g.get()) (p->*op)();
    };
}

void clickSound() {
    if (SoundManager_Script* s = SoundManager_Script::_instance.get()) s->buttonClickSound();
}

TouchHoldButton* holdButton(Engine& e, Object* parent, const std::string& name, const std::string& caption,
                            glm::vec2 anchor, glm::vec2 pos, glm::vec2 size, TouchHoldButton::Control control,
                            nr::TouchInput* touch, const std::string& key) {
    Object* o = ui(e, parent, name, anchor, pos, size);
    o->addComponent<nr::Image>("button_round");
    auto* h = o->addComponent<TouchHoldButton>();
    h->control = control;
    h->touchInput = touch;
    h->key = key;
    textObject(e, o, "Label", {0.5f, 0.5f}, {0.f, 0.f}, size, caption, 22.f);
    return h;
}

// ---- levels ----------------------------------------------------------------------

Object* placed(Engine& e, Object* parent, const std::string& name, const TrackGeometry& g, const TrackPlace& p) {
    Object* o = e.createObject(name, parent);
    o->setPositionAndRotation(g.pointAt(p), g.rotationAt(p.atM));
    return o;
}

Object* triggerBox(Engine& e, Object* parent, const std::string& name, const TrackGeometry& g, const TrackPlace& p,
                   glm::vec3 size, const std::string& tag) {
    Object* o = placed(e, parent, name, g, p);
    o->setTag(tag);
    o->setLayer(kTriggerLayer);
    auto* box = o->addComponent<nr::BoxCollider>(size, glm::vec3(0.f, size.y * 0.5f, 0.f));
    box->setTrigger(true);
    return o;
}

glm::quat lookRotation(glm::vec3 from, glm::vec3 to) {
    glm::vec3 d = to - from;
    const float len = glm::length(d);
    d = len > 1e-4f ? d / len : glm::vec3(0.f, 0.f, 1.f);
    const float yaw = std::atan2(d.x, d.z);
    const float pitch = -std::asin(std::clamp(d.y, -1.f, 1.f));
    return glm::angleAxis(yaw, kUp) * glm::angleAxis(pitch, glm::vec3(1.f, 0.f, 0.f));
}

void buildTrack(Engine& e, Object* level, const LevelData& L, const TrackGeometry& g) {
    // Winter's road is icy and pale, Tokyo's wet and darker.
    const glm::vec4 roadColor = L.environment == EnvironmentKind::Winter  ? glm::vec4(0.58f, 0.62f, 0.68f, 1.f)
                                : L.environment == EnvironmentKind::Tokyo ? glm::vec4(0.17f, 0.17f, 0.2f, 1.f)
                                                                          : glm::vec4(0.24f, 0.24f, 0.26f, 1.f);
    // One mesh for the road and one for the walls: Bullet's tree over the whole
    // track answers the wheels' rays faster than a broadphase full of sections.
    Object* road = e.createObject("Track", level);
    auto roadMesh = std::make_shared<nr::MeshData>(g.roadMesh());
    auto* rr = renderer(road, nr::MeshKind::Custom, material("road", roadColor, "asphalt"));
    rr->mesh = roadMesh;
    rr->castShadows = false;
    road->addComponent<nr::MeshCollider>(roadMesh->vertices, roadMesh->indices)->setFriction(0.9f);
    if (L.track.walls) {
        Object* walls = e.createObject("Walls", level);
        auto wallMesh = std::make_shared<nr::MeshData>(g.wallMesh(L.track.wallHeightM));
        const auto world = look::World(int(L.environment));
        renderer(walls, nr::MeshKind::Custom,
                 material("barrier", look::barrierColor(world), look::barrierTexture(world)))->mesh = wallMesh;
        // Slippery, so a car scraping a wall slides along it instead of sticking.
        walls->addComponent<nr::MeshCollider>(wallMesh->vertices, wallMesh->indices)->setFriction(0.1f);
    }

    // Ground under and around the track; it catches a car that leaves the road.
    const glm::vec3 lo = g.boundsMin(), hi = g.boundsMax();
    const float margin = L.track.groundMarginM;
    const glm::vec3 size(hi.x - lo.x + 2.f * margin, 1.f, hi.z - lo.z + 2.f * margin);
    // A flat quad, not a box: every wheel ray of every car passes the ground, and
    // a ray against two triangles is far cheaper than against a convex box.
    Object* ground = e.createObject("Ground", level);
    ground->setPosition({(lo.x + hi.x) * 0.5f, lo.y - 0.55f, (lo.z + hi.z) * 0.5f});
    const float hx = size.x * 0.5f, hz = size.z * 0.5f;
    ground->addComponent<nr::MeshCollider>(
        std::vector<glm::vec3>{{-hx, 0.5f, -hz}, {hx, 0.5f, -hz}, {hx, 0.5f, hz}, {-hx, 0.5f, hz}},
        std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2});
    static const glm::vec4 kGround[] = {{0.30f, 0.42f, 0.26f, 1.f}, {0.78f, 0.64f, 0.42f, 1.f},
                                        {0.18f, 0.18f, 0.22f, 1.f}, {0.93f, 0.95f, 0.97f, 1.f}};
    Object* plane = e.createObject("Surface", ground);
    plane->setLocalPosition({0.f, 0.5f, 0.f});
    plane->setLocalScale({size.x, 1.f, size.z});
    renderer(plane, nr::MeshKind::Plane, material("ground", kGround[int(L.environment)]));
}

void buildSensors(Engine& e, Object* level, const LevelData& L, const TrackGeometry& g, RaceManager* race) {
    Object* storageObj = e.createObject("Vantor_Storage", level);
    auto* storage = storageObj->addComponent<Vantor_Storage>();
    storage->isPointToPoint = !L.track.loop;
    std::vector<glm::vec3> points;
    for (const SensorPlacement& s : g.placeSensors(L.track.sensorSpacingM, L.finishAtM)) points.push_back(s.position);
    layPositionSensors(e, *storage, points, L.track.loop, storageObj);
    race->vantor_Storage = storage;
}

void buildGrid(Engine& e, Object* level, const LevelData& L, const TrackGeometry& g, RaceManager* race,
               std::vector<Object*>& opponentSpawns) {
    Object* spawns = e.createObject("Spawns", level);
    auto spawnAt = [&](const std::string& name, int slot) {
        TrackPlace p = L.slotPlace(slot);
        p.heightM = 0.05f;
        return placed(e, spawns, name, g, p);
    };
    race->playerSpawnTransform = spawnAt("PlayerSpawn", L.playerSlot);
    for (std::size_t i = 0; i < L.opponents.size(); ++i)
        opponentSpawns.push_back(spawnAt("OpponentSpawn_" + std::to_string(i), L.opponents[i].slot));

    // Start and finish line markings.
    Object* line = placed(e, level, "StartLine", g, {L.finishAtM, 0.f, 0.02f});
    line->setLocalScale({L.track.widthM, 1.f, 1.5f});
    renderer(line, nr::MeshKind::Plane, material("start_line", {1.f, 1.f, 1.f, 1.f}, "checker"));

    // The intro camera point: beside the track, looking at the player's slot.
    Object* cam = e.createObject("IntroCameraPoint", level);
    const glm::vec3 from = g.pointAt(L.introCamera);
    const glm::vec3 at = L.introCameraLookAt.value_or(race->playerSpawnTransform->position() + kUp);
    cam->setPositionAndRotation(from, lookRotation(from, at));
    race->startingCameraTransform = cam;
}

void buildOpponentSlots(Engine& e, Object* level, const LevelData& L, const TrackGeometry& g, RaceManager* race,
                        const std::vector<Object*>& spawns) {
    Object* paths = e.createObject("AIPaths", level);
    for (std::size_t i = 0; i < L.opponents.size(); ++i) {
        const OpponentSlotData& s = L.opponents[i];
        Object* po = e.createObject("AIPath_" + std::to_string(i), paths);
        auto* path = po->addComponent<nr::DriverPath>();
        path->setLoop(L.track.loop);
        path->setDefaultSpeedMs(s.path.speedMs);
        std::vector<nr::DriverPath::Point> pts;
        if (!s.path.points.empty()) {
            for (const glm::vec3& p : s.path.points) pts.push_back({p, 0.f});
        } else {
            const int n = std::max(3, int(std::lround(g.lengthM() / 4.f)));
            const float step = g.lengthM() / float(L.track.loop ? n : n - 1);
            for (int k = 0; k < n; ++k) pts.push_back({g.pointAt(float(k) * step, s.path.laneM), 0.f});
        }
        path->setPoints(std::move(pts));

        Opponent slot;
        slot.initialSpeed = s.initialSpeed;
        slot.minSpeed = s.minSpeed;
        slot.maxSpeed = s.maxSpeed;
        slot.aiTarget = po;
        slot.spawnTransform = spawns[i];
        race->opponents.push_back(std::move(slot));
    }
}

void buildTriggers(Engine& e, Object* level, const LevelData& L, const TrackGeometry& g) {
    const float width = L.track.widthM + 2.f;
    // Finish: the line itself, or on a race of laps a line whose last crossing finishes.
    Object* finish = triggerBox(e, level, "Finish", g, {L.finishAtM, 0.f, 0.f}, {width, 5.f, L.finishDepthM},
                                L.laps > 1 ? "LapLine" : "Levelcomplete");
    if (L.laps > 1) {
        Object* mark = e.createObject("Levelcomplete", finish);
        mark->setTag("Levelcomplete");
    }

    Object* fails = e.createObject("FailZones", level);
    for (std::size_t i = 0; i < L.failZones.size(); ++i)
        triggerBox(e, fails, "FailZone_" + std::to_string(i), g, L.failZones[i].place, L.failZones[i].sizeM,
                   "LevelFail");

    Object* pickups = e.createObject("NosPickups", level);
    for (std::size_t i = 0; i < L.nosPickups.size(); ++i) {
        Object* p = placed(e, pickups, "NosPickUp_" + std::to_string(i), g, L.nosPickups[i]);
        p->setTag("NosPickUp");
        p->setLayer(kTriggerLayer);
        p->addComponent<nr::SphereCollider>(1.6f)->setTrigger(true);
        renderer(p, nr::MeshKind::Sphere, material("nos_bottle", {0.2f, 0.6f, 1.f, 1.f}));
        // A scrolling boost strip on the road under the bottle.
        Object* strip = placed(e, level, "BoostStrip_" + std::to_string(i), g,
                               {L.nosPickups[i].atM, L.nosPickups[i].offsetM, 0.02f});
        strip->setLocalScale({3.f, 1.f, 8.f});
        renderer(strip, nr::MeshKind::Plane, material("boost_strip", {0.3f, 0.8f, 1.f, 1.f}, "boost_arrows"));
        strip->addComponent<Booster>();
    }

    // The lap guard's gates: across the road, facing the direction of travel.
    Object* guard = e.createObject("LapGuard", level);
    auto* anti = guard->addComponent<AntiCheat>();
    for (std::size_t i = 0; i < L.wrongWayGatesAtM.size(); ++i)
        anti->gameColliders.push_back(triggerBox(e, guard, "WrongWayGate_" + std::to_string(i), g,
                                                 {L.wrongWayGatesAtM[i], 0.f, 0.f}, {width, 4.f, 1.f}, "AntiCheat"));

    if (!L.checkpoints.empty()) {
        Object* gates = e.createObject("CheckpointGates", level);
        for (std::size_t i = 0; i < L.checkpoints.size(); ++i) {
            Object* gate = triggerBox(e, gates, "Gate_" + std::to_string(i), g, {L.checkpoints[i].atM, 0.f, 0.f},
                                      {width, 5.f, 1.f}, "Untagged");
            gate->addComponent<Vantor_Lap1Demo_CheckpointNumber>()->checkpointNumber = int(i);
        }
    }
}

Object* buildLevel(Engine& e, Object* parent, const std::shared_ptr<const GameContent>& content, int index) {
    const LevelData& L = content->levels[std::size_t(index)];
    const TrackGeometry& g = *L.geometry;
    char name[32];
    std::snprintf(name, sizeof name, "Level_%02d", index + 1);
    Object* level = e.createObject(name, parent);
    level->setActive(false);

    auto* race = level->addComponent<RaceManager>();
    race->prizeAmount = L.prize;
    race->environmentType = EnvironmentType(int(L.environment));
    auto* track = level->addComponent<LevelTrack>();
    track->content = content;
    track->levelIndex = index;
    level->addComponent<LevelLook>();

    buildTrack(e, level, L, g);
    buildSensors(e, level, L, g, race);
    std::vector<Object*> spawns;
    buildGrid(e, level, L, g, race, spawns);
    buildOpponentSlots(e, level, L, g, race, spawns);
    buildTriggers(e, level, L, g);
    return level;
}

// The ghost of a level's best run and its split times: the course they
// measure along (the centreline from the player's grid slot to the finish).
std::shared_ptr<const ghost::Course> ghostCourse(const LevelData& L) {
    auto c = std::make_shared<ghost::Course>();
    std::shared_ptr<const TrackGeometry> geometry = L.geometry;
    c->nearest = [geometry](glm::vec3 p, float hintM) {
        const TrackGeometry::Nearest n = geometry->nearest(p, hintM);
        return ghost::Course::Nearest{n.distanceM, n.lateralM};
    };
    c->lapLengthM = geometry->lengthM();
    c->loop = L.track.loop;
    c->widthM = L.track.widthM;
    c->startAtM = L.slotPlace(L.playerSlot).atM;
    c->raceLengthM = L.track.loop ? c->raceDistanceOf(L.finishAtM) + float(L.laps - 1) * c->lapLengthM
                                  : L.finishAtM - c->startAtM;
    c->splitsM = ghost::splitsFromFractions(*c, L.splits);
    return c;
}

void addGhost(Engine& e, Object* level, const GameContent& content, int index, nr::Text* splitText) {
    const std::shared_ptr<const ghost::Course> course = ghostCourse(content.levels[std::size_t(index)]);
    Object* o = e.createObject("Ghost", level);
    auto* recorder = o->addComponent<ghost::GhostRecorder>();
    recorder->levelNumber = index + 1;
    auto* player = o->addComponent<ghost::GhostPlayer>();
    player->levelNumber = index + 1;
    player->referencePath = ghost::referenceGhostPath(content.dir, index + 1);
    player->course = course;
    auto* splits = o->addComponent<ghost::SplitTimer>();
    splits->course = course;
    splits->ghost = player;
    splits->splitText = splitText;
}

// ---- cars ----------------------------------------------------------------------

void addCarLooks(Engine& e, const nr::VehicleParts& parts, const CarData& car, Racer* racer, Motor* motor) {
    const nr::VehicleTuning& t = parts.vehicle->tuning();
    // The low-poly body in its paint; tyres, rims and spokes ride under each
    // wheel's visual, so they turn and steer with the wheel.
    const nr::CarVisuals look = nr::addCarVisuals(parts.root, car.colors.body, t.wheelRadius);
    look.rims->setColor("_Color", car.colors.wheels);
    look.rims->setColor("_DiffuseColor", car.colors.wheels);
    // Boost flame and light trails at the back, faded and switched by the motor.
    const float back = -t.chassisSize.z * 0.5f;
    Object* flame = e.createObject("BoostFlame", parts.root);
    flame->setLocalPosition({0.f, t.chassisCenter.y - 0.2f, back - 0.4f});
    flame->setLocalScale({0.5f, 0.3f, 0.8f});
    racer->boostEffect = renderer(flame, nr::MeshKind::Sphere, material("flame", {1.f, 1.f, 1.f, 0.f}, "flame"));
    for (float side : {-1.f, 1.f}) {
        Object* trail = e.createObject(side < 0.f ? "Trail_L" : "Trail_R", parts.root);
        trail->setLocalPosition({side * t.chassisSize.x * 0.4f, t.chassisCenter.y, back});
        trail->setLocalScale({0.1f, 0.1f, 3.f});
        renderer(trail, nr::MeshKind::Box, material("light_trail", {1.f, 0.2f, 0.2f, 0.8f}));
        trail->setActive(false);
        racer->boostTrails.push_back(trail);
    }
    Object* exhaust = e.createObject("Exhaust", parts.engineObject);
    exhaust->setLocalPosition({0.f, 0.f, back});
    auto* flames = exhaust->addComponent<nr::ParticleSystem>();
    flames->playOnAwake = false;
    flames->emissionRate = 60.f;
    flames->startColor = {0.4f, 0.7f, 1.f, 1.f};
    motor->boostParticles.push_back(flames);
    Object* smoke = e.createObject("DamageSmoke", parts.engineObject);
    smoke->setLocalPosition({0.f, t.chassisCenter.y + 0.3f, t.chassisSize.z * 0.4f});
    auto* puff = smoke->addComponent<nr::ParticleSystem>();
    puff->emissionRate = 25.f;
    puff->startColor = {0.25f, 0.25f, 0.25f, 0.8f};
    motor->smoke = puff;
}

Motor* addMotor(Object* engineObject, const CarData& car) {
    Motor* m = nullptr;
    if (car.motor.kind == MotorKind::Hover)
        m = engineObject->addComponent<HoverMotor>();
    else
        m = engineObject->addComponent<CombustionMotor>();
    m->ignition = car.motor.ignition;
    m->minPitch = car.motor.minPitch;
    m->maxPitch = car.motor.maxPitch;
    m->canBoost = car.motor.canBoost;
    m->maxBoost = car.motor.maxBoost;
    m->boost = car.motor.maxBoost;
    m->boostBurnRate = car.motor.boostBurnRate;
    // The motor's own engine sound; the sound bridge replaces it with the synthesiser.
    engineObject->addComponent<nr::AudioSource>()->loop = true;
    return m;
}

// Per-level parts of a car: a lap counter and checkpoint gates when the level
// being raced has them.
void addLevelParts(Object* root) {
    LevelTrack* track = LevelTrack::current();
    if (!track) return;
    const LevelData& L = track->level();
    // Every loop counts laps, a one-lap race too: a car that has crossed the
    // line is on its next lap and stays ahead of those still on the first.
    if (L.laps > 1 || L.track.loop) {
        auto* lap = root->addComponent<Vantor_Lap>();
        lap->startLapNumber = 1;
        lap->lastLap = std::max(L.laps, 1);
    }
    if (L.laps > 1) root->addComponent<LapCounter>()->laps = L.laps;
    if (!L.checkpoints.empty()) {
        auto* cps = root->addComponent<Vantor_Checkpoints>();
        for (const CheckpointGateData& c : L.checkpoints) cps->checkpoints.push_back({c.limitNumber, c.passedOnStartLap});
        root->addComponent<Vantor_Lap1Demo_CheckpointCollider>()->checkpointScript = cps;
    }
}

Object* buildCar(Engine& e, Object* parent, const GameContent& content, int carIndex, bool player) {
    const CarData& car = content.cars.cars[std::size_t(carIndex)];
    Object* root = e.createObject((player ? "PlayerCar_" : "OpponentCar_") + car.name, parent);
    root->setActive(false);  // the spawner and the race controller place, then activate it
    root->setTag(player ? "Player" : "Opponent");
    const nr::VehicleParts parts = nr::buildVehicle(e, root, car.tuning);
    parts.body->setCanSleep(false);

    auto* racer = root->addComponent<Racer>();
    racer->isPlayer = player;
    racer->Name = player ? content.game.playerName : car.name;
    racer->strength = car.strength;
    root->addComponent<Vantor_Position>();
    addLevelParts(root);
    hookDamage(*parts.damage);

    if (player) {
        root->addComponent<MobileInputGet>();  // before the motor: the boost's throttle comes after the input
        auto* debug = root->addComponent<VehicleDebug>();
        if (RaceManager* race = RaceManager::instance.get(); race && race->playerSpawnTransform) {
            debug->spawnPos = race->playerSpawnTransform->position() + kUp;
            debug->spawnRot = race->playerSpawnTransform->forward();
        }
    } else {
        root->addComponent<nr::AIDriver>()->setEnabled(false);   // the race start enables it
        root->addComponent<AIWrapper>();
        auto* avoidance = root->addComponent<SimplePathAvoidance>();
        avoidance->probeHeight = 0.6f;  // body height, clear of the road surface
        avoidance->setEnabled(false);
    }

    Motor* motor = addMotor(parts.engineObject, car);
    addCarLooks(e, parts, car, racer, motor);

    Object* sound = e.createObject("EngineSound", parts.root);
    sound->addComponent<EngineSoundSynth>()->rpmLimit = car.tuning.maxRpm;
    sound->addComponent<EngineSoundBridge>();
    return root;
}

// ---- the rest of the scene ---------------------------------------------------

struct Interface {
    Object* canvas = nullptr;
    nr::Text* positionText = nullptr;
    nr::Text* timerText = nullptr;
    nr::Text* nosBottlesText = nullptr;
    nr::Image* healthFiller = nullptr;
    nr::Image* readyRaceImage = nullptr;
    nr::Text* speedText = nullptr;
    nr::Text* gearText = nullptr;
    nr::Image* boostMeter = nullptr;
    nr::Text* stuntText = nullptr;
    Object* stuntObject = nullptr;
    Object* wrongWay = nullptr;
    Object* boostEffect = nullptr;
    nr::MinimapWidget* miniMap = nullptr;
    Object* gp[3] = {nullptr, nullptr, nullptr};
    Object* controlButtons = nullptr;
    Object* controlTilt = nullptr;
    Object* objective = nullptr;
    Object* nosOffer = nullptr;
    Object* pause = nullptr;
    Object* complete = nullptr;
    Object* fail = nullptr;
    Object* rateUs = nullptr;
    nr::Text* heading = nullptr;
    nr::Text* splitText = nullptr;
};

void buildHud(Engine& e, Interface& I, const GameContent& content, GamePlayScript_Handler* gph, VehicleMenu* vm,
              nr::TouchInput* touch) {
    Object* hud = fullScreen(e, I.canvas, "HUD");
    I.positionText = textObject(e, hud, "positionText", {0.f, 1.f}, {20.f, -20.f}, {320.f, 320.f}, "", 26.f,
                                nr::TextAlignment::UpperLeft, {0.f, 1.f});
    I.timerText = textObject(e, hud, "timerText", {0.5f, 1.f}, {0.f, -20.f}, {220.f, 56.f}, "00:00", 40.f,
                             nr::TextAlignment::UpperCenter, {0.5f, 1.f});
    imageObject(e, hud, "nosIcon", {1.f, 1.f}, {-150.f, -40.f}, {48.f, 48.f}, "nos_bottle");
    I.nosBottlesText = textObject(e, hud, "nosBottlesText", {1.f, 1.f}, {-80.f, -40.f}, {90.f, 48.f}, "+3", 32.f);
    Object* health = ui(e, hud, "healthBar", {1.f, 1.f}, {-180.f, -95.f}, {300.f, 24.f});
    health->addComponent<nr::Image>("bar_back")->setColor({0.f, 0.f, 0.f, 0.5f});
    I.healthFiller = imageObject(e, health, "healthFiller", {0.5f, 0.5f}, {0.f, 0.f}, {300.f, 24.f}, "bar_fill",
                                 {0.9f, 0.15f, 0.15f, 1.f});
    I.healthFiller->type = nr::ImageType::Filled;
    I.healthFiller->fillMethod = nr::FillMethod::Horizontal;
    I.healthFiller->setFillAmount(1.f);

    I.speedText = textObject(e, hud, "speedText", {1.f, 0.f}, {-130.f, 150.f}, {220.f, 70.f}, "0", 56.f);
    textObject(e, hud, "speedUnit", {1.f, 0.f}, {-130.f, 110.f}, {220.f, 30.f}, "MPH", 20.f);
    I.gearText = textObject(e, hud, "gearText", {1.f, 0.f}, {-130.f, 80.f}, {220.f, 30.f}, "", 22.f);
    I.boostMeter = imageObject(e, hud, "boostMeter", {1.f, 0.f}, {-130.f, 50.f}, {200.f, 16.f}, "bar_fill",
                               {0.3f, 0.75f, 1.f, 1.f});
    I.boostMeter->type = nr::ImageType::Filled;
    I.stuntObject = ui(e, hud, "stuntObject", {0.5f, 0.75f}, {0.f, 0.f}, {600.f, 60.f});
    I.stuntText = label(I.stuntObject, "", 36.f);
    I.stuntObject->setActive(false);
    // The gap to the ghost at a split, shown for a moment under the timer.
    I.splitText = textObject(e, hud, "splitText", {0.5f, 1.f}, {0.f, -80.f}, {260.f, 48.f}, "", 34.f,
                             nr::TextAlignment::UpperCenter, {0.5f, 1.f});
    I.splitText->object().setActive(false);

    auto* mapObj = ui(e, hud, "miniMap", {0.f, 0.f}, {20.f, 20.f}, {260.f, 260.f}, {0.f, 0.f});
    I.miniMap = mapObj->addComponent<nr::MinimapWidget>();

    I.readyRaceImage = imageObject(e, hud, "readyRaceImage", {0.5f, 0.55f}, {0.f, 0.f}, {512.f, 256.f}, "");
    I.readyRaceImage->object().setActive(false);

    I.wrongWay = ui(e, hud, "wrongWayObject", {0.5f, 0.62f}, {0.f, 0.f}, {420.f, 80.f});
    I.wrongWay->addComponent<nr::Image>("warning")->setColor({0.8f, 0.f, 0.f, 0.7f});
    I.wrongWay->addComponent<nr::TracedPanel>();
    textObject(e, I.wrongWay, "Label", {0.5f, 0.5f}, {0.f, 0.f}, {420.f, 80.f},
               content.game.text("wrongWay", "WRONG WAY"), 44.f);
    I.wrongWay->setActive(false);

    I.boostEffect = fullScreen(e, hud, "boostEffect");
    I.boostEffect->addComponent<nr::Image>("boost_overlay")->setColor({1.f, 1.f, 1.f, 0.f});
    I.boostEffect->setActive(false);

    // Button groups: shown from the race start, hidden around it.
    for (int k = 0; k < 3; ++k) {
        I.gp[k] = fullScreen(e, hud, "gp_" + std::to_string(k + 1));
        I.gp[k]->addComponent<nr::TracedPanel>();
        I.gp[k]->setActive(false);
    }
    auto* pause = button(e, I.gp[0], "pause_game_play", "II", {1.f, 1.f}, {-50.f, -160.f}, {70.f, 70.f},
                         call(gph, &GamePlayScript_Handler::pause_game_play));
    pause->object().addComponent<RunButton>()->keyPress = actions::Pause;
    auto* camera = button(e, I.gp[0], "ChangeCamera", "CAM", {1.f, 1.f}, {-50.f, -240.f}, {70.f, 70.f},
                          call(gph, &GamePlayScript_Handler::ChangeCamera));
    camera->object().addComponent<RunButton>()->keyPress = actions::Camera;
    button(e, I.gp[0], "Reset", "RESET", {1.f, 1.f}, {-50.f, -320.f}, {70.f, 70.f},
           call(gph, &GamePlayScript_Handler::Reset));

    using C = TouchHoldButton::Control;
    // No keys on the held buttons: the player's car reads the bound keys and
    // pad buttons itself (MobileInputGet), so a rebound key drives alone.
    I.controlButtons = fullScreen(e, I.gp[1], "ControlButtons");
    holdButton(e, I.controlButtons, "SteerLeft", "<", {0.f, 0.f}, {90.f, 90.f}, {130.f, 130.f}, C::SteerLeft, touch, "");
    holdButton(e, I.controlButtons, "SteerRight", ">", {0.f, 0.f}, {240.f, 90.f}, {130.f, 130.f}, C::SteerRight, touch, "");
    holdButton(e, I.controlButtons, "Brake", "BRAKE", {1.f, 0.f}, {-420.f, 90.f}, {130.f, 130.f}, C::Brake, touch, "");
    holdButton(e, I.controlButtons, "Accelerator", "GAS", {1.f, 0.f}, {-270.f, 90.f}, {130.f, 130.f}, C::Accelerator, touch, "");
    holdButton(e, I.controlButtons, "EmergencyBrake", "HAND", {1.f, 0.f}, {-420.f, 240.f}, {110.f, 90.f}, C::EmergencyBrake, touch, "");
    I.controlTilt = fullScreen(e, I.gp[1], "ControlTilt");
    holdButton(e, I.controlTilt, "Brake", "BRAKE", {0.f, 0.f}, {90.f, 90.f}, {130.f, 130.f}, C::Brake, touch, "");
    holdButton(e, I.controlTilt, "Accelerator", "GAS", {1.f, 0.f}, {-270.f, 90.f}, {130.f, 130.f}, C::Accelerator, touch, "");
    button(e, I.gp[1], "ChangeControls", "TILT", {0.f, 1.f}, {60.f, -380.f}, {90.f, 60.f},
           [v = nr::Handle<VehicleMenu>(vm)] {
               if (VehicleMenu* p = v.get()) p->ChangeControls();
           });
    holdButton(e, I.gp[2], "Boost", "NOS", {1.f, 0.f}, {-110.f, 260.f}, {130.f, 130.f}, C::Boost, touch, "");
}

void buildDialogs(Engine& e, Interface& I, const GameContent& content, GamePlayScript_Handler* gph) {
    const GameInfo& game = content.game;
    using G = GamePlayScript_Handler;

    I.objective = dialog(e, I.canvas, "ObjectiveDialog", "OBJECTIVE");
    textObject(e, I.objective, "objectiveText", {0.5f, 0.5f}, {0.f, 40.f}, {560.f, 160.f},
               game.text("objective", "Finish in the top two to win the race."), 28.f);
    // Filled by the controller from the player's catch-up setting.
    gph->catchUpText = textObject(e, I.objective, "catchUpText", {0.5f, 0.5f}, {0.f, -75.f}, {560.f, 34.f},
                                  "CATCH-UP: STANDARD", 22.f);
    button(e, I.objective, "StartTheGame", "START", {0.5f, 0.5f}, {0.f, -140.f}, {240.f, 70.f}, call(gph, &G::StartTheGame));

    I.nosOffer = dialog(e, I.canvas, "watchVideoForNOSDialog", "NEED MORE NOS?");
    textObject(e, I.nosOffer, "offerText", {0.5f, 0.5f}, {0.f, 40.f}, {560.f, 160.f},
               game.text("nosOffer", "Watch a short video for 3 extra NOS bottles?"), 28.f);
    button(e, I.nosOffer, "WatchVideoForNOS", "WATCH", {0.5f, 0.5f}, {-140.f, -140.f}, {240.f, 70.f},
           call(gph, &G::WatchVideoForNOS));
    button(e, I.nosOffer, "StartTheGame", "NO THANKS", {0.5f, 0.5f}, {140.f, -140.f}, {240.f, 70.f},
           call(gph, &G::StartTheGame));

    I.pause = dialog(e, I.canvas, "pause_dailoug", game.text("paused", "PAUSED"));
    button(e, I.pause, "resume_game_play", "RESUME", {0.5f, 0.5f}, {0.f, 40.f}, {280.f, 70.f}, call(gph, &G::resume_game_play));
    button(e, I.pause, "restart_game_play", "RESTART", {0.5f, 0.5f}, {0.f, -50.f}, {280.f, 70.f}, call(gph, &G::restart_game_play));
    button(e, I.pause, "home", "HOME", {0.5f, 0.5f}, {0.f, -140.f}, {280.f, 70.f}, call(gph, &G::home));

    I.complete = dialog(e, I.canvas, "level_complete", "");
    I.heading = textObject(e, I.complete, "raceCompleteHeadingText", {0.5f, 0.5f}, {0.f, 170.f}, {600.f, 60.f}, "", 44.f);
    auto* stars = I.complete->addComponent<starFxController>();
    stars->delay = 0.5f;
    for (int k = 0; k < 3; ++k) {
        auto* star = imageObject(e, I.complete, "Star_" + std::to_string(k + 1), {0.5f, 0.5f},
                                 {float(k - 1) * 90.f, 105.f}, {80.f, 80.f}, "star");
        star->object().setActive(false);
        stars->starFX.push_back(&star->object());
    }
    Object* table = ui(e, I.complete, "Standings", {0.5f, 0.5f}, {0.f, -20.f}, {560.f, 200.f});
    for (int r = 0; r < kStandingRows; ++r) {
        Object* row = ui(e, table, "Row_" + std::to_string(r + 1), {0.5f, 1.f}, {0.f, -12.f - 24.f * float(r)},
                         {560.f, 24.f});
        textObject(e, row, "positionText", {0.f, 0.5f}, {30.f, 0.f}, {50.f, 24.f}, "", 20.f);
        textObject(e, row, "nameText", {0.f, 0.5f}, {200.f, 0.f}, {260.f, 24.f}, "", 20.f, nr::TextAlignment::MiddleLeft);
        textObject(e, row, "timeText", {1.f, 0.5f}, {-110.f, 0.f}, {140.f, 24.f}, "", 20.f);
        Object* best = ui(e, row, "bestTime", {1.f, 0.5f}, {-20.f, 0.f}, {24.f, 24.f});
        best->addComponent<nr::Image>("best_time");
        best->setActive(false);
    }
    button(e, I.complete, "home", "HOME", {0.5f, 0.5f}, {-200.f, -170.f}, {170.f, 64.f}, call(gph, &G::home));
    button(e, I.complete, "restart_game_play", "RETRY", {0.5f, 0.5f}, {0.f, -170.f}, {170.f, 64.f},
           call(gph, &G::restart_game_play));
    button(e, I.complete, "next_button_pressed", "NEXT", {0.5f, 0.5f}, {200.f, -170.f}, {170.f, 64.f},
           call(gph, &G::next_button_pressed));
    // Rating the game from the results: the rate dialog comes back here through not_now_rate.
    button(e, I.complete, "ShowRateUs", "RATE US", {0.5f, 0.5f}, {260.f, 170.f}, {120.f, 44.f},
           [g = nr::Handle<G>(gph)] {
               G* p = g.get();
               if (!p) return;
               clickSound();
               if (p->level_complete) p->level_complete->setActive(false);
               if (p->rate_us_dialoug) p->rate_us_dialoug->setActive(true);
           });

    I.fail = dialog(e, I.canvas, "level_fail", game.text("levelFailed", "LEVEL FAILED"));
    button(e, I.fail, "restart_game_play", "RETRY", {0.5f, 0.5f}, {-130.f, -100.f}, {220.f, 70.f},
           call(gph, &G::restart_game_play));
    button(e, I.fail, "home", "HOME", {0.5f, 0.5f}, {130.f, -100.f}, {220.f, 70.f}, call(gph, &G::home));

    I.rateUs = dialog(e, I.canvas, "rate_us_dialoug", "RATE US");
    textObject(e, I.rateUs, "rateText", {0.5f, 0.5f}, {0.f, 40.f}, {560.f, 140.f},
               game.text("rateUs", "Enjoying the game? Rate us!"), 28.f);
    button(e, I.rateUs, "rateUSButton", "RATE", {0.5f, 0.5f}, {-130.f, -120.f}, {220.f, 70.f}, call(gph, &G::rateUSButton));
    button(e, I.rateUs, "not_now_rate", "NOT NOW", {0.5f, 0.5f}, {130.f, -120.f}, {220.f, 70.f}, call(gph, &G::not_now_rate));
}

// The results table's handler stays active (and registered) for the whole race,
// so every finish refills it; its rows sit in the complete dialog.
void buildStandings(Engine& e, Interface& I) {
    Object* board = e.createObject("StandingsBoard", I.canvas);
    auto* handler = board->addComponent<StandingHandler>();
    Object* table = I.complete->findChild("Standings");
    for (int r = 0; r < kStandingRows; ++r) {
        Object* row = table->findChild("Row_" + std::to_string(r + 1));
        Standing s;
        s.positionText = row->findChild("positionText")->component<nr::Text>();
        s.nameText = row->findChild("nameText")->component<nr::Text>();
        s.timeText = row->findChild("timeText")->component<nr::Text>();
        s.bestTime = row->findChild("bestTime");
        handler->standings.push_back(std::move(s));
    }
}

struct Cameras {
    Object* mainCamera = nullptr;
    nr::Camera* chase = nullptr;
    nr::Camera* intro = nullptr;
    nr::EarthquakeShake* shake = nullptr;
    nr::ColorAdjustFilter* boostFilter = nullptr;
    nr::GrayscaleFilter* gray = nullptr;
    nr::BrokenGlassFilter* glass = nullptr;
    std::vector<nr::PostProcessingEffect*> post;
};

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
    for (nr::Component* f : std::initializer_list<nr::Component*>{c.shake, c.boostFilter, c.gray, c.glass})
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

Object* buildEnvironment(Engine& e, Object* parent, EnvironmentKind kind, const EnvironmentLook& look) {
    Object* o = e.createObject(std::string(environmentName(kind)) + "Environment", parent);
    auto* s = o->addComponent<EnvironmentSetting>();
    s->isFog = look.fog;
    s->isPostProcessing = look.postProcessing;
    s->farClip = look.farClip;
    s->fogColor = look.fogColor;
    s->skyColor = look.skyColor;
    s->equatorColor = look.equatorColor;
    s->groundColor = look.groundColor;
    if (!look.skybox.empty()) s->skybox = material(look.skybox, glm::vec4(1.f), look.skybox);
    Object* sun = e.createObject("Sun", o);
    sun->setEulerAngles({50.f, 30.f, 0.f});
    auto* light = sun->addComponent<nr::Light>();
    light->color = kind == EnvironmentKind::Tokyo ? glm::vec4(0.6f, 0.6f, 0.9f, 1.f) : glm::vec4(1.f, 0.96f, 0.9f, 1.f);
    o->setActive(false);
    return o;
}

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
        engine.addSystem<nr::AdService>(engine, ad, [&store](const std::string& key, int v) { store.setInt(key, v); },
                                        config.openUrls ? nr::UrlOpener() : nr::UrlOpener::loggingOnly());
    }
    if (!engine.system<nr::AnalyticsService>()) {
        nr::AnalyticsConfig an;
        an.dataDir = config.dataDir;
        an.fileEnabled = config.analyticsFile && !config.dataDir.empty();
        engine.addSystem<nr::AnalyticsService>(engine, an);
    }
    if (!engine.system<nr::AudioSystem>()) engine.addSystem<nr::AudioSystem>(engine);
    if (!engine.system<nr::RenderSettings>()) engine.addSystem<nr::RenderSettings>();
    if (!engine.system<nr::QualitySettings>()) {
        auto& q = engine.addSystem<nr::QualitySettings>();
        const int stored = store.getIntIn("QualitySettings", 0, 0, 4, 0);  // 1..4; 0: not chosen yet, the best
        q.setLevel((stored >= 1 && stored <= 4 ? stored : 4) - 1);
    }
    nr::SpriteRegistry* sprites = engine.system<nr::SpriteRegistry>();
    if (!sprites) sprites = &engine.addSystem<nr::SpriteRegistry>();
    for (const CountdownPicture& p : game.countdown) sprites->setSize(p.sprite, p.sizePx);
}

void registerRaceScene(nr::Engine& engine, std::shared_ptr<const GameContent> content) {
    engine.registerScene(kRaceSceneIndex, [content](nr::Engine& e) { buildRaceScene(e, content); });
}

nr::ObjectTemplate playerCarTemplate(std::shared_ptr<const GameContent> content, int carIndex) {
    nr::ObjectTemplate t;
    t.name = content->cars.cars[std::size_t(carIndex)].name;
    t.build = [content, carIndex](nr::Engine& e, nr::Object* parent) {
        return buildCar(e, parent, *content, carIndex, true);
    };
    return t;
}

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
    SoundManager_Script::create(e);

    Object* touchObj = e.createObject("TouchInput");
    auto* touch = touchObj->addComponent<nr::TouchInput>();

    const Cameras cams = buildCameras(e);

    Object* environments = e.createObject("Environments");
    Object* env[4];
    for (int k = 0; k < 4; ++k)
        env[k] = buildEnvironment(e, environments, EnvironmentKind(k), content->game.environments[std::size_t(k)]);

    // The top-down map camera over the player's car.
    Object* mapRig = e.createObject("MiniMapRig");
    Object* mapPlane = e.createObject("MapPlane", mapRig);
    Object* mapCamera = e.createObject("MiniMapCamera", mapRig);
    auto* mapCam = mapCamera->addComponent<nr::Camera>();
    mapCam->orthographic = true;
    mapCam->orthographicHalfHeight = 120.f;
    mapCam->depth = 2;
    mapCam->viewport = {0.015f, 0.60f, 0.22f, 0.38f};
    mapCam->setEnabled(false);  // the minimap widget draws the map; this view is for a picture-in-picture
    auto* follower = mapRig->addComponent<MiniMap>();
    follower->mapPlane = mapPlane;
    follower->miniMapCamera = mapCamera;

    buildStuntTable(e);

    Interface I;
    I.canvas = e.createObject("Canvas");
    I.canvas->addComponent<nr::Canvas>();
    I.canvas->addComponent<nr::RectTransform>()->stretchToParent();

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
    for (std::size_t i = 0; i < content->cars.cars.size(); ++i) vm->vehicles.push_back(playerCarTemplate(content, int(i)));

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
    for (const CountdownPicture& p : content->game.countdown) gph->raceStartSprites.push_back(p.sprite);
    gph->ObjectiveDialog = I.objective;

    // The levels, each inactive until the controller switches on the one chosen.
    Object* levels = e.createObject("Levels");
    for (std::size_t i = 0; i < content->levels.size(); ++i) {
        gph->totalLevels.push_back(buildLevel(e, levels, content, int(i)));
        addGhost(e, gph->totalLevels.back().get(), *content, int(i), I.splitText);
    }
}

}  // namespace nitro::scenes
