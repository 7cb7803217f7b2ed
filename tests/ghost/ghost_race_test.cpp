// Whole races of level 1 with the ghost: the best run is kept and a slower one
// is not, the ghost replays the kept run, it changes nothing in the race, and
// the split times compare against it with the right sign.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/prefs_keys.h"
#include "gameplay/gameplay_controller.h"
#include "ghost/ghost.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigid_body.h"
#include "platform/render/render_model.h"
#include "platform/save/save_store.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "race_harness.h"
#include "scenes/level_data.h"

using namespace nitro;
using nitro::test::HarnessOptions;
using nitro::test::RaceHarness;
namespace fs = std::filesystem;

namespace {

struct Row {
    std::string name;
    float time = 0.f;
    bool finished = false;
    bool operator==(const Row&) const = default;
};

struct Frame {
    float raceTime = 0.f;
    glm::vec3 player{0.f};
    bool ghostShown = false;
    glm::vec3 ghost{0.f};
    std::string splitText;  // the HUD's split text while it shows
};

struct RaceResult {
    std::vector<Row> standings;
    int place = 0;
    float time = 0.f;
    bool bestTime = false;
    std::vector<Frame> frames;
    std::vector<nlohmann::json> splitEvents;
    std::vector<std::string> logs;
    std::string savedPath;
    bool ghostRun = false, ghostOwn = false;
    bool ghostHasPhysics = false;
    int ghostParts = 0;         // mesh renderers of the ghost car
    float ghostAlphaMax = 0.f;  // the most opaque of them
};

struct Setup {
    std::string saveDir;
    std::string reference;  // "" : none
    std::function<void(nr::SaveStore&)> prepare;
    bool toTheEnd = true;  // else a few seconds past GO
};

void configure(RaceHarness& h, const Setup& s) {
    for (auto* r : h.engine().findAll<ghost::GhostRecorder>(true)) r->saveDir = s.saveDir;
    for (auto* p : h.engine().findAll<ghost::GhostPlayer>(true)) {
        p->saveDir = s.saveDir;
        p->referencePath = s.reference;
    }
}

RaceResult race(const Setup& s) {
    HarnessOptions o;
    o.prepare = s.prepare;
    o.drawsScene = true;  // the ghost wears the player's drawn car
    RaceHarness h(o);
    configure(h, s);
    RaceResult out;
    auto* gp = h.engine().findFirst<ghost::GhostPlayer>();
    auto* rec = h.engine().findFirst<ghost::GhostRecorder>();
    nr::Object* splitText = h.engine().findByPath("Canvas/HUD/splitText");
    EXPECT_TRUE(gp && rec && splitText);
    if (!gp || !rec || !splitText) return out;
    EXPECT_TRUE(h.runToRaceStart());
    GamePlayScript_Handler& g = h.gph();
    auto observe = [&] {
        Racer* me = h.playerRacer();
        if (!me || me->raceState != RaceState::Racing) return;
        Frame f;
        f.raceTime = me->timeElapsed;
        f.player = h.playerCar()->position();
        if (nr::Object* c = gp->car(); c && c->activeInHierarchy()) {
            f.ghostShown = true;
            f.ghost = c->position();
            if (!out.ghostHasPhysics)
                out.ghostHasPhysics = !c->componentsInChildren<nr::Collider>(true).empty() ||
                                      !c->componentsInChildren<nr::RigidBody>(true).empty();
            const bool firstShown = out.ghostParts == 0;
            for (nr::MeshRenderer* mr : c->componentsInChildren<nr::MeshRenderer>()) {
                if (firstShown) ++out.ghostParts;
                out.ghostAlphaMax = std::max(out.ghostAlphaMax, mr->material()->color("_Color").a);
            }
        }
        if (splitText->activeInHierarchy()) f.splitText = splitText->component<nr::Text>()->text();
        out.frames.push_back(f);
    };
    if (s.toTheEnd) {
        EXPECT_TRUE(h.runUntil(
            [&] {
                observe();
                return h.dialogOpen(g.level_complete);
            },
            300.0));
    } else {
        for (int k = 0; k < 120; ++k) {
            h.frame();
            observe();
        }
    }
    for (const auto& r : h.race()->racers) {
        Racer* racer = r.get();
        if (racer)
            out.standings.push_back(
                {racer->Name, racer->timeElapsed, racer->raceState == RaceState::Finished});
    }
    out.place = g.playerPosition + 1;
    out.time = h.playerRacer()->timeElapsed;
    out.bestTime = h.playerRacer()->isBestTime;
    out.splitEvents = h.events("split");
    for (const auto& e : h.events("log")) out.logs.push_back(e.value("text", ""));
    out.savedPath = rec->savedPath();
    out.ghostRun = gp->run() != nullptr;
    out.ghostOwn = gp->playersOwn();
    return out;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string freshDir(const std::string& name) {
    const fs::path d =
        fs::temp_directory_path() / ("nr_ghost_race_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d.string();
}

bool anyLogHas(const RaceResult& r, const std::string& text) {
    for (const std::string& l : r.logs)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// The same run, faster than recorded until 40% of its time and slower after.
ghost::GhostRun warped(const ghost::GhostRun& run) {
    ghost::GhostRun w = run;
    w.samples.clear();
    const float T = run.finishTimeS;
    const float bend = 0.4f * T / 1.25f;
    auto original = [&](float tau) {
        return tau <= bend ? 1.25f * tau : 0.4f * T + 0.6f * (tau - bend);
    };
    for (int k = 0;; ++k) {
        const float tau = float(k) / run.sampleRateHz;
        w.samples.push_back(run.poseAt(original(tau)));
        if (original(tau) >= run.lastSampleTimeS()) break;
    }
    w.finishTimeS = bend + 0.6f * T / 0.6f;
    return w;
}

}  // namespace

// One race with no ghost at all, shared by the tests: its kept run is the
// ghost of the others.
class GhostRace : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(freshDir("first"));
        first_ = new RaceResult(race({*dir_, "", nullptr, true}));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete first_;
        delete dir_;
    }
    static const RaceResult& first() { return *first_; }
    static std::string firstGhost() { return ghost::playerGhostPath(*dir_, 1); }

  private:
    static inline RaceResult* first_ = nullptr;
    static inline std::string* dir_ = nullptr;
};

TEST_F(GhostRace, NewBestKeepsTheRunSlowerRunDoesNot) {
    const RaceResult& a = first();
    ASSERT_TRUE(a.bestTime) << "a first finish is a best time";
    EXPECT_FALSE(a.ghostRun) << "no ghost to race against";
    EXPECT_TRUE(a.splitEvents.empty());
    EXPECT_EQ(a.savedPath, firstGhost());
    std::string why;
    auto run = ghost::loadGhostFile(firstGhost(), 1, &why);
    ASSERT_TRUE(run) << why;
    EXPECT_FLOAT_EQ(run->finishTimeS, a.time);
    EXPECT_NEAR(run->lastSampleTimeS(), a.time, 0.06f);
    EXPECT_LT(fs::file_size(firstGhost()), 300u * 1024u);

    // A race that beats nothing (a stored best no one can beat) leaves the
    // kept run alone, and writes no other.
    const std::string dir = freshDir("slower");
    fs::copy_file(firstGhost(), ghost::playerGhostPath(dir, 1));
    const auto before = readBytes(ghost::playerGhostPath(dir, 1));
    const RaceResult slow =
        race({dir, "", [](nr::SaveStore& s) { s.setFloat("BestTime1", 1.f); }, true});
    EXPECT_FALSE(slow.bestTime);
    EXPECT_TRUE(slow.savedPath.empty());
    EXPECT_EQ(readBytes(ghost::playerGhostPath(dir, 1)), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST_F(GhostRace, GhostReplaysTheRunAndChangesNothing) {
    const RaceResult& a = first();
    const std::string dir = freshDir("replay");
    fs::copy_file(firstGhost(), ghost::playerGhostPath(dir, 1));
    const RaceResult b = race({dir, "", nullptr, true});
    ASSERT_TRUE(b.ghostRun);
    EXPECT_TRUE(b.ghostOwn);

    EXPECT_FALSE(b.ghostHasPhysics) << "the ghost car must have no collider and no body";
    EXPECT_GE(b.ghostParts, 8) << "the ghost wears the player's car";
    // It sits on the player's car all the way (below), so it is faded out
    // all the way: never a see-through box over the player's own car.
    EXPECT_LT(b.ghostAlphaMax, 0.01f);

    // Same seed, same driver: the race is the same to the bit with the ghost.
    EXPECT_EQ(b.standings, a.standings);
    EXPECT_EQ(b.place, a.place);
    EXPECT_EQ(b.time, a.time);

    // So the ghost sits on the player's car all the way: within what the
    // fixed sample rate and the physics steps between frames leave.
    ASSERT_EQ(b.frames.size(), a.frames.size());
    float worst = 0.f, sum = 0.f;
    int shown = 0;
    for (const Frame& f : b.frames) {
        if (!f.ghostShown) continue;
        ++shown;
        const float d = glm::length(f.ghost - f.player);
        worst = std::max(worst, d);
        sum += d;
    }
    EXPECT_GT(shown, int(b.frames.size()) - 2);
    EXPECT_LT(worst, 0.6f);
    EXPECT_LT(sum / float(std::max(shown, 1)), 0.15f);

    // Level with the ghost at every split.
    ASSERT_EQ(b.splitEvents.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.splitEvents[i].value("index", -1), int(i));
        EXPECT_NEAR(b.splitEvents[i].value("gap", 99.f), 0.f, 0.05f);
    }
    fs::remove_all(dir);
}

TEST_F(GhostRace, SplitsShowTheGapWithItsSign) {
    auto run = ghost::loadGhostFile(firstGhost(), 1);
    ASSERT_TRUE(run);
    const std::string dir = freshDir("splits");
    ASSERT_TRUE(ghost::saveGhostFile(ghost::playerGhostPath(dir, 1), warped(*run)));
    const RaceResult c = race({dir, "", nullptr, true});
    // Away from the player's car the ghost shows at its full see-through alpha.
    EXPECT_NEAR(c.ghostAlphaMax, ghost::kGhostAlpha, 1e-4f);
    ASSERT_EQ(c.splitEvents.size(), 3u);
    const std::string minus = "\xE2\x88\x92";
    const nlohmann::json& early = c.splitEvents.front();
    const nlohmann::json& late = c.splitEvents.back();
    // Early the ghost is a quarter faster: the player is behind.
    const float p0 = early.value("player", 0.f);
    EXPECT_NEAR(early.value("ghost", 0.f), p0 / 1.25f, 0.1f);
    EXPECT_NEAR(early.value("gap", 0.f), p0 - p0 / 1.25f, 0.1f);
    EXPECT_EQ(early.value("text", "").substr(0, 1), "+");
    // Late it has fallen behind: the player is ahead, shown with a minus sign.
    EXPECT_LT(late.value("gap", 0.f), -0.5f);
    EXPECT_EQ(late.value("text", "").substr(0, minus.size()), minus);
    EXPECT_FLOAT_EQ(late.value("gap", 0.f), late.value("player", 0.f) - late.value("ghost", 0.f));

    // On the HUD as coloured text, for two seconds.
    std::vector<std::string> shown;
    float firstShown = -1.f, lastShown = -1.f;
    for (const Frame& f : c.frames) {
        if (f.splitText.empty()) continue;
        if (shown.empty() || shown.back() != f.splitText) shown.push_back(f.splitText);
        if (firstShown < 0.f) firstShown = f.raceTime;
        if (f.splitText == shown.front()) lastShown = f.raceTime;
    }
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown.front(), "<color=#ff4a3d>" + early.value("text", "") + "</color>");
    EXPECT_EQ(shown.back(), "<color=#3ee35a>" + late.value("text", "") + "</color>");
    EXPECT_NEAR(lastShown - firstShown, 2.f, 0.05f);
    fs::remove_all(dir);
}

TEST_F(GhostRace, BadFilesAreIgnoredAndTheSettingHidesTheCar) {
    const std::string ref = freshDir("reference") + "/01.bin";
    fs::copy_file(firstGhost(), ref);
    std::vector<std::uint8_t> damaged = readBytes(firstGhost());
    damaged[damaged.size() / 2] ^= 0x5A;
    ghost::GhostRun level2 = *ghost::loadGhostFile(firstGhost(), 1);
    level2.level = 2;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> own;  // the player's ghost_01.bin; empty: none
        bool referenceOk;
        int ghostsSetting;
        bool wantRun, wantOwn, wantCar;
        const char* wantLog;  // a log line naming the fault; "" none
    };
    const std::vector<Case> cases = {
        {"damaged own run: the reference drives", damaged, true, 1, true, false, true, "checksum"},
        {"another level's run: the reference drives", ghost::encodeGhost(level2), true, 1, true,
         false, true, "not of level 1"},
        {"both unusable: no ghost, the race goes on",
         {'x', 'y'},
         false,
         1,
         false,
         false,
         false,
         "too short"},
        {"ghosts switched off: no car, splits still timed", {}, true, 0, true, false, false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string dir = freshDir("bad");
        if (!k.own.empty()) {
            std::ofstream(ghost::playerGhostPath(dir, 1), std::ios::binary)
                .write(reinterpret_cast<const char*>(k.own.data()), std::streamsize(k.own.size()));
        }
        std::string reference = ref;
        if (!k.referenceOk) {
            reference = dir + "/broken_ref.bin";
            std::ofstream(reference, std::ios::binary) << "not a ghost at all, just some text";
        }
        const int setting = k.ghostsSetting;
        const RaceResult r =
            race({dir, reference,
                  [setting](nr::SaveStore& s) { s.setInt(keys::GhostsOn, setting); }, false});
        EXPECT_EQ(r.ghostRun, k.wantRun);
        EXPECT_EQ(r.ghostOwn, k.wantOwn);
        bool carShown = false;
        for (const Frame& f : r.frames) carShown = carShown || f.ghostShown;
        EXPECT_EQ(carShown, k.wantCar);
        if (*k.wantLog) {
            EXPECT_TRUE(anyLogHas(r, "ghost: ignored")) << "no log line";
            EXPECT_TRUE(anyLogHas(r, k.wantLog)) << "the log line should say " << k.wantLog;
        } else {
            EXPECT_FALSE(anyLogHas(r, "ghost: ignored"));
        }
        fs::remove_all(dir);
    }
    fs::remove_all(fs::path(ref).parent_path());
}

// The level files' "splits": fractions of the race, in order, inside (0, 1).
// The ghost fades out near the camera and near the player's car, and is
// drawn at its full see-through alpha a few metres from both.
TEST(GhostFade, GoneUpCloseFullAFewMetresOff) {
    struct Case {
        float toCameraM, toCarM, fade;
    };
    const Case cases[] = {
        {20.f, 20.f, 1.f}, {20.f, 0.f, 0.f},
        {0.5f, 20.f, 0.f}, {ghost::kGhostFullFromCameraM, 7.f, 1.f},
        {20.f, 4.f, 0.5f}, {6.f, 20.f, 0.5f},
        {6.f, 4.f, 0.5f},  {std::nanf(""), 20.f, 0.f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ghost::ghostFade(c.toCameraM, c.toCarM), c.fade, 1e-4f)
            << c.toCameraM << " m, " << c.toCarM << " m";
    EXPECT_LT(ghost::ghostFade(20.f, 3.f), ghost::ghostFade(20.f, 5.f));  // rises with the distance
}

TEST(GhostLevelData, SplitsAreReadAndChecked) {
    std::ifstream in(std::string(NR_SOURCE_DIR) + "/data/levels/01.json");
    const nlohmann::json base = nlohmann::json::parse(in);
    struct Case {
        const char* what;
        nlohmann::json splits;  // null: field absent
        std::vector<float> want;
        const char* fault;  // "" : accepted
    };
    const std::vector<Case> cases = {
        {"absent: three even points", nullptr, {0.25f, 0.5f, 0.75f}, ""},
        {"given", {0.1, 0.9}, {0.1f, 0.9f}, ""},
        {"none wanted", nlohmann::json::array(), {}, ""},
        {"on the finish", {0.5, 1.0}, {}, "between the start"},
        {"out of order", {0.6, 0.3}, {}, "in the order"},
        {"not numbers", {"half"}, {}, "must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json j = base;
        if (!c.splits.is_null()) j["splits"] = c.splits;
        scenes::DataProblems problems;
        auto level = scenes::parseLevel(j.dump(), "01.json", 1, problems);
        if (*c.fault) {
            EXPECT_FALSE(level);
            EXPECT_NE(problems.text().find(c.fault), std::string::npos) << problems.text();
            EXPECT_NE(problems.text().find("/splits"), std::string::npos) << problems.text();
        } else {
            ASSERT_TRUE(level) << problems.text();
            EXPECT_EQ(level->splits, c.want);
        }
    }
}
