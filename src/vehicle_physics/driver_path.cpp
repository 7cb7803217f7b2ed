/*
 * Turns the local points into world-space tables and answers distance-based queries from them. The
 * edits that set dirty_, or a moved path object, make ensure() rebuild the world points, the
 * running distances and the 2 m samples; the public world-space queries call it first. A query
 * then folds its distance with wrap(), finds the segment with segmentAt() and interpolates within
 * it. The tables are mutable and filled inside const methods, so concurrent queries on one path
 * share writable state.
 */
#include "vehicle_physics/driver_path.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"

namespace nr {

void DriverPath::setPoints(std::vector<Point> points) {
    points_ = std::move(points);
    dirty_ = true;
}

void DriverPath::addPoint(glm::vec3 position, float targetSpeedMs) {
    points_.push_back({position, targetSpeedMs});
    dirty_ = true;
}

void DriverPath::setLoop(bool loop) {
    loop_ = loop;
    dirty_ = true;
}

int DriverPath::segmentCount() const {
    const int n = int(points_.size());
    if (n < 2) return 0;
    return loop_ ? n : n - 1;
}

void DriverPath::ensure() const {
    // The path object does not move within a physics step or a frame: look at
    // its transform once per step.
    const Time& clock = object().engine().time();
    if (!dirty_ && clock.frameCount() == checkedFrame_ && clock.fixedTime() == checkedTime_) return;
    checkedFrame_ = clock.frameCount();
    checkedTime_ = clock.fixedTime();
    const glm::mat4 frame = object().localToWorld();
    if (!dirty_ && frame == cachedFrame_) return;
    cachedFrame_ = frame;
    // Must be cleared, with the clock values and frame already stored, before the samples are
    // filled: speedAt() and circleCurvature() call ensure() again, and that nested call has to
    // return early instead of recursing.
    dirty_ = false;
    world_.clear();
    cumulative_.clear();
    world_.reserve(points_.size());
    cumulative_.reserve(points_.size() + 1);
    for (const Point& p : points_) world_.push_back(glm::vec3(frame * glm::vec4(p.position, 1.f)));
    float d = 0.f;
    for (std::size_t i = 0; i < world_.size(); ++i) {
        cumulative_.push_back(d);
        if (i + 1 < world_.size()) d += glm::length(world_[i + 1] - world_[i]);
    }
    // The closing segment needs an end distance too. A square loop with 10 m sides gives 0, 10,
    // 20, 30, 40: four starts plus the total length.
    if (loop_ && world_.size() >= 2)
        cumulative_.push_back(d + glm::length(world_.front() - world_.back()));
    samples_.clear();
    const float len = cumulative_.empty() ? 0.f : cumulative_.back();
    if (len > 0.f) {
        // One sample more than the number of steps, so the end is covered: a 5 m path gives
        // ceil(2.5) + 1 = 4 samples, at 0, 2, 4 and 5 m.
        const int count = int(std::ceil(len / kSampleStepM)) + 1;
        samples_.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const float d = std::min(len, float(i) * kSampleStepM);
            samples_.push_back({circleCurvature(d, kDefaultSpanM), speedAt(d)});
        }
    }
}

DriverPath::Sample DriverPath::sampleAt(float d) const {
    ensure();
    // No samples means fewer than two points or a path of zero length; it reads as straight.
    if (samples_.empty()) return {0.f, speedAt(d)};
    // Position in units of samples: 5 m along a longer path gives 2.5, halfway between samples 2
    // and 3. Both indices are capped at the last sample, so the end of the path reads that sample
    // alone.
    const float x = wrapKnown(d) / kSampleStepM;
    const std::size_t i = std::min(std::size_t(x), samples_.size() - 1);
    const std::size_t j = std::min(i + 1, samples_.size() - 1);
    const float t = std::clamp(x - float(i), 0.f, 1.f);
    const Sample& a = samples_[i];
    const Sample& b = samples_[j];
    return {a.curvature + (b.curvature - a.curvature) * t, a.speedMs + (b.speedMs - a.speedMs) * t};
}

float DriverPath::lengthM() const {
    ensure();
    return cumulative_.empty() ? 0.f : cumulative_.back();
}

glm::vec3 DriverPath::worldPoint(int i) const {
    ensure();
    if (world_.empty()) return object().position();
    const int n = int(world_.size());
    // The second modulo brings negative indices into range: with 4 points, -1 gives 3. Indices
    // wrap on an open path as well.
    return world_[std::size_t(((i % n) + n) % n)];
}

float DriverPath::wrap(float d) const {
    ensure();
    return wrapKnown(d);
}

float DriverPath::wrapKnown(float d) const {
    const float len = cumulative_.empty() ? 0.f : cumulative_.back();
    if (len <= 0.f) return 0.f;
    if (!loop_) return std::clamp(d, 0.f, len);
    // fmod keeps the sign of d, so negative distances need the length added: on a 40 m loop, -3
    // becomes 37.
    d = std::fmod(d, len);
    return d < 0.f ? d + len : d;
}

int DriverPath::segmentAt(float d) const {
    // cumulative_[i] is the start of segment i.
    const int segs = segmentCount();
    // Needs a fresh cache and a distance already wrapped. The search finds the first segment
    // starting beyond d and steps back one: with starts 0, 10, 20, 30, a distance of 25 stops at
    // index 3 and yields segment 2. The total length lies outside the searched range, so d equal
    // to it falls in the last segment.
    auto it = std::upper_bound(cumulative_.begin(), cumulative_.begin() + segs, d);
    return std::clamp(int(it - cumulative_.begin()) - 1, 0, std::max(0, segs - 1));
}

glm::vec3 DriverPath::pointAt(float d) const {
    ensure();
    if (world_.size() < 2) return worldPoint(0);
    d = wrap(d);
    const int s = segmentAt(d);
    const float a = cumulative_[std::size_t(s)], b = cumulative_[std::size_t(s + 1)];
    // Repeated points make a segment of zero length; the test avoids dividing by it.
    const float t = b > a ? (d - a) / (b - a) : 0.f;
    const glm::vec3 p0 = world_[std::size_t(s)];
    const glm::vec3 p1 = world_[std::size_t((s + 1) % int(world_.size()))];
    return p0 + (p1 - p0) * t;
}

glm::vec3 DriverPath::directionAt(float d) const {
    ensure();
    if (world_.size() < 2) return {0.f, 0.f, 1.f};
    const int s = segmentAt(wrap(d));
    const glm::vec3 v = world_[std::size_t((s + 1) % int(world_.size()))] - world_[std::size_t(s)];
    const float len = glm::length(v);
    return len > 1e-6f ? v / len : glm::vec3(0.f, 0.f, 1.f);
}

float DriverPath::speedAt(float d) const {
    ensure();
    auto speedOf = [this](int i) {
        const float v = points_[std::size_t(i)].targetSpeedMs;
        // The default is substituted before blending, so a point without its own speed still ramps
        // smoothly to and from its neighbours.
        return v > 0.f ? v : defaultSpeed_;
    };
    if (points_.empty()) return defaultSpeed_;
    if (points_.size() == 1) return speedOf(0);
    d = wrap(d);
    const int s = segmentAt(d);
    const float a = cumulative_[std::size_t(s)], b = cumulative_[std::size_t(s + 1)];
    const float t = b > a ? std::clamp((d - a) / (b - a), 0.f, 1.f) : 0.f;
    const float v0 = speedOf(s), v1 = speedOf((s + 1) % int(points_.size()));
    return v0 + (v1 - v0) * t;
}

float DriverPath::curvatureAt(float d, float spanM) const {
    ensure();
    // Only the exact default span matches the table; other spans are computed from the points on
    // each call.
    if (spanM != kDefaultSpanM || samples_.empty()) return circleCurvature(d, spanM);
    return sampleAt(d).curvature;
}

float DriverPath::circleCurvature(float d, float spanM) const {
    if (segmentCount() == 0) return 0.f;
    // On an open path the outer points stop at the ends. At the very start or end one of them
    // coincides with the middle point, the denominator becomes 0 and the curvature is reported as
    // 0.
    float back = d - spanM, ahead = d + spanM;
    if (!loop_) {
        const float len = lengthM();
        back = std::max(0.f, back);
        ahead = std::min(len, ahead);
    }
    const glm::vec3 a = pointAt(back), b = pointAt(d), c = pointAt(ahead);
    // Curvature of the circle through three points: 4 × area / (|ab| |bc| |ca|),
    // measured in the ground plane.
    const glm::vec2 A(a.x, a.z), B(b.x, b.z), C(c.x, c.z);
    const float ab = glm::length(B - A), bc = glm::length(C - B), ca = glm::length(A - C);
    const float denom = ab * bc * ca;
    if (denom < 1e-6f) return 0.f;
    // The cross product is twice the triangle's area, hence the factor 2 below instead of 4. For
    // (0,0), (6,0), (6,6) it is 36, giving 72 / (6 × 6 × 8.49) = 0.236, a radius of about 4.2 m.
    const float cross = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
    return 2.f * std::abs(cross) / denom;
}

DriverPath::Projection DriverPath::project(glm::vec3 pos, int hint, float searchM) const {
    ensure();
    Projection best;
    const int segs = segmentCount();
    // With one point the distance is measured to it, with none to the path object's own position;
    // segment and distance along the path stay 0.
    if (segs == 0) {
        best.point = worldPoint(0);
        best.lateralM = glm::length(pos - best.point);
        return best;
    }
    const int n = int(world_.size());
    float bestD2 = 1e30f;
    auto trySegment = [&](int s) {
        const glm::vec3 p0 = world_[std::size_t(s)], p1 = world_[std::size_t((s + 1) % n)];
        const glm::vec3 e = p1 - p0;
        const float len2 = glm::dot(e, e);
        // Clamping keeps the nearest point on the segment itself, not on its extended line; a
        // segment of zero length is treated as its start point.
        const float t = len2 > 1e-9f ? std::clamp(glm::dot(pos - p0, e) / len2, 0.f, 1.f) : 0.f;
        const glm::vec3 q = p0 + e * t;
        const float d2 = glm::dot(pos - q, pos - q);
        // Strictly less, so on a tie the segment tried first wins, which with a valid hint favours
        // the hint.
        if (d2 < bestD2) {
            bestD2 = d2;
            best.segment = s;
            best.point = q;
            best.distanceM = cumulative_[std::size_t(s)] + std::sqrt(len2) * t;
        }
    };
    // A hint outside the current segments, such as one left from a longer path, also falls back to
    // the full search.
    if (hint < 0 || hint >= segs) {
        for (int s = 0; s < segs; ++s) trySegment(s);
    } else {
        // Walk outwards from the hint until searchM of path is covered each way.
        trySegment(hint);
        float covered = 0.f;
        // The limit is checked before each segment, so the one that crosses it is still tried:
        // with 10 m segments and searchM 40, four are tried each way. On a short loop the two
        // walks can overlap, which only repeats some tests.
        for (int k = 1; k < segs && covered < searchM; ++k) {
            int s = hint + k;
            if (s >= segs) {
                if (!loop_) break;
                s -= segs;
            }
            covered += cumulative_[std::size_t(s + 1)] - cumulative_[std::size_t(s)];
            trySegment(s);
        }
        covered = 0.f;
        for (int k = 1; k < segs && covered < searchM; ++k) {
            int s = hint - k;
            if (s < 0) {
                if (!loop_) break;
                s += segs;
            }
            covered += cumulative_[std::size_t(s + 1)] - cumulative_[std::size_t(s)];
            trySegment(s);
        }
    }
    best.lateralM = std::sqrt(bestD2);
    return best;
}

}  // namespace nr
