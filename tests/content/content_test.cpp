// The shipped career: every level loads and is drivable, the career covers
// the four environments, both kinds of race and checkpoint gates, and grows
// harder and richer as it goes; the garage's cars show bars that match how
// they are tuned; game.json carries the texts and addresses the front end
// needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "content_data.h"
#include "scenes/game_data.h"
#include "scenes/track_geometry.h"

using namespace nitro::scenes;

namespace {

constexpr std::size_t kMinCareerLevels = 12;

using content_test::content;

float meanOf(const LevelData& L, float OpponentSlotData::*field) {
    float sum = 0.f;
    for (const OpponentSlotData& o : L.opponents) sum += o.*field;
    return L.opponents.empty() ? 0.f : sum / float(L.opponents.size());
}

// Turning radius of a car at full lock, m: wheelbase over the tangent of the lock.
float turningRadiusM(const nr::VehicleTuning& t) {
    return t.wheelbaseM() / std::tan(glm::radians(t.maxSteerDeg));
}

// Radius of the circle through three points seen from above (infinite when in line).
float radiusThrough(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec2 p(a.x, a.z), q(b.x, b.z), r(c.x, c.z);
    const glm::vec2 u = q - p, v = r - p;
    const float twiceArea = std::abs(u.x * v.y - u.y * v.x);
    if (twiceArea < 1e-6f) return std::numeric_limits<float>::infinity();
    return glm::length(q - p) * glm::length(r - q) * glm::length(p - r) / (2.f * twiceArea);
}

// Physics steps of boost one full reserve gives: the motor burns
// boostBurnRate x 0.05 of it every step.
float boostSteps(const MotorData& m) {
    return m.maxBoost / (m.boostBurnRate * 0.05f);
}

}  // namespace

// ---- the career as a whole ----------------------------------------------------------

TEST(Career, EveryLevelLoadsInOrder) {
    const GameContent& c = content();
    ASSERT_GE(c.levels.size(), kMinCareerLevels);
    EXPECT_EQ(int(c.levels.size()), content_test::careerFileCount());
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
        const LevelData& L = c.levels[i];
        EXPECT_EQ(L.number, int(i) + 1) << L.file;
        EXPECT_FALSE(L.name.empty()) << L.file;
        EXPECT_FALSE(L.objective.empty()) << L.file;
        ASSERT_TRUE(L.geometry) << L.file;
    }
    std::set<std::string> names;
    for (const LevelData& L : c.levels)
        EXPECT_TRUE(names.insert(L.name).second) << "two levels named " << L.name;
}

TEST(Career, CoversEnvironmentsRaceKindsAndCheckpoints) {
    const GameContent& c = content();
    std::set<EnvironmentKind> environments;
    int loops = 0, sprints = 0, withGates = 0;
    for (const LevelData& L : c.levels) {
        environments.insert(L.environment);
        (L.track.loop ? loops : sprints) += 1;
        if (!L.checkpoints.empty()) ++withGates;
    }
    EXPECT_EQ(environments.size(), 4u) << "every environment is raced somewhere";
    EXPECT_GE(loops, 3);
    EXPECT_GE(sprints, 3);
    EXPECT_GE(withGates, 2);
    // No environment twice in a row, so the look changes from race to race.
    for (std::size_t i = 1; i < c.levels.size(); ++i)
        EXPECT_NE(c.levels[i].environment, c.levels[i - 1].environment) << c.levels[i].file;
}

TEST(Career, PrizesGrowAndTheFieldGetsBigger) {
    const GameContent& c = content();
    ASSERT_GE(c.levels.size(), 2u);
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
        const LevelData& L = c.levels[i];
        SCOPED_TRACE(L.file);
        EXPECT_GE(L.opponents.size(), 3u);
        EXPECT_LE(L.opponents.size(), 7u);
        EXPECT_GT(L.prize, 0);
        if (i == 0) continue;
        const LevelData& P = c.levels[i - 1];
        EXPECT_GE(L.prize, P.prize);
        EXPECT_GE(L.opponents.size(), P.opponents.size());
        // The pace factors are tuned per track by the fairness table (README):
        // how hard a level plays is measured there, not read off the factors,
        // which a twistier track needs lower for the same difficulty.
    }
    const LevelData& first = c.levels.front();
    const LevelData& last = c.levels.back();
    EXPECT_GT(last.prize, 3 * first.prize);
    EXPECT_GT(meanOf(last, &OpponentSlotData::maxSpeed),
              meanOf(first, &OpponentSlotData::maxSpeed));
}

// Every opponent slot can get a car of its own that is neither the player's
// nor another opponent's, whatever car the player drives; and every car of
// the pool can reach the speed a slot asks of its driver, so a level is as
// hard as its pace factors say whichever cars are drawn.
TEST(Career, OpponentPoolSuitsEveryLevel) {
    const GameContent& c = content();
    ASSERT_FALSE(c.cars.cars.empty());
    DataProblems p;
    checkContent(c, p);
    EXPECT_TRUE(p.ok()) << p.text();
    float slowestTop = std::numeric_limits<float>::max();
    for (const CarData& car : c.cars.cars) slowestTop = std::min(slowestTop, car.tuning.topSpeedMs);
    for (const LevelData& L : c.levels) {
        SCOPED_TRACE(L.file);
        EXPECT_LE(int(L.opponents.size()), c.cars.usableOpponentCars());
        for (const OpponentSlotData& o : L.opponents) {
            EXPECT_LE(o.path.speedMs * o.maxSpeed, slowestTop) << "slot " << o.slot;
            EXPECT_GT(o.minSpeed, 0.3f) << "slot " << o.slot << " would crawl when it leads";
        }
    }
}

// ---- the tracks ---------------------------------------------------------------------

class Track : public ::testing::TestWithParam<int> {
  protected:
    const LevelData& level() const { return content().levels.at(std::size_t(GetParam() - 1)); }
};

// Corners an AI car takes at speed: every turn far wider than the least
// agile car's turning circle.
TEST_P(Track, CornersAreFarWiderThanAnyCarsTurningCircle) {
    const LevelData& L = level();
    float widest = 0.f;
    for (const CarData& car : content().cars.cars)
        widest = std::max(widest, turningRadiusM(car.tuning));
    float at = 0.f;
    const float r = L.geometry->minTurnRadiusM(&at);
    EXPECT_GE(r, 5.f * widest) << L.file << ": a " << r << " m turn at " << at << " m";
    EXPECT_GE(r, 25.f) << L.file << ": a " << r << " m turn at " << at << " m";
}

// The road never runs over or beside itself: any two places on the
// centreline that are far apart along the track are at least a road's width
// and the walls apart on the ground.
TEST_P(Track, DoesNotCrossOrTouchItself) {
    const LevelData& L = level();
    const TrackGeometry& g = *L.geometry;
    const auto& s = g.samples();
    const float len = g.lengthM();
    const float apart = 3.f * L.track.widthM;
    const float need = L.track.widthM + 2.f;
    float worst = std::numeric_limits<float>::max(), atA = 0.f, atB = 0.f;
    for (std::size_t i = 0; i < s.size(); ++i) {
        for (std::size_t j = i + 1; j < s.size(); ++j) {
            float along = s[j].distanceM - s[i].distanceM;
            if (L.track.loop) along = std::min(along, len - along);
            if (along < apart) continue;
            const glm::vec2 d(s[j].position.x - s[i].position.x, s[j].position.z - s[i].position.z);
            const float dist = glm::length(d);
            if (dist < worst) {
                worst = dist;
                atA = s[i].distanceM;
                atB = s[j].distanceM;
            }
        }
    }
    EXPECT_GE(worst, need) << L.file << ": the road at " << atA << " m and at " << atB
                           << " m is only " << worst << " m apart";
}

// Room to use the boost, and hills a car keeps its wheels on.
TEST_P(Track, HasAStraightForBoostAndGentleHills) {
    const LevelData& L = level();
    const auto& s = L.geometry->samples();
    const int n = int(s.size());
    const int k = 5;  // samples each side: about 10 m
    const float step = L.geometry->lengthM() / float(L.track.loop ? n : n - 1);
    // Round a loop twice, so a straight through the start line counts whole.
    float run = 0.f, longest = 0.f;
    for (int i = k; i < (L.track.loop ? 2 * n : n - k); ++i) {
        auto at = [&](int j) { return s[std::size_t(j % n)].position; };
        const bool straight = radiusThrough(at(i - k), at(i), at(i + k)) > 600.f;
        run = straight ? run + step : 0.f;
        longest = std::max(longest, std::min(run, L.geometry->lengthM()));
    }
    EXPECT_GE(longest, 150.f) << L.file;

    float steepest = 0.f;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const glm::vec3 d = s[i].position - s[i - 1].position;
        steepest =
            std::max(steepest, std::abs(d.y) / std::max(1e-3f, glm::length(glm::vec2(d.x, d.z))));
    }
    EXPECT_LE(steepest, 0.05f) << L.file;
}

// The grid, the pickups and the gates sit where a race needs them.
TEST_P(Track, PlacesSuitTheRace) {
    const LevelData& L = level();
    const TrackGeometry& g = *L.geometry;
    SCOPED_TRACE(L.file);
    // The player starts behind the whole field.
    const float playerAt = L.slotPlace(L.playerSlot).atM;
    for (const OpponentSlotData& o : L.opponents) EXPECT_GE(L.slotPlace(o.slot).atM, playerAt);
    EXPECT_GE(L.nosPickups.size(), 2u);
    EXPECT_FALSE(L.wrongWayGatesAtM.empty());
    if (!L.track.loop) {
        EXPECT_GE(g.lengthM() - L.finishAtM, 50.f) << "run-off past a sprint's finish";
    }
    for (const CheckpointGateData& c : L.checkpoints) {
        // A gate due on the first lap lies ahead of the grid, and the last is
        // passed well before the line, so the lap counts.
        EXPECT_FALSE(c.passedOnStartLap);
        EXPECT_GT(c.atM, L.grid.frontAtM + 50.f);
        EXPECT_LT(c.atM, (L.track.loop ? g.lengthM() : L.finishAtM) - 50.f);
    }
    // The intro flight starts above and behind the player's car, so the car
    // and the grid ahead of it are in view from the first frame.
    const glm::vec3 cam = g.pointAt(L.introCamera);
    const glm::vec3 car = g.pointAt(L.slotPlace(L.playerSlot));
    EXPECT_GE(L.introCamera.heightM, 3.f) << "the intro camera looks over the grid";
    EXPECT_LE(L.introCamera.atM, playerAt - 5.f)
        << "the intro camera starts behind the player's car";
    EXPECT_LT(glm::distance(cam, car), 30.f) << "the player's car is near enough to be seen";
}

INSTANTIATE_TEST_SUITE_P(Levels, Track, ::testing::Range(1, content_test::careerFileCount() + 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Level%02d", i.param);
                             return std::string(name);
                         });

// ---- the garage ---------------------------------------------------------------------

TEST(Garage, EightCarsTheFirstFreeAndPricesRising) {
    const auto& cars = content().cars.cars;
    ASSERT_GE(cars.size(), 8u);
    EXPECT_EQ(cars[0].price, 0);
    std::set<std::string> names;
    for (std::size_t i = 0; i < cars.size(); ++i) {
        EXPECT_FALSE(cars[i].name.empty());
        EXPECT_TRUE(names.insert(cars[i].name).second) << "two cars named " << cars[i].name;
        if (i > 0) {
            EXPECT_GT(cars[i].price, cars[i - 1].price) << cars[i].name;
        }
    }
}

// The three bars rank the cars exactly as their tuning does: a longer speed
// bar is a higher top speed and more torque for the weight, a longer braking
// bar more brake for the weight, a longer nitro bar a longer boost.
TEST(Garage, BarsMatchTheTuning) {
    const auto& cars = content().cars.cars;
    struct Measure {
        const char* bar;
        float CarBars::*field;
        std::vector<float (*)(const CarData&)> tuning;
    };
    const std::vector<Measure> measures = {
        {"speed",
         &CarBars::speed,
         {[](const CarData& c) { return c.tuning.topSpeedMs; },
          [](const CarData& c) { return c.tuning.maxTorqueNm / c.tuning.massKg; }}},
        {"braking", &CarBars::braking, {[](const CarData& c) {
             return c.tuning.brakeTorqueNm / c.tuning.massKg;
         }}},
        {"nitro", &CarBars::nitro, {[](const CarData& c) { return boostSteps(c.motor); }}},
    };
    for (const Measure& m : measures) {
        for (const CarData& a : cars) {
            for (const CarData& b : cars) {
                if (!(a.bars.*m.field < b.bars.*m.field)) continue;
                for (auto value : m.tuning)
                    EXPECT_LT(value(a), value(b))
                        << m.bar << " bar: " << a.name << " " << a.bars.*m.field << " vs " << b.name
                        << " " << b.bars.*m.field;
            }
        }
    }
}

// A car's top speed is one its gearing reaches: the top gear at the rev
// limit is a little past it, not short of it.
TEST(Garage, GearingReachesTheTopSpeed) {
    for (const CarData& c : content().cars.cars) {
        const nr::VehicleTuning& t = c.tuning;
        const float topGear = t.transmission == nr::TransmissionKind::Continuous
                                  ? t.cvtMinRatio
                                  : t.gearRatios.back();
        const float atLimit =
            t.maxRpm / 60.f / (topGear * t.finalDrive) * glm::two_pi<float>() * t.wheelRadius;
        EXPECT_GE(atLimit, t.topSpeedMs) << c.name;
        EXPECT_LE(atLimit, t.topSpeedMs * 1.2f) << c.name;
    }
}

// ---- game-wide texts and addresses ------------------------------------------------

TEST(GameInfo, CarriesTheFrontEndsTextsNamesAndAddresses) {
    const GameInfo& g = content().game;
    std::set<std::string> names(g.opponentNames.begin(), g.opponentNames.end());
    EXPECT_GE(names.size(), 7u) << "enough names for the biggest field";
    // The loading screen's instructions: loadingInstruction1, 2, ... without gaps.
    int instructions = 0;
    while (!g.text("loadingInstruction" + std::to_string(instructions + 1), "").empty())
        ++instructions;
    // The loading screen shows each for 2 s and loads the menu 3 s after
    // the last one shows (2 N + 3 s): a first run reaches the menu within 7 s.
    EXPECT_GE(instructions, 1);
    EXPECT_LE(2 * instructions + 3, 7) << "too many loading instructions for a 7 s start";
    for (const auto& [key, value] : g.texts) {
        if (key.rfind("loadingInstruction", 0) == 0) {
            EXPECT_LE(std::stoi(key.substr(18)), instructions) << key << " follows a gap";
        }
    }
    for (const std::string* a : {&g.publisherPage, &g.privacyPolicy, &g.storePage})
        EXPECT_EQ(a->rfind("https://", 0), 0u) << *a;
    EXPECT_NE(g.feedbackAddress.find('@'), std::string::npos);
    // MORE GAMES: the store's developer page, the developer's name beside it.
    EXPECT_NE(g.publisherPage.find("/store/apps/developer"), std::string::npos) << g.publisherPage;
    EXPECT_EQ(g.publisherPage.find("id="), std::string::npos)
        << "the name goes under id= from developerName";
    EXPECT_FALSE(g.developerName.empty());
    // The icon adverts and link buttons of the menu, every one a web address.
    EXPECT_GE(g.iconAds.size(), 2u) << "the advert cycles its pictures";
    EXPECT_FALSE(g.links.empty());
    for (const auto* list : {&g.iconAds, &g.links})
        for (const LinkData& l : *list) {
            EXPECT_FALSE(l.name.empty());
            EXPECT_EQ(l.url.rfind("https://", 0), 0u) << l.url;
        }
}

TEST(GameInfo, ALinkThatIsNoWebAddressIsReported) {
    DataProblems p;
    const auto g = parseGameInfo(
        R"({"opponentNames": ["A"], "iconAds": [{"name": "X", "url": "file:///etc/passwd"}]})",
        "game.json", p);
    EXPECT_NE(p.text().find("iconAds"), std::string::npos) << p.text();
    EXPECT_NE(p.text().find("http"), std::string::npos) << p.text();
}

// Each environment has its own sky, fog and ambient light.
TEST(GameInfo, EveryEnvironmentLooksItsOwn) {
    const auto& looks = content().game.environments;
    for (std::size_t a = 0; a < looks.size(); ++a) {
        EXPECT_FALSE(looks[a].skybox.empty());
        EXPECT_GT(looks[a].farClip, 100.f);
        for (std::size_t b = a + 1; b < looks.size(); ++b) {
            SCOPED_TRACE(std::string(environmentName(EnvironmentKind(a))) + " and " +
                         environmentName(EnvironmentKind(b)));
            EXPECT_NE(looks[a].skybox, looks[b].skybox);
            EXPECT_NE(looks[a].fogColor, looks[b].fogColor);
            EXPECT_NE(looks[a].skyColor, looks[b].skyColor);
            EXPECT_NE(looks[a].groundColor, looks[b].groundColor);
        }
    }
}
