// Grids for short rays: triangles of static meshes per cell, static colliders
// per cell. See internal/ray_index.h.
#include "platform/physics/internal/ray_index.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btStridingMeshInterface.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/math.h"

namespace nr::physics_internal {

namespace {

// Mesh cells don't shrink below this edge length, however many triangles the mesh has.
constexpr float kMinMeshCellM = 2.f;
// 262,144 cells. The mesh grid enlarges its cells until it fits under this cap.
constexpr std::size_t kMaxMeshCells = std::size_t(1) << 18;
// Cell budget for each triangle. From 8,192 triangles on, 32 * 8,192 reaches kMaxMeshCells and the
// cap takes over.
constexpr std::size_t kMeshCellsPerTriangle = 32;
// A ray whose rectangle of cells is larger than this makes MeshRayGrid::cast() return false.
constexpr int kMaxMeshCellsPerRay = 64;
// Starting cell size of both the static and the mover grid; each doubles it until its cell count
// fits kMaxStaticCells.
constexpr float kStaticCellM = 8.f;
// 65,536 cells, for instance 256 by 256, which at 8 m cells is enough for an area just under 2,048
// m square.
constexpr std::size_t kMaxStaticCells = std::size_t(1) << 16;
// A static wider than this (the road, the walls, the ground) is looked at by
// every ray instead of being put into cells.
constexpr float kLargeStaticM = 32.f;
constexpr float kMoverPadM = 0.1f;

// Do the triangle (seen from above) and the rectangle share a point? Exact up
// to the rectangle's padding; a triangle seen edge on (a wall) is a segment.
bool overlaps2d(const btVector3 (&v)[3], float x0, float z0, float x1, float z1) {
    // Separating axis test on the normals of the three edges. The rectangle's own two axes are not
    // tested, so the caller must pass only rectangles within reach of the triangle's bounds, as
    // the cell range in the MeshRayGrid constructor does.
    for (int e = 0; e < 3; ++e) {
        const btVector3& a = v[e];
        const btVector3& b = v[(e + 1) % 3];
        // The edge direction turned by 90 degrees in the xz plane. It is not normalised, because
        // both shapes are projected on the same axis and only compared.
        const float nx = -(float(b.z()) - float(a.z())), nz = float(b.x()) - float(a.x());
        // A vertical edge is a single point from above and gives no axis. If all three edges are
        // like that, the function returns true and the cell is kept.
        if (nx == 0.f && nz == 0.f) continue;
        float tmin = std::numeric_limits<float>::max(), tmax = std::numeric_limits<float>::lowest();
        for (const btVector3& p : v) {
            const float t = nx * float(p.x()) + nz * float(p.z());
            tmin = std::min(tmin, t);
            tmax = std::max(tmax, t);
        }
        float rmin = std::numeric_limits<float>::max(), rmax = std::numeric_limits<float>::lowest();
        for (float x : {x0, x1})
            for (float z : {z0, z1}) {
                const float t = nx * x + nz * z;
                rmin = std::min(rmin, t);
                rmax = std::max(rmax, t);
            }
        // Strict comparisons: shapes that merely touch still count as overlapping, so a triangle
        // lying on a cell border is not lost.
        if (rmax < tmin || rmin > tmax) return false;
    }
    return true;
}

// A thousandth of the extent, ten times the 1e-4 that Bullet's edge test tolerates: a 10 m
// triangle is padded by 1 cm.
float edgePad(float extent) {
    return 1e-3f * extent;
}

// Reads the k-th index of a triangle, with base at its first one. Nothing is range checked here,
// and an int index can come back negative, so the constructor checks the result before using it.
template <class Index>
int readIndex(const unsigned char* base, int k) {
    return int(reinterpret_cast<const Index*>(base)[k]);
}

}  // namespace

// ---- cell lists -----------------------------------------------------------------

void CellLists::clear() {
    bx_ = 0;
    blocks_.clear();
    starts_.clear();
    items_.clear();
}

// Turns (cell, item) entries into two-level lists: blocks_ gives each block the offset of its
// start table, starts_ gives each cell its range, and items_ holds the item numbers. Only blocks
// with entries get a table, which keeps sparse grids small. Every entry must have ix < nx and iz <
// nz, or its key would land in a wrong block.
void CellLists::build(int nx, int nz, std::vector<Entry>& entries) {
    constexpr std::uint64_t kCells = std::uint64_t(kBlock) * kBlock;  // per block
    // Rounded up, so that a partly filled block at the far edge gets a slot too.
    bx_ = (nx + int(kBlock) - 1) / int(kBlock);
    const int bz = (nz + int(kBlock) - 1) / int(kBlock);
    auto key = [&](const Entry& e) {
        // Blocks are numbered row by row, and so are the cells within a block. The combined number
        // has to fit in 32 bits, since it shares a 64-bit key with the item.
        const std::uint64_t block =
            std::uint64_t(e.iz / kBlock) * std::uint64_t(bx_) + e.ix / kBlock;
        return block * kCells + (e.iz % kBlock) * kBlock + e.ix % kBlock;
    };
    // Block by block, cell by cell, rising numbers in each cell.
    std::vector<std::uint64_t> keyed(entries.size());
    // Cell number in the high half, item in the low half: one plain integer sort then orders by
    // cell first and by item second.
    for (std::size_t k = 0; k < entries.size(); ++k)
        keyed[k] = (key(entries[k]) << 32) | entries[k].item;
    std::sort(keyed.begin(), keyed.end());
    blocks_.assign(std::size_t(bx_) * std::size_t(bz), kEmptyBlock);
    items_.resize(keyed.size());
    std::size_t used = 0;
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        std::uint32_t& b = blocks_[std::size_t((keyed[k] >> 32) / kCells)];
        // The first entry met in a block claims the next table of kCells + 1 starts; later entries
        // of that block find it already set.
        if (b == kEmptyBlock) b = std::uint32_t(used++ * (kCells + 1));
        items_[k] = std::uint32_t(keyed[k] & 0xffffffffu);
    }
    // A cell starts at the first entry at or past it; the entry after a
    // block's last cell is where the next block begins.
    starts_.assign(used * (kCells + 1), 0u);
    // k runs once over all the sorted entries and is never reset. Skipped blocks have no entries,
    // so k already stands at the first entry of the next used block.
    std::size_t k = 0;
    for (std::size_t block = 0; block < blocks_.size(); ++block) {
        if (blocks_[block] == kEmptyBlock) continue;
        std::uint32_t* st = starts_.data() + blocks_[block];
        // The loop includes kCells itself to write the end of the last cell. A cell's items run
        // from st[local] up to st[local + 1]: starts of 5 and 8 mean items 5, 6 and 7, and equal
        // starts mean an empty cell.
        for (std::uint64_t local = 0; local <= kCells; ++local) {
            while (k < keyed.size() && (keyed[k] >> 32) < block * kCells + local) ++k;
            st[local] = std::uint32_t(k);
        }
    }
}

// ---- mesh grid ------------------------------------------------------------------

MeshRayGrid::MeshRayGrid(const btTriangleMeshShape& shape) {
    // The triangles as Bullet's own traversal hands them out: scaled vertices,
    // in index order.
    const btStridingMeshInterface& mesh = *shape.getMeshInterface();
    // Vertices are stored with the scaling applied but without any object transform, so the whole
    // grid lives in the shape's own space.
    const btVector3 scale = mesh.getScaling();
    for (int part = 0; part < mesh.getNumSubParts(); ++part) {
        const unsigned char* vertexBase = nullptr;
        const unsigned char* indexBase = nullptr;
        int vertexCount = 0, vertexStride = 0, indexStride = 0, faces = 0;
        PHY_ScalarType vertexType = PHY_FLOAT, indexType = PHY_INTEGER;
        // The buffers are read only between this lock and the unlock at the end of the part;
        // everything kept is copied into verts_ and triangles_.
        mesh.getLockedReadOnlyVertexIndexBase(&vertexBase, vertexCount, vertexType, vertexStride,
                                              &indexBase, indexStride, faces, indexType, part);
        // Indices count from zero in each part, while verts_ joins all parts. If earlier parts
        // left 100 vertices (300 numbers), index 5 of this part becomes corner 105.
        const std::size_t first = verts_.size() / 3;
        verts_.reserve(verts_.size() + 3 * std::size_t(std::max(vertexCount, 0)));
        for (int i = 0; i < vertexCount; ++i) {
            const unsigned char* vp = vertexBase + std::size_t(i) * std::size_t(vertexStride);
            // Double vertices are scaled in double and narrowed afterwards, so rounding happens
            // once at the end.
            if (vertexType == PHY_DOUBLE) {
                const double* d = reinterpret_cast<const double*>(vp);
                verts_.push_back(btScalar(d[0] * scale.getX()));
                verts_.push_back(btScalar(d[1] * scale.getY()));
                verts_.push_back(btScalar(d[2] * scale.getZ()));
            } else {
                const float* d = reinterpret_cast<const float*>(vp);
                verts_.push_back(d[0] * scale.getX());
                verts_.push_back(d[1] * scale.getY());
                verts_.push_back(d[2] * scale.getZ());
            }
        }
        for (int f = 0; f < faces; ++f) {
            const unsigned char* tri = indexBase + std::size_t(f) * std::size_t(indexStride);
            Triangle t;
            t.part = part;
            // The face number within the part, not the position in triangles_. The two drift apart
            // once a face is skipped, and the callback must receive Bullet's numbering.
            t.index = f;
            bool ok = true;
            btVector3 v[3];
            for (int j = 0; j < 3; ++j) {
                int vi = 0;
                if (indexType == PHY_SHORT)
                    vi = readIndex<unsigned short>(tri, j);
                else if (indexType == PHY_UCHAR)
                    vi = readIndex<unsigned char>(tri, j);
                else
                    vi = readIndex<int>(tri, j);
                // Checked before corner() reads verts_. A bad index drops this one triangle and
                // leaves the rest of the mesh usable.
                if (vi < 0 || vi >= vertexCount) {
                    ok = false;
                    break;
                }
                t.corner[j] = std::uint32_t(first + std::size_t(vi));
                v[j] = corner(t, j);
            }
            // A NaN or infinite corner would spoil the bounds of the whole grid and the cell
            // numbers computed from them.
            if (!ok || !finite(v[0]) || !finite(v[1]) || !finite(v[2])) continue;
            // extent is the longest side of the triangle's box; size is its largest absolute
            // coordinate, which governs float rounding.
            float extent = 0.f, size = 0.f;
            for (int a = 0; a < 3; ++a) {
                t.lo[a] = float(std::min({v[0][a], v[1][a], v[2][a]}));
                t.hi[a] = float(std::max({v[0][a], v[1][a], v[2][a]}));
                extent = std::max(extent, t.hi[a] - t.lo[a]);
                size = std::max({size, std::fabs(t.lo[a]), std::fabs(t.hi[a])});
            }
            // Bullet's edge test lets a hit lie up to about 1e-4 of the
            // triangle's size outside its edges, within its plane: pad by
            // more than that along the plane, and for rounding across it.
            btVector3 n = (v[1] - v[0]).cross(v[2] - v[0]);
            // Twice the triangle's area. Near zero there is no usable normal, so the triangle gets
            // the full padding on every axis.
            const btScalar nl = n.length();
            n = nl > btScalar(1e-12) ? n / nl : btVector3(0, 0, 0);
            for (int a = 0; a < 3; ++a) {
                // How far the axis lies within the triangle's plane: 1 when parallel to it, 0 when
                // perpendicular. The max keeps rounding in the normal from putting a negative
                // number under the root.
                const float along =
                    nl > btScalar(1e-12) ? std::sqrt(std::max(0.f, 1.f - float(n[a] * n[a]))) : 1.f;
                // For a level 10 m triangle with coordinates up to 100 m, x and z get 0.01 +
                // 0.0001 + 0.001 = 0.0111 m, and y only 0.0011 m.
                const float pad = edgePad(extent) * along + 1e-4f + 1e-5f * size;
                t.lo[a] -= pad;
                t.hi[a] += pad;
            }
            triangles_.push_back(t);
        }
        mesh.unLockReadOnlyVertexBase(part);
    }
    triangles_.shrink_to_fit();
    seen_.assign(triangles_.size(), 0u);
    // The grid's origin and cell size stay unset here; cast() tests for an empty triangle list
    // before it uses them.
    if (triangles_.empty()) return;

    float maxX = std::numeric_limits<float>::lowest(), maxZ = maxX;
    minX_ = minZ_ = std::numeric_limits<float>::max();
    for (const Triangle& t : triangles_) {
        minX_ = std::min(minX_, t.lo[0]);
        maxX = std::max(maxX, t.hi[0]);
        minZ_ = std::min(minZ_, t.lo[2]);
        maxZ = std::max(maxZ, t.hi[2]);
    }
    // Each side counts as at least 1 m, so a wall that is a thin line from above doesn't produce
    // an area near zero.
    const double area = std::max(1.0, double(maxX - minX_)) * std::max(1.0, double(maxZ - minZ_));
    const double cells = double(std::min(kMaxMeshCells, kMeshCellsPerTriangle * triangles_.size()));
    // Picks square cells that use up the budget. 1,000 triangles over 400 by 400 m give 32,000
    // cells of 5 square metres, so an edge of about 2.24 m.
    cell_ = std::max(kMinMeshCellM, float(std::sqrt(area / cells)));
    nx_ = std::max(1, int(std::floor((maxX - minX_) / cell_)) + 1);
    nz_ = std::max(1, int(std::floor((maxZ - minZ_) / cell_)) + 1);
    while (std::size_t(nx_) * std::size_t(nz_) > kMaxMeshCells) {  // rounding at the edges
        cell_ *= 1.1f;
        nx_ = std::max(1, int(std::floor((maxX - minX_) / cell_)) + 1);
        nz_ = std::max(1, int(std::floor((maxZ - minZ_) / cell_)) + 1);
    }
    // A triangle goes into every cell it overlaps, padded so that a ray
    // through a shared edge or a cell border finds it from either side.
    const float cellPad = 1e-3f * cell_ + 1e-3f;
    std::vector<CellLists::Entry> entries;
    // Cells refer to triangles by position, so triangles_ must keep its order from here on.
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
        const Triangle& t = triangles_[i];
        const btVector3 v[3] = {corner(t, 0), corner(t, 1), corner(t, 2)};
        // The padded bounds of the triangle, and as much again around each cell.
        const float x0 = t.lo[0], x1 = t.hi[0], z0 = t.lo[2], z1 = t.hi[2];
        const float pad = cellPad + std::max(x1 - x0, z1 - z0) * 1e-3f;
        // The padding reaches past the grid at its borders, where the floor gives -1; clamping
        // puts that share into the edge cell.
        const int ix0 = std::clamp(int(std::floor((x0 - pad - minX_) / cell_)), 0, nx_ - 1);
        const int ix1 = std::clamp(int(std::floor((x1 + pad - minX_) / cell_)), 0, nx_ - 1);
        const int iz0 = std::clamp(int(std::floor((z0 - pad - minZ_) / cell_)), 0, nz_ - 1);
        const int iz1 = std::clamp(int(std::floor((z1 + pad - minZ_) / cell_)), 0, nz_ - 1);
        // The box range alone would put a long diagonal triangle into many cells it never crosses;
        // overlaps2d() drops those.
        for (int iz = iz0; iz <= iz1; ++iz)
            for (int ix = ix0; ix <= ix1; ++ix) {
                const float cx = minX_ + float(ix) * cell_, cz = minZ_ + float(iz) * cell_;
                if (overlaps2d(v, cx - pad, cz - pad, cx + cell_ + pad, cz + cell_ + pad))
                    entries.push_back({std::uint32_t(ix), std::uint32_t(iz), std::uint32_t(i)});
            }
    }
    cells_.build(nx_, nz_, entries);
}

// Takes the ray in the shape's own space. True means the grid handled it, even if nothing was
// near; false means it declined. It declines before the first callback, so the caller can use
// another traversal without reporting a triangle twice.
bool MeshRayGrid::cast(const btVector3& from, const btVector3& to,
                       btTriangleCallback& callback) const {
    if (triangles_.empty()) return true;
    const float fx0 = (float(std::min(from.x(), to.x())) - minX_) / cell_;
    const float fx1 = (float(std::max(from.x(), to.x())) - minX_) / cell_;
    const float fz0 = (float(std::min(from.z(), to.z())) - minZ_) / cell_;
    const float fz1 = (float(std::max(from.z(), to.z())) - minZ_) / cell_;
    // One test for all four: a NaN or infinity in any of them makes the sum non-finite. It must
    // come before the conversions to int, which are undefined for such values.
    if (!std::isfinite(fx0 + fx1 + fz0 + fz1)) return false;
    if (fx1 < 0.f || fz1 < 0.f || fx0 >= float(nx_) || fz0 >= float(nz_))
        return true;  // beside the mesh
    // Limits are compared as floats first, so a far end well outside the grid is never converted
    // to int. For values of zero and up, the conversion equals floor.
    const int ix0 = fx0 < 0.f ? 0 : int(fx0), iz0 = fz0 < 0.f ? 0 : int(fz0);
    const int ix1 = fx1 >= float(nx_) ? nx_ - 1 : int(fx1),
              iz1 = fz1 >= float(nz_) ? nz_ - 1 : int(fz1);
    // Counts the ray's bounding rectangle, not the cells along its line. With 2 m cells, a ray
    // spanning 16 m in both x and z can cover 9 * 9 = 81 cells and is declined, while 16 m along x
    // alone covers about 9.
    if ((ix1 - ix0 + 1) * (iz1 - iz0 + 1) > kMaxMeshCellsPerRay) return false;
    float rlo[3], rhi[3];
    for (int a = 0; a < 3; ++a) {
        rlo[a] = float(std::min(from[a], to[a]));
        rhi[a] = float(std::max(from[a], to[a]));
    }
    btVector3 v[3];
    // A triangle is listed in each cell it overlaps; seen_ holds one mark per triangle so that it
    // is handed out once per ray.
    cells_.forEachOnce(ix0, ix1, iz0, iz1, seen_, stamp_, [&](std::uint32_t i) {
        const Triangle& t = triangles_[i];
        // The grid knows nothing of height, so this box test is what discards triangles above or
        // below the ray.
        if (t.hi[0] < rlo[0] || t.lo[0] > rhi[0] || t.hi[1] < rlo[1] || t.lo[1] > rhi[1] ||
            t.hi[2] < rlo[2] || t.lo[2] > rhi[2])
            return;
        v[0] = corner(t, 0);
        v[1] = corner(t, 1);
        v[2] = corner(t, 2);
        // Nothing here sorts triangles by distance or tests for a real hit; the callback has to do
        // the exact test and keep the closest.
        callback.processTriangle(v, t.part, t.index);
    });
    return true;
}

// ---- the index ------------------------------------------------------------------

const MeshRayGrid* RayIndex::gridFor(const btCollisionShape* shape) {
    // Built on first request and cached by the shape's address, so objects sharing a shape share
    // the grid. The cast below is unchecked: the caller must already know that this is a triangle
    // mesh shape, as rebuild() does.
    std::unique_ptr<MeshRayGrid>& g = meshes_[shape];
    if (!g) g = std::make_unique<MeshRayGrid>(*static_cast<const btTriangleMeshShape*>(shape));
    return g.get();
}

// Must be called before a shape's address can be reused, or the new shape would get the old grid.
// The index becomes dirty because entries may still point to the erased grid until the next
// rebuild().
void RayIndex::forget(const btCollisionShape* shape) {
    meshes_.erase(shape);
    dirty_ = true;
}

// Recomputes the box of every mover and then their grid. rebuild() leaves mover boxes unset, so
// this has to run before they are read.
void RayIndex::refreshMovers() const {
    moversStale_ = false;
    // From where the bodies are now, a little wider (Bullet's own bounds add a
    // contact margin).
    const btVector3 pad(kMoverPadM, kMoverPadM, kMoverPadM);
    for (Entry& e : movers_) {
        e.object->getCollisionShape()->getAabb(e.object->getWorldTransform(), e.lo, e.hi);
        e.lo -= pad;
        e.hi += pad;
    }
    buildMoverGrid();
}

void RayIndex::buildMoverGrid() const {
    // Set to true only on the last line. Each early return therefore leaves the plain walk over
    // all movers in force, whatever is left in the cell lists.
    moverGrid_ = false;
    if (movers_.size() < kMoversForGrid) return;
    float minX = std::numeric_limits<float>::max(), minZ = minX;
    float maxX = std::numeric_limits<float>::lowest(), maxZ = maxX;
    for (const Entry& e : movers_) {
        // A bound that is not finite meets every ray in the plain walk.
        if (!finite(e.lo) || !finite(e.hi)) return;
        minX = std::min(minX, float(e.lo.x()));
        minZ = std::min(minZ, float(e.lo.z()));
        maxX = std::max(maxX, float(e.hi.x()));
        maxZ = std::max(maxZ, float(e.hi.z()));
    }
    moverMinX_ = minX;
    moverMinZ_ = minZ;
    moverCell_ = kStaticCellM;
    auto size = [&] {
        moverNx_ = std::max(1, int(std::floor((maxX - minX) / moverCell_)) + 1);
        moverNz_ = std::max(1, int(std::floor((maxZ - minZ) / moverCell_)) + 1);
    };
    size();
    // Doubling cuts the count to about a quarter each time. Movers spread over 5,000 m square need
    // 626 * 626 cells at 8 m, 313 * 313 at 16 m, and fit with 157 * 157 at 32 m.
    while (std::size_t(moverNx_) * std::size_t(moverNz_) > kMaxStaticCells) {
        moverCell_ *= 2.f;
        size();
    }
    moverEntries_.clear();
    for (std::size_t i = 0; i < movers_.size(); ++i) {
        const Entry& e = movers_[i];
        const int ix0 =
            std::clamp(int(std::floor((float(e.lo.x()) - minX) / moverCell_)), 0, moverNx_ - 1);
        const int ix1 =
            std::clamp(int(std::floor((float(e.hi.x()) - minX) / moverCell_)), 0, moverNx_ - 1);
        const int iz0 =
            std::clamp(int(std::floor((float(e.lo.z()) - minZ) / moverCell_)), 0, moverNz_ - 1);
        const int iz1 =
            std::clamp(int(std::floor((float(e.hi.z()) - minZ) / moverCell_)), 0, moverNz_ - 1);
        // Limits the entries one wide body can add. Entries already collected are abandoned, and
        // the next build clears them.
        if ((ix1 - ix0 + 1) * (iz1 - iz0 + 1) > 64) return;  // too wide: the plain walk
        for (int iz = iz0; iz <= iz1; ++iz)
            for (int ix = ix0; ix <= ix1; ++ix)
                moverEntries_.push_back({std::uint32_t(ix), std::uint32_t(iz), std::uint32_t(i)});
    }
    moverCells_.build(moverNx_, moverNz_, moverEntries_);
    // Marks and stamp restart together, so a mark from an earlier build can't pass for one of a
    // later ray.
    moverSeen_.assign(movers_.size(), 0u);
    moverStamp_ = 0;
    moverGrid_ = true;
}

// Sorts the statics into large_ and small_, grids the small ones and lists the movers. Entries
// keep raw object pointers, so the objects must outlive them or be dropped by another rebuild.
// Mesh grids stay cached, so only shapes not seen before cost a grid build.
void RayIndex::rebuild(const std::vector<btCollisionObject*>& statics,
                       const std::vector<btCollisionObject*>& movers) {
    dirty_ = false;
    // Mover boxes are not computed here; the flag leaves that to refreshMovers().
    moversStale_ = true;
    large_.clear();
    small_.clear();
    movers_.clear();
    for (btCollisionObject* o : movers) {
        Entry e;
        e.object = o;
        e.moves = true;
        movers_.push_back(e);
    }
    float maxX = std::numeric_limits<float>::lowest(), maxZ = maxX;
    float minX = std::numeric_limits<float>::max(), minZ = minX;
    for (btCollisionObject* o : statics) {
        const btCollisionShape* shape = o->getCollisionShape();
        if (!shape) continue;
        Entry e;
        e.object = o;
        // As Bullet's broadphase sees it: the shape's box, widened by the
        // contact threshold.
        shape->getAabb(o->getWorldTransform(), e.lo, e.hi);
        const btVector3 margin(gContactBreakingThreshold, gContactBreakingThreshold,
                               gContactBreakingThreshold);
        e.lo -= margin;
        e.hi += margin;
        // This type check is what makes the cast in gridFor() valid.
        if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) e.mesh = gridFor(shape);
        const btTransform& t = o->getWorldTransform();
        // An exact comparison: only then do world coordinates equal the shape's own, and the
        // slightest offset or rotation counts as a transform.
        e.identity =
            t.getOrigin() == btVector3(0, 0, 0) && t.getBasis() == btMatrix3x3::getIdentity();
        // Only width in x and z counts, so a mast 50 m tall still goes into cells. Bounds that are
        // not finite must go this way, since they can't be turned into cell numbers.
        const bool big = !finite(e.lo) || !finite(e.hi) || e.hi.x() - e.lo.x() > kLargeStaticM ||
                         e.hi.z() - e.lo.z() > kLargeStaticM;
        if (big) {
            large_.push_back(e);
            continue;
        }
        small_.push_back(e);
        minX = std::min(minX, float(e.lo.x()));
        minZ = std::min(minZ, float(e.lo.z()));
        maxX = std::max(maxX, float(e.hi.x()));
        maxZ = std::max(maxZ, float(e.hi.z()));
    }
    seen_.assign(small_.size(), 0u);
    // Emptied before the early return, so that no cell list keeps numbers pointing into the
    // previous small_.
    nx_ = nz_ = 0;
    cells_.clear();
    if (small_.empty()) return;
    minX_ = minX;
    minZ_ = minZ;
    cell_ = kStaticCellM;
    auto size = [&] {
        nx_ = std::max(1, int(std::floor((maxX - minX_) / cell_)) + 1);
        nz_ = std::max(1, int(std::floor((maxZ - minZ_) / cell_)) + 1);
    };
    size();
    while (std::size_t(nx_) * std::size_t(nz_) > kMaxStaticCells) {
        cell_ *= 2.f;
        size();
    }
    std::vector<CellLists::Entry> entries;
    for (std::size_t i = 0; i < small_.size(); ++i) {
        const Entry& e = small_[i];
        const int ix0 = std::clamp(int(std::floor((float(e.lo.x()) - minX_) / cell_)), 0, nx_ - 1);
        const int ix1 = std::clamp(int(std::floor((float(e.hi.x()) - minX_) / cell_)), 0, nx_ - 1);
        const int iz0 = std::clamp(int(std::floor((float(e.lo.z()) - minZ_) / cell_)), 0, nz_ - 1);
        const int iz1 = std::clamp(int(std::floor((float(e.hi.z()) - minZ_) / cell_)), 0, nz_ - 1);
        // No limit per object is needed, unlike for movers: a box of at most 32 m meets about 5
        // cells a side at 8 m, so some 25 entries. Every cell under the box is used, without a
        // finer overlap test.
        for (int iz = iz0; iz <= iz1; ++iz)
            for (int ix = ix0; ix <= ix1; ++ix)
                entries.push_back({std::uint32_t(ix), std::uint32_t(iz), std::uint32_t(i)});
    }
    cells_.build(nx_, nz_, entries);
}

}  // namespace nr::physics_internal
