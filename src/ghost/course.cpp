/*
 * Measures how far a car has come along the race, when it reaches each split, and how a time gap
 * reads on screen. SplitWatch passes each position to its CourseProgress, then interpolates split
 * times between successive distances. Recorded runs go through the same watch. Both classes keep a
 * pointer to the Course, which must outlive them, and each update builds on the one before, so
 * positions must come in order.
 */
#include "ghost/course.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nitro::ghost {

namespace {

constexpr const char* kMinus = "\xE2\x88\x92";  // U+2212 MINUS SIGN
constexpr const char* kAheadColor = "#3ee35a";
constexpr const char* kBehindColor = "#ff4a3d";

}  // namespace

float Course::raceDistanceOf(float atM, int lap) const {
    if (!loop) return atM - startAtM;
    // fmod keeps the sign of its first operand, so a point behind the grid slot needs a lap added:
    // start 100, lap 1000 and point 50 give -50, then 950.
    float d = lapLengthM > 0.f ? std::fmod(atM - startAtM, lapLengthM) : 0.f;
    if (d < 0.f) d += lapLengthM;
    return d + float(lap) * lapLengthM;
}

std::vector<float> splitsFromFractions(const Course& course, const std::vector<float>& fractions) {
    std::vector<float> out;
    for (float f : fractions)
        if (f > 0.f && f < 1.f) out.push_back(f * course.raceLengthM);
    // SplitWatch waits for one split at a time, so an unsorted list would hold back nearer splits
    // behind a farther one.
    std::sort(out.begin(), out.end());
    return out;
}

// ---- CourseProgress ----

CourseProgress::CourseProgress(const Course& course)
    : course_(&course), lastAtM_(course.startAtM) {}

float CourseProgress::update(glm::vec3 position) {
    const Course& c = *course_;
    if (!c.nearest) return progress_;
    Course::Nearest n = c.nearest(position, lastAtM_);
    // Far off the road near the hint (a reset, a jump across): search it all.
    if (std::abs(n.lateralM) > c.widthM) n = c.nearest(position, -1.f);
    float delta = n.distanceM - lastAtM_;
    if (c.loop && c.lapLengthM > 0.f) {
        // A step over half a lap is taken as crossing the lap line: from 990 to 10 on a 1000 m
        // lap, -980 becomes +20. The car must therefore cover less than half a lap between calls.
        if (delta > c.lapLengthM * 0.5f) delta -= c.lapLengthM;
        if (delta < -c.lapLengthM * 0.5f) delta += c.lapLengthM;
    }
    lastAtM_ = n.distanceM;
    progress_ = c.loop ? progress_ + delta : n.distanceM - c.startAtM;
    return progress_;
}

// ---- SplitWatch ----

SplitWatch::SplitWatch(const Course& course)
    : course_(&course), progress_(course), times_(course.splitsM.size()) {}

std::vector<int> SplitWatch::update(float t, glm::vec3 position) {
    std::vector<int> passed;
    const float d = progress_.update(position);
    if (!have_) {
        have_ = true;
        lastT_ = t;
        lastD_ = d;
    }
    const auto& splits = course_->splitsM;
    while (next_ < int(splits.size()) && d >= splits[std::size_t(next_)]) {
        const float at = splits[std::size_t(next_)];
        const float span = d - lastD_;
        // From 480 m at 10.0 s to 520 m at 10.5 s, a split at 500 m gives 0.5 and so 10.25 s.
        // Without forward movement, as on the first call, the current time is used.
        const float a = span > 0.f ? std::clamp((at - lastD_) / span, 0.f, 1.f) : 1.f;
        times_[std::size_t(next_)] = lastT_ + (t - lastT_) * a;
        passed.push_back(next_);
        ++next_;
    }
    lastT_ = t;
    lastD_ = d;
    return passed;
}

std::vector<std::optional<float>> runSplitTimes(const Course& course, const GhostRun& run) {
    SplitWatch watch(course);
    for (std::size_t k = 0; k < run.samples.size(); ++k) {
        watch.update(float(k) / run.sampleRateHz, run.samples[k].position);
        if (watch.next() >= int(course.splitsM.size())) break;
    }
    return watch.times();
}

// ---- texts ----

std::string splitGapPlain(float gapS) {
    // Rounding comes before the sign is chosen, so -0.004 reads "0.00" with no minus.
    const long long hundredths = std::llround(double(std::abs(gapS)) * 100.0);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lld.%02lld", hundredths / 100, hundredths % 100);
    if (hundredths == 0) return digits;
    return std::string(gapS < 0.f ? kMinus : "+") + digits;
}

std::string splitGapText(float gapS) {
    const std::string plain = splitGapPlain(gapS);
    const long long hundredths = std::llround(double(std::abs(gapS)) * 100.0);
    if (hundredths == 0) return plain;
    return std::string("<color=") + (gapS < 0.f ? kAheadColor : kBehindColor) + ">" + plain +
           "</color>";
}

}  // namespace nitro::ghost
