// The loading screen of the boot scene: waits for the answer to the
// advertising consent question, shows the banners, cycles the instruction
// texts every 2 seconds while the fill bar grows, then loads the menu.
//
// Timing for N instructions, from StartLoading: instruction k shows at 2k s,
// the bar is full at 2N s, the menu loads at 2N + 2 s (2N + 3 s from the
// screen's first frame when consent was already given).
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

namespace nitro {

class AssetsLoadingScript : public nr::Component {
  public:
    std::vector<std::string> Instructions;  // shown one after another; at least one
    nr::Handle<nr::Text> ShowText;

  private:
    int i = 0;  // index of the next instruction to show

  public:
    nr::Handle<nr::Image> FillBar;
    float incrementvalue = 0.f;  // growth of the bar per tick

    int nextSceneIndex = 1;  // the menu

    // Consent already given: the loading sequence starts; otherwise the
    // advertising service asks and StartDisclaimer follows the answer.
    void start() override;

    // Starts the loading sequence (once; later calls are ignored).
    void StartDisclaimer();
    // Starts the instruction cycle and the fill bar.
    void StartLoading();
    // One tick of the fill bar.
    void barset();

    int nextInstruction() const { return i; }
    bool sequenceStarted() const { return sequenceStarted_; }

  private:
    nr::Routine loadingSequence();
    nr::Routine instructionStep();
    nr::Routine barTicks(double firstTick);

    bool sequenceStarted_ = false;
    bool loadingStarted_ = false;
};

}  // namespace nitro
