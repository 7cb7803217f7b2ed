// Hook order and the activation rules components rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace {

using nr::Component;
using nr::Engine;
using nr::Object;

// Drives an engine frame by frame and compares the hooks it calls, and their order, with lists
// written out in the tests. Probe and the Hooked classes append "id:hook" strings to a log, Probe
// through the pointer below and Hooked through a reference given to its constructor; other
// components only count calls. A test sets up objects, runs frames, then reads the log and empties
// it, so the next comparison covers only what happened since. The last test does the same for
// component lookup: it changes an object's components and asks again after each change.
std::vector<std::string>* g_log = nullptr;

// Overrides eight hooks with nothing but a log entry, so a missing, extra or misplaced call shows
// up as a difference between two lists.
class Probe : public Component {
  public:
    explicit Probe(std::string id) : id_(std::move(id)) {}
    void awake() override { rec("awake"); }
    void onEnable() override { rec("enable"); }
    void start() override { rec("start"); }
    void fixedUpdate() override { rec("fixed"); }
    void update() override { rec("update"); }
    void lateUpdate() override { rec("late"); }
    void onDisable() override { rec("disable"); }
    void onDestroy() override { rec("destroy"); }

  private:
    void rec(const char* what) {
        // Without a log the call is dropped. This matters at teardown: the pointer is cleared
        // before the engine is destroyed, so a hook fired then has nowhere to write and must not
        // try.
        if (g_log) g_log->push_back(id_ + ":" + what);
    }
    std::string id_;
};

class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log = &log;
        // Equal to the frame time in the order test, so a frame there holds exactly one physics
        // step and "p:fixed" appears once per frame.
        engine.time().setFixedDeltaTime(1.f / 60.f);
    }
    void TearDown() override { g_log = nullptr; }
    // Returns the entries so far and leaves the log empty; a call whose result is ignored simply
    // discards them.
    std::vector<std::string> take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
    Engine engine;
};

using Log = std::vector<std::string>;

// awake and onEnable run inside addComponent, before any frame. start waits for the first frame
// and leads it, and the second frame shows that it is not repeated. A destroyed object still gets
// its frame hooks in the frame that removes it, with disable and destroy last.
TEST_F(LifecycleTest, HooksRunInTheirOrder) {
    Object* o = engine.createObject("a");
    o->addComponent<Probe>("p");
    EXPECT_EQ(take(), (Log{"p:awake", "p:enable"}));
    engine.frame(1.f / 60.f);
    EXPECT_EQ(take(), (Log{"p:start", "p:fixed", "p:update", "p:late"}));
    engine.frame(1.f / 60.f);
    EXPECT_EQ(take(), (Log{"p:fixed", "p:update", "p:late"}));
    engine.destroy(o);
    EXPECT_TRUE(take().empty()) << "destroy is deferred to the end of the frame";
    engine.frame(1.f / 60.f);
    EXPECT_EQ(take(), (Log{"p:fixed", "p:update", "p:late", "p:disable", "p:destroy"}));
}

// Each case gets a fresh engine with a parent, a child and a probe on the child, and lists the
// hooks that one action fires during the call itself, with no frame run afterwards.
TEST_F(LifecycleTest, ActivationRulesTable) {
    struct Case {
        const char* name;
        std::function<void(Object* parent, Object* child, Probe* p)> act;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"deactivate object",
         [](Object*, Object* c, Probe*) { c->setActive(false); },
         {"p:disable"}},
        {"deactivate parent",
         [](Object* par, Object*, Probe*) { par->setActive(false); },
         {"p:disable"}},
        {"reactivate: enable again, no second awake or start",
         [](Object*, Object* c, Probe*) {
             c->setActive(false);
             c->setActive(true);
         },
         {"p:disable", "p:enable"}},
        {"disable component",
         [](Object*, Object*, Probe* p) { p->setEnabled(false); },
         {"p:disable"}},
        {"disable twice is one call",
         [](Object*, Object*, Probe* p) {
             p->setEnabled(false);
             p->setEnabled(false);
         },
         {"p:disable"}},
        {"a disabled component gets nothing when its parent toggles",
         [](Object* par, Object*, Probe* p) {
             // Disabled first, the probe is already off when the parent goes inactive and still
             // off when it returns, so neither change crosses from on to off or back. Only the
             // first call leaves an entry.
             p->setEnabled(false);
             par->setActive(false);
             par->setActive(true);
         },
         {"p:disable"}},
    };
    for (const auto& tc : cases) {
        // Declared before the engine, so it is destroyed after it.
        std::vector<std::string> local;
        Engine e;
        g_log = &local;
        Object* parent = e.createObject("parent");
        Object* child = e.createObject("child", parent);
        Probe* p = child->addComponent<Probe>("p");
        // Gets awake, enable and start out of the way; clearing the log next leaves just what the
        // action causes.
        e.frame(0.01f);
        local.clear();
        tc.act(parent, child, p);
        EXPECT_EQ(local, tc.expected) << tc.name;
        // The engine of this case is destroyed at the end of the loop body, and hooks fired then
        // must not be recorded.
        g_log = nullptr;
    }
    // Hands recording back to the fixture's own log, which the loop had replaced.
    g_log = &log;
}

// A component added beneath an inactive parent gets no hook at all, not even awake. Activating the
// parent fires awake and enable within that call, while start still waits for the next frame.
TEST_F(LifecycleTest, AwakeWaitsUntilFirstActive) {
    Object* parent = engine.createObject("parent");
    parent->setActive(false);
    Object* child = engine.createObject("child", parent);
    Probe* p = child->addComponent<Probe>("p");
    engine.frame(0.01f);
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(p->awoken());
    parent->setActive(true);
    EXPECT_EQ(take(), (Log{"p:awake", "p:enable"}));
    engine.frame(0.01f);
    EXPECT_EQ(take().front(), "p:start");
}

TEST_F(LifecycleTest, DisabledComponentGetsNoFrameHooksButObjectStaysActive) {
    Object* o = engine.createObject("a");
    Probe* p = o->addComponent<Probe>("p");
    engine.frame(1.f / 60.f);
    p->setEnabled(false);
    // Drops the first frame's hooks and the disable entry, so the empty log below speaks for the
    // second frame alone.
    take();
    engine.frame(1.f / 60.f);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(o->activeInHierarchy());
}

TEST_F(LifecycleTest, HandlesReadAbsentAfterDestroy) {
    Object* o = engine.createObject("a");
    Probe* p = o->addComponent<Probe>("p");
    nr::Handle<Object> ho(o);
    nr::Handle<Probe> hp(p);
    // Built from a handle to the derived type, so the converted handle is shown to expire along
    // with the others.
    nr::Handle<Component> hc(hp);
    engine.destroy(o);
    EXPECT_TRUE(ho && hp && hc) << "still there until the end of the frame";
    engine.frame(0.01f);
    EXPECT_FALSE(ho);
    EXPECT_FALSE(hp);
    EXPECT_FALSE(hc);
    EXPECT_EQ(engine.find("a"), nullptr);
}

// Only the component is removed; the object pointer stays usable and its lookup then answers null.
TEST_F(LifecycleTest, DestroyingAComponentKeepsTheObject) {
    Object* o = engine.createObject("a");
    Probe* p = o->addComponent<Probe>("p");
    engine.frame(0.01f);
    take();
    engine.destroy(p);
    engine.frame(0.01f);
    EXPECT_EQ(o->component<Probe>(), nullptr);
    const Log l = take();
    // Stops the test before the index below could wrap around on a shorter log. Only the last two
    // entries are compared, since the probe still gets frame hooks ahead of them.
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], "p:disable");
    EXPECT_EQ(l.back(), "p:destroy");
}

}  // namespace

namespace {

// Re-enabling an earlier component from a later one's hook must neither skip
// nor repeat anybody in that frame's walk.
class Toggler : public nr::Component {
  public:
    // Must be set before the first frame, as update uses it without a check.
    nr::Component* other = nullptr;
    int updates = 0;
    void update() override {
        ++updates;
        other->setEnabled(!other->enabled());  // off one frame, back on the next
    }
};
class Counter : public nr::Component {
  public:
    int updates = 0;
    void update() override { ++updates; }
};

// The first counter stands ahead of the toggler in creation order. In frame 1 it updates and is
// then switched off; in frame 2 it is switched on again when the walk has already passed its
// place, so it next updates in frame 3. Putting it back shifts what follows, which is how the last
// counter could be visited twice.
TEST(LiveList, ReenablingDuringTheWalkKeepsEveryoneOncePerFrame) {
    nr::Engine e;
    auto* first = e.createObject("a")->addComponent<Counter>();
    auto* toggler = e.createObject("b")->addComponent<Toggler>();
    auto* last = e.createObject("c")->addComponent<Counter>();
    toggler->other = first;
    for (int i = 0; i < 6; ++i) e.frame(0.01f);
    EXPECT_EQ(toggler->updates, 6);
    EXPECT_EQ(last->updates, 6) << "an insertion before it must not make the walk visit it twice";
    EXPECT_EQ(first->updates, 3) << "enabled at the start of frames 1, 3 and 5";
}

// The engine stops calling a hook a class leaves empty; the hooks a class (or
// a base between it and Component) does have keep running, and a component
// with some hooks empty still gets the others.
class OnlyLate : public nr::Component {
  public:
    int late = 0;
    void lateUpdate() override { ++late; }
};
class CountsToo : public Counter {
  public:
    int mine = 0;
    void update() override {
        // Called explicitly because the override replaces it; both counts then rise together, once
        // per frame.
        Counter::update();
        ++mine;
    }
};

TEST(LiveList, EmptyHooksAreSkippedAndTheOthersStillRun) {
    nr::Engine e;
    e.time().setFixedDeltaTime(0.01f);
    auto* late = e.createObject("a")->addComponent<OnlyLate>();
    auto* derived = e.createObject("b")->addComponent<CountsToo>();
    for (int i = 0; i < 5; ++i) e.frame(0.01f);
    EXPECT_EQ(late->late, 5);
    EXPECT_EQ(derived->updates, 5);
    EXPECT_EQ(derived->mine, 5);
}

// The frame hooks walk only the components whose class has them, in creation
// order, with components added, destroyed, disabled and re-enabled from a hook
// in the middle of a walk.
class Hooked : public nr::Component {
  public:
    // Keeps a reference, so the log must outlive the last recorded hook. The classes below record
    // only frame hooks, so nothing is written once the frames are over.
    Hooked(std::vector<std::string>& log, std::string id) : log_(log), id_(std::move(id)) {}

  protected:
    void rec(const char* what) { log_.push_back(id_ + ":" + what); }

  private:
    std::vector<std::string>& log_;
    std::string id_;
};
class AllThree : public Hooked {
    using Hooked::Hooked;
    void fixedUpdate() override { rec("fixed"); }
    void update() override { rec("update"); }
    void lateUpdate() override { rec("late"); }
};
class FixedOnly : public Hooked {
    using Hooked::Hooked;
    void fixedUpdate() override { rec("fixed"); }
};
class UpdateOnly : public Hooked {
    using Hooked::Hooked;
    void update() override { rec("update"); }
};
class LateOnly : public Hooked {
    using Hooked::Hooked;
    void lateUpdate() override { rec("late"); }
};
// Present in the scene but in none of the expected lists, which shows that it takes no turn and
// does not disturb its neighbours.
class NoFrameHooks : public Hooked {
    using Hooked::Hooked;
};
// On its first update adds two components, destroys one and disables
// another; on its second re-enables that one.
class Changer : public Hooked {
  public:
    // Holds the log a second time because the base keeps its own reference private, and update has
    // to pass it to the components it creates.
    Changer(std::vector<std::string>& log, std::string id) : Hooked(log, id), log_(log) {}
    nr::Component* toDestroy = nullptr;
    nr::Component* toToggle = nullptr;
    int frames = 0;
    void update() override {
        rec("update");
        // Incremented before the test, so 1 means the first update; from the third on nothing
        // changes.
        if (++frames == 1) {
            object().engine().createObject("n")->addComponent<AllThree>(log_, "n");
            object().engine().createObject("m")->addComponent<UpdateOnly>(log_, "m");
            // Removal waits for the end of the frame, yet the target loses its update in this very
            // walk because it comes later in the order.
            object().engine().destroy(toDestroy);
            toToggle->setEnabled(false);
        } else if (frames == 2) {
            toToggle->setEnabled(true);
        }
    }

  private:
    std::vector<std::string>& log_;
};

TEST(LiveList, HookOrderHoldsForMixedComponentsChangedMidFrame) {
    nr::Engine e;
    e.time().setFixedDeltaTime(1.f / 60.f);
    std::vector<std::string> log;
    e.createObject("a")->addComponent<AllThree>(log, "a");
    e.createObject("b")->addComponent<NoFrameHooks>(log, "b");
    e.createObject("c")->addComponent<FixedOnly>(log, "c");
    auto* d = e.createObject("d")->addComponent<Changer>(log, "d");
    // This target and the next are created after the changer, so their turns are still ahead when
    // its update acts on them.
    d->toDestroy = e.createObject("e")->addComponent<UpdateOnly>(log, "e");
    d->toToggle = e.createObject("f")->addComponent<LateOnly>(log, "f");
    e.createObject("g")->addComponent<AllThree>(log, "g");
    using L = std::vector<std::string>;
    const L expected[] = {
        // e is destroyed before its turn, f disabled before the late walk;
        // the new ones wait for the next frame.
        {"a:fixed", "c:fixed", "g:fixed", "a:update", "d:update", "g:update", "a:late", "g:late"},
        // f comes back in the same frame's late walk, in its place.
        {"a:fixed", "c:fixed", "g:fixed", "n:fixed", "a:update", "d:update", "g:update", "n:update",
         "m:update", "a:late", "f:late", "g:late", "n:late"},
        {"a:fixed", "c:fixed", "g:fixed", "n:fixed", "a:update", "d:update", "g:update", "n:update",
         "m:update", "a:late", "f:late", "g:late", "n:late"},
    };
    // Frames 2 and 3 expect the same list, so the changes of the first two updates must have
    // settled without a leftover or a repeat.
    for (int frame = 0; frame < 3; ++frame) {
        e.frame(1.f / 60.f);
        EXPECT_EQ(std::exchange(log, {}), expected[frame]) << "frame " << frame + 1;
    }
}

}  // namespace

namespace {

// component<T>() remembers its answers; each change to the object's
// components must show in the next answer, a base type finding a derived one.
TEST(ComponentLookup, AnswersFollowAddsDestroysAndRemovals) {
    nr::Engine e;
    e.time().setFixedDeltaTime(0.01f);
    nr::Object* o = e.createObject("a");
    EXPECT_EQ(o->component<Counter>(), nullptr);  // an absent answer is remembered too
    auto* late = o->addComponent<OnlyLate>();
    EXPECT_EQ(o->component<OnlyLate>(), late);
    EXPECT_EQ(o->component<Counter>(), nullptr);
    auto* derived = o->addComponent<CountsToo>();
    EXPECT_EQ(o->component<Counter>(), derived);  // found through its base
    EXPECT_EQ(o->component<CountsToo>(), derived);
    auto* plain = o->addComponent<Counter>();
    EXPECT_EQ(o->component<Counter>(), derived);  // still the first of the kind
    e.destroy(derived);                           // marked: passed over at once
    EXPECT_EQ(o->component<Counter>(), plain);
    EXPECT_EQ(o->component<CountsToo>(), nullptr);
    e.frame(0.01f);  // and removed at the end of the frame
    EXPECT_EQ(o->component<Counter>(), plain);
    EXPECT_EQ(o->component<OnlyLate>(), late);
    e.destroy(plain);
    e.frame(0.01f);
    EXPECT_EQ(o->component<Counter>(), nullptr);
    // Asked for by the common base type, the lookup returns the one component left, though both
    // counters were found and remembered earlier.
    EXPECT_EQ(o->component<nr::Component>(), late);
}

}  // namespace
