// Short rays without Bullet's broadphase. Not for use outside src/platform/physics.
//
// Every wheel of every car casts a short ray each physics step, and so do the
// computer drivers' probes. Through Bullet, each such ray walks the broadphase
// tree (full of trigger volumes the ray ignores) and then the bounding tree of
// every track mesh whose box it crosses, which is all of them. Here a static
// mesh is cut into a flat grid of cells seen from above, each listing the
// triangles over it, and the other static colliders sit in a coarse grid of
// their own; a short ray looks only at the cells under it. Triangles and
// shapes are still tested by Bullet's own code, so a ray hits exactly what it
// hit before.
#pragma once

#include <LinearMath/btVector3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class btTriangleMeshShape;
class btCollisionObject;
class btCollisionShape;
class btTriangleCallback;

namespace nr::physics_internal {

// Numbers (triangles, colliders) listed per cell of an nx by nz grid. Cells
// are stored in square blocks; a block with nothing in it costs one word, so
// a long track over wide open ground costs little more than its road.
class CellLists {
  public:
    // One (cell x, cell z, number) entry per listing; sorted here. Within a
    // cell the numbers come out rising.
    struct Entry {
        std::uint32_t ix, iz, item;
    };
    void build(int nx, int nz, std::vector<Entry>& entries);
    void clear();

    // The numbers listed in cell (ix, iz), which must lie in the grid.
    const std::uint32_t* begin(int ix, int iz, const std::uint32_t*& end) const {
        const unsigned ux = unsigned(ix), uz = unsigned(iz);
        const std::uint32_t block =
            blocks_[std::size_t(uz / kBlock) * std::size_t(bx_) + std::size_t(ux / kBlock)];
        if (block == kEmptyBlock) {
            end = items_.data();
            return end;
        }
        const std::uint32_t* st = starts_.data() + block + (uz % kBlock) * kBlock + (ux % kBlock);
        end = items_.data() + st[1];
        return items_.data() + st[0];
    }

    // Calls f(number) once for each number listed in the cells ix0..ix1 by
    // iz0..iz1 (inside the grid), however many of them list it; seen (one
    // entry per number) and stamp keep track across the cells.
    template <class F>
    void forEachOnce(int ix0, int ix1, int iz0, int iz1, std::vector<std::uint32_t>& seen,
                     std::uint32_t& stamp, F&& f) const {
        const bool one = ix0 == ix1 && iz0 == iz1;  // nothing listed twice
        if (!one && ++stamp == 0) {
            std::fill(seen.begin(), seen.end(), 0u);
            stamp = 1;
        }
        for (int iz = iz0; iz <= iz1; ++iz)
            for (int ix = ix0; ix <= ix1; ++ix) {
                const std::uint32_t* end = nullptr;
                for (const std::uint32_t* k = begin(ix, iz, end); k != end; ++k) {
                    if (!one) {
                        if (seen[*k] == stamp) continue;
                        seen[*k] = stamp;
                    }
                    f(*k);
                }
            }
    }

  private:
    static constexpr unsigned kBlock = 8;
    static constexpr std::uint32_t kEmptyBlock = ~std::uint32_t(0);
    int bx_ = 0;  // blocks across x
    // Per block: kEmptyBlock, or where its kBlock * kBlock cell starts (into
    // items_) begin in starts_, followed by the end of its last cell.
    std::vector<std::uint32_t> blocks_;
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> items_;
};

// The triangles of one mesh shape in its own frame, binned into square cells
// over x and z.
class MeshRayGrid {
  public:
    explicit MeshRayGrid(const btTriangleMeshShape& shape);

    // Hands every triangle that may meet the segment from..to to the callback
    // as Bullet would (vertices in the shape's frame, part and index); the
    // callback holds the ray itself, which may run further. False, having
    // done nothing, when the segment spans too many cells to be worth it.
    bool cast(const btVector3& from, const btVector3& to, btTriangleCallback& callback) const;

    std::size_t triangleCount() const { return triangles_.size(); }
    float cellSizeM() const { return cell_; }

  private:
    // A triangle's padded bounds (for a cheap miss before Bullet's test) and
    // its corners, as numbers into verts_.
    struct Triangle {
        float lo[3], hi[3];
        std::uint32_t corner[3];
        int part = 0;
        int index = 0;
    };
    std::vector<btScalar> verts_;  // x, y, z of every vertex of every part, scaled
    std::vector<Triangle> triangles_;
    float cell_ = 2.f;
    float minX_ = 0.f, minZ_ = 0.f;
    int nx_ = 0, nz_ = 0;
    CellLists cells_;
    mutable std::vector<std::uint32_t> seen_;  // per triangle: the last cast that tested it
    mutable std::uint32_t stamp_ = 0;

    btVector3 corner(const Triangle& t, int j) const {
        const btScalar* p = verts_.data() + 3 * std::size_t(t.corner[j]);
        return btVector3(p[0], p[1], p[2]);
    }
};

// What a ray can meet: static colliders in a coarse grid (big ones, like the
// road, in a list of their own), and the moving ones, looked at one by one.
class RayIndex {
  public:
    struct Entry {
        btCollisionObject* object = nullptr;
        const MeshRayGrid* mesh = nullptr;  // for a static triangle mesh
        // Bounds: a static's as it was placed at the last rebuild, a mover's
        // as it stood at the last refresh (padded).
        btVector3 lo{0, 0, 0}, hi{0, 0, 0};
        bool moves = false;
        bool identity = false;  // a static placed at the origin, unturned
    };

    // Rays longer than this go through Bullet's broadphase.
    static constexpr float kMaxLengthM = 12.f;

    bool dirty() const { return dirty_; }
    void markDirty() { dirty_ = true; }
    // The movers may have moved (a step, a teleport): their bounds are taken
    // afresh at the next ray.
    void markMoversStale() { moversStale_ = true; }
    // statics: standalone colliders no body moves; movers: bodies and the
    // colliders riding on them. Mesh grids are kept per shape across rebuilds.
    void rebuild(const std::vector<btCollisionObject*>& statics,
                 const std::vector<btCollisionObject*>& movers);
    // Drops the grid of a mesh shape about to leave the world (its memory may
    // come back as another shape).
    void forget(const btCollisionShape* shape);

    // Calls f(entry) once for every static and every mover whose bounds the
    // segment's box touches (the segment itself may still miss them), but
    // never for the mover `skip`. False when the segment spans too many
    // cells; nothing has been called then.
    template <class F>
    bool forEach(const btVector3& lo, const btVector3& hi, const btCollisionObject* skip,
                 F&& f) const;

  private:
    const MeshRayGrid* gridFor(const btCollisionShape* shape);
    void refreshMovers() const;
    static bool overlaps(const Entry& e, const btVector3& lo, const btVector3& hi) {
        return !(e.hi.x() < lo.x() || e.lo.x() > hi.x() || e.hi.y() < lo.y() || e.lo.y() > hi.y() ||
                 e.hi.z() < lo.z() || e.lo.z() > hi.z());
    }

    bool dirty_ = true;
    mutable bool moversStale_ = true;
    std::vector<Entry> large_, small_;
    mutable std::vector<Entry> movers_;
    float cell_ = 8.f;
    float minX_ = 0.f, minZ_ = 0.f;
    int nx_ = 0, nz_ = 0;
    CellLists cells_;  // of small_
    mutable std::vector<std::uint32_t> seen_;
    mutable std::uint32_t stamp_ = 0;
    // Looked up by shape only, never walked in an order that matters.
    std::map<const btCollisionShape*, std::unique_ptr<MeshRayGrid>> meshes_;

    // A crowd of movers sits in a grid of its own, made afresh with their
    // bounds, so that a ray looks only at the movers near it, still in their
    // order; a few movers (or any with bounds too wide or not finite) are
    // looked at one by one.
    static constexpr std::size_t kMoversForGrid = 16;
    void buildMoverGrid() const;
    mutable bool moverGrid_ = false;
    mutable float moverCell_ = 8.f, moverMinX_ = 0.f, moverMinZ_ = 0.f;
    mutable int moverNx_ = 0, moverNz_ = 0;
    mutable CellLists moverCells_;
    mutable std::vector<CellLists::Entry> moverEntries_;
    mutable std::vector<std::uint32_t> moverSeen_, moverFound_;
    mutable std::uint32_t moverStamp_ = 0;
};

template <class F>
bool RayIndex::forEach(const btVector3& lo, const btVector3& hi, const btCollisionObject* skip,
                       F&& f) const {
    int ix0 = 0, ix1 = -1, iz0 = 0, iz1 = -1;
    if (nx_ > 0 && nz_ > 0) {
        const float fx0 = (float(lo.x()) - minX_) / cell_, fx1 = (float(hi.x()) - minX_) / cell_;
        const float fz0 = (float(lo.z()) - minZ_) / cell_, fz1 = (float(hi.z()) - minZ_) / cell_;
        if (!(fx1 - fx0 < 8.f) || !(fz1 - fz0 < 8.f)) return false;
        if (fx1 >= 0.f && fz1 >= 0.f && fx0 < float(nx_) && fz0 < float(nz_)) {
            ix0 = fx0 < 0.f ? 0 : int(fx0);
            iz0 = fz0 < 0.f ? 0 : int(fz0);
            ix1 = fx1 >= float(nx_) ? nx_ - 1 : int(fx1);
            iz1 = fz1 >= float(nz_) ? nz_ - 1 : int(fz1);
        }
    }
    for (const Entry& e : large_)
        if (overlaps(e, lo, hi)) f(e);
    if (ix1 >= ix0 && iz1 >= iz0)
        cells_.forEachOnce(ix0, ix1, iz0, iz1, seen_, stamp_, [&](std::uint32_t i) {
            if (overlaps(small_[i], lo, hi)) f(small_[i]);
        });
    if (moversStale_) refreshMovers();
    if (moverGrid_) {
        const float fx0 = (float(lo.x()) - moverMinX_) / moverCell_,
                    fx1 = (float(hi.x()) - moverMinX_) / moverCell_;
        const float fz0 = (float(lo.z()) - moverMinZ_) / moverCell_,
                    fz1 = (float(hi.z()) - moverMinZ_) / moverCell_;
        if (fx1 - fx0 < 8.f && fz1 - fz0 < 8.f) {
            if (fx1 < 0.f || fz1 < 0.f || fx0 >= float(moverNx_) || fz0 >= float(moverNz_))
                return true;  // beside every mover
            const int mx0 = fx0 < 0.f ? 0 : int(fx0), mz0 = fz0 < 0.f ? 0 : int(fz0);
            const int mx1 = fx1 >= float(moverNx_) ? moverNx_ - 1 : int(fx1),
                      mz1 = fz1 >= float(moverNz_) ? moverNz_ - 1 : int(fz1);
            moverFound_.clear();
            moverCells_.forEachOnce(mx0, mx1, mz0, mz1, moverSeen_, moverStamp_,
                                    [&](std::uint32_t i) { moverFound_.push_back(i); });
            // In the movers' own order, as the plain walk below takes them.
            if (mx0 != mx1 || mz0 != mz1) std::sort(moverFound_.begin(), moverFound_.end());
            for (std::uint32_t i : moverFound_) {
                const Entry& e = movers_[i];
                if (e.object != skip && overlaps(e, lo, hi)) f(e);
            }
            return true;
        }
    }
    for (const Entry& e : movers_)
        if (e.object != skip && overlaps(e, lo, hi)) f(e);
    return true;
}

}  // namespace nr::physics_internal
