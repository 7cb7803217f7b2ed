// What the race shows before the cars come (1 s of real time after the first
// frame, the spawner's rule): the chase camera waits where the intro flight
// starts, and the player's car then appears in that view, on every level.
#include <gtest/gtest.h>

#include <cmath>

#include "base/game_services.h"
#include "gameplay/gameplay_controller.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/services/camera.h"
#include "platform/services/chase_camera.h"
#include "race/race_manager.h"
#include "scenes/race_scene.h"

using namespace nitro;
using namespace nitro::scenes;

namespace {

std::shared_ptr<const GameContent> shipped() {
    DataProblems p;
    auto c = loadGameContent(std::string(NR_SOURCE_DIR) + "/data", p);
    EXPECT_TRUE(c) << p.text();
    return std::make_shared<const GameContent>(std::move(*c));
}

}  // namespace

TEST(RaceStartView, BeforeTheCarsTheCameraLooksAtTheGridOnEveryLevel) {
    const auto content = shipped();
    for (int level = 0; level < int(content->levels.size()); ++level) {
        SCOPED_TRACE("level " + std::to_string(level + 1));
        nr::logging::setConsoleQuiet(true);
        nr::Engine engine{3};
        addGameServices(engine);
        prefs(engine).setInt("CurrentLevelNumber", level);
        engine.addSystem<nr::Input>(engine.time());
        registerRaceScene(engine, content);
        engine.registerScene(1, [](nr::Engine& e) { e.createObject("Menu"); });
        engine.loadSceneNow(kRaceSceneIndex);
        for (int i = 0; i < 30; ++i) engine.frame(1.f / 60.f);

        GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
        RaceManager* rm = RaceManager::instance.get();
        ASSERT_TRUE(g && g->chaseCamera && rm && rm->startingCameraTransform);
        ASSERT_EQ(g->chaseCamera->playerCar(), nullptr) << "the cars came before 1 s";
        nr::Object& rig = g->chaseCamera->object();
        const glm::vec3 eye = rig.position(), ahead = rig.forward();
        EXPECT_LT(glm::length(eye - rm->startingCameraTransform->position()), 1e-3f);

        for (int i = 0; i < 40; ++i) engine.frame(1.f / 60.f);
        nr::Object* car = g->chaseCamera->playerCar();
        ASSERT_NE(car, nullptr);
        // The car came inside the view the player already had.
        const glm::vec3 to = car->position() - eye;
        const float distance = glm::length(to);
        const float angleDeg = glm::degrees(std::acos(glm::dot(to / distance, ahead)));
        EXPECT_LT(angleDeg, 28.f) << "the car comes outside the waiting view";
        EXPECT_LT(distance, 120.f);
        // And the chase camera has taken it over, behind the car.
        EXPECT_GT(glm::length(rig.position() - eye), 0.1f);
    }
}
