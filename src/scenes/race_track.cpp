// The race scene's levels (track, sensors, grid, opponent slots, triggers,
// ghost) and its four environments.

#include "scenes/internal/race_parts.h"

#include "base/game_services.h"
#include "gameplay/environment.h"
#include "ghost/ghost.h"
#include "look/pickup_look.h"
#include "look/world_look.h"
#include "platform/physics/collider.h"
#include "platform/render/render_model.h"
#include "platform/services/tween_system.h"
#include "platform/ui/text.h"
#include "race/checkpoints.h"
#include "race/race_manager.h"
#include "race/track_ranking.h"
#include "scenes/level_track.h"
#include "scenes/track_geometry.h"
#include "vehicle_physics/ai_driver.h"
#include "vehicle_physics/driver_path.h"
#include "vehicle_physics/vehicle_builder.h"

namespace nitro::scenes::race_parts {

namespace {

// The rotation comes from the distance along the track alone, so an object set off to the side
// still faces along the road at that point.
Object* placed(Engine& e, Object* parent, const std::string& name, const TrackGeometry& g,
               const TrackPlace& p) {
    Object* o = e.createObject(name, parent);
    o->setPositionAndRotation(g.pointAt(p), g.rotationAt(p.atM));
    return o;
}

// The place marks the bottom of the box, not its middle: the collider's centre is raised by half
// the height. A box 5 high gets its centre at 2.5 and reaches from 0 to 5 above the place.
Object* triggerBox(Engine& e, Object* parent, const std::string& name, const TrackGeometry& g,
                   const TrackPlace& p, glm::vec3 size, const std::string& tag) {
    Object* o = placed(e, parent, name, g, p);
    o->setTag(tag);
    o->setLayer(kTriggerLayer);
    auto* box = o->addComponent<nr::BoxCollider>(size, glm::vec3(0.f, size.y * 0.5f, 0.f));
    box->setTrigger(true);
    return o;
}

}  // namespace

// Builds a rotation that turns +z towards the target without any roll: pitch about x is applied
// first, then yaw about the up axis. A target straight along +x gives a yaw of 90 degrees and no
// pitch.
glm::quat lookRotation(glm::vec3 from, glm::vec3 to) {
    glm::vec3 d = to - from;
    const float len = glm::length(d);
    // When the two points practically coincide there is no direction to normalise, so +z is used
    // instead of dividing by a length near zero.
    d = len > 1e-4f ? d / len : glm::vec3(0.f, 0.f, 1.f);
    const float yaw = std::atan2(d.x, d.z);
    // The sign is negated because a positive turn about x tips +z downwards; a target 45 degrees
    // above needs a pitch of -45. The clamp keeps rounding from pushing the value past 1, where
    // asin would return NaN.
    const float pitch = -std::asin(std::clamp(d.y, -1.f, 1.f));
    return glm::angleAxis(yaw, kUp) * glm::angleAxis(pitch, glm::vec3(1.f, 0.f, 0.f));
}

void buildTrack(Engine& e, Object* level, const LevelData& L, const TrackGeometry& g) {
    // Winter's road is icy and pale, Tokyo's wet and darker.
    const glm::vec4 roadColor =
        L.environment == EnvironmentKind::Winter  ? glm::vec4(0.58f, 0.62f, 0.68f, 1.f)
        : L.environment == EnvironmentKind::Tokyo ? glm::vec4(0.17f, 0.17f, 0.2f, 1.f)
                                                  : glm::vec4(0.24f, 0.24f, 0.26f, 1.f);
    // One mesh for the road and one for the walls: Bullet's tree over the whole
    // track answers the wheels' rays faster than a broadphase full of sections.
    Object* road = e.createObject("Track", level);
    // The renderer shares this mesh and the collider is made from the same vertices and indices,
    // so what is seen and what the wheels touch agree.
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
                 material("barrier", look::barrierColor(world), look::barrierTexture(world)))
            ->mesh = wallMesh;
        // Slippery, so a car scraping a wall slides along it instead of sticking.
        walls->addComponent<nr::MeshCollider>(wallMesh->vertices, wallMesh->indices)
            ->setFriction(0.1f);
    }

    // Ground under and around the track; it catches a car that leaves the road.
    const glm::vec3 lo = g.boundsMin(), hi = g.boundsMax();
    // The margin is added on both sides, hence twice in the size. Bounds from 0 to 400 with a
    // margin of 50 give a ground 500 wide.
    const float margin = L.track.groundMarginM;
    const glm::vec3 size(hi.x - lo.x + 2.f * margin, 1.f, hi.z - lo.z + 2.f * margin);
    // A flat quad, not a box: every wheel ray of every car passes the ground, and
    // a ray against two triangles is far cheaper than against a convex box.
    Object* ground = e.createObject("Ground", level);
    // The quad sits 0.5 above this object, so the surface ends up 0.05 below the lowest point of
    // the track's bounds. That gap keeps the ground from lying in the same plane as a flat road.
    ground->setPosition({(lo.x + hi.x) * 0.5f, lo.y - 0.55f, (lo.z + hi.z) * 0.5f});
    const float hx = size.x * 0.5f, hz = size.z * 0.5f;
    // Both triangles are wound so that their normals point up, towards the cars. Changing the
    // index order would flip them.
    ground->addComponent<nr::MeshCollider>(
        std::vector<glm::vec3>{{-hx, 0.5f, -hz}, {hx, 0.5f, -hz}, {hx, 0.5f, hz}, {-hx, 0.5f, hz}},
        std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2});
    // Indexed by the numeric value of the environment, so the order must match EnvironmentKind and
    // a new kind needs its own entry.
    static const glm::vec4 kGround[] = {{0.30f, 0.42f, 0.26f, 1.f},
                                        {0.78f, 0.64f, 0.42f, 1.f},
                                        {0.18f, 0.18f, 0.22f, 1.f},
                                        {0.93f, 0.95f, 0.97f, 1.f}};
    Object* plane = e.createObject("Surface", ground);
    // Raised by the same 0.5 as the collider's quad, so the drawn surface and the solid one
    // coincide.
    plane->setLocalPosition({0.f, 0.5f, 0.f});
    plane->setLocalScale({size.x, 1.f, size.z});
    renderer(plane, nr::MeshKind::Plane, material("ground", kGround[int(L.environment)]));
}

// Samples sensor positions along the track at the level's spacing, has them laid out under the
// storage object and hands that storage to the race controller. The storage takes the opposite of
// the loop flag, since it asks for point to point.
void buildSensors(Engine& e, Object* level, const LevelData& L, const TrackGeometry& g,
                  RaceManager* race) {
    Object* storageObj = e.createObject("Vantor_Storage", level);
    auto* storage = storageObj->addComponent<Vantor_Storage>();
    storage->isPointToPoint = !L.track.loop;
    std::vector<glm::vec3> points;
    for (const SensorPlacement& s : g.placeSensors(L.track.sensorSpacingM, L.finishAtM))
        points.push_back(s.position);
    layPositionSensors(e, *storage, points, L.track.loop, storageObj);
    race->vantor_Storage = storage;
}

// Fills opponentSpawns in the order of L.opponents; buildOpponentSlots later pairs the two lists
// by index, so that order must be kept.
void buildGrid(Engine& e, Object* level, const LevelData& L, const TrackGeometry& g,
               RaceManager* race, std::vector<Object*>& opponentSpawns) {
    Object* spawns = e.createObject("Spawns", level);
    auto spawnAt = [&](const std::string& name, int slot) {
        TrackPlace p = L.slotPlace(slot);
        // Replaces the slot's own height so that player and opponents start at the same small
        // distance above the road.
        p.heightM = 0.05f;
        return placed(e, spawns, name, g, p);
    };
    race->playerSpawnTransform = spawnAt("PlayerSpawn", L.playerSlot);
    for (std::size_t i = 0; i < L.opponents.size(); ++i)
        opponentSpawns.push_back(
            spawnAt("OpponentSpawn_" + std::to_string(i), L.opponents[i].slot));

    // Start and finish line markings.
    Object* line = placed(e, level, "StartLine", g, {L.finishAtM, 0.f, 0.02f});
    line->setLocalScale({L.track.widthM, 1.f, 1.5f});
    renderer(line, nr::MeshKind::Plane, material("start_line", {1.f, 1.f, 1.f, 1.f}, "checker"));

    // The intro camera point: beside the track, looking at the player's slot.
    Object* cam = e.createObject("IntroCameraPoint", level);
    const glm::vec3 from = g.pointAt(L.introCamera);
    // The fallback argument is evaluated even when the level gives its own look-at point, so the
    // player's spawn must already be set at this line.
    const glm::vec3 at = L.introCameraLookAt.value_or(race->playerSpawnTransform->position() + kUp);
    cam->setPositionAndRotation(from, lookRotation(from, at));
    race->startingCameraTransform = cam;
}

// Gives each opponent a path of its own and a slot that ties the path, the speeds and the spawn
// point together. spawns must hold an entry for each opponent, as buildGrid leaves it.
void buildOpponentSlots(Engine& e, Object* level, const LevelData& L, const TrackGeometry& g,
                        RaceManager* race, const std::vector<Object*>& spawns) {
    Object* paths = e.createObject("AIPaths", level);
    for (std::size_t i = 0; i < L.opponents.size(); ++i) {
        const OpponentSlotData& s = L.opponents[i];
        Object* po = e.createObject("AIPath_" + std::to_string(i), paths);
        auto* path = po->addComponent<nr::DriverPath>();
        path->setLoop(L.track.loop);
        path->setDefaultSpeedMs(s.path.speedMs);
        std::vector<nr::DriverPath::Point> pts;
        // Points given in the level data are used as they are, and laneM is then ignored. Without
        // them, the path is sampled from the track's centreline, shifted by the lane offset.
        if (!s.path.points.empty()) {
            for (const glm::vec3& p : s.path.points) pts.push_back({p, 0.f});
        } else {
            // Aims for a point about every 4 metres, with at least three so that a very short
            // track still gives a usable path.
            const int n = std::max(3, int(std::lround(g.lengthM() / 4.f)));
            // A loop must not repeat its first point, while an open track must reach its end. For
            // 1000 m, n is 250: a loop steps 4 m and stops at 996, leaving the last stretch to the
            // closing segment; an open track steps 1000/249, about 4.02 m, and its last point lies
            // at 1000.
            const float step = g.lengthM() / float(L.track.loop ? n : n - 1);
            for (int k = 0; k < n; ++k)
                pts.push_back({g.pointAt(float(k) * step, s.path.laneM), 0.f});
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
    // One metre wider than the road on each side, so a car running along the edge still crosses
    // the finish, the wrong-way gates and the checkpoints.
    const float width = L.track.widthM + 2.f;
    // Finish: the line itself, or on a race of laps a line whose last crossing finishes.
    Object* finish =
        triggerBox(e, level, "Finish", g, {L.finishAtM, 0.f, 0.f}, {width, 5.f, L.finishDepthM},
                   L.laps > 1 ? "LapLine" : "Levelcomplete");
    // With several laps the box itself is tagged as a lap line, and the finish tag moves to a
    // child. The child has no collider here, so it cannot set off a trigger by itself.
    if (L.laps > 1) {
        Object* mark = e.createObject("Levelcomplete", finish);
        mark->setTag("Levelcomplete");
    }

    // The zones take their size from the level data, unlike the finish and the gates, which span
    // the road.
    Object* fails = e.createObject("FailZones", level);
    for (std::size_t i = 0; i < L.failZones.size(); ++i)
        triggerBox(e, fails, "FailZone_" + std::to_string(i), g, L.failZones[i].place,
                   L.failZones[i].sizeM, "LevelFail");

    Object* pickups = e.createObject("NosPickups", level);
    for (std::size_t i = 0; i < L.nosPickups.size(); ++i) {
        Object* p = placed(e, pickups, "NosPickUp_" + std::to_string(i), g, L.nosPickups[i]);
        p->setTag("NosPickUp");
        p->setLayer(kTriggerLayer);
        // The trigger is a sphere of radius 1.6 around the pickup's place, independent of how the
        // bottle is drawn.
        p->addComponent<nr::SphereCollider>(1.6f)->setTrigger(true);
        // Where it is drawn, a bottle hovering over the pad takes the plain
        // shape's place.
        renderer(p, nr::MeshKind::Sphere, material("nos_bottle", {0.2f, 0.6f, 1.f, 1.f}));
        p->addComponent<look::NosBottleLook>();
        // A scrolling boost pad on the road under the bottle: glowing
        // chevrons with the road showing through.
        Object* strip = placed(e, level, "BoostStrip_" + std::to_string(i), g,
                               {L.nosPickups[i].atM, L.nosPickups[i].offsetM, 0.02f});
        strip->setLocalScale({3.f, 1.f, 8.f});
        auto* pad = renderer(strip, nr::MeshKind::Plane,
                             material("boost_strip", {0.3f, 0.85f, 1.f, 1.f}, "boost_arrows"));
        pad->castShadows = false;
        strip->addComponent<Booster>();
    }

    // The lap guard's gates: across the road, facing the direction of travel.
    Object* guard = e.createObject("LapGuard", level);
    // Collects the gates in the order of the level data.
    auto* anti = guard->addComponent<AntiCheat>();
    for (std::size_t i = 0; i < L.wrongWayGatesAtM.size(); ++i)
        anti->gameColliders.push_back(triggerBox(e, guard, "WrongWayGate_" + std::to_string(i), g,
                                                 {L.wrongWayGatesAtM[i], 0.f, 0.f},
                                                 {width, 4.f, 1.f}, "AntiCheat"));

    // Without checkpoints the parent object is not created either, so code that looks for it by
    // name must allow for its absence.
    if (!L.checkpoints.empty()) {
        Object* gates = e.createObject("CheckpointGates", level);
        for (std::size_t i = 0; i < L.checkpoints.size(); ++i) {
            Object* gate =
                triggerBox(e, gates, "Gate_" + std::to_string(i), g,
                           {L.checkpoints[i].atM, 0.f, 0.f}, {width, 5.f, 1.f}, "Untagged");
            // Numbers count from 0 in the order of the level data. These gates carry no tag of
            // their own, so this component is what tells one from another.
            gate->addComponent<Vantor_Lap1Demo_CheckpointNumber>()->checkpointNumber = int(i);
        }
    }
}

namespace {

// Names count from 1 with two digits, so index 0 becomes Level_01. The object is switched off
// before components are added, so their start-up waits until the level is switched on and their
// fields have been set.
Object* levelObject(Engine& e, Object* parent, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "Level_%02d", index + 1);
    Object* level = e.createObject(name, parent);
    level->setActive(false);
    return level;
}

// Puts the whole level under an object that already exists, so the direct build and the deferred
// one give the same result. The order matters: the race controller comes first because later steps
// write into it, and buildGrid must fill spawns before buildOpponentSlots reads them. The level's
// geometry must be set, as it is used without a check.
void fillLevel(Engine& e, Object* level, const std::shared_ptr<const GameContent>& content,
               int index) {
    const LevelData& L = content->levels[std::size_t(index)];
    const TrackGeometry& g = *L.geometry;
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
}

// Builds its level when the level is first switched on, as the scene build
// would have: with the hooks held, then awake and enable for the whole level
// in scene order, before the one who switched it on goes on.
class LevelBuilder : public nr::Component {
  public:
    // A share of the content, which keeps the level data alive until the level is switched on,
    // however late that is.
    std::shared_ptr<const GameContent> content;
    int index = 0;
    // Not owned; the text must still exist when the level is built.
    nr::Text* splitText = nullptr;

    void awake() override {
        Engine& e = engine();
        {
            // The hold ends with this inner block. Without it, components could wake as soon as
            // they are added, before the lines that fill their fields; the activation below then
            // has to come after the hold is released.
            Engine::HoldHooks hold(e);
            fillLevel(e, &object(), content, index);
            addGhost(e, &object(), *content, index, splitText);
        }
        e.activateTree(&object());
    }
};

}  // namespace

// Builds the contents at once but returns the level still switched off. The ghost is not included;
// the caller adds it.
Object* buildLevel(Engine& e, Object* parent, const std::shared_ptr<const GameContent>& content,
                   int index) {
    Object* level = levelObject(e, parent, index);
    fillLevel(e, level, content, index);
    return level;
}

// Makes just the named object and a builder component, so an unused level costs next to nothing.
// The object takes its place in the list like a full level, and the fields set here are there in
// time because an inactive object does not wake yet.
Object* buildLevelWhenUsed(Engine& e, Object* parent,
                           const std::shared_ptr<const GameContent>& content, int index,
                           nr::Text* splitText) {
    Object* level = levelObject(e, parent, index);
    auto* builder = level->addComponent<LevelBuilder>();
    builder->content = content;
    builder->index = index;
    builder->splitText = splitText;
    return level;
}

// A missing entry reads as 0, the first level. Anything outside the range, negative numbers
// included, gives the last one: with 10 levels, both 12 and -1 return 9. Callers must check for
// the -1 of an empty list before using the result as an index.
int levelTheControllerPicks(Engine& e, const GameContent& content) {
    if (content.levels.empty()) return -1;
    const int index = prefs(e).getInt("CurrentLevelNumber", 0);
    return index < 0 || index >= int(content.levels.size()) ? int(content.levels.size()) - 1
                                                            : index;
}

// The ghost of a level's best run and its split times: the course they
// measure along (the centreline from the player's grid slot to the finish).
std::shared_ptr<const ghost::Course> ghostCourse(const LevelData& L) {
    auto c = std::make_shared<ghost::Course>();
    // Copied so that the lambda shares ownership of the geometry; the course can then outlive the
    // level data it was made from.
    std::shared_ptr<const TrackGeometry> geometry = L.geometry;
    c->nearest = [geometry](glm::vec3 p, float hintM) {
        const TrackGeometry::Nearest n = geometry->nearest(p, hintM);
        return ghost::Course::Nearest{n.distanceM, n.lateralM};
    };
    c->lapLengthM = geometry->lengthM();
    c->loop = L.track.loop;
    c->widthM = L.track.widthM;
    // Distances are measured from the player's slot, not from the start of the centreline. This
    // and the fields above are set before the calls below, which work on the course itself.
    c->startAtM = L.slotPlace(L.playerSlot).atM;
    // On a loop the first stretch runs from the slot to the finish line, and each further lap adds
    // a full length: 20 m to the line on a 1000 m loop with 3 laps makes 2020. On an open track
    // laps do not count, so a start at 15 and a finish at 900 make 885.
    c->raceLengthM = L.track.loop
                         ? c->raceDistanceOf(L.finishAtM) + float(L.laps - 1) * c->lapLengthM
                         : L.finishAtM - c->startAtM;
    c->splitsM = ghost::splitsFromFractions(*c, L.splits);
    return c;
}

// The player and the split timer share one course, so the ghost and the split times are measured
// along the same line. The level index counts from 0, while the recorder, the player and the
// reference path use numbers from 1.
void addGhost(Engine& e, Object* level, const GameContent& content, int index,
              nr::Text* splitText) {
    const std::shared_ptr<const ghost::Course> course =
        ghostCourse(content.levels[std::size_t(index)]);
    Object* o = e.createObject("Ghost", level);
    auto* recorder = o->addComponent<ghost::GhostRecorder>();
    recorder->levelNumber = index + 1;
    auto* player = o->addComponent<ghost::GhostPlayer>();
    player->levelNumber = index + 1;
    player->referencePath = ghost::referenceGhostPath(content.dir, index + 1);
    player->course = course;
    auto* splits = o->addComponent<ghost::SplitTimer>();
    splits->course = course;
    // The timer refers to this ghost player, which is why the player is added first.
    splits->ghost = player;
    splits->splitText = splitText;
    // Near the camera or the player's car the ghost fades itself out
    // (GhostPlayer), the same in every run.
}

// Copies the look from the game data into a settings component and adds a sun under the same
// object, so switching the environment also switches its light.
Object* buildEnvironment(Engine& e, Object* parent, EnvironmentKind kind,
                         const EnvironmentLook& look) {
    Object* o = e.createObject(std::string(environmentName(kind)) + "Environment", parent);
    auto* s = o->addComponent<EnvironmentSetting>();
    s->isFog = look.fog;
    s->isPostProcessing = look.postProcessing;
    s->farClip = look.farClip;
    s->fogColor = look.fogColor;
    s->skyColor = look.skyColor;
    s->equatorColor = look.equatorColor;
    s->groundColor = look.groundColor;
    // When no skybox is named, the component keeps its default. Otherwise the one name serves for
    // both the material and its texture, with a white tint that leaves the picture's colours
    // alone.
    if (!look.skybox.empty()) s->skybox = material(look.skybox, glm::vec4(1.f), look.skybox);
    Object* sun = e.createObject("Sun", o);
    sun->setEulerAngles({50.f, 30.f, 0.f});
    auto* light = sun->addComponent<nr::Light>();
    // Tokyo gets a dimmer, bluish light; the other three share a warm, nearly white one.
    light->color = kind == EnvironmentKind::Tokyo ? glm::vec4(0.6f, 0.6f, 0.9f, 1.f)
                                                  : glm::vec4(1.f, 0.96f, 0.9f, 1.f);
    // Returned switched off, as the levels are, so building all four does not put four suns in the
    // scene at once.
    o->setActive(false);
    return o;
}

}  // namespace nitro::scenes::race_parts
