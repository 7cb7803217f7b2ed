// Where the crowd's time goes: builds the crowd benchmark's field, lets it
// settle, then steps a fixed number of simulated seconds and prints what the
// physics saw per car and step (contact manifolds and points, car to car and
// car to track). Under callgrind only the measured steps are collected:
//
//   nr_crowd_probe CARS SCALE [WARM_S [MEASURE_S]]
//   valgrind --tool=callgrind --collect-atstart=no --cache-sim=yes
//            nr_crowd_probe 64 4 20 4
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "crowd_field.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_TOGGLE_COLLECT
#endif

// Measures one crowd run from the command line and prints averages per car. The arguments set up a
// field, which first runs unmeasured for the warm-up time. The measured part then advances one
// physics step at a time, because the contact manifolds are read from Bullet's dispatcher between
// steps and summed. Those sums, the wall and CPU time and the drivers' progress are scaled at the
// end. Bad arguments end the run with code 2 before a world is built.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CARS SCALE [WARM_S [MEASURE_S]]\n", argv[0]);
        return 2;
    }
    const int cars = std::atoi(argv[1]);
    const float scale = float(std::atof(argv[2]));
    // This comes on top of the 2 s the field's constructor already runs, so the default gives 22 s
    // before measuring.
    const float warm = argc > 3 ? float(std::atof(argv[3])) : 20.f;
    const float measure = argc > 4 ? float(std::atof(argv[4])) : 4.f;
    // Text that is not a number reads as 0 and is refused for cars and scale. The negated
    // comparisons also refuse NaN. A warm-up of 0 is allowed.
    if (cars < 1 || !(scale > 0.f) || warm < 0.f || !(measure > 0.f)) {
        std::fprintf(stderr, "cars must be 1 or more, scale and seconds positive\n");
        return 2;
    }
    nrbench::Field field(cars, scale);
    field.world.run(warm);

    // 0.02 must match the step the field gives its world. Adding a half rounds to the nearest
    // step: 4 s gives 200.
    const int steps = int(measure / 0.02f + 0.5f);
    btDispatcher& dispatcher = *field.world.physics->bullet().getDispatcher();
    long carCarManifolds = 0, carCarPoints = 0, trackManifolds = 0, trackPoints = 0;
    btDiscreteDynamicsWorld& bullet = field.world.physics->bullet();
    std::printf("collision objects %d, overlapping pairs %d\n", bullet.getNumCollisionObjects(),
                bullet.getPairCache()->getNumOverlappingPairs());
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    for (int s = 0; s < steps; ++s) {
        // Collection starts off, so this pair of toggles keeps the counting below out of the
        // profile.
        CALLGRIND_TOGGLE_COLLECT;
        field.world.step(1);
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
            const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            // A pair with a static or kinematic body counts as track. A manifold counts even when
            // it holds no points.
            const bool carCar = !m->getBody0()->isStaticOrKinematicObject() &&
                                !m->getBody1()->isStaticOrKinematicObject();
            (carCar ? carCarManifolds : trackManifolds) += 1;
            (carCar ? carCarPoints : trackPoints) += m->getNumContacts();
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
    // With 64 cars and 200 steps this is 1/12800, so 6400 manifolds in total print as 0.500.
    const double perCarStep = 1.0 / (double(cars) * steps);
    double progress = 0.0;
    for (nr::AIDriver* d : field.drivers) progress += d->progressM();
    std::printf(
        "cars %d scale %g: %d steps, %.3f ms per simulated s per car (CPU %.3f); per car and "
        "step: "
        "car-car manifolds %.3f points %.3f, car-track manifolds %.3f points %.3f; mean "
        "progress %.0f m\n",
        cars, double(scale), steps, wall * 1000.0 / (double(cars) * measure),
        cpu * 1000.0 / (double(cars) * measure), double(carCarManifolds) * perCarStep,
        double(carCarPoints) * perCarStep, double(trackManifolds) * perCarStep,
        double(trackPoints) * perCarStep, progress / double(cars));
    return 0;
}
