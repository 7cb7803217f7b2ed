// The interface rectangle of an object and the rectangle type the layout uses.
//
// Interface space has its origin at the lower-left corner and y pointing up,
// in canvas units (the canvas's reference resolution, see canvas.h). A
// rectangle is placed inside its parent's rectangle by two anchors (fractions
// of the parent, 0..1), a pivot (fraction of its own size), the position of
// the pivot relative to the anchors' reference point, and the size it has
// beyond the anchors' span:
//
//   anchor box    = parent.min + anchorMin * parent.size .. parent.min + anchorMax * parent.size
//   size          = anchor box size + sizeDelta
//   pivot point   = lerp(anchor box min, anchor box max, pivot) + anchoredPosition
//   rect.min      = pivot point - pivot * size
//
// So with equal anchors the element has the fixed size sizeDelta; with anchors
// (0,0)..(1,1) and sizeDelta 0 it fills its parent.
#pragma once

#include <glm/glm.hpp>

#include "platform/core/object.h"

namespace nr {

struct Rect {
    glm::vec2 min{0.f};
    glm::vec2 size{0.f};

    glm::vec2 max() const { return min + size; }
    glm::vec2 center() const { return min + size * 0.5f; }
    // Inclusive of the lower edges, exclusive of the upper ones, so two
    // rectangles that share an edge never both hold a point.
    bool contains(glm::vec2 p) const {
        return p.x >= min.x && p.y >= min.y && p.x < min.x + size.x && p.y < min.y + size.y;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class RectTransform : public Component {
  public:
    glm::vec2 anchorMin{0.5f};          // lower-left anchor, fraction of the parent (0..1)
    glm::vec2 anchorMax{0.5f};          // upper-right anchor, fraction of the parent (0..1)
    glm::vec2 pivot{0.5f};              // fraction of own size the position refers to
    glm::vec2 anchoredPosition{0.f};    // pivot offset from the anchors, canvas units
    glm::vec2 sizeDelta{100.f, 100.f};  // size beyond the anchor span, canvas units

    // The rectangle inside parentRect (both in the parent's space, before this
    // object's own scale).
    Rect rectIn(const Rect& parentRect) const;

    // Fill the parent exactly.
    void stretchToParent() {
        anchorMin = glm::vec2(0.f);
        anchorMax = glm::vec2(1.f);
        sizeDelta = glm::vec2(0.f);
        anchoredPosition = glm::vec2(0.f);
    }
};

}  // namespace nr
