/*
 * Works out values derived from a car's tuning (torque at an engine speed, suspension force limit,
 * wheelbase) and tests the tuning against a list of rules. One routine, check, holds all the rules
 * and serves two callers: problems() keeps its messages, sanitized() keeps its repairs. Both hand
 * it a copy, so the tuning they are called on stays as it was. The rules run in a fixed order, and
 * when repairing, a later rule sees what an earlier one put back.
 */
#include "vehicle_physics/vehicle_tuning.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/core/math.h"

namespace nr {

namespace {

// The message is joined as field, rule, value, so a rule text may end by naming what the value
// counts: "wheels must be a list with a driven wheel; driven wheels, got 0".
void need(std::vector<std::string>& out, bool ok, const char* field, const char* rule, float got) {
    if (ok) return;
    std::ostringstream s;
    s << field << " must be " << rule << ", got " << got;
    out.push_back(s.str());
}

}  // namespace

// With the default curve, 2000 rpm falls halfway between (1000, 0.7) and (3000, 0.95), giving a
// share of 0.825 and 0.825 × 420 = 346.5 N·m. An empty curve means full torque at every rpm.
float VehicleTuning::torqueAt(float rpm) const {
    if (torqueCurve.empty()) return maxTorqueNm;
    if (rpm <= torqueCurve.front().x) return torqueCurve.front().y * maxTorqueNm;
    for (std::size_t i = 1; i < torqueCurve.size(); ++i) {
        const glm::vec2 a = torqueCurve[i - 1], b = torqueCurve[i];
        // The first point at or above rpm closes the segment. This holds only while the points
        // ascend, which check tests.
        if (rpm <= b.x) {
            const float span = b.x - a.x;
            const float t = span > 0.f ? (rpm - a.x) / span : 1.f;
            return (a.y + (b.y - a.y) * t) * maxTorqueNm;
        }
    }
    return torqueCurve.back().y * maxTorqueNm;
}

// The automatic limit follows massKg at each call, so a changed mass needs no other update. For
// 1300 kg and gravity near 9.81 it is about 25.5 kN per wheel.
float VehicleTuning::resolvedMaxSuspensionForceN() const {
    return maxSuspensionForceN > 0.f ? maxSuspensionForceN : 2.f * massKg * kGravityMs2;
}

// Takes the foremost and rearmost mounts whatever their steering or drive flags. The default
// mounts at z = 1.3 and -1.3 give 2.6 m.
float VehicleTuning::wheelbaseM() const {
    float front = -1e9f, rear = 1e9f;
    for (const WheelTuning& w : wheels) {
        front = std::max(front, w.mount.z);
        rear = std::min(rear, w.mount.z);
    }
    const float base = front - rear;
    // An empty list leaves base at about -2e9, and one wheel or a single axle leaves it at 0. Such
    // cases get the fallback length, so callers never receive a zero or negative wheelbase.
    return (wheels.size() >= 2 && base > 0.1f) ? base : 2.6f;
}

namespace {

// Checks every rule; with fix, puts each field at fault back to its default.
std::vector<std::string> check(VehicleTuning& t, bool fix) {
    // Source of every repair value; the defaults themselves meet all the rules below.
    const VehicleTuning d;
    std::vector<std::string> p;
    // The value is passed before reset runs, so the message shows the faulty number and not its
    // replacement. Conditions state what is acceptable, so a NaN fails its comparison and is
    // caught too.
    auto rule = [&](bool ok, const char* field, const char* what, float got, auto reset) {
        if (ok) return;
        need(p, false, field, what, got);
        if (fix) reset();
    };
    rule(t.massKg > 0.f, "massKg", "above 0", t.massKg, [&] { t.massKg = d.massKg; });
    rule(t.chassisSize.x > 0.f && t.chassisSize.y > 0.f && t.chassisSize.z > 0.f, "chassisSize",
         "positive on every axis", std::min({t.chassisSize.x, t.chassisSize.y, t.chassisSize.z}),
         [&] { t.chassisSize = d.chassisSize; });
    rule(!t.wheels.empty(), "wheels", "a non-empty list", float(t.wheels.size()),
         [&] { t.wheels = d.wheels; });
    // Counted after the empty-list rule on purpose: when repairing, an empty list has already
    // become the default wheels, which include driven ones. Without repair, an empty list yields
    // both messages.
    bool anyDriven = false;
    for (const WheelTuning& w : t.wheels) anyDriven = anyDriven || w.driven;
    rule(anyDriven, "wheels", "a list with a driven wheel; driven wheels", 0.f,
         [&] { t.wheels = d.wheels; });
    rule(t.wheelRadius > 0.f, "wheelRadius", "above 0", t.wheelRadius,
         [&] { t.wheelRadius = d.wheelRadius; });
    rule(t.suspensionRestLength > 0.f, "suspensionRestLength", "above 0", t.suspensionRestLength,
         [&] { t.suspensionRestLength = d.suspensionRestLength; });
    rule(t.suspensionStiffness > 0.f, "suspensionStiffness", "above 0", t.suspensionStiffness,
         [&] { t.suspensionStiffness = d.suspensionStiffness; });
    rule(t.suspensionCompressionDamping >= 0.f, "suspensionCompressionDamping", "0 or more",
         t.suspensionCompressionDamping,
         [&] { t.suspensionCompressionDamping = d.suspensionCompressionDamping; });
    rule(t.suspensionRelaxationDamping >= 0.f, "suspensionRelaxationDamping", "0 or more",
         t.suspensionRelaxationDamping,
         [&] { t.suspensionRelaxationDamping = d.suspensionRelaxationDamping; });
    rule(t.maxSuspensionForceN >= 0.f, "maxSuspensionForceN", "0 (automatic) or more",
         t.maxSuspensionForceN, [&] { t.maxSuspensionForceN = d.maxSuspensionForceN; });
    rule(t.rollInfluence >= 0.f && t.rollInfluence <= 1.f, "rollInfluence", "within 0..1",
         t.rollInfluence, [&] { t.rollInfluence = d.rollInfluence; });
    rule(t.frontGrip > 0.f, "frontGrip", "above 0", t.frontGrip,
         [&] { t.frontGrip = d.frontGrip; });
    rule(t.rearGrip > 0.f, "rearGrip", "above 0", t.rearGrip, [&] { t.rearGrip = d.rearGrip; });
    rule(t.handbrakeGripFactor >= 0.f && t.handbrakeGripFactor <= 1.f, "handbrakeGripFactor",
         "within 0..1", t.handbrakeGripFactor,
         [&] { t.handbrakeGripFactor = d.handbrakeGripFactor; });
    rule(t.maxSteerDeg >= 0.f && t.maxSteerDeg < 80.f, "maxSteerDeg", "within 0..80", t.maxSteerDeg,
         [&] { t.maxSteerDeg = d.maxSteerDeg; });
    rule(t.steerRateDegPerS > 0.f, "steerRateDegPerS", "above 0", t.steerRateDegPerS,
         [&] { t.steerRateDegPerS = d.steerRateDegPerS; });
    rule(t.idleRpm > 0.f, "idleRpm", "above 0", t.idleRpm, [&] { t.idleRpm = d.idleRpm; });
    // Both speeds go back together, because the default maxRpm alone might not clear a high idle:
    // with idle 8000 and max 7500, restoring only max to 7000 would still break the rule.
    rule(t.maxRpm > t.idleRpm, "maxRpm", "above idleRpm", t.maxRpm, [&] {
        t.idleRpm = d.idleRpm;
        t.maxRpm = d.maxRpm;
    });
    rule(t.maxTorqueNm >= 0.f, "maxTorqueNm", "0 or more", t.maxTorqueNm,
         [&] { t.maxTorqueNm = d.maxTorqueNm; });
    // Strictly ascending, so two points at the same rpm fail. Empty and one-point curves pass, and
    // torqueAt handles both.
    bool ascending = true;
    for (std::size_t i = 1; i < t.torqueCurve.size(); ++i)
        ascending = ascending && t.torqueCurve[i].x > t.torqueCurve[i - 1].x;
    rule(ascending, "torqueCurve", "in ascending rpm order; points", float(t.torqueCurve.size()),
         [&] { t.torqueCurve = d.torqueCurve; });
    // Only the fields of the chosen transmission are tested; those of the other kind are neither
    // reported nor repaired.
    if (t.transmission == TransmissionKind::Stepped) {
        bool ok = t.gearRatios.size() >= 3;
        // Index 1 is neutral and may hold any value. Reverse is also given as a positive ratio, so
        // -3.3 at index 0 is refused.
        for (std::size_t i = 0; ok && i < t.gearRatios.size(); ++i)
            ok = i == 1 || t.gearRatios[i] > 0.f;
        rule(ok, "gearRatios",
             "reverse, neutral and forward gears, each above 0 but neutral; values",
             float(t.gearRatios.size()), [&] { t.gearRatios = d.gearRatios; });
    } else {
        // The two limits are judged and restored as a pair, since each is valid only relative to
        // the other.
        rule(t.cvtMinRatio > 0.f && t.cvtMaxRatio >= t.cvtMinRatio, "cvtMaxRatio",
             "at least cvtMinRatio (> 0)", t.cvtMaxRatio, [&] {
                 t.cvtMinRatio = d.cvtMinRatio;
                 t.cvtMaxRatio = d.cvtMaxRatio;
             });
        rule(t.cvtReverseRatio > 0.f, "cvtReverseRatio", "above 0", t.cvtReverseRatio,
             [&] { t.cvtReverseRatio = d.cvtReverseRatio; });
    }
    rule(t.finalDrive > 0.f, "finalDrive", "above 0", t.finalDrive,
         [&] { t.finalDrive = d.finalDrive; });
    rule(t.drivetrainEfficiency > 0.f && t.drivetrainEfficiency <= 1.f, "drivetrainEfficiency",
         "within (0, 1]", t.drivetrainEfficiency,
         [&] { t.drivetrainEfficiency = d.drivetrainEfficiency; });
    rule(t.shiftDelayS >= 0.f, "shiftDelayS", "0 or more", t.shiftDelayS,
         [&] { t.shiftDelayS = d.shiftDelayS; });
    rule(t.brakeTorqueNm >= 0.f, "brakeTorqueNm", "0 or more", t.brakeTorqueNm,
         [&] { t.brakeTorqueNm = d.brakeTorqueNm; });
    rule(t.handbrakeTorqueNm >= 0.f, "handbrakeTorqueNm", "0 or more", t.handbrakeTorqueNm,
         [&] { t.handbrakeTorqueNm = d.handbrakeTorqueNm; });
    rule(t.rollingResistanceN >= 0.f, "rollingResistanceN", "0 or more", t.rollingResistanceN,
         [&] { t.rollingResistanceN = d.rollingResistanceN; });
    rule(t.dragCoefficient >= 0.f, "dragCoefficient", "0 or more", t.dragCoefficient,
         [&] { t.dragCoefficient = d.dragCoefficient; });
    rule(t.topSpeedMs > 0.f, "topSpeedMs", "above 0", t.topSpeedMs,
         [&] { t.topSpeedMs = d.topSpeedMs; });
    rule(t.damageImpulseNs > 0.f, "damageImpulseNs", "above 0", t.damageImpulseNs,
         [&] { t.damageImpulseNs = d.damageImpulseNs; });
    rule(t.minTimeBetweenImpactsS >= 0.f, "minTimeBetweenImpactsS", "0 or more",
         t.minTimeBetweenImpactsS, [&] { t.minTimeBetweenImpactsS = d.minTimeBetweenImpactsS; });
    rule(t.crashImpulseNs > 0.f, "crashImpulseNs", "above 0", t.crashImpulseNs,
         [&] { t.crashImpulseNs = d.crashImpulseNs; });
    rule(t.crashTimeS >= 0.f, "crashTimeS", "0 or more", t.crashTimeS,
         [&] { t.crashTimeS = d.crashTimeS; });
    return p;
}

}  // namespace

// check takes a reference it may write to, hence the copy even though nothing is repaired here.
std::vector<std::string> VehicleTuning::problems() const {
    VehicleTuning copy = *this;
    return check(copy, false);
}

// The messages are dropped; call problems() first if they are to be shown. Calling problems() on
// the result gives an empty list.
VehicleTuning VehicleTuning::sanitized() const {
    VehicleTuning copy = *this;
    check(copy, true);
    return copy;
}

std::vector<WheelTuning> VehicleTuning::defaultWheels(float trackM, float wheelbaseM,
                                                      float mountHeightM) {
    // Halved so the wheels sit evenly about the car's origin: track 1.6 and wheelbase 2.6 put the
    // front left wheel at x = -0.8, z = 1.3.
    const float x = trackM * 0.5f, z = wheelbaseM * 0.5f;
    // The three flags are positional, in WheelTuning's order: steers, driven, handbrake.
    // Reordering those fields would silently change which axle does what.
    return {
        {"wheel_fl", {-x, mountHeightM, z}, true, false, false},
        {"wheel_fr", {x, mountHeightM, z}, true, false, false},
        {"wheel_rl", {-x, mountHeightM, -z}, false, true, true},
        {"wheel_rr", {x, mountHeightM, -z}, false, true, true},
    };
}

}  // namespace nr
