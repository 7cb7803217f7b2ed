// The built-in shapes of MeshKind, unit sized and centred on the object:
//   Box       1 × 1 × 1
//   Sphere    diameter 1
//   Cylinder  diameter 1, height 1 along +Y (lay it on its side with a
//             rotation for a wheel)
//   Plane     1 × 1 in XZ at y = 0, facing +Y; u runs along +Z, v along +X
// The object's scale sizes them. Triangles wind so that the right-handed
// cross product of (b - a, c - a) points out of the surface.
#pragma once

#include "platform/render/render_model.h"

namespace nr {

// The geometry of a built-in kind (empty for None and Custom).
const MeshData& builtinMesh(MeshKind kind);

// Whether the shape is closed, so its inside faces never show.
bool builtinMeshIsClosed(MeshKind kind);

}  // namespace nr
