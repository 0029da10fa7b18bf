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
    juce::String preset;                                       // name or index, empty for none
    std::vector<std::pair<juce::String, juce::String>> values; // --set ID=VALUE in order, VALUE as written
    juce::File stateFile;                                      // --state, or none
    int blockSize = 512;
    std::optional<double> tailSeconds;                         // the plug-in's tail when absent
    int bitsPerSample = 32;
    juce::File snapshotFile;                                   // --snapshot, or none
    bool force = false;
    bool quiet = false;
    bool demo = false;
    bool help = false;
    bool version = false;
    juce::File input;                                          // none with --demo
    juce::File output;

    // Feedback rings out for seconds; ten minutes leaves room for a held drone.
    static constexpr double maxTailSeconds = 600.0;

    static juce::String usage();

    // Fills `options` and returns ok, or returns the first problem found.
    static juce::Result parse (const juce::StringArray& arguments, RenderOptions& options);

    // The whole text as a finite number: "12abc", "" and "nan" are not numbers.
    static std::optional<double> parseNumber (const juce::String& text);
};
