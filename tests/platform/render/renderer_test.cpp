// The renderer drawing small scenes into an offscreen window: what lands where
// on screen, the filters, fog, quality, the mesh cache, particles, stand-in
// cars, the minimap and screenshots. Skips when the offscreen driver cannot
// open here.
#include "platform/render/renderer.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <filesystem>
#include <glm/gtc/quaternion.hpp>

#include "platform/physics/collider.h"
#include "platform/services/camera.h"
#include "platform/services/minimap_widget.h"
#include "platform/services/screen_filters.h"
#include "platform/window/screenshot.h"
#include "platform/window/window.h"

namespace nr {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 160, kH = 120;

struct Pixels {
    std::vector<std::uint8_t> rgba;
    glm::vec3 at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * kW + std::size_t(x)) * 4;
        return glm::vec3(rgba[i], rgba[i + 1], rgba[i + 2]) / 255.f;
    }
    // Share of pixels that differ from other by more than threshold / 255 in a channel.
    float changedShare(const Pixels& other, int threshold = 25) const {
        int changed = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(rgba[i + c]) - int(other.rgba[i + c])) > threshold) {
                    ++changed;
                    break;
                }
        return float(changed) / float(rgba.size() / 4);
    }
};

class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        WindowConfig c;
        c.width = kW;
        c.height = kH;
        c.vsync = false;
        std::string error;
        auto w = Window::open(engine, c, &error);
        if (!w) GTEST_SKIP() << "no offscreen window here: " << error;
        window = &engine.adoptSystem(std::move(w));
        settings = &engine.addSystem<RenderSettings>();
        quality = &engine.addSystem<QualitySettings>();
        renderer = &engine.addSystem<Renderer>(engine, *window);
        ASSERT_TRUE(renderer->ready()) << renderer->error();
        camera = engine.createObject("Camera")->addComponent<Camera>();
        camera->clearColor = {0.f, 0.f, 0.f, 1.f};
        settings->ambientSkyColor = settings->ambientEquatorColor = settings->ambientGroundColor =
            glm::vec4(0.5f, 0.5f, 0.5f, 1.f);
    }

    Pixels draw(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine.frame(1.f / 60.f);
        return Pixels{readPixelsTopDown(kW, kH)};
    }

    Object* box(glm::vec3 pos, glm::vec4 color, glm::vec3 scale = glm::vec3(1.f),
                MeshKind kind = MeshKind::Box) {
        Object* o = engine.createObject("box");
        o->setPosition(pos);
        o->setLocalScale(scale);
        auto* mr = o->addComponent<MeshRenderer>();
        mr->kind = kind;
        auto m = std::make_shared<Material>();
        m->setColor("_Color", color);
        mr->materials.push_back(m);
        return o;
    }

    static bool reddish(glm::vec3 c) { return c.r > 0.25f && c.r > c.g + 0.2f && c.r > c.b + 0.2f; }

    Engine engine;
    Window* window = nullptr;
    RenderSettings* settings = nullptr;
    QualitySettings* quality = nullptr;
    Renderer* renderer = nullptr;
    Camera* camera = nullptr;
};

TEST_F(RendererTest, ABoxLandsWhereTheCameraSeesIt) {
    // The camera at the origin looks along +Z with +Y up, +X to the right.
    const struct {
        glm::vec3 pos;
        int x, y;        // where it should be on screen
        int notX, notY;  // and where not (the mirrored place)
    } cases[] = {{{0.f, 0.f, 5.f}, kW / 2, kH / 2, 4, kH / 2},
                 {{2.f, 0.f, 6.f}, 114, kH / 2, kW - 114, kH / 2},
                 {{0.f, 1.5f, 6.f}, kW / 2, 34, kW / 2, kH - 34}};
    for (const auto& c : cases) {
        Object* b = box(c.pos, {1.f, 0.f, 0.f, 1.f}, glm::vec3(0.8f));
        const Pixels p = draw();
        EXPECT_TRUE(reddish(p.at(c.x, c.y))) << c.pos.x << "," << c.pos.y;
        EXPECT_FALSE(reddish(p.at(c.notX, c.notY))) << c.pos.x << "," << c.pos.y;
        EXPECT_EQ(p.at(2, 2), glm::vec3(0.f));  // the clear colour around it
        engine.destroy(b);
    }
    // Behind the camera: not drawn at all.
    box({0.f, 0.f, -5.f}, {1.f, 0.f, 0.f, 1.f});
    draw();
    EXPECT_EQ(renderer->stats().meshesDrawn, 0);
}

TEST_F(RendererTest, TheGrayscaleFilterTurnsAColouredFrameGray) {
    camera->clearColor = {0.1f, 0.3f, 0.9f, 1.f};
    box({-0.7f, 0.f, 4.f}, {1.f, 0.1f, 0.1f, 1.f});
    box({0.7f, 0.f, 4.f}, {0.1f, 1.f, 0.1f, 1.f});
    const Pixels before = draw();
    EXPECT_FALSE(renderer->stats().filtered);
    auto* gray = camera->object().addComponent<GrayscaleFilter>();
    gray->blend = 1.f;
    const Pixels after = draw();
    EXPECT_TRUE(renderer->stats().filtered);
    float maxSpread = 0.f, sum = 0.f;
    for (int y = 0; y < kH; y += 3)
        for (int x = 0; x < kW; x += 3) {
            const glm::vec3 c = after.at(x, y);
            maxSpread = std::max({maxSpread, std::abs(c.r - c.g), std::abs(c.g - c.b)});
            sum += c.r;
        }
    EXPECT_LE(maxSpread, 2.f / 255.f);
    EXPECT_GT(sum, 0.f);  // gray, not black
    // The grey is the picture's luminance.
    const glm::vec3 sky = before.at(2, 2);
    EXPECT_NEAR(after.at(2, 2).r, glm::dot(sky, glm::vec3(0.299f, 0.587f, 0.114f)), 3.f / 255.f);

    gray->blend = 0.5f;
    const glm::vec3 half = draw().at(2, 2);
    EXPECT_GT(half.b, half.r + 0.1f);  // still bluish
    EXPECT_LT(half.b, sky.b - 0.1f);

    gray->setEnabled(false);  // off: the picture as before
    EXPECT_LT(draw().changedShare(before), 0.001f);
}

TEST_F(RendererTest, FogColoursFarPixelsAndLeavesNearOnes) {
    // A white wall far away fills the corners; a red box near the middle.
    box({0.f, 0.f, 150.f}, {1.f, 1.f, 1.f, 1.f}, {600.f, 400.f, 1.f});
    box({0.f, 0.f, 3.f}, {1.f, 0.f, 0.f, 1.f}, glm::vec3(0.5f));
    const Pixels clear = draw();
    settings->fog = true;
    settings->fogColor = {0.f, 1.f, 0.f, 1.f};
    settings->fogDensity = 0.01f;
    const Pixels fogged = draw();
    const glm::vec3 farBefore = clear.at(4, 4), farAfter = fogged.at(4, 4);
    EXPECT_GT(farBefore.r, 0.5f);
    EXPECT_LT(farAfter.r, 0.25f);  // exp² at 150 m leaves about a tenth of the wall
    EXPECT_GT(farAfter.g, 0.8f);
    const glm::vec3 nearBefore = clear.at(kW / 2, kH / 2), nearAfter = fogged.at(kW / 2, kH / 2);
    EXPECT_NEAR(nearAfter.r, nearBefore.r, 0.03f);
    EXPECT_LT(nearAfter.g, 0.05f);

    // Linear fog: everything past its end is the fog colour.
    renderer->fogMode = FogMode::Linear;
    settings->fogStart = 0.f;
    settings->fogEnd = 100.f;
    EXPECT_NEAR(draw().at(4, 4).g, 1.f, 1.f / 255.f);
}

TEST_F(RendererTest, FiltersAndEffectsChangeThePictureUnknownOnesDoNot) {
    camera->clearColor = {0.2f, 0.3f, 0.5f, 1.f};
    box({0.f, 0.f, 4.f}, {1.f, 1.f, 1.f, 1.f});
    box({1.2f, 0.8f, 5.f}, {1.f, 0.6f, 0.1f, 1.f});
    const Pixels base = draw();
    Object& camObj = camera->object();
    const struct {
        const char* what;
        std::function<Component*()> add;
        bool changes;
    } cases[] = {
        {"shake",
         [&] {
             auto* s = camObj.addComponent<EarthquakeShake>();
             s->amplitude = 0.08f;
             return s;
         },
         true},
        {"boost colour",
         [&] {
             auto* a = camObj.addComponent<ColorAdjustFilter>();
             a->blend = 1.f;
             return a;
         },
         true},
        {"broken glass",
         [&] {
             auto* g = camObj.addComponent<BrokenGlassFilter>();
             g->largeCrackStrength = BrokenGlassFilter::kFullLargeCrackStrength;
             return g;
         },
         true},
        {"bloom", [&] { return camObj.addComponent<PostProcessingEffect>("bloom"); }, true},
        {"vignette", [&] { return camObj.addComponent<PostProcessingEffect>("vignette"); }, true},
        {"grading", [&] { return camObj.addComponent<PostProcessingEffect>("colorGrading"); },
         true},
        {"unknown effect", [&] { return camObj.addComponent<PostProcessingEffect>("lensFlare"); },
         false},
    };
    for (const auto& c : cases) {
        Component* f = c.add();
        const float changed = draw().changedShare(base, 6);
        if (c.changes)
            EXPECT_GT(changed, 0.005f) << c.what;
        else
            EXPECT_EQ(changed, 0.f) << c.what;
        f->setEnabled(false);  // a disabled filter is off
        EXPECT_LT(draw().changedShare(base, 6), 0.001f) << c.what;
        engine.destroy(f);
    }
}

TEST_F(RendererTest, BloomGlowsAroundWhatShinesNotAroundBrightlyLitPaint) {
    // Two boxes of the same saturated red, one lit to full red, one a lamp
    // (emission): only the lamp spreads a glow onto the dark around it.
    settings->ambientSkyColor = settings->ambientEquatorColor = settings->ambientGroundColor =
        glm::vec4(1.f);
    box({-1.5f, 0.f, 6.f}, {1.f, 0.1f, 0.1f, 1.f});
    Object* lamp = box({1.5f, 0.f, 6.f}, {1.f, 0.1f, 0.1f, 1.f});
    lamp->component<MeshRenderer>()->material()->setFloat("_Emission", 1.f);
    const Pixels plain = draw();
    Component* bloom = camera->object().addComponent<PostProcessingEffect>("bloom");
    const Pixels glowing = draw();
    // The red channel a few pixels beside each box's outer side (the boxes
    // span about 44-62 and 96-118), black without bloom.
    auto halo = [](const Pixels& p, int x) { return p.at(x, kH / 2).r; };
    const int besidePaint = 40, besideLamp = 121;
    ASSERT_LT(halo(plain, besidePaint), 0.01f);
    ASSERT_LT(halo(plain, besideLamp), 0.01f);
    EXPECT_GT(halo(glowing, besideLamp), 0.03f);
    EXPECT_LT(halo(glowing, besidePaint), 0.01f);
    engine.destroy(bloom);
}

TEST_F(RendererTest, QualityLevelsSetResolutionAndShadows) {
    box({0.f, 0.f, 5.f}, {1.f, 0.f, 0.f, 1.f});
    const struct {
        int level;
        glm::ivec2 size;
        bool filtered;
        ShadowMode shadows;
    } cases[] = {{0, {80, 60}, true, ShadowMode::None},
                 {2, {136, 102}, true, ShadowMode::Blob},
                 {3, {kW, kH}, false, ShadowMode::Map}};
    for (const auto& c : cases) {
        quality->setLevel(c.level);
        const Pixels p = draw();
        EXPECT_EQ(renderer->stats().sceneSize, c.size) << c.level;
        EXPECT_EQ(renderer->stats().filtered, c.filtered) << c.level;
        EXPECT_EQ(renderer->stats().shadows, c.shadows) << c.level;
        EXPECT_TRUE(reddish(p.at(kW / 2, kH / 2))) << c.level;  // drawn at every level
    }
}

TEST_F(RendererTest, TheViewFollowsTheWindowsSize) {
    box({0.f, 0.f, 5.f}, {1.f, 0.f, 0.f, 1.f});
    window->setSize(200, 100);
    draw();
    EXPECT_EQ(renderer->stats().sceneSize, glm::ivec2(200, 100));
    camera->viewport = {0.f, 0.f, 0.5f, 1.f};  // the left half
    draw();
    EXPECT_EQ(renderer->stats().sceneSize, glm::ivec2(100, 100));
}

TEST_F(RendererTest, ViewDistanceFollowsTheFarClipAndTheQuality) {
    box({0.f, 0.f, 70.f}, {1.f, 0.f, 0.f, 1.f}, glm::vec3(20.f));
    camera->farClip = 100.f;
    quality->setLevel(3);
    EXPECT_TRUE(reddish(draw().at(kW / 2, kH / 2)));
    quality->setLevel(0);  // half the view distance: 50 m
    EXPECT_FALSE(reddish(draw().at(kW / 2, kH / 2)));
    EXPECT_EQ(camera->farClip, 100.f);  // the camera itself is left alone
}

TEST_F(RendererTest, CustomMeshesUploadOncePerMeshDataAndAreFreedWhenGone) {
    auto tri = std::make_shared<MeshData>();
    tri->vertices = {{-1.f, -1.f, 4.f}, {1.f, -1.f, 4.f}, {0.f, 1.f, 4.f}};
    tri->indices = {0, 1, 2};
    auto shared = std::shared_ptr<const MeshData>(tri);
    tri.reset();
    Object* a = box({0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 1.f}, glm::vec3(1.f), MeshKind::Custom);
    Object* b = box({0.f, 0.5f, 1.f}, {0.f, 1.f, 0.f, 1.f}, glm::vec3(1.f), MeshKind::Custom);
    a->component<MeshRenderer>()->mesh = shared;
    b->component<MeshRenderer>()->mesh = shared;
    // A broken one: refused, not drawn, the rest still is.
    auto broken = std::make_shared<MeshData>();
    broken->vertices = {{0.f, 0.f, 4.f}, {1.f, 0.f, 4.f}, {0.f, 1.f, 4.f}};
    broken->indices = {0, 1, 7};
    box({0.f, 0.f, 0.f}, glm::vec4(1.f), glm::vec3(1.f), MeshKind::Custom)
        ->component<MeshRenderer>()
        ->mesh = broken;

    const Pixels p = draw();
    EXPECT_EQ(renderer->stats().cachedMeshes, 1u);
    EXPECT_EQ(renderer->stats().meshesDrawn, 2);
    EXPECT_GT(p.at(kW / 2, kH / 2 + 10).g, 0.2f);

    engine.destroy(a);
    engine.destroy(b);
    draw();  // destroyed at the end of this frame
    shared.reset();
    draw();
    EXPECT_EQ(renderer->stats().cachedMeshes, 0u);
}

TEST_F(RendererTest, VertexColoursTintTheMaterialAndAMismatchedListIsRefused) {
    // A quad whose left half is red and right half blue, in a white material.
    auto quad = std::make_shared<MeshData>();
    quad->vertices = {{-2.f, -1.f, 4.f}, {0.f, -1.f, 4.f}, {0.f, 1.f, 4.f}, {-2.f, 1.f, 4.f},
                      {0.f, -1.f, 4.f},  {2.f, -1.f, 4.f}, {2.f, 1.f, 4.f}, {0.f, 1.f, 4.f}};
    quad->normals.assign(8, glm::vec3(0.f, 0.f, -1.f));
    quad->indices = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};
    quad->colors = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1},
                    {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    Object* o = box({0.f, 0.f, 0.f}, glm::vec4(1.f), glm::vec3(1.f), MeshKind::Custom);
    o->component<MeshRenderer>()->mesh = quad;
    auto* mr = o->component<MeshRenderer>();
    mr->material()->setFloat("_Emission", 1.f);
    const Pixels p = draw();
    const glm::vec3 left = p.at(kW / 2 - 15, kH / 2), right = p.at(kW / 2 + 15, kH / 2);
    EXPECT_TRUE(reddish(left)) << left.r << " " << left.g << " " << left.b;
    EXPECT_GT(right.b, right.r + 0.3f) << right.r << " " << right.g << " " << right.b;

    auto wrong = std::make_shared<MeshData>(*quad);
    wrong->colors.pop_back();
    mr->mesh = wrong;
    draw();
    EXPECT_EQ(renderer->stats().meshesDrawn, 0);
}

TEST_F(RendererTest, ScrollingTheTextureOffsetMovesThePattern) {
    camera->object().setPosition({0.f, 3.f, 0.f});
    camera->object().setEulerAngles({90.f, 0.f, 0.f});  // looking straight down
    Object* strip = box({0.f, 0.f, 0.f}, glm::vec4(1.f), {4.f, 1.f, 4.f}, MeshKind::Plane);
    Material* m = strip->component<MeshRenderer>()->material();
    m->texture = "checker";
    m->setFloat("_Emission", 1.f);
    const Pixels before = draw();
    m->textureOffset = {0.125f, 0.f};  // one square of the checker
    const Pixels after = draw();
    EXPECT_GT(after.changedShare(before), 0.5f);
}

TEST_F(RendererTest, ParticlesFollowEmissionAndQualityAndFadeOut) {
    Object* smoke = engine.createObject("smoke");
    smoke->setPosition({0.f, 0.f, 6.f});
    auto* ps = smoke->addComponent<ParticleSystem>();
    ps->emissionRate = 200.f;
    ps->startLifetime = 1.f;
    ps->startColor = {0.9f, 0.9f, 0.9f, 0.8f};
    draw(90);  // past the first lifetime: as many die as are born
    const int full = renderer->stats().particles;
    EXPECT_GT(full, 120);
    EXPECT_LE(full, 260);
    quality->setLevel(0);
    draw(90);  // the old ones die, a quarter as many new ones come
    const int low = renderer->stats().particles;
    EXPECT_GT(low, 0);
    EXPECT_LT(low, full / 2);
    ps->stop();
    draw(120);
    EXPECT_EQ(renderer->stats().particles, 0);
}

// What the game puts on a car for the renderer: a dot on the minimap and a
// blob shadow under it (the renderer knows nothing more of cars).
Object* makeMarked(Engine& e, const std::string& name, glm::vec3 pos) {
    Object* o = e.createObject(name);
    o->setPosition(pos);
    o->addComponent<MapMarker>();
    auto* blob = o->addComponent<BlobShadow>();
    blob->centerM = {0.f, 0.02f, 0.f};
    blob->sizeM = {2.2f, 4.6f};
    return o;
}

TEST_F(RendererTest, GlossAddsTheSkysReflectionAndTheSunsHighlightAndChangesNothingElse) {
    // A grey slab tilted towards the camera, under the day sky.
    settings->skybox = "day";
    Object* slab =
        box({0.f, 0.f, 5.f}, {0.3f, 0.3f, 0.3f, 1.f}, {3.f, 0.2f, 3.f}, MeshKind::Custom);
    auto quad = std::make_shared<MeshData>();
    quad->vertices = {{-1.5f, -1.f, 0.f}, {1.5f, -1.f, 0.f}, {1.5f, 1.f, 0.f}, {-1.5f, 1.f, 0.f}};
    quad->normals.assign(4, glm::normalize(glm::vec3(0.f, 0.6f, -1.f)));
    quad->indices = {0, 1, 2, 0, 2, 3};
    auto* mr = slab->component<MeshRenderer>();
    mr->mesh = quad;
    slab->setLocalScale(glm::vec3(1.f));
    const glm::vec3 matte = draw().at(kW / 2, kH / 2);
    mr->material()->setFloat("_Glossiness", 1.f);
    const std::size_t components = engine.componentCount();
    const glm::vec3 glossy = draw().at(kW / 2, kH / 2);
    EXPECT_GT(glossy.b, matte.b + 0.03f);  // the blue sky in it
    EXPECT_EQ(engine.componentCount(), components);
    EXPECT_EQ(mr->material()->getFloat("_Glossiness"), 1.f);  // drawing reads, never writes
}

TEST_F(RendererTest, BlobShadowsDarkenTheGroundUnderWhatAsksForThem) {
    camera->object().setPosition({0.f, 6.f, -8.f});
    camera->object().setEulerAngles({35.f, 0.f, 0.f});
    box({0.f, 0.f, 0.f}, {0.8f, 0.8f, 0.8f, 1.f}, {40.f, 1.f, 40.f}, MeshKind::Plane);
    makeMarked(engine, "car", {0.f, 0.f, 0.f});
    quality->setLevel(0);
    const Pixels none = draw();
    EXPECT_EQ(renderer->stats().blobShadows, 0);
    quality->setLevel(1);
    const Pixels blob = draw();
    EXPECT_EQ(renderer->stats().blobShadows, 1);
    EXPECT_GT(blob.changedShare(none), 0.002f);
}

TEST_F(RendererTest, TheShadowMapDarkensTheGroundBesideARoof) {
    // Looking straight down from 20 m: +Z is up on screen.
    camera->object().setPosition({0.f, 20.f, 0.f});
    camera->object().setEulerAngles({90.f, 0.f, 0.f});
    Object* sun = engine.createObject("Sun");
    sun->setEulerAngles({60.f, 0.f, 0.f});  // down and towards +Z: shadows fall to +Z
    sun->addComponent<Light>();
    box({0.f, 0.f, 0.f}, {0.8f, 0.8f, 0.8f, 1.f}, {40.f, 1.f, 40.f}, MeshKind::Plane);
    box({0.f, 4.f, 0.f}, {1.f, 0.f, 0.f, 1.f}, {4.f, 0.2f, 4.f});
    // The ground at z = 3.2 m, past the roof's edge at 2 m, in its shadow.
    const int x = kW / 2, y = 43;
    quality->setLevel(0);
    const glm::vec3 open = draw().at(x, y);
    quality->setLevel(3);
    const glm::vec3 shaded = draw().at(x, y);
    EXPECT_LT(shaded.r, open.r * 0.8f);
    // Away from it the ground is as lit as without shadows.
    quality->setLevel(0);
    const glm::vec3 farOpen = draw().at(x + 50, 8);
    quality->setLevel(3);
    EXPECT_NEAR(draw().at(x + 50, 8).r, farOpen.r, 3.f / 255.f);
}

// Moves its object the same way every physics step (a car on a straight).
class StepMover : public Component {
  public:
    glm::vec3 stepM{0.f};
    void fixedUpdate() override { object().setPosition(object().position() + stepM); }
};

TEST_F(RendererTest, TheShadowMapDrawnAFrameAheadShowsWhatMovesWhereItIs) {
    camera->object().setPosition({0.f, 20.f, 0.f});
    camera->object().setEulerAngles({90.f, 0.f, 0.f});
    Object* sun = engine.createObject("Sun");
    sun->setEulerAngles({60.f, 30.f, 0.f});
    sun->addComponent<Light>();
    box({0.f, 0.f, 0.f}, {0.8f, 0.8f, 0.8f, 1.f}, {60.f, 1.f, 60.f}, MeshKind::Plane);
    // A car-sized box at 45 m/s across the view, a wheel-sized cylinder beside it.
    Object* car = box({-14.f, 1.5f, 0.f}, {1.f, 0.f, 0.f, 1.f}, {4.f, 1.f, 2.f});
    car->addComponent<StepMover>()->stepM = {0.9f, 0.f, 0.f};
    Object* wheel =
        box({-14.f, 0.6f, -2.f}, {0.f, 0.f, 1.f, 1.f}, {0.7f, 0.3f, 0.7f}, MeshKind::Cylinder);
    wheel->addComponent<StepMover>()->stepM = {0.9f, 0.f, 0.f};
    quality->setLevel(3);
    auto drawAgainExact = [&] {
        // The same moment, with a map drawn for it in it.
        renderer->exactShadows = true;
        renderer->onDrawEarly();
        renderer->onDraw();
        renderer->exactShadows = false;
        return Pixels{readPixelsTopDown(kW, kH)};
    };

    // The first frame has no map drawn before it; the second's was drawn
    // before anything was seen to move.
    engine.frame(1.f / 60.f);
    EXPECT_FALSE(renderer->stats().shadowAhead);
    engine.frame(1.f / 60.f);
    int ahead = 0;
    for (int i = 0; i < 20; ++i) {
        engine.frame(1.f / 60.f);
        ahead += renderer->stats().shadowAhead ? 1 : 0;
        EXPECT_EQ(renderer->stats().shadowPasses, renderer->stats().shadowAhead ? 1 : 2);
    }
    EXPECT_EQ(ahead, 20);
    const Pixels drawnAhead{readPixelsTopDown(kW, kH)};
    const Pixels exact = drawAgainExact();
    EXPECT_LT(drawnAhead.changedShare(exact, 8), 0.001f);
    // The car's shadow is in it: the ground beside the car darker than far off.
    quality->setLevel(0);
    const Pixels unshadowed = drawAgainExact();
    quality->setLevel(3);
    EXPECT_GT(drawnAhead.changedShare(unshadowed), 0.01f);

    // A caster not where it was foreseen (moved by a hand, not its steps),
    // and a screenshot asked for: those frames draw their own.
    car->setPosition(car->position() + glm::vec3(0.f, 0.f, 4.f));
    engine.frame(1.f / 60.f);
    EXPECT_FALSE(renderer->stats().shadowAhead);
    EXPECT_LT(Pixels{readPixelsTopDown(kW, kH)}.changedShare(drawAgainExact(), 8), 0.001f);
    engine.frame(1.f / 60.f);  // foreseen to leap again, as it did
    engine.frame(1.f / 60.f);
    EXPECT_TRUE(renderer->stats().shadowAhead);
    const fs::path shot = fs::temp_directory_path() / "nr_shadow_ahead_shot.png";
    window->requestScreenshot(shot.string());
    engine.frame(1.f / 60.f);
    EXPECT_FALSE(renderer->stats().shadowAhead);
    window->present();
    fs::remove(shot);
    // Every frame exact: no map drawn ahead.
    renderer->exactShadows = true;
    engine.frame(1.f / 60.f);
    EXPECT_FALSE(renderer->stats().shadowAhead);
    EXPECT_EQ(renderer->stats().shadowPasses, 1);
}

class MinimapTest : public RendererTest {
  protected:
    void SetUp() override {
        RendererTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        camera->object().setPosition({0.f, 500.f, 0.f});  // looking at empty sky
        Object* hud = engine.createObject("miniMap");
        map = hud->addComponent<MinimapWidget>();
        map->screenRect = {0.f, 0.f, 1.f, 1.f};  // the whole window: a circle of radius 60 px
        map->viewRadiusM = 120.f;
        player = makeMarked(engine, "Player", {0.f, 0.f, 0.f});
        makeMarked(engine, "Opponent", {0.f, 0.f, 60.f});
        map->setTarget(player);
        // A white road running north from 30 m behind to 100 m ahead, 8 m wide.
        auto road = std::make_shared<MeshData>();
        road->vertices = {
            {-4.f, 0.f, -30.f}, {-4.f, 0.f, 100.f}, {4.f, 0.f, 100.f}, {4.f, 0.f, -30.f}};
        road->indices = {0, 1, 2, 0, 2, 3};
        box({0.f, 0.f, 0.f}, glm::vec4(1.f), glm::vec3(1.f), MeshKind::Custom)
            ->component<MeshRenderer>()
            ->mesh = road;
    }
    static bool near(glm::vec3 c, glm::vec4 want) {
        return glm::length(c - glm::vec3(want)) < 0.08f;
    }
    MinimapWidget* map = nullptr;
    Object* player = nullptr;
};

TEST_F(MinimapTest, ThePlayerIsTheArrowInTheMiddleOpponentsAreDotsAhead) {
    const Pixels p = draw();
    EXPECT_TRUE(renderer->stats().minimap);
    EXPECT_TRUE(near(p.at(80, 60), map->playerColor));
    EXPECT_TRUE(near(p.at(80, 30), map->opponentColor));  // 60 m ahead: half way up
    EXPECT_FALSE(near(p.at(80, 90), map->opponentColor));
    EXPECT_GT(p.at(80, 15).r, 0.6f);  // the road ahead, drawn light
    EXPECT_LT(p.at(55, 20).r, 0.2f);  // beside it the dark map

    // Turned to face +X, the opponent (still to the north) is on the left.
    player->setEulerAngles({0.f, 90.f, 0.f});
    const Pixels turned = draw();
    EXPECT_TRUE(near(turned.at(50, 60), map->opponentColor));
    EXPECT_FALSE(near(turned.at(80, 30), map->opponentColor));
    EXPECT_GT(turned.at(35, 60).r, 0.6f);  // the road now runs to the left
    EXPECT_LT(turned.at(80, 15).r, 0.2f);

    // Without a target nothing is drawn.
    map->setTarget(nullptr);
    draw();
    EXPECT_FALSE(renderer->stats().minimap);
}

TEST_F(RendererTest, AScreenshotHasTheWindowsSizeAndTheDrawnFrame) {
    box({0.f, 0.f, 4.f}, {1.f, 0.f, 0.f, 1.f}, glm::vec3(1.5f));
    draw();
    const fs::path path =
        fs::temp_directory_path() / ("nr_render_shot_" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(window->saveScreenshot(path.string()));
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    const unsigned char* mid = px + (std::size_t(kH / 2) * kW + kW / 2) * 3;
    EXPECT_TRUE(reddish(glm::vec3(mid[0], mid[1], mid[2]) / 255.f));
    stbi_image_free(px);
    fs::remove(path);
}

// The boost colour filter on its own is drawn by the scene's shaders, without
// the offscreen frame; the picture is the one the filter pass makes. Exact
// to rounding for opaque meshes and the cleared background; where a
// see-through mesh lies over them the shaders blend colours already clamped,
// so a channel driven past full differs a little.
TEST_F(RendererTest, TheBoostColourFilterAloneMatchesTheFilterPass) {
    camera->clearColor = {0.2f, 0.3f, 0.5f, 1.f};
    box({-0.6f, 0.f, 4.f}, {0.9f, 0.2f, 0.1f, 1.f});
    box({0.6f, 0.2f, 5.f}, {0.1f, 0.8f, 0.3f, 1.f});
    auto* boost = camera->object().addComponent<ColorAdjustFilter>();
    boost->blend = 0.8f;
    auto* gray = camera->object().addComponent<GrayscaleFilter>();
    // Drawn by the shaders, then (with a grey too faint to see) through the pass.
    auto worstDifference = [&] {
        gray->setEnabled(false);
        const Pixels inScene = draw();
        EXPECT_FALSE(renderer->stats().filtered);
        gray->setEnabled(true);
        gray->blend = 1e-6f;
        const Pixels pass = draw();
        EXPECT_TRUE(renderer->stats().filtered);
        int worst = 0;
        for (std::size_t i = 0; i < pass.rgba.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(pass.rgba[i + c]) - int(inScene.rgba[i + c])));
        return worst;
    };
    EXPECT_LE(worstDifference(), 2);
    box({0.f, 0.f, 3.f}, {0.2f, 0.4f, 1.f, 0.5f}, {1.5f, 0.6f, 0.3f});  // see-through, over both
    EXPECT_LE(worstDifference(), 32);

    // And the filter does change the picture.
    gray->setEnabled(false);
    const Pixels boosted = draw();
    boost->setEnabled(false);
    EXPECT_GT(draw().changedShare(boosted, 6), 0.5f);
}

// Headlights: a spot light lights the ground inside its cone, falling off
// with distance, and nothing behind it or beside the cone; the lowest
// quality draws no spot lights.
TEST_F(RendererTest, ASpotLightLightsTheGroundInItsConeOnly) {
    // Looking straight down from 20 m: +Z is up on screen, +X to the right.
    camera->object().setPosition({0.f, 20.f, 0.f});
    camera->object().setEulerAngles({90.f, 0.f, 0.f});
    Object* sun = engine.createObject("Sun");  // a sun too faint to matter
    sun->setEulerAngles({60.f, 0.f, 0.f});
    sun->addComponent<Light>()->intensity = 0.001f;
    box({0.f, 0.f, 0.f}, {0.8f, 0.8f, 0.8f, 1.f}, {40.f, 1.f, 40.f}, MeshKind::Plane);
    const Pixels dark = draw();

    Object* lamp = engine.createObject("Lamp");
    lamp->setPosition({0.f, 1.f, -6.f});
    lamp->setEulerAngles({8.f, 0.f, 0.f});  // ahead along +Z, dipped at the ground
    auto* spot = lamp->addComponent<Light>();
    spot->type = Light::Type::Spot;
    spot->intensity = 3.f;
    spot->range = 30.f;
    spot->spotAngleDeg = 40.f;
    spot->innerSpotAngleDeg = 20.f;
    const Pixels lit = draw();
    // World (x, z) on the ground to pixels.
    auto px = [](float x, float z) {
        const float half = 20.f * std::tan(glm::radians(30.f));
        return glm::ivec2(int(kW / 2 + x / (half * float(kW) / float(kH)) * (kW / 2)),
                          int(kH / 2 - z / half * (kH / 2)));
    };
    const glm::ivec2 ahead = px(0.f, 2.f), far = px(0.f, 8.f), behind = px(0.f, -9.f),
                     beside = px(10.f, 0.f);
    EXPECT_GT(lit.at(ahead.x, ahead.y).r, dark.at(ahead.x, ahead.y).r + 0.15f) << "in the cone";
    EXPECT_GT(lit.at(ahead.x, ahead.y).r, lit.at(far.x, far.y).r) << "fading with distance";
    EXPECT_GT(lit.at(far.x, far.y).r, dark.at(far.x, far.y).r + 0.03f);
    EXPECT_NEAR(lit.at(behind.x, behind.y).r, dark.at(behind.x, behind.y).r, 2.f / 255.f);
    EXPECT_NEAR(lit.at(beside.x, beside.y).r, dark.at(beside.x, beside.y).r, 2.f / 255.f);
    quality->setLevel(0);
    const Pixels lowDark = [&] {
        spot->setEnabled(false);
        return draw();
    }();
    spot->setEnabled(true);
    EXPECT_LT(draw().changedShare(lowDark, 2), 0.001f) << "the lowest quality draws no spot light";
}

// Heat haze: at the top quality, with the settings asking for it, the ground
// just under the horizon wavers and the sky does not; lower qualities and a
// zero strength leave the picture as it is.
TEST_F(RendererTest, HeatShimmerWavesTheGroundUnderTheHorizonAtTheTopQualityOnly) {
    camera->object().setPosition({0.f, 1.5f, 0.f});  // level: the horizon across the middle
    camera->clearColor = {0.3f, 0.5f, 0.9f, 1.f};
    box({0.f, 0.f, 100.f}, {1.f, 1.f, 1.f, 1.f}, {60.f, 1.f, 200.f}, MeshKind::Plane)
        ->component<MeshRenderer>()
        ->material()
        ->texture = "checker";
    for (float x = -24.f; x <= 24.f; x += 3.f) box({x, 1.f, 40.f}, {0.9f, 0.1f, 0.1f, 1.f});
    auto frames = [&](int level, float strength) {
        quality->setLevel(level);
        settings->heatShimmer = strength;
        return draw(3);
    };
    const Pixels still = frames(3, 0.f);
    const Pixels hazy = frames(3, 1.f);
    EXPECT_TRUE(renderer->stats().filtered);
    int groundChanged = 0, skyChanged = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const glm::vec3 d = glm::abs(hazy.at(x, y) - still.at(x, y));
            if (std::max({d.r, d.g, d.b}) <= 8.f / 255.f) continue;
            (y < kH / 2 - 1 ? skyChanged : groundChanged)++;
        }
    EXPECT_GT(groundChanged, 40) << "the ground under the horizon wavers";
    EXPECT_EQ(skyChanged, 0) << "the sky stays still";
    const Pixels lower = frames(2, 0.f);
    EXPECT_LT(frames(2, 1.f).changedShare(lower, 2), 0.0001f) << "only at the top quality";
}

}  // namespace
}  // namespace nr
