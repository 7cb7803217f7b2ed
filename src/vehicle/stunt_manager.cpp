/*
 * Copies the scene's five stunt numbers and its stunt list pointer over the shared statics at
 * start.
 */
#include "vehicle/stunt_manager.h"

namespace nitro {

void StuntManager::start() {
    driftScoreRateStatic = driftScoreRate;
    driftConnectDelayStatic = driftConnectDelay;
    driftBoostAddStatic = driftBoostAdd;
    jumpScoreRateStatic = jumpScoreRate;
    jumpBoostAddStatic = jumpBoostAdd;
    stuntsStatic = stunts;  // shared, not copied
}

}  // namespace nitro
