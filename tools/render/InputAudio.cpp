#include "InputAudio.h"

juce::Result InputAudio::open (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const auto path = file.getFullPathName();
    if (! file.exists())
        return juce::Result::fail ("input file not found: " + path);

    auto stream = file.isDirectory() ? nullptr : file.createInputStream();
    if (stream == nullptr)
        return juce::Result::fail ("cannot read input file: " + path);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> opened (wav.createReaderFor (stream.release(), true));
    if (opened == nullptr)
        return juce::Result::fail ("input is not a WAV file: " + path);

    if (const auto result = check (file, *opened); result.failed())
        return result;

    reader = std::move (opened);
    return juce::Result::ok();
}

juce::Result InputAudio::check (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto path = file.getFullPathName();
    if (reader.numChannels < 1 || reader.numChannels > 2)
        return juce::Result::fail ("input has " + juce::String (reader.numChannels)
                                   + " channels; only mono and stereo are supported: " + path);

    if (reader.sampleRate < minSampleRate || reader.sampleRate > maxSampleRate)
        return juce::Result::fail ("input sample rate " + juce::String (reader.sampleRate, 0)
                                   + " Hz is outside 8000 to 384000 Hz: " + path);

    const auto bits = static_cast<int> (reader.bitsPerSample);
    const auto supported = reader.usesFloatingPointData ? bits == 32 : (bits == 16 || bits == 24 || bits == 32);
    if (! supported)
        return juce::Result::fail ("input has " + juce::String (bits) + "-bit " + (reader.usesFloatingPointData ? "float" : "integer")
                                   + " samples; supported are 16, 24 and 32-bit integer and 32-bit float: " + path);

    return juce::Result::ok();
}
