// The race scene's controller.
//
// Index: start-up and opponent choice; countdown and in-race buttons; NOS and
// health (with the damage hook of the cars); pause, results and levels.
#include "gameplay_controller.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "platform/core/log.h"
#include "platform/core/trace.h"
#include "platform/input/haptics.h"
#include "platform/ui/sprite_registry.h"
#include "race/race_manager.h"
#include "race/racer.h"
#include "sound_manager.h"
#include "vehicle/motor.h"
#include "vehicle/vehicle_debug.h"
#include "vehicle/vehicle_menu.h"
#include "vehicle_physics/damage_model.h"
#include "vehicle_physics/touch_input.h"
#include "vehicle_physics/transmission.h"
#include "vehicle_physics/vehicle_root.h"

namespace nitro {
namespace {

constexpr int kMenuScene = 1;

// A float the way the game's log lines print one: the shortest form that
// reads back the same ("0.2", not "0.200000").
std::string floatText(float v) {
    // Without a precision argument to_chars writes the shortest text that reads back the same.
    // That fits in 32 characters for any float, so the error code is not read. The text has no
    // terminating zero, hence the string built from two pointers.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

void logEvent(nr::Engine& e, const std::string& name) {
    if (nr::AnalyticsService* a = analytics(e)) a->logDesignEvent(name);
}

void setActive(const nr::Handle<nr::Object>& o, bool on) {
    if (o) o->setActive(on);
}

// Null when there is no sound manager, so callers test the result before using it.
SoundManager_Script* sound() {
    return SoundManager_Script::_instance.get();
}

}  // namespace

// ---- start-up ---------------------------------------------------------------------

void GamePlayScript_Handler::awake() {
    nr::Engine& e = engine();
    if (nr::AdService* ad = ads(e)) {
        ad->hideBigBanner();
        ad->hideBanner();
    }
    // Set before loadNextLevel activates the level below: EnvironmentSetting::onEnable goes
    // through this handle to reach the post-processing effects and the cameras, and skips them
    // while it is null.
    gph = this;
    isHighEndDevice = e.memoryMb() >= kHighEndMemoryMb;
    // This step holds until a hit effect or a failure ends and puts kNormalPhysicsStep in its
    // place. Pausing and resuming leave the step alone.
    setTimeScale(1.f, kStartupPhysicsStep);

    nr::SaveStore& p = prefs(e);
    nosBottles = p.getIntIn(keys::NosBottles, 3, 0, kMaxNosBottles);
    setNosText();
    readCatchUp(p);

    if (mainCamera) chaseCamera = mainCamera->root()->component<nr::ChaseCamera>();

    if (SoundManager_Script* sm = sound()) {
        sm->applySavedSettings();
        sm->playMusic_Sound(sm->gpSound, 0.2f);
        // The sound manager's listener is off while this controller runs the race; onDisable
        // switches it back on.
        if (auto* listener = sm->component<nr::AudioListener>()) listener->setEnabled(false);
        if (nr::AudioSource* music = sm->musicPlayer()) music->loop = true;
    }

    selectedLevel_Prefs = p.getInt(keys::CurrentLevelNumber, 0);
    const int levels = int(totalLevels.size());
    // An index off either end becomes the last level: with 5 levels, both 7 and -1 become 4. The
    // save itself is not rewritten here. With no levels the stored index is kept, so later uses of
    // it as an index check the range again.
    if (levels > 0 && (selectedLevel_Prefs < 0 || selectedLevel_Prefs >= levels)) {
        nr::gameLog("Stored level index (CurrentLevelNumber) " +
                    std::to_string(selectedLevel_Prefs) + " is outside the " +
                    std::to_string(levels) + " levels; playing the last level instead");
        selectedLevel_Prefs = levels - 1;
    } else if (levels == 0) {
        nr::gameLog("The race scene has no levels to play");
    }

    nr::gameLog("Hide Banner and Log Screen Event Call Sent");
    logEvent(e, "User_started_playing" + std::to_string(selectedLevel_Prefs));
    if (selectedLevel_Prefs >= 0 && selectedLevel_Prefs < levels)
        loadNextLevel(selectedLevel_Prefs);
    startRoutine(loadScreenDisplay());
}

void GamePlayScript_Handler::onEnable() {
    if (nr::AdService* ad = ads(engine())) {
        // Dropping an earlier subscription first keeps it to one per controller; two would pay out
        // the bottles twice for one video.
        if (videoToken_) ad->unsubscribeRewardedVideoCompleted(videoToken_);
        nr::Handle<GamePlayScript_Handler> self(this);
        // The callback can come long after this call, so it holds a handle and tests it instead of
        // using a bare this. The number it receives is ignored: any completed rewarded video
        // counts as the bottle reward.
        videoToken_ = ad->subscribeRewardedVideoCompleted([self](int) {
            if (self) self->RewardedVideoCompleted();
        });
    }
}

void GamePlayScript_Handler::onDisable() {
    if (SoundManager_Script* sm = sound())
        if (auto* listener = sm->component<nr::AudioListener>()) listener->setEnabled(true);
    if (videoToken_) {
        if (nr::AdService* ad = ads(engine())) ad->unsubscribeRewardedVideoCompleted(videoToken_);
        videoToken_ = 0;
    }
}

void GamePlayScript_Handler::start() {
    // A stored car outside the garage (a hand-edited save): the spawner drives
    // car 0 and says so, and the opponent draw leaves no car out for it.
    selectedVehicle_Prefs = prefs(engine()).getInt(keys::CurrentVehicle, 0);
    // VehicleIntialize spawns the car with this number and UniqueOpponentLogic keeps it out of the
    // opponents' draw, so it must be set before the routine below gets that far.
    GameConstant::vehicleNo = selectedVehicle_Prefs;
    // The chase camera has nothing to follow until the cars come (1 s of real
    // time): meanwhile it looks from where the intro flight starts, over the
    // grid, not from the empty rig's origin at a wall. Only the view moves.
    RaceManager* rm = RaceManager::instance.get();
    if (chaseCamera && !chaseCamera->playerCar() && rm && rm->startingCameraTransform)
        chaseCamera->object().setPositionAndRotation(rm->startingCameraTransform->position(),
                                                     rm->startingCameraTransform->rotation());
    startRoutine(VehicleIntialize());
}

void GamePlayScript_Handler::loadNextLevel(int levelNumber) {
    if (levelNumber >= 0 && levelNumber < int(totalLevels.size()))
        setActive(totalLevels[levelNumber], true);
}

nr::Routine GamePlayScript_Handler::loadScreenDisplay() {
    co_await nr::waitSeconds(0.02);
    // With fewer than 3 bottles the player is offered a video instead of the objective. Either
    // dialog is closed again by startTheGame.
    if (nosBottles >= 3)
        setActive(ObjectiveDialog, true);
    else
        setActive(watchVideoForNOSDialog, true);
}

// The order matters: the player's car and the opponents must exist before hookCarDamage looks for
// damage models, and carsPlaced_ comes last because the countdown and the intro flight wait for
// it. The first wait is in real time, so the time scale does not stretch it.
nr::Routine GamePlayScript_Handler::VehicleIntialize() {
    co_await nr::waitRealSeconds(1.0);
    if (VehicleMenu* vm = VehicleMenu::VM.get())
        vm->SpawnVehicle(GameConstant::vehicleNo);
    else
        nr::gameLog("No vehicle spawner in the race scene: the player's car was not spawned");
    SetOpponentCars();
    hookCarDamage();
    carsPlaced_ = true;
}

// Returns true when the car is taken, not when it is free: it is the player's, or an earlier slot
// has it. With player car 2 and slots 0 and 1 holding cars 0 and 4, slot 2 gets true for 4 and
// false for 1. Only slots below index are compared, so the zeros that later slots start with do
// not count as car 0.
bool GamePlayScript_Handler::UniqueOpponentLogic(int index, int value) {
    if (value == GameConstant::vehicleNo) return true;
    for (int k = 0; k < index && k < int(opponentCarsIndex.size()); ++k)
        if (opponentCarsIndex[k] == value) return true;
    return false;
}

void GamePlayScript_Handler::SetOpponentCars() {
    RaceManager* rm = RaceManager::instance.get();
    if (!rm) return;
    const int n = int(rm->opponents.size());
    const int pool = int(opponentCars.size());
    opponentCarsIndex.assign(std::size_t(n), 0);
    // Without a pool the slots are marked -1, which is no car's index, and SetOpponents still runs
    // so that the race manager can carry on with empty slots.
    if (n > 0 && pool == 0) {
        nr::gameLog("No opponent cars to draw from: " + std::to_string(n) +
                    " opponent slots stay empty");
        for (int i = 0; i < n; ++i) opponentCarsIndex[i] = -1;
        rm->SetOpponents();
        return;
    }
    nr::Random& rnd = engine().random();
    for (int i = 0; i < n; ++i) {
        bool anyFree = false;
        // Looks for at least one free car first, because the redraw loop below ends only if there
        // is one.
        for (int v = 0; v < pool && !anyFree; ++v) anyFree = !UniqueOpponentLogic(i, v);
        int v = 0;
        if (anyFree) {
            do {
                v = rnd.range(0, pool);
            } while (UniqueOpponentLogic(i, v));
        } else {
            // The pool has run out of unique cars: repeat one, still not the
            // player's car when the pool has any other.
            const bool playerInPool =
                GameConstant::vehicleNo >= 0 && GameConstant::vehicleNo < pool;
            if (playerInPool && pool > 1) {
                // Draws from one car fewer and steps over the player's. With 4 cars and player car
                // 1, draws of 0, 1 and 2 become 0, 2 and 3, each equally likely and without a
                // redraw.
                v = rnd.range(0, pool - 1);
                if (v >= GameConstant::vehicleNo) ++v;
            } else {
                v = rnd.range(0, pool);
            }
            nr::gameLog("Opponent cars ran out of unique cars: opponent slot " + std::to_string(i) +
                        " repeats car " + std::to_string(v));
        }
        rm->opponents[i].carTemplate = opponentCars[v];
        opponentCarsIndex[i] = v;
    }
    rm->SetOpponents();
    // The race draws each name on its own; a board with the same name twice
    // cannot be read, so repeats take the next free name of the pool.
    std::vector<std::string*> names;
    // The list holds pointers to the racers' own Name strings, so uniqueNames changes the racers
    // directly. The player's name is left out: it is neither changed nor compared.
    for (Racer* r : engine().findAll<Racer>())
        if (!r->isPlayer) names.push_back(&r->Name);
    uniqueNames(names, opponentNames);
}

// The first holder of a name keeps it; a later one walks the pool from the entry after its own,
// wrapping round. With pool A, B, C the names A, A, B become A, B, C: the second A takes B, so the
// real B moves on to C. A repeat that is not in the pool starts from entry 1. If the pool is empty
// or used up, the repeat stays.
void GamePlayScript_Handler::uniqueNames(std::vector<std::string*>& names,
                                         const std::vector<std::string>& pool) {
    std::vector<std::string> used;
    auto taken = [&](const std::string& n) {
        return std::find(used.begin(), used.end(), n) != used.end();
    };
    for (std::string* name : names) {
        if (taken(*name)) {
            const auto drawn = std::find(pool.begin(), pool.end(), *name);
            const std::size_t from = drawn == pool.end() ? 0 : std::size_t(drawn - pool.begin());
            for (std::size_t k = 1; k <= pool.size(); ++k) {
                const std::string& other = pool[(from + k) % pool.size()];
                if (!taken(other)) {
                    *name = other;
                    break;
                }
            }
        }
        used.push_back(*name);
    }
}

// ---- countdown and in-race buttons --------------------------------------------------

void GamePlayScript_Handler::StartTheGame() {
    startTheGame(true);
}

void GamePlayScript_Handler::startTheGame(bool click) {
    if (click) clickSound();
    setActive(ObjectiveDialog, false);
    setActive(watchVideoForNOSDialog, false);
    // One countdown per race: a second start (a late video reward, a second
    // button) only closes the dialogs.
    if (countdownStarted_) return;
    countdownStarted_ = true;
    startRoutine(ReadyOneTwoThreeGo());
}

// Shows the start pictures one per second of real time while IntroFlight runs beside it, then
// hands over from the starting camera to the chase camera and starts the race. Both cameras are
// optional: without either one there is no flight, but the countdown and the start go on.
nr::Routine GamePlayScript_Handler::ReadyOneTwoThreeGo() {
    nr::Object* startCam = startingCamera ? &startingCamera->object() : nullptr;
    nr::Object* chaseCam = chaseCameraObject ? &chaseCameraObject->object() : nullptr;
    RaceManager* rm = RaceManager::instance.get();
    if (startCam && rm && rm->startingCameraTransform)
        startCam->setPositionAndRotation(rm->startingCameraTransform->position(),
                                         rm->startingCameraTransform->rotation());
    if (startCam) startCam->setActive(true);
    if (chaseCam) chaseCam->setActive(false);
    if (startCam && chaseCam) startRoutine(IntroFlight());

    if (readyRaceImage) readyRaceImage->object().setActive(true);
    // A copy, because the loop is suspended for a second at each picture and a change to
    // raceStartSprites meanwhile would invalidate its iterators.
    const std::vector<std::string> pictures = raceStartSprites;
    for (const std::string& picture : pictures) {
        // Tested at each picture, since the image may have gone during the wait.
        if (readyRaceImage) {
            readyRaceImage->setSprite(picture);
            if (auto* sprites = engine().system<nr::SpriteRegistry>())
                readyRaceImage->setNativeSize(*sprites);
        }
        co_await nr::waitRealSeconds(1.0);
    }
    // The cars come 1 s of real time after the first frame; with a short
    // countdown the start waits for them.
    while (!carsPlaced_) co_await nr::nextFrame();

    if (readyRaceImage) readyRaceImage->object().setActive(false);
    // Fetched again: the pointer from before the countdown may no longer be valid after several
    // suspensions.
    rm = RaceManager::instance.get();
    if (rm) rm->StartRace();
    // Tells an IntroFlight that is still waiting for the cars not to move the starting camera any
    // more.
    raceStarted_ = true;
    if (chaseCameraObject) chaseCameraObject->object().setActive(true);
    if (startingCamera) startingCamera->object().setActive(false);
    if (chaseCamera) chaseCamera->setMode(nr::ChaseCamera::ViewMode::ThirdPerson);
}

// The flight ends where the chase camera sits behind the player's car, so its
// targets are taken once the car is there: a start pressed before the cars
// are placed waits for them (and for the frame in which the rig snaps behind
// the car) instead of flying to the empty rig's origin.
nr::Routine GamePlayScript_Handler::IntroFlight() {
    if (!carsPlaced_) {
        while (!carsPlaced_) co_await nr::nextFrame();
        co_await nr::nextFrame();
    }
    // The waits above may have outlasted the countdown or the cameras, so both are checked here,
    // and the raw pointers are taken only afterwards.
    if (raceStarted_ || !startingCamera || !chaseCameraObject) co_return;
    nr::Object* startCam = &startingCamera->object();
    nr::Object* chaseCam = &chaseCameraObject->object();
    nr::TweenSystem& tw = tweens(engine());
    nr::Sequence flight = tw.sequence();
    flight.append(tw.moveTo(startCam, chaseCam->position(), 3.f))
        .append(tw.rotateTo(startCam, chaseCam->rotation(), 3.f))
        .target(startCam);
    flight.play();
}

void GamePlayScript_Handler::ChangeCamera() {
    clickSound();
    if (chaseCamera) chaseCamera->nextMode();
}

void GamePlayScript_Handler::Reset() {
    clickSound();
    if (!chaseCamera) return;
    nr::Object* car = chaseCamera->playerCar();
    if (!car) return;
    VehicleDebug* debug = car->component<VehicleDebug>();
    if (!debug) debug = car->componentInChildren<VehicleDebug>();
    if (debug) debug->Reset();
}

void GamePlayScript_Handler::hide_all_game_play_buttons() {
    setActive(gp_1, false);
    setActive(gp_2, false);
    setActive(gp_3, false);
}

void GamePlayScript_Handler::show_all_game_play_buttons() {
    setActive(gp_1, true);
    setActive(gp_2, true);
    setActive(gp_3, true);
}

// Read once a race: a change in the menu applies from the next race on.
void GamePlayScript_Handler::readCatchUp(const nr::SaveStore& p) {
    const std::string stored = p.getString(keys::CatchUp, defaults::CatchUp);
    // An unknown name falls back to Standard for this race; the stored text is left as it is, so
    // the message returns at the next race until the setting is changed.
    if (std::optional<CatchUp> c = catchUpFromName(stored)) {
        catchUp = *c;
    } else {
        catchUp = CatchUp::Standard;
        nr::gameLog("Unknown catch-up setting \"" + stored + "\" in " + keys::CatchUp +
                    "; using standard (the choices are off, standard and strong)");
    }
    if (catchUpText) {
        std::string name = catchUpName(catchUp);
        // toupper is undefined for negative values other than EOF, which a plain char can hold,
        // hence the cast.
        for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        catchUpText->setText("CATCH-UP: " + name);
    }
}

// ---- NOS and health ---------------------------------------------------------------

void GamePlayScript_Handler::setNosText() {
    if (nosBottlesText) nosBottlesText->setText("+" + std::to_string(nosBottles));
}

// Spends one bottle and saves the count at once. It does not check for zero, so the caller must
// have made sure that a bottle is left.
void GamePlayScript_Handler::NOSManager() {
    --nosBottles;
    setNosText();
    prefs(engine()).setInt(keys::NosBottles, nosBottles);
}

void GamePlayScript_Handler::WatchVideoForNOS() {
    clickSound();
    // No bottles are given here. They come through the subscription made in onEnable, once the
    // video is completed.
    if (nr::AdService* ad = ads(engine())) ad->showRewardedVideo(6);
}

void GamePlayScript_Handler::RewardedVideoCompleted() {
    // Adds 3 up to the cap, so a player close to kMaxNosBottles gets fewer. The count is saved
    // before the race start is triggered.
    nosBottles = std::min(nosBottles + 3, kMaxNosBottles);
    prefs(engine()).setInt(keys::NosBottles, nosBottles);
    setNosText();
    startTheGame(false);  // no button was pressed: no click
}

// The argument is the share of the bar to take away, not the health that is left. At 0.2 a hit, a
// full bar is used up by the fifth hit; the 0.05 limit means rounding left over from the
// subtractions cannot keep the car alive.
void GamePlayScript_Handler::HealthManager(float health) {
    nr::gameLog("health: " + floatText(health));
    if (!healthFiller) return;
    healthFiller->setFillAmount(healthFiller->fillAmount() - health);
    if (healthFiller->fillAmount() < 0.05f) {
        if (isCompleteOrFailed) return;
        startRoutine(DelayedFailure());
    }
    // Not after the race is decided: the end of the hit effect sets the time scale to 1, which
    // would cut short the failure's slow motion.
    if (!isCompleteOrFailed) startRoutine(HitEffectManager());
}

nr::Routine GamePlayScript_Handler::HitEffectManager() {
    // Scale and physics step shrink by the same factor, which keeps their ratio at the normal
    // value. The wait below is in real time: 0.35 s for the player is about 0.07 s of game time.
    setTimeScale(0.2f, 0.2f * kNormalPhysicsStep);
    if (hitEarthQuakeEffect) hitEarthQuakeEffect->setEnabled(isHighEndDevice);
    co_await nr::waitRealSeconds(0.35);
    if (hitEarthQuakeEffect) hitEarthQuakeEffect->setEnabled(false);
    setTimeScale(1.f, kNormalPhysicsStep);
}

nr::Routine GamePlayScript_Handler::DelayedFailure() {
    if (chaseCamera) chaseCamera->setMode(nr::ChaseCamera::ViewMode::Cinematic);
    setTimeScale(0.1f, 0.1f * kNormalPhysicsStep);
    nr::TweenSystem& tw = tweens(engine());
    if (brokenGlassEffect) {
        nr::BrokenGlassFilter* glass = brokenGlassEffect.get();
        glass->largeCrackStrength = 0.f;
        glass->setEnabled(true);
        tw.to(&glass->largeCrackStrength, nr::BrokenGlassFilter::kFullLargeCrackStrength, 1.f)
            .target(static_cast<nr::Component*>(glass));
    }
    if (grayScaleEffect) {
        nr::GrayscaleFilter* gray = grayScaleEffect.get();
        gray->blend = 0.f;
        gray->setEnabled(true);
        tw.to(&gray->blend, 1.f, 1.f).target(static_cast<nr::Component*>(gray));
    }
    // Set at the start of the sequence, not at its end, so that further impacts during the slow
    // motion start neither a second failure nor a hit effect.
    isCompleteOrFailed = true;
    if (RaceManager* rm = RaceManager::instance.get()) rm->raceState = RaceState::Finished;
    nr::Handle<nr::DamageModel> damage;
    if (chaseCamera)
        if (nr::Object* car = chaseCamera->playerCar()) {
            damage = car->component<nr::DamageModel>();
            if (!damage) damage = car->componentInChildren<nr::DamageModel>(true);
        }
    hide_all_game_play_buttons();
    if (nr::TouchInput* touch = engine().findFirst<nr::TouchInput>(true)) touch->setEnabled(false);

    // Counts unscaled time, so the wreck shows for 8 s of real time although the game runs at a
    // tenth of its speed. The brake is applied again in each frame, and the handle is tested each
    // time because the car may go away meanwhile.
    float elapsed = 0.f;
    do {
        elapsed += time().unscaledDeltaTime();
        if (damage)
            if (nr::VehicleRoot* vr = damage->vehicleRoot()) vr->setEmergencyBrake(1.f);
        co_await nr::nextFrame();
    } while (elapsed < 8.f);
    // Must come before the fail dialog, which reads it to choose the reason it shows.
    wrecked_ = true;
    level_fail_dailoug();
    setTimeScale(1.f, kNormalPhysicsStep);
}

// Called through the impact hook of a car's damage model. The impact itself is not read, so a
// light touch that gets this far costs as much as a heavy crash; only the car's strength sets the
// amount.
void applyImpactDamage(nr::DamageModel& damage, const nr::Impact& /*impact*/) {
    nr::Object& carPart = damage.object();
    Racer* racer = carPart.componentInParent<Racer>();
    // Car data may hold a strength below 1; it survives one hit then, it is
    // never healed by one.
    const int s = std::max(1, racer ? racer->strength : 5);
    GamePlayScript_Handler* gph = GamePlayScript_Handler::gph.get();
    // The racer's own flag decides. A car without a Racer counts as the player's when its root
    // object is the one the chase camera follows.
    bool isPlayer = false;
    if (racer)
        isPlayer = racer->isPlayer;
    else if (gph && gph->chaseCamera && gph->chaseCamera->playerCar())
        isPlayer = gph->chaseCamera->playerCar() == carPart.root();

    // Only the first part with a Motor or a Transmission takes damage, then the loop stops. At
    // strength 5, also the value for a car without a Racer, that part loses 1/7.5, about 0.13,
    // while the player's bar loses 0.2. If no part qualifies, the bar does not move either.
    for (nr::Object* part : damage.parts()) {
        float* health = nullptr;
        if (Motor* m = part->component<Motor>())
            health = &m->health;
        else if (nr::Transmission* t = part->component<nr::Transmission>())
            health = &t->health;
        if (!health) continue;
        *health -= 1.f / (1.5f * float(s));
        nr::gameLog("here giving damage: " + floatText(1.f / float(s)));
        // Only the player's car owns the health bar; an opponent's impact
        // costs that car's own motor health and nothing else.
        if (isPlayer && gph) gph->HealthManager(1.f / float(s));
        break;
    }
}

void hookDamage(nr::DamageModel& damage) {
    damage.setImpactHook(&applyImpactDamage);
}

void GamePlayScript_Handler::hookCarDamage() {
    // Models that already have a hook keep it, so running this again affects only cars that have
    // come since.
    for (nr::DamageModel* dm : engine().findAll<nr::DamageModel>(true))
        if (!dm->hasImpactHook()) hookDamage(*dm);
}

// ---- pause, results and levels ------------------------------------------------------

void GamePlayScript_Handler::clickSound() {
    if (SoundManager_Script* sm = sound()) sm->buttonClickSound();
}

// A physicsStep of 0 or less changes the scale alone and leaves the current step as it is.
void GamePlayScript_Handler::setTimeScale(float scale, float physicsStep) {
    nr::Time& t = time();
    t.setTimeScale(scale);
    if (physicsStep > 0.f) t.setFixedDeltaTime(physicsStep);
}

void GamePlayScript_Handler::ShowAds(int index) {
    if (nr::AdService* ad = ads(engine())) ad->showInterstitial(index);
}

void GamePlayScript_Handler::pause_game_play() {
    // The pause button shows only while racing; a second press while the
    // dialog is open changes nothing.
    if (paused_) return;
    paused_ = true;
    if (SoundManager_Script* sm = sound()) {
        sm->buttonClickSound();
        sm->gp_Sound_Stop();
    }
    if (RaceManager* rm = RaceManager::instance.get()) rm->EndRace(false);
    ShowAds(2);
    if (nr::AdService* ad = ads(engine())) ad->showBigBanner();
    hide_all_game_play_buttons();
    // The routine is kept so that resume_game_play can stop it before the freeze sets in.
    pauseStep_ = startRoutine(delayedTimeScaler_Pause());
    setActive(pause_dailoug, true);
    logEvent(engine(), "Game_Paused_AtLevel_" + std::to_string(selectedLevel_Prefs));
}

nr::Routine GamePlayScript_Handler::delayedTimeScaler_Pause() {
    co_await nr::waitSeconds(0.5);
    // Nearly stopped but not zero: one second of game time would take 100,000 s of real time.
    setTimeScale(0.00001f, 0.f);
    nr::gameLog("Interstitial Call Sent Now Show Ad = Pause Interstitial");
}

void GamePlayScript_Handler::resume_game_play() {
    if (!paused_) return;
    paused_ = false;
    if (SoundManager_Script* sm = sound()) {
        sm->buttonClickSound();
        sm->gp_Sound_Resume();
    }
    if (RaceManager* rm = RaceManager::instance.get()) rm->EndRace(true);
    if (nr::AdService* ad = ads(engine())) ad->hideBigBanner();
    show_all_game_play_buttons();
    // A resume within the pause's first 0.5 s cancels its pending freeze.
    if (pauseStep_) {
        stopRoutine(pauseStep_);
        pauseStep_ = {};
    }
    // Comes after the pending freeze is stopped, and also undoes one that has already happened.
    // The pause did not touch the physics step, so it is not set here.
    setTimeScale(1.f, 0.f);
    setActive(pause_dailoug, false);
}

void GamePlayScript_Handler::restart_game_play() {
    clickSound();
    setTimeScale(1.f, 0.f);
    if (nr::AdService* ad = ads(engine())) ad->hideBigBanner();
    engine().loadScene(engine().activeSceneIndex());
}

void GamePlayScript_Handler::home() {
    clickSound();
    // Leaving from the pause dialog, the scale may still be 0.00001; it is put back before the
    // menu loads.
    setTimeScale(1.f, 0.f);
    if (nr::AdService* ad = ads(engine())) ad->hideBigBanner();
    engine().loadScene(kMenuScene);
}

void GamePlayScript_Handler::rateUSButton() {
    clickSound();
}

void GamePlayScript_Handler::not_now_rate() {
    clickSound();
    setActive(rate_us_dialoug, false);
    setActive(level_complete, true);
}

void GamePlayScript_Handler::level_fail_dailoug() {
    // Shared with level_complete_dailoug: whichever result comes first stands, and the other
    // returns without a sound, an ad or a dialog.
    if (level_complete_or_fail_event) return;
    if (failReasonText) {
        // A fail trigger reached while the wrong-way warning shows is a wrong way.
        const FailReason why = wrecked_ ? FailReason::Wrecked
                               : wrongWayObject && wrongWayObject->activeSelf()
                                   ? FailReason::WrongWay
                                   : FailReason::OutOfTrack;
        failReasonText->setText(failReasonLabel(why));
    }
    logEvent(engine(), "User_Failed_AtLevel_" + std::to_string(selectedLevel_Prefs));
    vibrate(engine());
    level_complete_or_fail_event = true;
    if (SoundManager_Script* sm = sound()) {
        sm->gp_Sound_Stop();
        sm->levelFail_Or_CompleteSound(sm->levelFail);
    }
    if (RaceManager* rm = RaceManager::instance.get()) rm->EndRace(false);
    hide_all_game_play_buttons();
    setActive(level_fail, true);
    ShowAds(3);
    if (nr::AdService* ad = ads(engine())) ad->showBigBanner();
    // The range check is needed because awake keeps the stored index when the scene has no levels.
    if (selectedLevel_Prefs >= 0 && selectedLevel_Prefs < int(totalLevels.size()))
        setActive(totalLevels[selectedLevel_Prefs], false);
}

const char* GamePlayScript_Handler::failReasonLabel(FailReason reason) {
    switch (reason) {
        case FailReason::Wrecked:
            return "WRECKED";
        case FailReason::WrongWay:
            return "WRONG WAY";
        // Leaves the switch for the common return, so a reason added without its own case would
        // also read OUT OF TRACK.
        case FailReason::OutOfTrack:
            break;
    }
    return "OUT OF TRACK";
}

// Places count from 0: 0 gives YOU WON, 1 gives 2ND PLACE and 20 gives 21ST PLACE. Numbers ending
// in 11 to 13 skip the suffix choice and keep TH, so 10 gives 11TH and 111 gives 112TH.
std::string GamePlayScript_Handler::placeHeading(int place) {
    if (place <= 0) return "YOU WON";
    const int n = place + 1;
    const char* suffix = "TH";
    if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1) suffix = "ST";
        if (n % 10 == 2) suffix = "ND";
        if (n % 10 == 3) suffix = "RD";
    }
    return std::to_string(n) + suffix + " PLACE";
}

void GamePlayScript_Handler::level_complete_dailoug() {
    if (level_complete_or_fail_event) return;
    level_complete_or_fail_event = true;
    logEvent(engine(), "User_Completed_Level_" + std::to_string(selectedLevel_Prefs));
    vibrate(engine());
    if (SoundManager_Script* sm = sound()) {
        sm->gp_Sound_Stop();
        sm->levelFail_Or_CompleteSound(sm->levelComplete);
    }
    hide_all_game_play_buttons();
    setActive(level_complete, true);
    ShowAds(4);
}

void GamePlayScript_Handler::next_button_pressed() {
    nr::Engine& e = engine();
    if (nr::AdService* ad = ads(e)) ad->hideBigBanner();
    if (SoundManager_Script* sm = sound()) {
        sm->buttonClickSound();
        sm->Stop_levelFail_Or_CompleteSound();
    }
    nr::SaveStore& p = prefs(e);
    const int next = selectedLevel_Prefs + 1;
    // CurrentLevelUnlocked acts as a count of open levels. After level 0, a value of 2 lets the
    // choice move to level 1 (1 < 2), while a value of 1 leaves it at 0. After the last level it
    // stays too. The menu is loaded in either case.
    if (next < int(totalLevels.size()) && next < p.getInt(keys::CurrentLevelUnlocked, 1)) {
        p.setInt(keys::CurrentLevelNumber, p.getInt(keys::CurrentLevelNumber, 0) + 1);
        selectedLevel_Prefs = p.getInt(keys::CurrentLevelNumber, 0);
    }
    p.setInt(keys::NextButtonPressed, 1);
    e.loadScene(kMenuScene);
}

void vibrate(nr::Engine& engine) {
    // The stored value works the opposite way to its name: 1 means no vibration, and the default 0
    // lets it through.
    if (prefs(engine).getInt(keys::VibrationActive, 0) == 1) return;
    nr::gameLog("Vibrate");
    if (auto* pad = engine.system<nr::Haptics>()) pad->vibrate(0.4f);
}

}  // namespace nitro
