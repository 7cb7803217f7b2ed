// The menu's fade after RACE ends on the race-loading screen's own picture
// (its background, its text and the empty bar), not on black: the fade
// brings them in together, so the 1.5 s before the loading screen shows
// (the menu's wait) and the change to it draw no black frame.
#pragma once

#include <vector>

#include "platform/core/engine.h"
#include "platform/core/handle.h"

namespace nr {
class Image;
class Text;
}  // namespace nr

namespace nitro {
class FadeAnimator;
class MainMenu;
}  // namespace nitro

namespace nitro::scenes {

// Gives the fade's copies of the loading screen's widgets the fade's opacity.
class FadeToLoading : public nr::Component {
  public:
    nr::Handle<FadeAnimator> fade;
    struct Part {
        nr::Handle<nr::Image> image;
        nr::Handle<nr::Text> text;
        float alpha = 1.f;  // its own opacity when the fade is complete
    };
    std::vector<Part> parts;

    void lateUpdate() override;
};

// Dresses the menu's fade (MainMenu::FadeBackGround) in the colour and the
// widgets of its loading screen (menuGUI.loading). Nothing happens when the
// menu has either missing.
FadeToLoading* fadeToLoadingScreen(nr::Engine& engine, MainMenu* menu);

}  // namespace nitro::scenes
