#pragma once

#include <juce_core/juce_core.h>

// What the application is told on its command line, for machines without a screen
// (a small board in a guitar rig) or for scripts. The options apply to the run they are
// given for; none of them is stored in the settings file.
struct CommandLineOptions
{
    bool showHelp = false;
    bool showVersion = false;
    bool useJack = false;        // --jack
    bool guitarOnInput1 = false; // --mono-input
    bool allMidiInputs = false;  // --midi-input all

    // Empty when the command line is valid; else a one-line description of the fault.
    juce::String error;

    static CommandLineOptions parse (const juce::StringArray& arguments);

    // The text that --help prints, naming the program as it was started.
    static juce::String helpText (const juce::String& programName);
};
