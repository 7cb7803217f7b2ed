// Scenes by build index, asynchronous loads, kept objects, lookups, templates.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/random.h"

namespace {

using nr::Engine;
using nr::Object;

// Loads small scenes by index and checks when the switch takes effect, what survives it and which
// object a lookup returns. The scenes share one shape, a root, a panel and a button, with a
// component on the button that counts its awake and destroy calls. An immediate load acts inside
// the call, while the other loads need a frame to complete, so tests look both before and after
// one. Templates and the random generator are covered at the end.
class Marker : public nr::Component {
  public:
    int awakes = 0, destroys = 0;
    static inline int liveAwakes = 0;
    void awake() override {
        ++awakes;
        ++liveAwakes;
    }
    void onDestroy() override { ++destroys; }
};

// The builders are stored and run when a scene is loaded, after this loop has ended, so they
// capture the index by value.
void registerScenes(Engine& e) {
    for (int i = 0; i < 3; ++i)
        e.registerScene(i, [i](Engine& eng) {
            Object* root = eng.createObject("Scene" + std::to_string(i));
            Object* panel = eng.createObject("Panel", root);
            eng.createObject("Button", panel)->addComponent<Marker>();
        });
}

TEST(Scenes, LoadTakesEffectAtTheEndOfTheFrame) {
    Engine e;
    registerScenes(e);
    e.loadSceneNow(0);
    EXPECT_EQ(e.activeSceneIndex(), 0);
    // Only a request: the old index and the old objects stay in place until the frame ends.
    e.loadScene(2);
    EXPECT_EQ(e.activeSceneIndex(), 0);
    EXPECT_NE(e.find("Scene0"), nullptr);
    e.frame(0.01f);
    EXPECT_EQ(e.activeSceneIndex(), 2);
    EXPECT_EQ(e.find("Scene0"), nullptr);
    EXPECT_NE(e.findByPath("Scene2/Panel/Button"), nullptr);
    EXPECT_EQ(e.findByPath("Scene2/Panel/Nope"), nullptr);
}

TEST(Scenes, AsyncLoadReportsProgressAndHoldsActivation) {
    Engine e;
    registerScenes(e);
    e.loadSceneNow(0);
    auto op = e.loadSceneAsync(1);
    // Set before the first frame, so the load cannot activate by itself. Progress then climbs to
    // 0.9 and stays there until this is true again, and one more frame completes the load.
    op->allowSceneActivation = false;
    // Below any progress value, so the first comparison in the loop holds.
    float last = -1.f;
    for (int i = 0; i < 30; ++i) {
        e.frame(0.01f);
        EXPECT_GE(op->progress(), last);
        EXPECT_LE(op->progress(), 0.9f);
        last = op->progress();
    }
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(e.activeSceneIndex(), 0) << "held until activation is allowed";
    op->allowSceneActivation = true;
    e.frame(0.01f);
    EXPECT_TRUE(op->isDone());
    EXPECT_FLOAT_EQ(op->progress(), 1.f);
    EXPECT_EQ(e.activeSceneIndex(), 1);
}

TEST(Scenes, KeptObjectsSurviveLoadsAndAreFound) {
    Engine e;
    registerScenes(e);
    e.loadSceneNow(0);
    Object* keeper = e.createObject("SoundManager");
    Marker* m = keeper->addComponent<Marker>();
    // Without this the object would go with scene 0. After two loads the same pointer is found,
    // and its counts show it was neither woken again nor destroyed.
    e.keepAcrossLoads(keeper);
    e.loadScene(1);
    e.frame(0.01f);
    e.loadScene(2);
    e.frame(0.01f);
    EXPECT_EQ(e.find("SoundManager"), keeper);
    EXPECT_EQ(m->awakes, 1);
    EXPECT_EQ(m->destroys, 0);
    EXPECT_EQ(e.findFirst<Marker>(), e.findByPath("Scene2/Panel/Button")->component<Marker>())
        << "scene objects come before kept ones";
}

TEST(Scenes, TemplatesBuildFreshCopiesAndFireHooksAfterBuilding) {
    Engine e;
    // The builder returns the root of what it made, and instantiate places that object. The
    // children have no offset of their own, so the nested "engine" ends up at the root's position.
    nr::ObjectTemplate car{"Car", [](Engine& eng, Object* parent) {
                               Object* o = eng.createObject("Car", parent);
                               Object* body = eng.createObject("chassis", o);
                               eng.createObject("engine", body);
                               o->addComponent<Marker>();
                               return o;
                           }};
    Object* a = e.instantiate(car, glm::vec3(1, 2, 3), glm::quat(1, 0, 0, 0));
    Object* b = e.instantiate(car, glm::vec3(5, 0, 0), glm::quat(1, 0, 0, 0));
    ASSERT_NE(a, b);
    // Already 1 when instantiate returns, with no frame run.
    EXPECT_EQ(a->component<Marker>()->awakes, 1);
    EXPECT_NE(a->findChild("chassis/engine"), nullptr);
    EXPECT_EQ(a->findChild("chassis/engine")->position(), glm::vec3(1, 2, 3));
    EXPECT_EQ(b->position(), glm::vec3(5, 0, 0));
}

TEST(Random, RangesAndSeeds) {
    nr::Random a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const int x = a.range(0, 3);
        EXPECT_EQ(x, b.range(0, 3));
        // One difference in 1000 draws is enough; with only three possible values, different seeds
        // often agree by chance.
        differs |= x != c.range(0, 3);
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 3) << "the upper bound of an integer range is excluded";
        const float f = a.range(1.f, 2.f);
        // The result is not needed, but the draw is: it keeps this generator in step with the
        // first, so their next integers still match.
        b.range(1.f, 2.f);
        EXPECT_GE(f, 1.f);
        EXPECT_LE(f, 2.f);
    }
    EXPECT_TRUE(differs);
    // An empty integer range returns its lower bound.
    EXPECT_EQ(a.range(5, 5), 5);
}

}  // namespace
