/*
 * Runs a two-scene check of the engine and reports the result through its exit code. Scene 0 holds
 * a turning object and a clock whose routine counts three real seconds and then asks for scene 1.
 * The headless loop steps frames until scene 1 is active or its limit ends the run. The save store
 * and trace are attached before the first scene loads, and the trace is detached before the
 * function returns.
 */
#include "smoke.h"

#include <cmath>
#include <filesystem>
#include <ostream>

#include "headless.h"
#include "platform/core/log.h"
#include "platform/core/trace.h"
#include "platform/save/save_store.h"

namespace nitro::app {

namespace {

// Turns its object and counts frames.
class Spinner : public nr::Component {
public:
    int frames = 0;
    void update() override {
        ++frames;
        glm::vec3 e = object().eulerAngles();
        e.y += 90.f * time().deltaTime();
        object().setEulerAngles(e);
    }
};

// Every second of real time: a log line; after three, a second scene.
nr::Routine ticker(nr::Engine* engine, std::ostream* out) {
    // The waits count real seconds, so the 0.5 time scale doesn't stretch them: the third line
    // comes after about 3 s real, but only about 1.5 s scaled.
    for (int i = 1; i <= 3; ++i) {
        co_await nr::waitRealSeconds(1.0);
        *out << "smoke: " << i << " s real, " << engine->time().time() << " s scaled, frame "
             << engine->time().frameCount() << "\n";
    }
    engine->loadScene(1);
}

class Ticker : public nr::Component {
public:
    explicit Ticker(std::ostream* out) : out_(out) {}
    void start() override { startRoutine(ticker(&engine(), out_)); }

private:
    // Not owned; the routine keeps using this stream across its waits, so it must outlive the
    // scene.
    std::ostream* out_;
};

}  // namespace

int runSmoke(const GlobalOptions& g, const std::string& dataDir, std::ostream& out,
             std::ostream& err) {
    auto store = nr::SaveStore::open(dataDir);
    // File logging starts only when the store can keep data; otherwise the run goes on in memory
    // with a warning.
    if (!store->persistent())
        err << "nitrorun: " << store->problem() << "; progress will not be kept.\n";
    else
        nr::logging::init(dataDir, g.quiet);
    if (!store->openWarning().empty()) err << "nitrorun: " << store->openWarning() << "\n";

    nr::Engine engine(g.seed);
    engine.setMemoryMb(g.memoryMb.value_or(machineMemoryMb()));
    nr::Trace trace;
    if (!g.tracePath.empty() && !trace.open(g.tracePath)) {
        err << "nitrorun: cannot write the trace file " << g.tracePath << "\n";
        return 2;
    }
    trace.setClock([&engine] {
        return std::pair{engine.time().realtimeSinceStartup(), engine.time().frameCount()};
    });
    engine.setTrace(&trace);
    nr::logging::setTrace(&trace);
    // The engine owns the store from here and the local pointer is empty, so later code goes
    // through prefs.
    nr::SaveStore& prefs = engine.adoptSystem(std::move(store));
    prefs.setTrace(&trace);

    Spinner* spinner = nullptr;
    engine.registerScene(0, [&](nr::Engine& e) {
        nr::Object* car = e.createObject("SmokeCar");
        spinner = car->addComponent<Spinner>();
        e.createObject("Clock")->addComponent<Ticker>(&out);
    });
    engine.registerScene(1, [](nr::Engine& e) { e.createObject("Done"); });
    engine.loadSceneNow(0);
    engine.time().setTimeScale(0.5f);

    // A store without the key counts as 0, so the first run records 1.
    const int runs = prefs.getInt("SmokeRuns", 0) + 1;
    prefs.setInt("SmokeRuns", runs);
    nr::gameLog("smoke run " + std::to_string(runs));

    const HeadlessRun r = runHeadless(engine, g.fps, 10.0,
                                      [&engine] { return engine.activeSceneIndex() == 1; });
    // Checked again because the loop can also stop at its limit, which gives exit code 1.
    const bool reached = engine.activeSceneIndex() == 1;
    out << "smoke: " << r.frames << " frames, " << r.realSeconds << " s real, "
        << engine.time().time() << " s scaled at time scale 0.5; scene "
        << engine.activeSceneIndex() << (reached ? " reached" : " NOT reached") << "; run "
        << runs << " recorded in " << (prefs.persistent() ? prefs.path() : "memory") << "\n";
    trace.flush();
    // The trace is destroyed before the engine, being declared after it, and the logger outlives
    // both, so each must let go of it here.
    nr::logging::setTrace(nullptr);
    engine.setTrace(nullptr);
    return reached ? 0 : 1;
}

}  // namespace nitro::app
