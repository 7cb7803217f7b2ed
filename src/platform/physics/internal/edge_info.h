// Seam data of a triangle mesh collider (which edges are shared, at what
// angle), filled the way Bullet's own generator fills it but without a tree
// query per triangle: triangles that share an edge are found by sorting
// vertex pairs, and each pair's angle is worked out as Bullet works it out.
#pragma once

class btBvhTriangleMeshShape;
struct btTriangleInfoMap;

namespace nr {

// Fills `map` for `shape` (which must have no map yet) and sets it on the
// shape, entry for entry what btGenerateInternalEdgeInfo gives. Meshes whose
// seams our search cannot answer alike (distinct vertices closer than the
// map's vertex threshold, an edge shared by more than two triangles, several
// parts) go to Bullet's generator instead.
void generateEdgeInfo(btBvhTriangleMeshShape& shape, btTriangleInfoMap& map);

// True when the last call took the fast path (for tests and benchmarks).
bool lastEdgeInfoWasFast();

}  // namespace nr
