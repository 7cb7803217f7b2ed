// A picture: a sprite by name, a tint colour, and for bars and gauges a fill
// amount with the way it fills.
#pragma once

#include <glm/glm.hpp>
#include <string>

#include "platform/core/object.h"

namespace nr {

class SpriteRegistry;

enum class ImageType { Simple, Sliced, Tiled, Filled };
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

class Image : public Component {
  public:
    Image() = default;
    explicit Image(std::string sprite) : sprite_(std::move(sprite)) {}

    const std::string& sprite() const { return sprite_; }
    void setSprite(std::string sprite) { sprite_ = std::move(sprite); }
    glm::vec4 color() const { return color_; }
    void setColor(glm::vec4 c) { color_ = c; }

    // 0..1; values outside are clamped, a NaN reads as 0.
    float fillAmount() const { return fillAmount_; }
    void setFillAmount(float amount);

    ImageType type = ImageType::Simple;  // Filled draws only fillAmount of the picture
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;         // edge or corner the fill grows from (left/bottom = 0)
    bool fillClockwise = true;  // radial fills
    bool preserveAspect = false;

    // Sizes the object's rectangle to the sprite's pixel size, anchors
    // collapsed to anchorMin. False (and logged) when the sprite's size is
    // unknown or the object has no RectTransform; nothing changes then.
    bool setNativeSize(const SpriteRegistry& sprites);
    // The same with the engine's SpriteRegistry system.
    bool setNativeSize();

  private:
    std::string sprite_;
    glm::vec4 color_{1.f};
    float fillAmount_ = 1.f;
};

}  // namespace nr
