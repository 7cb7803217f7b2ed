// Level components: the environment look (sky, fog, ambient light,
// post-processing, view distance on weaker devices), the scrolling boost
// strips on the track, and the lap guard's chain of wrong-way gates.
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "platform/core/object.h"
#include "platform/render/render_model.h"

namespace nitro {

class EnvironmentSetting : public nr::Component {
  public:
    bool isFog = false;
    bool isPostProcessing = false;
    float farClip = 2000.f;  // world units, before the device scaling
    glm::vec4 fogColor{0.f};
    glm::vec4 skyColor{0.f};
    glm::vec4 equatorColor{0.f};
    glm::vec4 groundColor{0.f};
    nr::MaterialRef skybox;

    void onEnable() override;

  private:
    // The view distance as the level wrote it, and what the scaling last
    // stored, so a re-activation scales the authored value again instead of
    // compounding; a farClip changed by hand since counts as newly authored.
    float authoredFarClip_ = 2000.f;
    float scaledFarClip_ = 0.f;
    bool scaled_ = false;
};

class Booster : public nr::Component {
  public:
    void onEnable() override;
    void update() override;

  private:
    nr::Handle<nr::MeshRenderer> meshRenderer;
};

class AntiCheat : public nr::Component {
  public:
    std::vector<nr::Handle<nr::Object>> gameColliders;  // gates, in track order
    static inline nr::Handle<AntiCheat> instance;

    void onEnable() override;
    void SetNextMilestone(bool isFalse);

    int mileStone() const { return currentMileStone; }

  private:
    int currentMileStone = -1;
};

}  // namespace nitro
