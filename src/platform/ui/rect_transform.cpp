/*
 * Places a rectangle from its anchors: in a parent spanning x 0 to 200, the default values give x
 * 50 to 150.
 */
#include "rect_transform.h"

namespace nr {

Rect RectTransform::rectIn(const Rect& parent) const {
    const glm::vec2 boxMin = parent.min + anchorMin * parent.size;
    const glm::vec2 boxMax = parent.min + anchorMax * parent.size;
    const glm::vec2 size = (boxMax - boxMin) + sizeDelta;
    const glm::vec2 pivotPoint = boxMin + (boxMax - boxMin) * pivot + anchoredPosition;
    return Rect{pivotPoint - pivot * size, size};
}

}  // namespace nr
