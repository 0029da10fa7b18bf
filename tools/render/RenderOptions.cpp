#include "RenderOptions.h"

#include "GlutwerkProcessor.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int maxBlockSize = 65536;

// The whole text must be a finite number: "12abc" or "" is refused rather than read
// as 12 or 0.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    if (*end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

bool isParameterId (const juce::String& id)
{
    for (const auto* known : GlutwerkProcessor::parameterIds)
        if (id == known)
            return true;
    return false;
}

juce::Result parseSet (const juce::String& assignment, RenderOptions& options)
{
    if (! assignment.containsChar ('='))
        return juce::Result::fail ("--set expects ID=VALUE, got '" + assignment + "'");
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = assignment.fromFirstOccurrenceOf ("=", false, false);
    if (! isParameterId (id))
        return juce::Result::fail ("unknown parameter '" + id + "'; known: "
                                   + juce::StringArray (GlutwerkProcessor::parameterIds.data(),
                                                        GlutwerkProcessor::numParameters).joinIntoString (", "));
    const auto value = parseNumber (valueText);
    if (! value)
        return juce::Result::fail ("value for '" + id + "' is not a number: '" + valueText + "'");
    options.values.emplace_back (id, *value);
    return juce::Result::ok();
}

juce::Result parseBlockSize (const juce::String& text, RenderOptions& options)
{
    const auto value = parseNumber (text);
    if (! value || *value != std::floor (*value) || *value < 1 || *value > maxBlockSize)
        return juce::Result::fail ("block size must be a whole number from 1 to " + juce::String (maxBlockSize)
                                   + ", got '" + text + "'");
    options.blockSize = static_cast<int> (*value);
    return juce::Result::ok();
}

juce::Result parseTail (const juce::String& text, RenderOptions& options)
{
    const auto value = parseNumber (text);
    if (! value || *value < 0.0)
        return juce::Result::fail ("tail must be a number of seconds, 0 or more, got '" + text + "'");
    options.tailSeconds = *value;
    return juce::Result::ok();
}

juce::Result parseBits (const juce::String& text, RenderOptions& options)
{
    if (text != "24" && text != "32")
        return juce::Result::fail ("--bits must be 24 or 32, got '" + text + "'");
    options.bitsPerSample = text.getIntValue();
    return juce::Result::ok();
}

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
    return juce::Result::ok();
}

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

juce::String RenderOptions::usage()
{
    return "usage: glutwerk-render [--preset NAME|INDEX] [--set ID=VALUE]... [--state FILE] [--block N]\n"
           "                       [--tail SECONDS] [--bits 24|32] [--snapshot FILE.png] [--force] IN.wav OUT.wav\n"
           "       glutwerk-render [options] --demo OUT.wav\n"
           "\n"
           "Runs Glutwerk over a mono or stereo WAV file at the file's own sample rate and writes\n"
           "the result with the same channels and rate (32-bit float, or 24-bit with --bits 24).\n"
           "The state file is applied first, then the preset (0-9 or its name), then each --set\n"
           "(parameter ID and value in its unit, e.g. --set onset=250 --set sweet=300).\n"
           "--tail defaults to the plug-in's tail. An existing OUT is replaced only with --force.\n"
           "--demo renders a built-in guitar phrase instead of an input file.\n";
}

juce::Result RenderOptions::parse (const juce::StringArray& arguments, RenderOptions& options)
{
    static const juce::StringArray valueOptions { "--preset", "--set", "--state", "--block", "--tail", "--bits", "--snapshot" };
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
            options.help = true;
        else if (argument == "--force")
            options.force = true;
        else if (argument == "--demo")
            options.demo = true;
        else if (valueOptions.contains (argument))
        {
            if (i + 1 >= arguments.size())
                return juce::Result::fail (argument + " expects a value");
            if (const auto result = parseValueOption (argument, arguments[++i], options); result.failed())
                return result;
        }
        else if (argument.startsWith ("-") && argument.length() > 1)
            return juce::Result::fail ("unknown option '" + argument + "'");
        else
            files.add (argument);
    }

    return options.help ? juce::Result::ok() : assignFiles (files, options);
}
