/*
 * Turns the JSON text of a car list into CarsData, or into a list of problems and no cars.
 * loadCarsFile() reads the file and hands its text to parseCars(), which walks the "cars" list and
 * passes each car's "body" to readBody() and its "tuning" to readTuning(). Values are read through
 * Fields, which shares one problem list over the whole document, so reading carries on after a bad
 * value and one run can report several. The cars are returned when that list is still clean at the
 * end; a single error withholds them all.
 */
#include "scenes/car_data.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "scenes/internal/json_fields.h"

namespace nitro::scenes {

using detail::Fields;
using detail::Json;

namespace {

// Stands for "no limit from this side" in the ranges below, while still being a finite number.
constexpr float kBig = 1e9f;
// m: no part of a car lies further than this from its origin.
constexpr float kMaxCarExtentM = 20.f;

// The lower and upper limit handed to Fields::number() for one key.
struct Range {
    float lo, hi;
};

// The accepted range of each number of the tuning. The lower ends the vehicle
// package checks itself (with its own messages) are left open here.
Range tuningRange(std::string_view key) {
    // Looks the key up by its text in a table built on the first call. For massKg the upper limit
    // is 100000, so 200000 is refused here, while -5 lies inside the open lower end and is left to
    // the tuning's own problems().
    struct Entry {
        const char* key;
        Range r;
    };
    static const Entry table[] = {
        {"massKg", {-kBig, 100000.f}},
        {"angularDamping", {0.f, 1.f}},
        {"linearDamping", {0.f, 1.f}},
        {"wheelRadius", {-kBig, 5.f}},
        {"suspensionRestLength", {-kBig, 5.f}},
        {"suspensionStiffness", {-kBig, 10000.f}},
        {"suspensionCompressionDamping", {-kBig, 1000.f}},
        {"suspensionRelaxationDamping", {-kBig, 1000.f}},
        {"maxSuspensionForceN", {-kBig, 1e8f}},
        {"frontGrip", {-kBig, 100.f}},
        {"rearGrip", {-kBig, 100.f}},
        {"steerRateDegPerS", {-kBig, 100000.f}},
        {"idleRpm", {-kBig, 100000.f}},
        {"maxRpm", {-kBig, 100000.f}},
        {"launchRpm", {0.f, 100000.f}},
        {"maxTorqueNm", {-kBig, 1e6f}},
        {"engineBrakeTorqueNm", {0.f, 1e6f}},
        {"engineInertiaRevPerS", {0.f, 10000.f}},
        {"finalDrive", {-kBig, 100.f}},
        {"shiftDelayS", {-kBig, 10.f}},
        {"upshiftRpm", {0.f, 100000.f}},
        {"downshiftRpm", {0.f, 100000.f}},
        {"cvtMinRatio", {-kBig, 100.f}},
        {"cvtMaxRatio", {-kBig, 100.f}},
        {"cvtReverseRatio", {-kBig, 100.f}},
        {"cvtTargetRpm", {0.f, 100000.f}},
        {"brakeTorqueNm", {-kBig, 1e6f}},
        {"handbrakeTorqueNm", {-kBig, 1e6f}},
        {"rollingResistanceN", {-kBig, 1e6f}},
        {"dragCoefficient", {-kBig, 1000.f}},
        {"topSpeedMs", {-kBig, 300.f}},
        {"damageImpulseNs", {-kBig, 1e9f}},
        {"minTimeBetweenImpactsS", {-kBig, 3600.f}},
        {"crashImpulseNs", {-kBig, 1e9f}},
        {"crashTimeS", {-kBig, 3600.f}},
    };
    for (const Entry& e : table)
        if (key == e.key) return e.r;
    // Also reached by a key missing from the table, so a misspelt entry would silently widen its
    // field's range to a billion either way. rollInfluence, handbrakeGripFactor, maxSteerDeg and
    // drivetrainEfficiency arrive here on purpose.
    return {-kBig, kBig};  // ranges the vehicle package checks in full (0..1 and such)
}

// Overwrites the fields of t that the file gives; the value already in t serves as the fallback
// for a number that is absent. Bad values are recorded in f and reading goes on, so t is fit for
// use only once the caller has found no problems.
void readTuning(Fields& f, nr::VehicleTuning& t) {
    // Generous bounds: far past any car, but short of the numbers that break the
    // physics (a car of a billion kilograms, a wheel as big as the track).
    auto num = [&](const char* key, float& v) {
        // The key must match the table's spelling exactly, since it selects the range as well as
        // the JSON field.
        const Range r = tuningRange(key);
        v = f.number(key, v, r.lo, r.hi);
    };
    // Positions and sizes in the car's frame, each axis within kMaxCarExtentM.
    auto carVec3 = [&](const char* key, glm::vec3& v) {
        // Read into a copy first, so a vector with one axis too far out, such as 25 m, leaves v
        // wholly as it was. The return gives one message per vector, even when two axes are out.
        const glm::vec3 read = f.vec3(key, v);
        for (int i = 0; i < 3; ++i)
            if (std::abs(read[i]) > kMaxCarExtentM) {
                f.error(key, "every axis must be within -" + std::to_string(int(kMaxCarExtentM)) +
                                 " to " + std::to_string(int(kMaxCarExtentM)) + " m");
                return;
            }
        v = read;
    };
    num("massKg", t.massKg);
    carVec3("chassisSize", t.chassisSize);
    carVec3("chassisCenter", t.chassisCenter);
    carVec3("centerOfMass", t.centerOfMass);
    num("angularDamping", t.angularDamping);
    num("linearDamping", t.linearDamping);

    // Both forms fill t.wheels, so giving both would leave one of them without effect. The error
    // is recorded and both are still read, which lets their own mistakes show up in the same run.
    if (f.has("wheels") && f.has("wheelLayout"))
        f.error("wheelLayout", "give either wheels or wheelLayout, not both");
    f.object("wheelLayout", false, [&](Fields& w) {
        // The three measures have no fallback: a wheelLayout has to give them all, because the
        // whole set of wheels is derived from them.
        const float track = w.number("trackM", std::nullopt, 0.5f, 5.f);
        const float base = w.number("wheelbaseM", std::nullopt, 0.5f, 10.f);
        const float height = w.number("mountHeightM", std::nullopt, 0.f, 3.f);
        t.wheels = nr::VehicleTuning::defaultWheels(track, base, height);
    });
    if (f.has("wheels")) {
        // Empties the wheels t came with, so the file's list replaces them instead of adding to
        // them.
        t.wheels.clear();
        f.objects("wheels", true, [&](Fields& w, std::size_t i) {
            nr::WheelTuning wt;
            // An unnamed wheel is called after its place in the list, counted from 0: the third
            // one becomes "wheel_2".
            wt.name = w.text("name", "wheel_" + std::to_string(i));
            wt.mount = w.vec3("mount", std::nullopt);
            // Unlike carVec3, this reports on the wheel's own Fields and still adds the wheel; the
            // recorded error is enough to keep the car list from being returned.
            for (int k = 0; k < 3; ++k)
                if (std::abs(wt.mount[k]) > kMaxCarExtentM) {
                    w.error("mount", "every axis must be within -" +
                                         std::to_string(int(kMaxCarExtentM)) + " to " +
                                         std::to_string(int(kMaxCarExtentM)) + " m");
                    // One message per mount is enough, however many axes are out.
                    break;
                }
            wt.steers = w.boolean("steers", false);
            wt.driven = w.boolean("driven", false);
            wt.handbrake = w.boolean("handbrake", false);
            t.wheels.push_back(wt);
        });
    }
    num("wheelRadius", t.wheelRadius);
    num("suspensionRestLength", t.suspensionRestLength);
    num("suspensionStiffness", t.suspensionStiffness);
    num("suspensionCompressionDamping", t.suspensionCompressionDamping);
    num("suspensionRelaxationDamping", t.suspensionRelaxationDamping);
    num("maxSuspensionForceN", t.maxSuspensionForceN);
    num("rollInfluence", t.rollInfluence);
    num("frontGrip", t.frontGrip);
    num("rearGrip", t.rearGrip);
    num("handbrakeGripFactor", t.handbrakeGripFactor);
    num("maxSteerDeg", t.maxSteerDeg);
    num("steerRateDegPerS", t.steerRateDegPerS);
    num("idleRpm", t.idleRpm);
    num("maxRpm", t.maxRpm);
    num("launchRpm", t.launchRpm);
    num("maxTorqueNm", t.maxTorqueNm);
    // The curve is built aside and replaces the tuning's in one go. The loop ends at the first bad
    // pair, so a list with one faulty entry leaves the old curve untouched. An empty list is an
    // error, while an absent one keeps the curve t already has.
    if (const Json* c = f.get("torqueCurve")) {
        std::vector<glm::vec2> curve;
        bool ok = c->is_array() && !c->empty();
        for (std::size_t i = 0; ok && i < c->size(); ++i) {
            auto p = detail::asVec2((*c)[i]);
            // p is tested first because asVec2 yields nothing for an entry that isn't a pair; its
            // x and y may be read only after that.
            ok = p && p->x >= 0.f && p->x <= 100000.f && p->y >= 0.f && p->y <= 10.f;
            if (ok) curve.push_back(*p);
        }
        if (ok)
            t.torqueCurve = curve;
        else
            f.error("torqueCurve",
                    "must be a non-empty list of [rpm, share of maxTorqueNm] pairs, rpm 0 to "
                    "100000, share 0 to 10");
    }
    num("engineBrakeTorqueNm", t.engineBrakeTorqueNm);
    num("engineInertiaRevPerS", t.engineInertiaRevPerS);
    // An absent key keeps the transmission t came with. The type is tested before the text is
    // taken out, since get<std::string>() on another JSON type throws.
    if (const Json* k = f.get("transmission")) {
        if (k->is_string() && k->get<std::string>() == "stepped")
            t.transmission = nr::TransmissionKind::Stepped;
        else if (k->is_string() && k->get<std::string>() == "continuous")
            t.transmission = nr::TransmissionKind::Continuous;
        else
            f.error("transmission",
                    "must be \"stepped\" or \"continuous\", got " + detail::describe(*k));
    }
    if (f.has("gearRatios")) t.gearRatios = f.numbers("gearRatios", std::nullopt, 0.f, 50.f, 3);
    num("finalDrive", t.finalDrive);
    num("drivetrainEfficiency", t.drivetrainEfficiency);
    num("shiftDelayS", t.shiftDelayS);
    num("upshiftRpm", t.upshiftRpm);
    num("downshiftRpm", t.downshiftRpm);
    t.autoShift = f.boolean("autoShift", t.autoShift);
    num("cvtMinRatio", t.cvtMinRatio);
    num("cvtMaxRatio", t.cvtMaxRatio);
    num("cvtReverseRatio", t.cvtReverseRatio);
    num("cvtTargetRpm", t.cvtTargetRpm);
    num("brakeTorqueNm", t.brakeTorqueNm);
    num("handbrakeTorqueNm", t.handbrakeTorqueNm);
    num("rollingResistanceN", t.rollingResistanceN);
    num("dragCoefficient", t.dragCoefficient);
    num("topSpeedMs", t.topSpeedMs);
    num("damageImpulseNs", t.damageImpulseNs);
    num("minTimeBetweenImpactsS", t.minTimeBetweenImpactsS);
    num("crashImpulseNs", t.crashImpulseNs);
    num("crashTimeS", t.crashTimeS);
}

// "body": the style (required) gives every proportion; the numbers given
// replace the style's, and the whole shape is checked together.
void readBody(Fields& b, look::CarBodyShape& out) {
    // Works on a local shape that begins with the defaults. An unknown or missing style is
    // reported, and the remaining fields are then still read over those defaults, so their
    // mistakes can be reported too.
    look::CarBodyShape s;
    if (const Json* k = b.get("style")) {
        const auto style =
            k->is_string() ? look::bodyStyleNamed(k->get<std::string>()) : std::nullopt;
        if (style)
            s = look::styleShape(*style);
        else
            b.error("style",
                    "must be one of \"coupe\", \"muscle\", \"hatch\", \"suv\", \"supercar\", "
                    "\"pickup\", \"rally\", got " +
                        detail::describe(*k));
    } else {
        b.error("style", "is required (coupe, muscle, hatch, suv, supercar, pickup or rally)");
    }
    // Wide bounds here; shapeProblems() holds the real ranges and the order.
    auto num = [&](const char* key, float& v) {
        // Runs after the style has been applied, so v is the style's own proportion until the file
        // gives another. Reading these before the style would let styleShape() overwrite them.
        if (b.has(key)) v = b.number(key, v, -100.f, 100.f);
    };
    num("sillM", s.sillM);
    num("noseM", s.noseM);
    num("beltM", s.beltM);
    num("roofM", s.roofM);
    num("tailM", s.tailM);
    num("cabinStart", s.cabinStart);
    num("cabinEnd", s.cabinEnd);
    num("roofStart", s.roofStart);
    num("roofEnd", s.roofEnd);
    num("cabinTaper", s.cabinTaper);
    num("noseRound", s.noseRound);
    // The style's extras are the fallback, so the file can also switch one off by giving false.
    s.extras.spoiler = b.boolean("spoiler", s.extras.spoiler);
    s.extras.roofScoop = b.boolean("roofScoop", s.extras.roofScoop);
    s.extras.bullBar = b.boolean("bullBar", s.extras.bullBar);
    // The check needs the finished shape, as the limits concern how the numbers relate to each
    // other, not just each alone.
    for (const std::string& p : look::shapeProblems(s)) {
        // A problem is split at its first ": " into field and message: "roofM: too low" is
        // reported on roofM as "too low". Without that separator the whole text serves as both.
        const std::size_t colon = p.find(": ");
        b.error(p.substr(0, colon), colon == std::string::npos ? p : p.substr(colon + 2));
    }
    out = s;
}

}  // namespace

// Returns the cars, or nothing when anything at all was wrong; the messages go to problems in
// either case.
std::optional<CarsData> parseCars(std::string_view text, const std::string& shownName,
                                  DataProblems& problems) {
    // A separate list for this text, because problems may already hold entries from elsewhere.
    // Testing that one at the end would reject a good car list for another file's mistakes.
    DataProblems mine;
    auto json = detail::parseJson(text, shownName, mine);
    if (!json) {
        problems.append(mine);
        return std::nullopt;
    }
    CarsData out;
    out.file = shownName;
    Fields root(*json, "", shownName, mine);
    if (root.valid()) {
        const std::size_t n = root.objects("cars", true, [&](Fields& f, std::size_t) {
            // Each entry starts from a fresh CarData, so nothing carries over from the car before,
            // and optional parts left out keep its defaults.
            CarData car;
            car.name = f.text("name", std::nullopt);
            car.price = f.integer("price", std::nullopt, 0, 10000000);
            f.object("body", false, [&](Fields& b) { readBody(b, car.body); });
            f.object("bars", true, [&](Fields& b) {
                car.bars.speed = b.number("speed", std::nullopt, 0.f, 1.f);
                car.bars.braking = b.number("braking", std::nullopt, 0.f, 1.f);
                car.bars.nitro = b.number("nitro", std::nullopt, 0.f, 1.f);
            });
            f.object("colors", false, [&](Fields& c) {
                car.colors.body = c.color("body", car.colors.body);
                car.colors.wheels = c.color("wheels", car.colors.wheels);
                car.colors.smoke = c.color("smoke", car.colors.smoke);
            });
            f.object("motor", false, [&](Fields& m) {
                if (const Json* k = m.get("kind")) {
                    if (k->is_string() && k->get<std::string>() == "combustion")
                        car.motor.kind = MotorKind::Combustion;
                    else if (k->is_string() && k->get<std::string>() == "hover")
                        car.motor.kind = MotorKind::Hover;
                    else
                        m.error("kind",
                                "must be \"combustion\" or \"hover\", got " + detail::describe(*k));
                }
                car.motor.ignition = m.boolean("ignition", car.motor.ignition);
                car.motor.minPitch = m.number("minPitch", car.motor.minPitch, 0.05f, 10.f);
                car.motor.maxPitch = m.number("maxPitch", car.motor.maxPitch, 0.05f, 10.f);
                // Compared after both have been read, so a file giving only minPitch is held
                // against the default maxPitch.
                if (car.motor.maxPitch < car.motor.minPitch)
                    m.error("maxPitch", "must be at least minPitch");
                car.motor.canBoost = m.boolean("canBoost", car.motor.canBoost);
                car.motor.maxBoost = m.number("maxBoost", car.motor.maxBoost, 0.f, 100.f);
                car.motor.boostBurnRate =
                    m.number("boostBurnRate", car.motor.boostBurnRate, 0.f, 10.f);
            });
            car.strength = f.integer("strength", car.strength, 1, 100);
            f.object("tuning", false, [&](Fields& t) {
                readTuning(t, car.tuning);
                // Checks the tuning as a whole, after every field has been read, including the
                // values left at their defaults.
                for (const std::string& p : car.tuning.problems()) {
                    // The vehicle package's messages start with the field's name.
                    const std::string field = p.substr(0, p.find(' '));
                    t.error(field,
                            p.substr(p.find(' ') == std::string::npos ? 0 : p.find(' ') + 1));
                }
            });
            f.object("engine", false, [&](Fields& g) {
                car.engine.cylinders = g.integer("cylinders", std::nullopt, 1, 16);
                car.engine.idleRpm = g.number("idleRpm", std::nullopt, 300.f, 3000.f);
                car.engine.redlineRpm = g.number("redlineRpm", std::nullopt, 2000.f, 20000.f);
                car.engine.tone = g.number("tone", car.engine.tone, 0.f, 1.f);
                // Compares the two only when both were given, so a missing one does not draw a
                // second message. An idleRpm of 1500 needs a redline of at least 3000: 2500 passes
                // its own range above but fails here.
                if (g.has("idleRpm") && g.has("redlineRpm") &&
                    car.engine.redlineRpm < 2.f * car.engine.idleRpm)
                    g.error("redlineRpm", "must be at least twice idleRpm (" +
                                              std::to_string(int(car.engine.idleRpm)) + ")");
            });
            out.cars.push_back(std::move(car));
        });
        // An empty list is well-formed JSON but leaves nothing to drive. The has() test keeps this
        // message away from a file with no "cars" key at all.
        if (n == 0 && root.has("cars")) root.error("cars", "must hold at least one car");
        root.finish();
    }
    // Handed over before the test below, so the caller gets the messages even when no cars come
    // back.
    problems.append(mine);
    if (!mine.ok()) return std::nullopt;
    return out;
}

// path is what gets opened; shownName is the name that appears in the messages and in
// CarsData::file. When the file can't be read, the result is empty and parsing is not tried.
std::optional<CarsData> loadCarsFile(const std::string& path, const std::string& shownName,
                                     DataProblems& problems) {
    auto text = detail::readTextFile(path, shownName, problems);
    if (!text) return std::nullopt;
    return parseCars(*text, shownName, problems);
}

}  // namespace nitro::scenes
