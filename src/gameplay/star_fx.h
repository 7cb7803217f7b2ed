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
    int ea = 0;                // stars earned in this race
    int currentEa = 0;         // stars revealed so far
    float delay = 0.5f;        // real seconds between two reveals
    float currentDelay = 0.f;  // real seconds left until the next reveal
    bool isEnd = false;        // the reveal is over

    void onEnable() override;
    void update() override;
    void Reset();

    // The results were paid in this race (they are paid once per race).
    bool paid() const { return paid_; }

  private:
    void payResults();
    bool paid_ = false;
};

}  // namespace nitro
