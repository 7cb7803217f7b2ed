// Where interface objects land on screen and in which order they draw.
//
// The drawing order is the order of the root canvases (ascending sort order,
// ties in scene order), then depth first in scene order inside each canvas:
// later objects draw over earlier ones. Only objects active in the hierarchy
// below an enabled canvas are on screen. The object's local scale (x, y)
// scales its rectangle and everything under it about its pivot; rotation is
// not applied to interface rectangles.
#pragma once

#include <functional>
#include <optional>

#include "canvas.h"
#include "platform/core/engine.h"
#include "rect_transform.h"

namespace nr {

// The outermost canvas above (or on) the object; null when it has none.
Canvas* rootCanvas(const Object& obj);

// The object's rectangle in its root canvas's space; nullopt when the object
// has no RectTransform or no canvas above it.
std::optional<Rect> canvasRect(const Object& obj, glm::vec2 screenSize);
// The same in screen pixels (min is the top-left corner).
std::optional<Rect> screenRect(const Object& obj, glm::vec2 screenSize);

// Root canvases that are on screen, in drawing order.
std::vector<Canvas*> canvasesInDrawOrder(const Engine& engine);
// Calls fn for every object on screen, in drawing order, with its root canvas.
void forEachInDrawOrder(const Engine& engine, const std::function<void(Object&, Canvas&)>& fn);

}  // namespace nr
