/*
 * Reads the command line in one pass from left to right: flags set their field at once, value
 * options take the next argument along, and what remains is collected as file names. The names get
 * their roles only after the pass, because --demo may stand anywhere and changes how many are
 * expected. The first problem ends the pass with a message and leaves the options partly filled,
 * so they are of use only after an ok result.
 */
#include "RenderOptions.h"

#include "GlutwerkProcessor.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int maxBlockSize = 65536;

// Case counts: an ID has to match a known one exactly.
bool isParameterId (const juce::String& id)
{
    for (const auto* known : GlutwerkProcessor::parameterIds)
        if (id == known)
            return true;
    return false;
}

// Splits at the first "=" and trims only the ID, so "ID = a=b" gives "ID" and " a=b". An empty
// value passes. An ID given twice is stored twice, in order, and does not replace the earlier
// entry.
juce::Result parseSet (const juce::String& assignment, RenderOptions& options)
{
    if (! assignment.containsChar ('='))
        return juce::Result::fail ("--set expects ID=VALUE, got '" + assignment + "'");
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    if (! isParameterId (id))
        return juce::Result::fail ("unknown parameter '" + id + "'; known: "
                                   + juce::StringArray (GlutwerkProcessor::parameterIds.data(),
                                                        GlutwerkProcessor::numParameters).joinIntoString (", "));
    options.values.emplace_back (id, assignment.fromFirstOccurrenceOf ("=", false, false));
    return juce::Result::ok();
}

juce::Result parseBlockSize (const juce::String& text, RenderOptions& options)
{
    const auto value = RenderOptions::parseNumber (text);
    // The number is read as a double, so "512.0" and "5.12e2" both give 512, while 512.5 fails the
    // floor test. The range test also keeps the cast to int below within what an int can hold.
    if (! value || *value != std::floor (*value) || *value < 1 || *value > maxBlockSize)
        return juce::Result::fail ("block size must be a whole number from 1 to " + juce::String (maxBlockSize)
                                   + ", got '" + text + "'");
    options.blockSize = static_cast<int> (*value);
    return juce::Result::ok();
}

juce::Result parseTail (const juce::String& text, RenderOptions& options)
{
    const auto value = RenderOptions::parseNumber (text);
    if (! value || *value < 0.0 || *value > RenderOptions::maxTailSeconds)
        return juce::Result::fail ("tail must be a number of seconds from 0 to "
                                   + juce::String (RenderOptions::maxTailSeconds, 0) + ", got '" + text + "'");
    // A stored 0 is not the same as no value: it asks for no tail, while an empty optional leaves
    // the choice to the plug-in.
    options.tailSeconds = *value;
    return juce::Result::ok();
}

juce::Result parseBits (const juce::String& text, RenderOptions& options)
{
    // Compares the text itself, so "24.0" is refused and the conversion below can only give 24 or
    // 32.
    if (text != "24" && text != "32")
        return juce::Result::fail ("--bits must be 24 or 32, got '" + text + "'");
    options.bitsPerSample = text.getIntValue();
    return juce::Result::ok();
}

// A relative path is taken from the current directory; getChildFile returns an absolute one
// unchanged.
juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Handles an option that takes a value; `value` is the next argument.
juce::Result parseValueOption (const juce::String& option, const juce::String& value, RenderOptions& options)
{
    if (option == "--preset")
        options.preset = value;
    else if (option == "--set")
        return parseSet (value, options);
    else if (option == "--state")
        options.stateFile = fileArgument (value);
    else if (option == "--block")
        return parseBlockSize (value, options);
    else if (option == "--tail")
        return parseTail (value, options);
    else if (option == "--bits")
        return parseBits (value, options);
    else if (option == "--snapshot")
        options.snapshotFile = fileArgument (value);
    // An option listed in parse() but without a branch above would end here as ok with its value
    // dropped, so a new one needs both.
    return juce::Result::ok();
}

// The output is the last name: index 0 with --demo, index 1 after an input. The count is checked
// first, so both indexes exist.
juce::Result assignFiles (const juce::StringArray& files, RenderOptions& options)
{
    const auto expected = options.demo ? 1 : 2;
    if (files.size() != expected)
        return juce::Result::fail (options.demo ? "--demo expects one output file, OUT.wav"
                                                : "expected an input and an output file, IN.wav OUT.wav");
    if (! options.demo)
        options.input = fileArgument (files[0]);
    options.output = fileArgument (files[expected - 1]);
    return juce::Result::ok();
}
} // namespace

// main() prints this ahead of the text from ProcessorSetup::describe. The limits and defaults are
// plain text here and have to be changed along with the code that applies them.
juce::String RenderOptions::usage()
{
    return "usage: glutwerk-render [--preset NAME|INDEX] [--set ID=VALUE]... [--state FILE] [--block N]\n"
           "                       [--tail SECONDS] [--bits 24|32] [--snapshot FILE.png] [--force] [-q]\n"
           "                       IN.wav OUT.wav\n"
           "       glutwerk-render [options] --demo OUT.wav\n"
           "       glutwerk-render --help | --version\n"
           "\n"
           "Runs Glutwerk over a mono or stereo WAV file at the file's own sample rate and writes\n"
           "the result with the same channels and rate (32-bit float, or 24-bit with --bits 24).\n"
           "\n"
           "  --state FILE     a state saved by the application, applied first\n"
           "  --preset NAME    a preset by its index or name (any case), applied next\n"
           "  --set ID=VALUE   one parameter, applied last: a value in the unit below, or for a\n"
           "                   choice its number or name (--set harmonic=Oktave)\n"
           "  --block N        samples per block, 1 to 65536 (default 512)\n"
           "  --tail SECONDS   time the feedback rings out after the input, 0 to 600\n"
           "                   (default: the plug-in's tail, 4 s)\n"
           "  --bits 24|32     24-bit integer or 32-bit float output (default 32)\n"
           "  --snapshot FILE  a picture of the editor at the end of the render\n"
           "  --force          replace existing files\n"
           "  -q               no progress and no summary; warnings and errors still go to\n"
           "                   standard error\n"
           "  --demo           render a built-in guitar phrase instead of an input file\n"
           "\n"
           "Files are written under a temporary name and renamed when complete; an output of\n"
           "more than 4 GB, the most a WAV file holds, is refused.\n"
           "\n"
           "Exit codes: 0 rendered; 1 failed while rendering; 2 bad input. After 1 or 2, and\n"
           "after Ctrl-C or SIGTERM, nothing is written.\n";
}

std::optional<double> RenderOptions::parseNumber (const juce::String& text)
{
    // This copy has to live until the end of the function, since `end` points into it.
    const auto utf8 = text.trim().toStdString();
    // On an empty text strtod consumes nothing and leaves `end` on the terminator, which would
    // pass the test below as 0.
    if (utf8.empty())
        return std::nullopt;
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // In "12abc" `end` stops at the "a". "inf" and an overflow such as "1e999" are consumed whole,
    // and only the finite test refuses them.
    if (*end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::Result RenderOptions::parse (const juce::StringArray& arguments, RenderOptions& options)
{
    // The value has to be an argument of its own: "--bits=24" is not in this list and is reported
    // as an unknown option.
    static const juce::StringArray valueOptions { "--preset", "--set", "--state", "--block", "--tail", "--bits", "--snapshot" };
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
            options.help = true;
        else if (argument == "--version")
            options.version = true;
        else if (argument == "-q")
            options.quiet = true;
        else if (argument == "--force")
            options.force = true;
        else if (argument == "--demo")
            options.demo = true;
        else if (valueOptions.contains (argument))
        {
            if (i + 1 >= arguments.size())
                return juce::Result::fail (argument + " expects a value");
            // The next argument is the value whatever it looks like: "--tail --force" fails as a
            // bad tail and does not set force. The increment keeps the loop from reading it again.
            if (const auto result = parseValueOption (argument, arguments[++i], options); result.failed())
                return result;
        }
        else if (argument.startsWith ("-") && argument.length() > 1)
            return juce::Result::fail ("unknown option '" + argument + "'");
        else
            files.add (argument);
    }

    // With --help or --version missing files are no error, but a bad option anywhere on the line
    // still is.
    return options.help || options.version ? juce::Result::ok() : assignFiles (files, options);
}
