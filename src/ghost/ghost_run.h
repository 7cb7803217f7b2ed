// A recorded run as a ghost: the player's car pose at a fixed rate from the
// race's start (GO) to the finish, the sampler that turns frame poses into
// that fixed rate, and the small binary file a run is kept in.
//
// The file, all numbers little-endian:
//   offset  size  field
//        0     4  magic "NRGH"
//        4     2  version (1)
//        6     2  level number (1-based career number)
//        8     2  car index the run was driven with
//       10     2  reserved, 0
//       12     4  float: samples per second (1..1000)
//       16     4  float: finishing time, s from GO
//       20     4  sample count (1..kMaxGhostSamples)
//       24    24  float[3] bounds min, float[3] bounds max (m, world)
//       48  10*n  samples: position as 3 x u16 fixed point across the bounds,
//                 rotation as a u32 "smallest three" quaternion (2 bits for the
//                 largest component's index, 3 x 10 bits for the others)
//    48+10n    4  CRC-32 (IEEE) of every byte before it
// A 10-minute run at 20 samples a second is about 120 KB.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nitro::ghost {

inline constexpr std::uint16_t kGhostFileVersion = 1;
inline constexpr float kGhostSampleRateHz = 20.f;
// Longer than any run that can be a best time (the stored default is 599 s).
inline constexpr std::uint32_t kMaxGhostSamples = 20 * 1000;

struct GhostPose {
    glm::vec3 position{0.f};
    glm::quat rotation{1.f, 0.f, 0.f, 0.f};
};

struct GhostRun {
    int level = 0;  // 1-based career number
    int car = 0;    // car index it was driven with
    float sampleRateHz = kGhostSampleRateHz;
    float finishTimeS = 0.f;         // race time at the finish, s from GO
    std::vector<GhostPose> samples;  // samples[k] is the pose k / sampleRateHz s after GO

    // Race time of the last sample.
    float lastSampleTimeS() const;
    // The pose at a race time, between the two samples around it; held at
    // the first and last sample outside the run. An empty run gives identity.
    GhostPose poseAt(float raceTimeS) const;
};

// Turns the poses seen once a frame (at any race times) into samples at a
// fixed rate, interpolating between the frames around each sample time.
class GhostSampler {
  public:
    explicit GhostSampler(float rateHz = kGhostSampleRateHz) : rate_(rateHz) {}

    // Race times must not go back; a pose at an earlier time than the last is
    // ignored. The first pose also stands for every sample time before it.
    void add(float raceTimeS, const GhostPose& pose);
    // Ends the run: a last sample holds the last pose when it fell between
    // sample times, so the run lasts until then.
    void close();
    const std::vector<GhostPose>& samples() const { return samples_; }
    float rateHz() const { return rate_; }
    // More samples were offered than a file may hold.
    bool overflowed() const { return overflow_; }
    void clear();

  private:
    float rate_;
    std::vector<GhostPose> samples_;
    bool have_ = false;
    bool overflow_ = false;
    float lastT_ = 0.f;
    GhostPose last_;
};

// CRC-32 with the IEEE polynomial (as zip and PNG use it).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The run as file bytes. Positions are quantised across the run's own bounds
// (about 3 cm on a 2 km track), rotations to about a tenth of a degree.
std::vector<std::uint8_t> encodeGhost(const GhostRun& run);
// The run in file bytes; nullopt with why set when they are not a ghost of
// this version or are damaged in any way.
std::optional<GhostRun> decodeGhost(std::span<const std::uint8_t> bytes,
                                    std::string* why = nullptr);

// Writes the file atomically: a temporary file beside it, flushed to disk,
// then renamed over it. False with why set when it could not be written (the
// old file, if any, stays).
bool saveGhostFile(const std::string& path, const GhostRun& run, std::string* why = nullptr);
// Reads a ghost of the given level (0: any level). nullopt when the file is
// absent (why empty), or is damaged, foreign or of another level (why says).
std::optional<GhostRun> loadGhostFile(const std::string& path, int level,
                                      std::string* why = nullptr);

// Where the player's best run of a level is kept: <dir>/ghost_NN.bin.
std::string playerGhostPath(const std::string& dir, int level);
// The shipped reference run of a level: <gameDataDir>/ghosts/NN.bin.
std::string referenceGhostPath(const std::string& gameDataDir, int level);

}  // namespace nitro::ghost
