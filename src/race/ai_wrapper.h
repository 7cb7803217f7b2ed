// AIWrapper: pace control of an opponent. Every 2 seconds of real time it
// eases the car's AIDriver speed factor: to maxSpeed when the opponent is
// level with or behind the player, back to initialSpeed when it leads by
// 100 to 150 units, to minSpeed when it leads by 150 or more. It keeps the
// field close to the player, and stops once the opponent has finished.
//
// The player's catch-up setting picks how hard it pulls: off (opponents hold
// their cruising pace), standard (the factors as the level gives them) or
// strong (the same rule with the fast and slow factors pushed further from
// the cruising pace). It only ever changes opponents' speed factors.
#pragma once

#include <optional>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/handle.h"

namespace nr {
class AIDriver;
}

namespace nitro {

class Racer;
class Vantor_Position;

// What the pace control does with an opponent ahead by distance d.
enum class PaceChange { Keep, Cruise, Slow };
PaceChange paceForLead(float distance);

// The player's catch-up setting, saved as "off", "standard" or "strong".
enum class CatchUp { Off, Standard, Strong };
// How far strong catch-up pushes the fast and slow factors from the cruising
// pace, as a multiple of the level's own gap (1.5: half as far again).
inline constexpr float kStrongCatchUpWidening = 1.5f;
// Lowest speed factor strong catch-up slows an opponent to.
inline constexpr float kStrongCatchUpFloor = 0.05f;

// The saved name of a setting ("off", "standard", "strong") and back; an
// unknown name reads as nothing.
const char* catchUpName(CatchUp c);
std::optional<CatchUp> catchUpFromName(const std::string& name);

// The three factors the pace control eases towards.
struct PaceFactors {
    float cruise = 0.f;  // leads by a moderate gap
    float slow = 0.4f;   // leads by a large gap
    float fast = 1.f;    // level with or behind the player
};
// The factors a setting aims for, from a level's initial, min and max factors.
// Off leaves all three at the cruising pace.
PaceFactors paceFactorsFor(CatchUp c, float initialSpeed, float minSpeed, float maxSpeed);

// The factor one look aims for, or nothing when the factor is left as it is:
// ahead tells whether the opponent's place is in front of the player's, lead
// is its distance from the player's car (read only when ahead).
std::optional<float> paceTarget(CatchUp c, const PaceFactors& f, bool ahead, float lead);

class AIWrapper : public nr::Component {
  public:
    float initialSpeed = 0.f;  // cruising speed factor
    float maxSpeed = 1.f;      // level with or behind the player
    float minSpeed = 0.4f;     // far ahead of the player

    static constexpr float kStepSeconds = 2.f;  // real seconds between looks

    int lastReadPosition() const { return currentPosition; }

    void onEnable() override;

  private:
    nr::Routine AIManager();

    nr::Handle<nr::AIDriver> aiDriver;
    nr::Handle<Vantor_Position> vantor_Position;
    nr::Handle<Racer> racer;
    int currentPosition = 0;
};

}  // namespace nitro
