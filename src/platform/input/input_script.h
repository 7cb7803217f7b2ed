// Input scripts: recorded or hand-written input, one event a line:
//
//   FRAME EVENT ARGS
//   120 click Canvas/HUD/pause_game_play     # PATH: the end of a button's path
//   125 hold Canvas/HUD/gp_2/Accelerator     # a pointer came onto it
//   128 release Canvas/HUD/gp_2/Accelerator  # and left it
//   130 key Space down                       # key NAME down|up
//   131 key Space up
//   200 axis Horizontal -0.5                 # axis NAME VALUE (-1..1)
//   210 tilt 0.2 0 -0.98                     # tilt X Y Z (standard gravity)
//   300 touch 640 360 down                   # touch X Y down|move|up [FINGER]
//   301 step 0.0213                          # that frame's real step, in seconds
//
// FRAME is the engine's frame number (frameCount at the start of the frame:
// the first frame is 1; 0 means "before the first frame", applied in it).
// Frames never go backwards; events of one frame apply in their line order.
// '#' starts a comment; blank lines are allowed. A click's PATH is the rest
// of the line, and so is a hold's or a release's: a pointer (the mouse or a
// finger) came onto or left an on-screen hold button (accelerator, brake,
// steering, NOS), which stays held in between. Touch positions are screen
// pixels from the top-left corner; FINGER (default 0) tells fingers apart. A
// step line is no input: it gives the real seconds its frame ran for (a
// window run's frames vary; a replay runs each frame with the step it had),
// at most one a frame, from 0 up to kMaxStepS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input_event.h"

namespace nr {

struct ScriptEvent {
    std::int64_t frame = 0;
    InputEvent event;
    friend bool operator==(const ScriptEvent&, const ScriptEvent&) = default;
};

struct ScriptError {
    std::string file;
    int line = 0;         // 1-based; 0 when the file itself is the problem
    std::string message;  // what is wrong
    // "FILE:LINE: message"
    std::string text() const;
};

// A frame's real step, where it differs from the run's fixed one.
struct FrameStep {
    std::int64_t frame = 0;
    float seconds = 0.f;
    friend bool operator==(const FrameStep&, const FrameStep&) = default;
};

struct ScriptParse {
    std::vector<ScriptEvent> events;  // empty on error
    std::vector<FrameStep> steps;     // in frame order; empty on error
    std::optional<ScriptError> error;
    bool ok() const { return !error; }
};

class InputScript {
  public:
    // The longest frame step a script may give: a window run caps its frames
    // at a tenth of a second.
    static constexpr float kMaxStepS = 0.1f;

    // Parses a whole script; stops at the first fault. fileName only names
    // the script in the error.
    static ScriptParse parse(std::string_view text, std::string_view fileName);
    // Reads and parses a file.
    static ScriptParse load(const std::string& path);

    // One line, without the newline; nullopt for an event the format cannot
    // hold (a mouse event, a name with a space or '#', a path with '#', a
    // line break or spaces at its ends).
    static std::optional<std::string> formatLine(const ScriptEvent& event);
    // "FRAME step SECONDS", exact: parsing it gives the same float back.
    static std::string formatStep(const FrameStep& step);
    // The whole script, one line per event that the format can hold, each
    // ending with a newline. For events in frame order, parse(format(events))
    // gives the events back.
    static std::string format(const std::vector<ScriptEvent>& events);
};

}  // namespace nr
