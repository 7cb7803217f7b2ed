/*
 * Resamples car poses that arrive at uneven times onto a fixed rate, and turns the finished run
 * into a compact checksummed file and back. GhostSampler fills the sample list, and GhostRun reads
 * between samples at replay. encodeGhost and decodeGhost share one byte layout, so a change to
 * either must be made in both. Saving writes a temporary file and renames it; loading limits the
 * size, decodes, then compares the level. Failures come back as false or nullopt, with a reason in
 * an optional string.
 */
#include "ghost/ghost_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/core/safe_file.h"

namespace nitro::ghost {

namespace {

constexpr std::uint8_t kMagic[4] = {'N', 'R', 'G', 'H'};
// Mark 4, version, level, car and a spare 2 each, rate, finish time and count 4 each, then six
// bounds of 4: 48 in all.
constexpr std::size_t kHeaderBytes = 48;
// Three 16-bit coordinates and one 32-bit rotation.
constexpr std::size_t kSampleBytes = 10;
constexpr std::size_t kCrcBytes = 4;
constexpr float kQuatRange = 0.70710678118f;  // the three smaller components lie within ±1/√2
constexpr std::uint32_t kQuatSteps = 1023;    // 10 bits each

// One entry for each byte value, worked out low bit first, so crc32 can take a byte per step
// instead of a bit. Built at compile time.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// ---- little-endian bytes ----

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Shifts, not a memory copy, fix the order on any machine: 0x01020304 goes out as 04 03 02 01.
    for (int k = 0; k < 4; ++k) out.push_back(std::uint8_t((v >> (8 * k)) & 0xFF));
}
void putF32(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t v;
    // Copies the bit pattern, which a pointer cast may not do under the aliasing rules.
    std::memcpy(&v, &f, 4);
    putU32(out, v);
}
std::uint16_t getU16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t getU32(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 128 or more would run
    // into the sign bit.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
float getF32(const std::uint8_t* p) {
    const std::uint32_t v = getU32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// ---- quantisation ----

std::uint16_t quantise(float v, float lo, float extent) {
    // An axis on which the car never moved has no extent. Storing 0 avoids the division, and
    // dequantise then returns lo exactly.
    if (!(extent > 0.f)) return 0;
    const float u = std::clamp((v - lo) / extent, 0.f, 1.f);
    // With lo -100 and extent 200, 50 gives 0.75 and is stored as 49151, which reads back as about
    // 49.9992. Steps there are about 3 mm.
    return std::uint16_t(std::lround(u * 65535.f));
}
float dequantise(std::uint16_t q, float lo, float extent) {
    return lo + extent * (float(q) / 65535.f);
}

// Drops the largest component, since the other three give it back, and keeps its index in the top
// two bits. For a unit quaternion it is at least 0.5 in size, so the square root in unpackQuat
// stays accurate.
std::uint32_t packQuat(glm::quat q) {
    q = glm::normalize(q);
    float c[4] = {q.x, q.y, q.z, q.w};
    int big = 0;
    for (int k = 1; k < 4; ++k)
        if (std::abs(c[k]) > std::abs(c[big])) big = k;
    // unpackQuat takes the positive root, so the whole quaternion is flipped when the dropped
    // component is negative.
    const float sign = c[big] < 0.f ? -1.f : 1.f;  // q and -q are the same rotation
    std::uint32_t out = std::uint32_t(big) << 30;
    int shift = 20;
    for (int k = 0; k < 4; ++k) {
        if (k == big) continue;
        const float u = std::clamp((c[k] * sign / kQuatRange + 1.f) * 0.5f, 0.f, 1.f);
        // Zero falls between two steps: 0.5 * 1023 = 511.5 is stored as 512 and reads back as
        // about 0.0007.
        out |= std::uint32_t(std::lround(u * float(kQuatSteps))) << shift;
        shift -= 10;
    }
    return out;
}

glm::quat unpackQuat(std::uint32_t v) {
    const int big = int(v >> 30);
    float c[4];
    float sum = 0.f;
    int shift = 20;
    for (int k = 0; k < 4; ++k) {
        // Must skip the same index and take the fields in the same order as packQuat.
        if (k == big) continue;
        const float u = float((v >> shift) & kQuatSteps) / float(kQuatSteps);
        c[k] = (u * 2.f - 1.f) * kQuatRange;
        sum += c[k] * c[k];
        shift -= 10;
    }
    // Three fields at their limits sum to 1.5, so the floor at zero keeps the root from giving
    // NaN.
    c[big] = std::sqrt(std::max(0.f, 1.f - sum));
    // glm's constructor takes w first, while c holds x, y, z, w.
    return glm::normalize(glm::quat(c[3], c[0], c[1], c[2]));
}

// Returns false so that a caller can report and return in one statement; why may be null.
bool fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

std::string twoDigits(int level) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", level);
    return buf;
}

}  // namespace

// ---- GhostRun ----

float GhostRun::lastSampleTimeS() const {
    // Sample i lies at i / rate, so three samples at 10 per second end at 0.2 s.
    if (samples.empty() || !(sampleRateHz > 0.f)) return 0.f;
    return float(samples.size() - 1) / sampleRateHz;
}

GhostPose GhostRun::poseAt(float t) const {
    if (samples.empty()) return {};
    // The negated comparison sends NaN, as well as times before the start, to the first pose.
    if (!(sampleRateHz > 0.f) || !(t > 0.f)) return samples.front();
    const float f = t * sampleRateHz;
    const std::size_t last = samples.size() - 1;
    // Past the end the last pose holds. This also guarantees that samples[i + 1] exists below.
    if (f >= float(last)) return samples.back();
    const std::size_t i = std::size_t(f);
    // At 10 samples a second, t = 0.25 gives f = 2.5: halfway between samples 2 and 3.
    const float a = f - float(i);
    const GhostPose& p = samples[i];
    const GhostPose& q = samples[i + 1];
    return {glm::mix(p.position, q.position, a), glm::slerp(p.rotation, q.rotation, a)};
}

// ---- GhostSampler ----

void GhostSampler::add(float t, const GhostPose& pose) {
    // Times that are not finite or run backwards are dropped. An equal time is let through, and
    // its pose replaces the last one.
    if (!std::isfinite(t) || (have_ && t < lastT_)) return;
    if (!(rate_ > 0.f)) return;
    auto push = [&](const GhostPose& p) {
        if (samples_.size() >= kMaxGhostSamples) {
            overflow_ = true;
            return false;
        }
        samples_.push_back(p);
        return true;
    };
    if (!have_) {
        // The first pose fills every sample time up to it.
        have_ = true;
        lastT_ = t;
        last_ = pose;
        // A first pose at 0.25 s and 10 samples a second fills the times 0, 0.1 and 0.2 with the
        // same pose.
        while (float(samples_.size()) / rate_ <= t)
            if (!push(pose)) return;
        return;
    }
    while (true) {
        // One long frame can cover several sample times. At 10 a second, going from 0.18 to 0.33 s
        // adds 0.2 at a = 0.13 and 0.3 at a = 0.8. Taking the time from the count keeps rounding
        // errors from adding up.
        const float at = float(samples_.size()) / rate_;
        if (at > t) break;
        const float span = t - lastT_;
        const float a = span > 0.f ? std::clamp((at - lastT_) / span, 0.f, 1.f) : 1.f;
        if (!push({glm::mix(last_.position, pose.position, a),
                   glm::slerp(last_.rotation, pose.rotation, a)}))
            return;
    }
    lastT_ = t;
    last_ = pose;
}

void GhostSampler::close() {
    if (!have_ || samples_.empty()) return;
    // The last pose goes in at the next sample time, a little late: one from 0.33 s lands at 0.4
    // s. After that the list reaches past lastT_, so a second call adds nothing.
    if (float(samples_.size() - 1) / rate_ < lastT_ && samples_.size() < kMaxGhostSamples)
        samples_.push_back(last_);
}

void GhostSampler::clear() {
    samples_.clear();
    // last_ may keep its old pose, since add overwrites it before reading it once have_ is false.
    have_ = false;
    overflow_ = false;
    lastT_ = 0.f;
}

// ---- bytes ----

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // Inverted on the way in and out, so a result can be passed back as crc to continue over the
    // next block of bytes.
    crc = ~crc;
    for (std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::vector<std::uint8_t> encodeGhost(const GhostRun& run) {
    // A longer run is cut here, because decodeGhost refuses a count above the limit.
    const std::size_t n = std::min<std::size_t>(run.samples.size(), kMaxGhostSamples);
    glm::vec3 lo(0.f), hi(0.f);
    if (n > 0) {
        // Starts from the first pose, not the origin: tight bounds make finer position steps.
        lo = hi = run.samples[0].position;
        for (std::size_t k = 1; k < n; ++k) {
            lo = glm::min(lo, run.samples[k].position);
            hi = glm::max(hi, run.samples[k].position);
        }
    }
    const glm::vec3 extent = hi - lo;

    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes + n * kSampleBytes + kCrcBytes);
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    putU16(out, kGhostFileVersion);
    // Clamped because a bare cast would wrap: 70000 would be stored as 4464.
    putU16(out, std::uint16_t(std::clamp(run.level, 0, 65535)));
    putU16(out, std::uint16_t(std::clamp(run.car, 0, 65535)));
    // Spare bytes that decodeGhost skips; they put the rate at offset 12.
    putU16(out, 0);
    putF32(out, run.sampleRateHz);
    putF32(out, run.finishTimeS);
    putU32(out, std::uint32_t(n));
    for (int k = 0; k < 3; ++k) putF32(out, lo[k]);
    for (int k = 0; k < 3; ++k) putF32(out, hi[k]);
    for (std::size_t i = 0; i < n; ++i) {
        const GhostPose& s = run.samples[i];
        for (int k = 0; k < 3; ++k) putU16(out, quantise(s.position[k], lo[k], extent[k]));
        putU32(out, packQuat(s.rotation));
    }
    // The sum is worked out before its own bytes are appended, so it covers everything ahead of
    // it.
    putU32(out, crc32(out));
    return out;
}

std::optional<GhostRun> decodeGhost(std::span<const std::uint8_t> b, std::string* why) {
    auto bad = [&](std::string text) -> std::optional<GhostRun> {
        fail(why, std::move(text));
        return std::nullopt;
    };
    // The order of checks matters: this one makes the header reads valid, the count limit bounds
    // the expected size, and the exact size makes the checksum and sample reads stay inside the
    // data.
    if (b.size() < kHeaderBytes + kCrcBytes)
        return bad("too short to be a ghost (" + std::to_string(b.size()) + " bytes)");
    if (std::memcmp(b.data(), kMagic, 4) != 0)
        return bad("not a ghost file (no NRGH mark at its start)");
    const std::uint16_t version = getU16(b.data() + 4);
    if (version != kGhostFileVersion)
        return bad("ghost file version " + std::to_string(version) + ", this game reads version " +
                   std::to_string(kGhostFileVersion));
    const std::uint32_t count = getU32(b.data() + 20);
    if (count == 0 || count > kMaxGhostSamples)
        return bad("ghost file claims " + std::to_string(count) + " samples (1 to " +
                   std::to_string(kMaxGhostSamples) + " allowed)");
    // For 1000 samples: 48 + 10000 + 4 = 10052 bytes.
    const std::size_t want = kHeaderBytes + std::size_t(count) * kSampleBytes + kCrcBytes;
    if (b.size() != want)
        return bad("ghost file is " + std::to_string(b.size()) + " bytes, its header says " +
                   std::to_string(want) + " (cut short or padded)");
    const std::uint32_t stored = getU32(b.data() + want - kCrcBytes);
    if (crc32(b.first(want - kCrcBytes)) != stored)
        return bad("ghost file is damaged (checksum mismatch)");

    GhostRun run;
    run.level = getU16(b.data() + 6);
    run.car = getU16(b.data() + 8);
    run.sampleRateHz = getF32(b.data() + 12);
    run.finishTimeS = getF32(b.data() + 16);
    // A matching checksum does not make the numbers usable, so they are tested too. The negated
    // range also refuses NaN.
    if (!(run.sampleRateHz >= 1.f && run.sampleRateHz <= 1000.f))
        return bad("ghost file has a sample rate of " + std::to_string(run.sampleRateHz) +
                   " per second");
    if (!(run.finishTimeS >= 0.f && std::isfinite(run.finishTimeS)))
        return bad("ghost file has no usable finishing time");
    glm::vec3 lo, hi;
    for (int k = 0; k < 3; ++k) {
        lo[k] = getF32(b.data() + 24 + 4 * k);
        hi[k] = getF32(b.data() + 36 + 4 * k);
        // Equal bounds are allowed, as a flat track has them on one axis.
        if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]) || hi[k] < lo[k])
            return bad("ghost file has unusable bounds");
    }
    const glm::vec3 extent = hi - lo;
    run.samples.reserve(count);
    const std::uint8_t* p = b.data() + kHeaderBytes;
    for (std::uint32_t i = 0; i < count; ++i, p += kSampleBytes) {
        GhostPose s;
        for (int k = 0; k < 3; ++k) s.position[k] = dequantise(getU16(p + 2 * k), lo[k], extent[k]);
        s.rotation = unpackQuat(getU32(p + 6));
        run.samples.push_back(s);
    }
    if (why) why->clear();
    return run;
}

// ---- files ----

bool saveGhostFile(const std::string& path, const GhostRun& run, std::string* why) {
    namespace fs = std::filesystem;
    const std::vector<std::uint8_t> bytes = encodeGhost(run);
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // Beside the target, so the rename stays within one file system and a failed write leaves the
    // old ghost as it was.
    const std::string tmp = path + ".tmp";
    // Never written through a link: one planted here would have the game
    // overwrite a file outside the data folder. A stale file of a killed run
    // goes; the new one is made afresh.
    if (nr::safefile::isSymlink(tmp))
        return fail(why, tmp + " is a symbolic link; not following it, so no ghost is saved");
    ::unlink(tmp.c_str());
    std::string openWhy;
    // O_EXCL makes the open fail if something has taken the name since the unlink.
    const int fd = nr::safefile::openNoFollow(tmp, O_WRONLY | O_CREAT | O_EXCL, 0644, openWhy);
    if (fd < 0) return fail(why, openWhy);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the data, so the loop goes on from what is done.
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            // Copied first, because close and unlink can change errno.
            const std::string err = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(why, "cannot write " + tmp + ": " + err);
        }
        done += std::size_t(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string err = std::strerror(errno);
        ::unlink(tmp.c_str());
        return fail(why, "cannot write " + tmp + ": " + err);
    }
    // Comes after the flush, so the real name does not point at data that has yet to reach the
    // disk. The old file is replaced in one step.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string err = std::strerror(errno);
        ::unlink(tmp.c_str());
        return fail(why, "cannot replace " + path + ": " + err);
    }
    return true;
}

std::optional<GhostRun> loadGhostFile(const std::string& path, int level, std::string* why) {
    if (why) why->clear();
    std::error_code ec;
    // A missing file leaves why empty, which lets GhostPlayer::loadChecked tell it from a refused
    // one.
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    // A real ghost is well under a megabyte; do not read a huge foreign file.
    const auto size = std::filesystem::file_size(path, ec);
    const std::size_t most =
        kHeaderBytes + std::size_t(kMaxGhostSamples) * kSampleBytes + kCrcBytes;
    if (ec || size > most) {
        fail(why,
             path + ": " + (ec ? "cannot be read: " + ec.message() : "too large to be a ghost"));
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // The buffer iterators do not set the stream's flags at the end of the data; a failed open is
    // what shows up here.
    if (!in.good() && !in.eof()) {
        fail(why, path + ": cannot be read");
        return std::nullopt;
    }
    std::string reason;
    auto run = decodeGhost(bytes, &reason);
    if (!run) {
        fail(why, path + ": " + reason);
        return std::nullopt;
    }
    // Catches a file copied from another level. A level of 0 or less accepts any.
    if (level > 0 && run->level != level) {
        fail(why, path + ": a ghost of level " + std::to_string(run->level) + ", not of level " +
                      std::to_string(level));
        return std::nullopt;
    }
    return run;
}

// Saving and loading both take the name from here, so they agree: folder "save" and level 7 give
// save/ghost_07.bin.
std::string playerGhostPath(const std::string& dir, int level) {
    return (std::filesystem::path(dir) / ("ghost_" + twoDigits(level) + ".bin")).string();
}

// Reference runs have a folder of their own and no prefix: "data" and level 7 give
// data/ghosts/07.bin.
std::string referenceGhostPath(const std::string& gameDataDir, int level) {
    return (std::filesystem::path(gameDataDir) / "ghosts" / (twoDigits(level) + ".bin")).string();
}

}  // namespace nitro::ghost
