// Partial pictures for filled images: the shape a fill amount leaves visible
// (a strip for the straight fills, a wedge for the radial ones), and cutting
// what was just drawn into a draw list down to that shape, so any picture,
// drawn by whatever code, fills the same way.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "platform/ui/image.h"

struct ImDrawList;

namespace nr {

using ConvexPolygon = std::vector<glm::vec2>;

// The part of the rectangle (screen pixels, y down) a radial fill shows, as
// convex pieces. Empty for amount 0; one piece covering the rectangle for 1.
std::vector<ConvexPolygon> radialFillPieces(glm::vec2 min, glm::vec2 max, FillMethod method,
                                            int origin, bool clockwise, float amount);

// The rectangle a horizontal or vertical fill shows.
void straightFillRect(glm::vec2 min, glm::vec2 max, FillMethod method, int origin, float amount,
                      glm::vec2& outMin, glm::vec2& outMax);

// Where a draw list stood before drawing a picture.
struct DrawMark {
    int vertices = 0;
    int indices = 0;
    int commands = 0;
    unsigned int vertexIndex = 0;
};
DrawMark markDrawList(const ImDrawList& drawList);

// Keeps only the parts of the triangles added since the mark that lie inside
// the pieces. False, leaving the triangles as they are, when the drawing
// started new draw commands (a clip rectangle of its own).
bool clipSinceMark(ImDrawList& drawList, const DrawMark& mark,
                   const std::vector<ConvexPolygon>& pieces);

}  // namespace nr
