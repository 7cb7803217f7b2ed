// Laps of a race of more than one lap: the line's crossings of each car, and
// the crossing that completes the last lap handed to the car's Racer as its
// finish.
#pragma once

#include "platform/core/engine.h"

namespace nitro {

// On each car of a race of more than one lap. Counts the car's crossings of
// the line (trigger tag "LapLine"): forwards +1, backwards -1. The crossing
// that completes the last lap hands the car's Racer the finish (the line's
// child tagged "Levelcomplete"), as a finish trigger would.
class LapCounter : public nr::Component {
  public:
    int laps = 1;       // laps of the race
    int crossings = 0;  // forward crossings made good; the cars start past the line
    bool finished = false;

    void onTriggerEnter(nr::Object& other) override;
};

}  // namespace nitro
