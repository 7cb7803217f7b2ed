// Small helpers that build interface objects in code: a rectangle at an
// anchor, a rectangle that fills its parent, a text, an image and a
// clickable button on such rectangles. Each returns what it made; the caller
// styles it further.
#pragma once

#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "platform/core/engine.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

namespace nr::ui {

// An object with a rectangle of the given size at one anchor point of its
// parent; pos is where its pivot sits relative to that point.
Object* element(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor, glm::vec2 pos,
                glm::vec2 size, glm::vec2 pivot = glm::vec2(0.5f));

// An object whose rectangle fills its parent's.
Object* fullScreen(Engine& e, Object* parent, const std::string& name);

// Adds a text of the given font size to an object.
Text* addText(Object* o, const std::string& text, float fontSize,
              TextAlignment align = TextAlignment::MiddleCenter);

// An element holding a text.
Text* textElement(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor,
                  glm::vec2 pos, glm::vec2 size, const std::string& text, float fontSize,
                  TextAlignment align = TextAlignment::MiddleCenter,
                  glm::vec2 pivot = glm::vec2(0.5f));

// An element holding an image of a sprite, tinted.
Image* imageElement(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor,
                    glm::vec2 pos, glm::vec2 size, const std::string& sprite,
                    glm::vec4 color = glm::vec4(1.f));

// An element holding an image of a sprite and a button that runs onClick.
Button* buttonElement(Engine& e, Object* parent, const std::string& name, glm::vec2 anchor,
                      glm::vec2 pos, glm::vec2 size, const std::string& sprite,
                      std::function<void()> onClick);

}  // namespace nr::ui
