/*
 * Builds interface objects by creating an object under a parent, giving it a RectTransform and
 * then adding the widget components. The text, image and button helpers all place their rectangle
 * through element(), so a change there moves every one of them.
 */
#include "platform/ui/builder.h"

#include <utility>

#include "platform/ui/rect_transform.h"

namespace nr::ui {

Object* element(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor, glm::vec2 pos,
                glm::vec2 size, glm::vec2 pivot) {
    Object* o = e.createObject(name, parent);
    auto* rt = o->addComponent<RectTransform>();
    // Both anchors are the same point, so sizeDelta is the full size whatever the parent measures.
    // With anchor (0, 0), pos (10, 20), size (100, 50) and a centred pivot, the rectangle runs
    // from (-40, -5) to (60, 45).
    rt->anchorMin = rt->anchorMax = anchor;
    rt->pivot = pivot;
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    return o;
}

Object* fullScreen(Engine& e, Object* parent, const std::string& name) {
    Object* o = e.createObject(name, parent);
    o->addComponent<RectTransform>()->stretchToParent();
    return o;
}

Text* addText(Object* o, const std::string& text, float fontSize, TextAlignment align) {
    auto* t = o->addComponent<Text>(text);
    t->setFontSize(fontSize);
    t->alignment = align;
    return t;
}

Text* textElement(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor,
                  glm::vec2 pos, glm::vec2 size, const std::string& text, float fontSize,
                  TextAlignment align, glm::vec2 pivot) {
    return addText(element(e, parent, name, anchor, pos, size, pivot), text, fontSize, align);
}

Image* imageElement(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor,
                    glm::vec2 pos, glm::vec2 size, const std::string& sprite, glm::vec4 color) {
    // No pivot is passed, so pos places the centre of the image.
    auto* img = element(e, parent, name, anchor, pos, size)->addComponent<Image>(sprite);
    img->setColor(color);
    return img;
}

Button* buttonElement(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor,
                      glm::vec2 pos, glm::vec2 size, const std::string& sprite,
                      std::function<void()> onClick) {
    // Image and button share one object, and pos is again its centre.
    Object* o = element(e, parent, name, anchor, pos, size);
    o->addComponent<Image>(sprite);
    auto* b = o->addComponent<Button>();
    b->onClick.addListener(std::move(onClick));
    return b;
}

}  // namespace nr::ui
