// N cars with computer drivers on an oval stretched by a factor (1: 690 m,
// 4: 2.8 km), the normal 20 ms step: the scene of the crowd benchmark and of
// the crowd probe.
#pragma once

#include <vector>

#include "test_world.h"

namespace nrbench {

struct Field {
    Field(int cars, float scale) : world(0.02f) {
        world.ground(1200.f * scale);
        oval = world.oval(30.f, scale);
        // Half the cars on each straight, two lanes, one car length and a gap apart.
        for (int i = 0; i < cars; ++i) {
            const bool right = i % 2 == 0;
            const int row = i / 4;
            const float lane = (i / 2) % 2 == 0 ? -3.f : 3.f;
            const float z = -oval.straightM / 2.f + 10.f + 9.f * float(row);
            const glm::vec3 at = right ? glm::vec3(oval.radiusM + lane, 0.f, z)
                                       : glm::vec3(-oval.radiusM + lane, 0.f, -z);
            nrtest::TestCar car = world.car(at, right ? 0.f : 180.f);
            auto* ai = car.object->addComponent<nr::AIDriver>();
            ai->setFollowTarget(oval.path);
            ai->setSpeedFactor(0.8f + 0.02f * float(i % 8));
            drivers.push_back(ai);
        }
        world.run(2.f);
    }
    nrtest::TestWorld world;
    nrtest::Oval oval;
    std::vector<nr::AIDriver*> drivers;
};

}  // namespace nrbench
