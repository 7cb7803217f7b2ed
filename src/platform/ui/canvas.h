// A canvas: the root of a tree of interface objects. Its layout space has the
// reference resolution's proportions scaled to the screen, so an interface laid
// out for 1280x720 looks the same on any window size.
//
// Screen points (mouse, touches) are in pixels with the origin at the top-left
// corner and y pointing down; canvas points have the origin at the lower-left
// corner and y up (see rect_transform.h). A canvas below another canvas is
// laid out by its RectTransform like any element and draws with its parent; its
// own sort order is not used.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/object.h"
#include "rect_transform.h"

namespace nr {

class Canvas : public Component {
  public:
    glm::vec2 referenceResolution{1280.f, 720.f};  // canvas units the layout is written for
    // 0 scales by the width ratio, 1 by the height ratio, between them a blend
    // in log space (so a screen twice as wide and half as high keeps scale 1 at 0.5).
    float matchWidthOrHeight = 0.5f;
    int sortOrder = 0;  // root canvases draw in ascending sort order, ties in scene order

    // Screen pixels per canvas unit.
    float scaleFactor(glm::vec2 screenSize) const;
    // Size of the whole canvas in canvas units for this screen.
    glm::vec2 canvasSize(glm::vec2 screenSize) const;
    glm::vec2 screenToCanvas(glm::vec2 screenPoint, glm::vec2 screenSize) const;
    glm::vec2 canvasToScreen(glm::vec2 canvasPoint, glm::vec2 screenSize) const;
    // A canvas rectangle in screen pixels (min is the top-left corner).
    Rect canvasToScreen(const Rect& canvasRect, glm::vec2 screenSize) const;
};

}  // namespace nr
