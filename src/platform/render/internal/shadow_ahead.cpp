#include "platform/render/internal/shadow_ahead.h"

#include <algorithm>
#include <cmath>

namespace nr::gl {

namespace {

// A turn of less than 0.2 rad a step (the cosine of its half angle).
const float kFollowTurnCos = std::cos(0.1f);

// The turn of a pose, its scale taken out (columns of unit length).
glm::mat3 turnOf(const glm::mat4& m) {
    auto unit = [](glm::vec3 v) {
        const float l = glm::length(v);
        return l > 1e-12f ? v / l : v;
    };
    return glm::mat3(unit(glm::vec3(m[0])), unit(glm::vec3(m[1])), unit(glm::vec3(m[2])));
}

// The turn q spread over `over` equal parts (the shorter way round).
glm::quat shareOf(glm::quat q, int over) {
    if (q.w < 0.f) q = -q;
    if (over <= 1) return q;
    const float angle = 2.f * std::acos(std::clamp(q.w, -1.f, 1.f));
    const glm::vec3 v(q.x, q.y, q.z);
    const float s = glm::length(v);
    if (s < 1e-9f) return glm::quat(1.f, 0.f, 0.f, 0.f);
    return glm::angleAxis(angle / float(over), v / s);
}

}  // namespace

float poseDistanceM(const glm::mat4& a, const glm::mat4& b, glm::vec3 center, float radius) {
    const glm::vec3 moved =
        glm::vec3(a * glm::vec4(center, 1.f)) - glm::vec3(b * glm::vec4(center, 1.f));
    // The largest stretch of a difference of linear maps is at most its
    // Frobenius norm.
    float frob = 0.f;
    for (int c = 0; c < 3; ++c) {
        const glm::vec3 d = glm::vec3(a[c]) - glm::vec3(b[c]);
        frob += glm::dot(d, d);
    }
    return glm::length(moved) + radius * std::sqrt(frob);
}

void CasterMotion::observe(std::int64_t frame, int stepsTaken,
                           const std::vector<CasterPose>& casters) {
    frame_ = frame;
    current_.assign(casters.size(), nullptr);
    for (std::size_t i = 0; i < casters.size(); ++i) {
        const CasterPose& c = casters[i];
        auto [it, fresh] = tracks_.try_emplace({c.key, c.mesh});
        Track& t = it->second;
        current_[i] = &t;
        if (!fresh && t.frame == frame) continue;  // listed twice: the first counts
        const bool goesOn = !fresh && t.frame == frame - 1;
        if (!goesOn) {
            t = Track{};
            t.mesh = c.mesh;
        } else if (c.model == t.model) {
            // Still. Something that moves by physics steps waits between them.
            const bool betweenSteps = stepsTaken == 0 && t.moves && !t.byFrame;
            if (!betweenSteps) t.moves = t.byFrame = false;
        } else {
            if (stepsTaken == 0) t.byFrame = true;
            const int over = t.byFrame ? 1 : std::max(stepsTaken, 1);
            const glm::vec3 from = glm::vec3(t.model * glm::vec4(c.center, 1.f));
            const glm::vec3 to = glm::vec3(c.model * glm::vec4(c.center, 1.f));
            const glm::mat3 turn = turnOf(c.model) * glm::transpose(turnOf(t.model));
            t.centerStep = (to - from) / float(over);
            t.turnStep = shareOf(glm::quat_cast(turn), over);
            t.moves = true;
        }
        t.model = c.model;
        t.frame = frame;
        t.center = c.center;
    }
    for (auto it = tracks_.begin(); it != tracks_.end();)
        it = it->second.frame == frame ? std::next(it) : tracks_.erase(it);
}

glm::mat4 CasterMotion::predict(std::size_t i, int stepsAhead) const {
    const Track& t = *current_[i];
    const int n = t.byFrame ? 1 : stepsAhead;
    if (!t.moves || n <= 0) return t.model;
    // What turns slowly (a car's body) carries its way of moving round
    // with it, so a curve is followed; what spins (a wheel) moves straight.
    const bool followsTurn = std::abs(t.turnStep.w) > kFollowTurnCos;
    glm::quat turn(1.f, 0.f, 0.f, 0.f);
    glm::vec3 center = glm::vec3(t.model * glm::vec4(t.center, 1.f));
    glm::vec3 step = t.centerStep;
    for (int k = 0; k < n; ++k) {
        turn = t.turnStep * turn;
        if (followsTurn) step = t.turnStep * step;
        center += step;
    }
    const glm::mat3 shape = glm::mat3_cast(turn) * glm::mat3(t.model);
    glm::mat4 out(shape);
    out[3] = glm::vec4(center - shape * t.center, 1.f);
    return out;
}

bool CasterMotion::moving(std::size_t i) const {
    return current_[i]->moves;
}

void CasterMotion::clear() {
    tracks_.clear();
    current_.clear();
    frame_ = -1;
}

bool casterOrder(const CasterPose& a, const CasterPose& b) {
    const std::less<const void*> before;
    return a.key != b.key ? before(a.key, b.key) : before(a.mesh, b.mesh);
}

bool castersMatch(const std::vector<CasterPose>& drawn, const std::vector<CasterPose>& now,
                  float toleranceM, float* worstM) {
    constexpr float kGone = 1e9f;
    float worst = drawn.size() == now.size() ? 0.f : kGone;
    for (std::size_t i = 0; i < drawn.size() && i < now.size() && worst <= toleranceM; ++i) {
        const CasterPose& a = drawn[i];
        const CasterPose& b = now[i];
        if (a.key != b.key || a.mesh != b.mesh) {
            worst = kGone;
            break;
        }
        worst = std::max(worst, poseDistanceM(a.model, b.model, b.center, b.radius));
    }
    if (worstM) *worstM = worst;
    return worst <= toleranceM;
}

int stepsNextFrame(double timeS, double fixedTimeS, float frameS, float stepS) {
    // As the engine's clock takes them (platform/core/time.h): what is left
    // over from the steps so far, plus the frame, in whole steps.
    constexpr int kMostSteps = 8;
    const double step = stepS;
    if (!(step > 0.0)) return 0;
    double left = std::max(0.0, timeS - fixedTimeS) + double(std::max(frameS, 0.f));
    int steps = 0;
    while (left + 1e-9 >= step && steps < kMostSteps) {
        left -= step;
        ++steps;
    }
    return steps;
}

}  // namespace nr::gl
