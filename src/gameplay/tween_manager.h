// Entrance animation of an interface panel, button or picture: a slide of its
// anchored position, a scale and a fade, each switched on by a flag, played
// every time the object becomes active.
#pragma once

#include "platform/core/object.h"
#include "platform/services/ease.h"
#include "platform/ui/rect_transform.h"

namespace nitro {

class TweenManager : public nr::Component {
  public:
    bool isScale = false;
    float startScale = 2.f;
    float endScale = 0.f;
    bool isPosition = true;
    bool isX = false;
    float startX = 0.f;
    float endX = 0.f;
    bool isY = true;
    float startY = 0.f;
    float endY = 0.f;
    bool isFade = false;
    bool isChild = true;
    float startFadeVal = 1.f;
    float endFadeVal = 0.f;
    float duration = 1.f;  // seconds, every tween
    nr::Ease ease = nr::Ease::Linear;

    void onEnable() override;

  private:
    nr::Handle<nr::RectTransform> rect;
};

}  // namespace nitro
