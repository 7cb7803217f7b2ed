// The brand splash of the boot scene: plays at most one full-screen video,
// chosen by the first set flag, then hands over. A touch on the screen cuts
// it short. Where it hands over is scene data: to the loading screen of the
// same scene when loadingScreen is set (the boot chain splash -> loading ->
// menu), otherwise by loading nextSceneIndex (the menu).
//
// When the video cannot be played (no decoder in this build, the file is
// absent or unreadable) the splash is skipped with a log line. With
// decodePictures the object gets a LivePicture that shows the video's
// picture (the window draws it, fitted and centred over the object's black).
#pragma once

#include <memory>
#include <string>

#include "platform/core/engine.h"

namespace nr::video {
class Playback;
}

namespace nitro {

// The game's name for the engine's video playback and encoding.
namespace video = nr::video;

class SplashVideo : public nr::Component {
  public:
    // ---- scene flags, in order; the first one set chooses the video ----
    bool elbrinSplash = false;   // "Elbrin.mp4"
    bool oxaSplash = false;      // "OXA.mp4"
    bool pemblySplash = false;   // "Pembly.mp4"
    bool norvickSplash = false;  // "Norvick.mp4"
    bool uvoSplash = false;      // "UVO.mp4"

    // ---- hand-over and assets (scene data) ----
    std::string videoFolder;               // where the video files are; "" = working folder
    nr::Handle<nr::Object> loadingScreen;  // activated after the video, when set
    int nextSceneIndex = 1;                // loaded after the video otherwise
    bool decodePictures = false;           // keep the pictures headless too (a window always does)

    SplashVideo();
    ~SplashVideo() override;

    void start() override;

    // The file the flags choose ("" when none is set).
    std::string chosenVideo() const;
    // The playback of the chosen video; its state stays readable after it ends.
    const video::Playback* playback() const { return playback_.get(); }
    bool playing() const { return playing_; }
    bool handedOver() const { return handedOver_; }

  private:
    nr::Routine play(std::string path);
    void showPicture();  // the playback's picture into the object's LivePicture
    void handOver();

    std::unique_ptr<video::Playback> playback_;
    bool playing_ = false;
    bool handedOver_ = false;
};

}  // namespace nitro
