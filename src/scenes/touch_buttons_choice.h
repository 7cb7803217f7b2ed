// The race's on-screen driving buttons as a choice on the controls page:
// AUTO (from the first touch of a race on), ON, OFF, stored as
// nr.TouchButtons "auto", "on", "off". The chosen one is lit, the others dim,
// like the quality row; a stored value the game does not know reads as auto,
// as the race reads it.
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/handle.h"

namespace nr {
class Image;
}

namespace nitro::scenes {

class TouchButtonsChoice : public nr::Component {
  public:
    std::vector<nr::Handle<nr::Image>> choices;  // AUTO, ON, OFF

    void onEnable() override;  // the page shows the stored choice when it opens
    void lateUpdate() override;

    // 0 auto, 1 on, 2 off; other values do nothing.
    void TouchButtonsSetting(int choice);

    // The stored choice as an index (0 auto, 1 on, 2 off).
    static int storedChoice(nr::Engine& engine);

  private:
    void show();
    int shown_ = -1;
};

// Adds the row (a label and the buttons TouchButtonsSetting(0..2)) to the
// controls page, under its dead-zone slider. Returns the row's controller.
TouchButtonsChoice* buildTouchButtonsChoice(nr::Engine& engine, nr::Object* controlsPage);

}  // namespace nitro::scenes
