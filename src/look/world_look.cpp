/*
 * Turns a WorldRequest into the meshes, lights and sky of a track's surroundings. worldVisuals()
 * looks in a cache guarded by a mutex and on a miss has makeVisuals() measure the distance to the
 * road on a grid, shape the terrain from it, then place the road marks, stands and scenery. One
 * seeded random stream runs through the grandstand and then the scenery, so the order of those
 * calls decides the result. buildWorld() makes an engine object of each mesh that has vertices and
 * adds the sky, the sun and, in winter, the snowfall that SnowFall::lateUpdate() keeps around the
 * camera.
 */
#include "look/world_look.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "look/world_mesh.h"
#include "platform/render/render_model.h"
#include "platform/services/camera.h"

namespace nitro::look {

namespace {

constexpr glm::vec3 kUp{0.f, 1.f, 0.f};
constexpr float kPi = 3.14159265f;

glm::vec4 rgb(float r, float g, float b) {
    return {r, g, b, 1.f};
}

// ---- the distance to the road -------------------------------------------------

// Nearest centreline distance and road height on a grid, stamped from the
// samples (far cells keep "far"); the terrain's heights and the scenery's
// clearances read it.
struct RoadField {
    // World x and z of the grid's first vertex; throughout the terrain code the y of a vec2 is the
    // world's z.
    glm::vec2 origin{0.f};
    float cellM = 10.f;
    int nx = 0, nz = 0;
    // Distances are capped here: a vertex with no sample within farM reads exactly this value, so
    // whatever depends on distance should have levelled off by then.
    float farM = 120.f;
    std::vector<float> dist, roadY;

    // Each sample visits only the square of vertices within farM of it, so the cost grows with the
    // samples times the area of that square, not with the whole grid. With 10 m cells the reach is
    // 12, which makes at most 25 x 25 vertices per sample.
    void build(const WorldRequest& r, glm::vec2 lo, glm::vec2 hi, float cell) {
        origin = lo;
        cellM = cell;
        // These count vertices, one more than the cells, and rounding up lets the last row and
        // column reach hi or pass it.
        nx = int(std::ceil((hi.x - lo.x) / cell)) + 1;
        nz = int(std::ceil((hi.y - lo.y) / cell)) + 1;
        dist.assign(std::size_t(nx * nz), farM);
        // Vertices far from the road keep the lowest bound as their road height, so the bank
        // computed there lies far below the ground and the hills win.
        roadY.assign(std::size_t(nx * nz), r.boundsMin.y);
        const int reach = int(std::ceil(farM / cell));
        for (const PathPoint& p : r.path) {
            const int cx = int(std::lround((p.position.x - lo.x) / cell));
            const int cz = int(std::lround((p.position.z - lo.y) / cell));
            for (int j = std::max(0, cz - reach); j <= std::min(nz - 1, cz + reach); ++j)
                for (int i = std::max(0, cx - reach); i <= std::min(nx - 1, cx + reach); ++i) {
                    const glm::vec2 q = lo + glm::vec2(float(i), float(j)) * cell;
                    const float d = glm::length(q - glm::vec2(p.position.x, p.position.z));
                    const std::size_t k = std::size_t(j * nx + i);
                    // The strict comparison does two jobs: the corners of the square that lie
                    // beyond farM fail against the starting value, and of two equally near samples
                    // the earlier one stays. Distance is measured in plan, so where the road
                    // passes over itself the sample nearest from above gives the height.
                    if (d < dist[k]) {
                        dist[k] = d;
                        roadY[k] = p.position.y;
                    }
                }
        }
    }
};

// Exact clearance of a point from the centreline, m (the nearest sample).
float clearance(const WorldRequest& r, glm::vec3 p) {
    // Squared distances are compared and the root is taken once at the end. With an empty path the
    // result is about 31,600 m, so everything would count as clear.
    float best = 1e9f;
    for (const PathPoint& s : r.path) {
        const float dx = s.position.x - p.x, dz = s.position.z - p.z;
        best = std::min(best, dx * dx + dz * dz);
    }
    return std::sqrt(best);
}

// Rises from 0 at e0 to 1 at e1 with no slope at either end, and holds those values outside. e0
// and e1 must differ, as their difference is the divisor.
float smooth01(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.f, 1.f);
    return t * t * (3.f - 2.f * t);
}

// Blends the hash values at the four whole-number corners around the point. The same coordinates
// and salt give the same value, so the ground does not depend on the order in which vertices are
// visited.
float valueNoise(float x, float z, unsigned salt) {
    // floor rather than a plain cast: a cast rounds towards zero, so -0.3 would land in cell 0
    // with a fraction of -0.3 instead of in cell -1 with 0.7, and the noise would break along both
    // axes.
    const int x0 = int(std::floor(x)), z0 = int(std::floor(z));
    const float fx = x - float(x0), fz = z - float(z0);
    // Negative corners wrap to large unsigned values, which the language defines, so they hash as
    // repeatably as positive ones.
    auto at = [&](int i, int j) { return hash01(unsigned(i), unsigned(j), salt); };
    // The eased weights have no slope at the corners, so neighbouring cells meet without a crease.
    const float sx = fx * fx * (3.f - 2.f * fx), sz = fz * fz * (3.f - 2.f * fz);
    const float a = at(x0, z0) + (at(x0 + 1, z0) - at(x0, z0)) * sx;
    const float b = at(x0, z0 + 1) + (at(x0 + 1, z0 + 1) - at(x0, z0 + 1)) * sx;
    return a + (b - a) * sz;
}

// Three layers of noise, each finer and weaker. The weights add up to 1, so the sum stays in the
// range of hash01. The factors 2.1 and 4.3 are not whole, which keeps the layers' lattices from
// lining up, and each layer has its own salt.
float fbm(float x, float z, unsigned salt) {
    return 0.55f * valueNoise(x, z, salt) + 0.3f * valueNoise(x * 2.1f, z * 2.1f, salt + 1) +
           0.15f * valueNoise(x * 4.3f, z * 4.3f, salt + 2);
}

// ---- terrain ------------------------------------------------------------------------

struct TerrainStyle {
    // Multiplied by the noise and by the rise away from the road, so it is the greatest height
    // above the ground level. A harbour uses another formula and ignores it.
    float hillsM;  // height of the hills far from the road
    // Metres per step of the coarsest noise layer. The terrain divides by it, so it must not be 0.
    float scaleM;  // their size
    bool ridged;   // dunes: sharp crests
    // low and high are mixed by the noise times the rise, so flat ground near the track shows low;
    // nearRoad replaces both beside the road.
    glm::vec4 low, high, nearRoad;
    std::string texture;
};

// The braces fill TerrainStyle in the order of its fields, so moving a field there means changing
// every case here.
TerrainStyle terrainStyle(World w, bool harbour) {
    switch (w) {
        case World::City:
            return {harbour ? 0.f : 7.f,
                    160.f,
                    false,
                    rgb(0.38f, 0.5f, 0.3f),
                    rgb(0.5f, 0.58f, 0.36f),
                    rgb(0.62f, 0.6f, 0.56f),
                    "grain"};
        case World::Desert:
            return {16.f,
                    110.f,
                    true,
                    rgb(0.86f, 0.6f, 0.38f),
                    rgb(0.95f, 0.72f, 0.5f),
                    rgb(0.78f, 0.55f, 0.36f),
                    "sand"};
        case World::Tokyo:
            return {1.5f,
                    200.f,
                    false,
                    rgb(0.13f, 0.13f, 0.17f),
                    rgb(0.17f, 0.17f, 0.22f),
                    rgb(0.24f, 0.24f, 0.28f),
                    "grain"};
        case World::Winter:
            return {48.f,
                    220.f,
                    false,
                    rgb(0.92f, 0.94f, 0.98f),
                    rgb(1.f, 1.f, 1.f),
                    rgb(0.85f, 0.88f, 0.93f),
                    "snow"};
    }
    return {};
}

// The terrain's triangles in square blocks of 16 x 16 cells (512 triangles,
// one patch of the renderer's), so each patch is compact and culls well.
// Each block also gets a far form for when the whole of it is far away:
// every 2 x 2 cells clear of the road as two triangles over every other
// vertex (a quarter), the cells by the road as they are. Where a coarse
// square meets detailed cells or the block's edge it keeps that side's
// middle vertex (a fan from it), so no crack opens against a detailed
// neighbour.
void terrainPatches(const WorldRequest& r, const RoadField& f, nr::MeshData& m) {
    // Must stay even: the far form joins cells in pairs, and an odd block size would send the full
    // blocks down the branch that keeps only detail.
    constexpr int kBlock = 16;
    auto at = [&](int i, int j) { return std::uint32_t(j * f.nx + i); };
    // Detail is kept for three cells beyond the road's edge, where the bank bends most. A 12 m
    // road on 10 m cells gives 36 m from the centreline.
    const float clearOfRoad = r.widthM * 0.5f + 3.f * f.cellM;
    std::vector<std::uint32_t> far;
    // Emits the two triangles of one cell, a-c-b and b-c-d, both wound to face up. The loop round
    // a coarse square further down follows the same sense, so the two forms can be exchanged.
    auto fine = [&](std::vector<std::uint32_t>& out, int i, int j) {
        const auto a = at(i, j), b = a + 1, c = a + std::uint32_t(f.nx), d = c + 1;
        for (std::uint32_t v : {a, c, b, b, c, d}) out.push_back(v);
    };
    for (int bj = 0; bj + 1 < f.nz; bj += kBlock)
        for (int bi = 0; bi + 1 < f.nx; bi += kBlock) {
            // Neighbouring blocks share their border vertices, and the last block of a row or
            // column is cut at the grid's edge. With 71 vertices there are 70 cells: four blocks
            // of 16 and one of 6.
            const int ei = std::min(bi + kBlock, f.nx - 1), ej = std::min(bj + kBlock, f.nz - 1);
            nr::MeshData::Patch patch;
            patch.first = std::uint32_t(m.indices.size());
            for (int j = bj; j < ej; ++j)
                for (int i = bi; i < ei; ++i) fine(m.indices, i, j);
            patch.count = std::uint32_t(m.indices.size()) - patch.first;
            const int gw = (ei - bi) / 2, gh = (ej - bj) / 2;
            // Odd-sized blocks (at the far edge) keep their detail.
            if ((ei - bi) % 2 != 0 || (ej - bj) % 2 != 0) {
                m.patches.push_back(patch);
                continue;
            }
            // Starts with every 2 x 2 square coarse; one of its nine vertices near the road is
            // enough to turn it back to detail. The vertices between the corners are tested too,
            // since a coarse square would drop them.
            std::vector<char> coarse(std::size_t(gw * gh), 1);
            for (int gy = 0; gy < gh; ++gy)
                for (int gx = 0; gx < gw; ++gx)
                    for (int j = 0; j <= 2; ++j)
                        for (int i = 0; i <= 2; ++i)
                            if (f.dist[at(bi + 2 * gx + i, bj + 2 * gy + j)] <= clearOfRoad)
                                coarse[std::size_t(gy * gw + gx)] = 0;
            // A square outside the block counts as detailed. Each block can therefore switch to
            // its far form without knowing what its neighbour shows, because the shared edge keeps
            // all its vertices in both forms.
            auto isCoarse = [&](int gx, int gy) {
                return gx >= 0 && gy >= 0 && gx < gw && gy < gh &&
                       coarse[std::size_t(gy * gw + gx)] != 0;
            };
            // Counted from the start of the far list for now; it becomes an offset into the mesh's
            // indices once all blocks are done.
            patch.farFirst = std::uint32_t(far.size());
            for (int gy = 0; gy < gh; ++gy)
                for (int gx = 0; gx < gw; ++gx) {
                    const int i = bi + 2 * gx, j = bj + 2 * gy;
                    if (!isCoarse(gx, gy)) {
                        for (int dj = 0; dj < 2; ++dj)
                            for (int di = 0; di < 2; ++di) fine(far, i + di, j + dj);
                        continue;
                    }
                    const auto a = at(i, j), b = at(i + 2, j), c = at(i, j + 2),
                               d = at(i + 2, j + 2);
                    // Round the square (the way its triangles wind), with the
                    // middle of each side that meets detailed cells, so the
                    // coarse square shares that side's vertices: no crack.
                    std::uint32_t loop[8];
                    int n = 0;
                    // Appends a corner and, if the side that follows it needs one, that side's
                    // middle vertex. Four corners with four middles fill the eight entries of the
                    // loop exactly.
                    auto corner = [&](std::uint32_t v, bool midAfter, std::uint32_t mid) {
                        loop[n++] = v;
                        if (midAfter) loop[n++] = mid;
                    };
                    // The order a, c, d, b is the winding of the fine cells, and each call tests
                    // the neighbour across the side leading to the next corner: a to c is the side
                    // towards smaller x, c to d the one towards larger z.
                    corner(a, !isCoarse(gx - 1, gy), at(i, j + 1));
                    corner(c, !isCoarse(gx, gy + 1), at(i + 1, j + 2));
                    corner(d, !isCoarse(gx + 1, gy), at(i + 2, j + 1));
                    corner(b, !isCoarse(gx, gy - 1), at(i + 1, j));
                    // All four neighbours are coarse. In a full block clear of the road this holds
                    // for the 36 inner squares with 2 triangles each; the 24 along the edges take
                    // 3 and the 4 at the corners 4, so 160 triangles stand in for 512.
                    if (n == 4) {
                        for (std::uint32_t v : {a, c, b, b, c, d}) far.push_back(v);
                        continue;
                    }
                    // A fan from the first side's middle: n - 2 triangles,
                    // none of them flat.
                    int apex = 0;
                    // Stops at the first entry that is not a corner. One must exist, as more than
                    // four entries means at least one middle. Starting at a corner instead could
                    // join it with the middle and the end of the same side, a triangle without
                    // area.
                    while (loop[apex] == a || loop[apex] == b || loop[apex] == c || loop[apex] == d)
                        ++apex;
                    for (int k = 1; k + 1 < n; ++k)
                        for (std::uint32_t v :
                             {loop[apex], loop[(apex + k) % n], loop[(apex + k + 1) % n]})
                            far.push_back(v);
                }
            patch.farCount = std::uint32_t(far.size()) - patch.farFirst;
            // Nothing gained where the road runs through the whole block.
            if (patch.farCount >= patch.count) {
                far.resize(patch.farFirst);
                patch.farCount = 0;
            }
            m.patches.push_back(patch);
        }
    // The far triangles go behind all the detailed ones in the same index list, so their offsets
    // can be shifted only now that the number of detailed indices is final. Patches without a far
    // form get 0.
    const auto detailed = std::uint32_t(m.indices.size());
    for (nr::MeshData::Patch& p : m.patches)
        p.farFirst = p.farCount > 0 ? p.farFirst + detailed : 0;
    m.indices.insert(m.indices.end(), far.begin(), far.end());
    // The far forms begin where a cell is a few pixels across, and fogged.
    m.farFormFromM = r.quality >= 3 ? 160.f : r.quality == 2 ? 140.f : 120.f;
}

// Heights: under and beside the road a bank just below it that falls away
// to the ground; hills only start well clear of the walls.
WorldMesh terrain(const WorldRequest& r, const RoadField& f, float groundY) {
    const TerrainStyle st = terrainStyle(r.world, r.harbour);
    const float half = r.widthM * 0.5f;
    // With a 12 m road and 10 m cells the hills begin 25 m from the centreline and reach full
    // height at 115 m, inside the 120 m that untouched vertices hold.
    const float hillsFrom = half + 4.f + f.cellM * 1.5f;
    std::vector<float> h(f.dist.size());
    std::vector<glm::vec4> col(f.dist.size());
    // The track's seed shifts the noise, so two tracks in the same world get different hills while
    // each keeps its own from run to run.
    const unsigned salt = unsigned(r.seed) * 7u + 3u;
    for (int j = 0; j < f.nz; ++j)
        for (int i = 0; i < f.nx; ++i) {
            const std::size_t k = std::size_t(j * f.nx + i);
            const glm::vec2 q = f.origin + glm::vec2(float(i), float(j)) * f.cellM;
            const float d = f.dist[k];
            // The bank starts 0.35 m under the road and stays level for one cell past its edge,
            // then falls 0.6 m per metre. With a 12 m road and 10 m cells, a vertex 26 m out has a
            // bank 6.35 m below the road.
            const float bank = f.roadY[k] - 0.35f - std::max(0.f, d - half - f.cellM) * 0.6f;
            float n = fbm(q.x / st.scaleM, q.y / st.scaleM, salt);
            // Folds the noise at its middle: 0.5 becomes 1 while 0 and 1 both become 0, so a sharp
            // crest runs wherever the noise crosses one half.
            if (st.ridged) n = 1.f - std::abs(2.f * n - 1.f);
            const float rise = smooth01(hillsFrom, hillsFrom + 90.f, d);
            float hills = groundY + st.hillsM * n * rise;
            // Replaces the hills with a shore: 0.1 m below the ground level near the track and 4.1
            // m below it further out. The water lies 0.7 m below that level, so the coast appears
            // where the land sinks through it.
            if (r.harbour)
                hills = groundY - 0.1f - 4.f * smooth01(hillsFrom + 30.f, hillsFrom + 60.f, d);
            h[k] = std::max(bank, hills);
            // Under the road and its walls the ground stays clearly below it,
            // even where the road runs at the ground's own height.
            if (d < half + f.cellM) h[k] = std::min(h[k], f.roadY[k] - 0.35f);
            const float t = std::clamp(n * rise, 0.f, 1.f);
            glm::vec4 c = glm::mix(st.low, st.high, t);
            // The roadside colour is full up to 2 m past the road's edge and gone two cells
            // further on.
            c = glm::mix(st.nearRoad, c, smooth01(half + 2.f, half + 2.f + f.cellM * 2.f, d));
            // Baked shade: hollows a little darker than crests.
            c *= glm::vec4(glm::vec3(0.88f + 0.12f * n), 1.f);
            col[k] = c;
        }
    auto mesh = std::make_shared<nr::MeshData>();
    nr::MeshData& m = *mesh;
    m.vertices.reserve(h.size());
    m.normals.reserve(h.size());
    m.uvs.reserve(h.size());
    m.colors.reserve(h.size());
    // Reading past the border returns the border's own height. The edge normals can then use the
    // same formula, though the slope they see is half the real one.
    auto H = [&](int i, int j) {
        i = std::clamp(i, 0, f.nx - 1);
        j = std::clamp(j, 0, f.nz - 1);
        return h[std::size_t(j * f.nx + i)];
    };
    for (int j = 0; j < f.nz; ++j)
        for (int i = 0; i < f.nx; ++i) {
            const glm::vec2 q = f.origin + glm::vec2(float(i), float(j)) * f.cellM;
            // The normal from the height differences across both neighbours: the slope in x and z,
            // negated, over a run of two cells. It needs every height to be final, which is why it
            // has a second pass.
            glm::vec3 n(H(i - 1, j) - H(i + 1, j), 2.f * f.cellM, H(i, j - 1) - H(i, j + 1));
            n = glm::normalize(n);
            glm::vec4 c = col[std::size_t(j * f.nx + i)];
            // n.y below 0.8 means a slope steeper than about 37 degrees, a rise of 0.75 m per
            // metre. The desert's limit of 0.85 is about 32 degrees.
            if (r.world == World::Winter && n.y < 0.8f)
                c = glm::mix(c, rgb(0.5f, 0.52f, 0.56f), 0.7f);  // bare rock
            if (r.world == World::Desert && n.y < 0.85f)
                c = glm::mix(c, rgb(0.7f, 0.42f, 0.3f), 0.5f);
            m.vertices.emplace_back(q.x, H(i, j), q.y);
            m.normals.push_back(n);
            // The ground texture repeats every 24 m in world space, whatever the cell size, so
            // changing the quality does not stretch it.
            m.uvs.emplace_back(q.x / 24.f, q.y / 24.f);
            m.colors.push_back(c);
        }
    // Works on indices only and relies on the vertices standing row by row, as the loop above has
    // just written them.
    terrainPatches(r, f, m);
    // A height field seen from above: its underside never shows.
    m.closed = true;
    WorldMesh p;
    p.name = "Terrain";
    p.ground = true;
    p.mesh = mesh;
    p.texture = st.texture;
    return p;
}

// ---- the road's own markings and the start -------------------------------------------

glm::vec3 lateral(const PathPoint& p, float offsetM, float heightM) {
    // The offset follows the sample's own right vector, positive to the right, while the height is
    // straight up in the world.
    return p.position + p.right * offsetM + kUp * heightM;
}

// Red and white kerbs on the inside of every corner tighter than kKerbRadiusM.
void kerbs(const WorldRequest& r, MeshBuilder& b) {
    constexpr float kKerbRadiusM = 110.f, kKerbWidthM = 1.1f;
    const std::size_t n = r.path.size();
    if (n < 3) return;
    const float half = r.widthM * 0.5f;
    // An open track stops one sample early because each strip runs to the next one; a loop also
    // makes the strip from the last sample back to the first.
    for (std::size_t i = 0; i + 1 < n || (r.loop && i < n); ++i) {
        const PathPoint& a = r.path[i];
        const PathPoint& c = r.path[(i + 1) % n];
        // On an open track the first sample has nothing before it and stands in for its own
        // predecessor.
        const PathPoint& prev = r.path[i == 0 ? (r.loop ? n - 1 : 0) : i - 1];
        // The floor of 0.5 m keeps samples that nearly coincide from turning a small change of
        // heading into a very tight corner.
        const float ds = std::max(0.5f, glm::length(c.position - prev.position));
        // Change of heading over distance is one over the radius: a 50 m corner gives 0.02, above
        // the limit of about 0.009, and gets a kerb; a 200 m one gives 0.005 and does not.
        const float turn = glm::dot(c.forward - prev.forward, a.right) / ds;  // 1/m, + to the right
        if (std::abs(turn) < 1.f / kKerbRadiusM) continue;
        const float side = turn > 0.f ? 1.f : -1.f;
        // Stripes of 3 m by distance along the track: at 7 m the number is 2 and red, at 4 m it is
        // 1 and white. A whole strip takes the colour of its first sample, so samples further
        // apart than 3 m lengthen the stripes.
        const bool red = int(std::floor(a.distanceM / 3.f)) % 2 == 0;
        const glm::vec4 col = red ? rgb(0.85f, 0.12f, 0.1f) : rgb(0.95f, 0.95f, 0.95f);
        const float outer = side * (half - 0.05f), inner = side * (half - kKerbWidthM);
        glm::vec3 p0 = lateral(a, inner, 0.03f), p1 = lateral(a, outer, 0.05f);
        glm::vec3 q0 = lateral(c, inner, 0.03f), q1 = lateral(c, outer, 0.05f);
        // On the left side, inner to outer runs from right to left, which would turn the quad's
        // face down. Swapping restores the order from left to right.
        if (side < 0.f) {
            std::swap(p0, p1);
            std::swap(q0, q1);
        }
        b.quad(p0, p1, q1, q0, col);
    }
}

// Painted grid slots: a bracket in front of and beside each car.
void gridSlots(const WorldRequest& r, MeshBuilder& b) {
    const glm::vec4 paint = rgb(0.95f, 0.95f, 0.95f);
    for (const PathPoint& s : r.gridSlots) {
        // Paint lies 25 mm above the road so that the two surfaces do not fight for the same
        // depth.
        const glm::vec3 f = s.forward, rt = s.right, lift = kUp * 0.025f;
        const glm::vec3 front = s.position + f * 2.8f + lift;
        // Builds a flat strip between two points, its width taken square to its direction, so the
        // same code serves the front bar and the side bars. The points must differ and must not
        // lie one above the other, or there is no direction to normalise.
        auto strip = [&](glm::vec3 from, glm::vec3 to, float w) {
            const glm::vec3 along = glm::normalize(to - from);
            const glm::vec3 across = glm::normalize(glm::cross(kUp, along)) * (w * 0.5f);
            b.quad(from - across, from + across, to + across, to - across, paint);
        };
        strip(front - rt * 1.4f, front + rt * 1.4f, 0.3f);
        strip(front - rt * 1.4f, front - rt * 1.4f - f * 3.f, 0.2f);
        strip(front + rt * 1.4f, front + rt * 1.4f - f * 3.f, 0.2f);
    }
}

// Searches all the samples and keeps the first of two equally near ones. The path must not be
// empty, which makeVisuals() ensures before anything calls this. Distances are not wrapped round a
// loop.
const PathPoint& pathAt(const WorldRequest& r, float distanceM) {
    std::size_t best = 0;
    float bestD = 1e9f;
    for (std::size_t i = 0; i < r.path.size(); ++i) {
        const float d = std::abs(r.path[i].distanceM - distanceM);
        if (d < bestD) bestD = d, best = i;
    }
    return r.path[best];
}

// The gantry over the start and finish line: posts beyond the walls, a beam
// and a chequered banner facing the grid.
void gantry(const WorldRequest& r, MeshBuilder& frame, MeshBuilder& banner) {
    const PathPoint& p = pathAt(r, r.finishAtM);
    const float half = r.widthM * 0.5f + 1.2f, top = 7.5f;
    const float yaw = std::atan2(p.forward.x, p.forward.z);
    const glm::vec4 steel = rgb(0.3f, 0.32f, 0.36f);
    for (float side : {-1.f, 1.f})
        frame.box(lateral(p, side * half, 0.f), {0.7f, top + 1.2f, 0.7f}, yaw, steel, 0.5f);
    frame.box(lateral(p, 0.f, top), {2.f * half + 0.7f, 1.2f, 0.9f}, yaw, rgb(0.85f, 0.2f, 0.15f),
              0.8f);
    // The banner under the beam, both faces.
    const glm::vec3 a = lateral(p, -half + 0.4f, top - 1.4f), c = lateral(p, half - 0.4f, top);
    // The beam is 0.9 m deep, so its face is 0.45 m from the middle; 0.47 m puts the banner 2 cm
    // in front of it.
    const glm::vec3 face = -p.forward * 0.47f;
    const glm::vec3 a0 = a + face, b0 = glm::vec3(c.x, a.y, c.z) + face, c0 = c + face,
                    d0 = glm::vec3(a.x, c.y, a.z) + face;
    // One texture width for every 1.4 m, the banner's height, keeps the squares about square. A 14
    // m road gives 16.4 / 1.4, or about 11.7 repeats.
    const float tiles = (2.f * half) / 1.4f;
    banner.quad(a0, b0, c0, d0, {0.f, 0.f}, {tiles, 1.f}, glm::vec4(1.f), glm::vec4(1.f),
                glm::vec4(1.f), glm::vec4(1.f));
    // Twice the 0.47 m, which carries the front face to the other side of the beam. The second
    // quad also swaps left and right, so that it faces the opposite way.
    const glm::vec3 back = p.forward * 0.94f;
    banner.quad(b0 + back, a0 + back, d0 + back, c0 + back, {0.f, 0.f}, {tiles, 1.f},
                glm::vec4(1.f), glm::vec4(1.f), glm::vec4(1.f), glm::vec4(1.f));
}

// The grandstand beside the grid with a crowd (one low-detail figure per
// seat, all in one mesh), and flags along the other side.
void grandstand(const WorldRequest& r, MeshBuilder& stand, MeshBuilder& crowd, MeshBuilder& flags,
                LookRandom& rng, int& props) {
    // Returning here also leaves the random stream untouched, so a track without grid slots starts
    // its scenery from the first number.
    if (r.gridSlots.empty()) return;
    const float at = r.gridSlots.front().distanceM;
    const PathPoint& p = pathAt(r, at);
    const float yaw = std::atan2(p.forward.x, p.forward.z);
    const float half = r.widthM * 0.5f;
    const glm::vec4 concrete = rgb(0.7f, 0.68f, 0.64f);
    const float lengthM = 36.f;
    const int steps = 6;
    // Fewer seats at low quality: about 15 a row at 2.4 m against 32 at 1.1 m. Every seat draws
    // from the random stream the scenery continues with, so the scenery differs between qualities
    // as well.
    const float seatEvery = r.quality == 0 ? 2.4f : r.quality == 1 ? 1.6f : 1.1f;
    static const glm::vec4 kShirts[] = {rgb(0.9f, 0.2f, 0.2f),  rgb(0.2f, 0.4f, 0.9f),
                                        rgb(0.95f, 0.8f, 0.2f), rgb(0.95f, 0.95f, 0.95f),
                                        rgb(0.2f, 0.7f, 0.35f), rgb(0.9f, 0.45f, 0.1f)};
    for (int k = 0; k < steps; ++k) {
        // Each of the six steps is 1.6 m further from the road and 0.9 m higher than the last, so
        // the top one is 5.1 m high and its middle 15 m from the road's edge.
        const float off = half + 7.f + float(k) * 1.6f;
        const float h = 0.6f + float(k) * 0.9f;
        stand.box(lateral(p, off, 0.f), {1.6f, h, lengthM}, yaw, concrete, 0.55f);
        for (float s = -lengthM * 0.5f + 0.6f; s < lengthM * 0.5f - 0.6f; s += seatEvery) {
            // Leaves about one seat in seven empty.
            if (rng.next() < 0.15f) continue;
            const glm::vec3 base =
                lateral(p, off - 0.2f, h) + p.forward * (s + rng.range(-0.2f, 0.2f));
            crowd.box(base, {0.5f, 1.1f, 0.45f}, yaw, kShirts[rng.pick(6)], 0.7f, glm::vec2(0.f),
                      false);
            crowd.box(base + kUp * 1.1f, {0.3f, 0.3f, 0.3f}, yaw, rgb(0.85f, 0.68f, 0.55f), 1.f);
        }
    }
    const float backOff = half + 7.f + float(steps) * 1.6f;
    stand.box(lateral(p, backOff, 0.f), {0.6f, 8.5f, lengthM}, yaw, rgb(0.55f, 0.55f, 0.58f), 0.5f);
    stand.box(lateral(p, half + 11.f, 8.5f), {10.f, 0.4f, lengthM + 2.f}, yaw,
              rgb(0.9f, 0.9f, 0.92f), 1.f);
    // Flags on the far side of the grid.
    static const glm::vec4 kFlags[] = {rgb(0.95f, 0.15f, 0.15f), rgb(1.f, 0.8f, 0.1f),
                                       rgb(0.15f, 0.45f, 0.95f), rgb(0.1f, 0.75f, 0.4f)};
    for (int k = 0; k < 8; ++k) {
        const PathPoint& q = pathAt(r, at - 30.f + float(k) * 9.f);
        const glm::vec3 foot = lateral(q, -(half + 3.f), 0.f);
        flags.prism(foot, 0.08f, 0.06f, 7.f, 5, rgb(0.8f, 0.8f, 0.82f), rgb(0.9f, 0.9f, 0.92f));
        const glm::vec3 top = foot + kUp * 6.9f, wave = q.forward * 2.2f + kUp * -0.1f;
        const glm::vec4 c = kFlags[k % 4];
        flags.quad(top - kUp * 1.4f, top - kUp * 1.4f + wave, top + wave, top, c);
        ++props;
    }
    props += 2;
}

// ---- scenery ----------------------------------------------------------------------

struct Scenery {
    MeshBuilder lit;      // plain lit props, coloured per vertex
    MeshBuilder facades;  // buildings with window grids
    MeshBuilder glow;     // unlit: lamps, neon, lanterns
    MeshBuilder sheen;    // wet-road light streaks, unlit
    // Counts props as they are placed, not meshes; makeVisuals() adds it to the total it reports.
    int props = 0;
};

// Stations along the track; at each, each side may get a prop. spacing grows
// at low quality (fewer props), never past 40 m.
float stationSpacing(World w, int quality) {
    // Only the desert at the lowest quality meets the limit: 26 x 1.8 is 46.8 and becomes 40,
    // while 22 x 1.8 is 39.6 and passes.
    const float base = w == World::Desert ? 26.f : w == World::Winter ? 18.f : 22.f;
    const float share[] = {1.8f, 1.4f, 1.15f, 1.f};
    return std::min(40.f, base * share[std::clamp(quality, 0, 3)]);
}

// Measures against the whole path and not just the station being filled, so a prop cannot land on
// another stretch where the track folds back. Items that stand close to the wall pass a negative
// radius: a lamp 2.2 m from the road's edge with -2 needs only 1 m.
bool clear(const WorldRequest& r, glm::vec3 p, float radiusM) {
    return clearance(r, p) >= r.widthM * 0.5f + 3.f + radiusM;
}

void building(Scenery& s, glm::vec3 base, float yaw, LookRandom& rng, bool tall, bool night) {
    static const glm::vec4 kDay[] = {rgb(0.85f, 0.78f, 0.66f), rgb(0.7f, 0.36f, 0.28f),
                                     rgb(0.88f, 0.84f, 0.74f), rgb(0.62f, 0.68f, 0.75f),
                                     rgb(0.78f, 0.7f, 0.6f)};
    const float w = rng.range(12.f, 22.f), d = rng.range(10.f, 18.f);
    const float h = tall ? rng.range(28.f, 85.f) : rng.range(9.f, 38.f);
    const float storey = 3.5f;
    // Rounds to whole storeys so that the window texture, four storeys high, ends on a floor line:
    // 30 m is 8.57 storeys, becomes 9 and gives 31.5 m.
    const float hh = std::round(h / storey) * storey;
    const glm::vec4 c =
        night ? rgb(0.8f, 0.8f, 0.95f) * (0.7f + 0.3f * rng.next()) : kDay[rng.pick(5)];
    s.facades.box(base, {w, hh, d}, yaw, c, 0.55f, {1.f / 16.f, 1.f / (4.f * storey)});
    // A roof box (plant room) and a parapet line.
    s.lit.box(base + kUp * hh, {w * 0.4f, 2.5f, d * 0.35f}, yaw,
              night ? rgb(0.12f, 0.12f, 0.16f) : c * 0.8f, 0.8f);
}

// A lamp standing at p (beside the road), its arm reaching towards it.
void streetLamp(Scenery& s, const PathPoint& p, float side, bool night) {
    // The sample passed in is made up by the caller: its position is the lamp's foot, while its
    // forward and right are the track's.
    const glm::vec3 foot = p.position;
    s.lit.prism(foot, 0.14f, 0.1f, 7.f, 6, rgb(0.3f, 0.32f, 0.35f), rgb(0.4f, 0.42f, 0.45f));
    // A lamp on the right reaches left and one on the left reaches right.
    const float sgn = side > 0.f ? -1.f : 1.f;
    const glm::vec3 head = foot + kUp * 7.f + p.right * (sgn * 1.4f);
    s.lit.box(foot + kUp * 6.9f + p.right * (sgn * 0.7f), {0.15f, 0.15f, 1.5f},
              std::atan2(p.right.x, p.right.z), rgb(0.3f, 0.32f, 0.35f), 1.f);
    s.glow.box(head - kUp * 0.25f, {0.6f, 0.25f, 0.9f}, std::atan2(p.forward.x, p.forward.z),
               night ? rgb(1.f, 0.72f, 0.35f) : rgb(1.f, 0.95f, 0.85f), 1.f);
}

void billboard(Scenery& s, const PathPoint& p, glm::vec3 foot, LookRandom& rng) {
    static const glm::vec4 kAds[] = {rgb(0.95f, 0.35f, 0.15f), rgb(0.15f, 0.55f, 0.9f),
                                     rgb(0.98f, 0.8f, 0.15f), rgb(0.85f, 0.15f, 0.35f)};
    const float yaw = std::atan2(p.right.x, p.right.z) + kPi * 0.5f;
    for (float k : {-2.8f, 2.8f})
        s.lit.box(foot + p.forward * k, {0.3f, 5.f, 0.3f}, yaw, rgb(0.35f, 0.35f, 0.38f), 0.6f);
    s.lit.box(foot + kUp * 4.f, {0.35f, 3.6f, 8.f}, yaw + kPi * 0.5f, rgb(0.95f, 0.95f, 0.95f),
              1.f);
    const glm::vec4 ad = kAds[rng.pick(4)];
    // The poster, a colour field and a white stripe, facing the road.
    const glm::vec3 toRoad =
        glm::normalize(glm::vec3(p.position.x - foot.x, 0.f, p.position.z - foot.z));
    const glm::vec3 face = foot + toRoad * 0.2f + kUp * 4.15f;
    // Derived from the direction to the road, not from a side argument, so the poster turns to
    // face the track from either side. Half its width is 3.8 m.
    const glm::vec3 along = glm::normalize(glm::cross(kUp, toRoad)) * 3.8f;
    s.glow.quad(face - along, face + along, face + along + kUp * 3.3f, face - along + kUp * 3.3f,
                ad * 0.9f);
    // The stripe sits 2 cm in front of the poster, otherwise the two would flicker against each
    // other.
    s.glow.quad(face - along * 0.8f + kUp * 1.2f + toRoad * 0.02f,
                face + along * 0.2f + kUp * 1.2f + toRoad * 0.02f,
                face + along * 0.2f + kUp * 1.8f + toRoad * 0.02f,
                face - along * 0.8f + kUp * 1.8f + toRoad * 0.02f, rgb(1.f, 1.f, 1.f));
}

void containers(Scenery& s, glm::vec3 base, float yaw, LookRandom& rng) {
    static const glm::vec4 kBox[] = {rgb(0.75f, 0.2f, 0.15f), rgb(0.15f, 0.4f, 0.7f),
                                     rgb(0.1f, 0.55f, 0.55f), rgb(0.9f, 0.55f, 0.15f),
                                     rgb(0.85f, 0.85f, 0.82f)};
    // Two or three rows, one to three high. Every second row is one box lower, so three rows two
    // high hold 2 + 1 + 2 boxes, and a stack one high leaves its second row empty.
    const int rows = 2 + rng.pick(2), high = 1 + rng.pick(3);
    for (int k = 0; k < rows; ++k)
        for (int h = 0; h < high - (k % 2); ++h) {
            // Rows side by side across the boxes' length (along it they
            // stood inside each other and their faces fought).
            const glm::vec3 at = base +
                                 glm::vec3(std::sin(yaw), 0.f, std::cos(yaw)) * (float(k) * 2.6f) +
                                 kUp * (float(h) * 2.6f);
            s.lit.box(at, {12.f, 2.55f, 2.45f}, yaw, kBox[rng.pick(5)], 0.7f);
        }
}

void crane(Scenery& s, glm::vec3 base, float yaw) {
    const glm::vec4 paint = rgb(0.95f, 0.7f, 0.15f);
    const float c = std::cos(yaw), sn = std::sin(yaw);
    // The crane's own axes after turning by yaw. The parts set off from the middle need them,
    // because box() turns a box about its own point and does not move that point.
    const glm::vec3 ax(c, 0.f, -sn), az(sn, 0.f, c);
    for (float i : {-1.f, 1.f})
        for (float j : {-1.f, 1.f})
            s.lit.box(base + ax * (i * 5.f) + az * (j * 4.f), {0.9f, 32.f, 0.9f}, yaw, paint, 0.6f);
    s.lit.box(base + kUp * 30.f, {12.f, 2.f, 10.f}, yaw, paint, 0.9f);
    // Its middle is 14 m along az and it is 58 m long, so it reaches 43 m out on one side and 15 m
    // on the other.
    s.lit.box(base + kUp * 32.f + az * 14.f, {2.f, 2.f, 58.f}, yaw, paint,
              0.9f);  // the boom over the water
    s.lit.box(base + kUp * 32.f, {3.f, 9.f, 3.f}, yaw, paint * 0.9f, 1.f);
}

void cactus(Scenery& s, glm::vec3 base, LookRandom& rng) {
    const glm::vec4 g = rgb(0.3f, 0.5f, 0.25f), tip = rgb(0.42f, 0.62f, 0.32f);
    const float h = rng.range(3.f, 5.5f);
    s.lit.prism(base, 0.42f, 0.34f, h, 7, g * 0.75f, tip);
    for (float side : {-1.f, 1.f}) {
        if (rng.next() < 0.3f) continue;
        // The trunk is at least 3 m high, so the upper limit is at least 1.8 m and stays above the
        // lower one.
        const float at = rng.range(1.2f, h * 0.6f);
        const glm::vec3 arm = base + glm::vec3(side * 0.9f, at, 0.f);
        s.lit.box(base + glm::vec3(side * 0.45f, at - 0.2f, 0.f), {0.9f, 0.4f, 0.4f}, 0.f, g, 1.f);
        s.lit.prism(arm - kUp * 0.2f, 0.28f, 0.24f, rng.range(1.f, 2.f), 6, g, tip);
    }
}

void pine(Scenery& s, glm::vec3 base, float scale) {
    s.lit.prism(base, 0.3f * scale, 0.2f * scale, 2.f * scale, 4, rgb(0.35f, 0.24f, 0.16f),
                rgb(0.4f, 0.28f, 0.18f));
    const glm::vec4 green = rgb(0.16f, 0.36f, 0.24f), snowTip = rgb(0.85f, 0.9f, 0.95f);
    // Three cones, each 1.7 m above the last but 2.8 m high, so they overlap and hide the open
    // space between. At scale 1 the tip is at 7.6 m. Each is turned half a radian so their corners
    // do not line up.
    for (int k = 0; k < 3; ++k) {
        const float r = (2.4f - 0.6f * float(k)) * scale;
        s.lit.prism(base + kUp * ((1.4f + 1.7f * float(k)) * scale), r, 0.f, 2.8f * scale, 6,
                    green * 0.8f, glm::mix(green, snowTip, 0.75f), float(k) * 0.5f);
    }
}

void lodge(Scenery& s, glm::vec3 base, float yaw) {
    s.lit.box(base, {10.f, 4.f, 7.f}, yaw, rgb(0.55f, 0.35f, 0.2f), 0.6f);
    // A prism with four sides coming to a point; the extra eighth of a turn lays its edges
    // parallel to the walls instead of pointing a corner over each.
    s.lit.prism(base + kUp * 4.f, 6.5f, 0.f, 3.5f, 4, rgb(0.9f, 0.93f, 0.97f), rgb(1.f, 1.f, 1.f),
                yaw + kPi * 0.25f);
}

void neonSign(Scenery& s, glm::vec3 base, const PathPoint& p, LookRandom& rng) {
    static const glm::vec4 kNeon[] = {rgb(1.f, 0.2f, 0.85f), rgb(0.2f, 0.95f, 1.f),
                                      rgb(1.f, 0.55f, 0.1f), rgb(0.6f, 0.3f, 1.f)};
    const glm::vec4 c = kNeon[rng.pick(4)];
    const float h = rng.range(6.f, 12.f);
    const float yaw = std::atan2(p.forward.x, p.forward.z);
    s.glow.box(base + kUp * rng.range(4.f, 10.f), {0.5f, h, 1.6f}, yaw, c, 1.f);
    // Its light on the wet road: a soft streak on the sign's side of it.
    const float side = glm::dot(base - p.position, p.right) > 0.f ? 1.f : -1.f;
    const glm::vec3 at = p.position + kUp * 0.02f;
    // Points from the centreline to the sign's side, so the streak's middle falls 4 m from the
    // centreline on that side.
    const glm::vec3 across = p.right * side;
    // Narrow and long, bright in the middle and fading to nothing at its ends
    // and sides (drawn see-through), as a light smeared on wet asphalt.
    const glm::vec3 mid = at + across * 4.f, len = p.forward * 3.5f, wide = across * 0.6f;
    const glm::vec4 glow = glm::vec4(glm::vec3(c) * 0.6f, 0.55f),
                    none = glm::vec4(glm::vec3(c) * 0.6f, 0.f);
    // Four quads meet at mid, the one vertex that carries the glow; every outer vertex has no
    // alpha. A single quad has colours only at its corners and could not be bright in its middle.
    s.sheen.quad(mid - wide - len, mid - len, mid, mid - wide, {0.f, 0.f}, {1.f, 1.f}, none, none,
                 glow, none);
    s.sheen.quad(mid - len, mid + wide - len, mid + wide, mid, {0.f, 0.f}, {1.f, 1.f}, none, none,
                 none, glow);
    s.sheen.quad(mid - wide, mid, mid + len, mid - wide + len, {0.f, 0.f}, {1.f, 1.f}, none, glow,
                 none, none);
    s.sheen.quad(mid, mid + wide, mid + wide + len, mid + len, {0.f, 0.f}, {1.f, 1.f}, glow, none,
                 none, none);
}

void lantern(Scenery& s, glm::vec3 foot) {
    s.lit.prism(foot, 0.06f, 0.06f, 3.2f, 4, rgb(0.2f, 0.2f, 0.22f), rgb(0.2f, 0.2f, 0.22f));
    s.glow.prism(foot + kUp * 3.2f, 0.32f, 0.32f, 0.75f, 8, rgb(1.f, 0.25f, 0.15f),
                 rgb(1.f, 0.45f, 0.25f));
}

// An elevated road beside the track on pillars, where it stays clear of it.
void elevatedRoad(const WorldRequest& r, Scenery& s) {
    const float off = r.widthM * 0.5f + 34.f;
    const float step = 24.f;
    // Set only while the previous station got a pillar. A blocked station clears it, so the deck
    // stops there and starts again from the next pillar instead of spanning the gap.
    const PathPoint* last = nullptr;
    glm::vec3 lastTop{0.f};
    for (float d = 0.f; d < r.path.back().distanceM; d += step) {
        const PathPoint& p = pathAt(r, d);
        const glm::vec3 foot = lateral(p, off, 0.f);
        if (!clear(r, foot, 14.f)) {
            last = nullptr;
            continue;
        }
        const glm::vec3 top = foot + kUp * 10.f;
        s.lit.box(foot, {2.f, 10.f, 2.f}, std::atan2(p.forward.x, p.forward.z),
                  rgb(0.4f, 0.4f, 0.45f), 0.5f);
        if (last) {
            const glm::vec3 mid = (top + lastTop) * 0.5f;
            const glm::vec3 dir = top - lastTop;
            const float yaw = std::atan2(dir.x, dir.z);
            // The deck turns with the line between two pillars but does not tilt: between tops at
            // 10 and 12 m it lies level at 11. The extra 0.5 m of length closes the joint with the
            // next piece.
            s.lit.box(mid, {13.f, 1.4f, glm::length(dir) + 0.5f}, yaw, rgb(0.45f, 0.45f, 0.5f),
                      0.7f);
            // The strip of light lies 6.2 m to one side, just inside the edge of a deck 6.5 m to
            // either side of its middle.
            s.glow.box(mid + kUp * 1.4f + glm::vec3(std::cos(yaw), 0.f, -std::sin(yaw)) * 6.2f,
                       {0.2f, 0.25f, glm::length(dir)}, yaw, rgb(1.f, 0.6f, 0.2f), 1.f);
        }
        last = &p;
        lastTop = top;
        ++s.props;
    }
}

// Walks the track station by station and tries a prop on each side. Most random draws come before
// the clearance test or inside the prop's own builder, so adding, removing or moving a draw
// changes everything placed after it.
void scenery(const WorldRequest& r, Scenery& s, LookRandom& rng) {
    const float spacing = stationSpacing(r.world, r.quality);
    const float half = r.widthM * 0.5f;
    const bool night = r.time == DayTime::Night;
    const float length = r.path.back().distanceM;
    int station = 0;
    for (float d = spacing * 0.5f; d < length; d += spacing, ++station) {
        const PathPoint& p = pathAt(r, d);
        const float yaw = std::atan2(p.forward.x, p.forward.z);
        // The grandstand's stretch of the right side is its own.
        float fromStand = r.gridSlots.empty() ? 1e9f : std::abs(d - r.gridSlots.front().distanceM);
        // On a loop the short way round counts: with 1000 m of track, the grid at 990 m and a
        // station at 11 m, the difference of 979 becomes 21 and the station is skipped.
        if (r.loop) fromStand = std::min(fromStand, length - fromStand);
        for (float side : {-1.f, 1.f}) {
            // The stand reaches 18 m each way from the grid, which leaves 14 m for the size of the
            // neighbouring prop.
            if (side > 0.f && fromStand < 32.f) continue;
            // Props take their height from the road sample, not from the terrain, and are sunk 0.3
            // m. Callers that add 0.3 m back start at the road's own height.
            auto at = [&](float off) { return lateral(p, side * off, 0.f) - kUp * 0.3f; };
            switch (r.world) {
                case World::City: {
                    // Lamps alternate: even stations light the right side, odd ones the left.
                    if (station % 2 == (side > 0.f ? 0 : 1)) {
                        const glm::vec3 lamp = lateral(p, side * (half + 2.2f), 0.f);
                        if (clear(r, lamp, -2.f))
                            streetLamp(s, PathPoint{lamp, p.forward, p.right, d}, side, night),
                                ++s.props;
                    }
                    if (r.harbour && side > 0.f) {
                        const float pick = rng.next();
                        const glm::vec3 q = at(half + rng.range(16.f, 34.f));
                        // A choice that fails its clearance falls through to the next: a pick of
                        // 0.3 with no room for containers still passes the test for the crane and
                        // then the one for the jetty. The comma keeps the count under the same
                        // condition as the prop.
                        if (pick < 0.5f && clear(r, q, 14.f))
                            containers(s, q, yaw, rng), ++s.props;
                        else if (pick < 0.62f && clear(r, at(half + 50.f), 30.f))
                            crane(s, at(half + 50.f), yaw), ++s.props;
                        else if (pick < 0.7f && clear(r, at(half + 60.f), 12.f)) {
                            const glm::vec3 foot = at(half + 75.f) + kUp * 0.6f;
                            // The quarter turn points the 40 m length away from the road, so the
                            // jetty runs from 55 to 95 m beyond the road's edge.
                            s.lit.box(foot, {6.f, 0.5f, 40.f}, yaw + kPi * 0.5f,
                                      rgb(0.5f, 0.4f, 0.3f), 0.7f);
                            ++s.props;
                        }
                        // The harbour side holds no city buildings; this moves on to the other
                        // side of the same station.
                        continue;
                    }
                    const float off = half + rng.range(16.f, 30.f);
                    const glm::vec3 q = at(off);
                    if (rng.next() < 0.2f) {
                        if (clear(r, at(half + 7.f), 5.f))
                            billboard(s, p, at(half + 7.f), rng), ++s.props;
                    } else if (clear(r, q, 12.f)) {
                        building(s, q, yaw, rng, false, night), ++s.props;
                    }
                    break;
                }
                case World::Tokyo: {
                    const glm::vec3 q = at(half + rng.range(18.f, 28.f));
                    if (clear(r, q, 12.f)) {
                        building(s, q, yaw, rng, true, true), ++s.props;
                        // A sign goes up only with a building behind it, for about four buildings
                        // in five.
                        if (rng.next() < 0.8f) neonSign(s, at(half + rng.range(8.f, 10.f)), p, rng);
                    }
                    const glm::vec3 l = lateral(p, side * (half + 2.5f), 0.f);
                    if (station % 2 == 0 && clear(r, l, -2.5f)) lantern(s, l), ++s.props;
                    break;
                }
                case World::Desert: {
                    const float pick = rng.next();
                    const glm::vec3 q = at(half + rng.range(7.f, 30.f)) + kUp * 0.3f;
                    if (pick < 0.45f && clear(r, q, 1.5f))
                        cactus(s, q, rng), ++s.props;
                    else if (pick < 0.85f && clear(r, q, 4.f))
                        s.lit.rock(q, rng.range(1.5f, 4.f), rng.range(1.2f, 3.5f),
                                   rng.range(0.f, 6.f), rgb(0.66f, 0.38f, 0.26f),
                                   unsigned(station * 2 + (side > 0.f))),
                            ++s.props;
                    if (station % 9 == 0 && side < 0.f) {
                        const glm::vec3 m = at(half + rng.range(140.f, 260.f)) - kUp * 2.f;
                        // The 60 m radius covers the widest rock table, 55 m, wherever the track
                        // bends back towards it.
                        if (clear(r, m, 60.f)) {
                            const float rad = rng.range(25.f, 55.f);
                            s.lit.prism(m, rad, rad * 0.8f, rng.range(22.f, 55.f), 7,
                                        rgb(0.62f, 0.32f, 0.22f), rgb(0.8f, 0.48f, 0.32f),
                                        rng.range(0.f, 3.f));
                            ++s.props;
                        }
                    }
                    // Two stations out of every five, so posts come in pairs. The rail is as long
                    // as the station spacing and centred on its post, which makes neighbouring
                    // rails meet.
                    if (station % 5 < 2) {  // a wooden fence along a stretch
                        const glm::vec3 f = lateral(p, side * (half + 4.f), 0.f);
                        if (clear(r, f, -1.f)) {
                            s.lit.box(f, {0.2f, 1.3f, 0.2f}, yaw, rgb(0.5f, 0.35f, 0.22f), 0.7f);
                            s.lit.box(f + kUp * 0.9f, {0.08f, 0.15f, spacing}, yaw,
                                      rgb(0.55f, 0.4f, 0.25f), 1.f);
                        }
                    }
                    break;
                }
                case World::Winter: {
                    // The draw happens only at the highest quality because && stops early, so the
                    // forest there is a different one and not just a denser one.
                    const int trees = r.quality >= 3 && rng.next() < 0.6f ? 2 : 1;
                    for (int k = 0; k < trees; ++k) {
                        const glm::vec3 q = at(half + rng.range(6.f, 40.f)) + kUp * 0.3f;
                        if (clear(r, q, 2.f)) pine(s, q, rng.range(1.f, 2.1f)), ++s.props;
                    }
                    if (station % 14 == 3 && side > 0.f && clear(r, at(half + 30.f), 8.f))
                        lodge(s, at(half + 30.f), yaw), ++s.props;
                    break;
                }
            }
        }
    }
    if (r.world == World::Tokyo) elevatedRoad(r, s);
    // Snowbanks along the walls in winter: low drifts just outside them.
    if (r.world == World::Winter) {
        // Every second sample is enough for a low drift. The far end is held to the last sample:
        // with 10 samples the last strip runs from 8 to 9.
        for (std::size_t i = 0; i + 1 < r.path.size(); i += 2) {
            const PathPoint& a = r.path[i];
            const PathPoint& b = r.path[std::min(i + 2, r.path.size() - 1)];
            for (float side : {-1.f, 1.f}) {
                const float o0 = side * (half + 0.3f), o1 = side * (half + 3.2f);
                glm::vec3 a0 = lateral(a, o0, r.wallHeightM * 0.8f), a1 = lateral(a, o1, -0.3f);
                glm::vec3 b0 = lateral(b, o0, r.wallHeightM * 0.8f), b1 = lateral(b, o1, -0.3f);
                // Swapped for the same reason as the kerbs: on the left the outer edge comes
                // first, to keep the face upwards.
                if (side < 0.f) std::swap(a0, a1), std::swap(b0, b1);
                s.lit.quad(a0, a1, b1, b0, {0.f, 0.f}, {1.f, 1.f}, rgb(0.96f, 0.97f, 1.f),
                           rgb(0.96f, 0.97f, 1.f), rgb(0.96f, 0.97f, 1.f), rgb(0.96f, 0.97f, 1.f));
            }
        }
    }
}

// Water round a harbour track: one sheet below the land's edge, scrolling.
WorldMesh water(glm::vec2 lo, glm::vec2 hi, float y) {
    MeshBuilder b;
    const glm::vec3 a(lo.x, y, lo.y), c(hi.x, y, hi.y);
    // The corners are given in the order that faces the sheet up, and the texture repeats every 30
    // m.
    b.quad({a.x, y, c.z}, c, {c.x, y, a.z}, a, {0.f, 0.f},
           {(hi.x - lo.x) / 30.f, (hi.y - lo.y) / 30.f}, rgb(0.2f, 0.55f, 0.6f),
           rgb(0.2f, 0.55f, 0.6f), rgb(0.2f, 0.55f, 0.6f), rgb(0.2f, 0.55f, 0.6f));
    WorldMesh p;
    p.name = "Water";
    p.ground = true;
    p.mesh = std::make_shared<nr::MeshData>(std::move(b.data()));
    p.texture = "water";
    p.scrollPerS = {0.01f, 0.025f};
    return p;
}

// Moves the geometry out of the builder, so each builder can be used once, and its empty() test
// and its flags have to come before this call. A drawDistanceM of 0 is what the pieces meant to
// stay at any distance use.
WorldMesh piece(const std::string& name, MeshBuilder& b, const std::string& texture = "",
                float emission = 0.f, bool shadows = false, float drawDistanceM = 0.f) {
    WorldMesh p;
    p.drawDistanceM = drawDistanceM;
    p.name = name;
    p.mesh = std::make_shared<nr::MeshData>(std::move(b.data()));
    p.texture = texture;
    p.emission = emission;
    p.castShadows = shadows;
    return p;
}

std::shared_ptr<const WorldVisuals> makeVisuals(const WorldRequest& r) {
    auto v = std::make_shared<WorldVisuals>();
    // A usable track needs two samples. Everything below relies on this, as pathAt(), scenery()
    // and elevatedRoad() read the path without checking it again.
    if (r.path.size() < 2) return v;
    // The seed mixes the track and its world, so the same request gives the same world each time
    // it is built.
    LookRandom rng(unsigned(r.seed) * 977u + unsigned(r.world) * 31u + 1u);
    const float groundY = r.boundsMin.y - 0.05f;
    const float reach = r.groundMarginM + 220.f;
    const glm::vec2 lo(r.boundsMin.x - reach, r.boundsMin.z - reach),
        hi(r.boundsMax.x + reach, r.boundsMax.z + reach);
    const float extent = std::max(hi.x - lo.x, hi.y - lo.y);
    // Cells across the whole ground: the terrain is the biggest mesh drawn.
    const float maxCells = r.quality == 0   ? 70.f
                           : r.quality == 1 ? 100.f
                           : r.quality == 2 ? 110.f
                                            : 130.f;
    RoadField field;
    // Cells grow with the track so that the vertex count stays bounded, and are at least 8 m. At
    // the highest quality 2600 m of ground gives 20 m cells, while 800 m would give 6.2 and is
    // held at 8.
    field.build(r, lo, hi, std::max(8.f, extent / maxCells));
    v->meshes.push_back(terrain(r, field, groundY));
    // The sheet reaches 800 m past the land on each side, so the land's edge has water beyond it
    // in every direction.
    if (r.harbour)
        v->meshes.push_back(water(lo - glm::vec2(800.f), hi + glm::vec2(800.f), groundY - 0.7f));

    MeshBuilder marks, frame, banner, stand, crowd, flags;
    kerbs(r, marks);
    gridSlots(r, marks);
    gantry(r, frame, banner);
    // Must stay ahead of scenery(), which carries on with the same random stream.
    grandstand(r, stand, crowd, flags, rng, v->props);
    Scenery s;
    scenery(r, s, rng);
    v->props += s.props + 1;
    // Boxes standing on the ground, wound outwards: their backs never show.
    s.facades.data().closed = true;
    v->meshes.push_back(piece("RoadMarks", marks));
    v->meshes.push_back(piece("Gantry", frame, "", 0.f, true));
    v->meshes.push_back(piece("GantryBanner", banner, "checker"));
    v->meshes.push_back(piece("Grandstand", stand, "", 0.f, true));
    // Levels of detail by distance: the small things stop where they would
    // be a few pixels (and mostly fogged); buildings and the ground stay.
    const float near = r.quality >= 3 ? 280.f : r.quality == 2 ? 230.f : 180.f;
    if (!crowd.empty()) v->meshes.push_back(piece("Crowd", crowd, "", 0.f, false, near * 0.6f));
    v->meshes.push_back(piece("Flags", flags, "", 0.f, false, near));
    if (!s.facades.empty()) {
        const bool night = r.world == World::Tokyo || r.time == DayTime::Night;
        v->meshes.push_back(
            piece("Buildings", s.facades, night ? "windows_lit" : "windows", night ? 1.f : 0.f));
    }
    // Scenery casts no shadow-map shadows: a software rasteriser would draw
    // all of it twice; its baked shading carries the weight instead.
    if (!s.lit.empty()) v->meshes.push_back(piece("Props", s.lit, "", 0.f, false, near));
    if (!s.glow.empty()) v->meshes.push_back(piece("Lights", s.glow, "", 1.f, false, near * 1.5f));
    if (!s.sheen.empty()) {
        v->meshes.push_back(piece("WetSheen", s.sheen, "", 1.f, false, near * 0.5f));
        v->meshes.back().color.a = 0.99f;  // see-through: its vertices fade it out
    }
    return v;
}

// Guards the map returned by cache(); hold it for every access, including the use of an iterator.
std::mutex cacheMutex;
std::map<std::string, std::shared_ptr<const WorldVisuals>>& cache() {
    static std::map<std::string, std::shared_ptr<const WorldVisuals>> c;
    return c;
}

// One cloud of flakes, each one small triangle turned at random (it reads
// as a flake from every side), shared by every tile.
std::shared_ptr<const nr::MeshData> snowFlakes(int count) {
    static std::map<int, std::shared_ptr<const nr::MeshData>> made;
    static std::mutex m;
    // Held while the cloud is built as well, so two callers asking for the same count cannot both
    // build it.
    std::lock_guard<std::mutex> lock(m);
    auto it = made.find(count);
    if (it != made.end()) return it->second;
    auto mesh = std::make_shared<nr::MeshData>();
    LookRandom rng(4242u);
    const float t = SnowFall::kTileM, s = 0.07f;
    for (int i = 0; i < count; ++i) {
        const glm::vec3 c(rng.range(0.f, t), rng.range(0.f, t), rng.range(0.f, t));
        // The small constant keeps three draws near zero from giving a vector without length,
        // which could not be normalised.
        const glm::vec3 a = glm::normalize(
            glm::vec3(rng.range(-1.f, 1.f), rng.range(-1.f, 1.f), rng.range(-1.f, 1.f)) +
            glm::vec3(1e-3f));
        const glm::vec3 b = glm::normalize(glm::cross(a, glm::vec3(0.3f, 1.f, 0.2f)));
        const glm::vec3 n = glm::cross(a, b);
        // The three corners add up to three times c, so each flake is centred on its random point.
        // Corners are not shared between flakes, hence the plain running index.
        for (const glm::vec3& p : {c + a * s, c + b * s, c - (a + b) * s}) {
            mesh->indices.push_back(std::uint32_t(mesh->vertices.size()));
            mesh->vertices.push_back(p);
            mesh->normals.push_back(n);
            mesh->uvs.emplace_back(0.f, 0.f);
            mesh->colors.emplace_back(0.95f, 0.97f, 1.f, 1.f);
        }
    }
    made[count] = mesh;
    return mesh;
}

int addSnowFall(nr::Engine& engine, nr::Object* parent, int quality) {
    nr::Object* o = engine.createObject("SnowFall", parent);
    auto* snow = o->addComponent<SnowFall>();
    const auto flakes = snowFlakes(quality >= 3 ? 300 : 160);
    auto mat = nr::makeMaterial("snow_flake", glm::vec4(1.f));
    mat->setFloat("_Emission", 0.85f);
    // Eight, because lateUpdate() fills a block of 2 x 2 x 2 tiles. All of them show the same
    // mesh, so 300 flakes are drawn as 2400.
    for (int k = 0; k < 8; ++k) {
        nr::Object* tile = engine.createObject("Flakes", o);
        auto* mr = nr::addMeshRenderer(tile, nr::MeshKind::Custom, mat);
        mr->mesh = flakes;
        mr->castShadows = false;
        mr->onMinimap = false;
        // Handles and not pointers: lateUpdate() asks each one for its object and skips those that
        // return none.
        snow->tiles.push_back(tile->handle());
    }
    return 1;
}

}  // namespace

void SnowFall::lateUpdate() {
    const nr::Camera* cam = nullptr;
    // Takes the enabled perspective camera with the highest depth, the first of them on a tie.
    // Without one the snow stays where it is.
    for (const nr::Camera* c : engine().findAll<nr::Camera>())
        if (c->enabled() && !c->orthographic && (!cam || c->depth > cam->depth)) cam = c;
    if (!cam) return;
    // Wraps after one tile height. All tiles are alike, so a fall of a whole tile looks the same
    // as none, and the value stays small however long the game runs.
    fallen_ = std::fmod(fallen_ + fallMs * time().deltaTime(), kTileM);
    // The 2 x 2 tiles nearest the eye, two layers: the eye's tile and the
    // neighbours on the sides of the tile it is nearer to.
    const glm::vec3 eye = cam->object().position();
    const glm::vec3 cell = glm::floor(eye / kTileM) * kTileM;
    const glm::vec3 inCell = (eye - cell) / kTileM;
    // With the eye at 0.3 of its tile the block starts one tile back; at 0.7 it starts at the
    // eye's own tile. Sideways the snow therefore reaches at least half a tile past the eye in
    // each direction.
    const float sx = inCell.x < 0.5f ? -1.f : 0.f, sz = inCell.z < 0.5f ? -1.f : 0.f;
    std::size_t k = 0;
    for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 2; ++z)
            for (int x = 0; x < 2; ++x) {
                if (k >= tiles.size()) return;
                if (nr::Object* t = tiles[k++].get())
                    t->setPosition(
                        cell + glm::vec3(sx + float(x), float(y) - 1.f, sz + float(z)) * kTileM +
                        glm::vec3(0.f, kTileM * 0.5f - fallen_, 0.f));
            }
}

// Only key and quality are compared, so request.key has to change whenever anything else that
// shapes the world does, such as the path, seed, time or harbour. A key "a" at quality 2 is stored
// as "a#2".
std::shared_ptr<const WorldVisuals> worldVisuals(const WorldRequest& request) {
    const std::string key = request.key + "#" + std::to_string(request.quality);
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = cache().find(key);
        if (it != cache().end()) return it->second;
    }
    // Built without the lock, so a long build does not hold up other callers. Two threads that
    // miss on the same key both build it; each gets a complete result and the later one stays in
    // the cache.
    auto v = makeVisuals(request);
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache()[key] = v;
    return v;
}

// Drops only the cache's own references: a caller that still holds visuals keeps them alive. The
// snowflake meshes have a separate store and are not touched.
void clearWorldCache() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache().clear();
}

// Returns the number of parts made: one for each mesh with vertices, one for the whole snowfall
// and one for the sky.
int buildWorld(nr::Engine& engine, nr::Object* parent, const WorldRequest& request) {
    const std::shared_ptr<const WorldVisuals> v = worldVisuals(request);
    int made = 0;
    for (const WorldMesh& p : v->meshes) {
        // Some pieces are added without a check, such as the road marks of a straight track with
        // no grid, so empty ones are dropped here.
        if (!p.mesh || p.mesh->vertices.empty()) continue;
        nr::Object* o = engine.createObject(p.name, parent);
        auto mat = nr::makeMaterial(p.name, p.color, p.texture);
        if (p.emission > 0.f) mat->setFloat("_Emission", p.emission);
        auto* mr = nr::addMeshRenderer(o, nr::MeshKind::Custom, mat);
        mr->mesh = p.mesh;
        mr->castShadows = p.castShadows;
        mr->onMinimap = false;
        mr->drawDistanceM = p.drawDistanceM;
        mr->drawnUnderAll = p.ground;
        if (p.scrollPerS != glm::vec2(0.f))
            o->addComponent<TextureScroll>()->perSecond = p.scrollPerS;
        ++made;
    }
    if (request.world == World::Winter && request.quality >= 2)
        made += addSnowFall(engine, parent, request.quality);
    nr::Object* skyObj = engine.createObject("Sky", parent);
    auto* sky = skyObj->addComponent<WorldSky>();
    sky->look = skyLook(request.world, request.time, request.sunHeadingDeg, request.clouds);
    const glm::vec3 to = sky->look.sunDirection;
    // The light shines along -to: its forward is -to.
    const float yaw = std::atan2(-to.x, -to.z);
    // A positive pitch tilts the light down, so a sun 30 degrees up gives to.y = 0.5 and a pitch
    // of 30. The clamp matters because rounding can push a unit vector's y just past 1, where asin
    // gives no number.
    const float pitch = std::asin(std::clamp(to.y, -1.f, 1.f));
    skyObj->setEulerAngles({glm::degrees(pitch), glm::degrees(yaw), 0.f});
    auto* sun = skyObj->addComponent<nr::Light>();
    sun->type = nr::Light::Type::Directional;
    sun->intensity = 1.05f;  // brighter than the environment's own sun, so it is the one drawn
    // Divided by the intensity, so that the product of the two is still the sky's sun colour.
    sun->color = sky->look.sunColor / 1.05f;
    return made + 1;
}

// There is no default label, so a compiler that warns about switches can name a World that lacks a
// case. The last line serves values outside the enum.
std::string barrierTexture(World w) {
    switch (w) {
        case World::City:
            return "concrete";
        case World::Desert:
            return "tyres";
        case World::Tokyo:
            return "guardrail";
        case World::Winter:
            return "snowwall";
    }
    return "barrier";
}

// The colour that goes with barrierTexture() for the same world, so a new World needs a case in
// both. White is the neutral value, used for the desert and as the fallback.
glm::vec4 barrierColor(World w) {
    switch (w) {
        case World::City:
            return rgb(0.8f, 0.78f, 0.74f);
        case World::Desert:
            return rgb(1.f, 1.f, 1.f);
        case World::Tokyo:
            return rgb(0.85f, 0.88f, 0.95f);
        case World::Winter:
            return rgb(0.95f, 0.97f, 1.f);
    }
    return glm::vec4(1.f);
}

}  // namespace nitro::look
