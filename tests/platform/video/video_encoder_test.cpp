// The encoder's files as a player reads them: the pictures handed in come
// back in number and size, the file lasts as long as they do, the sound track
// is there and as long, two encodes of the same pictures decode to the same
// pixels, and a file is only ever created, never written through a link.
#include "platform/video/video_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/video/video_reader.h"

namespace nr::video {
namespace {

namespace fs = std::filesystem;

fs::path freshDir() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const fs::path d =
        fs::temp_directory_path() / ("nr-video-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

#define SKIP_WITHOUT_ENCODER()                                 \
    do {                                                       \
        std::string why;                                       \
        if (!videoEncoderAvailable(&why)) GTEST_SKIP() << why; \
    } while (0)

// A picture that moves: a gradient sliding right, a bar going down.
std::vector<std::uint8_t> picture(int w, int h, int n) {
    std::vector<std::uint8_t> p(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p[(std::size_t(y) * w + x) * 4];
            px[0] = std::uint8_t((x + 4 * n) * 255 / (w + 1));
            px[1] = std::uint8_t(std::abs(y - (n * 3) % h) < 8 ? 230 : 40);
            px[2] = std::uint8_t(y * 255 / h);
            px[3] = 255;
        }
    return p;
}

// seconds of pictures and of a 440 Hz tone, at fps.
bool encode(const fs::path& path, int w, int h, int fps, double seconds, int rate,
            std::string* problem, std::string* audio = nullptr, bool firstChoices = true) {
    EncoderSettings s;
    s.useH264 = s.useAac = firstChoices;
    s.width = w;
    s.height = h;
    s.fps = fps;
    s.sampleRate = rate;
    auto e = VideoEncoder::create(path.string(), s, problem);
    if (!e) return false;
    if (audio) *audio = e->audioCodec();
    const int pictures = int(std::lround(seconds * fps));
    std::int64_t fed = 0;
    for (int n = 0; n < pictures; ++n) {
        // Every other picture as OpenGL reads them, bottom row first.
        auto p = picture(w, h, n);
        const bool bottomUp = n % 2 == 1;
        if (bottomUp)
            for (int y = 0; y < h / 2; ++y)
                std::swap_ranges(p.begin() + std::ptrdiff_t(y) * w * 4,
                                 p.begin() + std::ptrdiff_t(y + 1) * w * 4,
                                 p.begin() + std::ptrdiff_t(h - 1 - y) * w * 4);
        if (!e->addPicture(p.data(), bottomUp)) return false;
        // The sound a picture lasts, in uneven pieces, as frames of a race come.
        const std::int64_t upTo = std::llround(double(n + 1) / fps * rate);
        std::vector<float> st;
        for (; fed < upTo; ++fed) {
            const float v = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(fed) / rate));
            st.push_back(v);
            st.push_back(-v);
        }
        if (!e->addSound(st.data(), st.size() / 2)) return false;
    }
    const bool ok = e->finish();
    if (!ok && problem) *problem = e->problem();
    return ok;
}

TEST(VideoEncoder, AFileReadsBackWithItsPicturesSizeLengthAndSound) {
    SKIP_WITHOUT_ENCODER();
    const fs::path dir = freshDir();
    struct Case {
        int w, h, fps;
        double seconds;
        bool firstChoices;  // false: the fallbacks, MPEG-4 Part 2 and MP2
    };
    for (const Case c : {Case{320, 240, 30, 2.0, true}, Case{640, 360, 60, 1.5, true},
                         Case{320, 240, 30, 1.0, false}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.fps));
        const fs::path path =
            dir / ("clip" + std::to_string(c.fps) + (c.firstChoices ? "" : "fallback") + ".mp4");
        std::string why, audio;
        ASSERT_TRUE(encode(path, c.w, c.h, c.fps, c.seconds, 44100, &why, &audio, c.firstChoices))
            << why;
        const DecodedVideo v = readVideo(path.string());
        ASSERT_TRUE(v.ok) << v.problem;
        if (!c.firstChoices) {
            EXPECT_EQ(v.videoCodec, "mpeg4");
        }
        EXPECT_EQ(v.pictureHashes.size(), std::size_t(std::lround(c.seconds * c.fps)));
        EXPECT_EQ(v.width, c.w);
        EXPECT_EQ(v.height, c.h);
        EXPECT_NEAR(v.fps, c.fps, 0.01);
        EXPECT_NEAR(v.durationSeconds, c.seconds, 0.05);
        ASSERT_FALSE(v.audioCodec.empty()) << "no sound track";
        if (audio == "AAC") {
            EXPECT_EQ(v.audioCodec, "aac");
        } else {  // MP4 names MPEG audio of any layer by one code, which reads back as MP3
            EXPECT_TRUE(v.audioCodec == "mp2" || v.audioCodec == "mp3") << v.audioCodec;
        }
        EXPECT_EQ(v.sampleRate, 44100);
        EXPECT_EQ(v.channels, 2);
        EXPECT_NEAR(v.audioSeconds, c.seconds, 0.05);
    }
}

TEST(VideoEncoder, TheSamePicturesDecodeToTheSamePixelsAndAFlipIsUndone) {
    SKIP_WITHOUT_ENCODER();
    const fs::path dir = freshDir();
    std::string why;
    ASSERT_TRUE(encode(dir / "a.mp4", 320, 240, 30, 1.0, 0, &why)) << why;
    ASSERT_TRUE(encode(dir / "b.mp4", 320, 240, 30, 1.0, 0, &why)) << why;
    const DecodedVideo a = readVideo((dir / "a.mp4").string());
    const DecodedVideo b = readVideo((dir / "b.mp4").string());
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.pictureHashes, b.pictureHashes);
    EXPECT_TRUE(a.audioCodec.empty()) << "no sound was asked for";
    // A picture handed in bottom-up comes out the right way up: picture 1's
    // bar is at y = 3.
    std::vector<std::vector<std::uint8_t>> got;
    readVideo((dir / "a.mp4").string(), {0, 1},
              [&](int, const std::vector<std::uint8_t>& rgba) { got.push_back(rgba); });
    ASSERT_EQ(got.size(), 2u);
    auto greenAt = [](const std::vector<std::uint8_t>& p, int y) {
        return int(p[(std::size_t(y) * 320 + 160) * 4 + 1]);
    };
    EXPECT_GT(greenAt(got[1], 3), 150);  // the bar at y = 3
    EXPECT_LT(greenAt(got[1], 200), 100);
}

TEST(VideoEncoder, RefusesAnExistingFileALinkAndASizeItCannotEncode) {
    SKIP_WITHOUT_ENCODER();
    const fs::path dir = freshDir();
    std::ofstream(dir / "taken.mp4") << "keep me";
    fs::create_symlink(dir / "elsewhere.mp4", dir / "link.mp4");
    EncoderSettings s;
    std::string why;
    EXPECT_FALSE(VideoEncoder::create((dir / "taken.mp4").string(), s, &why));
    EXPECT_NE(why.find("taken.mp4"), std::string::npos) << why;
    EXPECT_FALSE(VideoEncoder::create((dir / "link.mp4").string(), s, &why));
    EXPECT_FALSE(fs::exists(dir / "elsewhere.mp4"));
    std::ifstream kept(dir / "taken.mp4");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    s.width = 641;
    EXPECT_FALSE(VideoEncoder::create((dir / "odd.mp4").string(), s, &why));
    EXPECT_FALSE(fs::exists(dir / "odd.mp4"));
}

TEST(VideoEncoder, AnUnfinishedFileIsLeftForTheCallerAndNothingHangs) {
    SKIP_WITHOUT_ENCODER();
    const fs::path dir = freshDir();
    EncoderSettings s;
    s.width = 320;
    s.height = 240;
    std::string why;
    {
        auto e = VideoEncoder::create((dir / "cut.mp4").string(), s, &why);
        ASSERT_TRUE(e) << why;
        const auto p = picture(320, 240, 0);
        for (int n = 0; n < 20; ++n) ASSERT_TRUE(e->addPicture(p.data()));
    }  // dropped mid-way: the thread stops, the file is not a playable video
    EXPECT_FALSE(readVideo((dir / "cut.mp4").string()).ok);
}

}  // namespace
}  // namespace nr::video
