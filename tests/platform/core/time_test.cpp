// The time scale's trace: one "timescale" event per change, whoever changes it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/engine.h"
#include "platform/core/trace.h"

namespace {

TEST(TimeScale, EachChangeIsTracedOnceAndRepeatsAreNot) {
    nr::Engine engine;
    nr::Trace trace;
    std::vector<double> traced;
    trace.setListener([&](const nlohmann::json& ev) {
        if (ev.value("ev", "") == "timescale") traced.push_back(ev.at("value").get<double>());
    });
    engine.setTrace(&trace);

    // Set twice in a row (as the pause and the finish do), then back; a
    // negative scale is stored, and traced, as 0.
    for (float s : {0.5f, 0.5f, 1.f, 1.f, -2.f, 0.f, 0.2f}) engine.time().setTimeScale(s);
    EXPECT_EQ(traced, (std::vector<double>{0.5, 1.0, 0.0, 0.2f}));
    EXPECT_FLOAT_EQ(engine.time().timeScale(), 0.2f);

    engine.setTrace(nullptr);  // no trace: changes still apply
    engine.time().setTimeScale(1.f);
    EXPECT_EQ(traced.size(), 4u);
    EXPECT_FLOAT_EQ(engine.time().timeScale(), 1.f);
}

}  // namespace
