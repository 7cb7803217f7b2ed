/*
 * Decides between frames when a race run is over, from the active scene, the two result dialogs
 * and the engine's real time. The first call that finds an open dialog stores the time and
 * outcome; later calls only measure the wait from there. It needs a call each frame and follows a
 * single result, so a new race needs a new watch.
 */
#include "app/race_end.h"

#include "gameplay/gameplay_controller.h"
#include "gameplay/star_fx.h"
#include "platform/core/engine.h"
#include "scenes/race_scene.h"

namespace nitro::app {

namespace {

constexpr double kLeaveByButtonS = 20.0;  // the autopilot presses Next or Home within this
constexpr double kFailShownS = 1.5;
constexpr double kStarsShownS = 6.0;  // at most, for the stars to show

}  // namespace

RaceEndWatch::Step RaceEndWatch::step(nr::Engine& e) {
    if (e.activeSceneIndex() != scenes::kRaceSceneIndex) return Step::Over;
    GamePlayScript_Handler* g = GamePlayScript_Handler::gph.get();
    if (!g) return Step::Racing;
    const double now = e.time().realtimeSinceStartup();
    const starFxController* stars =
        g->level_complete ? g->level_complete->component<starFxController>() : nullptr;
    // A negative resultAt_ means no result yet.
    if (resultAt_ < 0.0) {
        // Without a stars component, an open complete dialog counts at once.
        if (g->level_complete && g->level_complete->activeInHierarchy() &&
            (!stars || stars->paid())) {
            completed_ = true;
        } else if (g->level_fail && g->level_fail->activeInHierarchy()) {
            completed_ = false;
        } else {
            return Step::Racing;
        }
        resultAt_ = now;
        return Step::ResultOpened;
    }
    const double waited = now - resultAt_;
    bool over = false;
    if (leavesByButton_)
        over = waited > kLeaveByButtonS;
    else if (!completed_)
        over = waited > kFailShownS;
    else
        over = (stars && stars->isEnd) || waited > kStarsShownS;
    return over ? Step::Over : Step::Waiting;
}

}  // namespace nitro::app
