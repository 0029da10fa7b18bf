#pragma once

#include "RenderOptions.h"

class GlutwerkProcessor;

// Brings a processor into the state the command line asks for: the state file first,
// then the preset, then each single value. Values outside a parameter's range are
// clamped, and each clamp is reported in `warnings`.
class ProcessorSetup
{
public:
    static juce::Result apply (const RenderOptions& options, GlutwerkProcessor& processor, juce::StringArray& warnings);

    // The parameters that --set takes, with their units, ranges, choices and defaults,
    // and the presets, for --help.
    static juce::String describe (GlutwerkProcessor& processor);

private:
    static juce::Result loadState (const juce::File& file, GlutwerkProcessor& processor);
    static juce::Result selectPreset (const juce::String& nameOrIndex, GlutwerkProcessor& processor);
    static juce::Result setValue (const juce::String& id, const juce::String& text, GlutwerkProcessor& processor,
                                  juce::StringArray& warnings);
};
