#pragma once

#include "OfflineRenderer.h"
#include "OutputAudio.h"
#include "RenderOptions.h"

#include <juce_graphics/juce_graphics.h>

// One run of `glutwerk-render`: checks everything it was given, every destination
// included, before it starts, so that bad input costs nothing and leaves nothing
// behind, then renders, replaces the outputs and prints a summary.
class GlutwerkProcessor;

class RenderCommand
{
public:
    enum ExitCode
    {
        success = 0,
        failedWhileRendering = 1,
        badInput = 2,
        interrupted = 3 // the process ends by the signal instead, see Interruption
    };

    explicit RenderCommand (const RenderOptions& options);

    ExitCode run();

    // Where the audio comes from: the input file, or the built-in phrase.
    struct Source
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        std::unique_ptr<juce::PositionableAudioSource> audio;
        double sampleRate = 0.0;
        int numChannels = 0;
        juce::int64 numSamples = 0;
    };

private:
    // Everything that can be wrong with the input and the destinations is found here,
    // before any audio is rendered.
    juce::Result prepare (Source& source, GlutwerkProcessor& processor, std::unique_ptr<OutputAudio>& output,
                          std::unique_ptr<juce::TemporaryFile>& snapshot) const;
    juce::Result checkDestinations() const;
    juce::Result checkOutputSize (const Source& source, double tailSeconds) const;
    juce::Result createSnapshotFile (std::unique_ptr<juce::TemporaryFile>& snapshot) const;
    juce::Result render (Source& source, GlutwerkProcessor& processor, OutputAudio& output,
                         juce::TemporaryFile* snapshotFile) const;
    juce::Result writeSnapshot (const juce::Image& image, const juce::TemporaryFile& file) const;
    void printSummary (const OfflineRenderer::Result& result, const juce::String& inputName) const;
    void warnIfClipping (float peak, GlutwerkProcessor& processor) const;

    const RenderOptions& options;
};
