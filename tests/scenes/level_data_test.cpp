// The data loaders: the shipped data loads, and bad data is refused with the
// file, the place in it and what is wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "scenes/game_data.h"
#include "scenes/track_geometry.h"

using namespace nitro::scenes;
using nlohmann::json;

namespace {

// A small valid level: a 100 m by 60 m rounded loop.
json baseLevel() {
    // The tests below lean on these numbers. The opponents fill slots 0 and 1 and the player slot
    // 2, the road reaches 6 m to each side of its centre, and the environment is Winter. A call
    // parses the text afresh, so a test may edit its copy freely. The last point differs from the
    // first, because the loop is closed by its flag and not by a repeated point.
    return json::parse(R"({
      "name": "Fixture", "environment": "Winter", "prize": 120,
      "track": { "loop": true, "widthM": 12,
                 "points": [[0,0,0],[60,0,0],[85,0,15],[90,0,40],[75,0,60],[40,0,70],
                            [0,0,70],[-40,0,70],[-75,0,60],[-90,0,40],[-85,0,15],[-60,0,0]] },
      "grid": { "frontAtM": 25, "rowSpacingM": 8, "lanesM": [-2.5, 2.5] },
      "playerSlot": 2,
      "opponents": [ { "slot": 0, "initialSpeed": 0.8, "minSpeed": 0.5, "maxSpeed": 1.0 },
                     { "slot": 1, "initialSpeed": 0.8, "minSpeed": 0.5, "maxSpeed": 1.0 } ]
    })");
}

// Parses the text as level 7 and returns the collected complaints, empty when it was accepted. It
// takes raw text so that tests can pass what a json object cannot hold, such as a syntax error or
// a key given twice.
std::string problemsOf(const std::string& text) {
    DataProblems p;
    auto level = parseLevel(text, "levels/07.json", 7, p);
    // A level comes back exactly when nothing was complained about. Since each call checks this, a
    // caller that finds any message also knows that the level was refused.
    EXPECT_EQ(level.has_value(), p.ok()) << p.text();
    return p.text();
}

// For inputs made by editing baseLevel(). The object is written out as text again, so the edit
// goes through the same parser as a file would.
std::string problemsOfJson(const json& j) {
    return problemsOf(j.dump());
}

}  // namespace

// The values pinned here belong to the shipped first level and car list, so a change to that data
// that touches them has to be matched in this test.
TEST(LevelData, ShippedDataLoadsAndChecks) {
    DataProblems p;
    auto content = loadGameContent(std::string(NR_SOURCE_DIR) + "/data", p);
    ASSERT_TRUE(content) << p.text();
    // An assertion that stops the test, since the next line takes a reference to the first level.
    ASSERT_GE(content->levels.size(), 1u);
    const LevelData& first = content->levels[0];
    EXPECT_EQ(first.number, 1);
    EXPECT_TRUE(first.track.loop);
    EXPECT_EQ(first.laps, 1);
    EXPECT_EQ(first.opponents.size(), 3u);
    EXPECT_GE(content->cars.cars.size(), 8u);  // the eight-car race of the benchmark
    EXPECT_FALSE(content->game.opponentNames.empty());
    EXPECT_FALSE(content->game.countdown.empty());

    // The oval is loaded by its own path and with level number 0, apart from the content above.
    // Its separate collector keeps its complaints out of the first load's.
    DataProblems q;
    auto oval = loadLevelFile(std::string(NR_SOURCE_DIR) + "/data/levels/test_oval.json",
                              "test_oval.json", 0, q);
    EXPECT_TRUE(oval) << q.text();
}

// The fixture gives no finish and no gates, so this checks the defaults, and then how a slot
// number turns into a place on the track.
TEST(LevelData, FixtureResolvesPlacesFromTheTrack) {
    DataProblems p;
    auto L = parseLevel(baseLevel().dump(), "fixture.json", 0, p);
    ASSERT_TRUE(L) << p.text();
    EXPECT_FLOAT_EQ(L->finishAtM, 0.f);
    ASSERT_TRUE(L->geometry);
    // Default gates every 50 m, the first half a spacing in.
    ASSERT_FALSE(L->wrongWayGatesAtM.empty());
    // Half of the 50 m spacing is 25 m. The assertion above keeps index 0 valid.
    EXPECT_FLOAT_EQ(L->wrongWayGatesAtM[0], 25.f);
    // Slot 2 is the second row, first lane.
    const TrackPlace s2 = L->slotPlace(2);
    // With two lanes, slot 2 is row 2 / 2 = 1 and lane 2 % 2 = 0. Rows run backwards from the
    // front of the grid, so it stands at 25 - 1 * 8 = 17 m, in the lane at -2.5 m.
    EXPECT_FLOAT_EQ(s2.atM, 17.f);
    EXPECT_FLOAT_EQ(s2.offsetM, -2.5f);
}

// Each bad input names the place and says what is wrong.
TEST(LevelData, BadInputIsRefusedWithPlaceAndReason) {
    // An edit breaks one thing in a fresh fixture, and the expected parts are looked for
    // separately, so the wording between them may change without failing the test.
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        std::vector<std::string> expect;  // all must appear in the message
    };
    // Some cases depend on fixture values they do not show. An initialSpeed of 0.3 is wrong
    // because minSpeed is 0.5. A width of 50 m leaves the centreline as it was and is still
    // refused for its turns, so the tightest turn allowed depends on the width. Slot 0 counts as
    // taken because the first opponent holds it.
    const std::vector<Case> cases = {
        {"missing field",
         [](json& j) { j.erase("prize"); },
         {"levels/07.json: /prize: is missing"}},
        {"wrong type",
         [](json& j) { j["prize"] = "lots"; },
         {"/prize: must be a whole number", "\"lots\""}},
        {"out of range",
         [](json& j) { j["opponents"][1]["minSpeed"] = 5; },
         {"/opponents/1/minSpeed", "from 0.05 to 3", "got 5"}},
        {"pace factors out of order",
         [](json& j) { j["opponents"][0]["initialSpeed"] = 0.3; },
         {"/opponents/0: pace factors must keep minSpeed <= initialSpeed <= maxSpeed"}},
        {"misspelt field", [](json& j) { j["prise"] = 3; }, {"/prise: is not a field"}},
        {"unknown environment",
         [](json& j) { j["environment"] = "Mars"; },
         {"/environment: must be City, Desert, Tokyo or Winter"}},
        {"point of the wrong shape",
         [](json& j) {
             // Four numbers where the fixture's points have three. The index in the expected path
             // counts from 0, so this is the fourth point.
             j["track"]["points"][3] = json::array({1, 2, 3, 4});
         },
         {"/track/points/3: must be a point"}},
        {"too few points",
         [](json& j) { j["track"]["points"] = json::parse("[[0,0,0],[50,0,0]]"); },
         {"/track/points: must hold at least 3 points for a loop"}},
        {"loop closed by hand",
         [](json& j) {
             // Repeats the fixture's first point at the end. A loop already runs from its last
             // point back to its first, so the repeat would add a stretch of no length.
             j["track"]["points"].push_back(json::array({0, 0, 0}));
         },
         {"the last point repeats the first"}},
        {"turn too tight",
         [](json& j) { j["track"]["widthM"] = 50; },
         {"/track/points: turn too tightly"}},
        {"slot behind the finish line",
         [](json& j) { j["playerSlot"] = 7; },
         {"/playerSlot: grid slot 7", "behind the finish line"}},
        {"two cars in one slot",
         [](json& j) { j["opponents"][1]["slot"] = 0; },
         {"/opponents/1/slot: grid slot 0 is taken"}},
        {"lane off the road",
         [](json& j) {
             // Half of the 12 m width is 6 m, so a lane 9 m from the centre lies beyond the edge.
             // The double braces make a json object with one field, not an array.
             j["opponents"][0]["path"] = {{"laneM", 9}};
         },
         {"/opponents/0/path/laneM", "off a road 12.0 m wide"}},
        {"laps on a sprint",
         [](json& j) {
             // Both edits are needed: the complaint is about several laps on an open track, and
             // the fixture is a loop.
             j["track"]["loop"] = false;
             j["laps"] = 3;
         },
         {"/laps: more than one lap needs a loop"}},
        {"pickup off the track",
         [](json& j) { j["nosPickups"] = json::parse(R"([{"atM": 5000}])"); },
         {"/nosPickups/0/atM", "is off the track"}},
        {"checkpoints out of order",
         [](json& j) { j["checkpoints"] = json::parse(R"([{"atM": 200}, {"atM": 100}])"); },
         {"/checkpoints/1/atM: gates must be listed in the order the cars meet them"}},
        {"unknown time of day",
         [](json& j) {
             // The fixture has no look block, so these cases add one holding a single field, and
             // the complaint can only concern that field.
             j["look"] = {{"time", "dawn"}};
         },
         {"levels/07.json: /look/time: must be morning, day, afternoon, sunset or night",
          "\"dawn\""}},
        {"clouds out of range",
         [](json& j) {
             // The value 0.8 is accepted in the look test further down, so this case is about the
             // range and not about the field.
             j["look"] = {{"clouds", 2}};
         },
         {"/look/clouds", "got 2"}},
        {"sun heading out of range",
         [](json& j) {
             j["look"] = {{"sunHeadingDeg", -10}};
         },
         {"/look/sunHeadingDeg"}},
        {"harbour away from the city",
         [](json& j) {
             // The fixture's environment is Winter, which is what makes this wrong. The same field
             // is accepted in the look test below once the environment is City.
             j["look"] = {{"harbour", true}};
         },
         {"/look/harbour: is for City levels only"}},
        {"misspelt look field",
         [](json& j) {
             // The value would be an ordinary one for clouds, so only the misspelt name is at
             // fault.
             j["look"] = {{"cloud", 0.5}};
         },
         {"/look/cloud: is not a field"}},
        {"look not an object", [](json& j) { j["look"] = "sunny"; }, {"/look"}},
    };
    // The fixture is rebuilt for each case, so one case's edit cannot leak into the next. The
    // message must be non-empty even before its parts are looked for, and problemsOf has by then
    // checked that no level came back with it.
    for (const Case& c : cases) {
        json j = baseLevel();
        c.edit(j);
        const std::string msg = problemsOfJson(j);
        EXPECT_FALSE(msg.empty()) << c.what;
        for (const std::string& e : c.expect)
            EXPECT_NE(msg.find(e), std::string::npos) << c.what << ": " << msg;
    }
}

// Every list has a cap (ten thousand pickups made a race of a second take
// minutes), and a centreline no road can follow is refused before any race.
TEST(LevelData, ListsAreCappedAndDegenerateCentrelinesRefused) {
    // Builds an array of n equal items. The copies may break other rules too, such as lying in the
    // same place, which does no harm here because the cases only look for the complaint about the
    // count.
    auto many = [](const char* item, std::size_t n) {
        json list = json::array();
        for (std::size_t i = 0; i < n; ++i) list.push_back(json::parse(item));
        return list;
    };
    // A figure of eight (x = 200 cos t, z = 100 sin 2t) whose two halves meet
    // at the origin at heights rise and -rise.
    auto figureEight = [](float rise) {
        // The crossing is at k = 8 and k = 24. There t is a quarter and three quarters of a turn,
        // x and z are both 0, and the height is rise and then -rise. A rise of 6 therefore puts
        // the two roads 12 m apart, enough for a bridge, while a rise of 0 makes them meet.
        json pts = json::array();
        // Stops before k = 32, which would repeat the first point and be refused as a loop closed
        // by hand.
        for (int k = 0; k < 32; ++k) {
            const double t = k * 2.0 * M_PI / 32;
            pts.push_back({200 * std::cos(t), rise * std::sin(t), 100 * std::sin(2 * t)});
        }
        return pts;
    };
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        std::string expect;  // empty: no complaint about the shape
    };
    // Most of the list cases go just one over the cap: 65 for 64, 501 for 500 and 2001 for 2000.
    // The shapes after them are within the caps and test the centreline itself, and two of those
    // must pass the shape checks.
    const std::vector<Case> cases = {
        {"NOS pickups", [&](json& j) { j["nosPickups"] = many(R"({"atM": 50})", 10000); },
         "/nosPickups: holds 10000 NOS pickups; a level may have at most 64"},
        {"listed gates",
         [&](json& j) {
             j["wrongWayGates"] = {{"atM", json::array()}};
             // The remainder keeps the gates between 0 and 299 m, so they stay at small distances
             // while there are 501 of them. They also start again from 0 after 300 entries, and
             // the complaint about the count must appear all the same.
             for (int i = 0; i < 501; ++i) j["wrongWayGates"]["atM"].push_back(i % 300);
         },
         "/wrongWayGates/atM: holds 501 wrong-way gates; a level may have at most 500"},
        {"checkpoints", [&](json& j) { j["checkpoints"] = many(R"({"atM": 50})", 65); },
         "/checkpoints: holds 65 checkpoint gates"},
        {"fail zones",
         [&](json& j) { j["failZones"] = many(R"({"atM": 50, "sizeM": [1, 1, 1]})", 65); },
         "/failZones: holds 65 fail zones"},
        {"track points", [&](json& j) { j["track"]["points"] = many("[0, 0, 0]", 2001); },
         "/track/points: holds 2001 points; a level may have at most 2000"},
        {"path points",
         [&](json& j) {
             j["opponents"][0]["path"] = {{"points", many("[0, 0, 0]", 2001)}};
         },
         "/opponents/0/path/points: holds 2001 points"},
        {"collinear loop",
         [](json& j) {
             // The fixture's loop flag stays on, and that is what makes a straight line wrong. The
             // last case uses the same four points as a sprint and must hear no complaint about
             // its shape.
             j["track"]["points"] = json::parse("[[0,0,0],[100,0,0],[200,0,0],[300,0,0]]");
         },
         "/track/points: all lie on one straight line"},
        {"bow tie",
         [](json& j) {
             // Seen from above, the stretch from (0, 0) to (200, 200) meets the one from (200, 0)
             // to (0, 200) at (100, 100). These start at points 0 and 2, the numbers the message
             // must give.
             j["track"]["points"] = json::parse("[[0,0,0],[200,0,200],[200,0,0],[0,0,200]]");
         },
         "/track/points/0: the road from point 0 crosses itself at (100.0, 100.0) (x, z), between "
         "points 2 and 3"},
        {"figure of eight on one level", [&](json& j) { j["track"]["points"] = figureEight(0.f); },
         "crosses itself at (0.0, 0.0)"},
        {"figure of eight with a bridge", [&](json& j) { j["track"]["points"] = figureEight(6.f); },
         ""},
        {"there and back",
         [](json& j) {
             // Runs 200 m out and comes back 1 m to the side, so the points are neither on one
             // line nor crossing, yet the loop holds only about 200 square metres. This needs a
             // check of its own.
             j["track"]["points"] =
                 json::parse("[[0,0,0],[100,0,0],[200,0,0],[200,0,1],[100,0,1],[0,0,1]]");
         },
         "/track/points: make a loop that encloses almost no ground"},
        {"a straight sprint",
         [](json& j) {
             // Without this the same points would be refused as a loop on one straight line.
             j["track"]["loop"] = false;
             j["track"]["points"] = json::parse("[[0,0,0],[100,0,0],[200,0,0],[300,0,0]]");
         },
         ""},
    };
    for (const Case& c : cases) {
        json j = baseLevel();
        c.edit(j);
        const std::string msg = problemsOfJson(j);
        // An empty expectation does not mean that the level is accepted. The new centreline may
        // upset other parts of the fixture, so only the phrases of the shape and cap complaints
        // must be absent.
        if (c.expect.empty()) {
            for (const char* shape : {"crosses itself", "straight line", "no ground", "at most"})
                EXPECT_EQ(msg.find(shape), std::string::npos) << c.what << ": " << msg;
        } else {
            EXPECT_NE(msg.find(c.expect), std::string::npos) << c.what << ": " << msg;
        }
    }
}

// These inputs are put together as text, because a json object keeps one value per key and the
// duplicate would be gone before the parser saw it.
TEST(LevelData, ADuplicateKeyIsRefusedNamingIt) {
    // Cutting off the opening brace lets the first case put another prize in front of the one the
    // fixture already has, which leaves a whole level whose only fault is the duplicate.
    const std::string base = baseLevel().dump();
    struct Case {
        std::string text;
        const char* expect;
    } cases[] = {
        {"{\"prize\": 5, " + base.substr(1),
         "levels/07.json: /prize: the key \"prize\" is given twice"},
        {R"({"track": {"widthM": 12, "widthM": 14}})",
         "/track/widthM: the key \"widthM\" is given twice"},
        {R"({"opponents": [{"slot": 0}, {"slot": 1, "slot": 2}]})",
         "/opponents/1/slot: the key \"slot\""},
        {R"({"grid": {"lanesM": [1, [2], {"a": 1, "a": 2}]}})", "/grid/lanesM/2/a: the key \"a\""},
    };
    // The other texts are fragments that lack required fields, so the duplicate must be named
    // whatever else is wrong. The last one sits in an object where a lane number belongs, at index
    // 2 of the list, and is still found with its full path.
    for (const Case& c : cases)
        EXPECT_NE(problemsOf(c.text).find(c.expect), std::string::npos) << problemsOf(c.text);
}

TEST(LevelData, LookTakesTheEnvironmentsDefaultsAndTheFilesChoices) {
    // An older file with no look block: the environment's time of day, the
    // level's number as the scenery seed.
    DataProblems p;
    auto plain = parseLevel(baseLevel().dump(), "levels/07.json", 7, p);
    ASSERT_TRUE(plain) << p.text();
    EXPECT_EQ(plain->look.time, TimeOfDay::Morning);  // the fixture is a Winter level
    // The file gives no seed, so it is the 7 passed to parseLevel. A level parsed under another
    // number would get other scenery.
    EXPECT_EQ(plain->look.seed, 7);
    EXPECT_FALSE(plain->look.harbour);

    json j = baseLevel();
    // Has to be City, since harbour is refused in the fixture's Winter.
    j["environment"] = "City";
    j["look"] = {{"time", "night"},
                 {"sunHeadingDeg", 200},
                 {"clouds", 0.8},
                 {"seed", 42},
                 {"harbour", true}};
    // Still parsed as level 7, so the seed of 42 below shows that the file's choice wins over the
    // level number. The collector is used again, which works because the first parse was accepted
    // and left no complaints in it.
    auto chosen = parseLevel(j.dump(), "levels/07.json", 7, p);
    ASSERT_TRUE(chosen) << p.text();
    EXPECT_EQ(chosen->look.time, TimeOfDay::Night);
    EXPECT_FLOAT_EQ(chosen->look.sunHeadingDeg, 200.f);
    EXPECT_FLOAT_EQ(chosen->look.clouds, 0.8f);
    EXPECT_EQ(chosen->look.seed, 42);
    EXPECT_TRUE(chosen->look.harbour);
}

TEST(LevelData, SyntaxErrorNamesByteLineAndColumn) {
    const std::string msg = problemsOf("{\n  \"name\": \"x\",,\n}");
    // The second comma is byte 16 (from 0), on line 2, column 15.
    EXPECT_NE(msg.find("levels/07.json: byte 16 (line 2, column 15): not valid JSON"),
              std::string::npos)
        << msg;
    // Empty text fails before anything is read, so the place is the very first byte.
    EXPECT_NE(problemsOf("").find("byte 0"), std::string::npos);
    // This is valid JSON, so the complaint gives a path instead of a byte, and the path is the
    // bare root.
    EXPECT_NE(problemsOf("[1, 2]").find("/: must be an object"), std::string::npos);
}

TEST(CarData, BadCarsAreRefused) {
    // The smallest car the loader accepts, with no tuning, engine or body block. The refused cases
    // below are this car with one thing wrong.
    const std::string good =
        R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5}}]})";
    DataProblems ok;
    auto cars = parseCars(good, "cars.json", ok);
    ASSERT_TRUE(cars) << ok.text();
    // The file has no tuning block, so the mass must be the struct's own default. Comparing with a
    // fresh VehicleTuning keeps the test right if that default changes.
    EXPECT_FLOAT_EQ(cars->cars[0].tuning.massKg, nr::VehicleTuning{}.massKg);
    const std::string withEngine =
        R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5,
        "nitro": 0.5}, "engine": {"cylinders": 8, "idleRpm": 700, "redlineRpm": 6200}}]})";
    cars = parseCars(withEngine, "cars.json", ok);
    ASSERT_TRUE(cars) << ok.text();
    EXPECT_EQ(cars->cars[0].engine.cylinders, 8);
    EXPECT_FLOAT_EQ(cars->cars[0].engine.idleRpm, 700.f);
    EXPECT_FLOAT_EQ(cars->cars[0].engine.redlineRpm, 6200.f);
    EXPECT_FLOAT_EQ(cars->cars[0].engine.tone, 0.5f);  // the default tone

    struct Case {
        std::string text;
        std::string expect;
    };
    // The engine block may be left out, as the first car shows, but once it is there its numbers
    // are required. The red line case has both speeds given and fails on their ratio: twice 2500
    // is 5000, and 4000 is below it. massKG differs from the real field only in the case of one
    // letter, so names must match exactly.
    const std::vector<Case> cases = {
        {R"({"cars": []})", "/cars: must hold at least one car"},
        {R"({"cars": [{"name": "A", "price": -5, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5}}]})",
         "/cars/0/price: must be a whole number from 0 to 10000000, got -5"},
        {R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 1.5, "braking": 0.5, "nitro": 0.5}}]})",
         "/cars/0/bars/speed: must be a number from 0 to 1, got 1.5"},
        {R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5},
             "tuning": {"massKg": -3}}]})",
         "/cars/0/tuning/massKg: must be above 0, got -3"},
        {R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5},
             "tuning": {"transmission": "manual"}}]})",
         "/cars/0/tuning/transmission: must be \"stepped\" or \"continuous\""},
        {R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5},
             "colors": {"body": "#12"}}]})",
         "/cars/0/colors/body: must be a colour"},
        {R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5},
             "tuning": {"massKG": 1200}}]})",
         "/cars/0/tuning/massKG: is not a field"},
        // The engine's sound: all three numbers given, each in range, the red line well above idle.
        {R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5},
             "engine": {"idleRpm": 800, "redlineRpm": 7000}}]})",
         "/cars/0/engine/cylinders: is missing"},
        {R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5},
             "engine": {"cylinders": 0, "idleRpm": 800, "redlineRpm": 7000}}]})",
         "/cars/0/engine/cylinders: must be a whole number from 1 to 16, got 0"},
        {R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5},
             "engine": {"cylinders": 8, "idleRpm": 2500, "redlineRpm": 4000}}]})",
         "/cars/0/engine/redlineRpm: must be at least twice idleRpm (2500)"},
        {R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5},
             "engine": {"cylinders": 8, "idleRpm": 800, "redlineRpm": 7000, "tone": "loud"}}]})",
         "/cars/0/engine/tone: must be a number from 0 to 1"},
        {R"({"cars": [{"name": "A", "price": 0, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5},
             "engine": {"cylinders": 8, "idleRpm": 800, "redlineRpm": 7000, "sound": 1}}]})",
         "/cars/0/engine/sound: is not a field"},
    };
    // A new collector for each case, so a complaint can only come from its own text. Searching
    // with the file name in front also ties the expected path to its beginning, so a longer path
    // that merely ends the same way does not match.
    for (const Case& c : cases) {
        DataProblems p;
        EXPECT_FALSE(parseCars(c.text, "cars.json", p));
        EXPECT_NE(p.text().find("cars.json: " + c.expect), std::string::npos) << p.text();
    }
}

TEST(CarData, TheBodyTakesItsStylesProportionsAndRefusesBadShapesAtTheirField) {
    // Puts the body block into an otherwise valid car, so a complaint must come from the body.
    auto withBody = [](const std::string& body) {
        return R"({"cars": [{"name": "A", "price": 0, "body": )" + body +
               R"(, "bars": {"speed": 0.5, "braking": 0.5, "nitro": 0.5}}]})";
    };
    DataProblems ok;
    auto cars =
        parseCars(withBody(R"({"style": "suv", "roofM": 1.8, "spoiler": true})"), "cars.json", ok);
    ASSERT_TRUE(cars) << ok.text();
    const nitro::look::CarBodyShape& b = cars->cars[0].body;
    EXPECT_EQ(b.style, nitro::look::BodyStyle::Suv);
    EXPECT_FLOAT_EQ(b.roofM, 1.8f);  // given
    EXPECT_FLOAT_EQ(b.beltM,
                    nitro::look::styleShape(nitro::look::BodyStyle::Suv).beltM);  // the style's
    // The spoiler was asked for in the file and the bull bar was not, so the latter comes from the
    // suv style. Giving one extra must not clear those the style brings.
    EXPECT_TRUE(b.extras.spoiler && b.extras.bullBar);

    // The proportions are checked after the file's values are laid over the style's. A roofM of
    // 0.7 is refused against the coupe's own beltM, which the file does not give. In the same way
    // a roofStart of 0.9 is reported at cabinStart, the first field of the broken order, although
    // the file never names it.
    struct Case {
        std::string body, expect;
    } cases[] = {
        {R"({"style": "sedan"})", "/cars/0/body/style: must be one of \"coupe\""},
        {R"({"roofM": 1.3})", "/cars/0/body/style: is required"},
        {R"({"style": "coupe", "roofM": 0.7})",
         "/cars/0/body/roofM: must be at least 0.1 above beltM"},
        {R"({"style": "coupe", "cabinTaper": 0.9})",
         "/cars/0/body/cabinTaper: must be a number from 0 to 0.45, got 0.9"},
        {R"({"style": "coupe", "roofStart": 0.9})",
         "/cars/0/body/cabinStart: must have cabinStart < roofStart"},
        {R"({"style": "coupe", "spoiler": "yes"})", "/cars/0/body/spoiler: must be"},
        {R"({"style": "coupe", "roofHeight": 1.2})",
         "/cars/0/body/roofHeight: is not a field this file knows"},
    };
    for (const Case& c : cases) {
        DataProblems p;
        EXPECT_FALSE(parseCars(withBody(c.body), "cars.json", p)) << c.body;
        EXPECT_NE(p.text().find("cars.json: " + c.expect), std::string::npos) << c.body << "\n"
                                                                              << p.text();
    }
}

TEST(GameData, UnsafeAddressesAreRefused) {
    // Left open after a comma, so that a case's field and the closing brace can be added.
    const std::string base = R"({"opponentNames": ["A"], "countdown": [{"sprite": "go"}], )";
    struct Case {
        std::string fields;
        std::string expect;
    };
    // The first case needs the longer raw string delimiter, because its text contains a closing
    // bracket followed by a quote, which would end a plain raw string early.
    const std::vector<Case> cases = {
        {R"x("publisherPage": "javascript:alert(1)")x",
         "/publisherPage: must be an http:// or https:// address"},
        {R"("privacyPolicy": "file:///etc/passwd")",
         "/privacyPolicy: must be an http:// or https:// address"},
        {R"("feedbackAddress": "a@b.org?cc=x@y.org")",
         "/feedbackAddress: must be a plain e-mail address"},
        {R"("countdown": [{"sprite": "go", "sizePx": [0, 10]}])",
         "/countdown/0/sizePx: must be positive"},
    };
    for (const Case& c : cases) {
        std::string text = base + c.fields + "}";
        // The countdown case replaces the countdown in base. Adding its field to base would give
        // the key twice, and the complaint might then be about that and not about the size. The
        // search starting at 0 and compared with 0 asks whether the field begins with that name.
        if (c.fields.rfind("\"countdown\"", 0) == 0)
            text = R"({"opponentNames": ["A"], )" + c.fields + "}";
        DataProblems p;
        EXPECT_FALSE(parseGameInfo(text, "game.json", p)) << text;
        EXPECT_NE(p.text().find("game.json: " + c.expect), std::string::npos) << p.text();
    }
}

// A level and the car list can each be fine alone and still not fit together, so this rule belongs
// to checkContent, which sees both. The content is put together by hand to set the number of cars
// exactly.
TEST(GameData, PoolTooSmallForTheSlotsIsRefused) {
    DataProblems p;
    auto L = parseLevel(baseLevel().dump(), "levels/01.json", 1, p);
    ASSERT_TRUE(L) << p.text();
    GameContent c;
    // The complaint quotes this name. No car file is parsed here, so it has to be filled in by
    // hand.
    c.cars.file = "cars.json";
    // The player takes one of the two cars, which leaves 2 - 1 = 1 for the fixture's two opponent
    // slots. Default cars will do, since the complaint is about their number.
    c.cars.cars.resize(2);  // one opponent at most may differ from the player's car
    c.levels.push_back(*L);
    DataProblems q;
    checkContent(c, q);
    ASSERT_FALSE(q.ok());
    EXPECT_NE(
        q.text().find(
            "levels/01.json: /opponents: 2 opponent slots, but cars.json has 2 cars, so only 1"),
        std::string::npos)
        << q.text();
    c.cars.cars.resize(3);  // exactly slots + 1: enough
    // A fresh collector, because q still holds the complaint about the pool of two and would not
    // report ok.
    DataProblems r;
    checkContent(c, r);
    EXPECT_TRUE(r.ok()) << r.text();
}
