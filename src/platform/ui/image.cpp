/*
 * Limits an image's fill and sizes its rectangle from the sprite registry.
 */
#include "image.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "rect_transform.h"
#include "sprite_registry.h"

namespace nr {

void Image::setFillAmount(float amount) {
    // NaN is caught first because clamp would pass it on.
    fillAmount_ = std::isnan(amount) ? 0.f : glm::clamp(amount, 0.f, 1.f);
}

bool Image::setNativeSize(const SpriteRegistry& sprites) {
    auto* rt = component<RectTransform>();
    if (!rt) {
        logWarn("image '" + object().path() + "' has no RectTransform to size");
        return false;
    }
    const auto size = sprites.size(sprite_);
    if (!size) {
        logWarn("image '" + object().path() + "': no size known for sprite '" + sprite_ + "'");
        return false;
    }
    // Joins the anchors so that sizeDelta is the whole size, not an addition to a stretched span.
    // It runs after both checks, so a failed call leaves the rectangle unchanged.
    rt->anchorMax = rt->anchorMin;
    rt->sizeDelta = *size;
    return true;
}

bool Image::setNativeSize() {
    if (auto* sprites = engine().system<SpriteRegistry>()) return setNativeSize(*sprites);
    logWarn("image '" + object().path() + "': no sprite registry to size it from");
    return false;
}

}  // namespace nr
