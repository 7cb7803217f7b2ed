// A line drawing across its object's rectangle: a polyline of points given
// as fractions of the rectangle (0..1, x right, y down), open or closed. The
// level select draws each track's outline with it.
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "platform/core/object.h"

namespace nr {

class LinePicture : public Component {
  public:
    std::vector<glm::vec2> points;  // fractions of the rectangle, y down
    bool closed = true;
    glm::vec4 color{1.f};
    float widthPx = 3.f;  // line width in canvas units (scaled with the canvas)
};

}  // namespace nr
