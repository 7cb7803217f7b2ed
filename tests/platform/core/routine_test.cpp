// Routines: waits on scaled and real time, frames, physics steps, nesting and
// stopping with their object.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/engine.h"

namespace {

using nr::Component;
using nr::Engine;
using nr::Object;
using nr::Routine;

// Starts coroutines on a component and checks when, and whether, they resume. The routine
// functions wait for time, a frame, a physics step or another routine, then add a labelled real
// time to a shared list or raise a counter. Tests start them through a host component and advance
// the engine, mostly with run in steps of 0.1 s. The routines hold plain pointers to the engine,
// list or counter, so these must stay alive for as long as a routine can still be resumed.
struct Marks {
    std::vector<std::pair<std::string, double>> at;  // label, real time
};

// Routines are started through a component and stop with its object; this one adds no behaviour of
// its own.
class Host : public Component {};

Routine waitScaled(Engine* e, Marks* m, double s) {
    co_await nr::waitSeconds(s);
    // Stamped with real time although the wait is on scaled time, so both kinds of wait can be
    // compared on one clock.
    m->at.push_back({"scaled", e->time().realtimeSinceStartup()});
}
Routine waitReal(Engine* e, Marks* m, double s) {
    co_await nr::waitRealSeconds(s);
    m->at.push_back({"real", e->time().realtimeSinceStartup()});
}
Routine child(Engine* e, Marks* m) {
    co_await nr::waitRealSeconds(0.5);
    m->at.push_back({"child", e->time().realtimeSinceStartup()});
}
// Marks its start before any wait, then suspends until one child has finished before creating the
// next, so the two half-second waits add up.
Routine parent(Engine* e, Marks* m) {
    m->at.push_back({"parent-start", e->time().realtimeSinceStartup()});
    co_await child(e, m);
    co_await child(e, m);
    m->at.push_back({"parent-end", e->time().realtimeSinceStartup()});
}
Routine counter(int* n) {
    for (;;) {
        // The wait comes before the increment, so the count is still 0 after starting and then
        // equals the number of frames run. The loop has no exit; the routine ends only when it is
        // stopped from outside.
        co_await nr::nextFrame();
        ++*n;
    }
}
Routine physicsCounter(int* n) {
    for (;;) {
        co_await nr::nextPhysicsStep();
        ++*n;
    }
}

constexpr float kDt = 0.1f;

void run(Engine& e, int frames) {
    for (int i = 0; i < frames; ++i) e.frame(kDt);
}

// Frames of 0.1 s at scale 0.3 add 0.03 s of scaled time, so 0.3 s takes ten frames, or 1 s of
// real time, against three frames for the real wait. The real one therefore finishes first
// although it was started second.
TEST(Routines, ScaledWaitStretchesUnderTimeScaleRealDoesNot) {
    Engine e;
    Host* h = e.createObject("host")->addComponent<Host>();
    Marks m;
    e.time().setTimeScale(0.3f);
    h->startRoutine(waitScaled(&e, &m, 0.3));
    h->startRoutine(waitReal(&e, &m, 0.3));
    run(e, 20);
    ASSERT_EQ(m.at.size(), 2u);
    EXPECT_EQ(m.at[0].first, "real");
    EXPECT_NEAR(m.at[0].second, 0.3, 1e-4);
    EXPECT_EQ(m.at[1].first, "scaled");
    EXPECT_NEAR(m.at[1].second, 1.0, 1e-4)
        << "0.3 s of scaled time at scale 0.3 is 1 s of real time";
}

TEST(Routines, TimeScaleZeroHoldsScaledWaits) {
    Engine e;
    Host* h = e.createObject("host")->addComponent<Host>();
    Marks m;
    e.time().setTimeScale(0.f);
    h->startRoutine(waitScaled(&e, &m, 0.1));
    // 5 s of real time pass with no scaled time at all. The two frames after the scale returns to
    // 1 supply 0.2 s, enough for the wait of 0.1 s.
    run(e, 50);
    EXPECT_TRUE(m.at.empty());
    e.time().setTimeScale(1.f);
    run(e, 2);
    EXPECT_EQ(m.at.size(), 1u);
}

TEST(Routines, NestedRoutinesRunInSequence) {
    Engine e;
    Host* h = e.createObject("host")->addComponent<Host>();
    Marks m;
    h->startRoutine(parent(&e, &m));
    ASSERT_EQ(m.at.size(), 1u) << "a routine runs at once up to its first wait";
    run(e, 12);
    ASSERT_EQ(m.at.size(), 4u);
    EXPECT_NEAR(m.at[1].second, 0.5, 1e-4);
    EXPECT_NEAR(m.at[2].second, 1.0, 1e-4);
    EXPECT_EQ(m.at[3].first, "parent-end");
    // The same time as the second child: the parent goes on in the frame in which its child ends,
    // not one later.
    EXPECT_NEAR(m.at[3].second, 1.0, 1e-4);
}

TEST(Routines, DeactivatingTheObjectStopsItsRoutinesForGood) {
    Engine e;
    Object* parentObj = e.createObject("parent");
    Host* h = e.createObject("host", parentObj)->addComponent<Host>();
    int frames = 0;
    Marks m;
    h->startRoutine(counter(&frames));
    h->startRoutine(parent(&e, &m));
    run(e, 3);
    EXPECT_EQ(frames, 3);
    // Switched off and on with no frame between, so the stop has to happen inside the call. The
    // child routine had waited 0.3 of its 0.5 s, and the 2 s that follow would have been enough to
    // complete it.
    parentObj->setActive(false);
    parentObj->setActive(true);
    run(e, 20);
    EXPECT_EQ(frames, 3) << "a stopped routine does not come back with its object";
    EXPECT_EQ(m.at.size(), 1u) << "the nested routine stopped with its parent";
    EXPECT_EQ(e.scheduler().liveCount(), 0u);
}

TEST(Routines, DisablingTheComponentKeepsRoutinesRunning) {
    Engine e;
    Host* h = e.createObject("host")->addComponent<Host>();
    int frames = 0;
    h->startRoutine(counter(&frames));
    h->setEnabled(false);
    run(e, 4);
    EXPECT_EQ(frames, 4);
}

TEST(Routines, StopOneAndRefusedOnInactiveObject) {
    Engine e;
    Object* o = e.createObject("host");
    Host* h = o->addComponent<Host>();
    int a = 0, b = 0;
    // The returned id singles out one routine; stopping it leaves the other on the same component
    // running.
    auto ida = h->startRoutine(counter(&a));
    h->startRoutine(counter(&b));
    run(e, 2);
    h->stopRoutine(ida);
    run(e, 2);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
    o->setActive(false);
    int c = 0;
    // On an inactive object the routine is refused and the returned id tests as false.
    EXPECT_FALSE(h->startRoutine(counter(&c)));
    EXPECT_EQ(c, 0);
}

// A routine waiting on steps resumes within a frame as often as there are steps, here five times
// for 0.1 s at 0.02 s each.
TEST(Routines, PhysicsStepWaitsFollowTheSteps) {
    Engine e;
    e.time().setFixedDeltaTime(0.02f);
    Host* h = e.createObject("host")->addComponent<Host>();
    int steps = 0;
    h->startRoutine(physicsCounter(&steps));
    run(e, 10);  // 1 s of frames of 0.1 s: 50 steps
    EXPECT_EQ(steps, 50);
}

TEST(Routines, PhysicsStepsAreCappedPerFrame) {
    Engine e;
    e.time().setFixedDeltaTime(0.01f);
    Host* h = e.createObject("host")->addComponent<Host>();
    int steps = 0;
    h->startRoutine(physicsCounter(&steps));
    // One second at 0.01 s would need 100 steps; the frame stops at the limit.
    e.frame(1.0f);
    EXPECT_EQ(steps, nr::Time::kMaxPhysicsStepsPerFrame);
}

// Its object goes inactive while the body is still executing, so the code runs on as far as the
// next wait and is never resumed from there. The count stays at 1.
Routine selfStopping(Object* o, int* n) {
    ++*n;
    o->setActive(false);  // stops this very routine
    co_await nr::nextFrame();
    ++*n;
}

TEST(Routines, ARoutineThatDeactivatesItsOwnObjectEndsAtItsNextWait) {
    Engine e;
    Object* o = e.createObject("host");
    Host* h = o->addComponent<Host>();
    int n = 0;
    h->startRoutine(selfStopping(o, &n));
    run(e, 3);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(e.scheduler().liveCount(), 0u);
}

}  // namespace
