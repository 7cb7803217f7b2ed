// The career raced headless, as `nitrorun race --level N --autopilot` does:
// the autopilot at full skill finishes every level within its time limit,
// the whole field of opponents drives every level to the end, a new
// player's car wins level one short of the autopilot's best, and a faster
// car of the garage is faster on the track. Each race is its own test, so
// ctest runs them side by side.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/autopilot.h"
#include "app/cli.h"
#include "app/headless.h"
#include "app/race_command.h"
#include "content_data.h"
#include "gameplay/gameplay_controller.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/save/save_store.h"
#include "platform/ui/interaction.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "scenes/game_data.h"
#include "scenes/race_scene.h"
#include "scenes/track_geometry.h"

namespace fs = std::filesystem;

namespace {

using content_test::content;
using content_test::gameDir;

// Seconds of race a car gets: a start and the whole distance at 15 m/s, an
// average every car of the field beats with ease when it is not stuck.
double timeLimitS(const nitro::scenes::LevelData& L) {
    const double distance = L.track.loop ? double(L.laps) * L.geometry->lengthM() : L.finishAtM;
    return 30.0 + distance / 15.0;
}

struct Raced {
    int code = -1;
    nlohmann::json result;  // the --json file
    std::string out, err;

    bool playerFinished() const {
        if (!result.contains("standings")) return false;
        for (const auto& st : result["standings"])
            if (st.value("player", false)) return st.value("finished", false);
        return false;
    }
    // The place by the finish order itself: one more than the opponents
    // that crossed the line before the player.
    int placeByTime() const {
        const double mine = result.value("time", 0.0);
        int place = 1;
        for (const auto& st : result["standings"])
            if (!st.value("player", false) && st.value("finished", false) &&
                st.value("time", 0.0) < mine)
                ++place;
        return place;
    }
};

// Races one level in a fresh saved-progress folder.
Raced race(int level, int car, float skill, double maxSeconds) {
    const fs::path dir =
        fs::temp_directory_path() /
        ("nitrorun-content-" + std::to_string(level) + "-" + std::to_string(car) + "-" +
         std::to_string(int(skill * 100)) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    nitro::app::GlobalOptions g;
    g.dataDir = dir.string();
    g.headless = true;
    g.quiet = true;
    g.noAds = true;
    g.noAnalytics = true;
    g.memoryMb = 4096;
    nitro::app::RaceOptions o;
    o.level = level;
    o.car = car;
    o.autopilot = true;
    o.skill = skill;
    o.gameDataDir = gameDir();
    o.jsonPath = (dir / "result.json").string();
    o.maxSeconds = maxSeconds;
    std::ostringstream out, err;
    Raced r;
    r.code = nitro::app::runRace(g, o, dir.string(), "", out, err);
    r.out = out.str();
    r.err = err.str();
    std::ifstream f(o.jsonPath);
    if (f && f.peek() != std::ifstream::traits_type::eof())
        r.result = nlohmann::json::parse(f, nullptr, false);
    fs::remove_all(dir);
    return r;
}

std::string describe(const Raced& r) {
    return "exit " + std::to_string(r.code) + "\n" + r.out + r.err;
}

// Every car's race time once it finished, or -1.
struct Field {
    float player = -1.f;
    std::vector<float> opponents;
    bool failed = false;  // the player's race failed (crashed out)
};

// The race scene as the race command builds it, the autopilot at the wheel,
// run on past the player's finish until every car has finished or
// maxSeconds of race have gone by.
Field raceWholeField(int level, double maxSeconds) {
    nitro::scenes::DataProblems problems;
    auto loaded = nitro::scenes::loadGameContent(gameDir(), problems);
    if (!loaded) {
        ADD_FAILURE() << problems.text();
        return {};
    }
    nr::logging::setConsoleQuiet(true);
    nr::Engine engine(1);
    engine.setHeadless(true);
    engine.setMemoryMb(4096);
    nr::SaveStore& prefs = engine.adoptSystem(nr::SaveStore::openInMemory());
    nr::Input& input = engine.addSystem<nr::Input>(engine.time());
    input.setClickAction(
        [&engine](std::string_view path) { return nr::clickButton(engine, path); });
    nitro::app::AutopilotConfig pilot;
    pilot.skill = 1.f;
    engine.addSystem<nitro::app::Autopilot>(engine, pilot);
    nitro::scenes::RaceSystemsConfig systems;
    systems.adsEnabled = false;
    systems.analyticsFile = false;
    nitro::scenes::addRaceSystems(engine, loaded->game, systems);
    prefs.setInt("CurrentLevelNumber", level - 1);
    prefs.setInt("CurrentVehicle", 0);
    auto content = std::make_shared<const nitro::scenes::GameContent>(std::move(*loaded));
    nitro::scenes::registerRaceScene(engine, content);
    engine.registerScene(1, [](nr::Engine& e) { e.createObject("Menu"); });
    engine.loadSceneNow(nitro::scenes::kRaceSceneIndex);

    Field field;
    auto read = [&] {
        field = Field{};
        nitro::RaceManager* race = nitro::RaceManager::instance.get();
        if (!race || race->racers.empty()) return false;
        bool all = true;
        for (const auto& h : race->racers) {
            const nitro::Racer* r = h.get();
            if (!r) continue;
            const bool done = r->raceState == nitro::RaceState::Finished;
            all = all && done;
            (r->isPlayer ? field.player : field.opponents.emplace_back()) =
                done ? r->timeElapsed : -1.f;
        }
        const nitro::GamePlayScript_Handler* g = nitro::GamePlayScript_Handler::gph.get();
        field.failed = g && g->level_fail && g->level_fail->activeInHierarchy();
        return all || field.failed;
    };
    nitro::app::runHeadless(engine, 60, maxSeconds, read);
    read();
    return field;
}

class CareerRace : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(CareerRace, AutopilotAtFullSkillFinishesInTime) {
    const int level = GetParam();
    ASSERT_GE(int(content().levels.size()), level);
    const nitro::scenes::LevelData& L = content().levels[std::size_t(level - 1)];
    const double limit = timeLimitS(L);
    // The run itself may take the intro, the countdown and the results on top.
    const Raced r = race(level, 0, 1.f, limit + 60.0);
    ASSERT_EQ(r.code, 0) << describe(r);
    ASSERT_TRUE(r.playerFinished()) << describe(r);
    EXPECT_LE(r.result["time"].get<double>(), limit) << L.file << "\n" << describe(r);
}

INSTANTIATE_TEST_SUITE_P(Levels, CareerRace,
                         ::testing::Range(1, content_test::careerFileCount() + 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Level%02d", i.param);
                             return std::string(name);
                         });

// Every opponent of the field reaches the finish, none stuck on the way.
TEST_P(CareerRace, TheWholeFieldFinishes) {
    const int level = GetParam();
    ASSERT_GE(int(content().levels.size()), level);
    const nitro::scenes::LevelData& L = content().levels[std::size_t(level - 1)];
    const double limit = timeLimitS(L);
    const Field f = raceWholeField(level, limit + 30.0);
    EXPECT_FALSE(f.failed) << L.file;
    EXPECT_GT(f.player, 0.f) << L.file;
    ASSERT_EQ(f.opponents.size(), L.opponents.size()) << L.file;
    for (std::size_t i = 0; i < f.opponents.size(); ++i) {
        EXPECT_GT(f.opponents[i], 0.f) << L.file << ": opponent " << i << " never finished";
        EXPECT_LE(f.opponents[i], limit) << L.file << ": opponent " << i;
    }
}

// A new player: the free car, driven well short of the autopilot's best, wins
// level one (a top-two finish opens level two).
TEST(CareerStart, LevelOneIsWithinReachOfANewPlayer) {
    const Raced r = race(1, 0, 0.5f, 300.0);
    ASSERT_EQ(r.code, 0) << describe(r);
    ASSERT_TRUE(r.playerFinished()) << describe(r);
    EXPECT_LE(r.placeByTime(), 2) << describe(r);
}

// The garage's last car against its first, same driver, same level, same seed.
TEST(CareerStart, AFasterCarIsFasterOnTheTrack) {
    const int last = int(content().cars.cars.size()) - 1;
    ASSERT_GT(last, 0);
    const Raced slow = race(2, 0, 1.f, 300.0);
    const Raced fast = race(2, last, 1.f, 300.0);
    ASSERT_TRUE(slow.playerFinished()) << describe(slow);
    ASSERT_TRUE(fast.playerFinished()) << describe(fast);
    EXPECT_LT(fast.result["time"].get<double>(), slow.result["time"].get<double>() * 0.98)
        << describe(slow) << describe(fast);
}
