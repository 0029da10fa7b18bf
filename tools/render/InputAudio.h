#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opens the audio that the renderer reads: a mono or stereo WAV file with 16, 24 or
// 32-bit integer or 32-bit float samples at 8 to 384 kHz. Anything else is refused
// with a message that names the file and the problem.
class InputAudio
{
public:
    static juce::Result open (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader);

    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;

private:
    static juce::Result check (const juce::File& file, const juce::AudioFormatReader& reader);
};
