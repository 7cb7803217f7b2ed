// The numbered keys and the control scheme kept under its two keys.
#include "prefs_keys.h"

#include <string_view>

#include "platform/save/save_store.h"
#include "platform/services/ad_service.h"

namespace nitro {

// The consent dialog of the ad service writes its answer itself, under its own
// name for the key; both names must stay one key.
static_assert(std::string_view(keys::ConsentAccepted) == nr::AdService::kConsentKey);

namespace keys {

std::string BestTime(int levelNumber) {
    return "BestTime" + std::to_string(levelNumber);
}
std::string LevelStar(int levelNumber) {
    return "LevelStar" + std::to_string(levelNumber);
}
std::string BoughtVehicle(int carIndex) {
    return "BoughtVehicle" + std::to_string(carIndex);
}
std::string VehicleWheelsColor(int carIndex) {
    return "VehicleWheelsColor" + std::to_string(carIndex);
}
std::string VehicleSmokeColor(int carIndex) {
    return "VehicleSmokeColor" + std::to_string(carIndex);
}

}  // namespace keys

void storeControlScheme(nr::SaveStore& store, ControlScheme scheme) {
    const bool accel = scheme == ControlScheme::Accel;
    store.setString(keys::ControlMode, accel ? keys::ControlModeAccel : keys::ControlModeButtons);
    store.setInt(keys::ControlType, accel ? 1 : 0);
}

ControlScheme storedControlScheme(const nr::SaveStore& store) {
    if (store.hasKey(keys::ControlType))
        return store.getIntIn(keys::ControlType, 0, 0, 1, 0) == 1 ? ControlScheme::Accel
                                                                  : ControlScheme::Buttons;
    return store.getString(keys::ControlMode) == keys::ControlModeAccel ? ControlScheme::Accel
                                                                        : ControlScheme::Buttons;
}

}  // namespace nitro
