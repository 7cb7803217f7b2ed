// One race level as the data files describe it (data/levels/NN.json), and its
// loader. Everything on the track is placed by distance along the track's
// centreline (metres from its first control point, in the direction of travel),
// an offset to the right of that direction and a height above the road, so a
// level stays right when its track is reshaped.
//
// A level file:
//   {
//     "name": "Harbour Loop", "objective": "Finish in the top two to win.",
//     "environment": "City",            // City, Desert, Tokyo or Winter
//     "prize": 300,                     // coins: 1st all, 2nd half, 3rd a third
//     "track": { "loop": true, "widthM": 14, "walls": true, "wallHeightM": 1.2,
//                "points": [[0,0,0], [120,0,0], ...],  // centreline spline, world m
//                "sensorSpacingM": 5, "sampleSpacingM": 2 },
//     "laps": 1,                        // optional, loops only
//     "finish": { "atM": 0, "depthM": 4 },           // optional: loop 0, sprint its end
//     "failZones": [ { "atM": 300, "offsetM": 0, "sizeM": [14, 4, 10] } ],
//     "nosPickups": [ { "atM": 150, "offsetM": -3 } ],
//     "wrongWayGates": { "spacingM": 50 },           // or { "atM": [40, 90, ...] }
//     "grid": { "frontAtM": 30, "rowSpacingM": 8, "lanesM": [-3, 3] },
//     "playerSlot": 3,
//     "introCamera": { "atM": 60, "offsetM": 9, "heightM": 6 },  // looks at the player
//     "opponents": [ { "slot": 0, "initialSpeed": 0.9, "minSpeed": 0.5, "maxSpeed": 1.05,
//                      "path": { "laneM": -2, "speedMs": 32 } } ],
//     "checkpoints": [ { "atM": 250, "passedOnStartLap": false } ],  // optional
//     "splits": [0.25, 0.5, 0.75],      // optional: where split times show, as
//                                       // fractions of the race from the grid to the finish
//     "look": { "time": "afternoon",    // optional, drawing only: morning, day, afternoon,
//               "sunHeadingDeg": 30,    //   sunset or night; where the sun stands (0 is +z);
//               "clouds": 0.3,          //   cloud cover 0..1; the seed of the scenery;
//               "seed": 1, "harbour": false }  //   water, cranes and a pier along the track
//   }
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenes/data_error.h"

namespace nitro::scenes {

class TrackGeometry;

// The look of a level; the same numbers as the race code's environment type.
enum class EnvironmentKind { City = 0, Desert = 1, Tokyo = 2, Winter = 3 };
const char* environmentName(EnvironmentKind k);

// A place on or beside the track.
struct TrackPlace {
    float atM = 0.f;      // m along the centreline (folded into the lap on a loop)
    float offsetM = 0.f;  // m to the right of the direction of travel; negative is left
    float heightM = 0.f;  // m above the road
};

struct TrackData {
    std::vector<glm::vec3>
        points;        // m, world: control points of the centreline (a smooth spline through them)
    bool loop = true;  // a closed circuit; false: a sprint from the first point to the last
    float widthM = 14.f;         // m, road width, 6..60
    bool walls = true;           // a wall along each edge of the road
    float wallHeightM = 1.2f;    // m, 0.3..10
    float sampleSpacingM = 2.f;  // m between rows of the road mesh, 0.5..20
    float sensorSpacingM = 5.f;  // m between position sensors, 1..50
    float groundMarginM = 80.f;  // m of ground beyond the track's bounds
};

// A box trigger on the track: width across the road, height, length along it (m).
struct ZoneData {
    TrackPlace place;
    glm::vec3 sizeM{14.f, 4.f, 8.f};
};

// Starting grid: rows backwards from the front row, one car per lane in each.
// Slot k sits in row k / lanes, lane k % lanes.
struct GridData {
    float frontAtM = 30.f;                 // m along the track of the front row
    float rowSpacingM = 8.f;               // m between rows
    std::vector<float> lanesM{-3.f, 3.f};  // m, offsets of the lanes
};

// The path an opponent's driver follows.
struct DriverPathData {
    float laneM = 0.f;              // m to the right of the centreline
    float speedMs = 30.f;           // m/s on the straights; the driver slows for corners by itself
    std::vector<glm::vec3> points;  // world m; when given, used instead of the centreline
};

struct OpponentSlotData {
    int slot = 0;              // grid slot
    float initialSpeed = 1.f;  // pace factor at the start, also the cruising pace
    float minSpeed = 0.4f;     // pace factor when far ahead of the player
    float maxSpeed = 1.f;      // pace factor when level with or behind the player
    DriverPathData path;
};

struct CheckpointGateData {
    float atM = 0.f;
    bool passedOnStartLap = false;
    float limitNumber = 0.f;  // resolved: the number of the last sensor before the gate
};

// How a level is drawn; nothing here changes the race. Absent fields take the
// environment's defaults (lookDefaults), so older level files still load.
enum class TimeOfDay { Morning, Day, Afternoon, Sunset, Night };
const char* timeOfDayName(TimeOfDay t);

struct LookData {
    TimeOfDay time = TimeOfDay::Day;
    float sunHeadingDeg =
        30.f;              // degrees, 0..360, the compass heading of the sun (0 is +z, 90 is +x)
    float clouds = 0.3f;   // cloud cover, 0..1
    int seed = 1;          // scenery placement seed, 0..2^31-1; default: the level's number
    bool harbour = false;  // City only: water, cranes, containers and a pier beside the track
};
// The look a level of this environment has when its file says nothing.
LookData lookDefaults(EnvironmentKind k, int number);

struct LevelData {
    std::string file;  // as shown in messages
    int number = 0;    // career number from the file name (01.json is 1); 0 otherwise
    std::string name;
    std::string objective;  // shown in the objective dialog
    EnvironmentKind environment = EnvironmentKind::City;
    int prize = 0;  // coins, 0..1000000
    TrackData track;
    int laps = 1;              // 1..20; more than 1 only on a loop
    float finishAtM = 0.f;     // resolved: loop 0, sprint 10 m before the end
    float finishDepthM = 4.f;  // m along the track
    std::vector<ZoneData> failZones;
    std::vector<TrackPlace> nosPickups;
    std::vector<float> wrongWayGatesAtM;  // resolved, ascending
    GridData grid;
    int playerSlot = 0;
    TrackPlace introCamera{60.f, 9.f, 6.f};
    std::optional<glm::vec3> introCameraLookAt;  // world; default: the player's slot
    std::vector<OpponentSlotData> opponents;
    std::vector<CheckpointGateData> checkpoints;
    // Split points: fractions of the race distance (the player's grid slot to
    // the finish, every lap counted), ascending, each in (0, 1); empty: none.
    std::vector<float> splits{0.25f, 0.5f, 0.75f};
    LookData look;

    std::shared_ptr<const TrackGeometry> geometry;  // built from track at load

    // Grid slots in use: the player's and the opponents'.
    int carCount() const { return 1 + int(opponents.size()); }
    // Where grid slot k is on the track.
    TrackPlace slotPlace(int k) const;
};

// Parses and checks a level. On any problem returns nullopt, with every
// problem found added to problems. number: the career number (0 for none).
std::optional<LevelData> parseLevel(std::string_view text, const std::string& shownName, int number,
                                    DataProblems& problems);
std::optional<LevelData> loadLevelFile(const std::string& path, const std::string& shownName,
                                       int number, DataProblems& problems);

}  // namespace nitro::scenes
