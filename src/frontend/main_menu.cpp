// The menu scene's controller: load sequence, panels, levels, settings, the
// start of the race, and the garage (browse, buy, paint, camera orbit).
#include "main_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/gtc/quaternion.hpp>

#include "frontend/color_encoding.h"
#include "frontend/link_opener.h"
#include "frontend/prefs_keys.h"
#include "gameplay/game_services.h"
#include "gameplay/sound_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/input/input.h"

namespace nitro {

namespace {

constexpr float kNormalPhysicsStep = 0.02f;
constexpr const char* kFadeOutParameter = "FadeOut";
constexpr int kMenuInterstitial = 1;   // placement of the panel switches
constexpr int kStartInterstitial = 5;  // placement of the race start
const glm::vec4 kWhite{1.f};
const glm::vec4 kOpenLevelColor{0.3f, 0.3f, 0.3f, 1.f};
const glm::vec4 kLockedLevelColor{1.f, 0.5f, 0.5f, 1.f};
const glm::vec4 kDefaultSmoke{0.8f, 0.8f, 0.8f, 0.2f};
const glm::vec4 kResetMaterialColor{0.7f, 0.7f, 0.7f, 1.f};
constexpr float kSmokeAlpha = 0.2f;

float lerp01(float a, float b, float t) { return a + (b - a) * std::clamp(t, 0.f, 1.f); }

float moveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}

void setShown(const nr::Handle<nr::Object>& h, bool on) {
    if (h) h->setActive(on);
}

template <class T>
void setShown(const nr::Handle<T>& h, bool on) {
    if (h) h->object().setActive(on);
}

template <class T>
bool shown(const nr::Handle<T>& h) {
    return h && h->object().activeSelf();
}

}  // namespace

// ---- the fade -----------------------------------------------------------------

bool FadeAnimator::parameter(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
}

void FadeAnimator::update() {
    const float target = parameter(kFadeOutParameter) ? 1.f : 0.f;
    const float step = fadeSeconds > 0.f ? time().unscaledDeltaTime() / fadeSeconds : 1.f;
    alpha_ = moveTowards(alpha_, target, step);
    if (auto* img = component<nr::Image>()) {
        glm::vec4 c = img->color();
        c.a = alpha_;
        img->setColor(c);
    }
}

// ---- read-outs ----------------------------------------------------------------

std::string MainMenu::bestTimeLabel(float seconds) {
    if (!(seconds > 0.f)) seconds = 0.f;  // also NaN
    const long n = static_cast<long>(seconds * 100.f);
    const long minutes = n / 6000;
    const long secs = (n % 6000) / 100;
    const long hundredths = n % 100;
    char buf[64];
    std::snprintf(buf, sizeof buf, "BEST : %02ld:%02ld.%02ld", minutes, secs, hundredths);
    return buf;
}

std::vector<LevelListRow> menuLevelList(const nr::SaveStore& store, int levelCount) {
    std::vector<LevelListRow> rows;
    const int unlocked = store.getInt(keys::CurrentLevelUnlocked, defaults::CurrentLevelUnlocked);
    for (int i = 0; i < levelCount; ++i) {
        LevelListRow row;
        row.number = i + 1;
        row.open = i < unlocked;
        row.stars = store.getInt(keys::LevelStar(i + 1), defaults::LevelStar);
        row.bestTime = MainMenu::bestTimeLabel(store.getFloat(keys::BestTime(i + 1), defaults::BestTime));
        rows.push_back(row);
    }
    return rows;
}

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
    nr::Engine& e = engine();
    nr::SaveStore& p = prefs(e);
    if (!menuCamera)
        if (auto* cam = e.findFirst<nr::Camera>()) menuCamera = cam;

    if (nr::AdService* ad = ads(e)) ad->hideBigBanner();

    // The memory-based quality is a first guess: only when the player has
    // none stored, so a choice made in the settings survives later visits.
    if (p.getInt(keys::QualitySettings, defaults::QualitySettings) == 0)
        QualitySetting(qualityForMemory(e.memoryMb()));

    nr::AudioListener::pause = false;
    e.time().setTimeScale(1.f);
    e.time().setFixedDeltaTime(kNormalPhysicsStep);

    if (!SoundManager_Script::_instance)
        if (auto* found = e.findFirst<SoundManager_Script>(true)) SoundManager_Script::_instance = found;
    if (auto* sm = SoundManager_Script::_instance.get()) sm->playMusic_Sound(sm->mmSound, 1.f);

    if (menuGUI.vibrateToggle) menuGUI.vibrateToggle->setIsOn(p.getInt(keys::VibrationActive, 0) == 0);

    gameScore = defaults::FirstRunBalance;
    CurrentPanel(int(Panels::MainMenu));

    const int quality = p.getInt(keys::QualitySettings, defaults::QualitySettings);
    if (quality == 0) {
        p.setInt(keys::QualitySettings, defaults::HighestQuality);
        applyQuality(defaults::HighestQuality, false);
    } else {
        applyQuality(quality, false);
    }

    if (p.getFloat(keys::Sensitivity, 0.f) == 0.f) {
        if (menuGUI.sensitivity) menuGUI.sensitivity->setValue(defaults::Sensitivity);
        p.setFloat(keys::Sensitivity, defaults::Sensitivity);
    } else if (menuGUI.sensitivity) {
        menuGUI.sensitivity->setValue(p.getFloat(keys::Sensitivity, 0.f));
    }

    // Both control keys name the same scheme; the toggles show it.
    const ControlScheme scheme = storedControlScheme(p);
    setControlToggles(scheme == ControlScheme::Accel);

    currentLevelNumber = p.getInt(keys::CurrentLevelNumber, defaults::CurrentLevelNumber);
    const int unlocked = p.getInt(keys::CurrentLevelUnlocked, defaults::CurrentLevelUnlocked);
    for (int i = 0; i < int(levelSetting.size()); ++i)
        if (i < unlocked) levelSetting[i].locked = false;
    currentLevel(currentLevelNumber);

    const char* schemeName = scheme == ControlScheme::Accel ? keys::ControlModeAccel : keys::ControlModeButtons;
    if (p.getString(keys::ControlMode) != schemeName || !p.hasKey(keys::ControlType) ||
        p.getInt(keys::ControlType, 0) != int(scheme))
        storeControlScheme(p, scheme);

    p.setInt(keys::BoughtVehicle(0), 1);

    const bool soundOff = p.getInt(keys::AudioActive, 0) != 0;
    if (menuGUI.audio) menuGUI.audio->setIsOn(!soundOff);
    nr::AudioListener::volume = soundOff ? 0.f : 1.f;
    if (menuGUI.music) menuGUI.music->setIsOn(p.getInt(keys::MusicActive, 0) == 0);
    if (auto* sm = SoundManager_Script::_instance.get()) sm->applySavedSettings();

    restoreVehicles();

    if (p.getInt(keys::NextButtonPressed, 0) == 1) {
        p.deleteKey(keys::NextButtonPressed);
        CurrentPanel(int(Panels::SelectVehicle));
        CurrentPanel(int(Panels::SelectLevel));
    }
    loaded_ = true;
}

void MainMenu::setControlToggles(bool accel) {
    // A radio pair: the one off is turned off too, in case the scene did not group them.
    nr::Toggle* on = accel ? menuGUI.AccelMode.get() : menuGUI.ButtonMode.get();
    nr::Toggle* off = accel ? menuGUI.ButtonMode.get() : menuGUI.AccelMode.get();
    if (off) off->setIsOn(false);
    if (on) on->setIsOn(true);
}

void MainMenu::restoreVehicles() {
    nr::SaveStore& p = prefs(engine());
    if (vehicleSetting.empty()) return;
    int stored = p.getInt(keys::CurrentVehicle, defaults::CurrentVehicle);
    if (stored < 0 || stored >= int(vehicleSetting.size())) {
        nr::logWarn("menu: stored car " + std::to_string(stored) + " is not in the garage; showing car 0");
        stored = 0;
    }
    currentVehicleNumber = stored;
    currentVehicle = &vehicleSetting[stored];

    for (int i = 0; i < int(vehicleSetting.size()); ++i) {
        VehicleSetting& car = vehicleSetting[i];
        glm::vec4 rim = decodeColor(p.getString(keys::VehicleWheelsColor(i)));
        if (rim == glm::vec4(0.f)) rim = kWhite;
        setRimColor(car, rim);
        glm::vec4 smoke = decodeColor(p.getString(keys::VehicleSmokeColor(i)));
        if (smoke == glm::vec4(0.f)) smoke = kDefaultSmoke;
        if (car.smokeMat) car.smokeMat->setColor("_TintColor", smoke);

        if (p.getInt(keys::BoughtVehicle(i), 0) == 1) {
            car.Bought = true;
            const int balance = p.getInt(keys::GameScore, defaults::GameScore);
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
            bar.setFillAmount(moveTowards(bar.fillAmount(), sceneLoadingOperation->progress() + 0.2f,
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
}

void MainMenu::garageFrame() {
    VehicleSetting* car = currentVehicle;
    const float dt = time().deltaTime();
    if (car) {
        if (!shown(menuGUI.smokeColor) && !randomColorActive) {
            setShown(car->wheelSmokes, false);
        } else {
            if (nr::Object* wheels = car->rearWheels.get())
                wheels->setLocalRotation(wheels->localRotation() *
                                         glm::angleAxis(glm::radians(1000.f * dt), glm::vec3(1.f, 0.f, 0.f)));
            setShown(car->wheelSmokes, true);
        }
        if (menuGUI.VehicleSpeed) menuGUI.VehicleSpeed->setFillAmount(car->vehiclePower.speed / 100.f);
        if (menuGUI.VehicleBraking) menuGUI.VehicleBraking->setFillAmount(car->vehiclePower.braking / 100.f);
        if (menuGUI.VehicleNitro) menuGUI.VehicleNitro->setFillAmount(car->vehiclePower.nitro / 100.f);
    }
    if (menuGUI.GameScore) menuGUI.GameScore->setText(std::to_string(gameScore));
    if (!car) return;
    if (menuGUI.VehicleName) {
        menuGUI.VehicleName->object().setActive(true);
        menuGUI.VehicleName->setText(car->name);
    }
    if (car->Bought) {
        setShown(menuGUI.customizeVehicle, true);
        setShown(menuGUI.buyNewVehicle, false);
        if (menuGUI.VehiclePrice) menuGUI.VehiclePrice->setText("BOUGHT");
        nr::SaveStore& p = prefs(engine());
        if (p.getInt(keys::CurrentVehicle, -1) != currentVehicleNumber || !p.hasKey(keys::CurrentVehicle))
            p.setInt(keys::CurrentVehicle, currentVehicleNumber);
    } else {
        setShown(menuGUI.customizeVehicle, false);
        setShown(menuGUI.buyNewVehicle, true);
        if (menuGUI.VehiclePrice) menuGUI.VehiclePrice->setText("COST: " + std::to_string(car->price));
    }
}

void MainMenu::orbitCamera() {
    if (!menuCamera) return;
    nr::Camera& cam = *menuCamera;
    const float dt = time().deltaTime();
    const nr::Input* in = engine().system<nr::Input>();
    if (in && in->touchCount() == 1 && activePanel != Panels::SelectLevel) {
        const nr::Touch& t = in->touches().front();
        if (t.phase == nr::TouchPhase::Moved) {
            x = lerp01(x, std::clamp(t.deltaPosition.x, -2.f, 2.f) * cameraRotateSpeed, 3.f * dt);
            cam.fieldOfViewDeg = std::clamp(cam.fieldOfViewDeg, 50.f, 60.f);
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
    o.setPositionAndRotation(centre + turn * (o.position() - centre), turn * o.rotation());
}

// ---- panels, levels, start ------------------------------------------------------

void MainMenu::CurrentPanel(int current) {
    clickSound();
    activePanel = static_cast<Panels>(current);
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
            setShown(menuPanels.MainMenu, false);
            setShown(menuPanels.SelectVehicle, false);
            setShown(menuPanels.SelectLevel, false);
            nr::gameLog("settings");
            break;
        default:
            break;
    }
}

void MainMenu::currentLevel(int current) {
    clickSound();
    nr::SaveStore& p = prefs(engine());
    for (int i = 0; i < int(levelSetting.size()); ++i) {
        LevelSetting& level = levelSetting[i];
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
        // An unfinished level has no stored time; the label shows the
        // 599-second mark it is measured against rather than a best of zero.
        const float best = p.getFloat(keys::BestTime(i + 1), defaults::BestTime);
        if (level.bestTime && best != 0.f) {
            const int stars = p.getInt(keys::LevelStar(i + 1), defaults::LevelStar);
            if (stars >= 1 && stars <= 3) {
                if (level.stars.Star1) level.stars.Star1->setColor(kWhite);
                if (stars >= 2 && level.stars.Star2) level.stars.Star2->setColor(kWhite);
                if (stars >= 3 && level.stars.Star3) level.stars.Star3->setColor(kWhite);
            }
            level.bestTime->setText(bestTimeLabel(best));
        }
    }
    if (current < 0 || current >= int(levelSetting.size())) {
        // Stored anyway, as the race reads it; the race plays its last level then.
        currentLevelNumber = current;
        p.setInt(keys::CurrentLevelNumber, current);
        nr::logWarn("menu: level " + std::to_string(current) + " is not in the level list");
    }
}

void MainMenu::StartGame() {
    clickSound();
    if (startingGame) return;
    if (FadeBackGround) FadeBackGround->setParameter(kFadeOutParameter, true);
    if (nr::AdService* ad = ads(engine())) {
        ad->showInterstitial(kStartInterstitial);
        ad->showBigBanner();
    }
    startingGame = true;
    startRoutine(startGameRoutine());
}

nr::Routine MainMenu::startGameRoutine() {
    co_await nr::waitSeconds(1.5);
    setShown(menuGUI.loading, true);
    co_await nr::waitSeconds(0.4);
    sceneLoadingOperation = engine().loadSceneAsync(raceSceneIndex);
    if (!sceneLoadingOperation) co_return;
    sceneLoadingOperation->allowSceneActivation = false;
    while (!(sceneLoadingOperation->isDone() && sceneLoadingOperation->progress() >= 0.9f)) {
        menuLoadTime += time().deltaTime();
        co_await nr::nextFrame();
    }
}

void MainMenu::SettingActive(bool activePanel) {
    clickSound();
    setShown(menuPanels.Settings, activePanel);
}

// ---- settings -------------------------------------------------------------------

void MainMenu::QualitySetting(int quality) {
    clickSound();
    applyQuality(quality, true);
}

void MainMenu::applyQuality(int quality, bool store) {
    nr::Engine& e = engine();
    auto* q = e.system<nr::QualitySettings>();
    if (!q) q = &e.addSystem<nr::QualitySettings>();
    q->setLevel(quality - 1);
    if (store) prefs(e).setInt(keys::QualitySettings, quality);
}

void MainMenu::EditSensitivity() {
    if (menuGUI.sensitivity) prefs(engine()).setFloat(keys::Sensitivity, menuGUI.sensitivity->value());
}

void MainMenu::DisableAudioButton(nr::Toggle* toggle) {
    if (!toggle) return;
    nr::AudioListener::volume = toggle->isOn() ? 1.f : 0.f;
    prefs(engine()).setInt(keys::AudioActive, toggle->isOn() ? 0 : 1);
    if (auto* sm = SoundManager_Script::_instance.get()) sm->applySavedSettings();
}

void MainMenu::DisableMusicButton(nr::Toggle* toggle) {
    if (!toggle) return;
    prefs(engine()).setInt(keys::MusicActive, toggle->isOn() ? 0 : 1);
    if (auto* sm = SoundManager_Script::_instance.get()) sm->applySavedSettings();
}

void MainMenu::DisableVibration(nr::Toggle* toggle) {
    if (!toggle) return;
    prefs(engine()).setInt(keys::VibrationActive, toggle->isOn() ? 0 : 1);
}

void MainMenu::ControlModeButtons(nr::Toggle* toggle) {
    if (toggle && toggle->isOn()) storeControlScheme(prefs(engine()), ControlScheme::Buttons);
}

void MainMenu::ControlModeAccel(nr::Toggle* toggle) {
    if (toggle && toggle->isOn()) storeControlScheme(prefs(engine()), ControlScheme::Accel);
}

void MainMenu::EraseSave() {
    prefs(engine()).deleteAll();
    currentVehicleNumber = 0;
    engine().loadScene(bootSceneIndex);
    for (const nr::MaterialRef& m : allRestMaterials) {
        if (!m) continue;
        m->setColor("_Color", kResetMaterialColor);
        if (m->hasColor("_DiffuseColor")) m->setColor("_DiffuseColor", kResetMaterialColor);
    }
}

void MainMenu::MoreGames() {
    if (links.publisherPage.empty()) {
        nr::logWarn("menu: no publisher page is configured");
        return;
    }
    nitro::links(engine()).open(links.publisherPage);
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
    if (index < 0 || index >= int(vehicleSetting.size())) return;
    for (int j = 0; j < int(vehicleSetting.size()); ++j) setShown(vehicleSetting[j].vehicle, j == index);
    currentVehicleNumber = index;
    currentVehicle = &vehicleSetting[index];
}

void MainMenu::NextVehicle() {
    clickSound();
    setShown(menuGUI.wheelColor, false);
    const int n = int(vehicleSetting.size());
    if (n == 0) return;
    showVehicle(((currentVehicleNumber + 1) % n + n) % n);
}

void MainMenu::PreviousVehicle() {
    clickSound();
    setShown(menuGUI.wheelColor, false);
    const int n = int(vehicleSetting.size());
    if (n == 0) return;
    showVehicle(((currentVehicleNumber - 1) % n + n) % n);
}

void MainMenu::BuyVehicle() {
    clickSound();
    VehicleSetting* car = currentVehicle;
    if (car && car->price <= gameScore && !car->Bought) {
        nr::SaveStore& p = prefs(engine());
        p.setInt(keys::BoughtVehicle(currentVehicleNumber), 1);
        gameScore = std::max(gameScore - car->price, 1);
        p.setInt(keys::GameScore, gameScore);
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
    mainColor = image->color();
    VehicleSetting* car = currentVehicle;
    if (!car) return;
    nr::SaveStore& p = prefs(engine());
    if (shown(menuGUI.wheelColor)) {
        setRimColor(*car, mainColor);
        p.setString(keys::VehicleWheelsColor(currentVehicleNumber), encodeColor(mainColor));
    } else if (shown(menuGUI.smokeColor)) {
        const glm::vec4 smoke(mainColor.r, mainColor.g, mainColor.b, kSmokeAlpha);
        if (car->smokeMat) car->smokeMat->setColor("_TintColor", smoke);
        p.setString(keys::VehicleSmokeColor(currentVehicleNumber), encodeColor(smoke));
    }
}

void MainMenu::RandomColor() {
    clickSound();
    randomColorActive = true;
    setShown(menuGUI.wheelColor, false);
    setShown(menuGUI.smokeColor, false);
    VehicleSetting* car = currentVehicle;
    if (!car) return;
    nr::Random& r = random();
    const glm::vec4 rim(r.range(0.f, 1.1f), r.range(0.f, 1.1f), r.range(0.f, 1.1f), 1.f);
    const glm::vec4 smoke(r.range(0.f, 1.1f), r.range(0.f, 1.1f), r.range(0.f, 1.1f), kSmokeAlpha);
    setRimColor(*car, rim);
    if (car->smokeMat) car->smokeMat->setColor("_TintColor", smoke);
    nr::SaveStore& p = prefs(engine());
    if (car->ringMat)
        p.setString(keys::VehicleWheelsColor(currentVehicleNumber), encodeColor(car->ringMat->color("_Color")));
    if (car->smokeMat)
        p.setString(keys::VehicleSmokeColor(currentVehicleNumber), encodeColor(car->smokeMat->color("_TintColor")));
}

}  // namespace nitro
