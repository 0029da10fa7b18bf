// Engine-only benchmarks: the most expensive 64-sample block, one pitch analysis (of a
// tone, and of noise, which needs every lag) next to a plain vectorisable sum of squared
// differences, real-time factors with one and three sounding strings, and the cost of
// silence once a voice has faded.

#include "Engine.h"
#include "EngineTestAccess.h"
#include "ThreadClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{

constexpr double fs = 48000.0;
constexpr double pi = 3.14159265358979323846;

// 1.6 s hold 176 whole periods of 110 Hz and a whole number of blocks of 64, 256 and 1024
// samples, so the tone can be cycled through without a jump, which would click like a pick.
constexpr int loopLength = 76800;

// A steady 110 Hz tone with a few partials.
std::vector<float> guitarTone (int numSamples)
{
    std::vector<float> x (static_cast<size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
    {
        const double phase = 2.0 * pi * 110.0 * i / fs;
        x[static_cast<size_t> (i)] = static_cast<float> (0.2 * (std::sin (phase) + 0.5 * std::sin (2 * phase) + 0.3 * std::sin (3 * phase)));
    }
    return x;
}

// An engine 1.6 s into a held note with `voices` strings sounding: its own voice,
// plus voices started by hand.
struct PlayingEngine
{
    explicit PlayingEngine (int voices) : input (guitarTone (loopLength)), output (input.size())
    {
        engine.prepare (fs);
        engine.process (input.data(), output.data(), static_cast<int> (input.size()), settings);
        for (int v = 1; v < voices; ++v)
            fb::EngineTestAccess::startVoice (engine, 110.0f, v + 1, 0.1f, 300.0f, settings);
    }

    int sounding() const
    {
        int n = 0;
        for (const auto& s : engine.report().strings)
            n += s.state != fb::StringState::Idle ? 1 : 0;
        return n;
    }

    fb::Engine engine;
    fb::Settings settings;
    std::vector<float> input;
    std::vector<float> output;
};

// The 64-sample block that runs a pitch analysis (every sixth block at 48 kHz), timed
// on its own, with all three strings sounding.
void engineWorstBlock (benchmark::State& state)
{
    PlayingEngine p (3);
    if (p.sounding() != 3)
        state.SkipWithError ("three strings should sound");
    constexpr int block = 64;
    size_t position = 0;
    const auto next = [&] {
        if (position + block > p.input.size())
            position = 0;
        const auto& tracker = fb::EngineTestAccess::tracker (p.engine);
        const bool analysed = tracker.hopCounter * tracker.decimation + tracker.decimationCounter + block >= 96 * tracker.decimation;
        const auto start = std::chrono::steady_clock::now();
        p.engine.process (p.input.data() + position, p.output.data() + position, block, p.settings);
        const auto end = std::chrono::steady_clock::now();
        position += block;
        return std::make_pair (analysed, std::chrono::duration<double> (end - start).count());
    };
    double total = 0.0;
    for (auto _ : state)
    {
        auto result = next();
        while (! result.first)
            result = next();
        state.SetIterationTime (result.second);
        total += result.second;
    }
    if (p.sounding() != 3)
        state.SkipWithError ("strings fell silent while measured");
    const double mean = total / static_cast<double> (std::max<benchmark::IterationCount> (state.iterations(), 1));
    state.counters["percentOfBlockPeriod"] = 100.0 * mean / (block / fs);
}
BENCHMARK (engineWorstBlock)->UseManualTime()->Unit (benchmark::kMicrosecond);

fb::PitchTracker filledTracker (const std::vector<float>& x)
{
    fb::PitchTracker tracker;
    tracker.prepare (fs);
    for (const float v : x)
        tracker.push (v);
    return tracker;
}

fb::PitchTracker filledTracker()
{
    return filledTracker (guitarTone (8192));
}

void analyse (benchmark::State& state, fb::PitchTracker& tracker)
{
    for (auto _ : state)
    {
        tracker.analyse();
        benchmark::DoNotOptimize (tracker.rawPitchHz);
    }
}

// One analysis of the 110 Hz tone: unrolling the ring, energy, difference function,
// normalisation, the choice of the lag and its refinement.
void trackerAnalysis (benchmark::State& state)
{
    auto tracker = filledTracker();
    analyse (state, tracker);
}
BENCHMARK (trackerAnalysis)->Unit (benchmark::kMicrosecond);

// One analysis of white noise: no lag falls under the threshold, so the difference
// function runs over every lag, as for the lowest notes. The most an analysis costs.
void trackerAnalysisEveryLag (benchmark::State& state)
{
    std::vector<float> noise (8192);
    std::uint32_t random = 0x2545F491u;
    for (auto& x : noise)
    {
        random = random * 1664525u + 1013904223u;
        x = 0.3f * (static_cast<float> (random >> 8) / 8388608.0f - 1.0f);
    }
    auto tracker = filledTracker (noise);
    analyse (state, tracker);
    if (tracker.lagsComputed < static_cast<int> (std::ceil (tracker.analysisRate / 65.0)) + fb::PitchTracker::refineReach)
        state.SkipWithError ("the analysis should compute every lag");
}
BENCHMARK (trackerAnalysisEveryLag)->Unit (benchmark::kMicrosecond);

// The same multiply-adds as the difference function, written as the simplest loop the
// compiler may vectorise: one reduction per lag, reassociation allowed by the pragma.
void referenceSquaredDifferences (benchmark::State& state)
{
    auto tracker = filledTracker();
    const int lagMax = static_cast<int> (tracker.analysisRate / 65.0);
    const int window = 1023 - lagMax;
    const float* frame = tracker.frame.data();
    float* out = tracker.diff.data();
    for (auto _ : state)
    {
        for (int lag = 1; lag <= lagMax; ++lag)
        {
            float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
            for (int j = 0; j < window; ++j)
                sum += (frame[j] - frame[j + lag]) * (frame[j] - frame[j + lag]);
            out[lag] = sum;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK (referenceSquaredDifferences)->Unit (benchmark::kMicrosecond);

// Real-time factor of the engine alone with one or three sounding strings.
void engineRealtime (benchmark::State& state)
{
    PlayingEngine p (static_cast<int> (state.range (1)));
    if (p.sounding() != state.range (1))
        state.SkipWithError ("wrong number of sounding strings");
    const int block = static_cast<int> (state.range (0));
    size_t position = 0;
    const double started = threadCpuSeconds();
    for (auto _ : state)
    {
        if (position + static_cast<size_t> (block) > p.input.size())
            position = 0;
        p.engine.process (p.input.data() + position, p.output.data() + position, block, p.settings);
        position += static_cast<size_t> (block);
    }
    const double audioSeconds = static_cast<double> (state.iterations()) * block / fs;
    state.counters["realtimeFactor"] = audioSeconds / (threadCpuSeconds() - started);
    if (p.sounding() != state.range (1))
        state.SkipWithError ("strings fell silent while measured");
}
BENCHMARK (engineRealtime)->ArgsProduct ({ { 64, 256, 1024 }, { 1, 3 } })->ArgNames ({ "block", "strings" });

// Silence right after prepare, and silence after a note whose voice has faded (every
// string idle again). Argument 1 flushes denormals as the plug-in's audio callback does.
void silence (benchmark::State& state, bool afterNote)
{
#if defined(__SSE__)
    const auto savedCsr = _mm_getcsr();
    if (state.range (0) != 0)
        _mm_setcsr (savedCsr | 0x8040);  // flush-to-zero and denormals-are-zero
#endif
    PlayingEngine p (1);
    if (! afterNote)
        p.engine.prepare (fs);
    std::vector<float> quiet (static_cast<size_t> (fs), 0.0f), out (quiet.size());
    for (int i = 0; i < 5; ++i)  // more than the 0.5 s after which silence ends the note
        p.engine.process (quiet.data(), out.data(), static_cast<int> (quiet.size()), p.settings);
    if (p.sounding() != 0)
        state.SkipWithError ("a string still sounds");
    constexpr int block = 256;
    size_t position = 0;
    for (auto _ : state)
    {
        if (position + block > quiet.size())
            position = 0;
        p.engine.process (quiet.data() + position, out.data() + position, block, p.settings);
        position += block;
    }
#if defined(__SSE__)
    _mm_setcsr (savedCsr);
#endif
}
BENCHMARK_CAPTURE (silence, afterPrepare, false)->Arg (0)->Arg (1)->ArgName ("flushDenormals");
BENCHMARK_CAPTURE (silence, afterFadedVoice, true)->Arg (0)->Arg (1)->ArgName ("flushDenormals");

} // namespace

BENCHMARK_MAIN();
