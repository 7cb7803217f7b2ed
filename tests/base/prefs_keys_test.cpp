// Saved-progress keys: their spelling and the control scheme's two keys.
#include <gtest/gtest.h>

#include "base/prefs_keys.h"
#include "platform/save/save_store.h"

namespace keys = nitro::keys;
using nitro::ControlScheme;

// Checks the exact strings progress is saved under, and how the control scheme is written to a
// store and read back. Writing sets a text key and an integer key together. Reading goes by the
// integer, 1 for Accel and 0 for Buttons, and falls back to the text when the integer is absent.
TEST(PrefsKeys, NumberedKeysAppendPlainDecimal) {
    struct Case {
        std::string key, expected;
    } cases[] = {
        {keys::BestTime(1), "BestTime1"},
        {keys::BestTime(12), "BestTime12"},
        {keys::LevelStar(3), "LevelStar3"},
        {keys::BoughtVehicle(0), "BoughtVehicle0"},
        {keys::BoughtVehicle(10), "BoughtVehicle10"},
        {keys::VehicleWheelsColor(2), "VehicleWheelsColor2"},
        {keys::VehicleSmokeColor(7), "VehicleSmokeColor7"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.key, c.expected);
}

TEST(PrefsKeys, ControlSchemeWritesBothKeys) {
    auto store = nr::SaveStore::openInMemory();
    nitro::storeControlScheme(*store, ControlScheme::Accel);
    EXPECT_EQ(store->getString(keys::ControlMode), "Accel");
    EXPECT_EQ(store->getInt(keys::ControlType, -1), 1);
    // The same store is written again, so both keys must be overwritten, not just filled in when
    // absent.
    nitro::storeControlScheme(*store, ControlScheme::Buttons);
    EXPECT_EQ(store->getString(keys::ControlMode), "Buttons");
    EXPECT_EQ(store->getInt(keys::ControlType, -1), 0);
}

TEST(PrefsKeys, StoredControlSchemeFollowsTheRaceToggleFirst) {
    struct Case {
        const char* controlMode;  // nullptr: absent
        int controlType;          // -1: absent
        ControlScheme expected;
    } cases[] = {
        {nullptr, -1, ControlScheme::Buttons},  // fresh install
        {"", -1, ControlScheme::Buttons},
        {"Accel", -1, ControlScheme::Accel},    // older menu only
        {"accel", -1, ControlScheme::Buttons},  // case matters
        {"Buttons", 1, ControlScheme::Accel},   // switched in the race since
        {"Accel", 0, ControlScheme::Buttons},
    };
    for (const Case& c : cases) {
        auto store = nr::SaveStore::openInMemory();
        if (c.controlMode) store->setString(keys::ControlMode, c.controlMode);
        // A stored 0 is not the same as no key: with "Accel" as the text, an absent integer gives
        // Accel but 0 gives Buttons.
        if (c.controlType >= 0) store->setInt(keys::ControlType, c.controlType);
        EXPECT_EQ(nitro::storedControlScheme(*store), c.expected)
            << (c.controlMode ? c.controlMode : "(absent)") << " / " << c.controlType;
    }
}
