#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

class CheckedFileOutput;

// The WAV file the renderer writes. The audio goes to a partial file next to the
// target ("OUT.wav.partial-1b5a47ae"), which replaces the target only when `commit` is
// called; if the render fails or is abandoned, the partial file is removed and the
// target is left as it was.
class OutputAudio
{
public:
    struct Format
    {
        double sampleRate;
        int numChannels;
        int bitsPerSample; // 24 for integer, 32 for float
    };

    // Fails if the target exists and `replace` is false, or if the folder cannot be
    // written.
    static juce::Result create (const juce::File& target, bool replace, const Format& format,
                                std::unique_ptr<OutputAudio>& output);

    juce::AudioFormatWriter& writer() { return *formatWriter; }

    // Finishes the file, checking that every byte reached it, and moves it over the
    // target.
    juce::Result commit();

    // Whether writing to the file has failed, and what went wrong: the file and the
    // system's reason ("No space left on device").
    bool writeFailed() const;
    juce::Result failure() const;

private:
    explicit OutputAudio (const juce::File& target);

    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> formatWriter;
    CheckedFileOutput* stream = nullptr; // owned by the writer
};
