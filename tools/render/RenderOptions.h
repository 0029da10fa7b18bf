#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// What `glutwerk-render` was asked to do, as read from its command line. Only the
// form of each argument is checked here; whether files exist and values are in range
// is checked where they are used.
struct RenderOptions
{
    juce::String preset;                                  // name or index, empty for none
    std::vector<std::pair<juce::String, double>> values;  // --set ID=VALUE in order
    juce::File stateFile;                                 // --state, or none
    int blockSize = 512;
    std::optional<double> tailSeconds;                    // the plug-in's tail when absent
    int bitsPerSample = 32;
    juce::File snapshotFile;                              // --snapshot, or none
    bool force = false;
    bool demo = false;
    bool help = false;
    juce::File input;                                     // none with --demo
    juce::File output;

    static juce::String usage();

    // Fills `options` and returns ok, or returns the first problem found.
    static juce::Result parse (const juce::StringArray& arguments, RenderOptions& options);
};
