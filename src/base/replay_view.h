// What a replay being watched or made into a video shows. The viewer's
// controls and the video export set it; the replay cameras and the viewer's
// interface read it every frame. It lives on the engine as a system, made when
// a replay starts; a race that is not a replay has none.
//
// The window's loop also takes requests to watch a kept recording here: a
// scene asks (the results dialogs, the menu's replay list) and the loop opens
// the viewer at the end of the frame, returning to the menu when it closes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/engine.h"

namespace nitro {

enum class ReplayCamera { Chase, Cinematic, Top, Orbit };
inline constexpr ReplayCamera kReplayCameras[] = {ReplayCamera::Chase, ReplayCamera::Cinematic,
                                                  ReplayCamera::Top, ReplayCamera::Orbit};

// "chase", "cinematic", "top", "orbit"; nothing for any other name.
std::optional<ReplayCamera> parseReplayCamera(std::string_view name);
const char* replayCameraName(ReplayCamera camera);

class ReplayView : public nr::System {
  public:
    ReplayCamera camera = ReplayCamera::Chase;
    int followCar = 0;       // the race's cars in spawn order; 0 is the player's
    double length = 0.0;     // the recording's length in race seconds, 0 when unknown
    bool exporting = false;  // drawn for a video file rather than watched
};

// The replay's view, or null when this engine runs no replay.
ReplayView* replayView(nr::Engine& e);
// Makes the view (once) and returns it.
ReplayView& startReplayView(nr::Engine& e);

// Asks the window's loop to open the viewer on a kept recording.
void requestReplayWatch(nr::Engine& e, std::string path);
// The pending request, taken (so it is served once); nothing when none.
std::optional<std::string> takeReplayWatchRequest(nr::Engine& e);

// Asks the window's loop to make the recording being watched into a video in
// the data folder's videos/, showing progress; served like a watch request.
void requestVideoExport(nr::Engine& e, std::string path);
std::optional<std::string> takeVideoExportRequest(nr::Engine& e);

}  // namespace nitro
