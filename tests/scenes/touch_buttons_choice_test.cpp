// The TOUCH BUTTONS choice on the controls page: a click stores the choice
// and lights it; the row follows the store.
#include <gtest/gtest.h>

#include "base/game_services.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/save/save_store.h"
#include "platform/ui/image.h"
#include "platform/ui/interaction.h"
#include "platform/ui/rect_transform.h"
#include "scenes/touch_buttons_choice.h"

using namespace nitro;
using namespace nitro::scenes;

namespace {

struct Page {
    Page() {
        nr::logging::setConsoleQuiet(true);
        addGameServices(engine);
        engine.addSystem<nr::Input>(engine.time());
        engine.registerScene(0, [this](nr::Engine& e) {
            nr::Object* page = e.createObject("ControlsPage");
            page->addComponent<nr::RectTransform>()->stretchToParent();
            choice = buildTouchButtonsChoice(e, page);
        });
    }
    void frame() { engine.frame(1.f / 60.f); }
    // Which of AUTO, ON, OFF is lit (-1 none or more than one).
    int lit() const {
        int out = -1, count = 0;
        for (int k = 0; k < 3; ++k) {
            const glm::vec4 c = choice->choices[std::size_t(k)]->color();
            if (c.r - c.b > 0.5f) {
                out = k;
                ++count;
            }
        }
        return count == 1 ? out : -1;
    }

    nr::Engine engine;
    TouchButtonsChoice* choice = nullptr;
};

}  // namespace

TEST(TouchButtonsChoice, AClickStoresTheChoiceAndLightsIt) {
    Page p;
    p.engine.loadSceneNow(0);
    p.frame();
    ASSERT_NE(p.choice, nullptr);
    ASSERT_EQ(p.choice->choices.size(), 3u);
    EXPECT_EQ(p.lit(), 0) << "auto, the default";
    const std::pair<const char*, const char*> clicks[] = {
        {"TouchButtonsSetting(1)", "on"},
        {"TouchButtonsSetting(2)", "off"},
        {"TouchButtonsSetting(0)", "auto"},
    };
    for (const auto& [button, stored] : clicks) {
        ASSERT_TRUE(nr::clickButton(p.engine, button)) << button;
        p.frame();
        EXPECT_EQ(prefs(p.engine).getString("nr.TouchButtons"), stored);
        EXPECT_EQ(p.lit(), TouchButtonsChoice::storedChoice(p.engine)) << button;
    }
}

// The row shows what is stored when the page opens, and follows a change made
// elsewhere; a value it does not know reads as auto (as the race reads it)
// and is left as it is.
TEST(TouchButtonsChoice, ShowsTheStoredValue) {
    Page p;
    prefs(p.engine).setString("nr.TouchButtons", "off");
    p.engine.loadSceneNow(0);
    p.frame();
    EXPECT_EQ(p.lit(), 2);
    prefs(p.engine).setString("nr.TouchButtons", "on");
    p.frame();
    EXPECT_EQ(p.lit(), 1);
    prefs(p.engine).setString("nr.TouchButtons", "sometimes");
    p.frame();
    EXPECT_EQ(p.lit(), 0);
    EXPECT_EQ(prefs(p.engine).getString("nr.TouchButtons"), "sometimes");
    EXPECT_FALSE(nr::clickButton(p.engine, "TouchButtonsSetting(3)"));
}
