#pragma once

#include "GlutwerkProcessor.h"
#include "TestSignals.h"

#include <array>
#include <cmath>
#include <vector>

// Small helpers shared by the processor tests.
namespace testutils
{
inline juce::RangedAudioParameter& parameter (GlutwerkProcessor& processor, const char* id)
{
    auto* p = processor.apvts.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

// Sets a parameter in its real unit, as a host would.
inline void setParameter (GlutwerkProcessor& processor, const char* id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

inline float realValue (GlutwerkProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

inline std::array<float, GlutwerkProcessor::numParameters> allValues (GlutwerkProcessor& processor)
{
    std::array<float, GlutwerkProcessor::numParameters> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = realValue (processor, GlutwerkProcessor::parameterIds[i]);
    return values;
}

// A plucked string held for `seconds`, starting with its attack.
inline std::vector<float> pluckedTone (double sampleRate, float frequency, double seconds, float amplitude = 0.5f)
{
    test::PluckedString string (sampleRate);
    string.pluck (frequency, amplitude);
    std::vector<float> samples (static_cast<size_t> (seconds * sampleRate));
    for (auto& sample : samples)
        sample = string.next();
    return samples;
}

// Runs `input` (one channel, copied to every channel) through the processor in host
// blocks of the given sizes, cycling through them; returns the output per channel.
inline std::vector<std::vector<float>> render (GlutwerkProcessor& processor, const std::vector<float>& input,
                                               int numChannels, const std::vector<int>& blockSizes)
{
    std::vector<std::vector<float>> output (static_cast<size_t> (numChannels), std::vector<float> (input.size()));
    juce::MidiBuffer midi;
    size_t position = 0;
    for (size_t b = 0; position < input.size(); ++b)
    {
        const auto length = std::min (static_cast<size_t> (blockSizes[b % blockSizes.size()]), input.size() - position);
        juce::AudioBuffer<float> buffer (numChannels, static_cast<int> (length));
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, input.data() + position, static_cast<int> (length));
        processor.processBlock (buffer, midi);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n (buffer.getReadPointer (c), length, output[static_cast<size_t> (c)].begin() + static_cast<long> (position));
        position += length;
    }
    return output;
}
} // namespace testutils
