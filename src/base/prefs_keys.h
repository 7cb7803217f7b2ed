// Every key the game keeps in saved progress, spelled as it is stored (case
// matters: progress written by an earlier install is read back through these
// exact strings), with the default each reader passes when the key is absent.
//
// Keys with a number append it in plain decimal with no separator: level keys
// take the 1-based level number (BestTime1 is the first level), car keys the
// 0-based car index (BoughtVehicle0 is the first car).
#pragma once

#include <string>

namespace nr {
class SaveStore;
}

namespace nitro::keys {

// ---- progress and economy ----
inline constexpr const char* CurrentLevelNumber =
    "CurrentLevelNumber";  // int, 0-based level to race
inline constexpr const char* CurrentLevelUnlocked =
    "CurrentLevelUnlocked";  // int, number of open levels
inline constexpr const char* NextButtonPressed =
    "NEXT_BUTTON_PRESSED";                                       // int, 1 = left the race by Next
inline constexpr const char* GameScore = "GameScore";            // int, coin balance
inline constexpr const char* CurrentVehicle = "CurrentVehicle";  // int, 0-based car index
inline constexpr const char* NosBottles = "NOS_BOTTLES";         // int, bottles owned

// "BestTime" + level number: float seconds.
std::string BestTime(int levelNumber);
// "LevelStar" + level number: int 0..3.
std::string LevelStar(int levelNumber);
// "BoughtVehicle" + car index: int, 1 = owned.
std::string BoughtVehicle(int carIndex);
// "VehicleWheelsColor" + car index: string, the colour encoding of color_encoding.h.
std::string VehicleWheelsColor(int carIndex);
// "VehicleSmokeColor" + car index: string, same encoding.
std::string VehicleSmokeColor(int carIndex);

// ---- settings ----
inline constexpr const char* QualitySettings =
    "QualitySettings";                                     // int 1..4; engine level = value - 1
inline constexpr const char* Sensitivity = "Sensitivity";  // float, steering sensitivity
inline constexpr const char* ControlMode = "ControlMode";  // string "Buttons" or "Accel"
inline constexpr const char* AudioActive = "AudioActive";  // int, 1 = sound off
inline constexpr const char* MusicActive = "MusicActive";  // int, 1 = music off
inline constexpr const char* VibrationActive = "VibrationActive";    // int, 1 = vibration off
inline constexpr const char* ControlType = "CONTROL_TYPE";           // int, 0 buttons, 1 tilt
inline constexpr const char* SavedVolume = "savedVolume";            // float 0..1
inline constexpr const char* SavedMusicVolume = "savedMusicVolume";  // float 0..1
inline constexpr const char* ConsentAccepted = "ConsentAccepted";    // int, 1 = consent answered

// ---- settings of our own (not read by anything older; names chosen to stay
// clear of the keys above) ----
inline constexpr const char* KeyBindings = "nr.KeyBindings";  // string, "action=KEY;..." rebinding
inline constexpr const char* PadBindings =
    "nr.PadBindings";  // string, "action=BUTTON;..." rebinding
inline constexpr const char* SteerDeadZone =
    "nr.SteerDeadZone";  // float 0..0.5, stick/tilt dead zone
inline constexpr const char* PauseOnFocusLoss =
    "nr.PauseOnFocusLoss";  // int, 1 = pause when the window loses focus
inline constexpr const char* Fullscreen = "nr.Fullscreen";  // int, 1 = fullscreen
inline constexpr const char* GhostsOn = "nr.Ghosts";        // int, 1 = ghosts shown (default 1)
inline constexpr const char* CatchUp =
    "nr.CatchUp";  // string "off", "standard" (default), "strong"
inline constexpr const char* TouchButtons =
    "nr.TouchButtons";  // string "auto" (default: once a touch is seen), "on", "off"
inline constexpr const char* KeepReplays =
    "nr.KeepReplays";  // int, 1 = every race in a window is kept in replays/ (default 1)

// ---- values of "ControlMode" ----
inline constexpr const char* ControlModeButtons = "Buttons";
inline constexpr const char* ControlModeAccel = "Accel";

}  // namespace nitro::keys

namespace nitro::defaults {

inline constexpr int CurrentLevelNumber = 0;
inline constexpr int CurrentLevelUnlocked = 1;
inline constexpr float BestTime = 599.f;  // seconds, "not yet finished"
inline constexpr int LevelStar = 0;
inline constexpr int GameScore = 0;
inline constexpr int FirstRunBalance = 100;  // coins a player starts with (and gets back at 0)
inline constexpr int CurrentVehicle = 0;
inline constexpr int NosBottles = 3;
inline constexpr int QualitySettings = 0;  // absent; treated as quality 4
inline constexpr int HighestQuality = 4;
inline constexpr float Sensitivity = 1.f;  // what an absent (0.0) sensitivity becomes
inline constexpr float SteerDeadZone = 0.1f;
inline constexpr int PauseOnFocusLoss = 1;
inline constexpr int GhostsOn = 1;
inline constexpr const char* CatchUp = "standard";
inline constexpr const char* TouchButtons = "auto";
inline constexpr int KeepReplays = 1;

}  // namespace nitro::defaults

namespace nitro {

// The control scheme as both keys hold it: "ControlMode" ("Buttons"/"Accel",
// the menu's) and "CONTROL_TYPE" (0/1, the race's). The two always move together.
enum class ControlScheme { Buttons = 0, Accel = 1 };

// Writes both keys.
void storeControlScheme(nr::SaveStore& store, ControlScheme scheme);
// The scheme saved progress holds. "CONTROL_TYPE" wins when stored: every
// writer of "ControlMode" writes it too, while the race's toggle may only have
// written "CONTROL_TYPE". Otherwise "ControlMode" decides ("" and unknown
// values are buttons).
ControlScheme storedControlScheme(const nr::SaveStore& store);

}  // namespace nitro
