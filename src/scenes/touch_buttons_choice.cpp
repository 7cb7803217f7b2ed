// The TOUCH BUTTONS row of the controls page.
#include "scenes/touch_buttons_choice.h"

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "gameplay/sound_manager.h"
#include "platform/save/save_store.h"
#include "platform/ui/builder.h"
#include "platform/ui/rect_transform.h"

namespace nitro::scenes {

namespace {

// Position is the choice's number throughout: 0 auto, 1 on, 2 off. kCaptions and the choices
// vector must keep the same order.
constexpr const char* kStored[] = {"auto", "on", "off"};
constexpr const char* kCaptions[] = {"AUTO", "ON", "OFF"};
const glm::vec4 kChosen{0.95f, 0.55f, 0.1f, 1.f};  // the settings' lit orange
const glm::vec4 kOther{0.32f, 0.3f, 0.3f, 1.f};

}  // namespace

int TouchButtonsChoice::storedChoice(nr::Engine& engine) {
    const std::string v = prefs(engine).getString(keys::TouchButtons, defaults::TouchButtons);
    for (int k = 0; k < 3; ++k)
        if (v == kStored[k]) return k;
    return 0;
}

void TouchButtonsChoice::onEnable() {
    // No choice has index -1, so show() repaints every button even when the stored choice is the
    // one lit before.
    shown_ = -1;
    show();
}

// The store can change under the page (RESET CONTROLS, an erase, a script),
// so the lit button follows it while the page is open.
void TouchButtonsChoice::lateUpdate() {
    show();
}

void TouchButtonsChoice::TouchButtonsSetting(int choice) {
    if (choice < 0 || choice > 2) return;
    if (SoundManager_Script* s = SoundManager_Script::_instance.get()) s->buttonClickSound();
    prefs(engine()).setString(keys::TouchButtons, kStored[choice]);
    // Runs after the write because show() reads the choice back from the store.
    show();
}

void TouchButtonsChoice::show() {
    const int chosen = storedChoice(engine());
    // lateUpdate() comes here every frame, so colours are set only when the stored choice has
    // changed.
    if (chosen == shown_) return;
    shown_ = chosen;
    for (int k = 0; k < int(choices.size()); ++k)
        if (nr::Image* img = choices[std::size_t(k)].get())
            img->setColor(k == chosen ? kChosen : kOther);
}

TouchButtonsChoice* buildTouchButtonsChoice(nr::Engine& e, nr::Object* page) {
    if (!page) return nullptr;
    const bool wasHeld = e.hooksHeld();
    TouchButtonsChoice* choice = nullptr;
    nr::Object* row = nullptr;
    {
        // The choices vector must be full before onEnable() runs: with it empty, show() would
        // record the choice as shown, colour nothing, and return early from then on.
        nr::Engine::HoldHooks hold(e);
        // The page's left column, under the stick's dead zone.
        row = nr::ui::element(e, page, "TouchButtons", {0.5f, 0.5f}, {-400.f, -115.f},
                              {300.f, 100.f});
        choice = row->addComponent<TouchButtonsChoice>();
        nr::ui::textElement(e, row, "Label", {0.5f, 1.f}, {0.f, -18.f}, {300.f, 36.f},
                            "TOUCH BUTTONS", 20.f);
        // The click handlers keep a handle, not the raw pointer, so a click after the component is
        // gone does nothing.
        nr::Handle<TouchButtonsChoice> h(choice);
        for (int k = 0; k < 3; ++k) {
            // Centres fall at x = -102, 0 and 102; at 94 wide that leaves gaps of 8 and spans 298
            // of the row's 300.
            nr::Button* b = nr::ui::buttonElement(
                e, row, "TouchButtonsSetting(" + std::to_string(k) + ")", {0.5f, 0.f},
                {-102.f + 102.f * float(k), 28.f}, {94.f, 52.f}, "button", [h, k] {
                    if (TouchButtonsChoice* c = h.get()) c->TouchButtonsSetting(k);
                });
            nr::ui::textElement(e, &b->object(), "Text", {0.5f, 0.5f}, {0.f, 0.f}, {94.f, 52.f},
                                kCaptions[k], 20.f);
            choice->choices.emplace_back(b->component<nr::Image>());
        }
    }
    // When the caller already held the hooks, the row is not activated here.
    if (!wasHeld) e.activateTree(row);
    return choice;
}

}  // namespace nitro::scenes
