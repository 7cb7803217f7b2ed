// What the game's sound costs. The engine voice and a race's mix run on the
// audio thread: each must take far less than the time it plays (a buffer of
// 1024 frames lasts 23.2 ms at 44.1 kHz). Making every code-made clip is
// what a start would pay if the clips were made eagerly; they are made on
// first play instead, and headless runs never make them.
//
//   sound_bench --benchmark_counters_tabular=true
//
// share_of_real_time is the audio thread's time over the time the sound
// lasts (printed with SI prefixes: 2.2m is 0.22 % of one core).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "gameplay/clip_synth.h"
#include "platform/audio/mixer.h"
#include "vehicle/engine_synth.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBuffer = 1024;
constexpr double kBufferSeconds = double(kBuffer) / kRate;

nitro::EngineSynthParams pulling(int cylinders, float tone, float rpm) {
    nitro::EngineSynthParams p;
    p.character = {cylinders, 800.f, 7000.f, tone};
    p.rpm = rpm;
    p.throttle = 1.f;
    return p;
}

// One engine voice: share of real time spent rendering it.
void EngineVoice(benchmark::State& state) {
    nitro::EngineSynth synth;
    const auto p = pulling(8, 0.3f, 4500.f);
    std::vector<float> out(kBuffer);
    for (auto _ : state) {
        synth.render(p, out.data(), kBuffer, kRate);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["share_of_real_time"] =
        benchmark::Counter(double(state.iterations()) * kBufferSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(EngineVoice);

// A race's mix: eight engines, the music, the wind, the screech and the
// boost rush, one buffer at a time as the audio callback asks.
void RaceMix(benchmark::State& state) {
    nr::Mixer mixer(kRate);
    std::vector<std::shared_ptr<nitro::EngineSynthStream>> engines;
    for (int k = 0; k < 8; ++k) {
        engines.push_back(std::make_shared<nitro::EngineSynthStream>(std::uint32_t(k + 1)));
        engines.back()->set(pulling(4 + k, float(k) / 7.f, 2500.f + 500.f * float(k)));
    }
    namespace s = nitro::synth;
    const nr::ClipRef clips[] = {s::raceMusic(2), s::wind(), s::tyreScreech(), s::boostLoop()};
    mixer.beginUpdate();
    for (std::size_t k = 0; k < engines.size(); ++k) mixer.stream(100 + k, engines[k], 0.2f, 0.2f);
    for (std::size_t k = 0; k < 4; ++k) mixer.clip(k + 1, clips[k], 0.3f, 1.f, true, 0.0);
    mixer.endUpdate();
    std::vector<float> out(2 * kBuffer);
    for (auto _ : state) {
        mixer.mix(out.data(), kBuffer);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["share_of_real_time"] =
        benchmark::Counter(double(state.iterations()) * kBufferSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RaceMix);

// Every clip the game makes, made once (they are made once a process).
void MakeEveryClipOnce(benchmark::State& state) {
    namespace s = nitro::synth;
    for (auto _ : state) {
        const nr::ClipRef clips[] = {
            s::click(),           s::transition(),   s::levelCompleteJingle(),
            s::levelFailJingle(), s::menuMusic(),    s::raceMusic(0),
            s::raceMusic(1),      s::raceMusic(2),   s::raceMusic(3),
            s::boostStart(),      s::boostLoop(),    s::boostEnd(),
            s::tyreScreech(),     s::impactCrunch(), s::wind()};
        std::size_t frames = 0;
        for (const nr::ClipRef& c : clips) frames += c->data().size();
        state.counters["seconds_of_sound"] = double(frames) / s::kSampleRate;
    }
}
BENCHMARK(MakeEveryClipOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
