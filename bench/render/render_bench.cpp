// Drawing a race-sized scene offscreen: a 2.4 km looping road with kerbs and
// walls, a ground, a few hundred blocks of scenery in one mesh, eight cars in
// the low-poly look with exhaust particles, the day sky with fog, bloom,
// vignette and grading, the minimap; 1280x720 at the highest quality (menu
// quality 4), the cars driving round and the camera chasing the last one.
// Reported per frame (engine frame + GPU finish + present): median and 90th
// percentile in milliseconds. llvmpipe's speed follows its thread count; run
// it as it is (all cores) and with LP_NUM_THREADS=2.
//
//   render_bench --benchmark_counters_tabular=true
//   LP_NUM_THREADS=2 render_bench
//   NR_BENCH_SHOT=frame.png render_bench   (also writes the first frame)
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "look/car_visuals.h"
#include "platform/core/log.h"
#include "platform/physics/collider.h"
#include "platform/render/renderer.h"
#include "platform/services/camera.h"
#include "platform/services/minimap_widget.h"
#include "platform/services/screen_filters.h"
#include "platform/window/window.h"

namespace {

using nr::Engine;
using nr::Object;
using Clock = std::chrono::steady_clock;

// Metres. The road edges, the walls and the distance of the blocks all derive from this; the cars'
// lanes in place() do not and must still fit inside it.
constexpr float kRoadWidth = 12.f;
// Cross-sections round the lap, about one a metre. Road and walls both use this count, so their
// index loops wrap at the same place.
constexpr int kSamples = 2400;

// The centre line: a wobbly oval about 2.4 km round.
glm::vec3 trackPoint(float t) {
    // t is the fraction of a lap. Each wave below is a whole multiple of the angle, so t = 1 lands
    // on t = 0 and the loop closes; a fractional multiple would leave a gap. The radius stays
    // between 295 and 465 m before z is squashed.
    const float a = t * glm::two_pi<float>();
    const float r = 380.f + 60.f * std::sin(3.f * a) + 25.f * std::cos(5.f * a);
    return {r * std::cos(a), 4.f * std::sin(2.f * a), r * std::sin(a) * 0.8f};
}

// A place on the track with unit directions. right is always horizontal, so the road never banks,
// while forward follows the slope.
struct Frame {
    glm::vec3 pos, forward, right;
};

Frame trackFrame(float t) {
    const glm::vec3 p = trackPoint(t);
    // The direction comes from a point roughly a quarter of a metre further on. A much smaller
    // offset would drown in float rounding at coordinates of hundreds of metres. Going past t = 1
    // is harmless because trackPoint repeats.
    const glm::vec3 f = glm::normalize(trackPoint(t + 1e-4f) - p);
    // Up cross forward gives right in a left-handed frame: forward +z yields +x. The track is
    // never near vertical, so the product cannot vanish.
    const glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), f));
    return {p, f, right};
}

nr::MaterialRef material(glm::vec4 color, const std::string& texture = "") {
    auto m = std::make_shared<nr::Material>();
    m->setColor("_Color", color);
    m->texture = texture;
    return m;
}

// Returns the renderer so that the caller can adjust it further, as buildTrack does to turn the
// road's shadow off.
nr::MeshRenderer* meshObject(Engine& e, const std::string& name,
                             std::shared_ptr<const nr::MeshData> mesh, nr::MaterialRef mat) {
    auto* mr = e.createObject(name)->addComponent<nr::MeshRenderer>();
    mr->kind = nr::MeshKind::Custom;
    mr->mesh = std::move(mesh);
    mr->materials.push_back(std::move(mat));
    return mr;
}

void buildTrack(Engine& e) {
    auto road = std::make_shared<nr::MeshData>();
    auto walls = std::make_shared<nr::MeshData>();
    float dist = 0.f;
    glm::vec3 last = trackPoint(0.f);
    for (int i = 0; i < kSamples; ++i) {
        const Frame f = trackFrame(float(i) / float(kSamples));
        // Distance along the road so far; the first pass adds zero. Texture coordinates use it
        // rather than the sample number, so the pattern keeps its scale where samples lie closer
        // together.
        dist += glm::length(f.pos - last);
        last = f.pos;
        // Left edge first, then right: sample i owns road vertices 2i and 2i + 1. The index loop
        // below depends on this order.
        for (float side : {-1.f, 1.f}) {
            road->vertices.push_back(f.pos + f.right * (side * kRoadWidth * 0.5f));
            road->normals.push_back({0, 1, 0});
            road->uvs.push_back({side < 0.f ? 0.f : 1.f, dist / kRoadWidth});
        }
        for (float side : {-1.f, 1.f}) {
            // The walls stand 0.3 m outside the road edge. Each sample adds four vertices: left
            // bottom, left top, right bottom, right top. The normals point inwards, to the road.
            const glm::vec3 edge = f.pos + f.right * (side * (kRoadWidth * 0.5f + 0.3f));
            walls->vertices.push_back(edge - glm::vec3(0, 0.3f, 0));
            walls->vertices.push_back(edge + glm::vec3(0, 1.1f, 0));
            walls->normals.push_back(-side * f.right);
            walls->normals.push_back(-side * f.right);
            walls->uvs.push_back({dist / 1.1f, 0.f});
            walls->uvs.push_back({dist / 1.1f, 1.f});
        }
    }
    for (int i = 0; i < kSamples; ++i) {
        // The modulo joins the last sample to the first: for i = 2399, b is 0.
        const auto a = std::uint32_t(2 * i), b = std::uint32_t(2 * ((i + 1) % kSamples));
        road->indices.insert(road->indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        for (std::uint32_t side = 0; side < 2; ++side) {
            // First vertex of this wall at this sample and at the next. For i = 1 on the right
            // side, w0 is 6 and w1 is 10; adding 1 gives the top vertex.
            const std::uint32_t w0 = std::uint32_t(4 * i) + side * 2,
                                w1 = std::uint32_t(4 * ((i + 1) % kSamples)) + side * 2;
            walls->indices.insert(walls->indices.end(), {w0, w1, w0 + 1, w0 + 1, w1, w1 + 1});
        }
    }
    meshObject(e, "Track", road, material({0.22f, 0.22f, 0.24f, 1.f}, "asphalt"))->castShadows =
        false;
    meshObject(e, "Walls", walls, material({0.85f, 0.85f, 0.85f, 1.f}, "barrier"));

    // City blocks either side of the road, all in one mesh.
    auto blocks = std::make_shared<nr::MeshData>();
    for (int i = 0; i < 320; ++i) {
        const float t = (float(i) + 0.5f) / 320.f;
        const Frame f = trackFrame(t);
        const float side = (i % 2 == 0) ? 1.f : -1.f;
        // Heights from 8 to 52 m, scattered but the same in each run: i = 0, 1, 2 give 8, 36 and
        // 18 m. No random source is used, so the scene's load stays comparable.
        const float h = 8.f + float((i * 37) % 23) * 2.f;
        // Centres lie 24, 30 or 36 m from the centre line, beyond the walls at 6.3 m.
        const glm::vec3 c =
            f.pos + f.right * (side * (kRoadWidth * 0.5f + 18.f + float(i % 3) * 6.f));
        const glm::vec3 half(5.f, h * 0.5f, 5.f);
        // Sinks the base 0.5 m below the road's height at this point.
        const glm::vec3 mid = c + glm::vec3(0, h * 0.5f - 0.5f, 0);
        for (int axis = 0; axis < 3; ++axis)
            for (float sign : {-1.f, 1.f}) {
                if (axis == 1 && sign < 0.f) continue;  // no floor
                glm::vec3 n(0.f), u(0.f), v(0.f);
                // The face looks along axis, and u and v are the other two axes in cyclic order:
                // for axis 1 (y), u is z and v is x. Multiplying by half then leaves one non-zero
                // component in each.
                n[axis] = sign;
                u[(axis + 1) % 3] = 1.f;
                v[(axis + 2) % 3] = 1.f;
                // Taken before the four corners are added. Faces do not share vertices, since each
                // needs its own flat normal.
                const auto base = std::uint32_t(blocks->vertices.size());
                const glm::vec3 face = mid + n * half;
                const glm::vec3 du = u * half, dv = v * half;
                for (glm::vec3 p :
                     {face - du - dv, face + du - dv, face + du + dv, face - du + dv}) {
                    blocks->vertices.push_back(p);
                    blocks->normals.push_back(n);
                }
                blocks->indices.insert(blocks->indices.end(),
                                       {base, base + 1, base + 2, base, base + 2, base + 3});
            }
    }
    meshObject(e, "Blocks", blocks, material({0.55f, 0.55f, 0.6f, 1.f}));

    Object* ground = e.createObject("Ground");
    ground->setPosition({0.f, -0.35f, 0.f});
    ground->setLocalScale({2400.f, 1.f, 2000.f});
    auto* g = ground->addComponent<nr::MeshRenderer>();
    g->kind = nr::MeshKind::Plane;
    g->materials.push_back(material({0.3f, 0.42f, 0.26f, 1.f}));
}

// Builds one car and leaves it at the origin; place() moves it. The wheel objects and their
// "visual" children are created before addCarVisuals receives the car, and place() later turns the
// parts that carWheelVisuals returns.
Object* buildCar(Engine& e, int index) {
    static const glm::vec4 paints[] = {{0.85f, 0.1f, 0.1f, 1.f},  {0.1f, 0.3f, 0.85f, 1.f},
                                       {0.95f, 0.75f, 0.1f, 1.f}, {0.1f, 0.6f, 0.25f, 1.f},
                                       {0.9f, 0.9f, 0.9f, 1.f},   {0.5f, 0.15f, 0.7f, 1.f},
                                       {0.95f, 0.45f, 0.1f, 1.f}, {0.15f, 0.15f, 0.17f, 1.f}};
    Object* car = e.createObject("Car" + std::to_string(index));
    car->addComponent<nr::BoxCollider>(glm::vec3(1.8f, 0.9f, 4.3f), glm::vec3(0.f, 0.75f, 0.f));
    int w = 0;
    for (float x : {-0.8f, 0.8f})
        for (float z : {-1.4f, 1.4f}) {
            Object* wheel = e.createObject("wheel_" + std::to_string(w++), car);
            wheel->setLocalPosition({x, 0.64f, z});
            e.createObject("visual", wheel)->setLocalPosition({0.f, -0.3f, 0.f});
        }
    nitro::look::addCarVisuals(car, paints[index % 8]);
    Object* exhaust = e.createObject("Exhaust", car);
    exhaust->setLocalPosition({0.f, 0.4f, -2.2f});
    auto* ps = exhaust->addComponent<nr::ParticleSystem>();
    ps->emissionRate = 40.f;
    ps->startSize = 0.4f;
    ps->startColor = {0.6f, 0.6f, 0.65f, 0.5f};
    return car;
}

// The engine owns the window, the renderer and the objects; the pointers here only refer to them
// and are valid while engine lives. open() must have returned true before frame() is called.
struct Scene {
    Engine engine;
    nr::Window* window = nullptr;
    nr::Renderer* renderer = nullptr;
    std::vector<Object*> cars;
    Object* rig = nullptr;
    double t = 0.0;

    bool open(std::string& error) {
        // The final 0 keeps a value already in the environment, so the driver can still be chosen
        // from outside. This has to come before the window opens.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        nr::WindowConfig c;
        c.width = 1280;
        c.height = 720;
        // With vsync on, present() could wait for a display refresh and that wait would count as
        // frame time.
        c.vsync = false;
        auto w = nr::Window::open(engine, c, &error);
        if (!w) return false;
        // Ownership passes to the engine here; w is empty afterwards.
        window = &engine.adoptSystem(std::move(w));
        auto& rs = engine.addSystem<nr::RenderSettings>();
        rs.skybox = "day";
        rs.fog = true;
        rs.fogColor = {0.655f, 0.706f, 0.761f, 1.f};
        rs.fogDensity = 0.004f;
        rs.ambientSkyColor = {0.72f, 0.78f, 0.86f, 1.f};
        rs.ambientEquatorColor = {0.55f, 0.59f, 0.63f, 1.f};
        rs.ambientGroundColor = {0.24f, 0.24f, 0.25f, 1.f};
        engine.addSystem<nr::QualitySettings>().setLevel(3);  // quality 4
        renderer = &engine.addSystem<nr::Renderer>(engine, *window);
        if (!renderer->ready()) {
            error = renderer->error();
            return false;
        }
        buildTrack(engine);
        Object* sun = engine.createObject("Sun");
        sun->setEulerAngles({50.f, 30.f, 0.f});
        sun->addComponent<nr::Light>()->color = {1.f, 0.96f, 0.9f, 1.f};
        for (int i = 0; i < 8; ++i) cars.push_back(buildCar(engine, i));
        rig = engine.createObject("MainCamera");
        auto* cam = rig->addComponent<nr::Camera>();
        cam->farClip = 1500.f;
        for (const char* name : {"bloom", "vignette", "colorGrading"})
            rig->addComponent<nr::PostProcessingEffect>(name);
        auto* map = engine.createObject("miniMap")->addComponent<nr::MinimapWidget>();
        // Needs the cars built above. The last car is also the one the camera follows.
        map->setTarget(cars.back());
        // Needs both the cars and the rig, so it comes last; the first frame then starts from real
        // positions.
        place();
        return true;
    }

    // Cars in two columns driving round at about 30 m/s; the camera behind the last.
    void place() {
        // A nominal lap that turns metres into the fraction trackFrame takes. It is not measured
        // from the curve, so the speed is approximate.
        const float lap = 2400.f;
        for (std::size_t i = 0; i < cars.size(); ++i) {
            // Cars are 9 m apart with the last one at the rear: at t = 0 car 0 is at 72 m and car
            // 7 at 9 m. The camera behind car 7 therefore has the whole field ahead of it.
            const float s = float(t) * 30.f + float(cars.size() - i) * 9.f;
            const Frame f = trackFrame(std::fmod(s / lap, 1.f));
            const float lane = (i % 2 == 0 ? -1.f : 1.f) * 2.6f;
            cars[i]->setPosition(f.pos + f.right * lane);
            cars[i]->setRotation(glm::quatLookAtLH(f.forward, glm::vec3(0, 1, 0)));
            // 88 rad/s is about 30 m/s divided by 0.34 m, the height of the wheel visuals (0.64 -
            // 0.3). The angle is set from t, not added to, so no error builds up.
            for (Object* v : nitro::look::carWheelVisuals(*cars[i]))
                v->setLocalRotation(glm::angleAxis(float(t) * 88.f, glm::vec3(1, 0, 0)));
        }
        Object* target = cars.back();
        const glm::vec3 back = target->position() - target->forward() * 7.f + glm::vec3(0, 2.8f, 0);
        rig->setPosition(back);
        rig->setRotation(glm::quatLookAtLH(
            glm::normalize(target->position() + glm::vec3(0, 1, 0) - back), glm::vec3(0, 1, 0)));
    }

    void frame() {
        // The clock advances by a fixed 1/60 s however long drawing takes, so a slow machine draws
        // the same sequence of views as a fast one.
        t += 1.0 / 60.0;
        place();
        engine.frame(1.f / 60.f);
        // GL calls may return before the drawing is done. Waiting here puts the rasteriser's work
        // inside the frame being timed.
        glFinish();
        window->present();
    }
};

// CPU time of the whole process (every llvmpipe thread), in milliseconds.
double processCpuMs() {
    // User and system time are summed. This can exceed the wall time when several threads draw at
    // once.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
}

void BM_RaceSceneFrame(benchmark::State& state) {
    nr::logging::setConsoleQuiet(true);
    Scene scene;
    std::string error;
    if (!scene.open(error)) {
        state.SkipWithError(("no offscreen drawing here: " + error).c_str());
        return;
    }
    for (int i = 0; i < 10; ++i) scene.frame();  // warm up: uploads, shaders, particles
    // Repeats the steps of frame() by hand because the picture must be saved before present(): a
    // swap may leave the back buffer undefined. It runs before the timed loop, so saving costs
    // nothing in the figures.
    if (const char* shot = std::getenv("NR_BENCH_SHOT")) {
        scene.t += 1.0 / 60.0;
        scene.place();
        scene.engine.frame(1.f / 60.f);
        scene.window->saveScreenshot(shot);
        scene.window->present();
    }
    std::vector<double> ms;
    // Read after the warm-up, so that cpu_ms covers the timed frames only.
    const double cpu0 = processCpuMs();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scene.frame();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const double cpuPerFrame =
        (processCpuMs() - cpu0) / double(std::max<std::size_t>(ms.size(), 1));
    std::sort(ms.begin(), ms.end());
    const char* threads = std::getenv("LP_NUM_THREADS");
    // Both figures index the sorted times: with 300 frames the median is entry 150 and the 90th
    // percentile entry 270.
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    // 0 means the variable is not set and the driver picks its own thread count.
    state.counters["lp_threads"] = threads ? std::atof(threads) : 0.0;
    state.counters["cpu_ms"] = cpuPerFrame;  // all threads: the work, whatever else runs
    state.counters["meshes"] = scene.renderer->stats().meshesDrawn;
    state.counters["particles"] = scene.renderer->stats().particles;
    state.SetLabel(scene.window->glRenderer());
}
// A fixed number of frames makes each run cover the same stretch of track: 300 frames are 5 s,
// about 150 m. NR_BENCH_FRAMES is read when the benchmark is registered, before main starts.
BENCHMARK(BM_RaceSceneFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(std::getenv("NR_BENCH_FRAMES") ? std::atoi(std::getenv("NR_BENCH_FRAMES")) : 300);

}  // namespace

BENCHMARK_MAIN();
