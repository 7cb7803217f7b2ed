// The shadow map drawn a frame ahead, without GL: where casters are foreseen
// to be in the next frame, whether a map drawn for one frame still shows the
// next, and how many physics steps the next frame takes.
#include "platform/render/internal/shadow_ahead.h"

#include <gtest/gtest.h>

#include <functional>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/time.h"

namespace nr::gl {
namespace {

// A car's body driving a 90 m curve at 45 m/s, moving once a physics step:
// step s's pose.
glm::mat4 bodyAt(int s) {
    const float yaw = 0.01f * float(s);  // 0.5 rad/s at 50 steps a second
    const glm::vec3 at(90.f * (1.f - std::cos(yaw)), 0.5f, 90.f * std::sin(yaw));
    return glm::rotate(glm::translate(glm::mat4(1.f), at), yaw, glm::vec3(0.f, 1.f, 0.f));
}
// Its wheel, a metre to the side, spinning 2.9 rad a step (50 m/s on a
// 0.35 m tyre) and steering a little.
glm::mat4 wheelAt(int s) {
    return bodyAt(s) * glm::translate(glm::mat4(1.f), glm::vec3(0.8f, -0.2f, 1.3f)) *
           glm::rotate(glm::mat4(1.f), 0.1f, glm::vec3(0.f, 1.f, 0.f)) *
           glm::rotate(glm::mat4(1.f), 2.9f * float(s), glm::vec3(1.f, 0.f, 0.f));
}
// A car on a turntable, turned once a frame, whatever the physics does.
glm::mat4 turntableAt(int frame) {
    return glm::rotate(glm::mat4(1.f), 0.02f * float(frame), glm::vec3(0.f, 1.f, 0.f)) *
           glm::translate(glm::mat4(1.f), glm::vec3(0.f, 0.f, 0.3f));
}

TEST(CasterMotion, ForeseesWhatMovesByStepsOrByFramesWithinACentimetre) {
    // Physics steps per frame at 60 frames a second with 50 steps a second,
    // with a stall of two steps. (What turns once a frame is told from what
    // moves once a step by a frame without a step.)
    const std::vector<int> steps = {1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 2, 1, 0, 1, 1, 1, 0, 1};
    struct Case {
        const char* name;
        std::function<glm::mat4(int step, int frame)> pose;
        glm::vec3 center;  // of its bounding sphere: a wheel's on its axle
        float radius;
    };
    const Case cases[] = {
        {"body", [](int s, int) { return bodyAt(s); }, {0.f, 0.3f, 0.2f}, 2.4f},
        {"spinning wheel", [](int s, int) { return wheelAt(s); }, glm::vec3(0.f), 0.35f},
        {"turntable", [](int, int f) { return turntableAt(f); }, {0.f, 0.3f, 0.f}, 2.4f},
        {"standing still",
         [](int, int) {
             return glm::translate(glm::mat4(1.f), {3.f, 0.f, 1.f});
         },
         glm::vec3(0.f), 5.f},
    };
    for (const Case& c : cases) {
        CasterMotion motion;
        int step = 0;
        float worst = 0.f;
        for (std::size_t f = 0; f + 1 < steps.size(); ++f) {
            step += steps[f];
            const std::vector<CasterPose> now = {
                {&c, &c, c.pose(step, int(f)), c.center, c.radius}};
            motion.observe(std::int64_t(f), steps[f], now);
            // Two steps within one frame cannot tell a fast spin from a slow
            // one: a frame that follows one has its own map drawn.
            if (f < 2 || steps[f] > 1) continue;
            const glm::mat4 foreseen = motion.predict(0, steps[f + 1]);
            const glm::mat4 truth = c.pose(step + steps[f + 1], int(f + 1));
            // Per step foreseen: a map is used a frame on when it is out by
            // 3.5 cm at most (a texel is 12 cm).
            worst = std::max(worst, poseDistanceM(foreseen, truth, c.center, c.radius) /
                                        float(std::max(steps[f + 1], 1)));
        }
        EXPECT_LT(worst, 0.02f) << c.name;
    }
}

TEST(CasterMotion, AfterAFrameNotDrawnOrAStopItForeseesNoMove) {
    CasterMotion motion;
    const int key = 0, mesh = 0;
    auto seen = [&](std::int64_t frame, int steps, int at) {
        motion.observe(frame, steps, {{&key, &mesh, bodyAt(at), glm::vec3(0.f), 2.f}});
    };
    seen(1, 1, 1);
    seen(2, 1, 2);
    EXPECT_TRUE(motion.moving(0));
    EXPECT_GT(poseDistanceM(motion.predict(0, 1), bodyAt(2), glm::vec3(0.f), 2.f), 0.5f);
    // Frames 3 and 4 not drawn: nothing known of how it moves since.
    seen(5, 1, 5);
    EXPECT_FALSE(motion.moving(0));
    EXPECT_EQ(motion.predict(0, 1), bodyAt(5));
    seen(6, 1, 6);
    EXPECT_TRUE(motion.moving(0));
    // A step taken and it did not move: stopped.
    seen(7, 1, 6);
    EXPECT_FALSE(motion.moving(0));
    EXPECT_EQ(motion.predict(0, 1), bodyAt(6));
    // Gone from a frame: forgotten.
    motion.observe(8, 1, {});
    EXPECT_EQ(motion.tracked(), 0u);
}

TEST(CastersMatch, TheSameCastersNearWhereTheyWereDrawn) {
    const int a = 0, b = 0, meshA = 0, meshB = 0;
    const glm::mat4 at = glm::translate(glm::mat4(1.f), {1.f, 0.f, 2.f});
    std::vector<CasterPose> drawn = {{&a, &meshA, at, glm::vec3(0.f), 1.f},
                                     {&b, &meshB, at, glm::vec3(0.f), 1.f}};
    std::sort(drawn.begin(), drawn.end(), casterOrder);
    struct Case {
        const char* name;
        std::function<void(std::vector<CasterPose>&)> change;
        bool match;
    };
    const Case cases[] = {
        {"as drawn", [](auto&) {}, true},
        {"a centimetre on", [](auto& v) { v[0].model[3].x += 0.01f; }, true},
        {"ten centimetres on", [](auto& v) { v[0].model[3].x += 0.1f; }, false},
        {"turned a tenth of a radian",
         [](auto& v) { v[1].model = glm::rotate(v[1].model, 0.1f, glm::vec3(0.f, 1.f, 0.f)); },
         false},
        {"another mesh", [&](auto& v) { v[1].mesh = &a; }, false},
        {"one gone", [](auto& v) { v.pop_back(); }, false},
        {"one come", [&](auto& v) { v.push_back(v.back()); }, false},
    };
    for (const Case& c : cases) {
        std::vector<CasterPose> now = drawn;
        c.change(now);
        float worst = 0.f;
        EXPECT_EQ(castersMatch(drawn, now, 0.03f, &worst), c.match) << c.name << " " << worst;
    }
}

TEST(StepsNextFrame, AgreesWithTheEnginesClock) {
    // Frame rates against 50 steps a second, and slow motion (the step
    // scaled with the time).
    struct Case {
        float frameS, scale, stepS;
    };
    for (const Case c : {Case{1.f / 60.f, 1.f, 0.02f}, Case{1.f / 30.f, 1.f, 0.02f},
                         Case{1.f / 144.f, 1.f, 0.02f}, Case{1.f / 60.f, 0.3f, 0.006f}}) {
        Time t;
        t.setTimeScale(c.scale);
        t.setFixedDeltaTime(c.stepS);
        int wrong = 0;
        for (int f = 0; f < 600; ++f) {
            const int foreseen =
                f == 0 ? -1
                       : stepsNextFrame(t.time(), t.fixedTime(), t.deltaTime(), t.fixedDeltaTime());
            t.beginFrame(c.frameS);
            int steps = t.takePhysicsSteps();
            if (f > 0 && foreseen != steps) ++wrong;
            for (; steps > 0; --steps) t.advanceFixed();
        }
        EXPECT_EQ(wrong, 0) << c.frameS << " s frames";
    }
}

}  // namespace
}  // namespace nr::gl
