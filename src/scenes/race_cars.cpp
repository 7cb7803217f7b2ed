// The race scene's cars: physics, looks, effects, motor and sounds.

#include "scenes/internal/race_parts.h"

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "frontend/color_encoding.h"
#include "gameplay/clip_synth.h"
#include "gameplay/gameplay_controller.h"
#include "ghost/ghost.h"
#include "look/car_visuals.h"
#include "look/effects_car.h"
#include "platform/audio/audio.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/render_model.h"
#include "race/ai_wrapper.h"
#include "race/checkpoints.h"
#include "race/lap_counter.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "race/track_ranking.h"
#include "scenes/level_track.h"
#include "vehicle/car_sounds.h"
#include "vehicle/engine_sound_bridge.h"
#include "vehicle/input_adapters.h"
#include "vehicle/motor.h"
#include "vehicle/vehicle_debug.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/ai_driver.h"
#include "vehicle_physics/damage_model.h"
#include "vehicle_physics/vehicle_builder.h"
#include "vehicle_physics/vehicle_root.h"
#include "vehicle_physics/wheel.h"
#include "waypoint_ai/path_avoidance.h"

namespace nitro::scenes::race_parts {

namespace {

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
                const std::uint32_t a = first + ring * kSides + k,
                                    b = first + ring * kSides + (k + 1) % kSides;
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
            const glm::vec3 across =
                plane == 0 ? glm::vec3(half, 0.f, 0.f) : glm::vec3(0.f, half, 0.f);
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
            m->indices.insert(m->indices.end(),
                              {first, first + 1, first + 2, first + 1, first + 3, first + 2});
        }
        return m;
    }();
    return mesh;
}

// Headlights at night: a faint beam ahead of each lamp, fading with distance
// (drawn see-through, unlit); the light on the road is the lamps' spot lights.
std::shared_ptr<const nr::MeshData> headlightMesh(const std::vector<glm::vec3>& lamps,
                                                  float groundY) {
    auto m = std::make_shared<nr::MeshData>();
    auto quad = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, float nearA, float farA,
                    glm::vec3 n) {
        const auto base = std::uint32_t(m->vertices.size());
        for (glm::vec3 p : {a, b, c, d}) {
            m->vertices.push_back(p);
            m->normals.push_back(n);
            m->uvs.push_back({0.5f, 0.5f});
        }
        m->colors.insert(m->colors.end(), {{1.f, 0.95f, 0.8f, nearA},
                                           {1.f, 0.95f, 0.8f, nearA},
                                           {1.f, 0.95f, 0.8f, farA},
                                           {1.f, 0.95f, 0.8f, farA}});
        m->indices.insert(m->indices.end(),
                          {base, base + 1, base + 2, base + 1, base + 3, base + 2});
    };
    const float reach = 16.f;
    for (const glm::vec3& l : lamps) {
        // The beam: a flat fan from the lamp, dipping to the road.
        const glm::vec3 end(l.x * 1.6f, groundY + 0.2f, l.z + reach);
        quad(l + glm::vec3(-0.12f, 0.f, 0.f), l + glm::vec3(0.12f, 0.f, 0.f),
             end + glm::vec3(-1.6f, 0.f, 0.f), end + glm::vec3(1.6f, 0.f, 0.f), 0.1f, 0.f,
             {0.f, 1.f, 0.f});
    }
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
    if (smoke != glm::vec4(0.f))
        out.smoke = glm::vec4(glm::clamp(glm::vec3(smoke), glm::vec3(0.f), glm::vec3(1.f)), 1.f);
    return out;
}

// The effects that depend on where the car races: dust or spray off the road
// by the world's ground, headlights at night; and the sparks and skid marks
// of every level.
// The light the headlights throw on the road and what stands near it: the
// player's two lamps each a spot light, an opponent's pair one wider light
// between them (fewer lights to draw; the renderer draws the nearest few).
void addHeadlightLights(Engine& e, Object* root, const std::vector<glm::vec3>& lamps, bool player) {
    if (lamps.empty()) return;
    constexpr float kDipDeg = 7.f;  // aimed down at the road a few car lengths ahead
    auto spot = [&](const char* name, glm::vec3 at, float angleDeg, float intensity) {
        Object* o = e.createObject(name, root);
        o->setLocalPosition(at);
        o->setLocalEulerAngles({kDipDeg, 0.f, 0.f});
        auto* l = o->addComponent<nr::Light>();
        l->type = nr::Light::Type::Spot;
        l->color = {1.f, 0.93f, 0.8f, 1.f};
        l->intensity = intensity;
        l->range = 42.f;
        l->spotAngleDeg = angleDeg;
        l->innerSpotAngleDeg = angleDeg * 0.45f;
    };
    if (player) {
        for (std::size_t i = 0; i < lamps.size() && i < 2; ++i)
            spot(i == 0 ? "HeadlightLight_L" : "HeadlightLight_R", lamps[i], 44.f, 6.f);
        return;
    }
    glm::vec3 mid(0.f);
    for (const glm::vec3& l : lamps) mid += l;
    spot("HeadlightLight", mid / float(lamps.size()), 52.f, 6.f);
}

void addWorldEffects(Engine& e, const nr::VehicleParts& parts, const look::CarVisuals& lookParts,
                     look::CarEffects& fx, bool player) {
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

    // Dust or spray from the rear wheels: thick wherever they leave the road,
    // in the colour of the ground beside it; a thin veil from a sandy or snowy
    // road; a clean road throws up nothing.
    for (nr::Wheel* w : parts.wheels) {
        if (w->steers) continue;
        Object* o = e.createObject("Dust", &w->object());
        o->setLocalPosition({0.f, -(w->restLengthM * 0.8f + w->radiusM) + 0.1f, -0.3f});
        auto* ps = o->addComponent<nr::ParticleSystem>();
        ps->playOnAwake = false;
        renderer(o, nr::MeshKind::None, material("dust", glm::vec4(0.f)));
        fx.dust.push_back({w, ps});
    }
    if (track && track->level().geometry) {
        const look::Surface offRoad = where == EnvironmentKind::Desert   ? look::Surface::Sand
                                      : where == EnvironmentKind::Winter ? look::Surface::Snow
                                      : where == EnvironmentKind::Tokyo  ? look::Surface::Dirt
                                                                         : look::Surface::Grass;
        const look::Surface onRoad = where == EnvironmentKind::Desert   ? look::Surface::SandyRoad
                                     : where == EnvironmentKind::Winter ? look::Surface::SnowyRoad
                                                                        : look::Surface::Road;
        fx.surfaceAt = [geometry = track->level().geometry, offRoad, onRoad](glm::vec3 p,
                                                                             float& hintM) {
            TrackGeometry::Nearest n = geometry->nearest(p, hintM);
            // Far from where the hint looked (a car put back on the track):
            // the whole track is searched.
            if (hintM >= 0.f && glm::length(p - n.point) > geometry->widthM() * 2.f)
                n = geometry->nearest(p);
            hintM = n.distanceM;
            return std::fabs(n.lateralM) <= geometry->widthM() * 0.5f ? onRoad : offRoad;
        };
    }
    const bool night =
        where == EnvironmentKind::Tokyo || (track && track->level().look.time == TimeOfDay::Night);
    if (night) {
        addHeadlightLights(e, parts.root, lookParts.headLightsM, player);
        Object* beams = e.createObject("Headlights", parts.root);
        auto mat = material("headlight beams", {1.f, 1.f, 1.f, 0.99f});
        mat->setFloat("_Emission", 1.f);
        auto* mr = renderer(beams, nr::MeshKind::Custom, mat);
        mr->mesh = headlightMesh(lookParts.headLightsM, lookParts.frame.groundY);
        mr->castShadows = false;
    }
}

void addCarLooks(Engine& e, const nr::VehicleParts& parts, const CarData& car, int carIndex,
                 bool player, Racer* racer, Motor* motor) {
    const nr::VehicleTuning& t = parts.vehicle->tuning();
    const float back = -t.chassisSize.z * 0.5f;
    // Where the flames and trails go without a drawn body (headless: the
    // motor still fades and switches them, nothing is drawn).
    std::vector<glm::vec3> exhausts{
        {-t.chassisSize.x * 0.3f, t.chassisCenter.y - 0.3f, back - 0.1f},
        {t.chassisSize.x * 0.3f, t.chassisCenter.y - 0.3f, back - 0.1f}};
    std::vector<glm::vec3> tails{{-t.chassisSize.x * 0.35f, t.chassisCenter.y, back},
                                 {t.chassisSize.x * 0.35f, t.chassisCenter.y, back}};
    // Only a game that draws builds the body, the wheels and the effects.
    const bool drawn = nr::drawsScene(e);
    if (drawn) {
        const StoredPaint paint =
            player ? storedPaint(e, carIndex) : StoredPaint{car.colors.wheels, car.colors.smoke};
        const look::CarVisuals lookParts =
            look::addCarVisuals(parts.root, car.colors.body, t.wheelRadius, car.body);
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
        addWorldEffects(e, parts, lookParts, *fx, player);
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

// The tyre screech and impact crunch of a car, and for the player the wind
// too. The player's are heard beside the camera; an opponent's from where it
// is, quieter as it draws away and to the side it is on.
void addCarSounds(Engine& e, Object* root, bool player) {
    Object* o = e.createObject("CarSounds", root);
    auto* sounds = o->addComponent<CarSounds>();
    auto source = [&](const char* name, nr::ClipRef clip) {
        auto* src = e.createObject(name, o)->addComponent<nr::AudioSource>();
        src->clip = std::move(clip);
        src->spatial = !player;
        // An opponent's are made only where sound is heard: left out of the
        // trace, which is the same with or without a sound device.
        src->traced = player;
        return src;
    };
    sounds->screech = source("Screech", synth::tyreScreech());
    if (player) sounds->wind = source("Wind", synth::wind());
    sounds->crunch = source("Crunch", nullptr);
    sounds->crunchClip = synth::impactCrunch();
}

// The engine's voice: the synthesiser's player, told the car's engine, and
// its bridge.
void addEngineSound(Engine& e, Object* root, const CarData& car) {
    Object* sound = e.createObject("EngineSound", root);
    auto* synth = sound->addComponent<EngineSoundSynth>();
    synth->character = EngineCharacter{car.engine.cylinders, car.engine.idleRpm,
                                       car.engine.redlineRpm, car.engine.tone};
    synth->rpmLimit = car.engine.redlineRpm;
    auto* bridge = sound->addComponent<EngineSoundBridge>();
    synth->bridgeRpmLow = engineSoundRpm(car.motor.minPitch, car.motor.minPitch, car.motor.maxPitch,
                                         synth->rpmLimit, bridge->rpmSensity);
    synth->bridgeRpmHigh = engineSoundRpm(car.motor.maxPitch, car.motor.minPitch,
                                          car.motor.maxPitch, synth->rpmLimit, bridge->rpmSensity);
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
        for (const CheckpointGateData& c : L.checkpoints)
            cps->checkpoints.push_back({c.limitNumber, c.passedOnStartLap});
        root->addComponent<Vantor_Lap1Demo_CheckpointCollider>()->checkpointScript = cps;
    }
}

}  // namespace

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
        root->addComponent<MobileInputGet>();  // before the motor: the boost's throttle comes after
                                               // the input
        auto* debug = root->addComponent<VehicleDebug>();
        if (RaceManager* race = RaceManager::instance.get(); race && race->playerSpawnTransform) {
            debug->spawnPos = race->playerSpawnTransform->position() + kUp;
            debug->spawnRot = race->playerSpawnTransform->forward();
        }
    } else {
        root->addComponent<nr::AIDriver>()->setEnabled(false);  // the race start enables it
        root->addComponent<AIWrapper>();
        auto* avoidance = root->addComponent<SimplePathAvoidance>();
        avoidance->probeHeight = 0.6f;  // body height, clear of the road surface
        avoidance->setEnabled(false);
    }

    Motor* motor = addMotor(parts.engineObject, car);
    // An opponent's boost is heard from where it is, as its engine is.
    if (!player)
        if (nr::AudioSource* loop = motor->boostLoopSnd.get()) loop->spatial = true;
    addCarLooks(e, parts, car, carIndex, player, racer, motor);

    addEngineSound(e, parts.root, car);
    // Opponents' tyres and hits only where a sound device hears them: a run
    // without one keeps its trace to the sounds the player makes.
    if (player || nr::hearsSound(e)) addCarSounds(e, parts.root, player);
    return root;
}

}  // namespace nitro::scenes::race_parts
