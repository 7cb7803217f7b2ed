// The sky drawn from its bake against the sky worked out per pixel: the same
// picture (stars, sun, clouds, the horizon's silhouette) within a few levels,
// baked once while the sky holds still and never while it keeps changing.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "platform/render/renderer.h"
#include "platform/services/camera.h"
#include "platform/services/screen_filters.h"
#include "platform/window/screenshot.h"
#include "platform/window/window.h"

namespace nr {
namespace {

constexpr int kW = 320, kH = 180;

using Pixels = std::vector<std::uint8_t>;

// Mean difference per channel in levels of 255, and the share of pixels off
// by more than 48 levels in a channel.
struct Difference {
    double meanLevels = 0.0;
    double farOffShare = 0.0;
};

Difference compare(const Pixels& a, const Pixels& b) {
    Difference d;
    long sum = 0, farOff = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        bool off = false;
        for (int c = 0; c < 3; ++c) {
            const int e = std::abs(int(a[i + c]) - int(b[i + c]));
            sum += e;
            off = off || e > 48;
        }
        farOff += off ? 1 : 0;
    }
    const double pixels = double(a.size() / 4);
    d.meanLevels = double(sum) / (pixels * 3.0);
    d.farOffShare = double(farOff) / pixels;
    return d;
}

class SkyTest : public ::testing::Test {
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
        renderer = &engine.addSystem<Renderer>(engine, *window);
        ASSERT_TRUE(renderer->ready()) << renderer->error();
        camera = engine.createObject("Camera")->addComponent<Camera>();
        sun = engine.createObject("Sun")->addComponent<Light>();
        settings->skybox = "level";
        settings->useSkyParameters = true;
        settings->fog = true;
    }

    Pixels draw() {
        engine.frame(1.f / 60.f);
        return readPixelsTopDown(kW, kH);
    }
    // Points the camera at heading yawDeg (0: +z) and pitchDeg above the horizon.
    void look(float yawDeg, float pitchDeg, float fovDeg) {
        camera->fieldOfViewDeg = fovDeg;
        camera->object().setRotation(glm::angleAxis(glm::radians(yawDeg), glm::vec3(0, 1, 0)) *
                                     glm::angleAxis(glm::radians(-pitchDeg), glm::vec3(1, 0, 0)));
    }
    // The sun at heading yawDeg, elevationDeg above the horizon.
    void sunAt(float yawDeg, float elevationDeg) {
        const glm::quat q = glm::angleAxis(glm::radians(yawDeg), glm::vec3(0, 1, 0)) *
                            glm::angleAxis(glm::radians(elevationDeg), glm::vec3(1, 0, 0));
        sun->object().setRotation(q);  // shines along its forward: towards the sun is -forward
    }

    Engine engine;
    Window* window = nullptr;
    RenderSettings* settings = nullptr;
    Renderer* renderer = nullptr;
    Camera* camera = nullptr;
    Light* sun = nullptr;
};

SkyParameters daySky() {
    SkyParameters p;
    p.clouds = 0.6f;
    p.cloudColor = {0.97f, 0.97f, 1.f};
    p.silhouette = 1;  // peaks
    p.silhouetteColor = {0.55f, 0.6f, 0.7f};
    p.silhouetteHeight = 0.12f;
    return p;
}

SkyParameters nightSky() {
    SkyParameters p;
    p.zenith = {0.01f, 0.01f, 0.035f};
    p.horizon = {0.1f, 0.07f, 0.2f};
    p.ground = {0.03f, 0.03f, 0.05f};
    p.sunColor = {0.6f, 0.65f, 0.8f};
    p.sunSizeRad = 0.025f;
    p.stars = 0.9f;
    p.clouds = 0.3f;
    p.cloudColor = {0.12f, 0.1f, 0.2f};
    p.silhouette = 2;  // towers with lit windows
    p.silhouetteColor = {0.05f, 0.05f, 0.1f};
    p.silhouetteHeight = 0.09f;
    p.silhouetteLights = {1.f, 0.75f, 0.45f};
    return p;
}

SkyParameters desertSky() {
    SkyParameters p;
    p.zenith = {0.16f, 0.2f, 0.42f};
    p.horizon = {1.f, 0.58f, 0.32f};
    p.sunColor = {1.f, 0.7f, 0.4f};
    p.sunSizeRad = 0.05f;
    p.silhouette = 3;  // mesas
    p.silhouetteColor = {0.7f, 0.4f, 0.3f};
    p.silhouetteHeight = 0.045f;
    return p;
}

TEST_F(SkyTest, TheBakedSkyMatchesTheSkyWorkedOutPerPixel) {
    // Each sky from a few views: along the horizon (the silhouette's edge),
    // at the sun, up into the stars and clouds, and zoomed in ten times
    // (the map's texels magnified, where blur or blocks would show).
    const struct {
        const char* name;
        SkyParameters sky;
        float sunYaw, sunElevation;
        float yaw, pitch, fov;
    } cases[] = {
        {"day, horizon", daySky(), 30.f, 35.f, 10.f, 4.f, 60.f},
        {"day, at the sun", daySky(), 30.f, 25.f, 30.f, 25.f, 60.f},
        {"day, zoomed on the peaks", daySky(), 30.f, 35.f, 200.f, 2.f, 6.f},
        {"night, up", nightSky(), -60.f, 40.f, 120.f, 35.f, 70.f},
        {"night, towers", nightSky(), -60.f, 40.f, 80.f, 3.f, 60.f},
        {"night, zoomed on stars and windows", nightSky(), -60.f, 40.f, 45.f, 6.f, 8.f},
        {"desert, mesas at the sun", desertSky(), 100.f, 6.f, 100.f, 4.f, 60.f},
        {"desert, where the table's quarters meet", desertSky(), 100.f, 6.f, 225.f, 3.f, 20.f},
    };
    float unique = 0.f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's sky differs a little from the one before, so its first
        // frame is worked out per pixel; held still, the next frame bakes it
        // and draws from the bake.
        settings->skyParameters = c.sky;
        settings->skyParameters.zenith.x += (unique += 1e-3f);
        sunAt(c.sunYaw, c.sunElevation);
        look(c.yaw, c.pitch, c.fov);
        const Pixels perPixel = draw();
        ASSERT_FALSE(renderer->stats().skyFromBake);
        const Pixels baked = draw();
        ASSERT_TRUE(renderer->stats().skyFromBake);
        const Difference d = compare(perPixel, baked);
        EXPECT_LT(d.meanLevels, 1.0);
        EXPECT_LT(d.farOffShare, 0.002);
    }
}

TEST_F(SkyTest, TheSkyIsBakedOnceWhileItHoldsStillAndNotWhileItChanges) {
    settings->skyParameters = daySky();
    int bakes = 0, fromBake = 0;
    auto frames = [&](int n) {
        bakes = fromBake = 0;
        for (int i = 0; i < n; ++i) {
            draw();
            bakes += renderer->stats().skyBaked ? 1 : 0;
            fromBake += renderer->stats().skyFromBake ? 1 : 0;
        }
    };
    frames(10);
    EXPECT_EQ(bakes, 1);
    EXPECT_EQ(fromBake, 9);
    // Turning the camera or the boost filter needs no new bake.
    auto* adjust = camera->object().addComponent<ColorAdjustFilter>();
    adjust->blend = 0.5f;
    adjust->tint = {1.f, 0.6f, 0.4f};
    for (int i = 0; i < 5; ++i) {
        look(float(i) * 40.f, 10.f, 60.f);
        frames(1);
        EXPECT_EQ(bakes, 0);
        EXPECT_EQ(fromBake, 1);
    }
    // A sun that moves every frame: drawn per pixel, never baked.
    bakes = 0;
    for (int i = 0; i < 8; ++i) {
        sunAt(float(i) * 5.f, 30.f);
        draw();
        bakes += renderer->stats().skyBaked ? 1 : 0;
        EXPECT_FALSE(renderer->stats().skyFromBake);
    }
    EXPECT_EQ(bakes, 0);
    // Once it stops (its last place seen a frame ago), it is baked again.
    frames(3);
    EXPECT_EQ(bakes, 1);
    EXPECT_EQ(fromBake, 3);
    // A new level's sky: baked anew.
    settings->skyParameters = nightSky();
    frames(3);
    EXPECT_EQ(bakes, 1);
}

}  // namespace
}  // namespace nr
