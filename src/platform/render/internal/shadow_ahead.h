// The shadow map drawn a frame ahead. A software rasteriser draws a frame's
// scenes in the order they are sent, so a shadow map drawn and sampled in the
// same frame has the main thread wait for the whole frame before it and the
// map itself. Instead each frame draws the map the next frame samples: the
// casters that stand still as they are, the ones that move where they will
// be one frame on. Here is what that takes, without GL:
//   CasterMotion  follows each caster from drawn frame to drawn frame and
//                 says where it will be after the next frame's physics steps
//                 (cars move once a step; a turntable once a frame)
//   castersMatch  whether a map drawn for one list of casters still shows
//                 the casters of the frame that samples it
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <map>
#include <utility>
#include <vector>

namespace nr::gl {

// One shadow caster as a frame has it.
struct CasterPose {
    const void* key = nullptr;   // what it is across frames (its mesh renderer)
    const void* mesh = nullptr;  // what it draws
    glm::mat4 model{1.f};
    glm::vec3 center{0.f};  // bounding sphere in the mesh's own frame
    float radius = 0.f;
};

// How far apart two poses of one mesh put any point of its bounding sphere,
// metres (an upper bound).
float poseDistanceM(const glm::mat4& a, const glm::mat4& b, glm::vec3 center, float radius);

class CasterMotion {
  public:
    // This drawn frame's casters. stepsTaken: physics steps since the frame
    // before (only used when that frame was drawn too: a caster seen in a
    // frame that was not the one before starts over, standing still).
    void observe(std::int64_t frame, int stepsTaken, const std::vector<CasterPose>& casters);
    // Where caster i of the last observe() will be in the next frame, which
    // takes stepsAhead physics steps: what moves by steps moves as many as
    // it did in the last one; what moves by frames, one frame's worth.
    glm::mat4 predict(std::size_t i, int stepsAhead) const;
    // Whether caster i of the last observe() moved since the frame before
    // (or moves by steps and did in its last step).
    bool moving(std::size_t i) const;
    void clear();
    std::size_t tracked() const { return tracks_.size(); }

  private:
    struct Track {
        const void* mesh = nullptr;
        glm::mat4 model{1.f};
        std::int64_t frame = -1;
        bool moves = false;
        bool byFrame = false;                    // seen moving in a frame without a physics step
        glm::vec3 centerStep{0.f};               // the bounding centre's move, one step (or frame)
        glm::quat turnStep{1.f, 0.f, 0.f, 0.f};  // the turn about it, the same
        glm::vec3 center{0.f};
    };
    // By key and mesh; looked up, never walked in an order that matters.
    std::map<std::pair<const void*, const void*>, Track> tracks_;
    std::vector<const Track*> current_;  // per caster of the last observe()
    std::int64_t frame_ = -1;
};

// The order castersMatch wants its lists in: by key, then mesh.
bool casterOrder(const CasterPose& a, const CasterPose& b);

// Whether a map drawn for `drawn` (in casterOrder) shows `now` (in
// casterOrder) within toleranceM: the same casters with the same meshes, none
// further than that from where it was drawn. worstM, when given, gets the
// largest distance found (or a huge one for a caster come or gone).
bool castersMatch(const std::vector<CasterPose>& drawn, const std::vector<CasterPose>& now,
                  float toleranceM, float* worstM = nullptr);

// The physics steps the next frame will take if it is as long as this one:
// timeS and fixedTimeS as the engine's clock has them after this frame's
// steps, frameS this frame's scaled step, stepS the physics step.
int stepsNextFrame(double timeS, double fixedTimeS, float frameS, float stepS);

}  // namespace nr::gl
