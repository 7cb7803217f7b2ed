/*
 * The replay viewer's controls and screen meet in one shared state, the ReplayViewerLink. Keys,
 * pad and on-screen buttons call the same operations on it, which mostly just leave a setting or a
 * request there, such as a time to seek to or the wish to leave. Every frame the screen component
 * reads the keys first and then copies the link into the widgets, so a key press shows in the same
 * frame. The scene builder creates the widgets and hands the screen the ones that change.
 */
#include "scenes/replay_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gameplay/sound_manager.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/input/input.h"
#include "platform/services/camera.h"
#include "platform/ui/builder.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_transform.h"

namespace nitro::scenes {

namespace ui = nr::ui;

// ---- the link ----

void ReplayViewerLink::togglePause() {
    // At the end, play starts the replay again.
    if (paused && ended) seekTo = 0.0;
    paused = !paused;
}

void ReplayViewerLink::faster() {
    // Stops at the fastest speed, where cycleSpeed() wraps round to the first: its single button
    // could not get back otherwise.
    speedIndex = std::min(speedIndex + 1, kReplaySpeedCount - 1);
}

void ReplayViewerLink::slower() {
    speedIndex = std::max(speedIndex - 1, 0);
}

void ReplayViewerLink::cycleSpeed() {
    speedIndex = (speedIndex + 1) % kReplaySpeedCount;
}

void ReplayViewerLink::restart() {
    seekTo = 0.0;
}

void ReplayViewerLink::skip(double seconds) {
    // Starts from a seek still waiting, so quick presses add up: at 30 s, two skips of 10 s ask
    // for 50 s, not 40 s twice.
    const double from = seekTo.value_or(timeS);
    double to = std::max(0.0, from + seconds);
    // A length of zero sets no upper limit; the lower limit of zero holds regardless.
    if (lengthS > 0.0) to = std::min(to, lengthS);
    seekTo = to;
}

void ReplayViewerLink::nextCamera() {
    // The enum value doubles as the array index, so kReplayCameras must list the modes in the
    // order of their values. A mode out of order would make the cycle skip or repeat.
    camera = kReplayCameras[(int(camera) + 1) % int(std::size(kReplayCameras))];
}

void ReplayViewerLink::nextCar(int step) {
    // Counting at least one car avoids a modulo by zero. Adding n before the second modulo lets a
    // step back from car 0 of 4 land on car 3.
    const int n = std::max(carCount, 1);
    followCar = ((followCar + step) % n + n) % n;
}

void ReplayViewerLink::exportVideo(nr::Engine& e) {
    requestVideoExport(e, recordingPath);
}

// nowS has to come from realtimeSinceStartup(), the clock refresh() compares the end time with. A
// new notice replaces the one showing.
void ReplayViewerLink::say(std::string text, double nowS, double forS) {
    notice = std::move(text);
    noticeUntilS = nowS + forS;
}

// Created on first use, so callers need no null check and may ask in any order.
ReplayViewerLink& replayViewerLink(nr::Engine& e) {
    if (auto* l = e.system<ReplayViewerLink>()) return *l;
    return e.addSystem<ReplayViewerLink>();
}

std::string replayClock(double seconds) {
    // NaN, infinite and negative times read 0:00.0; converting the first two to long would be
    // undefined.
    if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
    // Tenths are cut, not rounded. The small addition makes up for binary error: ten steps of 0.1
    // sum to just under 1.0 and would otherwise read 0.9.
    const long tenths = long(std::floor(seconds * 10.0 + 1e-6));
    char buf[32];
    // 83.47 s is 834 tenths: 834 / 600 = 1 minute, 83 % 60 = 23 seconds and 4 tenths, so 1:23.4.
    std::snprintf(buf, sizeof buf, "%ld:%02ld.%ld", tenths / 600, (tenths / 10) % 60, tenths % 10);
    return buf;
}

namespace {

constexpr glm::vec4 kDim{0.78f, 0.82f, 0.9f, 1.f};
constexpr glm::vec4 kHighlight{0x27 / 255.f, 0xe3 / 255.f, 1.f, 1.f};

std::string speedText(double s) {
    if (s == 0.25) return "0.25\xc3\x97";
    if (s == 0.5) return "0.5\xc3\x97";
    char buf[16];
    // %g drops trailing zeros, so 2.0 reads 2; the two bytes after it are the multiplication sign
    // in UTF-8.
    std::snprintf(buf, sizeof buf, "%g\xc3\x97", s);
    return buf;
}

// Only ASCII letters change, so the bytes of a multi-byte UTF-8 character pass through whole.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// The screen's widgets, kept current from the link; the keys and the pad.
class ReplayViewerScreen : public nr::Component {
  public:
    nr::Handle<nr::Text> board, timer, title, following, cameraText, timeLine, notice, hint;
    nr::Handle<nr::Text> pauseLabel, speedLabel, cameraLabel;
    nr::Handle<nr::Image> progress;
    nr::Handle<nr::Object> controls, carButtons;

    void update() override {
        ReplayViewerLink& l = replayViewerLink(engine());
        // Keys are ignored during an export, but the widgets still follow the link.
        if (!l.exporting) readKeys(l);
        refresh(l);
    }

  private:
    void readKeys(ReplayViewerLink& l) {
        nr::Input* in = engine().system<nr::Input>();
        if (!in) return;
        // True once for a whole group, so a key and its pad button pressed in the same frame act
        // as one press.
        auto down = [in](std::initializer_list<const char*> keys) {
            for (const char* k : keys)
                if (in->keyDown(k)) return true;
            return false;
        };
        if (down({"Space", "GamepadA"})) l.togglePause();
        if (down({"Left", "GamepadDpadLeft"})) l.skip(-kReplaySkipS);
        if (down({"Right", "GamepadDpadRight"})) l.skip(kReplaySkipS);
        if (down({"Up", "GamepadDpadUp"})) l.faster();
        if (down({"Down", "GamepadDpadDown"})) l.slower();
        if (down({"C", "GamepadY"})) l.nextCamera();
        if (down({"Tab", "RightBracket", "GamepadRightShoulder"})) l.nextCar(1);
        if (down({"LeftBracket", "GamepadLeftShoulder"})) l.nextCar(-1);
        if (down({"R", "GamepadX"})) l.restart();
        // Only raises a flag; the scene is not torn down in the middle of its own update.
        if (down({"Escape", "GamepadB", "GamepadBack"})) l.leave = true;
    }

    void refresh(ReplayViewerLink& l) {
        // Skips widgets that are not there and texts that have not changed, so calling it every
        // frame costs little.
        auto set = [](const nr::Handle<nr::Text>& t, const std::string& s) {
            if (t && t->text() != s) t->setText(s);
        };
        set(board, l.board);
        set(timer, l.timer);
        set(title, l.title);
        set(following, l.carName.empty() ? "" : l.carName);
        set(cameraText, upper(replayCameraName(l.camera)) + " CAMERA");
        // One state at most follows the times, the most pressing first: a replay paused at double
        // speed says only PAUSED, and normal speed adds nothing.
        std::string line = replayClock(l.timeS) + " / " + replayClock(l.lengthS);
        if (l.seeking)
            line += "   SEEKING";
        else if (l.ended)
            line += "   END";
        else if (l.paused)
            line += "   PAUSED";
        else if (l.speedIndex != kNormalSpeedIndex)
            line += "   " + speedText(l.speed());
        set(timeLine, line);
        // An expired notice stays in the link and is merely no longer shown.
        const bool showNotice = !l.notice.empty() && time().realtimeSinceStartup() < l.noticeUntilS;
        set(notice, showNotice ? l.notice : "");
        set(pauseLabel, l.paused || l.ended ? "PLAY" : "PAUSE");
        set(speedLabel, speedText(l.speed()));
        set(cameraLabel, upper(replayCameraName(l.camera)));
        // 30 s of 120 s fills a quarter. A length of zero leaves the bar empty instead of dividing
        // by it, and a time past the end stops at full.
        if (nr::Image* p = progress.get())
            p->setFillAmount(l.lengthS > 0.0 ? float(std::clamp(l.timeS / l.lengthS, 0.0, 1.0))
                                             : 0.f);
        // Equal values mean the wrong state, shown while exporting or hidden while not, so
        // setActive() runs only on a change.
        if (controls && controls->activeSelf() == l.exporting) controls->setActive(!l.exporting);
        if (carButtons) {
            // With a single car there is nothing to switch to. These buttons are children of the
            // controls and vanish with them during an export as well.
            const bool several = l.carCount > 1;
            if (carButtons->activeSelf() != several) carButtons->setActive(several);
        }
    }
};

// A button named after the operation it calls, with a caption.
nr::Text* button(nr::Engine& e, nr::Object* parent, const std::string& name,
                 const std::string& caption, glm::vec2 anchor, glm::vec2 pos, glm::vec2 size,
                 std::function<void(ReplayViewerLink&)> op) {
    // The click handler keeps this pointer, so the engine must outlive the button. The link is
    // looked up at each click, not held.
    nr::Engine* engine = &e;
    // The click sounds on this engine's own sound manager (the game's, when
    // the viewer opened from the menu), never on the replay's.
    nr::Handle<SoundManager_Script> sound = SoundManager_Script::_instance;
    if (sound && &sound->engine() != &e) sound = {};
    nr::Button* b =
        ui::buttonElement(e, parent, name, anchor, pos, size, "button", [engine, op, sound] {
            if (SoundManager_Script* s = sound.get()) s->buttonClickSound();
            op(replayViewerLink(*engine));
        });
    // The label goes back to the caller, which can keep it and change the caption later.
    return ui::textElement(e, &b->object(), "Label", {0.5f, 0.5f}, {0.f, 0.f}, size, caption, 22.f);
}

// Every text of the viewer reads over any world: a dark outline.
void outlined(nr::Text* t, float width = 1.5f) {
    t->outlineColor = {0.f, 0.f, 0.f, 0.85f};
    t->outlineWidth = width;
}

}  // namespace

void registerReplayViewerScene(nr::Engine& engine) {
    engine.registerScene(kReplayViewerSceneIndex, [](nr::Engine& e) { buildReplayViewerScene(e); });
}

void buildReplayViewerScene(nr::Engine& e) {
    // Makes sure the link exists as soon as the scene does, before any key or button needs it.
    replayViewerLink(e);
    nr::Object* canvasObj = e.createObject("Canvas");
    // 720 units high on every screen, as the race's HUD.
    canvasObj->addComponent<nr::Canvas>()->matchWidthOrHeight = 1.f;
    canvasObj->addComponent<nr::RectTransform>()->stretchToParent();
    // Its handles are filled in as the widgets are made below; whatever update() changes has to be
    // assigned here.
    auto* screen = canvasObj->addComponent<ReplayViewerScreen>();

    // ---- what the race shows: the board top left, the timer top centre ----
    screen->board =
        ui::textElement(e, canvasObj, "positionText", {0.f, 1.f}, {20.f, -20.f}, {260.f, 260.f}, "",
                        26.f, nr::TextAlignment::UpperLeft, {0.f, 1.f});
    screen->board->setEmphasis(kHighlight, 32.f);
    screen->timer =
        ui::textElement(e, canvasObj, "timerText", {0.5f, 1.f}, {0.f, -20.f}, {220.f, 56.f}, "",
                        40.f, nr::TextAlignment::UpperCenter, {0.5f, 1.f});
    screen->title = ui::textElement(e, canvasObj, "title", {0.5f, 1.f}, {0.f, -70.f}, {420.f, 30.f},
                                    "", 20.f, nr::TextAlignment::UpperCenter, {0.5f, 1.f});
    screen->title->setColor(kDim);

    // ---- the car followed and the camera, top right ----
    nr::Object* who = ui::element(e, canvasObj, "following", {1.f, 1.f}, {-20.f, -20.f},
                                  {330.f, 96.f}, {1.f, 1.f});
    who->addComponent<nr::Image>("panel")->setColor({0.03f, 0.04f, 0.07f, 0.55f});
    ui::textElement(e, who, "replayLabel", {0.5f, 1.f}, {0.f, -8.f}, {300.f, 22.f}, "REPLAY", 18.f,
                    nr::TextAlignment::UpperCenter, {0.5f, 1.f})
        ->setColor(kHighlight);
    screen->following =
        ui::textElement(e, who, "carName", {0.5f, 0.5f}, {0.f, -2.f}, {210.f, 30.f}, "", 24.f);
    screen->cameraText =
        ui::textElement(e, who, "cameraName", {0.5f, 0.f}, {0.f, 8.f}, {300.f, 20.f}, "", 16.f,
                        nr::TextAlignment::LowerCenter, {0.5f, 0.f});
    screen->cameraText->setColor(kDim);

    // ---- the controls ----
    nr::Object* controls = ui::fullScreen(e, canvasObj, "Controls");
    screen->controls = controls;
    // Lies exactly over the panel of the car's name but belongs to the controls, so the arrows can
    // go while the panel stays. The 210-wide name leaves 60 units on each side, enough for a
    // 48-wide button.
    nr::Object* cars =
        ui::element(e, controls, "cars", {1.f, 1.f}, {-20.f, -20.f}, {330.f, 96.f}, {1.f, 1.f});
    screen->carButtons = cars;
    button(e, cars, "previousCar", "<", {0.f, 0.5f}, {32.f, -2.f}, {48.f, 48.f},
           [](ReplayViewerLink& l) { l.nextCar(-1); });
    button(e, cars, "nextCar", ">", {1.f, 0.5f}, {-32.f, -2.f}, {48.f, 48.f},
           [](ReplayViewerLink& l) { l.nextCar(1); });
    nr::Engine* engine = &e;
    // Positions are centres: -115 with half of 190 puts the right edge at -20, in line with the
    // panel above. LEAVE ends at -220, 10 units short of this button's left edge at -210.
    button(e, controls, "exportVideo", "EXPORT VIDEO", {1.f, 1.f}, {-115.f, -140.f}, {190.f, 48.f},
           [engine](ReplayViewerLink& l) { l.exportVideo(*engine); });
    button(e, controls, "leave", "LEAVE", {1.f, 1.f}, {-275.f, -140.f}, {110.f, 48.f},
           [](ReplayViewerLink& l) { l.leave = true; });

    // The progress bar and the time over the buttons, along the bottom right
    // of the race's minimap (bottom left, 240 units wide).
    constexpr float kLeft = 250.f, kRight = 20.f;
    nr::Object* bar = ui::element(e, controls, "progress", {0.f, 0.f}, {0.f, 104.f}, {0.f, 14.f});
    if (auto* r = bar->component<nr::RectTransform>()) {
        // The anchors now span the full width, so the size is relative to it: 270 units less, with
        // the centre moved 115 to the right. On a 1280-wide canvas the bar runs from 250 to 1260.
        r->anchorMax = {1.f, 0.f};
        r->sizeDelta = {-(kLeft + kRight), 14.f};
        r->anchoredPosition = {(kLeft - kRight) * 0.5f, 104.f};
    }
    bar->addComponent<nr::Image>("bar_back")->setColor({0.f, 0.f, 0.f, 0.55f});
    nr::Object* fill = ui::fullScreen(e, bar, "progressFill");
    screen->progress = fill->addComponent<nr::Image>("bar_fill");
    screen->progress->setColor(kHighlight);
    // A filled image shows only a share of itself, so progress needs no resizing; refresh() sets
    // the share.
    screen->progress->type = nr::ImageType::Filled;
    screen->progress->fillMethod = nr::FillMethod::Horizontal;
    screen->progress->setFillAmount(0.f);
    screen->timeLine =
        ui::textElement(e, controls, "timeLine", {0.f, 0.f}, {kLeft, 118.f}, {600.f, 28.f}, "",
                        22.f, nr::TextAlignment::LowerLeft, {0.f, 0.f});

    // The buttons, from the minimap's edge: restart, skips, play, speed; the
    // camera at the right.
    constexpr float y = 52.f;
    const glm::vec2 wide{110.f, 52.f}, narrow{82.f, 52.f};
    float x = kLeft;
    // Gives the centre of the next button and moves x past it plus a gap of 8, so the order of the
    // calls is the order on screen. The first, 110 wide, is centred at 305; the next starts at
    // 368.
    auto next = [&x](glm::vec2 size) {
        const float at = x + size.x * 0.5f;
        x += size.x + 8.f;
        return glm::vec2(at, y);
    };
    button(e, controls, "restart", "RESTART", {0.f, 0.f}, next(wide), wide,
           [](ReplayViewerLink& l) { l.restart(); });
    // The caption is split because a hex escape takes in every hex digit after it: joined up, the
    // 10 would become part of the minus sign's last byte.
    button(e, controls, "skip(-10)",
           "\xe2\x88\x92"
           "10 S",
           {0.f, 0.f}, next(narrow), narrow, [](ReplayViewerLink& l) { l.skip(-kReplaySkipS); });
    // The caption here is only a start value; refresh() rewrites it from the link, as it does for
    // the speed and camera labels.
    screen->pauseLabel = button(e, controls, "togglePause", "PAUSE", {0.f, 0.f}, next(wide), wide,
                                [](ReplayViewerLink& l) { l.togglePause(); });
    button(e, controls, "skip(10)", "+10 S", {0.f, 0.f}, next(narrow), narrow,
           [](ReplayViewerLink& l) { l.skip(kReplaySkipS); });
    screen->speedLabel = button(e, controls, "cycleSpeed", "1\xc3\x97", {0.f, 0.f}, next(narrow),
                                narrow, [](ReplayViewerLink& l) { l.cycleSpeed(); });
    // Anchored to the right edge: 95 less half of 150 leaves the same 20-unit margin as the
    // progress bar.
    screen->cameraLabel = button(e, controls, "nextCamera", "CHASE", {1.f, 0.f}, {-95.f, y},
                                 {150.f, 52.f}, [](ReplayViewerLink& l) { l.nextCamera(); });
    screen->hint = ui::textElement(
        e, controls, "keys", {0.f, 0.f}, {kLeft, 12.f}, {700.f, 20.f},
        "Space pause   \xe2\x86\x90 \xe2\x86\x92 skip   \xe2\x86\x91 \xe2\x86\x93 speed   C camera"
        "   Tab car   R restart   Esc leave",
        15.f, nr::TextAlignment::MiddleLeft, {0.f, 0.5f});
    screen->hint->setColor(kDim);
    // Placed on the canvas so that messages can still be read while the controls are hidden for an
    // export.
    screen->notice = ui::textElement(e, canvasObj, "notice", {0.5f, 0.5f}, {0.f, 120.f},
                                     {900.f, 40.f}, "", 26.f);
    // These texts lie straight over the world; the car and camera names have a dark panel behind
    // them instead.
    for (nr::Text* t : {screen->board.get(), screen->timer.get(), screen->title.get(),
                        screen->timeLine.get(), screen->hint.get(), screen->notice.get()})
        outlined(t);
}

}  // namespace nitro::scenes
