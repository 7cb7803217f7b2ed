// The menu scene's controller: load sequence, panels, levels, settings, the
// start of the race, and the garage (browse, buy, paint, camera orbit).
#include "main_menu.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <string>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "frontend/color_encoding.h"
#include "frontend/link_opener.h"
#include "gameplay/sound_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/input/bindings.h"
#include "platform/input/input.h"
#include "platform/input/keys.h"
#include "platform/save/save_store.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/traced_panel.h"
#include "vehicle/input_adapters.h"

namespace nitro {

namespace {

// Seconds per physics step, which is 50 steps a second.
constexpr float kNormalPhysicsStep = 0.02f;
constexpr const char* kFadeOutParameter = "FadeOut";
constexpr int kMenuInterstitial = 1;   // placement of the panel switches
constexpr int kStartInterstitial = 5;  // placement of the race start
const glm::vec4 kWhite{1.f};
// An open level reads as playable, not as a dimmed copy of a locked one.
const glm::vec4 kOpenLevelColor{0.22f, 0.42f, 0.66f, 1.f};
const glm::vec4 kChosenQuality{0.95f, 0.55f, 0.1f, 1.f};
const glm::vec4 kOtherQuality{0.32f, 0.3f, 0.3f, 1.f};
const glm::vec4 kLockedLevelColor{1.f, 0.5f, 0.5f, 1.f};
// The alpha equals kSmokeAlpha, so unpainted and painted smoke are equally transparent.
const glm::vec4 kDefaultSmoke{0.8f, 0.8f, 0.8f, 0.2f};
const glm::vec4 kResetMaterialColor{0.7f, 0.7f, 0.7f, 1.f};
constexpr float kSmokeAlpha = 0.2f;

// t is clamped because callers pass multiples of the frame time: on a long frame 3 * dt can exceed
// 1, and the result then lands on b instead of overshooting it.
float lerp01(float a, float b, float t) {
    return a + (b - a) * std::clamp(t, 0.f, 1.f);
}

float moveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}

// Handles that test false are skipped, so a scene may leave out a widget without every caller
// having to check for it.
void setShown(const nr::Handle<nr::Object>& h, bool on) {
    if (h) h->setActive(on);
}

template <class T>
void setShown(const nr::Handle<T>& h, bool on) {
    if (h) h->object().setActive(on);
}

template <class T>
bool shown(const nr::Handle<T>& h) {
    // Asks for the object's own flag, unlike eraseQuestionKeys, which asks for activeInHierarchy.
    return h && h->object().activeSelf();
}

// Open levels as saved progress holds them: at least the first, at most one
// past the last (the count after winning the last level).
int readUnlockedLevels(const nr::SaveStore& p, int levelCount) {
    // With 10 levels the accepted range is 1 to 11. The std::max keeps the upper bound from
    // dropping below the lower one.
    return p.getIntIn(keys::CurrentLevelUnlocked, defaults::CurrentLevelUnlocked, 1,
                      std::max(1, levelCount + 1));
}

// A level's best time. Only times under the 599-second mark are ever stored;
// a negative, larger, NaN or infinite one reads as never finished.
float readBestTime(const nr::SaveStore& p, int levelNumber) {
    return p.getFloatIn(keys::BestTime(levelNumber), defaults::BestTime, 0.f, defaults::BestTime,
                        defaults::BestTime);
}

// A stored colour; one that does not decode is logged and reads as absent (0).
glm::vec4 readStoredColor(const nr::SaveStore& p, const std::string& key, const char* instead) {
    const std::string stored = p.getString(key);
    const glm::vec4 c = decodeColor(stored);
    // decodeColor reports failure as the zero vector, so a stored (0, 0, 0, 0) counts as absent as
    // well. Empty text is the normal state of a car never painted and is not logged.
    if (!stored.empty() && c == glm::vec4(0.f))
        nr::logWarn("saved progress: \"" + key + "\" holds \"" + stored.substr(0, 40) +
                    "\", not a colour; using " + instead);
    return c;
}

}  // namespace

// ---- the fade -----------------------------------------------------------------

bool FadeAnimator::parameter(const std::string& name) const {
    // A parameter that was never set reads as false, and find avoids adding an entry for it.
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

// Moves alpha towards 1 while the fade-out parameter is set and back towards 0 otherwise. It uses
// unscaled time, so a changed time scale does not alter the fade. With fadeSeconds at 0.5 a 0.05 s
// frame moves alpha by 0.1; a fadeSeconds of 0 or less finishes in one frame.
void FadeAnimator::update() {
    const float target = parameter(kFadeOutParameter) ? 1.f : 0.f;
    const float step = fadeSeconds > 0.f ? time().unscaledDeltaTime() / fadeSeconds : 1.f;
    alpha_ = moveTowards(alpha_, target, step);
    if (auto* img = component<nr::Image>()) {
        // The colour is read back first so that only its alpha changes and the image keeps its
        // tint.
        glm::vec4 c = img->color();
        c.a = alpha_;
        img->setColor(c);
    }
}

// ---- read-outs ----------------------------------------------------------------

std::string MainMenu::bestTimeLabel(float seconds) {
    if (!(seconds > 0.f)) seconds = 0.f;  // also NaN
    // Past 9999:59.99 the cast below would overflow (a hand-edited save).
    seconds = std::min(seconds, 9999.f * 60.f + 59.99f);
    // Hundredths of a second, cut off rather than rounded. 83.5 s gives n = 8350, so 1 minute, 23
    // seconds and 50 hundredths: "BEST : 01:23.50".
    const long n = static_cast<long>(seconds * 100.f);
    const long minutes = n / 6000;
    const long secs = (n % 6000) / 100;
    const long hundredths = n % 100;
    char buf[64];
    std::snprintf(buf, sizeof buf, "BEST : %02ld:%02ld.%02ld", minutes, secs, hundredths);
    return buf;
}

std::string MainMenu::levelBestLabel(float stored) {
    // The test is negated so that NaN also gets the blank label. 599 itself means no time yet,
    // while 598.5 shows as 09:58.50.
    if (!(stored < defaults::BestTime)) return "BEST : --:--.--";
    return bestTimeLabel(stored);
}

// Appends the developer name as the id parameter, percent-encoded. Without a name the page is
// returned unchanged, and without a page the result is empty, which is the case
// MainMenu::MoreGames checks for first.
std::string moreGamesAddress(const MenuLinks& l) {
    if (l.publisherPage.empty() || l.developerName.empty()) return l.publisherPage;
    std::string id;
    static const char* const hex = "0123456789ABCDEF";
    // The bytes are taken as unsigned: a negative char would be undefined behaviour in
    // std::isalnum and a negative index into hex.
    for (unsigned char c : l.developerName) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            id += char(c);
        } else {
            id += '%';
            // High half first, then the low half: a space, 0x20, becomes %20. A multi-byte UTF-8
            // character is escaped byte by byte.
            id += hex[c >> 4];
            id += hex[c & 15];
        }
    }
    // A page address that already carries a query gets the id as a further parameter.
    const char join = l.publisherPage.find('?') == std::string::npos ? '?' : '&';
    return l.publisherPage + join + "id=" + id;
}

// Builds the rows from saved progress alone, without a MainMenu object. Rows count from 0 but
// numbers and keys from 1, so with 3 levels unlocked rows 0 to 2, levels 1 to 3, are open.
std::vector<LevelListRow> menuLevelList(const nr::SaveStore& store, int levelCount) {
    std::vector<LevelListRow> rows;
    const int unlocked = readUnlockedLevels(store, levelCount);
    for (int i = 0; i < levelCount; ++i) {
        LevelListRow row;
        row.number = i + 1;
        row.open = i < unlocked;
        row.stars = store.getIntIn(keys::LevelStar(i + 1), defaults::LevelStar, 0, 3);
        row.bestTime = MainMenu::levelBestLabel(readBestTime(store, i + 1));
        rows.push_back(row);
    }
    return rows;
}

// Each threshold belongs to the higher step: 2047 MB gives 1, 2048 MB gives 2, and 4096 MB or more
// gives 4.
int MainMenu::qualityForMemory(int memoryMb) {
    if (memoryMb < 2048) return 1;
    if (memoryMb < 3072) return 2;
    if (memoryMb < 4096) return 3;
    return 4;
}

void MainMenu::clickSound() {
    if (auto* sm = SoundManager_Script::_instance.get()) sm->buttonClickSound();
}

// ---- the load sequence --------------------------------------------------------

void MainMenu::awake() {
    // Restores the whole menu from saved progress, and the order counts. Locks are cleared before
    // currentLevel paints the level list, the starting balance is set and car 0 is made owned
    // before restoreVehicles reads them, and the panel left by a Next press is chosen after the
    // cars are in place.
    nr::Engine& e = engine();
    nr::SaveStore& p = prefs(e);
    // A camera the scene assigned is kept; otherwise the first one found serves.
    if (!menuCamera)
        if (auto* cam = e.findFirst<nr::Camera>()) menuCamera = cam;

    // Takes down the big banner that the loading screen and StartGame put up.
    if (nr::AdService* ad = ads(e)) ad->hideBigBanner();

    // The memory-based quality is a first guess: only when the player has
    // none stored, so a choice made in the settings survives later visits.
    // Anything but 0 (not chosen) to 4 reads as not chosen.
    if (p.getIntIn(keys::QualitySettings, defaults::QualitySettings, 0, defaults::HighestQuality,
                   0) == 0)
        QualitySetting(qualityForMemory(e.memoryMb()));

    // Pause, time scale and physics step belong to the engine rather than to this scene, so
    // whatever the scene before left in them has to be undone here.
    nr::AudioListener::setPause(engine(), false);
    e.time().setTimeScale(1.f);
    e.time().setFixedDeltaTime(kNormalPhysicsStep);

    // An instance that is already set is kept; the search runs only when there is none.
    if (!SoundManager_Script::_instance)
        if (auto* found = e.findFirst<SoundManager_Script>(true))
            SoundManager_Script::_instance = found;
    if (auto* sm = SoundManager_Script::_instance.get()) sm->playMusic_Sound(sm->mmSound, 1.f);

    // The key is stored inverted, 1 meaning off, so the toggle is on for 0 and for an absent key.
    if (menuGUI.vibrateToggle)
        menuGUI.vibrateToggle->setIsOn(p.getInt(keys::VibrationActive, 0) == 0);

    // Stands until restoreVehicles runs, which replaces it with the stored balance or, when that
    // is 0, saves this amount as the new balance.
    gameScore = defaults::FirstRunBalance;
    CurrentPanel(int(Panels::MainMenu));

    // Read again because the memory-based guess above may just have been stored. The value is
    // applied without storing, since it comes from the store or, for 0, is written right below.
    const int quality = p.getIntIn(keys::QualitySettings, defaults::QualitySettings, 0,
                                   defaults::HighestQuality, 0);
    if (quality == 0) {
        p.setInt(keys::QualitySettings, defaults::HighestQuality);
        applyQuality(defaults::HighestQuality, false);
    } else {
        applyQuality(quality, false);
    }

    // The slider's range is 0.1 to 2; a value outside it reads as the default.
    const float sensitivity = p.getFloatIn(keys::Sensitivity, 0.f, 0.f, 2.f, defaults::Sensitivity);
    // 0 is what an absent key reads as, so it stands for not set: the default is shown and saved,
    // and later visits find a real value.
    if (sensitivity == 0.f) {
        if (menuGUI.sensitivity) menuGUI.sensitivity->setValue(defaults::Sensitivity);
        p.setFloat(keys::Sensitivity, defaults::Sensitivity);
    } else if (menuGUI.sensitivity) {
        menuGUI.sensitivity->setValue(sensitivity);
    }

    // Both control keys name the same scheme; the toggles show it.
    const ControlScheme scheme = storedControlScheme(p);
    setControlToggles(scheme == ControlScheme::Accel);

    currentLevelNumber = p.getInt(keys::CurrentLevelNumber, defaults::CurrentLevelNumber);
    // Flags are only ever cleared here, so a level the scene itself leaves open stays open
    // whatever the count says.
    const int unlocked = readUnlockedLevels(p, int(levelSetting.size()));
    for (int i = 0; i < int(levelSetting.size()); ++i)
        if (i < unlocked) levelSetting[i].locked = false;
    // Has to follow the loop above, because it colours each row and sets its button by the locked
    // flag.
    currentLevel(currentLevelNumber);

    // A "CONTROL_TYPE" the menu does not know (a later scheme, a hand edit)
    // is the race's business: it stays as stored.
    const char* schemeName =
        scheme == ControlScheme::Accel ? keys::ControlModeAccel : keys::ControlModeButtons;
    const int storedType = p.getInt(keys::ControlType, 0);
    const bool unknownType = p.hasKey(keys::ControlType) && storedType != 0 && storedType != 1;
    if (unknownType) {
        // Only the text key is brought into line. With a stored type of 2 the scheme reads as
        // buttons, so the mode becomes "Buttons" while the 2 is left alone.
        if (p.getString(keys::ControlMode) != schemeName)
            p.setString(keys::ControlMode, schemeName);
    } else if (p.getString(keys::ControlMode) != schemeName || !p.hasKey(keys::ControlType) ||
               storedType != int(scheme)) {
        // Reached only when a key is missing or the two disagree, so an ordinary visit writes
        // nothing here.
        storeControlScheme(p, scheme);
    }

    // The first car is owned by everyone. This must come before restoreVehicles, which reads the
    // key to set Bought, and which looks at the balance only for owned cars.
    p.setInt(keys::BoughtVehicle(0), 1);

    // Inverted like the vibration key: a stored 1 means the sound is off.
    const bool soundOff = p.getInt(keys::AudioActive, 0) != 0;
    if (menuGUI.audio) menuGUI.audio->setIsOn(!soundOff);
    nr::AudioListener::setVolume(engine(), soundOff ? 0.f : 1.f);
    if (menuGUI.music) menuGUI.music->setIsOn(p.getInt(keys::MusicActive, 0) == 0);
    if (auto* sm = SoundManager_Script::_instance.get()) sm->applySavedSettings();

    restoreVehicles();

    if (p.getInt(keys::NextButtonPressed, 0) == 1) {
        // The flag serves once; left in place, it would send each later visit to the level list
        // too.
        p.deleteKey(keys::NextButtonPressed);
        // Passing through the vehicle panel logs that screen as well, and the second call then
        // leaves the level list showing.
        CurrentPanel(int(Panels::SelectVehicle));
        CurrentPanel(int(Panels::SelectLevel));
    }
    // Set last, so it is true only after the whole restore has run.
    loaded_ = true;
}

void MainMenu::setControlToggles(bool accel) {
    // A radio pair: the one off is turned off too, in case the scene did not group them.
    nr::Toggle* on = accel ? menuGUI.AccelMode.get() : menuGUI.ButtonMode.get();
    nr::Toggle* off = accel ? menuGUI.ButtonMode.get() : menuGUI.AccelMode.get();
    // Should this notify a listener, nothing is saved: ControlModeButtons and ControlModeAccel act
    // only on a toggle that is on.
    if (off) off->setIsOn(false);
    if (on) on->setIsOn(true);
}

// Picks the stored car, then goes through the whole garage giving each car its saved paint, its
// ownership and its visibility. Along the way it settles gameScore.
void MainMenu::restoreVehicles() {
    nr::SaveStore& p = prefs(engine());
    if (vehicleSetting.empty()) return;
    int stored = p.getInt(keys::CurrentVehicle, defaults::CurrentVehicle);
    // Checked before it is used as an index. The stored number is not corrected here; garageFrame
    // overwrites it once an owned car is on show.
    if (stored < 0 || stored >= int(vehicleSetting.size())) {
        nr::logWarn("menu: stored car " + std::to_string(stored) +
                    " (CurrentVehicle) is not in the garage; showing car 0");
        stored = 0;
    }
    currentVehicleNumber = stored;
    // Points into the vector, so vehicleSetting must not grow or be reassigned while
    // currentVehicle is in use.
    currentVehicle = &vehicleSetting[stored];

    for (int i = 0; i < int(vehicleSetting.size()); ++i) {
        VehicleSetting& car = vehicleSetting[i];
        glm::vec4 rim = readStoredColor(p, keys::VehicleWheelsColor(i), "white");
        // The zero colour marks absent or unreadable text, so an unpainted car gets white rims,
        // and further down the default smoke.
        if (rim == glm::vec4(0.f)) rim = kWhite;
        setRimColor(car, rim);
        glm::vec4 smoke = readStoredColor(p, keys::VehicleSmokeColor(i), "the default smoke");
        if (smoke == glm::vec4(0.f)) smoke = kDefaultSmoke;
        if (car.smokeMat) car.smokeMat->setColor("_TintColor", smoke);

        if (p.getInt(keys::BoughtVehicle(i), 0) == 1) {
            car.Bought = true;
            const int balance = p.getIntIn(keys::GameScore, defaults::GameScore, 0,
                                           std::numeric_limits<int>::max());
            // A balance of 0 is replaced by the starting 100, while 250 is taken over as it is.
            // This runs for each owned car, but the repeats agree: after a 0 has been replaced,
            // the next read finds the amount just written.
            if (balance == 0)
                p.setInt(keys::GameScore, gameScore);
            else
                gameScore = balance;
        }
        setShown(car.vehicle, i == currentVehicleNumber);
    }
}

// The rim shader reads "_DiffuseColor", the paint writes "_Color": both are
// set, so the colour restored at load and the one painted look the same.
void MainMenu::setRimColor(VehicleSetting& car, glm::vec4 c) {
    if (!car.ringMat) return;
    car.ringMat->setColor("_DiffuseColor", c);
    car.ringMat->setColor("_Color", c);
}

// ---- every frame ----------------------------------------------------------------

void MainMenu::update() {
    if (sceneLoadingOperation) {
        if (menuGUI.loadingBar) {
            nr::Image& bar = *menuGUI.loadingBar;
            // The bar heads for a point 0.2 ahead of the real progress at no more than half its
            // length per second. Without that lead it could only draw level with the progress, and
            // the strict comparison below would never let the race in. With progress standing at
            // 0.9, an empty bar passes it after a little over 1.8 s.
            bar.setFillAmount(moveTowards(bar.fillAmount(),
                                          sceneLoadingOperation->progress() + 0.2f,
                                          0.5f * time().deltaTime()));
            if (sceneLoadingOperation->progress() < bar.fillAmount())
                sceneLoadingOperation->allowSceneActivation = true;
        } else {
            // Without a bar nothing would ever let the race scene in.
            sceneLoadingOperation->allowSceneActivation = true;
        }
    }
    garageFrame();
    orbitCamera();
    eraseQuestionKeys();
}

// Brings the garage display in line with the current state each frame. Methods such as BuyVehicle
// therefore only change gameScore or Bought, and the labels and buttons follow by themselves.
void MainMenu::garageFrame() {
    VehicleSetting* car = currentVehicle;
    const float dt = time().deltaTime();
    if (car) {
        // Smoke and spinning wheels are a preview: they run while the smoke palette is open or
        // after RandomColor, until another customizing action clears randomColorActive.
        if (!shown(menuGUI.smokeColor) && !randomColorActive) {
            setShown(car->wheelSmokes, false);
        } else {
            // Multiplying on the right turns the wheels about their own x axis. At 1000 degrees
            // per second a 0.02 s frame adds 20 degrees.
            if (nr::Object* wheels = car->rearWheels.get())
                wheels->setLocalRotation(
                    wheels->localRotation() *
                    glm::angleAxis(glm::radians(1000.f * dt), glm::vec3(1.f, 0.f, 0.f)));
            setShown(car->wheelSmokes, true);
        }
        // The power figures count out of 100, so a speed of 75 fills three quarters of the bar.
        if (menuGUI.VehicleSpeed)
            menuGUI.VehicleSpeed->setFillAmount(car->vehiclePower.speed / 100.f);
        if (menuGUI.VehicleBraking)
            menuGUI.VehicleBraking->setFillAmount(car->vehiclePower.braking / 100.f);
        if (menuGUI.VehicleNitro)
            menuGUI.VehicleNitro->setFillAmount(car->vehiclePower.nitro / 100.f);
    }
    // Done before the return for a missing car, so the balance shows even with an empty garage.
    if (menuGUI.GameScore) menuGUI.GameScore->setText(std::to_string(gameScore));
    for (const nr::Handle<nr::Text>& t : balanceTexts)
        if (t) t->setText(std::to_string(gameScore));
    if (!car) return;
    if (menuGUI.VehicleName) {
        menuGUI.VehicleName->object().setActive(true);
        menuGUI.VehicleName->setText(car->name);
    }
    if (car->Bought) {
        setShown(menuGUI.customizeVehicle, true);
        setShown(menuGUI.buyNewVehicle, false);
        if (menuGUI.VehiclePrice) menuGUI.VehiclePrice->setText("BOUGHT");
        // The choice is saved only while the car on show is owned. Browsing past an unowned car
        // leaves the last owned one stored, which is what CurrentPanel goes back to. Comparing
        // first avoids a write on every frame.
        nr::SaveStore& p = prefs(engine());
        if (p.getInt(keys::CurrentVehicle, -1) != currentVehicleNumber ||
            !p.hasKey(keys::CurrentVehicle))
            p.setInt(keys::CurrentVehicle, currentVehicleNumber);
    } else {
        setShown(menuGUI.customizeVehicle, false);
        setShown(menuGUI.buyNewVehicle, true);
        if (menuGUI.VehiclePrice)
            menuGUI.VehiclePrice->setText("COST: " + std::to_string(car->price));
    }
}

// Swings the camera around vehicleRoot. x holds the degrees turned per frame and is eased rather
// than set, so a swipe builds up and fades out smoothly into the slow idle drift.
void MainMenu::orbitCamera() {
    if (!menuCamera) return;
    nr::Camera& cam = *menuCamera;
    const float dt = time().deltaTime();
    const nr::Input* in = engine().system<nr::Input>();
    // Only a single finger steers, and not on the level list, where dragging has another use; in
    // the other cases the camera drifts.
    if (in && in->touchCount() == 1 && activePanel != Panels::SelectLevel) {
        const nr::Touch& t = in->touches().front();
        // A finger resting on the screen leaves x as it is, so the turn goes on at its last rate
        // until the finger moves or lifts.
        if (t.phase == nr::TouchPhase::Moved) {
            // The finger's movement is limited to 2 either way, so a fast swipe aims for at most
            // twice cameraRotateSpeed. The idle drift below aims for a hundredth of that.
            x = lerp01(x, std::clamp(t.deltaPosition.x, -2.f, 2.f) * cameraRotateSpeed, 3.f * dt);
            cam.fieldOfViewDeg = std::clamp(cam.fieldOfViewDeg, 50.f, 60.f);
            // Dragging closes the view in towards 50 degrees; letting go opens it back towards 60.
            cam.fieldOfViewDeg = lerp01(cam.fieldOfViewDeg, 50.f, dt);
        }
    } else {
        x = lerp01(x, cameraRotateSpeed * 0.02f, 3.f * dt);
        cam.fieldOfViewDeg = lerp01(cam.fieldOfViewDeg, 60.f, dt);
    }
    if (!vehicleRoot) return;
    const glm::vec3 centre = vehicleRoot->position();
    const glm::quat turn = glm::angleAxis(glm::radians(x), glm::vec3(0.f, 1.f, 0.f));
    nr::Object& o = cam.object();
    // Offset and rotation get the same turn, which keeps the distance and the framing of the car.
    // A quarter turn takes the offset (0, 2, 5) to (5, 2, 0), with the height unchanged.
    o.setPositionAndRotation(centre + turn * (o.position() - centre), turn * o.rotation());
}

// ---- panels, levels, start ------------------------------------------------------

void MainMenu::CurrentPanel(int current) {
    clickSound();
    activePanel = static_cast<Panels>(current);
    // Drops a car that was only browsed to: garageFrame saves owned cars alone, so the stored
    // index leads back to the last owned one shown. An index outside the garage is ignored.
    const int stored = prefs(engine()).getInt(keys::CurrentVehicle, defaults::CurrentVehicle);
    if (currentVehicleNumber != stored && stored >= 0 && stored < int(vehicleSetting.size()))
        showVehicle(stored);
    nr::AnalyticsService* an = analytics(engine());
    nr::AdService* ad = ads(engine());
    switch (current) {
        case int(Panels::MainMenu):
            if (an) an->logDesignEvent("MainMenu_Screen");
            setShown(menuPanels.MainMenu, true);
            setShown(menuPanels.SelectVehicle, false);
            setShown(menuPanels.SelectLevel, false);
            setShown(menuGUI.wheelColor, true);
            nr::gameLog("main menu");
            break;
        case int(Panels::SelectVehicle):
            if (an) an->logDesignEvent("Vehicle_Selection_Screen");
            if (ad) ad->showInterstitial(kMenuInterstitial);
            setShown(menuPanels.MainMenu, false);
            setShown(menuPanels.SelectVehicle, true);
            setShown(menuPanels.SelectLevel, false);
            nr::gameLog("select vehicle");
            break;
        case int(Panels::SelectLevel):
            if (an) an->logDesignEvent("LeveL_Selection_Screen");
            if (ad) ad->showInterstitial(kMenuInterstitial);
            setShown(menuPanels.MainMenu, false);
            setShown(menuPanels.SelectVehicle, false);
            setShown(menuPanels.SelectLevel, true);
            nr::gameLog("select level");
            break;
        case int(Panels::Settings):
            // This case only clears the other panels away; the settings panel itself is switched
            // by SettingActive.
            setShown(menuPanels.MainMenu, false);
            setShown(menuPanels.SelectVehicle, false);
            setShown(menuPanels.SelectLevel, false);
            nr::gameLog("settings");
            break;
        default:
            break;
    }
}

// Selects a level and repaints the whole list, since the row chosen before has to lose its
// highlight. awake calls it with the stored number and relies on the handling of a number outside
// the list at the end.
void MainMenu::currentLevel(int current) {
    clickSound();
    nr::SaveStore& p = prefs(engine());
    for (int i = 0; i < int(levelSetting.size()); ++i) {
        LevelSetting& level = levelSetting[i];
        // The picture sits on the same object as the button. Either may be missing, so each use
        // below is checked.
        nr::Image* picture = level.panel ? level.panel->component<nr::Image>() : nullptr;
        if (i == current) {
            currentLevelNumber = current;
            if (picture) picture->setColor(kWhite);
            if (level.panel) level.panel->setInteractable(true);
            setShown(level.lockImage, false);
            p.setInt(keys::CurrentLevelNumber, current);
        } else if (!level.locked) {
            if (picture) picture->setColor(kOpenLevelColor);
            if (level.panel) level.panel->setInteractable(true);
            setShown(level.lockImage, false);
        } else {
            if (picture) picture->setColor(kLockedLevelColor);
            if (level.panel) level.panel->setInteractable(false);
            setShown(level.lockImage, true);
        }
        // An unfinished level has no stored time: it reads as the 599-second
        // mark, and the label shows that no best exists yet.
        const float best = readBestTime(p, i + 1);
        // A best time of exactly 0 leaves the row's stars and label as they are.
        if (level.bestTime && best != 0.f) {
            const int stars = p.getIntIn(keys::LevelStar(i + 1), defaults::LevelStar, 0, 3);
            if (stars >= 1 && stars <= 3) {
                // Stars add up: a count of 2 lights Star1 and Star2. None is dimmed here, so an
                // unearned star keeps the look the scene gave it.
                if (level.stars.Star1) level.stars.Star1->setColor(kWhite);
                if (stars >= 2 && level.stars.Star2) level.stars.Star2->setColor(kWhite);
                if (stars >= 3 && level.stars.Star3) level.stars.Star3->setColor(kWhite);
            }
            level.bestTime->setText(levelBestLabel(best));
        }
    }
    if (current < 0 || current >= int(levelSetting.size())) {
        // Stored anyway, as the race reads it; the race plays its last level then.
        currentLevelNumber = current;
        p.setInt(keys::CurrentLevelNumber, current);
        nr::logWarn("menu: level " + std::to_string(current) +
                    " (CurrentLevelNumber) is not in the level list");
    }
}

void MainMenu::StartGame() {
    clickSound();
    // A second tap during the fade stops here; otherwise it would ask for another advertisement
    // and start a second load.
    if (startingGame) return;
    if (FadeBackGround) FadeBackGround->setParameter(kFadeOutParameter, true);
    if (nr::AdService* ad = ads(engine())) {
        ad->showInterstitial(kStartInterstitial);
        ad->showBigBanner();
    }
    startingGame = true;
    startRoutine(startGameRoutine());
}

// The fade gets 1.5 s, then the loading panel appears, and 0.4 s later the load begins, 1.9 s
// after the tap. The routine only starts the load and times it; update moves the bar and decides
// when the race may come in.
nr::Routine MainMenu::startGameRoutine() {
    co_await nr::waitSeconds(1.5);
    setShown(menuGUI.loading, true);
    co_await nr::waitSeconds(0.4);
    sceneLoadingOperation = engine().loadSceneAsync(raceSceneIndex);
    if (!sceneLoadingOperation) co_return;
    // Holds the loaded scene back until update sees the bar pass the progress, so the switch does
    // not cut the bar short.
    sceneLoadingOperation->allowSceneActivation = false;
    while (!(sceneLoadingOperation->isDone() && sceneLoadingOperation->progress() >= 0.9f)) {
        // Adds up the time spent waiting, frame by frame, until the load is done.
        menuLoadTime += time().deltaTime();
        co_await nr::nextFrame();
    }
}

void MainMenu::SettingActive(bool activePanel) {
    clickSound();
    // Here activePanel is the parameter, which hides the member of the same name. The member keeps
    // its value, so the menu still knows which panel lies beneath the settings.
    setShown(menuPanels.Settings, activePanel);
}

// ---- settings -------------------------------------------------------------------

void MainMenu::QualitySetting(int quality) {
    // The way in for a choice that should last: it clicks and stores. awake also uses it for the
    // memory-based guess, but calls applyQuality directly for a value that is already saved.
    clickSound();
    applyQuality(quality, true);
}

void MainMenu::applyQuality(int quality, bool store) {
    nr::Engine& e = engine();
    auto* q = e.system<nr::QualitySettings>();
    // The quality system is made on first use, so the menu works in an engine that has none yet.
    if (!q) q = &e.addSystem<nr::QualitySettings>();
    // Saved qualities count from 1 and engine levels from 0, so quality 4 sets level 3.
    q->setLevel(quality - 1);
    if (store) prefs(e).setInt(keys::QualitySettings, quality);
    showQuality(quality);
}

void MainMenu::showQuality(int quality) {
    // Button k stands for quality k + 1; colouring all of them also clears the earlier choice.
    for (int k = 0; k < int(qualityButtons.size()); ++k)
        if (nr::Image* img = qualityButtons[k].get())
            img->setColor(k + 1 == quality ? kChosenQuality : kOtherQuality);
}

void MainMenu::EditSensitivity() {
    if (menuGUI.sensitivity)
        prefs(engine()).setFloat(keys::Sensitivity, menuGUI.sensitivity->value());
}

void MainMenu::DisableAudioButton(nr::Toggle* toggle) {
    if (!toggle) return;
    nr::AudioListener::setVolume(engine(), toggle->isOn() ? 1.f : 0.f);
    // The toggle shows sound on while the key means sound off, hence the inversion.
    prefs(engine()).setInt(keys::AudioActive, toggle->isOn() ? 0 : 1);
    // Comes after the write, because the sound manager applies the saved values.
    if (auto* sm = SoundManager_Script::_instance.get()) sm->applySavedSettings();
}

void MainMenu::DisableMusicButton(nr::Toggle* toggle) {
    if (!toggle) return;
    // Unlike DisableAudioButton this leaves the listener's volume alone, so other sounds go on
    // while the music is off.
    prefs(engine()).setInt(keys::MusicActive, toggle->isOn() ? 0 : 1);
    if (auto* sm = SoundManager_Script::_instance.get()) sm->applySavedSettings();
}

void MainMenu::DisableVibration(nr::Toggle* toggle) {
    if (!toggle) return;
    prefs(engine()).setInt(keys::VibrationActive, toggle->isOn() ? 0 : 1);
}

void MainMenu::ControlModeButtons(nr::Toggle* toggle) {
    // Changing the scheme alters both toggles of the pair; acting only on the one that is on means
    // the one being switched off cannot overwrite the new choice.
    if (toggle && toggle->isOn()) storeControlScheme(prefs(engine()), ControlScheme::Buttons);
}

void MainMenu::ControlModeAccel(nr::Toggle* toggle) {
    if (toggle && toggle->isOn()) storeControlScheme(prefs(engine()), ControlScheme::Accel);
}

void MainMenu::AskEraseSave() {
    clickSound();
    setShown(eraseQuestion, true);
}

void MainMenu::KeepSave() {
    clickSound();
    setShown(eraseQuestion, false);
}

// Keys and pads answer the question with its default, NO: only a tap or click
// on YES erases.
void MainMenu::eraseQuestionKeys() {
    // Runs each frame from update, so it must do nothing unless the question is really on screen.
    if (!eraseQuestion || !eraseQuestion->activeInHierarchy()) return;
    const nr::Input* in = engine().system<nr::Input>();
    if (!in) return;
    for (const char* k :
         {"Enter", "KeypadEnter", "Escape", "Space", "GamepadA", "GamepadB", "GamepadStart"})
        if (in->keyDown(k)) return KeepSave();
}

void MainMenu::EraseSave() {
    setShown(eraseQuestion, false);
    // Removes all keys, settings and the consent answer included, so the loading screen takes the
    // question as unanswered again.
    prefs(engine()).deleteAll();
    currentVehicleNumber = 0;
    engine().loadScene(bootSceneIndex);
    // The paint lives in the materials, not in the store, so clearing the keys does not undo it;
    // each material is set back to neutral grey here.
    for (const nr::MaterialRef& m : allRestMaterials) {
        if (!m) continue;
        m->setColor("_Color", kResetMaterialColor);
        // Asked first because not each material in the list need have this property, which the rim
        // shader uses.
        if (m->hasColor("_DiffuseColor")) m->setColor("_DiffuseColor", kResetMaterialColor);
    }
}

void MainMenu::MoreGames() {
    if (links.publisherPage.empty()) {
        nr::logWarn("menu: no publisher page is configured");
        return;
    }
    // The qualified name is needed: inside the class, links means the member holding the addresses
    // and hides the function that returns the opener.
    nitro::links(engine()).open(moreGamesAddress(links));
}

void MainMenu::ShowPrivacyPolicy() {
    if (links.privacyPolicy.empty()) {
        nr::logWarn("menu: no privacy policy page is configured");
        return;
    }
    nitro::links(engine()).open(links.privacyPolicy);
}

// ---- garage ---------------------------------------------------------------------

void MainMenu::showVehicle(int index) {
    // An index outside the garage changes nothing. Otherwise the number, the pointer and the one
    // visible car change together here, and the paint and purchase code relies on their agreement.
    if (index < 0 || index >= int(vehicleSetting.size())) return;
    for (int j = 0; j < int(vehicleSetting.size()); ++j)
        setShown(vehicleSetting[j].vehicle, j == index);
    currentVehicleNumber = index;
    currentVehicle = &vehicleSetting[index];
}

void MainMenu::NextVehicle() {
    clickSound();
    // Closes the wheel palette, so that it does not stay open over a different car.
    setShown(menuGUI.wheelColor, false);
    const int n = int(vehicleSetting.size());
    if (n == 0) return;
    // Wraps round at the end: with 5 cars, car 4 is followed by (4 + 1) % 5 = 0.
    showVehicle(((currentVehicleNumber + 1) % n + n) % n);
}

void MainMenu::PreviousVehicle() {
    clickSound();
    setShown(menuGUI.wheelColor, false);
    const int n = int(vehicleSetting.size());
    if (n == 0) return;
    // In C++ the remainder of a negative number is negative, so n is added before the second
    // remainder. With 5 cars, going back from car 0 gives -1, then 4, the last car.
    showVehicle(((currentVehicleNumber - 1) % n + n) % n);
}

void MainMenu::BuyVehicle() {
    clickSound();
    VehicleSetting* car = currentVehicle;
    // A balance equal to the price is enough. currentVehicle may be null when the garage is empty,
    // so it is tested first.
    if (car && car->price <= gameScore && !car->Bought) {
        nr::SaveStore& p = prefs(engine());
        p.setInt(keys::BoughtVehicle(currentVehicleNumber), 1);
        // The balance never drops below 1, because restoreVehicles takes a stored 0 for a new
        // player and hands out the starting 100. Spending 500 of 500 coins therefore leaves 1.
        gameScore = std::max(gameScore - car->price, 1);
        p.setInt(keys::GameScore, gameScore);
        // From the next frame garageFrame sees the car as owned, shows its customize button and
        // saves it as the current car.
        car->Bought = true;
        return;
    }
    setShown(menuPanels.EnoughMoney, true);
}

void MainMenu::CloseEnoughMoney() {
    clickSound();
    setShown(menuPanels.EnoughMoney, false);
}

void MainMenu::ActiveWheelColor(nr::Image* image) {
    clickSound();
    // Ends the preview left running by RandomColor; garageFrame then stops the smoke unless the
    // smoke palette is open.
    randomColorActive = false;
    if (image) image->object().setActive(true);
}

void MainMenu::ActiveSmokeColor(nr::Image* image) {
    clickSound();
    randomColorActive = false;
    if (image) image->object().setActive(true);
}

void MainMenu::OutCustomizeVehicle() {
    clickSound();
    randomColorActive = false;
    setShown(menuGUI.wheelColor, false);
}

void MainMenu::ActiveCurrentColor(nr::Image* image) {
    clickSound();
    if (!image) return;
    // The swatch that was tapped is the paint pot: its own image colour is the colour applied.
    mainColor = image->color();
    VehicleSetting* car = currentVehicle;
    if (!car) return;
    nr::SaveStore& p = prefs(engine());
    // Which part gets painted depends on the open palette. The wheel palette is asked first, so it
    // wins if both are open, and with neither open nothing is painted or saved.
    if (shown(menuGUI.wheelColor)) {
        setRimColor(*car, mainColor);
        p.setString(keys::VehicleWheelsColor(currentVehicleNumber), encodeColor(mainColor));
    } else if (shown(menuGUI.smokeColor)) {
        // Swatch colours may be opaque, so the alpha is replaced to keep the smoke see-through.
        const glm::vec4 smoke(mainColor.r, mainColor.g, mainColor.b, kSmokeAlpha);
        if (car->smokeMat) car->smokeMat->setColor("_TintColor", smoke);
        p.setString(keys::VehicleSmokeColor(currentVehicleNumber), encodeColor(smoke));
    }
}

void MainMenu::RandomColor() {
    clickSound();
    // Both palettes are closed just below, so this flag is what keeps the smoke and wheels running
    // to show the new colours.
    randomColorActive = true;
    setShown(menuGUI.wheelColor, false);
    setShown(menuGUI.smokeColor, false);
    VehicleSetting* car = currentVehicle;
    if (!car) return;
    nr::Random& r = random();
    // The range goes a little past 1, so a channel can come out brighter than full. encodeColor
    // stores plain floats and keeps such a value as it is.
    const glm::vec4 rim(r.range(0.f, 1.1f), r.range(0.f, 1.1f), r.range(0.f, 1.1f), 1.f);
    const glm::vec4 smoke(r.range(0.f, 1.1f), r.range(0.f, 1.1f), r.range(0.f, 1.1f), kSmokeAlpha);
    setRimColor(*car, rim);
    if (car->smokeMat) car->smokeMat->setColor("_TintColor", smoke);
    nr::SaveStore& p = prefs(engine());
    // Saved from the material rather than from the random values, so the store holds what the car
    // shows. A car without the material saves nothing for that part.
    if (car->ringMat)
        p.setString(keys::VehicleWheelsColor(currentVehicleNumber),
                    encodeColor(car->ringMat->color("_Color")));
    if (car->smokeMat)
        p.setString(keys::VehicleSmokeColor(currentVehicleNumber),
                    encodeColor(car->smokeMat->color("_TintColor")));
}

}  // namespace nitro

// ---- settings of our own ----------------------------------------------------------

namespace nitro {

namespace {

const glm::vec4 kSettingsButton{0.95f, 0.55f, 0.1f, 1.f};
const glm::vec4 kBindingButton{0.25f, 0.3f, 0.4f, 1.f};
// The accepted values, in the order in which NextCatchUp steps through them.
const char* const kCatchUpLevels[] = {"off", "standard", "strong"};

nr::Object* settingsElement(nr::Engine& e, nr::Object* parent, const std::string& name,
                            glm::vec2 anchor, glm::vec2 pos, glm::vec2 size) {
    nr::Object* o = e.createObject(name, parent);
    auto* rt = o->addComponent<nr::RectTransform>();
    // With both anchors on the same point the element does not stretch with its parent: size is
    // its full size and pos its offset from that point.
    rt->anchorMin = rt->anchorMax = anchor;
    rt->anchoredPosition = pos;
    rt->sizeDelta = size;
    return o;
}

nr::Text* settingsLabel(nr::Engine& e, nr::Object* parent, const std::string& name,
                        const std::string& text, glm::vec2 anchor, glm::vec2 pos, glm::vec2 size,
                        float fontSize) {
    auto* t = settingsElement(e, parent, name, anchor, pos, size)->addComponent<nr::Text>(text);
    t->setFontSize(fontSize);
    t->alignment = nr::TextAlignment::MiddleCenter;
    return t;
}

// Returns the caption, not the button, because that is what callers change later, such as the key
// names in the binding rows.
nr::Text* settingsButton(nr::Engine& e, nr::Object* parent, const std::string& name,
                         const std::string& caption, glm::vec2 anchor, glm::vec2 pos,
                         glm::vec2 size, glm::vec4 color, std::function<void()> onClick,
                         float fontSize = 22.f) {
    nr::Object* o = settingsElement(e, parent, name, anchor, pos, size);
    o->addComponent<nr::Image>("button")->setColor(color);
    o->addComponent<nr::Button>()->onClick.addListener(std::move(onClick));
    return settingsLabel(e, o, "Text", caption, {0.5f, 0.5f}, {0.f, 0.f}, size, fontSize);
}

nr::Toggle* settingsToggle(nr::Engine& e, nr::Object* parent, const std::string& name,
                           const std::string& caption, glm::vec2 pos, glm::vec2 size,
                           std::function<void(nr::Toggle*)> onChange) {
    nr::Object* o = settingsElement(e, parent, name, {0.5f, 0.5f}, pos, size);
    o->addComponent<nr::Image>("toggle")->setColor(kSettingsButton);
    auto* t = o->addComponent<nr::Toggle>();
    // The listener keeps a handle, so it does nothing once the toggle is gone. onChange gets the
    // toggle itself and reads its state from there, which is why the bool is unused.
    t->onValueChanged.addListener([self = nr::Handle<nr::Toggle>(t), onChange](bool) {
        if (nr::Toggle* tg = self.get()) onChange(tg);
    });
    settingsLabel(e, o, "Text", caption, {0.5f, 0.5f}, {0.f, 0.f}, size, 20.f);
    return t;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string keysText(const std::vector<std::string>& keys, bool pad) {
    if (keys.empty()) return "-";
    std::string out;
    // At most two names are shown, to fit the narrow button: "a", "b" and "c" read as "A / B". An
    // action with nothing bound shows a dash.
    for (std::size_t i = 0; i < keys.size() && i < 2; ++i)
        out += (i ? " / " : "") + (pad ? nr::padButtonLabel(keys[i]) : keys[i]);
    return upper(out);
}

}  // namespace

std::string PlayerSettings::catchUpLevel(const nr::SaveStore& p) {
    const std::string v = p.getString(keys::CatchUp, defaults::CatchUp);
    // Only the three known words pass; other text in the store reads as "standard". NextCatchUp
    // relies on this when it looks up the position.
    for (const char* level : kCatchUpLevels)
        if (v == level) return v;
    return defaults::CatchUp;
}

void PlayerSettings::awake() {
    nr::SaveStore& p = prefs(engine());
    // The widgets are set without notifying, since the listeners write to the store and merely
    // showing a value should not save it.
    if (ghosts) ghosts->setIsOnWithoutNotify(p.getInt(keys::GhostsOn, defaults::GhostsOn) != 0);
    if (fullscreen) fullscreen->setIsOnWithoutNotify(p.getInt(keys::Fullscreen, 0) != 0);
    if (focusPause)
        focusPause->setIsOnWithoutNotify(
            p.getInt(keys::PauseOnFocusLoss, defaults::PauseOnFocusLoss) != 0);
    if (deadZone) {
        const float z = p.getFloat(keys::SteerDeadZone, defaults::SteerDeadZone);
        // NaN needs its own test because std::clamp hands it straight back. A stored 0.8 is shown
        // as 0.5.
        deadZone->setValueWithoutNotify(std::isnan(z) ? defaults::SteerDeadZone
                                                      : std::clamp(z, 0.f, 0.5f));
    }
    if (deadZoneText && deadZone) {
        char text[48];
        std::snprintf(text, sizeof text, "STICK DEAD ZONE %d%%",
                      int(std::lround(deadZone->value() * 100.f)));
        deadZoneText->setText(text);
    }
    refreshCatchUp();
    refreshRows();
}

void PlayerSettings::refreshCatchUp() {
    if (catchUpText) catchUpText->setText("CATCH-UP: " + upper(catchUpLevel(prefs(engine()))));
}

void PlayerSettings::refreshRows() {
    // Read from the store each time, so the rows show the saved bindings after a change, a reset
    // or a cancelled wait.
    const ControlBindings b = readControlBindings(prefs(engine()));
    for (BindingRow& r : rows) {
        // A single wait is open at a time, and waitingPad_ tells which of the row's two buttons
        // shows the dots.
        const bool keyWait = waiting_ == r.action && !waitingPad_,
                   padWait = waiting_ == r.action && waitingPad_;
        if (r.key)
            r.key->setText(keyWait ? "..." : keysText(nr::boundKeys(b.keys, r.action), false));
        if (r.pad)
            r.pad->setText(padWait ? "..." : keysText(nr::boundKeys(b.pads, r.action), true));
    }
    if (prompt)
        prompt->setText(waiting_.empty() ? ""
                                         : std::string(waitingPad_ ? "PRESS A PAD BUTTON FOR "
                                                                   : "PRESS A KEY FOR ") +
                                               upper(waiting_) + " (ESC CANCELS)");
}

void PlayerSettings::SetGhosts(nr::Toggle* t) {
    if (t) prefs(engine()).setInt(keys::GhostsOn, t->isOn() ? 1 : 0);
}

void PlayerSettings::NextCatchUp() {
    nr::SaveStore& p = prefs(engine());
    const std::string now = catchUpLevel(p);
    std::size_t i = 0;
    while (i < 3 && now != kCatchUpLevels[i]) ++i;
    // Steps round the list: "strong" is at index 2, and (2 + 1) % 3 leads back to "off".
    p.setString(keys::CatchUp, kCatchUpLevels[(i + 1) % 3]);
    refreshCatchUp();
}

void PlayerSettings::ShowControls(bool show) {
    // Opening or leaving the page drops an unfinished wait; otherwise the next key pressed
    // elsewhere would be taken as a new binding.
    waiting_.clear();
    if (nr::Object* page = controlsPage.get()) page->setActive(show);
    refreshRows();
}

void PlayerSettings::SetFullscreen(nr::Toggle* t) {
    if (t) prefs(engine()).setInt(keys::Fullscreen, t->isOn() ? 1 : 0);
}

void PlayerSettings::SetPauseOnFocusLoss(nr::Toggle* t) {
    if (t) prefs(engine()).setInt(keys::PauseOnFocusLoss, t->isOn() ? 1 : 0);
}

void PlayerSettings::EditDeadZone() {
    if (!deadZone) return;
    // Whole percent steps: what the label shows is what is stored.
    const float z = std::round(std::clamp(deadZone->value(), 0.f, 0.5f) * 100.f) / 100.f;
    // A slider at 0.237 is stored as 0.24 and labelled 24%.
    prefs(engine()).setFloat(keys::SteerDeadZone, z);
    if (deadZoneText) {
        char text[48];
        std::snprintf(text, sizeof text, "STICK DEAD ZONE %d%%", int(std::lround(z * 100.f)));
        deadZoneText->setText(text);
    }
}

void PlayerSettings::RebindKey(const std::string& action) {
    // Only opens the wait: update watches for the press and finishWait saves it. Asking for
    // another action meanwhile replaces this one.
    waiting_ = action;
    waitingPad_ = false;
    refreshRows();
}

void PlayerSettings::RebindPad(const std::string& action) {
    waiting_ = action;
    waitingPad_ = true;
    refreshRows();
}

void PlayerSettings::ResetControls() {
    waiting_.clear();
    nr::SaveStore& p = prefs(engine());
    // The keys are deleted rather than overwritten, so absence stands for the standard bindings.
    // They are then applied at once, without waiting for a restart.
    p.deleteKey(keys::KeyBindings);
    p.deleteKey(keys::PadBindings);
    applyControlBindings(engine());
    refreshRows();
}

void PlayerSettings::finishWait(const std::string& pressed) {
    // Copied before waiting_ is cleared, as the name is still needed below. Clearing comes first
    // so that refreshRows no longer shows the dots.
    const std::string action = waiting_;
    waiting_.clear();
    // Escape leaves the bindings untouched, and so cannot itself be assigned here.
    if (pressed != "Escape") {
        nr::SaveStore& p = prefs(engine());
        ControlBindings b = readControlBindings(p);
        nr::rebind(waitingPad_ ? b.pads : b.keys, action, pressed);
        // Stored before being applied, since applyControlBindings is given only the engine and not
        // the changed bindings.
        storeControlBindings(p, b);
        applyControlBindings(engine());
        nr::logInfo("controls: " + action + " is now " + pressed);
    }
    refreshRows();
}

void PlayerSettings::update() {
    // F11 flips the stored fullscreen flag behind the toggle's back.
    if (fullscreen) {
        const bool stored = prefs(engine()).getInt(keys::Fullscreen, 0) != 0;
        if (fullscreen->isOn() != stored) fullscreen->setIsOnWithoutNotify(stored);
    }
    if (waiting_.empty()) return;
    const nr::Input* input = engine().system<nr::Input>();
    if (!input) return;
    // Asked before the list and for both kinds of wait, so the keyboard's Escape also cancels a
    // wait for a pad button.
    if (input->keyDown("Escape")) return finishWait("Escape");
    // The first name in the list wins when several are pressed in one frame; returning at once
    // keeps the finished wait from being served twice.
    for (const std::string& k : waitingPad_ ? nr::allPadButtonNames() : nr::allKeyNames())
        if (input->keyDown(k)) return finishWait(k);
}

// Adds the extra controls to an existing settings panel and wires them to a new PlayerSettings.
// Component hooks are held while it builds, so that awake runs only when the widgets it fills are
// all assigned. Without a panel it does nothing and returns null.
PlayerSettings* buildPlayerSettings(nr::Engine& e, nr::Object* settings) {
    if (!settings) return nullptr;
    // Noted before the hold below, to tell whether the caller is already holding hooks for a
    // larger build.
    const bool wasHeld = e.hooksHeld();
    PlayerSettings* ps = nullptr;
    {
        nr::Engine::HoldHooks hold(e);
        ps = settings->addComponent<PlayerSettings>();
        nr::Handle<PlayerSettings> h(ps);
        // Turns an action on PlayerSettings into a click handler. The handler keeps a handle
        // instead of a pointer, so a click after the component is gone does nothing.
        auto call = [h](auto fn) {
            return [h, fn] {
                if (PlayerSettings* p = h.get()) fn(*p);
            };
        };
        auto toggleCall = [h](void (PlayerSettings::*fn)(nr::Toggle*)) {
            return [h, fn](nr::Toggle* t) {
                if (PlayerSettings* p = h.get()) (p->*fn)(t);
            };
        };

        // On the settings panel, between the control scheme and the bottom buttons.
        ps->ghosts = settingsToggle(e, settings, "ghostsToggle", "GHOSTS", {-330.f, -170.f},
                                    {220.f, 56.f}, toggleCall(&PlayerSettings::SetGhosts));
        // The caption is a placeholder; awake replaces it with the stored level through
        // refreshCatchUp.
        ps->catchUpText = settingsButton(
            e, settings, "NextCatchUp", "CATCH-UP: STANDARD", {0.5f, 0.5f}, {-20.f, -170.f},
            {340.f, 56.f}, kSettingsButton, call([](PlayerSettings& p) { p.NextCatchUp(); }), 20.f);
        settingsButton(e, settings, "ShowControls(true)", "CONTROLS", {0.5f, 0.5f}, {300.f, -170.f},
                       {220.f, 56.f}, kSettingsButton,
                       call([](PlayerSettings& p) { p.ShowControls(true); }));

        // The desktop page: over the whole settings panel.
        nr::Object* page = e.createObject("ControlsPage", settings);
        page->addComponent<nr::RectTransform>()->stretchToParent();
        // Fully opaque, so the settings beneath do not show through.
        page->addComponent<nr::Image>("panel_solid")->setColor({0.04f, 0.05f, 0.08f, 1.f});
        page->addComponent<nr::TracedPanel>();
        ps->controlsPage = page;
        settingsLabel(e, page, "Title", "CONTROLS AND DISPLAY", {0.5f, 1.f}, {0.f, -50.f},
                      {800.f, 60.f}, 38.f);
        ps->fullscreen =
            settingsToggle(e, page, "fullscreenToggle", "FULLSCREEN (F11)", {-400.f, 170.f},
                           {300.f, 56.f}, toggleCall(&PlayerSettings::SetFullscreen));
        ps->focusPause =
            settingsToggle(e, page, "focusPauseToggle", "PAUSE ON FOCUS LOSS", {-400.f, 95.f},
                           {300.f, 56.f}, toggleCall(&PlayerSettings::SetPauseOnFocusLoss));
        ps->deadZoneText = settingsLabel(e, page, "deadZoneLabel", "STICK DEAD ZONE", {0.5f, 0.5f},
                                         {-400.f, 25.f}, {320.f, 36.f}, 20.f);
        nr::Object* s =
            settingsElement(e, page, "deadZone", {0.5f, 0.5f}, {-400.f, -20.f}, {300.f, 36.f});
        s->addComponent<nr::Image>("slider")->setColor({0.3f, 0.3f, 0.3f, 1.f});
        auto* slider = s->addComponent<nr::Slider>();
        // The same 0 to 0.5 range that awake and EditDeadZone clamp to; the three have to change
        // together.
        slider->setMinValue(0.f);
        slider->setMaxValue(0.5f);
        slider->setValueWithoutNotify(defaults::SteerDeadZone);
        // The value passed along is dropped, because EditDeadZone reads the slider itself.
        slider->onValueChanged.addListener(
            [f = call([](PlayerSettings& p) { p.EditDeadZone(); })](float) { f(); });
        ps->deadZone = slider;

        settingsLabel(e, page, "KeyHeader", "KEY", {0.5f, 0.5f}, {190.f, 235.f}, {170.f, 30.f},
                      18.f);
        settingsLabel(e, page, "PadHeader", "PAD", {0.5f, 0.5f}, {370.f, 235.f}, {170.f, 30.f},
                      18.f);
        const char* const order[] = {actions::Accelerate, actions::Brake,     actions::SteerLeft,
                                     actions::SteerRight, actions::Handbrake, actions::Boost,
                                     actions::Camera,     actions::Reset,     actions::Pause};
        // Nine rows, 46 apart from 195 down, put the last at 195 - 8 * 46 = -173, clear of the
        // prompt at -240. A tenth would come to -219 and crowd it.
        float y = 195.f;
        for (const char* action : order) {
            // Copied into a string that the handlers capture by value, so each button keeps the
            // action of its own row after the loop has moved on.
            const std::string a = action;
            PlayerSettings::BindingRow row;
            row.action = a;
            settingsLabel(e, page, a + "Label", upper(a), {0.5f, 0.5f}, {10.f, y}, {180.f, 40.f},
                          18.f);
            row.key = settingsButton(e, page, "RebindKey(" + a + ")", "", {0.5f, 0.5f}, {190.f, y},
                                     {170.f, 40.f}, kBindingButton,
                                     call([a](PlayerSettings& p) { p.RebindKey(a); }), 17.f);
            row.pad = settingsButton(e, page, "RebindPad(" + a + ")", "", {0.5f, 0.5f}, {370.f, y},
                                     {170.f, 40.f}, kBindingButton,
                                     call([a](PlayerSettings& p) { p.RebindPad(a); }), 17.f);
            ps->rows.push_back(row);
            y -= 46.f;
        }
        ps->prompt =
            settingsLabel(e, page, "prompt", "", {0.5f, 0.5f}, {0.f, -240.f}, {900.f, 36.f}, 22.f);
        settingsButton(e, page, "ResetControls", "RESET CONTROLS", {0.5f, 0.f}, {-200.f, 60.f},
                       {300.f, 60.f}, kSettingsButton,
                       call([](PlayerSettings& p) { p.ResetControls(); }));
        settingsButton(e, page, "ShowControls(false)", "BACK", {0.5f, 0.f}, {200.f, 60.f},
                       {240.f, 60.f}, kSettingsButton,
                       call([](PlayerSettings& p) { p.ShowControls(false); }));
        // The page starts hidden and is opened by ShowControls(true).
        page->setActive(false);
    }
    // The inner block has ended, so this function's own hold is released. The tree is activated
    // only if the caller held nothing; otherwise that is left to the caller, whose build may not
    // be finished.
    if (!wasHeld) e.activateTree(settings);
    return ps;
}

}  // namespace nitro
