// Real-time factor of the whole plug-in processor at 48 kHz stereo, with a held note
// whose feedback voice sounds, for several host block sizes.

#include "GlutwerkProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr double fs = 48000.0;

// One second of a steady 110 Hz tone with a few partials, cycled through block by block
// (the copy into the host buffer is part of the measured time, as small as in a host).
struct Tone
{
    Tone() : samples (static_cast<size_t> (fs))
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
    for (auto _ : state)
    {
        tone.fill (buffer);
        processor.processBlock (buffer, midi);
    }
    state.counters["realtimeFactor"] = benchmark::Counter (block / fs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (processorRealtime)->Arg (64)->Arg (256)->Arg (1024)->ArgName ("block");

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
