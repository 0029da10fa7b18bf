// Renders the editor offscreen into a PNG, after the processor has played two plucked
// notes, so that the history display and the output meter show real telemetry.
//
//   glutwerk-snapshot [--force] OUTPUT.png [WIDTH HEIGHT]     (default 1100 x 680)
//   glutwerk-snapshot --help | --version

#include "EditorSnapshot.h"
#include "GlutwerkProcessor.h"
#include "PartialFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace
{
constexpr double sampleRate = 48000.0;
// Has to stay below samplesPerTick, because playNote() polls at most once per block.
constexpr int blockSize = 480;
constexpr int samplesPerTick = 1600; // the display and the meter tick 30 times per second
constexpr double lengthSeconds = 8.0; // the display's whole history
constexpr int maxSide = 8192;         // a larger picture takes more memory than it is worth

// main() returns these as the process's exit codes, and the usage text spells them out.
enum ExitCode
{
    success = 0,
    failedWhileWriting = 1,
    badInput = 2
};

// The default size and the largest side are plain text here and have to follow Options and
// maxSide.
const char* const usage =
    "usage: glutwerk-snapshot [--force] OUTPUT.png [WIDTH HEIGHT]\n"
    "       glutwerk-snapshot --help | --version\n"
    "\n"
    "Writes a PNG picture of the Glutwerk editor after two plucked notes, 1100 x 680 unless\n"
    "a width and height (1 to 8192) are given; the window keeps its layout and scales with\n"
    "the width. An existing file is replaced only with --force. The picture is written\n"
    "under a temporary name and renamed when complete.\n"
    "\n"
    "Exit codes: 0 written; 1 failed while writing; 2 bad input. After 1 or 2 nothing is\n"
    "written.\n";

// The open A string, then the open low E string struck again while the feedback still
// sounds; the picture ends with the second note's feedback in full swing.
struct Note
{
    double start, pitchHz;
};
// Sorted by start, since guitar() lets the last note that has begun win.
constexpr Note notes[] = { { 0.3, 110.0 }, { 4.4, 82.41 } };

// A plucked string as a sum of harmonics, the higher ones dying away faster.
float pluck (double t, double pitchHz)
{
    // Harmonic k starts at 1/k and decays at 1 + 0.9k per second: the first falls to 1/e in about
    // 0.53 s, the eighth in about 0.12 s.
    double sum = 0.0;
    for (int k = 1; k <= 8; ++k)
        sum += std::exp (-t * (1.0 + 0.9 * k)) * std::sin (juce::MathConstants<double>::twoPi * k * pitchHz * t) / k;
    // The level rises linearly over the first 2 ms. The shares 1/k add up to about 2.72, so the
    // factor 0.35 keeps the sample within about 0.95.
    return static_cast<float> (0.35 * std::min (1.0, t / 0.002) * sum);
}

// A new pluck ends the note before it, as on a real string.
float guitar (double t)
{
    // Stays silent before the first note. At t = 5 both notes have begun and the second assignment
    // replaces the first, giving pluck (0.6, 82.41).
    float sample = 0.0f;
    for (const auto& note : notes)
        if (t >= note.start)
            sample = pluck (t - note.start, note.pitchHz);
    return sample;
}

void playNote (GlutwerkProcessor& processor, EditorSnapshot& snapshot)
{
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // 8 s make 384000 samples, exactly 800 blocks, so the last block is a full one.
    const auto totalSamples = static_cast<int> (lengthSeconds * sampleRate);

    for (int start = 0; start < totalSamples; start += blockSize)
    {
        // processBlock works in place, so both channels are filled anew for each block.
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sample = guitar ((start + i) / sampleRate);
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }
        processor.processBlock (buffer, midi);

        // True for a block whose end reaches or passes a multiple of 1600. The third block ends at
        // 1440 and does not poll; the fourth ends at 1920, which leaves 320, less than 480, and
        // does.
        if ((start + blockSize) % samplesPerTick < blockSize)
            snapshot.pollTelemetry();
    }
}

// With help or version set, parse() returns before it fills `output`, so main() answers those two
// before it looks at the file.
struct Options
{
    juce::File output;
    int width = 1100;
    int height = 680;
    bool force = false;
    bool help = false;
    bool version = false;
};

std::optional<int> parseSide (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Digits alone rule out signs and fractions, and the limit of five characters keeps the
    // conversion from overflowing. "00800" still passes as 800.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 5)
        return std::nullopt;
    const auto value = trimmed.getIntValue();
    return value >= 1 && value <= maxSide ? std::optional<int> (value) : std::nullopt;
}

juce::Result parse (const juce::StringArray& arguments, Options& options)
{
    juce::StringArray positional;
    for (const auto& argument : arguments)
    {
        // A negative size such as "-5" starts like an option and is reported as an unknown one.
        if (argument == "--help" || argument == "-h")
            options.help = true;
        else if (argument == "--version")
            options.version = true;
        else if (argument == "--force")
            options.force = true;
        else if (argument.startsWith ("-") && argument.length() > 1)
            return juce::Result::fail ("unknown option '" + argument + "'");
        else
            positional.add (argument);
    }
    if (options.help || options.version)
        return juce::Result::ok();

    // Two arguments are refused, as a width needs its height.
    if (positional.size() != 1 && positional.size() != 3)
        return juce::Result::fail ("expected an output file, and a width and height if you like");
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    if (positional.size() == 3)
    {
        const auto width = parseSide (positional[1]), height = parseSide (positional[2]);
        if (! width || ! height)
            return juce::Result::fail ("width and height must be whole numbers from 1 to " + juce::String (maxSide)
                                       + ", got '" + positional[1] + "' and '" + positional[2] + "'");
        options.width = *width;
        options.height = *height;
    }
    return juce::Result::ok();
}

juce::Result checkOutput (const Options& options)
{
    const auto path = options.output.getFullPathName();
    // Comes before the test for existence, which is true for a folder as well: with --force a
    // folder would otherwise get through.
    if (options.output.isDirectory())
        return juce::Result::fail ("output is a folder: " + path);
    if (options.output.exists() && ! options.force)
        return juce::Result::fail ("output file exists (use --force to replace it): " + path);
    if (! options.output.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write output, no such folder: " + options.output.getParentDirectory().getFullPathName());
    return juce::Result::ok();
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::FileOutputStream stream (file);
    const auto written = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    // The stream buffers, so an error in writing the last bytes shows in the status only after
    // this flush.
    stream.flush();
    return written && stream.getStatus().wasOk();
}

int fail (ExitCode code, const juce::String& message)
{
    std::fprintf (stderr, "glutwerk-snapshot: error: %s\n", message.toRawUTF8());
    return code;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    if (const auto parsed = parse (arguments, options); parsed.failed())
        return fail (badInput, parsed.getErrorMessage() + "\n(see glutwerk-snapshot --help)");
    if (options.help)
    {
        std::printf ("%s", usage);
        return success;
    }
    if (options.version)
    {
        std::printf ("glutwerk-snapshot %s\n", JucePlugin_VersionString);
        return success;
    }
    if (const auto checked = checkOutput (options); checked.failed())
        return fail (badInput, checked.getErrorMessage());

    // Created first, so that a folder that cannot be written is found before the work.
    juce::TemporaryFile partial (options.output, partialFileFor (options.output));
    // TemporaryFile deletes its file when it goes out of scope, so a return from here on leaves no
    // partial picture behind.
    if (partial.getFile().create().failed())
        return fail (badInput, "cannot write output file: " + options.output.getFullPathName());

    // These three are destroyed in reverse order: the snapshot, then the processor it was made
    // from, then the framework both run on.
    juce::ScopedJuceInitialiser_GUI juce;
    GlutwerkProcessor processor;
    EditorSnapshot snapshot (processor);
    playNote (processor, snapshot);

    // The target is replaced only once the whole picture has been written; if writing fails, the
    // second call is not made and an existing file stays as it was.
    if (! writePng (snapshot.render (options.width, options.height), partial.getFile())
        || ! partial.overwriteTargetFileWithTemporary())
        return fail (failedWhileWriting, "cannot write output file: " + options.output.getFullPathName());
    return success;
}
