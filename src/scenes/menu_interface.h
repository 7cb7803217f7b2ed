// Builders of the front end's objects, shared by the scene builders and the
// tests: the boot scene's splash and loading screen, and the menu scene's
// controller with its whole interface, the turntable cars and the rate-us
// dialog, every widget bound to its handler.
//
// Objects are named after the field that holds them and buttons after the
// operation they call, with its argument when it takes one:
//   Canvas/MainMenu/CurrentPanel(1)          Canvas/SelectLevel/currentLevel(3)
//   Canvas/SelectLevel/StartGame             Canvas/SelectVehicle/BuyVehicle
//   Canvas/Settings/QualitySetting(2)        Canvas/RateUs/RateUsBox/Stars/starCliked(4)
// Panels, dialogs and notices carry nr::TracedPanel.
#pragma once

#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "frontend/main_menu.h"
#include "look/car_body.h"
#include "platform/core/engine.h"

namespace nitro {

class AssetsLoadingScript;
class SplashVideo;
class RateSystem;

// ---- boot scene ----

struct BootConfig {
    // The splash video: which flag is set (0 Elbrin .. 4 UVO), -1 for none.
    int splashFlag = -1;
    std::string videoFolder;  // where the video files are
    // The brand shown by the splash: when set and the chosen video is not in
    // videoFolder yet, it is made there first (video::writeTitleVideo).
    std::string brandName;
    bool decodePictures = false;            // keep pictures for the window
    std::vector<std::string> instructions;  // the loading screen's texts (at least one)
    int menuSceneIndex = 1;
};

struct BootObjects {
    SplashVideo* splash = nullptr;  // null when no splash is configured
    AssetsLoadingScript* loading = nullptr;
    nr::Object* loadingScreen = nullptr;  // inactive until the splash hands over
};

// Builds the boot scene's objects into the current scene: with a splash, the
// splash object and an inactive loading screen it hands over to; without, the
// loading screen alone, active.
BootObjects buildBootInterface(nr::Engine& engine, const BootConfig& config);

// ---- menu scene ----

struct MenuCar {
    std::string name;
    int price = 0;
    VehiclePower power;
    glm::vec4 bodyColor{0.8f, 0.1f, 0.1f, 1.f};
    look::CarBodyShape body{};
};

// A level card's contents: the level's name and its track's outline seen from
// above (points as fractions of the picture, y down; empty: no picture).
struct MenuLevel {
    std::string name;
    std::vector<glm::vec2> outline;
    bool loop = true;
};

// A link button or an icon advert: what it shows and the address it opens.
struct MenuLink {
    std::string name;
    std::string url;
    glm::vec4 color{0.2f, 0.5f, 0.9f, 1.f};
};

struct MenuConfig {
    int levelCount = 1;
    std::vector<MenuLevel> levels;  // by level; a level beyond the list shows its number only
    std::vector<MenuCar> cars;      // at least one; car 0 is always owned
    MenuLinks links;
    std::vector<MenuLink> linkButtons;  // on the main menu, each an OpenURL button
    std::vector<MenuLink> iconAds;      // the icon advert's pictures, cycled every 3 s
    std::string rateText = "Enjoying the game? Rate us!";
    int raceSceneIndex = 2;
    int bootSceneIndex = 0;
    bool soundManager = true;  // make the game's sound manager when there is none yet
};

struct MenuObjects {
    MainMenu* menu = nullptr;
    nr::Object* canvas = nullptr;
    nr::Object* turntable = nullptr;  // vehicleRoot
    RateSystem* rate = nullptr;       // the rate-us dialog (inactive)
    nr::Object* iconAds = nullptr;    // the icon advert (null when none is configured)
};

// Builds the menu scene's objects into the current scene. With hooks held (a
// scene load) the menu's load sequence runs when the scene activates;
// otherwise at once.
MenuObjects buildMenuInterface(nr::Engine& engine, const MenuConfig& config);

}  // namespace nitro
