// The ranking's sensor lookups against the linear scans they replace, on the
// sensors of every career level: the same sensor, the same distance, the
// same flags, for cars on, beside and far off the track, with sensors
// switched off and moved.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "race/track_ranking.h"
#include "scenes/level_data.h"
#include "scenes/track_geometry.h"

using nitro::Vantor_PositionSensor;
using nitro::Vantor_Storage;

namespace {

struct Scan {
    float best;
    bool anyActive = false;
    Vantor_PositionSensor* found = nullptr;
};

// The scans as the ranking's cycle describes them: list order, strictly
// nearer replaces.
void linearClosest(const Vantor_Storage& st, std::size_t lo, std::size_t hi, glm::vec3 car,
                   Scan& s) {
    for (std::size_t k = lo; k <= hi; ++k) {
        Vantor_PositionSensor* x = st.allPositionSensors[k].get();
        if (!x || !x->object().activeInHierarchy()) continue;
        s.anyActive = true;
        const float d = glm::distance(car, x->sensorPosition());
        if (d < s.best) {
            s.best = d;
            s.found = x;
        }
    }
}

void linearNumbered(const Vantor_Storage& st, std::size_t lo, std::size_t hi, glm::vec3 car,
                    float number, Scan& s) {
    for (std::size_t k = lo; k <= hi; ++k) {
        Vantor_PositionSensor* x = st.allPositionSensors[k].get();
        if (!x || x->thisPosition != number) continue;
        const float d = glm::distance(car, x->sensorPosition());
        if (d < s.best) {
            s.best = d;
            s.found = x;
        }
    }
}

// The slices of a scan over n sensors, as the cycle takes them.
std::vector<std::pair<std::size_t, std::size_t>> slices(std::size_t n) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t k = 0; k < n;) {
        const std::size_t last = k <= n / 3 ? n / 3 : k <= 2 * n / 3 ? 2 * n / 3 : n - 1;
        out.emplace_back(k, last);
        k = last + 1;
    }
    return out;
}

// Compares both lookups with the scans for a car at `car`, slice by slice as
// a cycle runs them; returns the number of disagreements.
int compare(const Vantor_Storage& st, glm::vec3 car, float behind, float ahead) {
    int wrong = 0;
    const auto cuts = slices(st.allPositionSensors.size());
    Scan a{std::numeric_limits<float>::infinity()}, b = a;
    Scan la = a, lb = a, na = a, nb = a;
    for (const auto& [lo, hi] : cuts) {
        linearClosest(st, lo, hi, car, a);
        st.closestInRange(lo, hi, car, b.best, b.anyActive, b.found);
        wrong += a.found != b.found || a.best != b.best || a.anyActive != b.anyActive;
        linearNumbered(st, lo, hi, car, behind, la);
        linearNumbered(st, lo, hi, car, ahead, na);
        st.neighboursInRange(lo, hi, car, behind, ahead, lb.best, nb.best, lb.found, nb.found);
        wrong += la.found != lb.found || la.best != lb.best;
        wrong += na.found != nb.found || na.best != nb.best;
    }
    return wrong;
}

}  // namespace

TEST(RankingLookup, AnswersAsTheLinearScansOnEveryCareerLevel) {
    nr::logging::setConsoleQuiet(true);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> off(-40.f, 40.f), lift(-3.f, 8.f), far(-3000.f, 3000.f);
    for (int level = 1; level <= 12; ++level) {
        char name[24];
        std::snprintf(name, sizeof name, "%02d.json", level);
        nitro::scenes::DataProblems p;
        auto L = nitro::scenes::loadLevelFile(std::string(NR_SOURCE_DIR) + "/data/levels/" + name,
                                              name, level, p);
        ASSERT_TRUE(L && L->geometry) << name << ": " << p.text();
        nr::Engine engine;
        nr::Object* so = engine.createObject("Vantor_Storage");
        auto* st = so->addComponent<Vantor_Storage>();
        std::vector<glm::vec3> points;
        for (const auto& s : L->geometry->placeSensors(L->track.sensorSpacingM, L->finishAtM))
            points.push_back(s.position);
        auto sensors = nitro::layPositionSensors(engine, *st, points, L->track.loop, so);
        ASSERT_GT(sensors.size(), 50u) << name;
        const float count = float(sensors.size());
        const auto& samples = L->geometry->samples();

        int wrong = 0, cases = 0;
        auto round = [&](int n) {
            for (int i = 0; i < n; ++i, ++cases) {
                const glm::vec3 on = samples[rng() % samples.size()].position;
                const glm::vec3 car = i % 10 == 9 ? glm::vec3(far(rng), lift(rng), far(rng))
                                                  : on + glm::vec3(off(rng), lift(rng), off(rng));
                const float number = float(rng() % sensors.size());
                const float ahead = std::fmod(number + 1.f, count);
                wrong += compare(*st, car, number, ahead);
                // A car exactly on a sensor, and halfway between two.
                const glm::vec3 s0 = sensors[std::size_t(number)]->sensorPosition();
                const glm::vec3 s1 = sensors[std::size_t(ahead)]->sensorPosition();
                wrong += compare(*st, s0, number, ahead);
                wrong += compare(*st, 0.5f * (s0 + s1), number, ahead);
            }
        };
        round(300);
        // Sensors switched off (the scan passes them over), then one moved
        // onto another's place (a tie: the earlier in the list wins).
        for (std::size_t k = 0; k < sensors.size(); k += 7) sensors[k]->object().setActive(false);
        engine.frame(1.f / 60.f);
        round(150);
        for (std::size_t k = 0; k < sensors.size(); k += 7) sensors[k]->object().setActive(true);
        sensors[40]->object().setPosition(sensors[200 % sensors.size()]->sensorPosition());
        sensors[40]->refreshPosition();
        round(150);
        // Two places of the list swapped and a sensor renumbered, as the
        // storage's contract asks: then refreshNumbers().
        std::swap(st->allPositionSensors[3], st->allPositionSensors[sensors.size() / 2]);
        sensors[7]->thisPosition = sensors[8]->thisPosition;
        st->refreshNumbers();
        round(100);
        EXPECT_EQ(wrong, 0) << name << ": " << wrong << " disagreements in " << cases << " cars";
    }
}
