#include "scenes/race_scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "gameplay/clip_synth.h"
#include "frontend/color_encoding.h"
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
    // Near the camera or the player's car the ghost fades itself out
    // (GhostPlayer), the same in every run.
}

// ---- cars ----------------------------------------------------------------------

// The boost flame: a cone at each exhaust, hot at the pipe and fading out
// blue, in the car's frame (one mesh, so the motor fades it as one).
std::shared_ptr<const nr::MeshData> flameMesh(const std::vector<glm::vec3>& exhausts) {
    auto m = std::make_shared<nr::MeshData>();
    constexpr int kSides = 8;
    const float lengthM = 0.95f;
    const struct {
        float along, radius;
        glm::vec4 color;
    } rings[] = {{0.f, 0.08f, {1.f, 0.92f, 0.7f, 1.f}},
                 {0.2f, 0.17f, {1.f, 0.6f, 0.2f, 0.9f}},
                 {0.6f, 0.11f, {0.95f, 0.35f, 0.12f, 0.5f}},
                 {1.f, 0.f, {0.3f, 0.4f, 1.f, 0.f}}};
    for (const glm::vec3& at : exhausts) {
        const auto first = std::uint32_t(m->vertices.size());
        for (const auto& r : rings)
            for (int k = 0; k < kSides; ++k) {
                const float a = 6.2831853f * float(k) / float(kSides);
                const glm::vec3 d(std::cos(a), std::sin(a), 0.f);
                m->vertices.push_back(at + d * r.radius - glm::vec3(0.f, 0.f, r.along * lengthM));
                m->normals.push_back(d);
                m->uvs.push_back({0.95f, 0.5f});
                m->colors.push_back(r.color);
            }
        for (std::uint32_t ring = 0; ring + 1 < 4; ++ring)
            for (std::uint32_t k = 0; k < kSides; ++k) {
                const std::uint32_t a = first + ring * kSides + k, b = first + ring * kSides + (k + 1) % kSides;
                m->indices.insert(m->indices.end(), {a, b, a + kSides, b, b + kSides, a + kSides});
            }
    }
    return m;
}

// A light trail: two crossed ribbons running back from a tail light, fading
// to nothing at their far end.
std::shared_ptr<const nr::MeshData> trailMesh() {
    static const std::shared_ptr<const nr::MeshData> mesh = [] {
        auto m = std::make_shared<nr::MeshData>();
        const float lengthM = 3.2f, half = 0.05f;
        for (int plane = 0; plane < 2; ++plane) {
            const glm::vec3 across = plane == 0 ? glm::vec3(half, 0.f, 0.f) : glm::vec3(0.f, half, 0.f);
            const glm::vec3 n = plane == 0 ? glm::vec3(0.f, 1.f, 0.f) : glm::vec3(1.f, 0.f, 0.f);
            const auto first = std::uint32_t(m->vertices.size());
            for (int end = 0; end < 2; ++end) {
                const glm::vec3 c(0.f, 0.f, -lengthM * float(end));
                const float a = end == 0 ? 0.9f : 0.f;
                for (float side : {-1.f, 1.f}) {
                    m->vertices.push_back(c + across * side * (end == 0 ? 1.f : 0.4f));
                    m->normals.push_back(n);
                    m->uvs.push_back({0.5f, 0.5f});
                    m->colors.push_back({1.f, 1.f, 1.f, a});
                }
            }
            m->indices.insert(m->indices.end(), {first, first + 1, first + 2, first + 1, first + 3, first + 2});
        }
        return m;
    }();
    return mesh;
}

// Headlights at night: a faint beam ahead of each lamp and a pool of light on
// the road in front, fading with distance (drawn see-through, unlit).
std::shared_ptr<const nr::MeshData> headlightMesh(const std::vector<glm::vec3>& lamps, float groundY) {
    auto m = std::make_shared<nr::MeshData>();
    auto quad = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, float nearA, float farA, glm::vec3 n) {
        const auto base = std::uint32_t(m->vertices.size());
        for (glm::vec3 p : {a, b, c, d}) {
            m->vertices.push_back(p);
            m->normals.push_back(n);
            m->uvs.push_back({0.5f, 0.5f});
        }
        m->colors.insert(m->colors.end(), {{1.f, 0.95f, 0.8f, nearA}, {1.f, 0.95f, 0.8f, nearA},
                                           {1.f, 0.95f, 0.8f, farA}, {1.f, 0.95f, 0.8f, farA}});
        m->indices.insert(m->indices.end(), {base, base + 1, base + 2, base + 1, base + 3, base + 2});
    };
    const float reach = 16.f;
    for (const glm::vec3& l : lamps) {
        // The beam: a flat fan from the lamp, dipping to the road.
        const glm::vec3 end(l.x * 1.6f, groundY + 0.2f, l.z + reach);
        quad(l + glm::vec3(-0.12f, 0.f, 0.f), l + glm::vec3(0.12f, 0.f, 0.f), end + glm::vec3(-1.6f, 0.f, 0.f),
             end + glm::vec3(1.6f, 0.f, 0.f), 0.1f, 0.f, {0.f, 1.f, 0.f});
    }
    // The pool on the road.
    const float y = groundY + 0.04f, z0 = lamps.empty() ? 2.f : lamps.front().z + 0.5f;
    quad({-0.9f, y, z0}, {0.9f, y, z0}, {-2.6f, y, z0 + reach}, {2.6f, y, z0 + reach}, 0.22f, 0.f, {0.f, 1.f, 0.f});
    return m;
}

// The rim and tyre-smoke colours the garage stored for the player's car
// (white rims and the light grey smoke when it stored none, as the garage
// shows them).
struct StoredPaint {
    glm::vec4 rims{1.f};
    glm::vec4 smoke{0.8f, 0.8f, 0.8f, 1.f};
};

StoredPaint storedPaint(Engine& e, int carIndex) {
    StoredPaint out;
    nr::SaveStore& p = prefs(e);
    const glm::vec4 rims = decodeColor(p.getString(keys::VehicleWheelsColor(carIndex)));
    if (rims != glm::vec4(0.f)) out.rims = glm::clamp(rims, glm::vec4(0.f), glm::vec4(1.f));
    const glm::vec4 smoke = decodeColor(p.getString(keys::VehicleSmokeColor(carIndex)));
    if (smoke != glm::vec4(0.f)) out.smoke = glm::vec4(glm::clamp(glm::vec3(smoke), glm::vec3(0.f), glm::vec3(1.f)), 1.f);
    return out;
}

// The effects that depend on where the car races: dust on sand, spray on
// snow, headlights at night; and the sparks and skid marks of every level.
void addWorldEffects(Engine& e, const nr::VehicleParts& parts, const look::CarVisuals& lookParts,
                     look::CarEffects& fx) {
    const LevelTrack* track = LevelTrack::current();
    const EnvironmentKind where = track ? track->level().environment : EnvironmentKind::City;
    Object* sparks = e.createObject("Sparks", parts.root);
    auto* sp = sparks->addComponent<nr::ParticleSystem>();
    sp->playOnAwake = false;
    sp->emissionRate = 220.f;
    sp->startSize = 0.12f;
    sp->startLifetime = 0.35f;
    sp->startColor = {1.f, 0.75f, 0.3f, 1.f};
    sp->startVelocity = {0.f, 2.5f, 0.f};
    sp->spreadMs = 7.f;
    sp->riseMs2 = -9.8f;
    sp->growth = -0.6f;
    auto sparkMat = material("sparks", {1.f, 0.8f, 0.35f, 1.f});
    renderer(sparks, nr::MeshKind::None, sparkMat);
    fx.sparks = sp;

    Object* skids = e.createObject("SkidMarks", track ? &track->object() : nullptr);
    auto skidMat = material("skid marks", {0.04f, 0.04f, 0.045f, 0.99f});
    auto* sr = renderer(skids, nr::MeshKind::Custom, skidMat);
    sr->castShadows = false;
    fx.skidRenderer = sr;

    if (where == EnvironmentKind::Desert || where == EnvironmentKind::Winter) {
        const bool sand = where == EnvironmentKind::Desert;
        const glm::vec4 c = sand ? glm::vec4(0.78f, 0.62f, 0.42f, 0.45f) : glm::vec4(0.95f, 0.97f, 1.f, 0.55f);
        auto mat = material(sand ? "dust" : "snow spray", c);
        for (nr::Wheel* w : parts.wheels) {
            if (w->steers) continue;
            Object* o = e.createObject(sand ? "Dust" : "SnowSpray", &w->object());
            o->setLocalPosition({0.f, -(w->restLengthM * 0.8f + w->radiusM) + 0.1f, -0.3f});
            auto* ps = o->addComponent<nr::ParticleSystem>();
            ps->playOnAwake = false;
            ps->startSize = sand ? 0.9f : 0.5f;
            ps->startLifetime = sand ? 1.6f : 0.8f;
            ps->startColor = c;
            ps->spreadMs = sand ? 1.5f : 2.5f;
            ps->riseMs2 = sand ? 0.3f : -3.f;
            renderer(o, nr::MeshKind::None, mat);
            fx.dust.push_back({w, ps});
        }
    }
    if (where == EnvironmentKind::Tokyo) {
        Object* beams = e.createObject("Headlights", parts.root);
        auto mat = material("headlight beams", {1.f, 1.f, 1.f, 0.99f});
        mat->setFloat("_Emission", 1.f);
        auto* mr = renderer(beams, nr::MeshKind::Custom, mat);
        mr->mesh = headlightMesh(lookParts.headLightsM, lookParts.frame.groundY);
        mr->castShadows = false;
    }
}

void addCarLooks(Engine& e, const nr::VehicleParts& parts, const CarData& car, int carIndex, bool player, Racer* racer,
                 Motor* motor) {
    const nr::VehicleTuning& t = parts.vehicle->tuning();
    const float back = -t.chassisSize.z * 0.5f;
    // Where the flames and trails go without a drawn body (headless: the
    // motor still fades and switches them, nothing is drawn).
    std::vector<glm::vec3> exhausts{{-t.chassisSize.x * 0.3f, t.chassisCenter.y - 0.3f, back - 0.1f},
                                    {t.chassisSize.x * 0.3f, t.chassisCenter.y - 0.3f, back - 0.1f}};
    std::vector<glm::vec3> tails{{-t.chassisSize.x * 0.35f, t.chassisCenter.y, back},
                                 {t.chassisSize.x * 0.35f, t.chassisCenter.y, back}};
    // Only a game that draws builds the body, the wheels and the effects.
    const bool drawn = nr::drawsScene(e);
    if (drawn) {
        const StoredPaint paint = player ? storedPaint(e, carIndex) : StoredPaint{car.colors.wheels, car.colors.smoke};
        const look::CarVisuals lookParts = look::addCarVisuals(parts.root, car.colors.body, t.wheelRadius, car.body);
        lookParts.rims->setColor("_Color", paint.rims);
        lookParts.rims->setColor("_DiffuseColor", paint.rims);
        exhausts = lookParts.exhaustsM;
        tails = lookParts.tailLightsM;
        auto* fx = parts.root->addComponent<look::CarEffects>();
        fx->tailLights = lookParts.tailLights;
        fx->reverseLights = lookParts.reverseLights;
        auto smokeMat = material(car.name + " tyre smoke", glm::vec4(glm::vec3(paint.smoke), 0.5f));
        for (nr::Wheel* w : parts.wheels) {
            if (w->steers) continue;  // the driven rear pair smokes
            Object* o = e.createObject("TyreSmoke", &w->object());
            o->setLocalPosition({0.f, -(w->restLengthM * 0.8f + w->radiusM) + 0.15f, 0.f});
            auto* ps = o->addComponent<nr::ParticleSystem>();
            ps->playOnAwake = false;
            ps->startSize = 1.1f;
            ps->startLifetime = 1.4f;
            ps->startColor = glm::vec4(glm::vec3(paint.smoke), 0.5f);
            renderer(o, nr::MeshKind::None, smokeMat);
            fx->smokes.push_back({w, ps});
        }
        addWorldEffects(e, parts, lookParts, *fx);
    }
    // Boost flames at the exhausts and light trails from the tail lights,
    // faded and switched by the motor.
    Object* flame = e.createObject("BoostFlame", parts.root);
    auto flameMat = material("flame", {1.f, 1.f, 1.f, 0.f}, "flame");
    racer->boostEffect = renderer(flame, nr::MeshKind::Custom, flameMat);
    if (drawn) racer->boostEffect->mesh = flameMesh(exhausts);
    racer->boostEffect->castShadows = false;
    for (std::size_t i = 0; i < 2; ++i) {
        Object* trail = e.createObject(i == 0 ? "Trail_L" : "Trail_R", parts.root);
        trail->setLocalPosition(tails[std::min(i, tails.size() - 1)] + glm::vec3(0.f, 0.f, -0.05f));
        auto trailMat = material("light_trail", {1.f, 0.25f, 0.2f, 0.8f});
        trailMat->setFloat("_Emission", 1.f);
        auto* mr = renderer(trail, nr::MeshKind::Custom, trailMat);
        if (drawn) mr->mesh = trailMesh();
        mr->castShadows = false;
        trail->setActive(false);
        racer->boostTrails.push_back(trail);
    }
    Object* exhaust = e.createObject("Exhaust", parts.engineObject);
    exhaust->setLocalPosition(exhausts.front());
    auto* flames = exhaust->addComponent<nr::ParticleSystem>();
    flames->playOnAwake = false;
    flames->emissionRate = 60.f;
    flames->startSize = 0.16f;
    flames->startLifetime = 0.12f;
    flames->growth = 0.f;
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
    // The boost's rush while it burns; the motor adds the player of its start
    // and end cues beside it.
    nr::Object* boost = engineObject->engine().createObject("BoostSound", engineObject);
    auto* loop = boost->addComponent<nr::AudioSource>();
    loop->clip = synth::boostLoop();
    loop->loop = true;
    loop->volume = 0.4f;
    m->boostLoopSnd = loop;
    m->boostStart = synth::boostStart();
    m->boostEnd = synth::boostEnd();
    return m;
}

// The player's tyre screech, wind and impact crunch.
void addCarSounds(Engine& e, Object* root) {
    Object* o = e.createObject("CarSounds", root);
    auto* sounds = o->addComponent<CarSounds>();
    auto player = [&](const char* name, nr::ClipRef clip) {
        auto* src = e.createObject(name, o)->addComponent<nr::AudioSource>();
        src->clip = std::move(clip);
        return src;
    };
    sounds->screech = player("Screech", synth::tyreScreech());
    sounds->wind = player("Wind", synth::wind());
    sounds->crunch = player("Crunch", nullptr);
    sounds->crunchClip = synth::impactCrunch();
}

// The engine's voice: the synthesiser's player, told the car's engine, and
// its bridge.
void addEngineSound(Engine& e, Object* root, const CarData& car) {
    Object* sound = e.createObject("EngineSound", root);
    auto* synth = sound->addComponent<EngineSoundSynth>();
    synth->character = EngineCharacter{car.engine.cylinders, car.engine.idleRpm, car.engine.redlineRpm, car.engine.tone};
    synth->rpmLimit = car.engine.redlineRpm;
    auto* bridge = sound->addComponent<EngineSoundBridge>();
    synth->bridgeRpmLow = engineSoundRpm(car.motor.minPitch, car.motor.minPitch, car.motor.maxPitch, synth->rpmLimit,
                                         bridge->rpmSensity);
    synth->bridgeRpmHigh = engineSoundRpm(car.motor.maxPitch, car.motor.minPitch, car.motor.maxPitch,
                                          synth->rpmLimit, bridge->rpmSensity);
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
    addCarLooks(e, parts, car, carIndex, player, racer, motor);

    addEngineSound(e, parts.root, car);
    if (player) addCarSounds(e, parts.root);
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

// "LAP 1/2" under the timer while the player's car races a level of more
// than one lap; nothing on a one-lap level.
class LapLabel : public nr::Component {
  public:
    void lateUpdate() override {
        nr::Text* t = component<nr::Text>();
        if (!t) return;
        GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        nr::Object* car = g && g->chaseCamera ? g->chaseCamera->playerCar() : nullptr;
        const LapCounter* laps = car ? car->component<LapCounter>() : nullptr;
        const bool show = laps && laps->laps > 1;
        t->setEnabled(show);
        if (!show) return;
        const int lap = std::clamp(laps->crossings + 1, 1, laps->laps);
        std::string text = "LAP " + std::to_string(lap) + "/" + std::to_string(laps->laps);
        if (text != t->text()) t->setText(std::move(text));
    }
};

// The on-screen driving buttons show on a touch screen, or when the player
// turns them on (nr.TouchButtons "on"; "off" never; "auto", the default, from
// the first touch of the race on); otherwise the key hints show. The minimap
// and the speed make room for the buttons while they show. Only what is
// drawn changes: the buttons' groups and the car's controls are the game's.
class TouchButtonsShown : public nr::Component {
  public:
    nr::Handle<VehicleMenu> vm;
    nr::Handle<nr::Object> controlButtons, controlTilt;
    std::vector<nr::Handle<nr::Object>> touchOnly;  // shown with the buttons
    nr::Handle<nr::Object> hints;                   // shown without them
    struct Raised {
        nr::Handle<nr::RectTransform> rect;
        glm::vec2 rest{0.f};
        float raiseBy = 0.f;  // canvas units up while the buttons show
    };
    std::vector<Raised> raised;

    void raise(nr::Object* o, float by) {
        auto* rt = o->component<nr::RectTransform>();
        if (rt) raised.push_back({rt, rt->anchoredPosition, by});
    }

    void lateUpdate() override {
        nr::Input* in = engine().system<nr::Input>();
        touchSeen_ = touchSeen_ || (in && in->touchCount() > 0);
        const std::string mode =
            prefs(engine()).getString(keys::TouchButtons, defaults::TouchButtons);
        const bool show = mode == "on" || (mode != "off" && touchSeen_);
        if (show != shown_) {
            shown_ = show;
            for (auto& o : touchOnly)
                if (o) o->setActive(show);
            if (hints) hints->setActive(!show);
            for (Raised& r : raised)
                if (r.rect)
                    r.rect->anchoredPosition = r.rest + glm::vec2(0.f, show ? r.raiseBy : 0.f);
            if (show && vm) {  // the scheme's own group, as the spawner shows it
                if (controlButtons)
                    controlButtons->setActive(vm->controlType == ControlType::Buttons);
                if (controlTilt)
                    controlTilt->setActive(vm->controlType == ControlType::Accelerometer);
            }
        }
        if (!show) {
            // The spawner shows the scheme's group when the car comes: keep it hidden.
            if (controlButtons) controlButtons->setActive(false);
            if (controlTilt) controlTilt->setActive(false);
        }
    }

  private:
    bool touchSeen_ = false;
    std::optional<bool> shown_;
};

// Every text of the HUD that has no plate of its own gets a dark rim, so it
// reads on snow as well as at night.
void outlineHudTexts(Object* hud) {
    for (nr::Text* t : hud->componentsInChildren<nr::Text>(true)) {
        if (t->object().component<nr::Image>()) continue;
        t->outlineColor = {0.02f, 0.03f, 0.06f, 0.9f};
        t->outlineWidth = 2.f;
    }
}

void buildHud(Engine& e, Interface& I, const GameContent& content, GamePlayScript_Handler* gph, VehicleMenu* vm,
              nr::TouchInput* touch) {
    // The HUD keeps to the corners and edges with a 20-unit margin. The
    // canvas is 720 units high on every screen and from 960 (4:3) to 1680
    // (21:9) wide, so no two widgets meet at any of those shapes: the top
    // centre holds the timer, lap and split; the top left the board; the
    // top right the NOS count, health and a row of buttons; the bottom the
    // minimap, the touch buttons and the speed, which make room for each
    // other (TouchButtonsShown).
    Object* hud = fullScreen(e, I.canvas, "HUD");
    // The boost tint lies under every other widget: it colours the picture
    // of the race, never the interface.
    I.boostEffect = fullScreen(e, hud, "boostEffect");
    I.boostEffect->addComponent<nr::Image>("boost_overlay")->setColor({1.f, 1.f, 1.f, 0.f});
    I.boostEffect->setActive(false);

    I.positionText = textObject(e, hud, "positionText", {0.f, 1.f}, {20.f, -20.f}, {260.f, 260.f},
                                "", 26.f, nr::TextAlignment::UpperLeft, {0.f, 1.f});
    // The player's own row (the board's highlight colour) never shrinks below
    // the board's second size, whatever place it is in.
    I.positionText->setEmphasis(glm::vec4(0x27, 0xe3, 0xff, 0xff) / 255.f, 32.f);
    I.timerText = textObject(e, hud, "timerText", {0.5f, 1.f}, {0.f, -20.f}, {220.f, 56.f}, "00:00", 40.f,
                             nr::TextAlignment::UpperCenter, {0.5f, 1.f});
    imageObject(e, hud, "nosIcon", {1.f, 1.f}, {-150.f, -40.f}, {48.f, 48.f}, "nos_bottle");
    I.nosBottlesText =
        textObject(e, hud, "nosBottlesText", {1.f, 1.f}, {-75.f, -40.f}, {90.f, 48.f}, "+3", 32.f);
    Object* health = ui(e, hud, "healthBar", {1.f, 1.f}, {-170.f, -95.f}, {300.f, 24.f});
    health->addComponent<nr::Image>("bar_back")->setColor({0.f, 0.f, 0.f, 0.5f});
    I.healthFiller = imageObject(e, health, "healthFiller", {0.5f, 0.5f}, {0.f, 0.f}, {300.f, 24.f}, "bar_fill",
                                 {0.9f, 0.15f, 0.15f, 1.f});
    I.healthFiller->type = nr::ImageType::Filled;
    I.healthFiller->fillMethod = nr::FillMethod::Horizontal;
    I.healthFiller->setFillAmount(1.f);

    // The speed, gear and boost, bottom right; raised over the touch buttons
    // while those show.
    I.speedText = textObject(e, hud, "speedText", {1.f, 0.f}, {-130.f, 150.f}, {220.f, 70.f}, "0", 56.f);
    textObject(e, hud, "speedUnit", {1.f, 0.f}, {-130.f, 103.f}, {220.f, 24.f}, "MPH", 20.f);
    I.gearText =
        textObject(e, hud, "gearText", {1.f, 0.f}, {-130.f, 74.f}, {220.f, 30.f}, "", 22.f);
    I.boostMeter = imageObject(e, hud, "boostMeter", {1.f, 0.f}, {-130.f, 44.f}, {200.f, 16.f},
                               "bar_fill", {0.3f, 0.75f, 1.f, 1.f});
    I.boostMeter->type = nr::ImageType::Filled;
    I.stuntObject = ui(e, hud, "stuntObject", {0.5f, 1.f}, {0.f, -230.f}, {360.f, 56.f});
    I.stuntText = label(I.stuntObject, "", 36.f);
    I.stuntObject->setActive(false);
    textObject(e, hud, "lapText", {0.5f, 1.f}, {0.f, -76.f}, {220.f, 36.f}, "", 28.f,
               nr::TextAlignment::UpperCenter, {0.5f, 1.f})
        ->object()
        .addComponent<LapLabel>();
    // The gap to the ghost at a split, shown for a moment under the lap.
    I.splitText = textObject(e, hud, "splitText", {0.5f, 1.f}, {0.f, -116.f}, {240.f, 48.f}, "",
                             34.f, nr::TextAlignment::UpperCenter, {0.5f, 1.f});
    I.splitText->object().setActive(false);

    // Bottom left; raised over the steering buttons while those show.
    auto* mapObj = ui(e, hud, "miniMap", {0.f, 0.f}, {20.f, 20.f}, {200.f, 200.f}, {0.f, 0.f});
    I.miniMap = mapObj->addComponent<nr::MinimapWidget>();

    // Above the player's car, under the timer: the intro ends behind the car.
    I.readyRaceImage =
        imageObject(e, hud, "readyRaceImage", {0.5f, 0.76f}, {0.f, 0.f}, {384.f, 192.f}, "");
    I.readyRaceImage->object().setActive(false);

    I.wrongWay = ui(e, hud, "wrongWayObject", {0.5f, 1.f}, {0.f, -324.f}, {420.f, 80.f});
    I.wrongWay->addComponent<nr::Image>("warning")->setColor({0.8f, 0.f, 0.f, 0.7f});
    I.wrongWay->addComponent<nr::TracedPanel>();
    textObject(e, I.wrongWay, "Label", {0.5f, 0.5f}, {0.f, 0.f}, {420.f, 80.f},
               content.game.text("wrongWay", "WRONG WAY"), 44.f);
    I.wrongWay->setActive(false);

    // The keys, where no touch buttons show.
    textObject(e, hud, "keyHints", {0.5f, 0.f}, {0.f, 40.f}, {440.f, 60.f},
               content.game.text("keyHints",
                                 "W/S or arrows: drive  A/D: steer  SPACE: handbrake\n"
                                 "SHIFT: NOS  C: camera  R: reset  ESC: pause"),
               17.f);

    // Button groups: shown from the race start, hidden around it.
    for (int k = 0; k < 3; ++k) {
        I.gp[k] = fullScreen(e, hud, "gp_" + std::to_string(k + 1));
        I.gp[k]->addComponent<nr::TracedPanel>();
        I.gp[k]->setActive(false);
    }
    // A row under the health bar.
    auto* pause = button(e, I.gp[0], "pause_game_play", "II", {1.f, 1.f}, {-55.f, -150.f},
                         {70.f, 60.f}, call(gph, &GamePlayScript_Handler::pause_game_play));
    pause->object().addComponent<RunButton>()->keyPress = actions::Pause;
    auto* camera = button(e, I.gp[0], "ChangeCamera", "CAM", {1.f, 1.f}, {-135.f, -150.f},
                          {70.f, 60.f}, call(gph, &GamePlayScript_Handler::ChangeCamera));
    camera->object().addComponent<RunButton>()->keyPress = actions::Camera;
    button(e, I.gp[0], "Reset", "RESET", {1.f, 1.f}, {-222.f, -150.f}, {84.f, 60.f},
           call(gph, &GamePlayScript_Handler::Reset));

    using C = TouchHoldButton::Control;
    // No keys on the held buttons: the player's car reads the bound keys and
    // pad buttons itself (MobileInputGet), so a rebound key drives alone.
    I.controlButtons = fullScreen(e, I.gp[1], "ControlButtons");
    holdButton(e, I.controlButtons, "SteerLeft", "<", {0.f, 0.f}, {85.f, 85.f}, {130.f, 130.f},
               C::SteerLeft, touch, "");
    holdButton(e, I.controlButtons, "SteerRight", ">", {0.f, 0.f}, {235.f, 85.f}, {130.f, 130.f},
               C::SteerRight, touch, "");
    holdButton(e, I.controlButtons, "Brake", "BRAKE", {1.f, 0.f}, {-235.f, 85.f}, {130.f, 130.f},
               C::Brake, touch, "");
    holdButton(e, I.controlButtons, "Accelerator", "GAS", {1.f, 0.f}, {-85.f, 85.f}, {130.f, 130.f},
               C::Accelerator, touch, "");
    holdButton(e, I.controlButtons, "EmergencyBrake", "HAND", {1.f, 0.f}, {-235.f, 215.f},
               {110.f, 90.f}, C::EmergencyBrake, touch, "");
    I.controlTilt = fullScreen(e, I.gp[1], "ControlTilt");
    holdButton(e, I.controlTilt, "Brake", "BRAKE", {0.f, 0.f}, {85.f, 85.f}, {130.f, 130.f},
               C::Brake, touch, "");
    holdButton(e, I.controlTilt, "Accelerator", "GAS", {1.f, 0.f}, {-85.f, 85.f}, {130.f, 130.f},
               C::Accelerator, touch, "");
    button(e, I.gp[1], "ChangeControls", "TILT", {1.f, 1.f}, {-314.f, -150.f}, {84.f, 60.f},
           [v = nr::Handle<VehicleMenu>(vm)] {
               if (VehicleMenu* p = v.get()) p->ChangeControls();
           });
    holdButton(e, I.gp[2], "Boost", "NOS", {1.f, 0.f}, {-85.f, 235.f}, {130.f, 130.f}, C::Boost,
               touch, "");
    auto* shown = hud->addComponent<TouchButtonsShown>();
    shown->vm = vm;
    shown->controlButtons = I.controlButtons;
    shown->controlTilt = I.controlTilt;
    for (const char* path : {"gp_2/ChangeControls", "gp_3/Boost"})
        shown->touchOnly.emplace_back(hud->findChild(path));
    shown->hints = hud->findChild("keyHints");
    shown->raise(mapObj, 150.f);
    for (const char* name : {"speedText", "speedUnit", "gearText", "boostMeter"})
        shown->raise(hud->findChild(name), 290.f);
    outlineHudTexts(hud);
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

    // The complete dialog: heading, three star slots, the coins of the race
    // and the balance, the results, the buttons; a taller frame than the
    // other dialogs so nothing covers the results list.
    I.complete = dialog(e, I.canvas, "level_complete", "");
    const glm::vec2 frame{720.f, 560.f};
    if (Object* p = I.complete->findChild("Panel")) p->component<nr::RectTransform>()->sizeDelta = frame;
    I.heading = textObject(e, I.complete, "raceCompleteHeadingText", {0.5f, 0.5f}, {0.f, 230.f}, {360.f, 60.f}, "", 44.f);
    auto* stars = I.complete->addComponent<starFxController>();
    stars->delay = 0.5f;
    for (int k = 0; k < 3; ++k)  // the empty slots the earned stars fill
        imageObject(e, I.complete, "StarSlot_" + std::to_string(k + 1), {0.5f, 0.5f}, {float(k - 1) * 76.f, 168.f},
                    {64.f, 64.f}, "star_empty");
    for (int k = 0; k < 3; ++k) {
        auto* star = imageObject(e, I.complete, "Star_" + std::to_string(k + 1), {0.5f, 0.5f},
                                 {float(k - 1) * 76.f, 168.f}, {64.f, 64.f}, "star");
        star->object().setActive(false);
        stars->starFX.push_back(&star->object());
    }
    imageObject(e, I.complete, "coinIcon", {0.5f, 0.5f}, {-150.f, 112.f}, {30.f, 30.f}, "coin");
    gph->coinsEarnedText = textObject(e, I.complete, "coinsEarnedText", {0.5f, 0.5f}, {-125.f, 112.f}, {140.f, 36.f},
                                      "+0", 28.f, nr::TextAlignment::MiddleLeft, {0.f, 0.5f});
    gph->coinBalanceText = textObject(e, I.complete, "coinBalanceText", {0.5f, 0.5f}, {30.f, 112.f}, {240.f, 36.f},
                                      "", 24.f, nr::TextAlignment::MiddleLeft, {0.f, 0.5f});
    Object* table = ui(e, I.complete, "Standings", {0.5f, 0.5f}, {0.f, -27.f}, {560.f, 200.f});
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
    button(e, I.complete, "home", "HOME", {0.5f, 0.5f}, {-200.f, -215.f}, {170.f, 64.f}, call(gph, &G::home));
    button(e, I.complete, "restart_game_play", "RETRY", {0.5f, 0.5f}, {0.f, -215.f}, {170.f, 64.f},
           call(gph, &G::restart_game_play));
    button(e, I.complete, "next_button_pressed", "NEXT", {0.5f, 0.5f}, {200.f, -215.f}, {170.f, 64.f},
           call(gph, &G::next_button_pressed));
    // Rating the game from the results: the rate dialog comes back here
    // through not_now_rate. Its corner of the frame, inside it.
    button(e, I.complete, "ShowRateUs", "RATE US", {0.5f, 0.5f}, {frame.x / 2.f - 90.f, frame.y / 2.f - 42.f},
           {150.f, 48.f}, [g = nr::Handle<G>(gph)] {
               G* p = g.get();
               if (!p) return;
               clickSound();
               if (p->level_complete) p->level_complete->setActive(false);
               if (p->rate_us_dialoug) p->rate_us_dialoug->setActive(true);
           });

    I.fail = dialog(e, I.canvas, "level_fail", game.text("levelFailed", "LEVEL FAILED"));
    gph->failReasonText = textObject(e, I.fail, "failReasonText", {0.5f, 0.5f}, {0.f, 50.f}, {560.f, 70.f}, "", 44.f);
    gph->failReasonText->setColor({1.f, 0.35f, 0.25f, 1.f});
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
        const int stored = store.getIntIn(keys::QualitySettings, 0, 0, 4, 0);  // 1..4; 0: not chosen yet, the best
        q.setLevel((stored >= 1 && stored <= 4 ? stored : 4) - 1);
    }
    nr::SpriteRegistry* sprites = engine.system<nr::SpriteRegistry>();
    if (!sprites) sprites = &engine.addSystem<nr::SpriteRegistry>();
    for (const CountdownPicture& p : game.countdown) sprites->setSize(p.sprite, p.sizePx);
}

// The race music fits the world of the level about to be raced (the one the
// controller will pick: the stored level, the last one when it is out of
// range). Set on the kept sound manager and on this scene's copy, whichever
// stays.
namespace {
void chooseRaceMusic(Engine& e, const GameContent& content, const nr::Handle<nr::Object>& soundObject) {
    if (content.levels.empty()) return;
    int index = prefs(e).getInt("CurrentLevelNumber", 0);
    if (index < 0 || index >= int(content.levels.size())) index = int(content.levels.size()) - 1;
    const nr::ClipRef music = synth::raceMusic(int(content.levels[std::size_t(index)].environment));
    if (SoundManager_Script* kept = SoundManager_Script::_instance.get()) kept->gpSound = music;
    if (soundObject)
        if (auto* copy = soundObject->component<SoundManager_Script>()) copy->gpSound = music;
}
}  // namespace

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
    const nr::Handle<nr::Object> soundObject(SoundManager_Script::create(e));
    chooseRaceMusic(e, *content, soundObject);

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
    // 720 units high on every screen: the HUD's corners stay apart from 4:3
    // to 21:9 (a wide screen gets more width, never less height).
    I.canvas->addComponent<nr::Canvas>()->matchWidthOrHeight = 1.f;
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
