// The services lookup: a missing saved-progress store is a programming error.
#include <gtest/gtest.h>

#include "base/game_services.h"
#include "platform/core/log.h"

namespace {

// An engine given its services must keep the same store when they are added again. An engine
// without them is tested by build: with NDEBUG defined, prefs must hand out one working store,
// otherwise the call must end the process.
TEST(GameServices, AddedStoreIsTheOneFoundAndAddingTwiceKeepsIt) {
    nr::Engine engine;
    nitro::addGameServices(engine);
    nr::SaveStore& store = nitro::prefs(engine);
    store.setInt("GameScore", 7);
    nitro::addGameServices(engine);
    EXPECT_EQ(&nitro::prefs(engine), &store);
    EXPECT_EQ(nitro::prefs(engine).getInt("GameScore", 0), 7);
}

#ifdef NDEBUG
TEST(GameServices, MissingStoreGoesOnInMemoryInRelease) {
    nr::logging::setConsoleQuiet(true);
    nr::Engine engine;
    nr::SaveStore& store = nitro::prefs(engine);
    store.setInt("GameScore", 3);
    EXPECT_EQ(&nitro::prefs(engine), &store) << "one store, not a new one each call";
    EXPECT_EQ(nitro::prefs(engine).getInt("GameScore", 0), 3);
}
#else
TEST(GameServicesDeathTest, MissingStoreStopsADebugBuildWithItsReason) {
    nr::Engine engine;
    // The call runs in a child process whose error output is matched, so the tests go on.
    EXPECT_DEATH(nitro::prefs(engine), "no saved-progress store");
}
#endif

}  // namespace
