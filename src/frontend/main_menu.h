// The menu scene's controller (build index 1): its panels (main menu, vehicle
// selection, level selection, settings), the stored settings, the level list
// with locks, stars and best times, the start of the race behind a loading
// bar, and the garage on the vehicle panel: browsing the cars on a turntable
// the camera orbits, buying with coins, painting rims and tyre smoke.
//
// Sections: the records the menu is built from (panels, widgets, levels,
// cars), the fade of the background, MainMenu itself (fields in the scene's
// order, then the load sequence, per-frame work, handlers).
//
// The race hears from the menu only through saved progress (prefs_keys.h):
// "CurrentLevelNumber", "CurrentVehicle", and the control scheme; it answers
// through the results and "NEXT_BUTTON_PRESSED".
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/render_model.h"
#include "platform/services/camera.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/toggle.h"

namespace nr {
class SaveStore;
}

namespace nitro {

enum class Panels : std::int32_t { MainMenu = 0, SelectVehicle = 1, SelectLevel = 2, Settings = 3 };

struct MenuPanels {
    nr::Handle<nr::Object> MainMenu;
    nr::Handle<nr::Object> SelectVehicle;
    nr::Handle<nr::Object> SelectLevel;
    nr::Handle<nr::Object> EnoughMoney;  // the not-enough-coins notice
    nr::Handle<nr::Object> Settings;
};

struct MenuGUI {
    // settings and loading
    nr::Handle<nr::Slider> sensitivity;
    nr::Handle<nr::Toggle> audio;
    nr::Handle<nr::Toggle> music;
    nr::Handle<nr::Toggle> vibrateToggle;
    nr::Handle<nr::Toggle> ButtonMode;
    nr::Handle<nr::Toggle> AccelMode;
    nr::Handle<nr::Image> loadingBar;  // fill 0..1
    nr::Handle<nr::Object> loading;    // the loading screen
    // garage
    nr::Handle<nr::Text> GameScore;  // balance
    nr::Handle<nr::Text> VehicleName;
    nr::Handle<nr::Text> VehiclePrice;
    nr::Handle<nr::Image> VehicleSpeed;  // bars, fill 0..1
    nr::Handle<nr::Image> VehicleBraking;
    nr::Handle<nr::Image> VehicleNitro;
    nr::Handle<nr::Image> wheelColor;         // the rim colour picker
    nr::Handle<nr::Image> smokeColor;         // the smoke colour picker
    nr::Handle<nr::Object> customizeVehicle;  // paint controls (owned cars)
    nr::Handle<nr::Object> buyNewVehicle;     // buy controls (locked cars)
};

struct StarClass {
    nr::Handle<nr::Image> Star1;
    nr::Handle<nr::Image> Star2;
    nr::Handle<nr::Image> Star3;
};

struct LevelSetting {
    bool locked = true;             // cleared for open levels at load
    nr::Handle<nr::Button> panel;   // the level's button (its picture is the Image beside it)
    nr::Handle<nr::Text> bestTime;  // may be absent
    nr::Handle<nr::Image> lockImage;
    StarClass stars;
};

struct VehiclePower {
    float speed = 0.f;    // 0..100
    float braking = 0.f;  // 0..100
    float nitro = 0.f;    // 0..100
};

struct VehicleSetting {
    std::string name;
    int price = 0;                       // coins
    nr::Handle<nr::Object> vehicle;      // the model on the turntable
    nr::Handle<nr::Object> wheelSmokes;  // tyre smoke shown while customising
    nr::MaterialRef ringMat;             // wheel rims
    nr::MaterialRef smokeMat;            // tyre smoke
    nr::Handle<nr::Object> rearWheels;   // spun while the smoke preview runs
    VehiclePower vehiclePower;
    bool Bought = false;
};

// The menu's full-screen fade, an animation with named boolean parameters;
// "FadeOut" set fades the image on its object to opaque over fadeSeconds of
// real time, cleared fades it back.
class FadeAnimator : public nr::Component {
  public:
    float fadeSeconds = 0.5f;

    void setParameter(const std::string& name, bool value) { bools_[name] = value; }
    bool parameter(const std::string& name) const;
    // 0 clear .. 1 opaque.
    float alpha() const { return alpha_; }

    void update() override;

  private:
    std::map<std::string, bool> bools_;
    float alpha_ = 0.f;
};

// The publisher's addresses, from the game's configuration.
struct MenuLinks {
    std::string publisherPage;  // the store's developer page (.../store/apps/developer)
    std::string privacyPolicy;  // privacy-policy web page
    std::string
        developerName;  // the publisher's name on the store; "" when the page names it already
};

// The MORE GAMES address: the developer page with the developer's name under
// the query key "id" (percent-encoded); the page as it is when no name is given.
std::string moreGamesAddress(const MenuLinks& links);

// One row of the level list as the menu shows it, read from saved progress
// by the menu's rules (for tools and the command line).
struct LevelListRow {
    int number = 1;        // 1-based
    bool open = false;     // below "CurrentLevelUnlocked"
    int stars = 0;         // "LevelStar" + number
    std::string bestTime;  // the label, "BEST : mm:ss.hh", or "BEST : --:--.--" when never finished
};
std::vector<LevelListRow> menuLevelList(const nr::SaveStore& store, int levelCount);

class MainMenu : public nr::Component {
  public:
    // ---- fields, in the scene's order ----
    int gameScore = 0;              // coin balance shown
    float cameraRotateSpeed = 5.f;  // orbit speed of the menu camera
    nr::Handle<FadeAnimator> FadeBackGround;
    nr::Handle<nr::Object> vehicleRoot;             // the point the camera orbits
    std::vector<nr::MaterialRef> allRestMaterials;  // reset by EraseSave
    MenuPanels menuPanels;
    MenuGUI menuGUI;
    std::vector<VehicleSetting> vehicleSetting;
    std::vector<LevelSetting> levelSetting;
    Panels activePanel = Panels::MainMenu;
    int currentVehicleNumber = 0;
    int currentLevelNumber = 0;
    bool startingGame = false;
    float menuLoadTime = 0.f;  // seconds spent waiting for the race scene
    std::shared_ptr<nr::SceneLoad> sceneLoadingOperation;
    // garage state
    float x = 0.f;                             // orbit step, degrees per frame
    VehicleSetting* currentVehicle = nullptr;  // the shown car (an entry of vehicleSetting)
    glm::vec4 mainColor{1.f};                  // last colour picked
    bool randomColorActive = false;

    // ---- scene data beyond the fields ----
    nr::Handle<nr::Camera> menuCamera;  // orbits vehicleRoot; the first camera when unset
    MenuLinks links;
    int raceSceneIndex = 2;
    int bootSceneIndex = 0;
    std::vector<nr::Handle<nr::Image>> qualityButtons;  // QUALITY 1..4, the chosen one lit
    std::vector<nr::Handle<nr::Text>>
        balanceTexts;  // the balance beside a coin, on every panel that shows it
    nr::Handle<nr::Object> eraseQuestion;  // "ERASE ALL PROGRESS?" with YES and NO

    // ---- lifecycle ----
    void awake() override;   // the load sequence
    void update() override;  // loading bar, garage display, camera orbit

    // ---- panels, levels, start ----
    void CurrentPanel(int current);
    void currentLevel(int current);
    void StartGame();
    void SettingActive(bool activePanel);

    // ---- settings ----
    void QualitySetting(int quality);
    void EditSensitivity();
    void DisableAudioButton(nr::Toggle* toggle);
    void DisableMusicButton(nr::Toggle* toggle);
    void DisableVibration(nr::Toggle* toggle);
    void ControlModeButtons(nr::Toggle* toggle);
    void ControlModeAccel(nr::Toggle* toggle);
    // The settings' ERASE PROGRESS button asks first; YES erases (EraseSave),
    // NO (also Enter, Escape and the pad's A and B) keeps everything.
    void AskEraseSave();
    void KeepSave();
    void EraseSave();
    void MoreGames();
    void ShowPrivacyPolicy();

    // ---- garage ----
    void NextVehicle();
    void PreviousVehicle();
    void BuyVehicle();
    void ActiveWheelColor(nr::Image* image);
    void ActiveSmokeColor(nr::Image* image);
    void ActiveCurrentColor(nr::Image* image);
    void RandomColor();
    void OutCustomizeVehicle();
    // Hides the not-enough-coins notice (its close button).
    void CloseEnoughMoney();

    // ---- read-outs ----
    // "BEST : mm:ss.hh" for a time in seconds.
    static std::string bestTimeLabel(float seconds);
    // The level card's label for a stored best time: "BEST : --:--.--" for a
    // level never finished (the stored 599-second mark), else bestTimeLabel.
    static std::string levelBestLabel(float storedSeconds);
    // Quality 1..4 for a device's memory in MB.
    static int qualityForMemory(int memoryMb);
    bool loadSequenceDone() const { return loaded_; }

  private:
    void clickSound();
    void applyQuality(int quality, bool store);
    void restoreVehicles();
    void showVehicle(int index);
    void setControlToggles(bool accel);
    void garageFrame();
    void orbitCamera();
    void setRimColor(VehicleSetting& car, glm::vec4 c);
    void showQuality(int quality);
    void eraseQuestionKeys();
    nr::Routine startGameRoutine();

    bool loaded_ = false;
};

// ---- settings of our own, beyond the menu's ----
// On the settings panel: "GHOSTS" (nr.Ghosts) and "CATCH-UP" (nr.CatchUp,
// cycling off / standard / strong), and "CONTROLS" opening the desktop page:
// fullscreen (nr.Fullscreen; the window follows it and F11 writes it), pause
// when the window loses focus (nr.PauseOnFocusLoss), the stick's dead zone
// (nr.SteerDeadZone, 0..0.5) and a row per driving action with its key and
// pad button (nr.KeyBindings / nr.PadBindings): a click on one waits for the
// next key (or pad button) pressed, which takes the place of the old one;
// Escape cancels the wait.
class PlayerSettings : public nr::Component {
  public:
    struct BindingRow {
        std::string action;
        nr::Handle<nr::Text> key;  // the key's name on its button
        nr::Handle<nr::Text> pad;  // the pad button's name on its button
    };
    nr::Handle<nr::Toggle> ghosts;
    nr::Handle<nr::Text> catchUpText;
    nr::Handle<nr::Object> controlsPage;
    nr::Handle<nr::Toggle> fullscreen;
    nr::Handle<nr::Toggle> focusPause;
    nr::Handle<nr::Slider> deadZone;
    nr::Handle<nr::Text> deadZoneText;
    nr::Handle<nr::Text> prompt;  // "PRESS A KEY FOR ..." while waiting
    std::vector<BindingRow> rows;

    void awake() override;   // the widgets show the stored values
    void update() override;  // waits for the key of a rebinding; follows F11

    void SetGhosts(nr::Toggle* toggle);
    void NextCatchUp();
    void ShowControls(bool show);
    void SetFullscreen(nr::Toggle* toggle);
    void SetPauseOnFocusLoss(nr::Toggle* toggle);
    void EditDeadZone();
    void RebindKey(const std::string& action);
    void RebindPad(const std::string& action);
    void ResetControls();

    // The action waiting for its key ("" when none), and whether a pad button.
    const std::string& waitingFor() const { return waiting_; }
    bool waitingForPad() const { return waitingPad_; }

    // The stored catch-up strength, "off" / "standard" / "strong" (anything
    // else reads as the default).
    static std::string catchUpLevel(const nr::SaveStore& prefs);

  private:
    void refreshRows();
    void refreshCatchUp();
    void finishWait(const std::string& pressed);

    std::string waiting_;
    bool waitingPad_ = false;
};

// Builds the rows above on a menu's settings panel (its Settings object);
// the controller is added to that panel.
PlayerSettings* buildPlayerSettings(nr::Engine& engine, nr::Object* settingsPanel);

}  // namespace nitro
