#include "GlutwerkProcessor.h"
#include "Interruption.h"
#include "ProcessorSetup.h"
#include "RenderCommand.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

// glutwerk-render: runs the Glutwerk processor offline over a WAV file (see --help).
int main (int argc, char* argv[])
{
    Interruption::install();

    // The processor's parameter tree and the editor snapshot expect the framework's
    // message thread; this one is it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    if (const auto parsed = RenderOptions::parse (arguments, options); parsed.failed())
    {
        std::fprintf (stderr, "glutwerk-render: error: %s\n(see glutwerk-render --help)\n",
                      parsed.getErrorMessage().toRawUTF8());
        return RenderCommand::badInput;
    }

    if (options.help)
    {
        GlutwerkProcessor processor;
        std::printf ("%s\n%s", RenderOptions::usage().toRawUTF8(), ProcessorSetup::describe (processor).toRawUTF8());
        return RenderCommand::success;
    }
    if (options.version)
    {
        std::printf ("glutwerk-render %s\n", JucePlugin_VersionString);
        return RenderCommand::success;
    }

    const auto exitCode = RenderCommand (options).run();
    if (exitCode == RenderCommand::interrupted)
        Interruption::endProcess();
    return exitCode;
}
