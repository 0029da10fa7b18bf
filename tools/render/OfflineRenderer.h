#pragma once

#include "ProgressReport.h"
#include "VoiceCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

class GlutwerkProcessor;

// Runs a processor over a whole source, block by block as a host would, followed by a
// tail of silence so that the feedback can ring out, and writes every processed block.
// It watches the processor's published status to count the feedback voices and
// measures the output peak.
class OfflineRenderer
{
public:
    struct Input
    {
        juce::PositionableAudioSource& source; // silent past its end
        double sampleRate;
        int numChannels;
        juce::int64 numSamples;
    };

    struct Result
    {
        double inputSeconds = 0.0;
        double outputSeconds = 0.0;
        double wallSeconds = 0.0;
        int voicesStarted = 0;
        std::set<int> partialsUsed;
        float peak = 0.0f;
    };

    // Called every `telemetryIntervalSeconds` of rendered audio, as an editor's display
    // timer would be.
    std::function<void()> onTelemetry;
    static constexpr double telemetryIntervalSeconds = 1.0 / 30.0;

    OfflineRenderer (GlutwerkProcessor& processor, int blockSize);

    juce::Result render (const Input& input, double tailSeconds, juce::AudioFormatWriter& writer,
                         ProgressReport& progress, Result& result);

private:
    juce::Result prepare (const Input& input);
    void observe (const juce::AudioBuffer<float>& block, Result& result);

    GlutwerkProcessor& processor;
    int blockSize;
    VoiceCounter voices;
};
