// The star rating of the complete dialog: works out the stars of the race,
// pays the prize, records the stars and opens the next level, then reveals
// the earned stars one by one in real time.
#pragma once

#include <vector>

#include "platform/core/object.h"

namespace nitro {

class starFxController : public nr::Component {
  public:
    std::vector<nr::Handle<nr::Object>> starFX;  // star pictures, in reveal order
    int ea = 0;                                  // stars earned in this race
    int currentEa = 0;                           // stars revealed so far
    float delay = 0.5f;                          // real seconds between two reveals
    float currentDelay = 0.f;                    // real seconds left until the next reveal
    bool isEnd = false;                          // the reveal is over

    void onEnable() override;
    void update() override;
    void Reset();

    // Real seconds the coin read-out takes to count up to the coins earned.
    float coinCountSeconds = 1.f;

    // The results were paid in this race (they are paid once per race).
    bool paid() const { return paid_; }
    // Coins this race paid, and the balance after it.
    int coinsEarned() const { return coinsEarned_; }
    int balance() const { return balance_; }
    // What the coin read-out shows now ("+75" while counting).
    int coinsShown() const { return coinsShown_; }

  private:
    void payResults();
    void showCoins();
    bool paid_ = false;
    int coinsEarned_ = 0;
    int balance_ = 0;
    int coinsShown_ = 0;
    float coinClock_ = 0.f;
};

}  // namespace nitro
