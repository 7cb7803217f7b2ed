// A path for computer drivers: ordered points in the path object's own frame,
// each with a target speed, open or closed into a loop. The object that
// carries it is what an AIDriver follows (the opponents' aiTarget).
//
// Queries are in world space and measured along the path in metres. The
// world points follow the path object when it moves, from the next physics
// step or frame on.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "platform/core/object.h"

namespace nr {

class DriverPath : public Component {
  public:
    struct Point {
        glm::vec3 position{0.f};    // m, in the path object's frame
        float targetSpeedMs = 0.f;  // m/s; 0 = the path's default speed
    };

    // Where a world position lies along the path.
    struct Projection {
        int segment = 0;        // segment from point i to point i + 1 (wrapping on a loop)
        float distanceM = 0.f;  // distance along the path of the nearest point
        float lateralM = 0.f;   // distance from the path, m (always >= 0)
        glm::vec3 point{0.f};   // nearest point on the path, world
    };

    void setPoints(std::vector<Point> points);
    void addPoint(glm::vec3 position, float targetSpeedMs = 0.f);
    const std::vector<Point>& points() const { return points_; }
    bool loop() const { return loop_; }
    void setLoop(bool loop);
    float defaultSpeedMs() const { return defaultSpeed_; }
    void setDefaultSpeedMs(float v) { defaultSpeed_ = v > 0.f ? v : 0.f; }

    int pointCount() const { return int(points_.size()); }
    int segmentCount() const;
    // Total length, m (including the closing segment of a loop).
    float lengthM() const;
    glm::vec3 worldPoint(int i) const;

    // Nearest point on the path to pos. With a hint segment, only segments
    // within searchM of it along the path are tried (cheap tracking); with a
    // hint of -1 every segment is.
    Projection project(glm::vec3 pos, int hintSegment = -1, float searchM = 40.f) const;
    // Point at a distance along the path; wraps on a loop, clamps otherwise.
    glm::vec3 pointAt(float distanceM) const;
    // Unit direction of travel at a distance along the path.
    glm::vec3 directionAt(float distanceM) const;
    // Target speed at a distance along the path, m/s (linear between points).
    float speedAt(float distanceM) const;
    // Curvature in 1/m at a distance, from the circle through the points spanM
    // behind and ahead (0 on a straight). With the default span it is read
    // from a table sampled every 2 m when the world points were computed.
    static constexpr float kDefaultSpanM = 6.f;
    float curvatureAt(float distanceM, float spanM = kDefaultSpanM) const;
    // Curvature (default span) and target speed read together from the tables
    // sampled every 2 m: the cheap form for planning far ahead.
    struct Sample {
        float curvature = 0.f;  // 1/m
        float speedMs = 0.f;
    };
    Sample sampleAt(float distanceM) const;
    // Folds a distance into 0..length on a loop, clamps on an open path.
    float wrap(float distanceM) const;

  private:
    void ensure() const;
    // wrap() once the world cache is known to be fresh (sampleAt asks it for
    // every sample of a plan).
    float wrapKnown(float distanceM) const;
    int segmentAt(float distanceM) const;
    float circleCurvature(float distanceM, float spanM) const;

    std::vector<Point> points_;
    bool loop_ = true;
    float defaultSpeed_ = 20.f;

    // World cache.
    mutable bool dirty_ = true;
    mutable glm::mat4 cachedFrame_{0.f};
    mutable std::vector<glm::vec3> world_;
    mutable std::vector<float> cumulative_;  // distance at each point; one extra for a loop's end
    mutable std::vector<Sample> samples_;    // every kSampleStepM along the path
    mutable std::int64_t checkedFrame_ = -1;
    mutable double checkedTime_ = -1.0;
    static constexpr float kSampleStepM = 2.f;
};

}  // namespace nr
