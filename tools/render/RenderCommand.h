#pragma once

#include "OfflineRenderer.h"
#include "RenderOptions.h"

#include <juce_graphics/juce_graphics.h>

// One run of `glutwerk-render`: checks everything it was given before it starts, so
// that bad input costs nothing and leaves nothing behind, then renders, replaces the
// output and prints a summary.
class RenderCommand
{
public:
    enum ExitCode
    {
        success = 0,
        failedWhileRendering = 1,
        badInput = 2
    };

    explicit RenderCommand (const RenderOptions& options);

    ExitCode run();

private:
    juce::Result checkOutputs() const;
    juce::Result writeSnapshot (const juce::Image& image) const;
    void printSummary (const OfflineRenderer::Result& result, const juce::String& inputName) const;

    const RenderOptions& options;
};
