// Small shapes appended to one mesh with their own vertex colour, so the many
// little parts of a car (bumpers, grille, spoiler, the layers of a wheel) draw
// in one call with the material they share.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/render/render_model.h"

namespace nitro::look {

// A box of the given size, centred at c and turned by q.
void appendBox(nr::MeshData& m, glm::vec3 c, glm::vec3 size, glm::vec4 color,
               glm::quat q = glm::quat(1.f, 0.f, 0.f, 0.f));
// A ring in the plane x = x0 facing +x (facing = 1) or -x (-1), between radii
// r0 < r1 about the x axis; r0 = 0 is a disc.
void appendRingX(nr::MeshData& m, float x0, float r0, float r1, float facing, glm::vec4 color,
                 int segments = 16);
// A disc in the plane x = x0 of radius r about the x axis, facing +x
// (facing = 1) or -x, as a fan: one triangle a segment.
void appendDiscX(nr::MeshData& m, float x0, float r, float facing, glm::vec4 color,
                 int segments = 16);
// A tube along x from x0 to x1 of radius r, normals outwards.
void appendTubeX(nr::MeshData& m, float x0, float x1, float r, glm::vec4 color, int segments = 16);

}  // namespace nitro::look
