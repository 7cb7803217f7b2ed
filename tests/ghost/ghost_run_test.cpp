// The ghost file, the fixed-rate sampler and the split arithmetic, without a race.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <glm/gtc/quaternion.hpp>

#include "ghost/course.h"
#include "ghost/ghost_run.h"
#include "platform/core/math.h"

using namespace nitro::ghost;
namespace fs = std::filesystem;

namespace {

// A car going round a circle of 100 m radius at 30 m/s, turning and rolling a little.
GhostRun circleRun(int level, float seconds, float rate = kGhostSampleRateHz) {
    GhostRun run;
    run.level = level;
    run.car = 2;
    run.sampleRateHz = rate;
    run.finishTimeS = seconds;
    const int n = int(seconds * rate) + 1;
    for (int k = 0; k < n; ++k) {
        const float t = float(k) / rate;
        const float a = t * 0.3f;
        GhostPose p;
        p.position = {100.f * std::cos(a), 2.f + std::sin(t), 100.f * std::sin(a)};
        p.rotation = glm::angleAxis(-a, glm::vec3(0, 1, 0)) *
                     glm::angleAxis(0.1f * std::sin(t), glm::vec3(0, 0, 1));
        run.samples.push_back(p);
    }
    return run;
}

float angleBetween(glm::quat a, glm::quat b) {
    return glm::degrees(
        2.f * std::acos(std::min(1.f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))))));
}

std::string tempDir(const std::string& name) {
    const fs::path d =
        fs::temp_directory_path() / ("nr_ghost_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d.string();
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

TEST(GhostFile, RoundTripKeepsPathWithinQuantisation) {
    const GhostRun run = circleRun(7, 300.f);  // a long level: five minutes
    const auto bytes = encodeGhost(run);
    EXPECT_LT(bytes.size(), 150u * 1024u);
    std::string why;
    auto back = decodeGhost(bytes, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->level, 7);
    EXPECT_EQ(back->car, 2);
    EXPECT_FLOAT_EQ(back->sampleRateHz, run.sampleRateHz);
    EXPECT_FLOAT_EQ(back->finishTimeS, run.finishTimeS);
    ASSERT_EQ(back->samples.size(), run.samples.size());
    float worstM = 0.f, worstDeg = 0.f;
    for (std::size_t k = 0; k < run.samples.size(); ++k) {
        worstM = std::max(worstM, glm::length(back->samples[k].position - run.samples[k].position));
        worstDeg =
            std::max(worstDeg, angleBetween(back->samples[k].rotation, run.samples[k].rotation));
    }
    EXPECT_LT(worstM, 0.01f);  // 200 m across in 65536 steps
    EXPECT_LT(worstDeg, 0.3f);
}

TEST(GhostFile, DamagedOrForeignBytesAreRefused) {
    const auto good = encodeGhost(circleRun(3, 20.f));
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"empty", [](auto& b) { b.clear(); }, "too short"},
        {"cut in the header", [](auto& b) { b.resize(20); }, "too short"},
        {"cut in the samples", [](auto& b) { b.erase(b.end() - 15, b.end()); }, "cut short"},
        {"padded", [](auto& b) { b.push_back(0); }, "cut short or padded"},
        {"one sample byte flipped", [](auto& b) { b[60] ^= 0x10; }, "checksum"},
        {"checksum flipped", [](auto& b) { b.back() ^= 0x01; }, "checksum"},
        {"another file",
         [](auto& b) {
             b[0] = 'P';
             b[1] = 'K';
         },
         "not a ghost"},
        {"newer version", [](auto& b) { b[4] = 9; }, "version 9"},
        {"absurd count", [](auto& b) { b[20] = b[21] = b[22] = b[23] = 0xFF; }, "samples"},
    };
    for (const Case& c : cases) {
        auto b = good;
        c.spoil(b);
        std::string why;
        EXPECT_FALSE(decodeGhost(b, &why)) << c.what;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
    }
}

TEST(GhostFile, SavedAtomicallyAndLoadedByLevel) {
    const std::string dir = tempDir("files");
    const std::string path = playerGhostPath(dir, 4);
    EXPECT_EQ(fs::path(path).filename(), "ghost_04.bin");
    EXPECT_EQ(fs::path(referenceGhostPath("/data", 12)), fs::path("/data/ghosts/12.bin"));

    std::string why;
    EXPECT_FALSE(loadGhostFile(path, 4, &why));
    EXPECT_TRUE(why.empty()) << "an absent file is no fault: " << why;

    ASSERT_TRUE(saveGhostFile(path, circleRun(4, 30.f), &why)) << why;
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    auto run = loadGhostFile(path, 4, &why);
    ASSERT_TRUE(run) << why;
    EXPECT_EQ(run->level, 4);

    // Copied over another level's file: refused, with the reason.
    EXPECT_FALSE(loadGhostFile(path, 5, &why));
    EXPECT_NE(why.find("level 4, not of level 5"), std::string::npos) << why;

    // A second save replaces the first whole.
    ASSERT_TRUE(saveGhostFile(path, circleRun(4, 10.f), &why)) << why;
    EXPECT_NEAR(loadGhostFile(path, 4)->finishTimeS, 10.f, 1e-6f);

    // A folder that cannot hold the file: a reason, not a crash.
    EXPECT_FALSE(saveGhostFile(dir + "/ghost_04.bin/inside.bin", circleRun(4, 1.f), &why));
    EXPECT_FALSE(why.empty());

    // A huge foreign file is not read in.
    const std::string big = dir + "/ghost_09.bin";
    writeBytes(big, std::vector<std::uint8_t>(1 << 20, 0xAB));
    EXPECT_FALSE(loadGhostFile(big, 9, &why));
    EXPECT_NE(why.find("too large"), std::string::npos) << why;
    fs::remove_all(dir);
}

// A link planted as the temporary file would have the save overwrite a file
// outside the data folder: refused, naming it; a stale plain file is replaced.
TEST(GhostFile, APlantedLinkIsNeverWrittenThrough) {
    const std::string dir = tempDir("links");
    const std::string path = playerGhostPath(dir, 1);
    const std::string outside = dir + "/outside.txt";
    { std::ofstream(outside) << "keep me"; }
    fs::create_symlink(outside, path + ".tmp");
    std::string why;
    EXPECT_FALSE(saveGhostFile(path, circleRun(1, 5.f), &why));
    EXPECT_NE(why.find(path + ".tmp is a symbolic link"), std::string::npos) << why;
    std::ifstream in(outside);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
    EXPECT_FALSE(fs::exists(path));

    fs::remove(path + ".tmp");
    { std::ofstream(path + ".tmp") << "left by a killed run"; }
    EXPECT_TRUE(saveGhostFile(path, circleRun(1, 5.f), &why)) << why;
    EXPECT_TRUE(loadGhostFile(path, 1, &why)) << why;
    fs::remove_all(dir);
}

TEST(GhostSampler, ResamplesFramesToFixedRateByInterpolation) {
    // Frames at 60 Hz of a car moving at 10 m/s along x, with an uneven frame in the middle.
    GhostSampler s(20.f);
    std::vector<float> times;
    for (int f = 0; f <= 120; ++f) times.push_back(float(f) / 60.f + (f > 60 ? 0.013f : 0.f));
    for (float t : times) s.add(t, {{10.f * t, 0.f, 0.f}, glm::quat(1, 0, 0, 0)});
    s.add(1.f, {{-50.f, 0.f, 0.f}, glm::quat(1, 0, 0, 0)});  // back in time: ignored
    const auto& out = s.samples();
    ASSERT_EQ(out.size(), std::size_t(times.back() * 20.f) + 1);
    for (std::size_t k = 0; k < out.size(); ++k)
        EXPECT_NEAR(out[k].position.x, 10.f * float(k) / 20.f, 1e-3f) << k;

    // The first frame after GO stands for the samples before it.
    GhostSampler late(20.f);
    late.add(0.12f, {{5.f, 0.f, 0.f}, glm::quat(1, 0, 0, 0)});
    ASSERT_EQ(late.samples().size(), 3u);  // 0, 0.05, 0.10
    EXPECT_FLOAT_EQ(late.samples()[0].position.x, 5.f);
}

TEST(GhostSampler, StopsAtTheFileLimit) {
    GhostSampler s(20.f);
    s.add(0.f, {});
    s.add(float(kMaxGhostSamples) / 20.f + 5.f, {});
    EXPECT_TRUE(s.overflowed());
    EXPECT_EQ(s.samples().size(), kMaxGhostSamples);
}

TEST(GhostRun, PoseAtInterpolatesAndHoldsTheEnds) {
    GhostRun run;
    run.sampleRateHz = 10.f;
    run.samples = {{{0, 0, 0}, glm::quat(1, 0, 0, 0)},
                   {{1, 0, 0}, glm::angleAxis(glm::radians(90.f), glm::vec3(0, 1, 0))},
                   {{3, 0, 0}, glm::angleAxis(glm::radians(90.f), glm::vec3(0, 1, 0))}};
    EXPECT_NEAR(run.poseAt(0.05f).position.x, 0.5f, 1e-5f);
    EXPECT_NEAR(angleBetween(run.poseAt(0.05f).rotation,
                             glm::angleAxis(glm::radians(45.f), glm::vec3(0, 1, 0))),
                0.f, 0.05f);
    EXPECT_NEAR(run.poseAt(0.15f).position.x, 2.f, 1e-5f);
    EXPECT_EQ(run.poseAt(-1.f).position.x, 0.f);
    EXPECT_EQ(run.poseAt(99.f).position.x, 3.f);
    EXPECT_FLOAT_EQ(run.lastSampleTimeS(), 0.2f);
    EXPECT_EQ(GhostRun{}.poseAt(1.f).position, glm::vec3(0.f));
}

// ---- course and splits -------------------------------------------------------------

namespace {

// A circle of circumference 400 m around the origin in the xz plane; distance
// grows counter-clockwise seen from above, from (r, 0, 0).
Course circleCourse(float startAtM, int laps) {
    Course c;
    const float r = 400.f / nr::kTwoPi;
    c.nearest = [r](glm::vec3 p, float) {
        float a = std::atan2(p.z, p.x);
        if (a < 0.f) a += nr::kTwoPi;
        return Course::Nearest{a * r, std::sqrt(p.x * p.x + p.z * p.z) - r};
    };
    c.lapLengthM = 400.f;
    c.loop = true;
    c.startAtM = startAtM;
    c.raceLengthM = c.raceDistanceOf(0.f) + float(laps - 1) * 400.f;
    c.splitsM = splitsFromFractions(c, {0.25f, 0.5f, 0.75f});
    return c;
}

glm::vec3 onCircle(float atM) {
    const float r = 400.f / nr::kTwoPi;
    const float a = atM / r;
    return {r * std::cos(a), 0.f, r * std::sin(a)};
}

}  // namespace

TEST(Course, ProgressCountsLapsAcrossTheLine) {
    // Start 40 m past the line, two laps: 360 + 400 m to the finish.
    const Course c = circleCourse(40.f, 2);
    EXPECT_FLOAT_EQ(c.raceLengthM, 760.f);
    EXPECT_NEAR(c.splitsM[0], 190.f, 1e-3f);
    CourseProgress p(c);
    float d = 0.f;
    for (float at = 40.f; at <= 40.f + 700.f; at += 3.f) d = p.update(onCircle(at));
    EXPECT_NEAR(d, 699.f, 0.1f);
    // Backwards over the line takes it off again.
    for (float at = 739.f; at >= 300.f; at -= 3.f) d = p.update(onCircle(at));
    EXPECT_NEAR(d, 300.f - 40.f + 2.f, 2.f);
}

TEST(Course, SplitsPassedOnceAtInterpolatedTimes) {
    const Course c = circleCourse(40.f, 1);  // 360 m: splits at 90, 180, 270
    SplitWatch w(c);
    std::vector<int> seen;
    // 20 m/s: race distance 20 t.
    for (float t = 0.f; t < 20.f; t += 0.7f) {
        for (int i : w.update(t, onCircle(40.f + 20.f * t))) seen.push_back(i);
        if (t > 5.f && t < 6.f)  // a moment backwards over the first split: no second pass
            for (int i : w.update(t, onCircle(40.f + 60.f))) seen.push_back(i);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(w.times()[1]);
    EXPECT_NEAR(*w.times()[1], 180.f / 20.f, 0.35f);

    // A recorded run at 15 m/s passes them later.
    GhostRun run;
    run.sampleRateHz = 20.f;
    for (int k = 0; k < 20 * 30; ++k)
        run.samples.push_back({onCircle(40.f + 15.f * float(k) / 20.f), {}});
    const auto times = runSplitTimes(c, run);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(*times[0], 6.f, 0.02f);
    EXPECT_NEAR(*times[2], 18.f, 0.02f);
    // A run cut short never reaches the last split.
    run.samples.resize(20 * 15);
    EXPECT_FALSE(runSplitTimes(c, run)[2]);
}

TEST(SplitGap, SignColourAndRounding) {
    struct Case {
        float gap;
        const char* plain;
        const char* rich;
    };
    const Case cases[] = {
        {-1.24f,
         "\xE2\x88\x92"
         "1.24",
         "<color=#3ee35a>\xE2\x88\x92"
         "1.24</color>"},
        {0.8f, "+0.80", "<color=#ff4a3d>+0.80</color>"},
        {12.345f, "+12.35", "<color=#ff4a3d>+12.35</color>"},
        {-0.004f, "0.00", "0.00"},
        {0.f, "0.00", "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitGapPlain(c.gap), c.plain) << c.gap;
        EXPECT_EQ(splitGapText(c.gap), c.rich) << c.gap;
    }
}
