// The race scene's controller: start-up, opponent choice and countdown; NOS
// bottles, health and the crash failure; pause, the result dialogs and level
// progression. Also GameConstant, the car index that lives for the process.
//
// Sections of the class: scene references and race values (public fields,
// other components read and write them), start-up and in-race buttons, NOS
// and health, pause and results.
#pragma once

#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/services/ad_service.h"
#include "platform/services/camera.h"
#include "platform/services/chase_camera.h"
#include "platform/services/minimap_widget.h"
#include "platform/services/screen_filters.h"
#include "platform/services/tween_system.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "race/ai_wrapper.h"

namespace nr {
class DamageModel;
class SaveStore;
struct Impact;
}  // namespace nr

namespace nitro {

// The chosen car index; survives scene loads, not the process.
struct GameConstant {
    static inline int vehicleNo = 0;
};

// Time scale and physics step of normal play, and of start-up.
inline constexpr float kNormalPhysicsStep = 0.02f;
inline constexpr float kStartupPhysicsStep = 0.01f;
// Devices with at least this much memory (MB) get the expensive effects.
inline constexpr int kHighEndMemoryMb = 3072;
// Most NOS bottles a player can hold; a saved count outside 0..this is read as the nearest end.
inline constexpr int kMaxNosBottles = 9999;

class GamePlayScript_Handler : public nr::Component {
  public:
    // ---- scene references and race values, in the scene's order ----
    nr::Handle<nr::EarthquakeShake> hitEarthQuakeEffect;
    nr::Handle<nr::ColorAdjustFilter> boostCameraFilterEffect;
    nr::Handle<nr::GrayscaleFilter> grayScaleEffect;
    nr::Handle<nr::BrokenGlassFilter> brokenGlassEffect;
    nr::Handle<nr::MinimapWidget> miniMap;
    std::vector<nr::Handle<nr::PostProcessingEffect>> postProcessingEffects;
    int selectedLevel_Prefs = 0;    // 0-based index of the level being played
    int selectedVehicle_Prefs = 0;  // the player's car, as read at start-up
    int playerPosition = 0;         // player's place from 0 (0 = leading)
    int nosBottles = 0;
    bool isCompleteOrFailed = false;
    bool isHighEndDevice = false;

  private:
    std::vector<int> opponentCarsIndex;  // pool index drawn for each opponent slot

  public:
    bool level_complete_or_fail_event = false;
    std::vector<std::string> opponentNames;
    nr::Handle<nr::Camera> chaseCameraObject;
    nr::Handle<nr::Camera> startingCamera;
    nr::Handle<nr::Object> gp_1;
    nr::Handle<nr::Object> gp_2;
    nr::Handle<nr::Object> gp_3;
    nr::Handle<nr::Object> pause_dailoug;
    nr::Handle<nr::Object> level_fail;
    nr::Handle<nr::Object> level_complete;
    nr::Handle<nr::Object> watchVideoForNOSDialog;
    nr::Handle<nr::Object> mainCamera;
    nr::Handle<nr::Object> boostEffect;
    nr::Handle<nr::Object> rate_us_dialoug;
    nr::Handle<nr::Object> wrongWayObject;
    std::vector<nr::ObjectTemplate> opponentCars;
    nr::Handle<nr::Object> cityEnvironment;
    nr::Handle<nr::Object> desertEnvironment;
    nr::Handle<nr::Object> tokyoEnvironment;
    nr::Handle<nr::Object> winterEnvironment;
    nr::Handle<nr::ChaseCamera> chaseCamera;
    nr::Handle<nr::Image> healthFiller;
    nr::Handle<nr::Image> readyRaceImage;
    nr::Handle<nr::Text> nosBottlesText;
    nr::Handle<nr::Text> raceCompleteHeadingText;
    nr::Handle<nr::Text> positionText;
    nr::Handle<nr::Text> timerText;
    std::vector<std::string> raceStartSprites;  // countdown pictures, in order
    std::vector<nr::Handle<nr::Object>> totalLevels;
    static inline nr::Handle<GamePlayScript_Handler> gph;
    nr::Handle<nr::Object> ObjectiveDialog;
    // The player's catch-up setting, read once at start-up; the opponents'
    // pace control follows it, the objective dialog shows it.
    CatchUp catchUp = CatchUp::Standard;
    nr::Handle<nr::Text> catchUpText;
    // The fail dialog's line saying why the race failed, and the complete
    // dialog's coin read-out ("+150" counting up, then the new balance).
    nr::Handle<nr::Text> failReasonText;
    nr::Handle<nr::Text> coinsEarnedText;
    nr::Handle<nr::Text> coinBalanceText;

    // ---- lifecycle ----
    void awake() override;      // start-up
    void onEnable() override;   // rewarded-video subscription
    void start() override;      // vehicle start-up
    void onDisable() override;  // listener back on, unsubscribe

    // ---- start-up and in-race buttons ----
    void StartTheGame();
    void ChangeCamera();
    void Reset();
    void hide_all_game_play_buttons();
    void show_all_game_play_buttons();

    // ---- NOS and health ----
    void NOSManager();
    void WatchVideoForNOS();
    void RewardedVideoCompleted();
    void HealthManager(float health);

    // ---- pause and results ----
    void pause_game_play();
    void resume_game_play();
    void restart_game_play();
    void home();
    void next_button_pressed();
    void rateUSButton();
    void not_now_rate();
    void level_fail_dailoug();
    void level_complete_dailoug();
    void ShowAds(int index);

    // Why a race failed, as the fail dialog says it.
    enum class FailReason { OutOfTrack, WrongWay, Wrecked };
    static const char* failReasonLabel(FailReason reason);
    // "YOU WON" for first place, "2ND PLACE", "3RD PLACE", ... otherwise (place is 0-based).
    static std::string placeHeading(int place);
    // Gives opponents that drew a name already on the board the next unused
    // name of the pool, in pool order, while the pool lasts; the first to
    // draw a name keeps it. No random draw of its own.
    static void uniqueNames(std::vector<std::string*>& names, const std::vector<std::string>& pool);

    // ---- read-outs for the game's own tools and tests ----
    const std::vector<int>& opponentCarIndices() const { return opponentCarsIndex; }
    // Both the player's car and the opponents are in the scene.
    bool carsPlaced() const { return carsPlaced_; }
    // The countdown has run and the race has been started.
    bool raceStarted() const { return raceStarted_; }
    bool paused() const { return paused_; }

  private:
    void loadNextLevel(int levelNumber);
    void SetOpponentCars();
    bool UniqueOpponentLogic(int index, int value);
    nr::Routine loadScreenDisplay();
    nr::Routine VehicleIntialize();
    nr::Routine ReadyOneTwoThreeGo();
    nr::Routine IntroFlight();
    nr::Routine HitEffectManager();
    nr::Routine DelayedFailure();
    nr::Routine delayedTimeScaler_Pause();

    void startTheGame(bool click);
    void setNosText();
    void readCatchUp(const nr::SaveStore& p);
    void clickSound();
    void setTimeScale(float scale, float physicsStep);
    // Hooks the damage of every car in the scene that has no hook yet.
    void hookCarDamage();

    nr::AdService::Token videoToken_ = 0;
    nr::RoutineId pauseStep_;  // the pending delayedTimeScaler_Pause()
    bool carsPlaced_ = false;
    bool raceStarted_ = false;
    bool countdownStarted_ = false;
    bool paused_ = false;
    bool wrecked_ = false;  // the crash failure, not a fail trigger, ends the race
};

// What one damaging impact costs: the car's own motor (or transmission) health
// drops by 1 / (1.5 × strength); only on the player's car the health bar drops
// by 1 / strength. Install on a car with hookDamage().
void applyImpactDamage(nr::DamageModel& damage, const nr::Impact& impact);
void hookDamage(nr::DamageModel& damage);

// One short device vibration, unless the player switched vibration off
// ("VibrationActive" = 1). Headless it is a trace and log line.
void vibrate(nr::Engine& engine);

}  // namespace nitro
