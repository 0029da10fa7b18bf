#pragma once

#include <juce_core/juce_core.h>

// What a WAV file's header says, read apart from the framework's reader: to say why a
// file cannot be rendered, and to find where its samples start, so that a file that
// holds fewer samples than its header claims is noticed.
struct WavHeader
{
    bool isWave = false;     // starts "RIFF" or "RF64", then "WAVE"
    bool hasFormat = false;  // a "fmt " chunk was found before the samples
    int formatTag = 0;       // 1 integer PCM, 3 float; the sub-format's for an extensible file
    int numChannels = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    int bytesPerFrame = 0;
    juce::int64 dataStart = -1; // where the "data" chunk's samples start, or -1

    static constexpr int pcm = 1, ieeeFloat = 3;

    static WavHeader read (juce::InputStream& in);
};
