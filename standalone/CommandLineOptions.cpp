/*
 * Turns the argument list into flags in one walk from left to right, and builds the help text for
 * the same options. The walk stops at the first fault, but flags set before it stay set, so a
 * caller has to look at `error` as well as at the flags.
 */
#include "CommandLineOptions.h"

CommandLineOptions CommandLineOptions::parse (const juce::StringArray& arguments)
{
    CommandLineOptions options;

    for (int i = 0; i < arguments.size() && options.error.isEmpty(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--help" || argument == "-h")
            options.showHelp = true;
        else if (argument == "--version")
            options.showVersion = true;
        else if (argument == "--jack")
            options.useJack = true;
        else if (argument == "--mono-input")
            options.guitarOnInput1 = true;
        else if (argument == "--midi-input" || argument.startsWith ("--midi-input="))
        {
            // The separate form takes the next argument as its value, whatever it is:
            // "--midi-input --jack" reports "--jack" as the wrong value and does not turn JACK on.
            // When nothing follows, the index is past the end, where StringArray gives an empty
            // string, and the message leaves out its "not" part.
            const auto value = argument.contains ("=") ? argument.fromFirstOccurrenceOf ("=", false, false)
                                                       : arguments[++i];
            if (value == "all")
                options.allMidiInputs = true;
            else
                options.error = "--midi-input takes \"all\"" + (value.isEmpty() ? juce::String() : ", not \"" + value + "\"");
        }
        else
            options.error = "unknown option \"" + argument + "\"";
    }

    return options;
}

// Describes by hand what parse() accepts, so a new option has to be added in both places. The
// second usage line is indented by seven spaces, the width of "Usage: ", to line up the program
// names.
juce::String CommandLineOptions::helpText (const juce::String& programName)
{
    return "Usage: " + programName + " [--jack] [--mono-input] [--midi-input all]\n"
           "       " + programName + " --help | --version\n"
           "\n"
           "Glutwerk makes a picked note grow into sustained guitar feedback. Without options it\n"
           "opens the audio device chosen in its settings (Options, \"Audio/MIDI Settings...\").\n"
           "\n"
           "  --jack            join the running JACK server as the client \"Glutwerk\"; its ports\n"
           "                    stay unconnected, for you or a session manager to connect\n"
           "  --mono-input      a guitar on input 1: the effect hears input 1 alone and both\n"
           "                    outputs carry it (\"Guitar on input 1\" in the Options menu)\n"
           "  --midi-input all  take foot switches from every MIDI input: sustain pedal (CC 64)\n"
           "                    holds the feedback, CC 80 switches it on and off\n"
           "  --help            show this text\n"
           "  --version         show the version\n"
           "\n"
           "These options apply to this run only; none is stored in the settings file\n"
           "(~/.Glutwerk/Glutwerk.settings). Without a display the application runs without\n"
           "a window; stop it with Ctrl-C.\n";
}
