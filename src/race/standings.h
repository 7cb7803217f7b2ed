// The standings board: the results table of a race, one row per racer with
// place, name and time, ordered by race time, and a best-time marker on the
// player's row. Refilled each time a car crosses the finish.
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/handle.h"
#include "platform/ui/text.h"

namespace nitro {

// A finished racer's time: "hh:mm:ss" of the time rounded to the nearest
// millisecond (hours of the day, minutes, whole seconds).
std::string formatStandingTime(float seconds);
// Shown for a racer that has not finished.
inline constexpr const char* kUnfinishedTime = "--:--:--";

// One row of the table, authored with the screen.
struct Standing {
    int position = 0;  // place shown, 1-based
    std::string Name;
    std::string timeElapsed;  // formatted
    nr::Handle<nr::Text> positionText;
    nr::Handle<nr::Text> nameText;
    nr::Handle<nr::Text> timeText;
    nr::Handle<nr::Object> bestTime;  // the row's best-time marker
};

class StandingHandler : public nr::Component {
  public:
    // The rows in display order. Racers beyond the last row are left out.
    std::vector<Standing> standings;
    static inline nr::Handle<StandingHandler> instance;

    // Reorders the race controller's racers by time, fills and shows the table.
    void StandingsManagement();

    void onEnable() override;

  private:
    void PopulateData();
    void SetUI();
};

}  // namespace nitro
