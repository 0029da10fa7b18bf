// Real-time factor of the whole plug-in processor at 48 kHz stereo, with a held note
// whose feedback voice sounds (and two more started directly), for several host block sizes.

#include "EngineTestAccess.h"
#include "GlutwerkProcessor.h"
#include "ThreadClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr double fs = 48000.0;

// A steady 110 Hz tone with a few partials, cycled through block by block (the copy into
// the host buffer is part of the measured time, as small as in a host). 1.6 s hold 176 whole
// periods and a whole number of blocks of 64, 256 and 1024 samples, so the tone runs on
// without a jump, which would click like a pick.
struct Tone
{
    Tone() : samples (76800)
    {
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * 110.0 * static_cast<double> (i) / fs;
            samples[i] = static_cast<float> (0.2 * (std::sin (phase) + 0.5 * std::sin (2 * phase) + 0.3 * std::sin (3 * phase)));
        }
    }

    void fill (juce::AudioBuffer<float>& buffer)
    {
        const auto n = static_cast<size_t> (buffer.getNumSamples());
        if (position + n > samples.size())
            position = 0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            std::copy_n (samples.data() + position, n, buffer.getWritePointer (c));
        position += n;
    }

    std::vector<float> samples;
    size_t position = 0;
};

void processorRealtime (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    const int strings = static_cast<int> (state.range (1));
    GlutwerkProcessor processor;
    processor.setPlayConfigDetails (2, 2, fs, block);
    processor.prepareToPlay (fs, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    Tone tone;
    for (int i = 0; i < static_cast<int> (2.0 * fs) / block; ++i)  // the voice starts after 0.4 s
    {
        tone.fill (buffer);
        processor.processBlock (buffer, midi);
    }
    if (processor.engineState.load() != 3)
        state.SkipWithError ("the feedback voice should be sustaining");

    // Played notes rarely keep three strings alive, so the other two are started directly.
    auto& engine = processor.getEngine();
    for (int k = 1; k < strings; ++k)
        fb::EngineTestAccess::startVoice (engine, 110.0f, k + 1, 0.2f, 300.0f, fb::Settings {});
    for (int i = 0; i < static_cast<int> (0.5 * fs) / block; ++i)
    {
        tone.fill (buffer);
        processor.processBlock (buffer, midi);
    }
    const auto sounding = [&engine] {
        int n = 0;
        for (const auto& s : engine.report().strings)
            n += s.state != fb::StringState::Idle ? 1 : 0;
        return n;
    };
    if (sounding() != strings)
        state.SkipWithError ("wrong number of sounding strings");
    const double started = threadCpuSeconds();
    for (auto _ : state)
    {
        tone.fill (buffer);
        processor.processBlock (buffer, midi);
    }
    const double audioSeconds = static_cast<double> (state.iterations()) * block / fs;
    state.counters["realtimeFactor"] = audioSeconds / (threadCpuSeconds() - started);
    if (sounding() != strings)
        state.SkipWithError ("strings fell silent while measured");
}
BENCHMARK (processorRealtime)->ArgsProduct ({ { 64, 256, 1024 }, { 1, 3 } })->ArgNames ({ "block", "strings" });

} // namespace
