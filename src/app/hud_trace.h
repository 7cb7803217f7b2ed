// The trace's "hud" event: the texts and fill amounts the race's interface
// shows, as the race and play commands write it once a second while racing.
#pragma once

namespace nr {
class Trace;
}

namespace nitro {
class GamePlayScript_Handler;
}

namespace nitro::app {

// Writes {"speed", "gear", "nos", "health", "boost"} read off the race's
// interface; absent widgets read as "" or 0. Nothing when the trace is off.
void traceHud(nr::Trace& trace, const GamePlayScript_Handler& g);

}  // namespace nitro::app
