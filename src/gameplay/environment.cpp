// Environment look, boost strips and the lap guard's gate chain.
#include "environment.h"

#include "gameplay_controller.h"
#include "platform/services/camera.h"
#include "platform/services/screen_filters.h"

namespace nitro {

// ---- EnvironmentSetting ----------------------------------------------------------

void EnvironmentSetting::onEnable() {
    // Below kHighEndMemoryMb, fog and post-processing stay off whatever the level asks for, and
    // the view distance shrinks further down.
    const int memoryMb = engine().memoryMb();
    const bool lowEnd = memoryMb < kHighEndMemoryMb;

    nr::RenderSettings* rs = engine().system<nr::RenderSettings>();
    if (!rs) rs = &engine().addSystem<nr::RenderSettings>();
    // The sky is picked by the material's name, or by its texture when the name is empty; without
    // a material the setting is cleared.
    rs->skybox = skybox ? (skybox->name.empty() ? skybox->texture : skybox->name) : std::string();
    rs->fog = !lowEnd && isFog;
    rs->fogColor = fogColor;
    rs->ambientSkyColor = skyColor;
    rs->ambientEquatorColor = equatorColor;
    rs->ambientGroundColor = groundColor;

    GamePlayScript_Handler* gph = GamePlayScript_Handler::gph.get();
    if (gph)
        for (auto& effect : gph->postProcessingEffects)
            if (effect) effect->setEnabled(!lowEnd && isPostProcessing);

    // The factor is memory over 1024: at 512 MB an authored 2000 becomes 1000. On the next
    // activation farClip still equals scaledFarClip_, so 2000 is scaled again and gives 1000, not
    // 500.
    if (lowEnd) {
        if (!scaled_ || farClip != scaledFarClip_) authoredFarClip_ = farClip;
        farClip = authoredFarClip_ * (float(engine().memoryMb()) / 1024.f);
        scaledFarClip_ = farClip;
        scaled_ = true;
        if (gph) {
            if (gph->chaseCameraObject) gph->chaseCameraObject->farClip = farClip;
            if (gph->startingCamera) gph->startingCamera->farClip = farClip;
        }
    }
}

// ---- Booster ---------------------------------------------------------------------

void Booster::onEnable() {
    meshRenderer = component<nr::MeshRenderer>();
}

void Booster::update() {
    if (!meshRenderer) return;
    // The offset comes from the clock, not from a running sum, so frame rate has no effect: at 2 s
    // it is -10.
    if (nr::Material* m = meshRenderer->material())
        m->textureOffset = glm::vec2(float(-5.0 * time().time()), 0.f);
}

// ---- AntiCheat -------------------------------------------------------------------

void AntiCheat::onEnable() {
    // A chain activated again (its level shown again) is still the registered
    // one, not a second copy.
    if (!instance)
        instance = this;
    else if (instance.get() != this)
        object().setActive(false);
    SetNextMilestone(true);
}

// With isFalse true the gate at the current index is switched off before the next one comes on;
// with false it stays on. Index 0 is not switched off here, and from -1 the first call just shows
// gate 0. Past the last gate the counter still rises but no gate is touched.
void AntiCheat::SetNextMilestone(bool isFalse) {
    const int count = int(gameColliders.size());
    if (currentMileStone >= 1 && currentMileStone < count && gameColliders[currentMileStone])
        gameColliders[currentMileStone]->setActive(!isFalse);
    ++currentMileStone;
    if (currentMileStone < count && gameColliders[currentMileStone])
        gameColliders[currentMileStone]->setActive(true);
}

}  // namespace nitro
