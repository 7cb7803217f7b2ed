// When a race run is over, seen from outside between frames: the rule that
// `race` (and a replay of a race recording) and the video export share.
//
// The result comes when a result dialog opens: the complete dialog once its
// prize is paid, or the fail dialog. Then the run waits for what follows it:
// an autopilot that leaves through a button up to 20 s, a failed race 1.5 s,
// a completed one until its stars have shown (at most 6 s). Leaving the race
// scene (Home, Next) ends the run at once.
#pragma once

#include <string>

namespace nr {
class Engine;
}

namespace nitro::app {

class RaceEndWatch {
  public:
    enum class Step {
        Racing,        // no result yet
        ResultOpened,  // this frame: a result dialog opened (completed() says which)
        Waiting,       // the result is shown; the run goes on for what follows it
        Over,
    };
    // autopilot and then: the race's --autopilot and --then.
    RaceEndWatch(bool autopilot, std::string then) : leavesByButton_(autopilot && then != "stay") {}

    Step step(nr::Engine& e);
    bool completed() const { return completed_; }
    // Real seconds at which the result came; negative before.
    double resultAt() const { return resultAt_; }

  private:
    bool leavesByButton_;
    bool completed_ = false;
    double resultAt_ = -1.0;
};

}  // namespace nitro::app
