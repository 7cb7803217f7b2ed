#include "scenes/track_geometry.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <limits>

namespace nitro::scenes {

namespace {

constexpr glm::vec3 kUp{0.f, 1.f, 0.f};

// Centripetal Catmull-Rom between p1 and p2 (Barry and Goldman's form). The
// knots are the segment's own, worked out once for all its points.
//
// at() is the level loader's hottest loop (every level's centreline, every
// quarter metre, at each start). It works on four lanes at once: x, y, z of a
// point side by side, and the ten blending weights four to a division. Each
// lane does the very operations, in the very order, of the plain form
//   a1 = (t1 - t) / (t1 - t0) * p0 + (t - t0) / (t1 - t0) * p1, ...
// so every number is the same to the bit.
struct CatmullRom {
    using Lanes = float __attribute__((vector_size(16)));
    Lanes p0, p1, p2, p3;
    float t0 = 0.f, t1, t2, t3;
    Lanes over01, over23;  // the weights' denominators, two lanes each
    Lanes over4;
    static Lanes lanes(glm::vec3 v) { return Lanes{v.x, v.y, v.z, 0.f}; }
    CatmullRom(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d)
        : p0(lanes(a)), p1(lanes(b)), p2(lanes(c)), p3(lanes(d)) {
        auto knot = [](glm::vec3 x, glm::vec3 y) {
            return std::max(std::sqrt(glm::length(y - x)), 1e-4f);
        };
        t1 = t0 + knot(a, b);
        t2 = t1 + knot(b, c);
        t3 = t2 + knot(c, d);
        over01 = Lanes{t1 - t0, t1 - t0, t2 - t1, t2 - t1};
        over23 = Lanes{t3 - t2, t3 - t2, t2 - t0, t2 - t0};
        over4 = Lanes{t3 - t1, t3 - t1, 1.f, 1.f};
    }
    glm::vec3 at(float u) const {
        const float t = t1 + (t2 - t1) * u;
        // a1 = w[0] p0 + w[1] p1, a2 = w[2] p1 + w[3] p2, a3 = v[0] p2 + v[1] p3,
        // b1 = v[2] a1 + v[3] a2, b2 = x[0] a2 + x[1] a3, point = w[2] b1 + w[3] b2.
        const Lanes w = Lanes{t1 - t, t - t0, t2 - t, t - t1} / over01;
        const Lanes v = Lanes{t3 - t, t - t2, t2 - t, t - t0} / over23;
        const Lanes x = Lanes{t3 - t, t - t1, 0.f, 0.f} / over4;
        const Lanes a1 = w[0] * p0 + w[1] * p1;
        const Lanes a2 = w[2] * p1 + w[3] * p2;
        const Lanes a3 = v[0] * p2 + v[1] * p3;
        const Lanes b1 = v[2] * a1 + v[3] * a2;
        const Lanes b2 = x[0] * a2 + x[1] * a3;
        const Lanes p = w[2] * b1 + w[3] * b2;
        return {p[0], p[1], p[2]};
    }
};

glm::vec3 rightOf(glm::vec3 forward) {
    glm::vec3 r = glm::cross(kUp, forward);
    const float len = glm::length(r);
    return len > 1e-5f ? r / len : glm::vec3(1.f, 0.f, 0.f);
}

// Circumradius of three points seen from above (infinite on a straight).
float turnRadius(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec2 p(a.x, a.z), q(b.x, b.z), r(c.x, c.z);
    const float ab = glm::length(q - p), bc = glm::length(r - q), ca = glm::length(p - r);
    const glm::vec2 u = q - p, v = r - p;
    const float cross2 = std::abs(u.x * v.y - u.y * v.x);
    if (cross2 < 1e-6f) return std::numeric_limits<float>::infinity();
    return ab * bc * ca / (2.f * cross2);
}

}  // namespace

std::shared_ptr<TrackGeometry> TrackGeometry::build(const TrackData& track) {
    auto g = std::make_shared<TrackGeometry>();
    g->loop_ = track.loop;
    g->width_ = track.widthM;
    const std::vector<glm::vec3>& pts = track.points;
    const int n = int(pts.size());
    if (n < 2) return g;

    // Dense polyline along the spline.
    auto point = [&](int i) -> glm::vec3 {
        if (track.loop) return pts[std::size_t(((i % n) + n) % n)];
        if (i < 0) return 2.f * pts[0] - pts[1];
        if (i >= n) return 2.f * pts[std::size_t(n - 1)] - pts[std::size_t(n - 2)];
        return pts[std::size_t(i)];
    };
    const int segments = track.loop ? n : n - 1;
    auto stepsOf = [&](int s) {
        return std::max(8, int(std::ceil(glm::length(point(s + 1) - point(s)) / 0.25f)));
    };
    std::size_t denseCount = 1;
    for (int s = 0; s < segments; ++s) denseCount += std::size_t(stepsOf(s));
    std::vector<glm::vec3> dense(denseCount);
    std::size_t at = 0;
    for (int s = 0; s < segments; ++s) {
        const int steps = stepsOf(s);
        const CatmullRom curve(point(s - 1), point(s), point(s + 1), point(s + 2));
        for (int k = 0; k < steps; ++k) dense[at++] = curve.at(float(k) / float(steps));
    }
    dense[at] = track.loop ? pts[0] : pts[std::size_t(n - 1)];
    std::vector<float> cum(dense.size(), 0.f);
    for (std::size_t i = 1; i < dense.size(); ++i)
        cum[i] = cum[i - 1] + glm::length(dense[i] - dense[i - 1]);
    g->length_ = cum.back();
    if (g->length_ <= 0.f) return g;

    // Even resampling.
    const float wanted = std::max(track.sampleSpacingM, 0.25f);
    const int count = track.loop ? std::max(3, int(std::lround(g->length_ / wanted)))
                                 : std::max(1, int(std::lround(g->length_ / wanted)));
    g->spacing_ = g->length_ / float(count);
    const int rows = track.loop ? count : count + 1;
    g->samples_.resize(std::size_t(rows));
    std::size_t j = 0;
    for (int i = 0; i < rows; ++i) {
        const float d = std::min(float(i) * g->spacing_, g->length_);
        while (j + 2 < cum.size() && cum[j + 1] < d) ++j;
        const float span = cum[j + 1] - cum[j];
        const float t = span > 0.f ? std::clamp((d - cum[j]) / span, 0.f, 1.f) : 0.f;
        g->samples_[std::size_t(i)].distanceM = d;
        g->samples_[std::size_t(i)].position = glm::mix(dense[j], dense[j + 1], t);
    }
    for (int i = 0; i < rows; ++i) {
        int a = i - 1, b = i + 1;
        if (track.loop) {
            a = (a + rows) % rows;
            b = b % rows;
        } else {
            a = std::max(a, 0);
            b = std::min(b, rows - 1);
        }
        glm::vec3 f = g->samples_[std::size_t(b)].position - g->samples_[std::size_t(a)].position;
        const float len = glm::length(f);
        f = len > 1e-6f ? f / len : glm::vec3(0.f, 0.f, 1.f);
        g->samples_[std::size_t(i)].forward = f;
        g->samples_[std::size_t(i)].right = rightOf(f);
    }
    const int segs = g->segmentCount();
    g->segments_.resize(std::size_t(segs));
    for (int i = 0; i < segs; ++i) {
        Segment& sg = g->segments_[std::size_t(i)];
        sg.a = g->samples_[std::size_t(i)].position;
        sg.ab = g->samples_[std::size_t((i + 1) % rows)].position - sg.a;
        sg.len2 = glm::dot(sg.ab, sg.ab);
        sg.centre = sg.a + 0.5f * sg.ab;
        sg.radius = 0.5f * std::sqrt(sg.len2) * 1.001f + 1e-3f;
        g->maxSegmentRadius_ = std::max(g->maxSegmentRadius_, sg.radius);
    }
    g->min_ = glm::vec3(std::numeric_limits<float>::max());
    g->max_ = glm::vec3(std::numeric_limits<float>::lowest());
    for (const TrackSample& s : g->samples_) {
        for (float side : {-0.5f, 0.5f}) {
            const glm::vec3 p = s.position + s.right * (side * g->width_);
            g->min_ = glm::min(g->min_, p);
            g->max_ = glm::max(g->max_, p);
        }
    }
    return g;
}

float TrackGeometry::wrap(float d) const {
    if (length_ <= 0.f) return 0.f;
    // Already on the track: what fmod and the clamp would give, without them
    // (fmod of a float is a long loop in the C library, and most distances
    // asked for are on the lap already).
    if (d >= 0.f && d < length_) return d;
    if (loop_) {
        d = std::fmod(d, length_);
        if (d < 0.f) d += length_;
        return d;
    }
    return std::clamp(d, 0.f, length_);
}

int TrackGeometry::sampleIndexAt(float d, float* t) const {
    const int rows = int(samples_.size());
    d = wrap(d);
    const float f = d / spacing_;
    int i = int(std::floor(f));
    const int last = loop_ ? rows - 1 : rows - 2;
    if (i > last) i = last;
    if (i < 0) i = 0;
    *t = std::clamp(f - float(i), 0.f, 1.f);
    return i;
}

TrackSample TrackGeometry::at(float d) const {
    if (samples_.empty()) return {};
    if (samples_.size() == 1) return samples_[0];
    float t = 0.f;
    const int i = sampleIndexAt(d, &t);
    const TrackSample& a = samples_[std::size_t(i)];
    const TrackSample& b = samples_[std::size_t((i + 1) % int(samples_.size()))];
    TrackSample s;
    s.distanceM = wrap(d);
    s.position = glm::mix(a.position, b.position, t);
    glm::vec3 f = glm::mix(a.forward, b.forward, t);
    const float len = glm::length(f);
    s.forward = len > 1e-6f ? f / len : a.forward;
    s.right = rightOf(s.forward);
    return s;
}

glm::vec3 TrackGeometry::pointAt(float d, float offsetM, float heightM) const {
    const TrackSample s = at(d);
    return s.position + s.right * offsetM + kUp * heightM;
}

glm::quat TrackGeometry::rotationAt(float d) const {
    const glm::vec3 f = directionAt(d);
    const float yaw = std::atan2(f.x, f.z);
    const float pitch = -std::asin(std::clamp(f.y, -1.f, 1.f));
    return glm::angleAxis(yaw, kUp) * glm::angleAxis(pitch, glm::vec3(1.f, 0.f, 0.f));
}

TrackGeometry::Nearest TrackGeometry::nearest(glm::vec3 p, float hintM, float searchM) const {
    Nearest best;
    const int rows = int(samples_.size());
    if (rows == 0) return best;
    const int segs = loop_ ? rows : rows - 1;
    if (segs <= 0) {
        best.point = samples_[0].position;
        return best;
    }
    int from = 0, to = segs;
    if (hintM >= 0.f) {
        const int centre = int(wrap(hintM) / spacing_);
        const int reach = int(std::ceil(searchM / spacing_)) + 1;
        from = centre - reach;
        to = centre + reach + 1;
        if (!loop_) {
            from = std::max(from, 0);
            to = std::min(to, segs);
        } else if (to - from >= segs) {
            from = 0;
            to = segs;
        }
    }
    float bestD2 = std::numeric_limits<float>::max();
    // The nearest centre bounds the answer: no point of the segment around it
    // is further than that centre's distance plus the longest half segment.
    // A segment whose own centre is further than the bound plus its half
    // length cannot come nearer, and is skipped without the sums; the others
    // are tried in order as before, so ties go the same way.
    // With a hint, the segment there (in the middle of the window) bounds it
    // as well, with one distance instead of a pass over the window.
    const int first = ((from % segs) + segs) % segs;
    float bestDist = std::numeric_limits<float>::infinity();
    const int hinted = hintM >= 0.f ? int(wrap(hintM) / spacing_) : -1;
    if (hinted >= from && hinted < to && hinted < segs) {
        const Segment& sg = segments_[std::size_t(hinted)];
        const float t =
            sg.len2 > 0.f ? std::clamp(glm::dot(p - sg.a, sg.ab) / sg.len2, 0.f, 1.f) : 0.f;
        const glm::vec3 q = sg.a + sg.ab * t;
        bestDist = std::sqrt(glm::dot(p - q, p - q)) * 1.001f + 1e-3f;
    } else {
        float nearestCentre2 = std::numeric_limits<float>::infinity();
        for (int k = from, i = first; k < to; ++k, i = i + 1 == segs ? 0 : i + 1) {
            const glm::vec3 dc = p - segments_[std::size_t(i)].centre;
            nearestCentre2 = std::min(nearestCentre2, glm::dot(dc, dc));
        }
        bestDist = (std::sqrt(nearestCentre2) + maxSegmentRadius_) * 1.001f + 1e-3f;
    }
    if (!std::isfinite(bestDist)) bestDist = std::numeric_limits<float>::infinity();
    int bestSeg = 0;
    int i = first;
    for (int k = from; k < to; ++k, i = i + 1 == segs ? 0 : i + 1) {
        const Segment& sg = segments_[std::size_t(i)];
        const glm::vec3 dc = p - sg.centre;
        const float limit = bestDist + sg.radius;
        if (glm::dot(dc, dc) > limit * limit) continue;
        const glm::vec3 a = sg.a;
        const glm::vec3 ab = sg.ab;
        const float len2 = sg.len2;
        const float t = len2 > 0.f ? std::clamp(glm::dot(p - a, ab) / len2, 0.f, 1.f) : 0.f;
        const glm::vec3 q = a + ab * t;
        const float d2 = glm::dot(p - q, p - q);
        if (d2 < bestD2) {
            bestD2 = d2;
            bestDist =
                std::min(bestDist, std::sqrt(d2) * 1.001f + 1e-3f);  // padded against rounding
            bestSeg = i;
            best.point = q;
            best.distanceM = wrap(samples_[std::size_t(i)].distanceM + t * std::sqrt(len2));
        }
    }
    const glm::vec3 ab = samples_[std::size_t((bestSeg + 1) % rows)].position -
                         samples_[std::size_t(bestSeg)].position;
    const float len = glm::length(ab);
    best.lateralM = glm::dot(
        p - best.point, rightOf(len > 0.f ? ab / len : samples_[std::size_t(bestSeg)].forward));
    return best;
}

float TrackGeometry::minTurnRadiusM(float* atM) const {
    const int rows = int(samples_.size());
    const int k = std::max(1, int(std::lround(6.f / spacing_)));
    float best = std::numeric_limits<float>::infinity();
    float where = 0.f;
    for (int i = 0; i < rows; ++i) {
        int a = i - k, b = i + k;
        if (loop_) {
            a = ((a % rows) + rows) % rows;
            b = b % rows;
        } else if (a < 0 || b >= rows) {
            continue;
        }
        const float r =
            turnRadius(samples_[std::size_t(a)].position, samples_[std::size_t(i)].position,
                       samples_[std::size_t(b)].position);
        if (r < best) {
            best = r;
            where = samples_[std::size_t(i)].distanceM;
        }
    }
    if (atM) *atM = where;
    return best;
}

namespace {

// Room for the whole mesh at once: a track's meshes are big, and the spare
// room of arrays grown by doubling would stay for the whole race.
void reserve(nr::MeshData& m, std::size_t vertices, std::size_t indices) {
    m.vertices.reserve(vertices);
    m.normals.reserve(vertices);
    m.uvs.reserve(vertices);
    m.indices.reserve(indices);
}

}  // namespace

nr::MeshData TrackGeometry::roadMesh(int first, int count) const {
    nr::MeshData m;
    const int rows = int(samples_.size());
    const int segs = segmentCount();
    if (segs == 0) return m;
    first = std::clamp(first, 0, segs - 1);
    if (count < 0 || first + count > segs) count = segs - first;
    const float half = width_ * 0.5f;
    reserve(m, 2 * std::size_t(count + 1), 6 * std::size_t(count));
    for (int k = 0; k <= count; ++k) {
        const TrackSample& s = samples_[std::size_t((first + k) % rows)];
        // The closing row of a loop sits at the lap's length, for an unbroken texture.
        const float d = first + k == rows ? length_ : s.distanceM;
        m.vertices.push_back(s.position - s.right * half);
        m.vertices.push_back(s.position + s.right * half);
        m.normals.push_back(kUp);
        m.normals.push_back(kUp);
        m.uvs.emplace_back(0.f, d / width_);
        m.uvs.emplace_back(1.f, d / width_);
    }
    for (int k = 0; k < count; ++k) {
        const auto l0 = std::uint32_t(2 * k), r0 = l0 + 1, l1 = l0 + 2, r1 = l0 + 3;
        m.indices.insert(m.indices.end(), {l0, l1, r0, r0, l1, r1});
    }
    return m;
}

nr::MeshData TrackGeometry::wallMesh(float heightM, int first, int count) const {
    nr::MeshData m;
    const int rows = int(samples_.size());
    const int segs = segmentCount();
    if (segs == 0) return m;
    first = std::clamp(first, 0, segs - 1);
    if (count < 0 || first + count > segs) count = segs - first;
    const float half = width_ * 0.5f;
    reserve(m, 4 * std::size_t(count + 1), 12 * std::size_t(count));
    for (int side = 0; side < 2; ++side) {
        const float sign = side == 0 ? -1.f : 1.f;  // left, right
        const auto base = std::uint32_t(m.vertices.size());
        for (int k = 0; k <= count; ++k) {
            const TrackSample& s = samples_[std::size_t((first + k) % rows)];
            const float d = first + k == rows ? length_ : s.distanceM;
            const glm::vec3 edge = s.position + s.right * (sign * half);
            m.vertices.push_back(edge - kUp * 0.3f);
            m.vertices.push_back(edge + kUp * heightM);
            m.normals.push_back(-sign * s.right);
            m.normals.push_back(-sign * s.right);
            m.uvs.emplace_back(d / heightM, 0.f);
            m.uvs.emplace_back(d / heightM, 1.f);
        }
        for (int k = 0; k < count; ++k) {
            const std::uint32_t b0 = base + std::uint32_t(2 * k), t0 = b0 + 1, b1 = b0 + 2,
                                t1 = b0 + 3;
            if (side == 1)
                m.indices.insert(m.indices.end(), {b0, b1, t0, t0, b1, t1});
            else
                m.indices.insert(m.indices.end(), {b0, t0, b1, t0, t1, b1});
        }
    }
    return m;
}

std::vector<SensorPlacement> TrackGeometry::placeSensors(float spacingM, float startAtM) const {
    std::vector<SensorPlacement> out;
    if (length_ <= 0.f) return out;
    const float wanted = std::max(spacingM, 0.5f);
    const int n = loop_ ? std::max(3, int(std::lround(length_ / wanted)))
                        : std::max(2, int(std::lround(length_ / wanted)) + 1);
    const float step = loop_ ? length_ / float(n) : length_ / float(n - 1);
    out.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        SensorPlacement& s = out[std::size_t(i)];
        s.distanceM = loop_ ? wrap(startAtM + float(i) * step) : std::min(float(i) * step, length_);
        const TrackSample ts = at(s.distanceM);
        s.position = ts.position + kUp * 0.5f;
        s.forward = ts.forward;
        s.thisPosition = float(i);
        s.lastPosition = float(i > 0 ? i - 1 : (loop_ ? n - 1 : 0));
        s.nextPosition = float(i < n - 1 ? i + 1 : (loop_ ? 0 : n - 1));
        s.isFirst = i == 0;
        s.isLast = i == n - 1;
    }
    return out;
}

}  // namespace nitro::scenes
