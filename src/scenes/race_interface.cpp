// The race scene's interface: the HUD, the dialogs and the results table.

#include "scenes/internal/race_parts.h"

#include "platform/ui/builder.h"

#include "base/game_services.h"
#include "base/kept_replay.h"
#include "base/prefs_keys.h"
#include "base/replay_view.h"
#include "gameplay/gameplay_controller.h"
#include "gameplay/sound_manager.h"
#include "gameplay/star_fx.h"
#include "gameplay/tween_manager.h"
#include "platform/input/input.h"
#include "platform/services/camera.h"
#include "platform/services/minimap_widget.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"
#include "platform/ui/traced_panel.h"
#include "race/lap_counter.h"
#include "race/standings.h"
#include "race/track_ranking.h"
#include "scenes/key_hints.h"
#include "scenes/level_track.h"
#include "scenes/touch_controls.h"
#include "vehicle/input_adapters.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/touch_input.h"
#include "vehicle_physics/vehicle_builder.h"

namespace nitro::scenes::race_parts {

namespace {

constexpr int kStandingRows = 8;

// ---- interface helpers ---------------------------------------------------------

namespace ui = nr::ui;

// A dialog: a full-screen shade with a panel, hidden, traced.
Object* dialog(Engine& e, Object* canvas, const std::string& name, const std::string& title) {
    Object* d = ui::fullScreen(e, canvas, name);
    d->addComponent<nr::Image>("shade")->setColor({0.f, 0.f, 0.f, 0.6f});
    d->addComponent<nr::TracedPanel>();
    ui::element(e, d, "Panel", {0.5f, 0.5f}, {0.f, 0.f}, {640.f, 420.f})
        ->addComponent<nr::Image>("panel");
    auto* tween = d->addComponent<TweenManager>();  // the dialog drops in from above
    tween->isPosition = true;
    tween->isY = true;
    tween->startY = 600.f;
    tween->endY = 0.f;
    tween->duration = 0.4f;
    tween->ease = nr::Ease::OutBack;
    if (!title.empty())
        ui::textElement(e, d, "Title", {0.5f, 0.5f}, {0.f, 160.f}, {600.f, 60.f}, title, 40.f);
    d->setActive(false);
    return d;
}

// A button named after the operation it calls.
nr::Button* button(Engine& e, Object* parent, const std::string& name, const std::string& caption,
                   glm::vec2 anchor, glm::vec2 pos, glm::vec2 size, std::function<void()> onClick) {
    nr::Button* b =
        ui::buttonElement(e, parent, name, anchor, pos, size, "button", std::move(onClick));
    ui::textElement(e, &b->object(), "Label", {0.5f, 0.5f}, {0.f, 0.f}, size, caption, 24.f);
    return b;
}

template <class Op>
std::function<void()> call(GamePlayScript_Handler* gph, Op op) {
    return [g = nr::Handle<GamePlayScript_Handler>(gph), op] {
        if (GamePlayScript_Handler* p = g.get()) (p->*op)();
    };
}

void clickSound() {
    if (SoundManager_Script* s = SoundManager_Script::_instance.get()) s->buttonClickSound();
}

// The results dialogs' WATCH REPLAY: shown once this race's recording has
// been kept (a window run with keeping on), it asks the window to open it.
class KeptReplayButton : public nr::Component {
  public:
    nr::Handle<nr::Object> button;

    void update() override {
        if (!button) return;
        const bool kept = keptReplayOfThisRace(engine()).has_value();
        if (button->activeSelf() != kept) button->setActive(kept);
    }
};

void watchReplayButton(Engine& e, Object* dialog, glm::vec2 pos, glm::vec2 size) {
    nr::Button* b = ui::buttonElement(e, dialog, "WatchReplay", {0.5f, 0.5f}, pos, size, "button",
                                      [h = nr::Handle<Object>(dialog)] {
                                          if (!h) return;
                                          const auto path = keptReplayOfThisRace(h->engine());
                                          if (!path) return;
                                          clickSound();
                                          requestReplayWatch(h->engine(), *path);
                                      });
    // Two words in a corner button: a size smaller than the dialog's others,
    // with room to either side.
    ui::textElement(e, &b->object(), "Label", {0.5f, 0.5f}, {0.f, 0.f}, size, "WATCH REPLAY", 21.f);
    b->object().setActive(false);
    dialog->addComponent<KeptReplayButton>()->button = &b->object();
}

TouchHoldButton* holdButton(Engine& e, Object* parent, const std::string& name,
                            const std::string& caption, glm::vec2 anchor, glm::vec2 pos,
                            glm::vec2 size, TouchHoldButton::Control control, nr::TouchInput* touch,
                            const std::string& key) {
    Object* o = ui::element(e, parent, name, anchor, pos, size);
    o->addComponent<nr::Image>("button_round");
    auto* h = o->addComponent<TouchHoldButton>();
    h->control = control;
    h->touchInput = touch;
    h->key = key;
    ui::textElement(e, o, "Label", {0.5f, 0.5f}, {0.f, 0.f}, size, caption, 22.f);
    return h;
}

// "LAP 1/2" under the timer while the player's car races a level of more
// than one lap; nothing on a one-lap level.
class LapLabel : public nr::Component {
  public:
    void lateUpdate() override {
        nr::Text* t = component<nr::Text>();
        if (!t) return;
        GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        nr::Object* car = g && g->chaseCamera ? g->chaseCamera->playerCar() : nullptr;
        const LapCounter* laps = car ? car->component<LapCounter>() : nullptr;
        const bool show = laps && laps->laps > 1;
        t->setEnabled(show);
        if (!show) return;
        const int lap = std::clamp(laps->crossings + 1, 1, laps->laps);
        std::string text = "LAP " + std::to_string(lap) + "/" + std::to_string(laps->laps);
        if (text != t->text()) t->setText(std::move(text));
    }
};

// The on-screen driving buttons show on a touch screen, or when the player
// turns them on (nr.TouchButtons "on"; "off" never; "auto", the default, from
// the first touch of the race on); otherwise the key hints show. The minimap
// and the speed make room for the buttons while they show. Only what is
// drawn changes: the buttons' groups and the car's controls are the game's.
class TouchButtonsShown : public nr::Component {
  public:
    nr::Handle<VehicleMenu> vm;
    nr::Handle<nr::Object> controlButtons, controlTilt;
    std::vector<nr::Handle<nr::Object>> touchOnly;  // shown with the buttons
    nr::Handle<nr::Object> hints;                   // shown without them
    struct Raised {
        nr::Handle<nr::RectTransform> rect;
        glm::vec2 rest{0.f};
        float raiseBy = 0.f;  // canvas units up while the buttons show
    };
    std::vector<Raised> raised;

    void raise(nr::Object* o, float by) {
        auto* rt = o->component<nr::RectTransform>();
        if (rt) raised.push_back({rt, rt->anchoredPosition, by});
    }

    void lateUpdate() override {
        nr::Input* in = engine().system<nr::Input>();
        touchSeen_ = touchSeen_ || (in && in->touchCount() > 0);
        const std::string mode =
            prefs(engine()).getString(keys::TouchButtons, defaults::TouchButtons);
        const bool show = mode == "on" || (mode != "off" && touchSeen_);
        if (show != shown_) {
            shown_ = show;
            for (auto& o : touchOnly)
                if (o) o->setActive(show);
            if (hints) hints->setActive(!show);
            for (Raised& r : raised)
                if (r.rect)
                    r.rect->anchoredPosition = r.rest + glm::vec2(0.f, show ? r.raiseBy : 0.f);
            if (show && vm) {  // the scheme's own group, as the spawner shows it
                if (controlButtons)
                    controlButtons->setActive(vm->controlType == ControlType::Buttons);
                if (controlTilt)
                    controlTilt->setActive(vm->controlType == ControlType::Accelerometer);
            }
        }
        if (!show) {
            // The spawner shows the scheme's group when the car comes: keep it hidden.
            if (controlButtons) controlButtons->setActive(false);
            if (controlTilt) controlTilt->setActive(false);
        }
    }

  private:
    bool touchSeen_ = false;
    std::optional<bool> shown_;
};

// The HUD's warnings (wrong way, the stunt label, the ghost split) are not
// drawn while a dialog is up over the race: they would show through its
// shade and cross its frame. Only the drawing stops; the warnings' own state
// (active, traced) stays the game's.
class WarningsUnderDialogs : public nr::Component {
  public:
    std::vector<nr::Handle<nr::Object>> warnings, dialogs;

    void lateUpdate() override {
        bool covered = false;
        for (const auto& d : dialogs) covered = covered || (d && d->activeInHierarchy());
        if (covered == covered_) return;
        covered_ = covered;
        for (const auto& w : warnings) {
            if (!w) continue;
            for (nr::Image* img : w->componentsInChildren<nr::Image>(true))
                img->setEnabled(!covered);
            for (nr::Text* t : w->componentsInChildren<nr::Text>(true)) t->setEnabled(!covered);
        }
    }

  private:
    bool covered_ = false;
};

// Every text of the HUD that has no plate of its own gets a dark rim, so it
// reads on snow as well as at night.
void outlineHudTexts(Object* hud) {
    for (nr::Text* t : hud->componentsInChildren<nr::Text>(true)) {
        if (t->object().component<nr::Image>()) continue;
        t->outlineColor = {0.02f, 0.03f, 0.06f, 0.9f};
        t->outlineWidth = 2.f;
    }
}

}  // namespace

void buildHud(Engine& e, Interface& I, const GameContent& content, GamePlayScript_Handler* gph,
              VehicleMenu* vm, nr::TouchInput* touch) {
    // The HUD keeps to the corners and edges with a 20-unit margin. The
    // canvas is 720 units high on every screen and from 960 (4:3) to 1680
    // (21:9) wide, so no two widgets meet at any of those shapes: the top
    // centre holds the timer, lap and split; the top left the board; the
    // top right the NOS count, health and a row of buttons; the bottom the
    // minimap, the touch buttons and the speed, which make room for each
    // other (TouchButtonsShown).
    Object* hud = ui::fullScreen(e, I.canvas, "HUD");
    // The boost tint lies under every other widget: it colours the picture
    // of the race, never the interface.
    I.boostEffect = ui::fullScreen(e, hud, "boostEffect");
    I.boostEffect->addComponent<nr::Image>("boost_overlay")->setColor({1.f, 1.f, 1.f, 0.f});
    I.boostEffect->setActive(false);

    // The board's rows shrink by place (40, 32, 24, 16 from its own size tags);
    // the rows after them carry no tag and take the element's size, which is
    // the smallest of them so the field below fourth does not read larger.
    I.positionText =
        ui::textElement(e, hud, "positionText", {0.f, 1.f}, {20.f, -20.f}, {260.f, 260.f}, "", 16.f,
                        nr::TextAlignment::UpperLeft, {0.f, 1.f});
    // The player's own row (the board's highlight colour) never shrinks below
    // the board's second size, whatever place it is in.
    I.positionText->setEmphasis(glm::vec4(0x27, 0xe3, 0xff, 0xff) / 255.f, 32.f);
    I.timerText = ui::textElement(e, hud, "timerText", {0.5f, 1.f}, {0.f, -20.f}, {220.f, 56.f},
                                  "00:00", 40.f, nr::TextAlignment::UpperCenter, {0.5f, 1.f});
    ui::imageElement(e, hud, "nosIcon", {1.f, 1.f}, {-150.f, -40.f}, {48.f, 48.f}, "nos_bottle");
    I.nosBottlesText = ui::textElement(e, hud, "nosBottlesText", {1.f, 1.f}, {-75.f, -40.f},
                                       {90.f, 48.f}, "+3", 32.f);
    Object* health = ui::element(e, hud, "healthBar", {1.f, 1.f}, {-170.f, -95.f}, {300.f, 24.f});
    health->addComponent<nr::Image>("bar_back")->setColor({0.f, 0.f, 0.f, 0.5f});
    I.healthFiller = ui::imageElement(e, health, "healthFiller", {0.5f, 0.5f}, {0.f, 0.f},
                                      {300.f, 24.f}, "bar_fill", {0.9f, 0.15f, 0.15f, 1.f});
    I.healthFiller->type = nr::ImageType::Filled;
    I.healthFiller->fillMethod = nr::FillMethod::Horizontal;
    I.healthFiller->setFillAmount(1.f);

    // The speed, gear and boost, bottom right; raised over the touch buttons
    // while those show.
    I.speedText =
        ui::textElement(e, hud, "speedText", {1.f, 0.f}, {-130.f, 150.f}, {220.f, 70.f}, "0", 56.f);
    ui::textElement(e, hud, "speedUnit", {1.f, 0.f}, {-130.f, 103.f}, {220.f, 24.f}, "MPH", 20.f);
    I.gearText =
        ui::textElement(e, hud, "gearText", {1.f, 0.f}, {-130.f, 74.f}, {220.f, 30.f}, "", 22.f);
    I.boostMeter = ui::imageElement(e, hud, "boostMeter", {1.f, 0.f}, {-130.f, 44.f}, {200.f, 16.f},
                                    "bar_fill", {0.3f, 0.75f, 1.f, 1.f});
    I.boostMeter->type = nr::ImageType::Filled;
    I.stuntObject = ui::element(e, hud, "stuntObject", {0.5f, 1.f}, {0.f, -230.f}, {360.f, 56.f});
    I.stuntText = ui::addText(I.stuntObject, "", 36.f);
    I.stuntObject->setActive(false);
    ui::textElement(e, hud, "lapText", {0.5f, 1.f}, {0.f, -76.f}, {220.f, 36.f}, "", 28.f,
                    nr::TextAlignment::UpperCenter, {0.5f, 1.f})
        ->object()
        .addComponent<LapLabel>();
    // The gap to the ghost at a split, shown for a moment under the lap.
    I.splitText = ui::textElement(e, hud, "splitText", {0.5f, 1.f}, {0.f, -116.f}, {240.f, 48.f},
                                  "", 34.f, nr::TextAlignment::UpperCenter, {0.5f, 1.f});
    I.splitText->object().setActive(false);

    // Bottom left; raised over the steering buttons while those show.
    auto* mapObj =
        ui::element(e, hud, "miniMap", {0.f, 0.f}, {20.f, 20.f}, {200.f, 200.f}, {0.f, 0.f});
    I.miniMap = mapObj->addComponent<nr::MinimapWidget>();

    // Above the player's car, under the timer: the intro ends behind the car.
    I.readyRaceImage =
        ui::imageElement(e, hud, "readyRaceImage", {0.5f, 0.76f}, {0.f, 0.f}, {384.f, 192.f}, "");
    I.readyRaceImage->object().setActive(false);

    I.wrongWay = ui::element(e, hud, "wrongWayObject", {0.5f, 1.f}, {0.f, -324.f}, {420.f, 80.f});
    I.wrongWay->addComponent<nr::Image>("warning")->setColor({0.8f, 0.f, 0.f, 0.7f});
    I.wrongWay->addComponent<nr::TracedPanel>();
    ui::textElement(e, I.wrongWay, "Label", {0.5f, 0.5f}, {0.f, 0.f}, {420.f, 80.f},
                    content.game.text("wrongWay", "WRONG WAY"), 44.f);
    I.wrongWay->setActive(false);

    // The player's keys (or pad buttons), where no touch buttons show: through
    // the countdown and the race's first seconds.
    ui::textElement(e, hud, "keyHints", {0.5f, 0.f}, {0.f, 52.f}, {460.f, 84.f}, "", 17.f)
        ->object()
        .addComponent<KeyHints>()
        ->raceRunning = [] {
        const GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        return g && g->raceStarted();
    };

    // Button groups: shown from the race start, hidden around it.
    for (int k = 0; k < 3; ++k) {
        I.gp[k] = ui::fullScreen(e, hud, "gp_" + std::to_string(k + 1));
        I.gp[k]->addComponent<nr::TracedPanel>();
        I.gp[k]->setActive(false);
    }
    // A row under the health bar.
    auto* pause = button(e, I.gp[0], "pause_game_play", "II", {1.f, 1.f}, {-55.f, -150.f},
                         {70.f, 60.f}, call(gph, &GamePlayScript_Handler::pause_game_play));
    pause->object().addComponent<RunButton>()->keyPress = actions::Pause;
    auto* camera = button(e, I.gp[0], "ChangeCamera", "CAM", {1.f, 1.f}, {-135.f, -150.f},
                          {70.f, 60.f}, call(gph, &GamePlayScript_Handler::ChangeCamera));
    camera->object().addComponent<RunButton>()->keyPress = actions::Camera;
    button(e, I.gp[0], "Reset", "RESET", {1.f, 1.f}, {-222.f, -150.f}, {84.f, 60.f},
           call(gph, &GamePlayScript_Handler::Reset));

    using C = TouchHoldButton::Control;
    // No keys on the held buttons: the player's car reads the bound keys and
    // pad buttons itself (MobileInputGet), so a rebound key drives alone.
    I.controlButtons = ui::fullScreen(e, I.gp[1], "ControlButtons");
    holdButton(e, I.controlButtons, "SteerLeft", "<", {0.f, 0.f}, {85.f, 85.f}, {130.f, 130.f},
               C::SteerLeft, touch, "");
    holdButton(e, I.controlButtons, "SteerRight", ">", {0.f, 0.f}, {235.f, 85.f}, {130.f, 130.f},
               C::SteerRight, touch, "");
    holdButton(e, I.controlButtons, "Brake", "BRAKE", {1.f, 0.f}, {-235.f, 85.f}, {130.f, 130.f},
               C::Brake, touch, "");
    holdButton(e, I.controlButtons, "Accelerator", "GAS", {1.f, 0.f}, {-85.f, 85.f}, {130.f, 130.f},
               C::Accelerator, touch, "");
    holdButton(e, I.controlButtons, "EmergencyBrake", "HAND", {1.f, 0.f}, {-235.f, 215.f},
               {110.f, 90.f}, C::EmergencyBrake, touch, "");
    I.controlTilt = ui::fullScreen(e, I.gp[1], "ControlTilt");
    holdButton(e, I.controlTilt, "Brake", "BRAKE", {0.f, 0.f}, {85.f, 85.f}, {130.f, 130.f},
               C::Brake, touch, "");
    holdButton(e, I.controlTilt, "Accelerator", "GAS", {1.f, 0.f}, {-85.f, 85.f}, {130.f, 130.f},
               C::Accelerator, touch, "");
    button(e, I.gp[1], "ChangeControls", "TILT", {1.f, 1.f}, {-314.f, -150.f}, {84.f, 60.f},
           [v = nr::Handle<VehicleMenu>(vm)] {
               if (VehicleMenu* p = v.get()) p->ChangeControls();
           });
    holdButton(e, I.gp[2], "Boost", "NOS", {1.f, 0.f}, {-85.f, 235.f}, {130.f, 130.f}, C::Boost,
               touch, "");
    auto* shown = hud->addComponent<TouchButtonsShown>();
    shown->vm = vm;
    shown->controlButtons = I.controlButtons;
    shown->controlTilt = I.controlTilt;
    for (const char* path : {"gp_2/ChangeControls", "gp_3/Boost"})
        shown->touchOnly.emplace_back(hud->findChild(path));
    shown->hints = hud->findChild("keyHints");
    shown->raise(mapObj, 150.f);
    for (const char* name : {"speedText", "speedUnit", "gearText", "boostMeter"})
        shown->raise(hud->findChild(name), 290.f);
    outlineHudTexts(hud);
}

void buildDialogs(Engine& e, Interface& I, const GameContent& content,
                  GamePlayScript_Handler* gph) {
    const GameInfo& game = content.game;
    using G = GamePlayScript_Handler;

    I.objective = dialog(e, I.canvas, "ObjectiveDialog", "OBJECTIVE");
    ui::textElement(e, I.objective, "objectiveText", {0.5f, 0.5f}, {0.f, 40.f}, {560.f, 160.f},
                    game.text("objective", "Finish in the top two to win the race."), 28.f);
    // Filled by the controller from the player's catch-up setting.
    gph->catchUpText = ui::textElement(e, I.objective, "catchUpText", {0.5f, 0.5f}, {0.f, -75.f},
                                       {560.f, 34.f}, "CATCH-UP: STANDARD", 22.f);
    button(e, I.objective, "StartTheGame", "START", {0.5f, 0.5f}, {0.f, -140.f}, {240.f, 70.f},
           call(gph, &G::StartTheGame));

    I.nosOffer = dialog(e, I.canvas, "watchVideoForNOSDialog", "NEED MORE NOS?");
    ui::textElement(e, I.nosOffer, "offerText", {0.5f, 0.5f}, {0.f, 40.f}, {560.f, 160.f},
                    game.text("nosOffer", "Watch a short video for 3 extra NOS bottles?"), 28.f);
    button(e, I.nosOffer, "WatchVideoForNOS", "WATCH", {0.5f, 0.5f}, {-140.f, -140.f},
           {240.f, 70.f}, call(gph, &G::WatchVideoForNOS));
    button(e, I.nosOffer, "StartTheGame", "NO THANKS", {0.5f, 0.5f}, {140.f, -140.f}, {240.f, 70.f},
           call(gph, &G::StartTheGame));

    I.pause = dialog(e, I.canvas, "pause_dailoug", game.text("paused", "PAUSED"));
    button(e, I.pause, "resume_game_play", "RESUME", {0.5f, 0.5f}, {0.f, 40.f}, {280.f, 70.f},
           call(gph, &G::resume_game_play));
    button(e, I.pause, "restart_game_play", "RESTART", {0.5f, 0.5f}, {0.f, -50.f}, {280.f, 70.f},
           call(gph, &G::restart_game_play));
    button(e, I.pause, "home", "HOME", {0.5f, 0.5f}, {0.f, -140.f}, {280.f, 70.f},
           call(gph, &G::home));

    // The complete dialog: heading, three star slots, the coins of the race
    // and the balance, the results, the buttons; a taller frame than the
    // other dialogs so nothing covers the results list.
    I.complete = dialog(e, I.canvas, "level_complete", "");
    const glm::vec2 frame{720.f, 560.f};
    if (Object* p = I.complete->findChild("Panel"))
        p->component<nr::RectTransform>()->sizeDelta = frame;
    I.heading = ui::textElement(e, I.complete, "raceCompleteHeadingText", {0.5f, 0.5f},
                                {0.f, 230.f}, {360.f, 60.f}, "", 44.f);
    auto* stars = I.complete->addComponent<starFxController>();
    stars->delay = 0.5f;
    for (int k = 0; k < 3; ++k)  // the empty slots the earned stars fill
        ui::imageElement(e, I.complete, "StarSlot_" + std::to_string(k + 1), {0.5f, 0.5f},
                         {float(k - 1) * 76.f, 168.f}, {64.f, 64.f}, "star_empty");
    for (int k = 0; k < 3; ++k) {
        auto* star = ui::imageElement(e, I.complete, "Star_" + std::to_string(k + 1), {0.5f, 0.5f},
                                      {float(k - 1) * 76.f, 168.f}, {64.f, 64.f}, "star");
        star->object().setActive(false);
        stars->starFX.push_back(&star->object());
    }
    ui::imageElement(e, I.complete, "coinIcon", {0.5f, 0.5f}, {-150.f, 112.f}, {30.f, 30.f},
                     "coin");
    gph->coinsEarnedText =
        ui::textElement(e, I.complete, "coinsEarnedText", {0.5f, 0.5f}, {-125.f, 112.f},
                        {140.f, 36.f}, "+0", 28.f, nr::TextAlignment::MiddleLeft, {0.f, 0.5f});
    gph->coinBalanceText =
        ui::textElement(e, I.complete, "coinBalanceText", {0.5f, 0.5f}, {30.f, 112.f},
                        {240.f, 36.f}, "", 24.f, nr::TextAlignment::MiddleLeft, {0.f, 0.5f});
    Object* table =
        ui::element(e, I.complete, "Standings", {0.5f, 0.5f}, {0.f, -27.f}, {560.f, 200.f});
    for (int r = 0; r < kStandingRows; ++r) {
        Object* row = ui::element(e, table, "Row_" + std::to_string(r + 1), {0.5f, 1.f},
                                  {0.f, -12.f - 24.f * float(r)}, {560.f, 24.f});
        ui::textElement(e, row, "positionText", {0.f, 0.5f}, {30.f, 0.f}, {50.f, 24.f}, "", 20.f);
        ui::textElement(e, row, "nameText", {0.f, 0.5f}, {200.f, 0.f}, {260.f, 24.f}, "", 20.f,
                        nr::TextAlignment::MiddleLeft);
        ui::textElement(e, row, "timeText", {1.f, 0.5f}, {-110.f, 0.f}, {140.f, 24.f}, "", 20.f);
        Object* best = ui::element(e, row, "bestTime", {1.f, 0.5f}, {-20.f, 0.f}, {24.f, 24.f});
        best->addComponent<nr::Image>("best_time");
        best->setActive(false);
    }
    button(e, I.complete, "home", "HOME", {0.5f, 0.5f}, {-200.f, -215.f}, {170.f, 64.f},
           call(gph, &G::home));
    button(e, I.complete, "restart_game_play", "RETRY", {0.5f, 0.5f}, {0.f, -215.f}, {170.f, 64.f},
           call(gph, &G::restart_game_play));
    button(e, I.complete, "next_button_pressed", "NEXT", {0.5f, 0.5f}, {200.f, -215.f},
           {170.f, 64.f}, call(gph, &G::next_button_pressed));
    // Rating the game from the results: the rate dialog comes back here
    // through not_now_rate. Its corner of the frame, inside it.
    button(e, I.complete, "ShowRateUs", "RATE US", {0.5f, 0.5f},
           {frame.x / 2.f - 90.f, frame.y / 2.f - 42.f}, {150.f, 48.f}, [g = nr::Handle<G>(gph)] {
               G* p = g.get();
               if (!p) return;
               clickSound();
               if (p->level_complete) p->level_complete->setActive(false);
               if (p->rate_us_dialoug) p->rate_us_dialoug->setActive(true);
           });
    watchReplayButton(e, I.complete, {-frame.x / 2.f + 113.f, frame.y / 2.f - 42.f}, {196.f, 48.f});

    I.fail = dialog(e, I.canvas, "level_fail", game.text("levelFailed", "LEVEL FAILED"));
    gph->failReasonText = ui::textElement(e, I.fail, "failReasonText", {0.5f, 0.5f}, {0.f, 50.f},
                                          {560.f, 70.f}, "", 44.f);
    gph->failReasonText->setColor({1.f, 0.35f, 0.25f, 1.f});
    button(e, I.fail, "restart_game_play", "RETRY", {0.5f, 0.5f}, {-130.f, -100.f}, {220.f, 70.f},
           call(gph, &G::restart_game_play));
    button(e, I.fail, "home", "HOME", {0.5f, 0.5f}, {130.f, -100.f}, {220.f, 70.f},
           call(gph, &G::home));
    watchReplayButton(e, I.fail, {0.f, -172.f}, {280.f, 48.f});

    I.rateUs = dialog(e, I.canvas, "rate_us_dialoug", "RATE US");
    ui::textElement(e, I.rateUs, "rateText", {0.5f, 0.5f}, {0.f, 40.f}, {560.f, 140.f},
                    game.text("rateUs", "Enjoying the game? Rate us!"), 28.f);
    button(e, I.rateUs, "rateUSButton", "RATE", {0.5f, 0.5f}, {-130.f, -120.f}, {220.f, 70.f},
           call(gph, &G::rateUSButton));
    button(e, I.rateUs, "not_now_rate", "NOT NOW", {0.5f, 0.5f}, {130.f, -120.f}, {220.f, 70.f},
           call(gph, &G::not_now_rate));

    if (Object* hud = I.canvas->findChild("HUD")) {
        auto* under = hud->addComponent<WarningsUnderDialogs>();
        for (const char* w : {"wrongWayObject", "stuntObject", "splitText"})
            under->warnings.emplace_back(hud->findChild(w));
        for (Object* d : {I.pause, I.complete, I.fail, I.rateUs}) under->dialogs.emplace_back(d);
    }
}

// The results table's handler stays active (and registered) for the whole race,
// so every finish refills it; its rows sit in the complete dialog.
void buildStandings(Engine& e, Interface& I) {
    Object* board = e.createObject("StandingsBoard", I.canvas);
    auto* handler = board->addComponent<StandingHandler>();
    Object* table = I.complete->findChild("Standings");
    for (int r = 0; r < kStandingRows; ++r) {
        Object* row = table->findChild("Row_" + std::to_string(r + 1));
        Standing s;
        s.positionText = row->findChild("positionText")->component<nr::Text>();
        s.nameText = row->findChild("nameText")->component<nr::Text>();
        s.timeText = row->findChild("timeText")->component<nr::Text>();
        s.bestTime = row->findChild("bestTime");
        handler->standings.push_back(std::move(s));
    }
}

}  // namespace nitro::scenes::race_parts
