// The boot scene (build index 0): the brand splash when one is configured,
// the loading screen with the game's instruction texts, and the advertising
// consent question as a dialog of our own (ConsentDialog, with the buttons
// answerConsent(1) and answerConsent(0)), shown while the advertising service
// waits for an answer. A tap on it goes through the input queue like any
// other click, so a recorded run answers it again on replay.
#pragma once

#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/handle.h"
#include "scenes/game_data.h"

namespace nitro::scenes {

inline constexpr int kBootSceneIndex = 0;
inline constexpr int kMenuSceneIndex = 1;

struct BootSceneConfig {
    int splashFlag = -1;      // 0 Elbrin .. 4 UVO; -1: no splash
    std::string videoFolder;  // where the splash videos are
    std::string brandName;    // the brand a missing splash video is made with
    // Keep the video's pictures: a window and a headless screenshot show them
    // (2.5 s of 640x360 decode in a few tens of milliseconds). Off, a headless
    // run keeps only the splash's clock; a window decodes them regardless.
    bool decodePictures = true;
};

// The loading screen's texts: game.json's "loadingInstruction1", 2, ... in
// order, or one stock line when there are none.
std::vector<std::string> loadingInstructions(const GameInfo& game);

// Shows its dialog child while the advertising service has a consent
// question open, and hides it once answered.
class ConsentPrompt : public nr::Component {
  public:
    nr::Handle<nr::Object> dialog;

    void update() override;
    // The dialog's buttons: 1 accepts, 0 declines.
    void answerConsent(int accepted);
};

// The splash as game.json configures it: its "splashVideo" file (one of
// Elbrin.mp4, OXA.mp4, Pembly.mp4, Norvick.mp4, UVO.mp4) from the data
// folder; no splash when the file names none.
BootSceneConfig bootConfigFor(const GameContent& content);

// Registers the boot scene configured from the content (bootConfigFor).
void registerBootScene(nr::Engine& engine, std::shared_ptr<const GameContent> content);
void registerBootScene(nr::Engine& engine, std::shared_ptr<const GameContent> content,
                       BootSceneConfig config);
// What the registered builder does (hooks held, as during a scene load).
void buildBootScene(nr::Engine& engine, const GameContent& content, const BootSceneConfig& config);

}  // namespace nitro::scenes
