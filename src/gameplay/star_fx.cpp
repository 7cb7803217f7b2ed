// Star rating and reveal of the complete dialog.
#include "star_fx.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/game_services.h"
#include "base/prefs_keys.h"
#include "gameplay_controller.h"
#include "platform/input/input.h"
#include "race/race_manager.h"

namespace nitro {

void starFxController::Reset() {
    const std::size_t n = std::min<std::size_t>(3, starFX.size());
    for (std::size_t i = 0; i < n; ++i)
        if (starFX[i]) starFX[i]->setActive(false);
    currentEa = 0;
    isEnd = false;
    currentDelay = delay;
}

void starFxController::onEnable() {
    Reset();
    GamePlayScript_Handler* gph = GamePlayScript_Handler::gph.get();
    const int place = gph ? gph->playerPosition : 0;
    ea = std::max(0, int(starFX.size()) - place);
    // The heading says the place; the stars still rate the race.
    if (gph && gph->raceCompleteHeadingText)
        gph->raceCompleteHeadingText->setText(GamePlayScript_Handler::placeHeading(place));
    // The dialog can be shown again (the rate dialog returns to it); the
    // race pays its results once.
    if (!paid_) {
        paid_ = true;
        payResults();
    }
    coinClock_ = 0.f;
    coinsShown_ = 0;
    showCoins();
}

void starFxController::showCoins() {
    GamePlayScript_Handler* gph = GamePlayScript_Handler::gph.get();
    if (!gph) return;
    if (gph->coinsEarnedText) gph->coinsEarnedText->setText("+" + std::to_string(coinsShown_));
    if (gph->coinBalanceText) gph->coinBalanceText->setText("BALANCE " + std::to_string(balance_));
}

void starFxController::payResults() {
    nr::SaveStore& p = prefs(engine());
    GamePlayScript_Handler* gph = GamePlayScript_Handler::gph.get();
    const int level = gph ? gph->selectedLevel_Prefs : 0;
    const std::string starKey = keys::LevelStar(level + 1);
    balance_ = p.getIntIn(keys::GameScore, 0, 0, std::numeric_limits<int>::max());
    // Stars are 0 to 3 in saved progress, whatever the dialog holds.
    const int stars = std::min(ea, 3);
    if (p.getIntIn(starKey, 0, 0, 3) < stars) p.setInt(starKey, stars);

    if (ea >= 1 && RaceManager::instance) {
        // More than three star objects would make the divisor 0 or less.
        const int divisor = std::max(1, 4 - ea);
        // Saturating: a balance near the top of the range (a hand-edited save)
        // must not wrap round to a negative one.
        const long long balance =
            p.getIntIn(keys::GameScore, 0, 0, std::numeric_limits<int>::max());
        const long long paid = balance + RaceManager::instance->prizeAmount / divisor;
        const int now = int(std::clamp<long long>(paid, 0, std::numeric_limits<int>::max()));
        p.setInt(keys::GameScore, now);
        coinsEarned_ = int(std::max<long long>(0, now - balance));
        balance_ = now;
    }
    // At least the first level is always open, whatever the save says.
    const int unlocked =
        p.getIntIn(keys::CurrentLevelUnlocked, 1, 1, std::numeric_limits<int>::max() - 1);
    if (ea >= 2 && static_cast<long long>(p.getInt(keys::CurrentLevelNumber, 0)) + 1 == unlocked)
        p.setInt(keys::CurrentLevelUnlocked, unlocked + 1);
}

void starFxController::update() {
    if (coinsShown_ < coinsEarned_) {
        coinClock_ += time().unscaledDeltaTime();
        const float t = coinCountSeconds > 0.f ? std::min(1.f, coinClock_ / coinCountSeconds) : 1.f;
        coinsShown_ = int(float(coinsEarned_) * t);
        showCoins();
    }
    if (!isEnd) {
        currentDelay -= time().unscaledDeltaTime();
        if (currentDelay <= 0.f) {
            if (currentEa == ea) {
                isEnd = true;
                currentEa = 0;
                currentDelay = delay;
            } else {
                currentDelay = delay;
                if (currentEa >= 0 && currentEa < int(starFX.size()) && starFX[currentEa])
                    starFX[currentEa]->setActive(true);
                ++currentEa;
            }
        }
    }
    if (nr::Input* in = engine().system<nr::Input>())
        if (in->keyDown("Down")) Reset();
}

}  // namespace nitro
