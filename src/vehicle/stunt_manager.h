// The scene's stunt tuning, published for the vehicle package's stunt
// detection on every car. The static twins are the package's published
// values themselves, so a detector reads what the latest table wrote; they
// keep their values across scene loads until another table starts.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "vehicle_physics/stunt.h"

namespace nitro {

// The flip stunt record; its copy constructor makes a working copy with no
// progress.
using Stunt = nr::Stunt;

class StuntManager : public nr::Component {
  public:
    float driftScoreRate = 0.f;
    float driftConnectDelay = 0.f;  // s
    float driftBoostAdd = 0.f;
    float jumpScoreRate = 0.f;
    float jumpBoostAdd = 0.f;
    std::shared_ptr<std::vector<Stunt>> stunts = std::make_shared<std::vector<Stunt>>();

    static inline float& driftScoreRateStatic = nr::StuntStatics::driftScoreRate;
    static inline float& driftConnectDelayStatic = nr::StuntStatics::driftConnectDelay;
    static inline float& driftBoostAddStatic = nr::StuntStatics::driftBoostAdd;
    static inline float& jumpScoreRateStatic = nr::StuntStatics::jumpScoreRate;
    static inline float& jumpBoostAddStatic = nr::StuntStatics::jumpBoostAdd;
    static inline std::shared_ptr<std::vector<Stunt>>& stuntsStatic = nr::StuntStatics::stunts;

    void start() override;
};

}  // namespace nitro
