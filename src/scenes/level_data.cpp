/*
 * Turns a level's JSON text into a checked LevelData, or into a list of problems and no level.
 * loadLevelFile reads the file and passes its text to parseLevel, which checks each field's type
 * and range as it reads and gathers the complaints in a list of its own. Only if that list is
 * still empty is the track's geometry built, because the default finish, the evenly spaced
 * wrong-way gates and checkAgainstTrack all need the track's real length. That last pass also
 * fills in each checkpoint's limit number. One problem of any kind is enough for no level to be
 * returned.
 */
#include "scenes/level_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "scenes/internal/json_fields.h"
#include "scenes/track_geometry.h"

namespace nitro::scenes {

using detail::Fields;
using detail::Json;

namespace {

// Half a car's length and a little room: how far a grid slot keeps from the line.
constexpr float kCarClearanceM = 3.5f;
// m: how far a control point may lie from the origin, and how long a track may be
// (the road is meshed and sensed along its whole length).
constexpr float kMaxCoordinateM = 100000.f;
constexpr float kMaxTrackM = 50000.f;
// Caps on every list a level holds: each costs work on every physics step (a
// pickup, a gate) or in building the track (a point), and ten thousand of them
// made a race of a second take minutes. The career uses a small part of each.
constexpr std::size_t kMaxTrackPoints = 2000;
constexpr std::size_t kMaxPathPoints = 2000;
constexpr std::size_t kMaxNosPickups = 64;
constexpr std::size_t kMaxFailZones = 64;
constexpr std::size_t kMaxCheckpoints = 64;
// Holds both for gates listed one by one and for those laid out by spacingM.
constexpr std::size_t kMaxWrongWayGates = 500;
constexpr std::size_t kMaxGridLanes = 16;
// Two stretches of road crossing with less than this between their heights
// meet on one level: a crossroads the lap cannot run through. Above it, one is
// a bridge over the other.
constexpr float kBridgeClearanceM = 4.f;

// Declared ahead of its body because checkCentrelineShape, which comes first, uses it in a
// message.
std::string metres(float v);

// Refuses a list longer than its cap, naming the field, the cap and the count.
bool withinCap(Fields& f, std::string_view key, std::size_t count, std::size_t cap,
               const char* what) {
    // A count equal to the cap passes: 64 pickups are accepted, 65 are not. Most callers ignore
    // the result, as the reported problem alone makes parseLevel refuse the level; the point lists
    // use it to skip reading altogether.
    if (count <= cap) return true;
    f.error(key, "holds " + std::to_string(count) + " " + what + "; a level may have at most " +
                     std::to_string(cap));
    return false;
}

// Where segment a0-a1 crosses b0-b1 in plan (x, z), as the fractions along each.
// A segment seen from above: where it starts and its run, in the (x, z) plane.
struct PlanSegment {
    // A point of the segment is p + r * t, with t running from 0 at its start to 1 at its end.
    glm::vec2 p, r;
};

bool crossInPlan(const PlanSegment& a, const PlanSegment& b, float& ta, float& tb) {
    const glm::vec2 p = a.p, r = a.r, q = b.p, s = b.r;
    // Solves p + r * ta = q + s * tb with cross products. For a from (0, 0) running (10, 0) and b
    // from (5, -5) running (0, 10), denom is 100 and both fractions come to 0.5: they meet at (5,
    // 0).
    const float denom = r.x * s.y - r.y * s.x;
    if (std::abs(denom) < 1e-9f)
        return false;  // parallel: collinear overlaps are found as zero area
    const glm::vec2 qp = q - p;
    ta = (qp.x * s.y - qp.y * s.x) / denom;
    tb = (qp.x * r.y - qp.y * r.x) / denom;
    // The ends count as part of a segment, so two segments that merely touch are reported as
    // crossing. The caller must therefore leave out neighbours, which share a point.
    return ta >= 0.f && ta <= 1.f && tb >= 0.f && tb <= 1.f;
}

// A centreline the road cannot be built along: all its points on one line (a
// loop), a loop that encloses no area, or a road crossing itself on one level.
// Reported at the first point concerned, with the reason.
void checkCentrelineShape(Fields& f, const TrackData& t) {
    const std::vector<glm::vec3>& pts = t.points;
    const std::size_t n = pts.size();
    // Below this count there is no shape to judge, and the search for the farthest pair needs two
    // points at least.
    if (n < (t.loop ? 3u : 2u)) return;  // reported already
    const std::string ptr = f.pointerOf("points");

    // Collinear: every point within half a metre of the line through the two
    // points farthest apart (in plan).
    std::size_t far0 = 0, far1 = 1;
    // Starts below zero so that the first pair is taken whatever its distance.
    float best = -1.f;
    // Tries every pair, which at the cap of 2000 points is just under two million distances.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const float d = glm::length(glm::vec2(pts[i].x - pts[j].x, pts[i].z - pts[j].z));
            if (d > best) best = d, far0 = i, far1 = j;
        }
    const glm::vec2 a(pts[far0].x, pts[far0].z),
        dir = glm::normalize(glm::vec2(pts[far1].x, pts[far1].z) - a);
    float widest = 0.f;
    for (const glm::vec3& p : pts) {
        const glm::vec2 v = glm::vec2(p.x, p.z) - a;
        // As dir has length 1, the cross product is the distance from the line: v = (3, 4) against
        // dir = (1, 0) gives 4.
        widest = std::max(widest, std::abs(v.x * dir.y - v.y * dir.x));
    }
    // A straight sprint is fine, so only a loop is refused here. Returning keeps the checks below
    // from complaining again about the same points.
    if (t.loop && widest < 0.5f) {
        f.error("points", "all lie on one straight line: a loop must go round, enclosing ground");
        return;
    }

    // Self-crossing: any two segments that are not neighbours meeting in plan
    // with their heights there closer than a bridge's clearance.
    const std::size_t segments = t.loop ? n : n - 1;
    // Every pair is tried (a level's checks run at each start): each segment's
    // plan is worked out once, not once per pair.
    std::vector<PlanSegment> plan(segments);
    // The remainder takes a loop's last segment back to point 0. A sprint has one segment fewer
    // than points, so it never wraps.
    for (std::size_t i = 0; i < segments; ++i) {
        const glm::vec3& a0 = pts[i];
        const glm::vec3& a1 = pts[(i + 1) % n];
        plan[i] = {glm::vec2(a0.x, a0.z), glm::vec2(a1.x - a0.x, a1.z - a0.z)};
    }
    bool bridged = false;
    for (std::size_t i = 0; i < segments; ++i) {
        const glm::vec3& a0 = pts[i];
        const glm::vec3& a1 = pts[(i + 1) % n];
        // Starts two further on because segments i and i + 1 share a point, which crossInPlan
        // would count as a crossing.
        for (std::size_t j = i + 2; j < segments; ++j) {
            if (t.loop && i == 0 && j == segments - 1) continue;  // the closing neighbour
            float ta = 0.f, tb = 0.f;
            if (!crossInPlan(plan[i], plan[j], ta, tb)) continue;
            const glm::vec3& b0 = pts[j];
            const glm::vec3& b1 = pts[(j + 1) % n];
            // The fractions found in plan hold for the height too, since each segment is straight.
            // A road climbing from 0 to 10 m and crossed at its middle is at 5 m there; over a
            // road at 0 m that clears the 4 m and makes a bridge.
            const glm::vec3 pa = a0 + (a1 - a0) * ta, pb = b0 + (b1 - b0) * tb;
            if (std::abs(pa.y - pb.y) >= kBridgeClearanceM) {
                // Remembered for the area check below, which holds only for a loop that does not
                // cross itself.
                bridged = true;
                continue;
            }
            char at[64];
            std::snprintf(at, sizeof at, "(%.1f, %.1f)", double(pa.x), double(pa.z));
            // The problem is filed under the point where the earlier segment starts, and the
            // search ends with it: one crossing is reported per track.
            f.problems().add(f.file(), detail::childPointer(ptr, i),
                             "the road from point " + std::to_string(i) + " crosses itself at " +
                                 at + " (x, z), between points " + std::to_string(j) + " and " +
                                 std::to_string((j + 1) % n) +
                                 ", on one level: the centreline must not cross itself");
            return;
        }
    }

    // Zero area: a simple loop must enclose ground at least as wide as its
    // road, or it doubles back on itself (a loop with a bridge may cancel its
    // own area, and is left alone).
    if (t.loop && !bridged) {
        // Sums in double: with coordinates up to 100000 the products reach 1e10, where a float can
        // no longer tell neighbouring whole numbers apart.
        double area2 = 0.0, perimeter = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const glm::vec3& p = pts[i];
            const glm::vec3& q = pts[(i + 1) % n];
            // Adds up twice the signed area, whose sign depends on which way round the loop runs,
            // hence the abs below. A square with 100 m sides sums to 20000, so its area is 10000
            // m2.
            area2 += double(p.x) * double(q.z) - double(q.x) * double(p.z);
            perimeter += glm::length(glm::vec2(q.x - p.x, q.z - p.z));
        }
        const double area = std::abs(area2) * 0.5;
        // The least area is a strip half the lap long and half the road wide. A 400 m lap on a 12
        // m road needs 200 * 6 = 1200 m2, which a square of 100 m sides passes easily.
        if (area < perimeter * 0.5 * double(t.widthM) * 0.5)
            f.error("points", "make a loop that encloses almost no ground (" +
                                  std::to_string(int(area)) + " m2 for a lap of " +
                                  metres(float(perimeter)) +
                                  "): its two sides lie on top of each other");
    }
}

std::string metres(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f m", double(v));
    return buf;
}

TrackPlace readPlace(Fields& f, std::optional<TrackPlace> def = std::nullopt) {
    // Without a default atM is a required field, while the offset and the height fall back to
    // TrackPlace's own values. The wide range for atM is only a first sieve, as the track's length
    // is not known yet; checkAgainstTrack compares it with the real one.
    TrackPlace p = def.value_or(TrackPlace{});
    p.atM = f.number("atM", def ? std::optional<float>(p.atM) : std::nullopt, -1e6f, 1e6f);
    p.offsetM = f.number("offsetM", p.offsetM, -1000.f, 1000.f);
    p.heightM = f.number("heightM", p.heightM, -100.f, 1000.f);
    return p;
}

std::optional<EnvironmentKind> environmentFrom(const Json& j) {
    // Only a whole JSON number will do: 2 is accepted, but 2.0 is stored as a floating-point
    // number, is not a string either, and so gives no kind.
    if (j.is_number_integer()) {
        const long long v = j.get<long long>();
        if (v >= 0 && v <= 3) return EnvironmentKind(int(v));
        return std::nullopt;
    }
    if (!j.is_string()) return std::nullopt;
    const std::string s = j.get<std::string>();
    // Matches against environmentName, so the accepted spellings live in one place, and case
    // matters: "city" is refused. Another kind would need both this bound and the 3 above raised.
    for (int k = 0; k < 4; ++k)
        if (s == environmentName(EnvironmentKind(k))) return EnvironmentKind(k);
    return std::nullopt;
}

std::optional<TimeOfDay> timeOfDayFrom(const std::string& s) {
    // Counts from 0 to Night, which relies on the values being consecutive with Night the last.
    for (int k = 0; k <= int(TimeOfDay::Night); ++k)
        if (s == timeOfDayName(TimeOfDay(k))) return TimeOfDay(k);
    return std::nullopt;
}

void readLook(Fields& f, LookData& look, EnvironmentKind env) {
    // The look arrives already filled with the environment's defaults, and a field the level
    // leaves out keeps its default. An unknown time is reported and leaves the default in place.
    if (f.has("time")) {
        const std::string t = f.text("time", timeOfDayName(look.time));
        if (auto k = timeOfDayFrom(t))
            look.time = *k;
        else
            f.error("time", "must be morning, day, afternoon, sunset or night, got \"" + t + "\"");
    }
    look.sunHeadingDeg = f.number("sunHeadingDeg", look.sunHeadingDeg, 0.f, 360.f);
    look.clouds = f.number("clouds", look.clouds, 0.f, 1.f);
    look.seed = f.integer("seed", look.seed, 0, 2147483647);
    look.harbour = f.boolean("harbour", look.harbour);
    // Needs the level's environment, which is why parseLevel reads that before the look.
    if (look.harbour && env != EnvironmentKind::City) f.error("harbour", "is for City levels only");
}

void readTrack(Fields& f, TrackData& t) {
    // The loop flag comes first because the least number of points and the checks of shape depend
    // on it.
    t.loop = f.boolean("loop", true);
    t.widthM = f.number("widthM", t.widthM, 6.f, 60.f);
    t.walls = f.boolean("walls", t.walls);
    t.wallHeightM = f.number("wallHeightM", t.wallHeightM, 0.3f, 10.f);
    t.sampleSpacingM = f.number("sampleSpacingM", t.sampleSpacingM, 0.5f, 20.f);
    t.sensorSpacingM = f.number("sensorSpacingM", t.sensorSpacingM, 1.f, 50.f);
    t.groundMarginM = f.number("groundMarginM", t.groundMarginM, 0.f, 2000.f);
    const Json* pts = f.get("points");
    if (!pts) {
        f.error("points",
                "is missing: the centreline's control points, [[x, y, z], ...] in metres");
        return;
    }
    if (!pts->is_array()) {
        f.error("points",
                "must be a list of points [x, y, z] or [x, z], got " + detail::describe(*pts));
        return;
    }
    // Checked before the loop, so an overlong list is refused without reading a single point.
    if (!withinCap(f, "points", pts->size(), kMaxTrackPoints, "points")) return;
    const std::string ptr = f.pointerOf("points");
    for (std::size_t i = 0; i < pts->size(); ++i) {
        const Json& p = (*pts)[i];
        // Three numbers are tried first. A pair is taken as x and z at height 0, so [10, 20]
        // becomes (10, 0, 20).
        if (auto v3 = detail::asVec3(p)) {
            t.points.push_back(*v3);
        } else if (auto v2 = detail::asVec2(p)) {
            t.points.emplace_back(v2->x, 0.f, v2->y);
        } else {
            f.problems().add(
                f.file(), detail::childPointer(ptr, i),
                "must be a point [x, y, z] or [x, z] in metres, got " + detail::describe(p));
            // A bad point is left out and reading goes on, so one pass reports them all. Problems
            // are named by i, the place in the file, since t.points may by now be shorter than the
            // list.
            continue;
        }
        const glm::vec3& added = t.points.back();
        if (std::abs(added.x) > kMaxCoordinateM || std::abs(added.y) > kMaxCoordinateM ||
            std::abs(added.z) > kMaxCoordinateM) {
            f.problems().add(f.file(), detail::childPointer(ptr, i),
                             "lies too far out: every coordinate must be within " +
                                 metres(kMaxCoordinateM) + " of the origin");
            // The name added refers to this very element, so it must not be used once the point is
            // taken off.
            t.points.pop_back();
            continue;
        }
        // Compares with the last point kept. The close point is reported but stays in the list,
        // which does no harm to the geometry: with a problem on record none is built.
        if (t.points.size() >= 2 &&
            glm::length(t.points[t.points.size() - 1] - t.points[t.points.size() - 2]) < 0.5f)
            f.problems().add(f.file(), detail::childPointer(ptr, i),
                             "lies on the point before it (less than 0.5 m apart)");
    }
    // Adds the straight runs between control points, so an overlong track is refused before any
    // geometry is built from it.
    float polyline = 0.f;
    for (std::size_t i = 1; i < t.points.size(); ++i)
        polyline += glm::length(t.points[i] - t.points[i - 1]);
    if (polyline > kMaxTrackM)
        f.error("points", "make a track of over " + metres(polyline) + "; a track may be at most " +
                              metres(kMaxTrackM) + " long");
    const std::size_t need = t.loop ? 3 : 2;
    // Counts the points as listed in the file, not those kept, so a point already reported as bad
    // does not also cause a complaint about too few.
    if (pts->size() < need)
        f.error("points", std::string("must hold at least ") + std::to_string(need) +
                              " points for " + (t.loop ? "a loop" : "a sprint") + ", has " +
                              std::to_string(pts->size()));
    // The shape is judged only if every listed point was kept: a gap would change the shape and
    // shift the numbers in its messages. A loop whose last point repeats the first is left out
    // too, as its closing segment has next to no length.
    if (t.loop && t.points.size() >= 2 && glm::length(t.points.front() - t.points.back()) < 0.5f)
        f.error("points",
                "the last point repeats the first: a loop closes by itself, leave it out");
    else if (t.points.size() == pts->size())
        checkCentrelineShape(f, t);
}

// Checks that need the track's shape, and resolves the places derived from it.
void checkAgainstTrack(LevelData& L, Fields& root) {
    // The caller must have built the geometry and settled finishAtM and the wrong-way gates first;
    // the pointer is followed without a test.
    const TrackGeometry& g = *L.geometry;
    const float len = g.lengthM();
    const float half = L.track.widthM * 0.5f;
    auto bad = [&](const std::string& where, const std::string& msg) {
        root.problems().add(L.file, where, msg);
    };
    // On a loop the full length is the same place as 0 and is refused; on a sprint it is the end
    // of the road and allowed. At 800 m long, atM 800 is thus off a loop but on a sprint.
    auto onTrack = [&](float at, const std::string& where) {
        if (L.track.loop ? (at >= 0.f && at < len) : (at >= 0.f && at <= len)) return true;
        bad(where, "atM " + metres(at) + " is off the track, which is " + metres(len) + " long");
        return false;
    };

    // Stops here, since on so short a track nearly every place checked below would bring a
    // complaint of its own.
    if (len < 50.f) {
        bad("/track/points",
            "make a track only " + metres(len) + " long; a race needs at least 50 m");
        return;
    }
    float where = 0.f;
    const float radius = g.minTurnRadiusM(&where);
    // A 12 m road needs a centreline radius of 8 m, which leaves its inner edge, 6 m closer in, a
    // radius of 2 m.
    if (radius < half + 2.f)
        bad("/track/points", "turn too tightly near " + metres(where) +
                                 " along the track: radius " + metres(radius) + ", but a road " +
                                 metres(L.track.widthM) + " wide needs at least " +
                                 metres(half + 2.f));

    // Finish line.
    if (!onTrack(L.finishAtM, "/finish/atM")) return;
    // Signed distance from the finish line, positive past it. On a loop it takes the shorter way
    // round: with a 1000 m lap and the line at 0, a car at 990 m is at -10, just behind the line.
    auto fromFinish = [&](float at) {
        float d = at - L.finishAtM;
        if (L.track.loop) {
            // The result of fmod keeps the sign of d, so both corrections below are needed: on a
            // 1000 m lap 600 becomes -400 and -600 becomes 400.
            d = std::fmod(d, len);
            if (d > len * 0.5f) d -= len;
            if (d <= -len * 0.5f) d += len;
        }
        return d;
    };
    // Half the finish zone's depth plus the room for a car: a zone 4 m deep gives 2 + 3.5 = 5.5 m.
    const float clear = L.finishDepthM * 0.5f + kCarClearanceM;

    // Grid.
    std::set<int> used;
    auto checkSlot = [&](int slot, const std::string& where) {
        if (!used.insert(slot).second)
            bad(where, "grid slot " + std::to_string(slot) + " is taken by another car");
        const TrackPlace p = L.slotPlace(slot);
        if (L.track.loop) {
            // A slot up to half a lap behind the line comes out negative and is refused by the
            // same test as one too close past it.
            const float d = fromFinish(p.atM);
            if (d < clear)
                bad(where, "grid slot " + std::to_string(slot) + " is at " + metres(p.atM) +
                               ", within " + metres(clear) + " of or behind the finish line at " +
                               metres(L.finishAtM) +
                               ": every car must start past the line, or it finishes at once");
        } else if (p.atM < kCarClearanceM || p.atM > L.finishAtM - clear) {
            // A sprint's cars must fit on the road behind them and still have the finish ahead, so
            // the slot is bounded at both ends.
            bad(where, "grid slot " + std::to_string(slot) + " is at " + metres(p.atM) +
                           ", not between the start of the track and the finish at " +
                           metres(L.finishAtM));
        }
    };
    // The player's slot goes in first, so when an opponent shares it the complaint names the
    // opponent's entry.
    checkSlot(L.playerSlot, "/playerSlot");
    for (std::size_t i = 0; i < L.opponents.size(); ++i)
        checkSlot(L.opponents[i].slot, "/opponents/" + std::to_string(i) + "/slot");
    // Keeps lanes 1 m inside the edge: on a 12 m road they may lie from -5 to 5.
    for (std::size_t i = 0; i < L.grid.lanesM.size(); ++i)
        if (std::abs(L.grid.lanesM[i]) > half - 1.f)
            bad("/grid/lanesM/" + std::to_string(i), "lane " + metres(L.grid.lanesM[i]) +
                                                         " is off a road " +
                                                         metres(L.track.widthM) + " wide");

    for (std::size_t i = 0; i < L.opponents.size(); ++i) {
        const DriverPathData& p = L.opponents[i].path;
        if (std::abs(p.laneM) > half - 1.f)
            bad("/opponents/" + std::to_string(i) + "/path/laneM",
                "lane " + metres(p.laneM) + " is off a road " + metres(L.track.widthM) + " wide");
    }

    for (std::size_t i = 0; i < L.failZones.size(); ++i)
        onTrack(L.failZones[i].place.atM, "/failZones/" + std::to_string(i) + "/atM");
    for (std::size_t i = 0; i < L.nosPickups.size(); ++i) {
        const std::string w = "/nosPickups/" + std::to_string(i);
        onTrack(L.nosPickups[i].atM, w + "/atM");
        // Unlike a lane, a pickup may lie right up to the edge of the road.
        if (std::abs(L.nosPickups[i].offsetM) > half)
            bad(w + "/offsetM", "offset " + metres(L.nosPickups[i].offsetM) + " is off the road");
    }
    for (std::size_t i = 0; i < L.wrongWayGatesAtM.size(); ++i)
        onTrack(L.wrongWayGatesAtM[i], "/wrongWayGates/atM/" + std::to_string(i));
    onTrack(L.introCamera.atM, "/introCamera/atM");

    // Checkpoint gates, in order along the lap, each limiting to the sensor before it.
    // Distances are measured from the finish line on a loop, where the sensor numbers start.
    const std::vector<SensorPlacement> sensors =
        g.placeSensors(L.track.sensorSpacingM, L.finishAtM);
    auto fromStart = [&](float at) { return L.track.loop ? g.wrap(at - L.finishAtM) : at; };
    // Below any possible distance, so a first gate at exactly 0 is still in order.
    float prev = -1.f;
    for (std::size_t i = 0; i < L.checkpoints.size(); ++i) {
        CheckpointGateData& c = L.checkpoints[i];
        const std::string w = "/checkpoints/" + std::to_string(i) + "/atM";
        // A gate off the track leaves prev alone, so it does not make the next one look out of
        // order.
        if (!onTrack(c.atM, w)) continue;
        const float along = fromStart(c.atM);
        // Equal distances fail as well: two gates cannot stand at the same place.
        if (along <= prev)
            bad(w, "gates must be listed in the order the cars meet them from the start");
        prev = along;
        float limit = 0.f;
        // Runs through the sensors without stopping, so the last one at or before the gate sets
        // the limit; this relies on them being listed in driving order. A gate with no sensor
        // before it keeps 0.
        for (const SensorPlacement& s : sensors)
            if (fromStart(s.distanceM) <= along) limit = s.thisPosition;
        c.limitNumber = limit;
    }
}

}  // namespace

const char* timeOfDayName(TimeOfDay t) {
    // These words are also what a level file must write, because timeOfDayFrom compares against
    // them; changing one changes the format.
    switch (t) {
        case TimeOfDay::Morning:
            return "morning";
        case TimeOfDay::Day:
            return "day";
        case TimeOfDay::Afternoon:
            return "afternoon";
        case TimeOfDay::Sunset:
            return "sunset";
        case TimeOfDay::Night:
            return "night";
    }
    return "day";
}

LookData lookDefaults(EnvironmentKind k, int number) {
    LookData l;
    // The level's number serves as seed, so levels sharing an environment start from different
    // seeds, while one level gets the same seed each time it is loaded. Whatever a case below does
    // not set keeps LookData's own value.
    l.seed = number;
    switch (k) {
        case EnvironmentKind::City:
            l.time = TimeOfDay::Afternoon;
            l.sunHeadingDeg = 240.f;
            break;
        case EnvironmentKind::Desert:
            l.time = TimeOfDay::Sunset;
            l.sunHeadingDeg = 270.f;
            l.clouds = 0.15f;
            break;
        case EnvironmentKind::Tokyo:
            l.time = TimeOfDay::Night;
            l.clouds = 0.2f;
            break;
        case EnvironmentKind::Winter:
            l.time = TimeOfDay::Morning;
            l.sunHeadingDeg = 120.f;
            l.clouds = 0.4f;
            break;
    }
    return l;
}

const char* environmentName(EnvironmentKind k) {
    // environmentFrom compares a level's text with these names, so their spelling and capitals are
    // part of the file format.
    switch (k) {
        case EnvironmentKind::City:
            return "City";
        case EnvironmentKind::Desert:
            return "Desert";
        case EnvironmentKind::Tokyo:
            return "Tokyo";
        case EnvironmentKind::Winter:
            return "Winter";
    }
    return "City";
}

TrackPlace LevelData::slotPlace(int k) const {
    // At least one lane, so an empty list does not lead to a division by zero; the offset is then
    // 0, the centreline.
    const int lanes = std::max<int>(1, int(grid.lanesM.size()));
    // Slots fill row by row from the front. With three lanes, slot 5 is row 1, lane 2; a front row
    // at 60 m and rows 8 m apart put it at 52 m.
    const int row = k / lanes, lane = k % lanes;
    TrackPlace p;
    p.atM = grid.frontAtM - float(row) * grid.rowSpacingM;
    // Rows counted back past the start of a loop come out negative and are wrapped to the end of
    // the lap. Before the geometry exists the length is unknown and the raw value is returned.
    if (geometry && track.loop) p.atM = geometry->wrap(p.atM);
    p.offsetM = grid.lanesM.empty() ? 0.f : grid.lanesM[std::size_t(lane)];
    return p;
}

std::optional<LevelData> parseLevel(std::string_view text, const std::string& shownName, int number,
                                    DataProblems& problems) {
    // A separate list, so that ok() judges this level alone; the caller's may already hold
    // problems from elsewhere.
    DataProblems mine;
    auto json = detail::parseJson(text, shownName, mine);
    if (!json) {
        problems.append(mine);
        return std::nullopt;
    }
    LevelData L;
    L.file = shownName;
    L.number = number;
    // Fields keeps references to the JSON and to mine, so both must outlive it.
    Fields f(*json, "", shownName, mine);
    if (!f.valid()) {
        problems.append(mine);
        return std::nullopt;
    }
    L.name = f.text("name", std::nullopt);
    L.objective = f.text("objective", std::string(), false);
    // Fetched raw, since the value may be a number or a name and no single reader takes both.
    // After an error the level keeps its default environment, and the remaining fields are still
    // read and checked.
    if (const Json* e = f.get("environment")) {
        if (auto k = environmentFrom(*e))
            L.environment = *k;
        else
            f.error("environment", "must be City, Desert, Tokyo or Winter (or 0 to 3), got " +
                                       detail::describe(*e));
    } else {
        f.error("environment", "is missing: City, Desert, Tokyo or Winter");
    }
    L.prize = f.integer("prize", std::nullopt, 0, 1000000);
    // Must come before the laps, whose check needs to know whether the track is a loop.
    f.object("track", true, [&](Fields& t) { readTrack(t, L.track); });
    L.laps = f.integer("laps", 1, 1, 20);
    if (L.laps > 1 && !L.track.loop)
        f.error("laps", "more than one lap needs a loop (track.loop true)");

    // Stays empty unless the file gives a place, because the default depends on the track's
    // length, which is known only once the geometry is built.
    std::optional<float> finishAt;
    f.object("finish", false, [&](Fields& fin) {
        if (fin.has("atM")) finishAt = fin.number("atM", 0.f, -1e6f, 1e6f);
        L.finishDepthM = fin.number("depthM", L.finishDepthM, 1.f, 50.f);
    });
    f.objects("failZones", false, [&](Fields& z, std::size_t) {
        ZoneData zone;
        zone.place = readPlace(z);
        zone.sizeM = z.vec3("sizeM", zone.sizeM);
        if (!(zone.sizeM.x > 0.f && zone.sizeM.y > 0.f && zone.sizeM.z > 0.f))
            z.error("sizeM", "must be positive on every axis");
        else if (zone.sizeM.x > 1000.f || zone.sizeM.y > 1000.f || zone.sizeM.z > 1000.f)
            z.error("sizeM", "must be at most 1000 m on every axis");
        L.failZones.push_back(zone);
    });
    withinCap(f, "failZones", L.failZones.size(), kMaxFailZones, "fail zones");
    f.objects("nosPickups", false, [&](Fields& p, std::size_t) {
        // With a default place given, atM is optional here: a pickup without it sits at 0, on the
        // centreline and 0.6 m up.
        L.nosPickups.push_back(readPlace(p, TrackPlace{0.f, 0.f, 0.6f}));
    });
    withinCap(f, "nosPickups", L.nosPickups.size(), kMaxNosPickups, "NOS pickups");
    // A level that says nothing of wrong-way gates gets one every 50 m.
    float gateSpacing = 50.f;
    std::vector<float> gateList;
    f.object("wrongWayGates", false, [&](Fields& w) {
        if (w.has("atM") && w.has("spacingM")) w.error("", "give either atM or spacingM, not both");
        if (w.has("atM")) {
            gateList = w.numbers("atM", std::vector<float>{}, 0.f, 1e6f);
            withinCap(w, "atM", gateList.size(), kMaxWrongWayGates, "wrong-way gates");
            // Zero spacing tells the code after the geometry is built to use the list as given. A
            // spacingM of 0 takes the same way with an empty list, which means no gates.
            gateSpacing = 0.f;
        } else {
            gateSpacing = w.number("spacingM", gateSpacing, 0.f, 10000.f);
            if (gateSpacing > 0.f && gateSpacing < 10.f)
                w.error("spacingM", "must be 0 (no gates) or at least 10");
        }
    });
    f.object("grid", false, [&](Fields& g) {
        L.grid.frontAtM = g.number("frontAtM", L.grid.frontAtM, -1e6f, 1e6f);
        L.grid.rowSpacingM = g.number("rowSpacingM", L.grid.rowSpacingM, 5.f, 100.f);
        // The final 1 refuses an empty list, so a level that loads with its own lanes has at least
        // one.
        L.grid.lanesM = g.numbers("lanesM", L.grid.lanesM, -100.f, 100.f, 1);
        withinCap(g, "lanesM", L.grid.lanesM.size(), kMaxGridLanes, "lanes");
    });
    L.playerSlot = f.integer("playerSlot", 0, 0, 63);
    f.object("introCamera", false, [&](Fields& c) {
        L.introCamera = readPlace(c, L.introCamera);
        if (c.has("lookAt")) {
            // The point is stored only when it passes; otherwise introCameraLookAt is left as it
            // was.
            const glm::vec3 at = c.vec3("lookAt", glm::vec3(0.f));
            if (std::abs(at.x) > kMaxCoordinateM || std::abs(at.y) > kMaxCoordinateM ||
                std::abs(at.z) > kMaxCoordinateM)
                c.error("lookAt", "every coordinate must be within " + metres(kMaxCoordinateM) +
                                      " of the origin");
            else
                L.introCameraLookAt = at;
        }
    });
    f.objects("opponents", false, [&](Fields& o, std::size_t) {
        OpponentSlotData s;
        s.slot = o.integer("slot", std::nullopt, 0, 63);
        s.initialSpeed = o.number("initialSpeed", std::nullopt, 0.05f, 3.f);
        s.minSpeed = o.number("minSpeed", std::nullopt, 0.05f, 3.f);
        s.maxSpeed = o.number("maxSpeed", std::nullopt, 0.05f, 3.f);
        // Each factor has passed its own range by now; this compares them with each other. For
        // example 0.9, 1.0 and 1.1 are accepted, but a minimum of 1.0 with an initial 0.9 is not.
        if (s.minSpeed > s.initialSpeed || s.initialSpeed > s.maxSpeed)
            o.error("", "pace factors must keep minSpeed <= initialSpeed <= maxSpeed");
        o.object("path", false, [&](Fields& p) {
            s.path.laneM = p.number("laneM", 0.f, -100.f, 100.f);
            s.path.speedMs = p.number("speedMs", s.path.speedMs, 5.f, 120.f);
            // Without points the path keeps just its lane and speed. Where they are given, each
            // needs all three coordinates; the short [x, z] form of the track is not taken here.
            if (const Json* pts = p.get("points")) {
                if (!pts->is_array() || pts->size() < 2) {
                    p.error("points", "must be a list of at least two points [x, y, z]");
                } else if (withinCap(p, "points", pts->size(), kMaxPathPoints, "points")) {
                    for (std::size_t i = 0; i < pts->size(); ++i) {
                        if (auto v = detail::asVec3((*pts)[i]);
                            v && std::abs(v->x) <= kMaxCoordinateM &&
                            std::abs(v->y) <= kMaxCoordinateM && std::abs(v->z) <= kMaxCoordinateM)
                            s.path.points.push_back(*v);
                        else
                            p.problems().add(p.file(),
                                             detail::childPointer(p.pointerOf("points"), i),
                                             "must be a point [x, y, z] in metres, each within " +
                                                 metres(kMaxCoordinateM) + " of the origin, got " +
                                                 detail::describe((*pts)[i]));
                    }
                }
            }
        });
        // Added even when a field was wrong, so an opponent's index here stays the same as in the
        // file and later messages point at the right entry.
        L.opponents.push_back(s);
    });
    if (L.opponents.size() > 15)
        f.error("opponents", "at most 15 opponents, has " + std::to_string(L.opponents.size()));
    f.objects("checkpoints", false, [&](Fields& c, std::size_t) {
        CheckpointGateData g;
        g.atM = c.number("atM", std::nullopt, 0.f, 1e6f);
        g.passedOnStartLap = c.boolean("passedOnStartLap", false);
        L.checkpoints.push_back(g);
    });
    withinCap(f, "checkpoints", L.checkpoints.size(), kMaxCheckpoints, "checkpoint gates");
    L.splits = f.numbers("splits", L.splits, 0.f, 1.f);
    if (L.splits.size() > 16)
        f.error("splits", "at most 16 split points, has " + std::to_string(L.splits.size()));
    for (std::size_t i = 0; i < L.splits.size(); ++i) {
        // The reader's range lets 0 and 1 through, so the two ends are excluded here. Splits of
        // 0.25, 0.5 and 0.75 pass; 0.5 twice fails, as each must be greater than the last.
        if (!(L.splits[i] > 0.f && L.splits[i] < 1.f))
            f.error("splits",
                    "split " + std::to_string(i) +
                        " must lie between the start (0) and the finish (1), not on them");
        else if (i > 0 && !(L.splits[i] > L.splits[i - 1]))
            f.error("splits",
                    "split points must be listed in the order the cars pass them, each farther "
                    "than the last");
    }
    // Has to follow the environment, which chooses the defaults, and precede the look object,
    // whose fields override them.
    L.look = lookDefaults(L.environment, number);
    f.object("look", false, [&](Fields& look) { readLook(look, L.look, L.environment); });
    // Comes after the last field is read, or that field would be reported as unknown, and before
    // the test below, so that a misspelt name also stops the level.
    f.finish();

    if (mine.ok()) {
        L.geometry = TrackGeometry::build(L.track);
        const float len = L.geometry->lengthM();
        // A loop finishes where it starts; a sprint finishes 10 m before its end, so 800 m of road
        // gives 790, and never below 0.
        L.finishAtM = finishAt.value_or(L.track.loop ? 0.f : std::max(0.f, len - 10.f));
        // The number of gates is estimated before any is laid: 10 m spacing on 6000 m would be
        // about 600, over the cap of 500. Otherwise the first gate stands half a spacing in, so 50
        // m on a 200 m track gives 25, 75, 125 and 175.
        if (gateSpacing > 0.f && (len - 1.f) / gateSpacing > float(kMaxWrongWayGates))
            mine.add(shownName, "/wrongWayGates/spacingM",
                     "spacingM " + metres(gateSpacing) + " puts over " +
                         std::to_string(kMaxWrongWayGates) + " wrong-way gates on a track " +
                         metres(len) + " long; a level may have at most " +
                         std::to_string(kMaxWrongWayGates));
        else if (gateSpacing > 0.f)
            for (float d = gateSpacing * 0.5f; d < len - 1.f; d += gateSpacing)
                L.wrongWayGatesAtM.push_back(d);
        else
            L.wrongWayGatesAtM = gateList;
        // A list from the file may come in any order; evenly laid gates are in order already.
        std::sort(L.wrongWayGatesAtM.begin(), L.wrongWayGatesAtM.end());
        checkAgainstTrack(L, f);
    }
    problems.append(mine);
    // Asked a second time because the gate cap and checkAgainstTrack may have added problems since
    // the first test.
    if (!mine.ok()) return std::nullopt;
    return L;
}

std::optional<LevelData> loadLevelFile(const std::string& path, const std::string& shownName,
                                       int number, DataProblems& problems) {
    // A failed read is reported straight into the caller's list, so there is nothing to add here.
    // Messages carry shownName, while path serves only to open the file.
    auto text = detail::readTextFile(path, shownName, problems);
    if (!text) return std::nullopt;
    return parseLevel(*text, shownName, number, problems);
}

}  // namespace nitro::scenes
