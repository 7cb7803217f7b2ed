// A replay made into a video, read back as a player would open it: the
// pictures, size and length asked for, a sound track, the same pixels from
// two exports, and every refusal (exit 2) leaving no file behind, not even
// the temporary one. Skipped where this machine has no video encoder.
#include "app/video_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli_runner.h"
#include "platform/video/video_encoder.h"
#include "platform/video/video_reader.h"

namespace nitro::test {
namespace {

namespace fs = std::filesystem;
using app::exportReplayVideo;
using app::VideoExportOptions;
using app::VideoExportResult;

// Recordings are exported to mp4 through the replay command and by calling exportReplayVideo
// directly, then decoded again with readVideo, so the main checks rest on what the finished file
// holds. The fixture skips where no encoder is available and gives each test a fresh folder, in
// which files() looks for leftovers. The result code tells the outcomes apart: 0 for a written
// video, 2 for a refusal, 1 for a cancel. A cut is given in seconds of race time, so the expected
// picture count is its length times the rate.
const std::string kData = std::string(NR_SOURCE_DIR) + "/data";
const std::string kLevel1 = std::string(NR_SOURCE_DIR) + "/tests/replays/level01.rec";

class VideoExport : public ::testing::Test {
  protected:
    // The last argument 0 keeps a driver already set in the environment. GTEST_SKIP returns from
    // SetUp, so without an encoder dir is not made and the test body does not run.
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        std::string why;
        if (!nr::video::videoEncoderAvailable(&why)) GTEST_SKIP() << why;
        dir = freshTestDir("nr-video");
    }

    // Builds the command line around the level 1 recording. Given --size 320x240 --from 12 in
    // more, it puts --size 320x240 before replay and leaves --from 12 after the output path. The
    // bound i + 1 < size keeps more[i + 1] valid, also for an empty list, and the loop stops after
    // the erase because the later elements have moved down.
    CliResult replay(const std::string& out, std::vector<std::string> more) {
        std::vector<std::string> args = {"--quiet", "--data-dir", (dir / "data").string()};
        for (std::size_t i = 0; i + 1 < more.size(); ++i)
            if (more[i] == "--size") {  // a global option: before the command
                args.push_back("--size");
                args.push_back(more[i + 1]);
                more.erase(more.begin() + std::ptrdiff_t(i), more.begin() + std::ptrdiff_t(i) + 2);
                break;
            }
        for (const char* a : {"replay", kLevel1.c_str(), "--game-data", kData.c_str(), "--video"})
            args.emplace_back(a);
        args.push_back(out);
        args.insert(args.end(), more.begin(), more.end());
        return runCli(args);
    }

    // Names in the folder (the temporary files begin with a dot).
    std::vector<std::string> files(const fs::path& d) {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code passed in, a folder that cannot be opened gives an empty list and no
        // exception.
        for (const auto& e : fs::directory_iterator(d, ec)) out.push_back(e.path().filename());
        return out;
    }

    fs::path dir;
};

// The two exports are compared by the hashes of their decoded pictures and not by the bytes of the
// files, so a difference in the container alone would not fail the test.
TEST_F(VideoExport, AShortCutDecodesToItsPicturesSizeAndLengthTheSameEachTime) {
    const std::string a = (dir / "a.mp4").string(), b = (dir / "b.mp4").string();
    for (const std::string& out : {a, b}) {
        const CliResult r = replay(out, {"--size", "320x240", "--from", "12", "--to", "14.5"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("video: wrote " + out), std::string::npos) << r.out;
    }
    const nr::video::DecodedVideo va = nr::video::readVideo(a), vb = nr::video::readVideo(b);
    ASSERT_TRUE(va.ok) << va.problem;
    ASSERT_TRUE(vb.ok) << vb.problem;
    EXPECT_EQ(va.pictureHashes.size(), 75u);  // 2.5 s at 30
    EXPECT_EQ(va.width, 320);
    EXPECT_EQ(va.height, 240);
    // 0.05 s is one and a half pictures at 30 a second, so a cut two pictures too long or too
    // short fails.
    EXPECT_NEAR(va.durationSeconds, 2.5, 0.05);
    EXPECT_NEAR(va.fps, 30.0, 0.01);
    EXPECT_FALSE(va.audioCodec.empty()) << "no sound track";
    EXPECT_NEAR(va.audioSeconds, 2.5, 0.05);
    EXPECT_EQ(va.pictureHashes, vb.pictureHashes) << "two exports of one replay differ";
    // The race moves: the pictures are not all one.
    EXPECT_NE(va.pictureHashes.front(), va.pictureHashes.back());
    for (const std::string& name : files(dir)) EXPECT_NE(name[0], '.') << name << " left";
}

// A race started from the menu and kept (a `play` recording of the whole
// session, cut at the race's result): the session runs undrawn to the race,
// and --from/--to count from the race's start.
TEST_F(VideoExport, AKeptMenuRaceIsMadeIntoAVideoOfTheRace) {
    const std::string data = (dir / "data").string(), clicks = (dir / "clicks.txt").string();
    // The garage and back before the autopilot's way to the race.
    std::ofstream(clicks) << "470 click MainMenu/CurrentPanel(1)\n"
                             "480 click SelectVehicle/NextVehicle\n"
                             "488 click SelectVehicle/PreviousVehicle\n";
    const CliResult play = runCli({"play", "--headless", "--quiet", "--autopilot", "--keep-replays",
                                   "--inject", clicks, "--data-dir", data, "--game-data", kData});
    ASSERT_EQ(play.code, 0) << play.err;
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(dir / "data" / "replays"))
        if (e.path().extension() == ".rec") kept.push_back(e.path());
    // The test stops here unless exactly one race was kept, since the exports below read kept[0].
    ASSERT_EQ(kept.size(), 1u);

    const std::string a = (dir / "a.mp4").string(), b = (dir / "b.mp4").string();
    for (const std::string& out : {a, b}) {
        const CliResult r =
            runCli({"--quiet", "--size", "320x240", "--data-dir", data, "replay", kept[0].string(),
                    "--game-data", kData, "--video", out, "--from", "1", "--to", "3.5"});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    const nr::video::DecodedVideo va = nr::video::readVideo(a), vb = nr::video::readVideo(b);
    ASSERT_TRUE(va.ok) << va.problem;
    ASSERT_TRUE(vb.ok) << vb.problem;
    EXPECT_EQ(va.pictureHashes.size(), 75u);  // 2.5 s at 30
    EXPECT_EQ(va.width, 320);
    EXPECT_EQ(va.height, 240);
    EXPECT_NEAR(va.durationSeconds, 2.5, 0.05);
    EXPECT_NEAR(va.audioSeconds, 2.5, 0.05);
    EXPECT_EQ(va.pictureHashes, vb.pictureHashes) << "two exports of one kept race differ";
    EXPECT_NE(va.pictureHashes.front(), va.pictureHashes.back());

    // Its length is the race's, not the session's: past it is refused.
    VideoExportOptions o;
    o.replayPath = kept[0].string();
    o.outputPath = (dir / "late.mp4").string();
    o.gameDataDir = kData;
    o.width = 320;
    o.height = 240;
    // The race is checked below to last under 60 s, so a start at 200 s must lie past its end. The
    // refusal still fills in raceSeconds, which is where the test reads the length.
    o.fromS = 200.0;
    const VideoExportResult late = exportReplayVideo(o, {});
    EXPECT_EQ(late.code, 2) << late.message;
    EXPECT_GT(late.raceSeconds, 30.0);
    EXPECT_LT(late.raceSeconds, 60.0);
    EXPECT_FALSE(fs::exists(o.outputPath));

    // The same session with its inputs cut away never reaches a race: refused.
    {
        // Lines that begin with # are kept and the rest dropped. The inner scope closes head,
        // which flushes it, before the exporter reads the file.
        std::ifstream in(kept[0]);
        std::ofstream head(dir / "menu-only.rec");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("#", 0) == 0) head << line << "\n";
    }
    o.replayPath = (dir / "menu-only.rec").string();
    // The start at 200 s is taken back so that the range cannot be the cause of the refusal.
    o.fromS.reset();
    const VideoExportResult none = exportReplayVideo(o, {});
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.message.find("never reaches a race"), std::string::npos) << none.message;
    EXPECT_FALSE(fs::exists(o.outputPath));
    for (const std::string& name : files(dir)) EXPECT_NE(name[0], '.') << name << " left";
}

// Without --from the cut begins at the race's start, so --to 1 at 60 a second gives 60 pictures.
TEST_F(VideoExport, SixtyPicturesASecondFromTheStart) {
    const std::string out = (dir / "start.mp4").string();
    const CliResult r = replay(out, {"--size", "320x240", "--fps", "60", "--to", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    const nr::video::DecodedVideo v = nr::video::readVideo(out);
    ASSERT_TRUE(v.ok) << v.problem;
    EXPECT_EQ(v.pictureHashes.size(), 60u);
    EXPECT_NEAR(v.fps, 60.0, 0.01);
}

TEST_F(VideoExport, BadOptionsAndUnwritableOutputsExitTwoAndLeaveNoFile) {
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Creating a file shows whether the mode bits hold for this user: root gets through them, and
    // the locked case is then left out below. The probe is removed because the folder must be
    // empty at the end.
    const bool rootIgnoresModes = std::ofstream(dir / "locked" / "probe").good();
    fs::remove(dir / "locked" / "probe");
    std::ofstream(dir / "junk.rec") << "this is not a recording\n";
    const std::string out = (dir / "out.mp4").string();
    struct Case {
        const char* what;
        std::string output;
        std::vector<std::string> more;
        // Text the error must contain, so that a case refused for some other reason fails.
        const char* says;
    };
    std::vector<Case> cases = {
        {"an odd size", out, {"--size", "321x240"}, "even"},
        {"a size too big", out, {"--size", "7680x4320"}, "3840x2160"},
        {"a rate not offered", out, {"--fps", "25"}, "fps"},
        {"an inverted range", out, {"--from", "5", "--to", "3"}, "after --from"},
        {"a start past the end", out, {"--from", "900"}, "past the end"},
        {"an end past the end", out, {"--to", "900"}, "past the end"},
        {"a negative start", out, {"--from", "-1", "--to", "3"}, "--from"},
        {"a camera not offered", out, {"--camera", "drone"}, "camera"},
        {"a missing folder", (dir / "nowhere" / "out.mp4").string(), {}, "nowhere"},
        {"a folder as the output", dir.string(), {}, "folder"},
    };
    if (!rootIgnoresModes)
        cases.push_back(
            {"a folder it cannot write", (dir / "locked" / "out.mp4").string(), {}, "locked"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult r = replay(c.output, c.more);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
    // A recording that is not one, and a video option without --video.
    CliResult r = runCli(
        {"--quiet", "replay", (dir / "junk.rec").string(), "--game-data", kData, "--video", out});
    EXPECT_EQ(r.code, 2) << r.err;
    r = runCli({"--quiet", "replay", kLevel1, "--game-data", kData, "--fps", "30"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_FALSE(fs::exists(out));
    fs::permissions(dir / "locked", fs::perms::owner_all);
    for (const std::string& name : files(dir)) EXPECT_NE(name[0], '.') << name << " left";
    EXPECT_TRUE(files(dir / "locked").empty());
}

// With outputPath left empty the exporter names the file itself: the recording's stem, in videos
// under the data folder, with -2 added when that name is taken.
TEST_F(VideoExport, TheWindowsCallWritesIntoVideosAndACancelLeavesNothing) {
    VideoExportOptions o;
    o.replayPath = kLevel1;
    o.gameDataDir = kData;
    o.dataDir = (dir / "data").string();
    o.width = 320;
    o.height = 240;
    o.fromS = 3.0;
    o.toS = 3.5;
    int calls = 0;
    // The callback gets the seconds done and the total, and its return value decides whether the
    // export goes on. It runs once for each picture: 0.5 s at 30 a second gives the 15 calls
    // checked below.
    VideoExportResult r = exportReplayVideo(o, [&](double done, double total) {
        ++calls;
        EXPECT_LE(done, total);
        return true;
    });
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.path, (dir / "data" / "videos" / "level01.mp4").string());
    EXPECT_EQ(calls, 15);
    EXPECT_GT(r.raceSeconds, 30.0);
    r = exportReplayVideo(o, {});
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.path, (dir / "data" / "videos" / "level01-2.mp4").string()) << "kept the first";

    // Stopped after five pictures: nothing new, not even the temporary file.
    r = exportReplayVideo(o, [&](double done, double) { return done < 5.0 / 30.0; });
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.cancelled);
    // The two finished exports remain. files() lists dot names too, so a temporary file left
    // behind would make the count three.
    EXPECT_EQ(files(dir / "data" / "videos").size(), 2u);
}

TEST_F(VideoExport, TheWindowsCallCanRunAsAChildProgramAndBeCancelled) {
    VideoExportOptions o;
    o.replayPath = kLevel1;
    o.gameDataDir = kData;
    o.dataDir = (dir / "data").string();
    o.width = 320;
    o.height = 240;
    o.fromS = 2.0;
    o.toS = 3.0;
    // From here the export runs in a child program, yet the caller must see the same behaviour:
    // progress through the callback, path and codec in the result, and a cancel that takes effect.
    o.separateProcess = true;
    o.childProgram = NITRORUN_EXE;
    double seen = 0.0;
    VideoExportResult r = exportReplayVideo(o, [&](double done, double total) {
        // The total is the length of the cut, 3.0 minus 2.0, and not that of the race.
        EXPECT_NEAR(total, 1.0, 1e-9);
        seen = done;
        return true;
    });
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_NEAR(seen, 1.0, 1e-9);
    EXPECT_EQ(r.path, (dir / "data" / "videos" / "level01.mp4").string());
    EXPECT_EQ(r.pictures, 30);
    EXPECT_FALSE(r.videoCodec.empty());
    const nr::video::DecodedVideo v = nr::video::readVideo(r.path);
    ASSERT_TRUE(v.ok) << v.problem;
    EXPECT_EQ(v.pictureHashes.size(), 30u);

    // Returning false from 0.2 s on stops the child partway through the 1 s cut. The one file
    // counted below is the finished export from before.
    r = exportReplayVideo(o, [&](double done, double) { return done < 0.2; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(files(dir / "data" / "videos").size(), 1u) << "the child left a file";
    // A refusal in this mode must also come back as code 2 with its reason in the message.
    o.toS = 900.0;
    r = exportReplayVideo(o, {});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.message.find("past the end"), std::string::npos) << r.message;
}

}  // namespace
}  // namespace nitro::test
