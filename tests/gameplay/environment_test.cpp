// Level environment, boost strips and the lap guard's gate chain.
#include <gtest/gtest.h>

#include "gameplay/environment.h"
#include "race_scene.h"

using gptest::Options;
using gptest::RaceScene;
using nitro::AntiCheat;
using nitro::EnvironmentSetting;

namespace {

// A race scene with the given device memory and one environment, filled in but not yet shown. The
// far clips 500, 700 and 800 all differ, so a test can tell whose distance a camera ended up with.
struct EnvScene {
    explicit EnvScene(int memoryMb) : scene({.memoryMb = memoryMb}) {
        nr::Engine& e = scene.engine;
        scene.gph->chaseCameraObject->farClip = 700.f;
        scene.gph->startingCamera->farClip = 800.f;
        envObject = e.createObject("Desert");
        // The object is switched off before the component is added, so that the settings take
        // effect only when a test activates it, with all fields already filled in.
        envObject->setActive(false);
        env = envObject->addComponent<EnvironmentSetting>();
        env->isFog = true;
        env->isPostProcessing = true;
        env->farClip = 500.f;
        env->fogColor = {0.9f, 0.8f, 0.6f, 1.f};
        env->skyColor = {0.1f, 0.2f, 0.3f, 1.f};
        env->equatorColor = {0.4f, 0.5f, 0.6f, 1.f};
        env->groundColor = {0.7f, 0.8f, 0.9f, 1.f};
        env->skybox = std::make_shared<nr::Material>();
        env->skybox->name = "dusk";
    }
    nr::RenderSettings& rs() { return *scene.engine.system<nr::RenderSettings>(); }
    RaceScene scene;
    nr::Object* envObject = nullptr;
    EnvironmentSetting* env = nullptr;
};

}  // namespace

TEST(Environment, HighEndDevicesGetFogAndPostProcessingAndKeepTheirViewDistance) {
    // 3072 MB is the lowest memory that counts as high-end; the weak-device test uses 3071, one
    // below it.
    EnvScene s(3072);
    s.envObject->setActive(true);
    EXPECT_TRUE(s.rs().fog);
    EXPECT_EQ(s.rs().skybox, "dusk");
    EXPECT_EQ(s.rs().fogColor, s.env->fogColor);
    EXPECT_EQ(s.rs().ambientSkyColor, s.env->skyColor);
    EXPECT_EQ(s.rs().ambientEquatorColor, s.env->equatorColor);
    EXPECT_EQ(s.rs().ambientGroundColor, s.env->groundColor);
    EXPECT_TRUE(s.scene.gph->postProcessingEffects[0]->enabled());
    // The environment's own 500 does not reach the cameras on a high-end device: both keep the
    // distance they had before.
    EXPECT_FLOAT_EQ(s.scene.gph->chaseCameraObject->farClip, 700.f);
    EXPECT_FLOAT_EQ(s.scene.gph->startingCamera->farClip, 800.f);
    EXPECT_FLOAT_EQ(s.env->farClip, 500.f);
}

TEST(Environment, WeakDevicesLoseFogAndEffectsAndScaleTheViewDistanceOnce) {
    EnvScene s(3071);
    s.envObject->setActive(true);
    EXPECT_FALSE(s.rs().fog);
    // The fog colour is applied even though the fog itself stays off.
    EXPECT_EQ(s.rs().fogColor, s.env->fogColor);
    EXPECT_FALSE(s.scene.gph->postProcessingEffects[0]->enabled());
    // The authored 500 is multiplied by the memory in gigabytes: 500 * 3071 / 1024 is about
    // 1499.5, and both cameras take that value.
    const float scaled = 500.f * 3071.f / 1024.f;
    EXPECT_FLOAT_EQ(s.env->farClip, scaled);
    EXPECT_FLOAT_EQ(s.scene.gph->chaseCameraObject->farClip, scaled);
    EXPECT_FLOAT_EQ(s.scene.gph->startingCamera->farClip, scaled);

    // Shown again, it scales the authored distance again rather than its own product.
    s.envObject->setActive(false);
    // Scaling the stored product a second time would give about 4497 instead of 1499.5.
    s.envObject->setActive(true);
    EXPECT_FLOAT_EQ(s.env->farClip, scaled);
    EXPECT_FLOAT_EQ(s.scene.gph->chaseCameraObject->farClip, scaled);

    // A distance set anew counts as authored.
    s.envObject->setActive(false);
    // 1024 differs from the last scaled value, so it is taken as a new authored distance, and 1024
    // * 3071 / 1024 gives exactly 3071.
    s.env->farClip = 1024.f;
    s.envObject->setActive(true);
    EXPECT_FLOAT_EQ(s.env->farClip, 3071.f);
}

TEST(Environment, ScalingFollowsTheMemoryInGigabytes) {
    // The factor is not limited to whole gigabytes or to growth: 512 MB halves the distance to
    // 250.
    for (auto [mb, factor] : {std::pair{1024, 1.f}, std::pair{2048, 2.f}, std::pair{512, 0.5f}}) {
        EnvScene s(mb);
        s.envObject->setActive(true);
        EXPECT_FLOAT_EQ(s.env->farClip, 500.f * factor) << mb;
    }
}

TEST(Booster, TheTextureSlidesFiveWidthsPerScaledSecond) {
    nr::Engine e;
    nr::Object* strip = e.createObject("boost");
    auto* mr = strip->addComponent<nr::MeshRenderer>();
    mr->materials.push_back(std::make_shared<nr::Material>());
    strip->addComponent<nitro::Booster>();
    // Sixty frames of 1/60 s add up to one second, in which the offset moves from 0 to -5 along x.
    for (int i = 0; i < 60; ++i) e.frame(1.f / 60.f);
    EXPECT_NEAR(mr->material()->textureOffset.x, -5.f, 1e-3f);
    EXPECT_FLOAT_EQ(mr->material()->textureOffset.y, 0.f);
    // At this scale the two seconds that follow move the texture by only 2 * 0.00001 * 5 = 0.0001,
    // well within the tolerance, so the strip looks frozen.
    e.time().setTimeScale(0.00001f);
    const float held = mr->material()->textureOffset.x;
    for (int i = 0; i < 120; ++i) e.frame(1.f / 60.f);
    EXPECT_NEAR(mr->material()->textureOffset.x, held, 1e-3f);
}

namespace {

// A guard with its gates as children, all switched off and the root inactive, so that activating
// the root is what starts the chain. on() reads a gate's own switch, which can be on even while
// the root is hidden.
struct Chain {
    explicit Chain(nr::Engine& e, const char* name, int gates) {
        root = e.createObject(name);
        root->setActive(false);
        guard = root->addComponent<AntiCheat>();
        for (int i = 0; i < gates; ++i) {
            nr::Object* g = e.createObject(std::string(name) + "_gate" + std::to_string(i), root);
            g->setActive(false);
            guard->gameColliders.push_back(g);
        }
    }
    bool on(int i) const { return guard->gameColliders[i]->activeSelf(); }
    nr::Object* root;
    AntiCheat* guard;
};

}  // namespace

TEST(AntiCheat, TheChainSwitchesGatesOnOneAfterAnother) {
    nr::Engine e;
    Chain c(e, "Guard", 6);
    c.root->setActive(true);
    EXPECT_EQ(AntiCheat::instance.get(), c.guard);
    EXPECT_TRUE(c.on(0));
    EXPECT_FALSE(c.on(1));
    // Each call moves the milestone on by one and switches on the gate with that number. The
    // argument decides about the gate left behind: false leaves it on, true switches it off.
    c.guard->SetNextMilestone(false);  // the player's finish
    EXPECT_TRUE(c.on(0));
    EXPECT_TRUE(c.on(1));
    c.guard->SetNextMilestone(true);
    EXPECT_FALSE(c.on(1));
    EXPECT_TRUE(c.on(2));
    c.guard->SetNextMilestone(false);  // at gate 2: stays on, gate 3 on
    EXPECT_TRUE(c.on(2));
    EXPECT_TRUE(c.on(3));
    c.guard->SetNextMilestone(true);
    c.guard->SetNextMilestone(true);
    EXPECT_TRUE(c.on(5));
    EXPECT_EQ(c.guard->mileStone(), 5);
    // The counter was 5, the last index of six gates. It goes to 6, which matches no gate, and
    // gate 5 stays as it was.
    c.guard->SetNextMilestone(false);  // past the last gate: it only counts
    EXPECT_TRUE(c.on(5));
    EXPECT_EQ(c.guard->mileStone(), 6);
}

TEST(AntiCheat, ASecondChainHidesItselfButStillSwitchesOnItsFirstGate) {
    nr::Engine e;
    Chain first(e, "First", 3);
    first.root->setActive(true);
    Chain second(e, "Second", 3);
    // The first guard is still alive and keeps the instance handle, so the second one switches off
    // its own root.
    second.root->setActive(true);
    EXPECT_EQ(AntiCheat::instance.get(), first.guard);
    EXPECT_FALSE(second.root->activeSelf());
    EXPECT_TRUE(second.guard->gameColliders[0]->activeSelf());
    EXPECT_EQ(second.guard->mileStone(), 0);
}

TEST(AntiCheat, AnEmptyChainOnlyCounts) {
    nr::Engine e;
    Chain c(e, "Empty", 0);
    c.root->setActive(true);
    // With no gates there is nothing to switch, yet the milestone goes from 0 to 1 as usual.
    c.guard->SetNextMilestone(false);
    EXPECT_EQ(c.guard->mileStone(), 1);
}
