#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

struct WavHeader;

// Opens the audio that the renderer reads: a mono or stereo WAV file with 16, 24 or
// 32-bit integer or 32-bit float samples at 8 to 384 kHz, as a regular file. Anything
// else is refused with a message that names the file and the problem. A file that
// holds fewer samples than its header claims is read as far as it goes, with a warning.
class InputAudio
{
public:
    static juce::Result open (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader,
                              juce::StringArray& warnings);

    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;

private:
    struct Format
    {
        int numChannels;
        double sampleRate;
        int bitsPerSample;
        bool isFloat;
    };

    static juce::Result check (const juce::File& file, const Format& format);
    static juce::Result explainRefusal (const juce::File& file, const WavHeader& header);
    static juce::Result limitToWhatItHolds (const juce::File& file, const WavHeader& header, juce::AudioFormatReader& reader,
                                            juce::StringArray& warnings);
};
