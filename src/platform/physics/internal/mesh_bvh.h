// The bounding-volume tree and local bounds of a triangle mesh collider,
// built the way Bullet builds them (the same nodes, subtree headers and
// quantisation, bit for bit) but from the vertex and index arrays directly:
// the triangle bounds and centres are worked out once, not again on every
// level of the tree through the mesh interface.
#pragma once

#include <memory>

class btOptimizedBvh;
class btStridingMeshInterface;
class btVector3;

namespace nr {

// The bounds btTriangleMeshShape works out for the mesh when it has none made
// beforehand (the first vertex, in triangle order, that lies furthest along
// each axis). False for layouts this does not read (several parts, other
// index or vertex types, an index out of range, no triangles).
bool meshLocalAabb(btStridingMeshInterface& mesh, btVector3& aabbMin, btVector3& aabbMax);

// The quantised tree btOptimizedBvh::build(mesh, true, aabbMin, aabbMax)
// makes; null for anything this builder does not handle (the layouts above,
// more triangles than a node can number), which is then left to Bullet.
std::unique_ptr<btOptimizedBvh> buildMeshBvh(btStridingMeshInterface& mesh,
                                             const btVector3& aabbMin, const btVector3& aabbMax);

}  // namespace nr
