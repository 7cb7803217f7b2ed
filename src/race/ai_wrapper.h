// AIWrapper: pace control of an opponent. Every 2 seconds of real time it
// eases the car's AIDriver speed factor: to maxSpeed when the opponent is
// level with or behind the player, back to initialSpeed when it leads by
// 100 to 150 units, to minSpeed when it leads by 150 or more. It keeps the
// field close to the player, and stops once the opponent has finished.
#pragma once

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
