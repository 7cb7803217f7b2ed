// Panel entrance tweens.
#include "tween_manager.h"

#include "base/game_services.h"
#include "platform/ui/image.h"

namespace nitro {

void TweenManager::onEnable() {
    rect = component<nr::RectTransform>();
    nr::TweenSystem& tw = tweens(engine());

    if (isPosition && rect) {
        nr::RectTransform* r = rect.get();
        glm::vec2 p = r->anchoredPosition;
        if (isX) p.x = startX;
        if (isY) p.y = startY;
        r->anchoredPosition = p;
        // The end is built from the position just set, so an axis that is switched off does not
        // move. With only isY on, a panel at (40, 10), startY -200 and endY 0 jumps to (40, -200)
        // and slides to (40, 0).
        glm::vec2 end = r->anchoredPosition;
        if (isX) end.x = endX;
        if (isY) end.y = endY;
        tw.to([r] { return r->anchoredPosition; }, [r](glm::vec2 v) { r->anchoredPosition = v; },
              end, duration)
            .ease(ease)
            .target(static_cast<nr::Component*>(r));
    }

    if (isScale) {
        object().setLocalScale(glm::vec3(startScale));
        tw.scaleTo(&object(), endScale, duration);
    }

    if (isFade) {
        // Only alpha is set to its start value; red, green and blue stay as the picture has them.
        auto fade = [&](nr::Image* img, nr::Ease curve) {
            glm::vec4 c = img->color();
            c.a = startFadeVal;
            img->setColor(c);
            tw.alphaTo([img] { return img->color(); }, [img](glm::vec4 v) { img->setColor(v); },
                       endFadeVal, duration)
                .ease(curve)
                .target(static_cast<nr::Component*>(img));
        };
        // The chosen ease shapes the child fades and the slide, while the object's own picture
        // fades on the default curve.
        if (nr::Image* own = component<nr::Image>()) fade(own, nr::kDefaultEase);
        if (isChild)
            for (nr::Image* img : object().componentsInChildren<nr::Image>()) fade(img, ease);
    }
}

}  // namespace nitro
