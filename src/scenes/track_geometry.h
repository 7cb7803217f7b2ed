// Track geometry from the centreline spline: the sampled centreline, the road,
// wall and ground meshes, the position sensors laid along it, and queries of
// the direction of travel at a point.
//
// The centreline is a centripetal Catmull-Rom spline through the control
// points (closed on a loop), resampled at even arc-length steps. Distances are
// metres along it from the first control point. Up is +Y; the right of the
// direction of travel d is normalize(cross(up, d)).
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/render_model.h"
#include "scenes/level_data.h"

namespace nitro::scenes {

struct TrackSample {
    float distanceM = 0.f;
    glm::vec3 position{0.f};  // on the centreline, road surface height
    glm::vec3 forward{0.f, 0.f, 1.f};
    glm::vec3 right{1.f, 0.f, 0.f};
};

// One position sensor: its place and the numbers the track ranking reads.
struct SensorPlacement {
    glm::vec3 position{0.f};
    glm::vec3 forward{0.f, 0.f, 1.f};
    float distanceM = 0.f;
    float thisPosition = 0.f;
    float lastPosition = 0.f;
    float nextPosition = 0.f;
    bool isFirst = false;
    bool isLast = false;
};

class TrackGeometry {
  public:
    // Samples the spline. The track must have at least 3 points on a loop and 2
    // on a sprint (the level loader checks).
    static std::shared_ptr<TrackGeometry> build(const TrackData& track);

    bool loop() const { return loop_; }
    float lengthM() const { return length_; }
    float widthM() const { return width_; }
    const std::vector<TrackSample>& samples() const { return samples_; }

    // Folds a distance into 0..length on a loop, clamps it on a sprint.
    float wrap(float distanceM) const;
    // The centreline at a distance, interpolated between samples.
    TrackSample at(float distanceM) const;
    glm::vec3 directionAt(float distanceM) const { return at(distanceM).forward; }
    // A world point offset to the right and lifted above the road.
    glm::vec3 pointAt(float distanceM, float offsetM = 0.f, float heightM = 0.f) const;
    glm::vec3 pointAt(const TrackPlace& p) const { return pointAt(p.atM, p.offsetM, p.heightM); }
    // Rotation that faces along the direction of travel at a distance.
    glm::quat rotationAt(float distanceM) const;

    struct Nearest {
        float distanceM = 0.f;  // along the centreline
        float lateralM = 0.f;   // signed, + right of the direction of travel
        glm::vec3 point{0.f};   // on the centreline
    };
    // The nearest centreline point to a world position (linear in the samples;
    // with a hint distance only the samples within searchM of it are tried).
    Nearest nearest(glm::vec3 position, float hintM = -1.f, float searchM = 60.f) const;

    // Smallest radius of turn along the centreline, m, and where it is.
    float minTurnRadiusM(float* atM = nullptr) const;

    // Meshes in world space, y up, triangles facing up or inwards, over the
    // segments from sample firstSegment to sample firstSegment + count (all of
    // them by default; a loop's last segment closes back to sample 0).
    int segmentCount() const {
        return samples_.size() < 2 ? 0 : int(loop_ ? samples_.size() : samples_.size() - 1);
    }
    nr::MeshData roadMesh(int firstSegment = 0, int count = -1) const;
    // Both walls, each a vertical strip from the road edge up by heightM.
    nr::MeshData wallMesh(float heightM, int firstSegment = 0, int count = -1) const;

    // Sensors every spacingM (evened out to fit the length): numbered 0.. from
    // the start, each naming its neighbours; the first is marked isFirst, the
    // last isLast. On a loop the numbering starts at startAtM, the line where
    // the laps turn over (the finish line), so progress grows all the way
    // round the lap; a sprint always runs from its first point to its last.
    std::vector<SensorPlacement> placeSensors(float spacingM, float startAtM = 0.f) const;

    // Axis-aligned bounds of the road, m.
    glm::vec3 boundsMin() const { return min_; }
    glm::vec3 boundsMax() const { return max_; }

  private:
    int sampleIndexAt(float distanceM, float* t) const;

    bool loop_ = true;
    float width_ = 14.f;
    float length_ = 0.f;
    float spacing_ = 2.f;
    std::vector<TrackSample> samples_;
    // Per segment (sample i to the next): its vector and squared length, for
    // nearest(), which the autopilot asks for every car every frame.
    struct Segment {
        glm::vec3 a{0.f}, ab{0.f};
        float len2 = 0.f;
        glm::vec3 centre{0.f};  // for a quick look past segments too far to matter
        float radius = 0.f;
    };
    std::vector<Segment> segments_;
    float maxSegmentRadius_ = 0.f;
    glm::vec3 min_{0.f}, max_{0.f};
};

}  // namespace nitro::scenes
