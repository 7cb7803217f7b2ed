// Plays an input script: at the start of each frame it pushes the script's
// events for that frame into the input queue (after the events queued since
// the last frame), so they are applied in that very frame. Clicks go through the
// Input's click action like any other click.
//
// The script's frames are the engine's frame numbers. Events whose frame has
// already passed when the player first runs (frame 0, or a player added to a
// running game) are applied in the first frame it sees, in order; the late
// ones (frame > 0) are logged.
#pragma once

#include <cstdint>
#include <vector>

#include "input.h"
#include "input_script.h"
#include "platform/core/engine.h"

namespace nr {

class ScriptPlayer : public System {
  public:
    ScriptPlayer(Input& input, std::vector<ScriptEvent> events);
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    bool finished() const { return next_ >= events_.size(); }
    std::size_t eventsPlayed() const { return next_; }
    std::size_t eventCount() const { return events_.size(); }
    // Frame of the last event (0 for an empty script).
    std::int64_t lastFrame() const { return events_.empty() ? 0 : events_.back().frame; }
    // Stops feeding; the events already pushed still apply.
    void stop() { hook_.reset(); }

  private:
    void feed(Input& input, std::int64_t frame);

    std::vector<ScriptEvent> events_;
    std::size_t next_ = 0;
    bool fedOnce_ = false;
    InputHook hook_;
};

}  // namespace nr
