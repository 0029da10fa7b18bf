/*
 * Carries out one render from options to exit code. `prepare` opens the source, applies the
 * settings, checks the destinations and creates the partial files, so that what can be refused is
 * refused before any audio is processed. `render` then runs the renderer, writes the picture if
 * one is wanted, and moves the finished files into place. `run` owns the source, the processor and
 * the partial files for the whole time, and turns errors and interruptions into messages and exit
 * codes.
 */
#include "RenderCommand.h"

#include "CheckedFileOutput.h"
#include "DemoPhrase.h"
#include "EditorSnapshot.h"
#include "GlutwerkProcessor.h"
#include "InputAudio.h"
#include "Interruption.h"
#include "OutputAudio.h"
#include "PartialFile.h"
#include "ProcessorSetup.h"

#include <cmath>
#include <cstdio>
#include <sys/stat.h>

namespace
{
constexpr double demoSampleRate = 48000.0;

// A WAV file counts its size in 32 bits. Beyond that the framework writes RF64, which
// many programs cannot read, and sample positions near 2^31 overflow on the way.
constexpr double maxOutputBytes = 4.0e9;

void printLine (std::FILE* stream, const juce::String& kind, const juce::String& message)
{
    std::fprintf (stream, "glutwerk-render: %s: %s\n", kind.toRawUTF8(), message.toRawUTF8());
}

juce::Result openSource (const RenderOptions& options, RenderCommand::Source& source, juce::StringArray& warnings)
{
    if (options.demo)
    {
        const auto phrase = DemoPhrase::synthesise (demoSampleRate);
        juce::AudioBuffer<float> buffer (1, static_cast<int> (phrase.size()));
        buffer.copyFrom (0, 0, phrase.data(), buffer.getNumSamples());
        // `true` makes the source copy the samples; `buffer` is local and is gone when this
        // function returns.
        source.audio = std::make_unique<juce::MemoryAudioSource> (buffer, true);
        source.sampleRate = demoSampleRate;
        source.numChannels = 1;
        source.numSamples = buffer.getNumSamples();
        return juce::Result::ok();
    }

    if (const auto opened = InputAudio::open (options.input, source.reader, warnings); opened.failed())
        return opened;
    // `false` leaves the reader with `source.reader`, which therefore has to live as long as this
    // audio source is used.
    source.audio = std::make_unique<juce::AudioFormatReaderSource> (source.reader.get(), false);
    source.sampleRate = source.reader->sampleRate;
    source.numChannels = static_cast<int> (source.reader->numChannels);
    source.numSamples = source.reader->lengthInSamples;
    return juce::Result::ok();
}

// Whether two paths name one file: the same file on disk where both exist (also
// through links or "./"), else the same full path.
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat first {}, second {};
    // `stat` follows links, and device and inode together identify a file. If either path does not
    // exist yet, as is usual for an output, only the paths can be compared.
    if (stat (a.getFullPathName().toRawUTF8(), &first) == 0 && stat (b.getFullPathName().toRawUTF8(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return a == b;
}

double tailSeconds (const RenderOptions& options, GlutwerkProcessor& processor)
{
    // Both callers ask after the settings have been applied, so the size check and the render work
    // with the same tail.
    return options.tailSeconds.value_or (processor.getTailLengthSeconds());
}

juce::String seconds (double value) { return juce::String (value, 1) + " s"; }

// Decibels with one decimal; never "-0.0".
juce::String decibelText (float db)
{
    // A value such as -0.04 rounds to negative zero, which compares equal to zero and is replaced
    // by the plain one.
    const auto rounded = std::round (db * 10.0f) / 10.0f;
    return juce::String (rounded == 0.0f ? 0.0f : rounded, 1);
}

juce::String partialList (const std::set<int>& partials)
{
    juce::StringArray numbers;
    for (auto partial : partials)
        numbers.add (juce::String (partial));
    return numbers.joinIntoString (", ");
}
} // namespace

RenderCommand::RenderCommand (const RenderOptions& o) : options (o) {}

RenderCommand::ExitCode RenderCommand::run()
{
    Source source;
    // Declared here so that it outlives the renderer and the editor snapshot that `render` builds
    // around it.
    GlutwerkProcessor processor;
    std::unique_ptr<OutputAudio> output;
    std::unique_ptr<juce::TemporaryFile> snapshot;

    const auto prepared = prepare (source, processor, output, snapshot);
    // Asked before the result is looked at: a signal during preparation counts as an interruption,
    // whether or not a step also failed.
    if (Interruption::requested())
    {
        printLine (stderr, "error", "interrupted; nothing written");
        return interrupted;
    }
    if (prepared.failed())
    {
        printLine (stderr, "error", prepared.getErrorMessage());
        return badInput;
    }
    if (const auto rendered = render (source, processor, *output, snapshot.get()); rendered.failed())
    {
        // The renderer reports an interruption as an ordinary failure, so the flag decides which
        // message and exit code apply.
        if (Interruption::requested())
        {
            printLine (stderr, "error", "interrupted; nothing written");
            return interrupted;
        }
        printLine (stderr, "error", rendered.getErrorMessage() + "; nothing written");
        return failedWhileRendering;
    }
    return success;
}

juce::Result RenderCommand::prepare (Source& source, GlutwerkProcessor& processor, std::unique_ptr<OutputAudio>& output,
                                     std::unique_ptr<juce::TemporaryFile>& snapshot) const
{
    juce::StringArray warnings;
    // The source comes first, because its rate, channels and length go into the size check and the
    // output format. The settings come before the size check, which asks the processor for its
    // tail when the options give none.
    if (const auto opened = openSource (options, source, warnings); opened.failed())
        return opened;

    if (const auto applied = ProcessorSetup::apply (options, processor, warnings); applied.failed())
        return applied;
    // Reached only when source and settings are both accepted; otherwise the error is reported
    // alone.
    for (const auto& warning : warnings)
        printLine (stderr, "warning", warning);

    // The destinations are compared before `OutputAudio::create` makes a partial file, so a
    // refused path leaves nothing behind.
    if (const auto checked = checkDestinations(); checked.failed())
        return checked;
    if (const auto checked = checkOutputSize (source, tailSeconds (options, processor)); checked.failed())
        return checked;

    const OutputAudio::Format format { source.sampleRate, source.numChannels, options.bitsPerSample };
    if (const auto created = OutputAudio::create (options.output, options.force, format, output); created.failed())
        return created;
    return options.snapshotFile == juce::File() ? juce::Result::ok() : createSnapshotFile (snapshot);
}

juce::Result RenderCommand::checkDestinations() const
{
    // Refused even with --force, since the finished output would replace the very file it was made
    // from. The demo phrase has no input file to compare.
    if (! options.demo && sameFile (options.input, options.output))
        return juce::Result::fail ("input and output are the same file: " + options.output.getFullPathName());

    const auto& picture = options.snapshotFile;
    const auto path = picture.getFullPathName();
    // An empty `File` means that no snapshot was asked for, so the remaining checks do not apply.
    if (picture == juce::File())
        return juce::Result::ok();
    if ((! options.demo && sameFile (picture, options.input)) || sameFile (picture, options.output))
        return juce::Result::fail ("snapshot file is the input or the output: " + path);
    if (picture.isDirectory())
        return juce::Result::fail ("snapshot file is a folder: " + path);
    if (picture.exists() && ! options.force)
        return juce::Result::fail ("snapshot file exists (use --force to replace it): " + path);
    if (! picture.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write snapshot, no such folder: " + picture.getParentDirectory().getFullPathName());
    return juce::Result::ok();
}

juce::Result RenderCommand::checkOutputSize (const Source& source, double tail) const
{
    // Reckoned in floating point, so that even an absurd length or tail gives a large number to
    // refuse instead of an integer overflow.
    const auto totalSamples = static_cast<double> (source.numSamples) + std::round (tail * source.sampleRate);
    // Stereo at 48000 Hz and 32 bits takes 384000 bytes a second, so the limit is reached after
    // about 10416 s, a little under three hours; with 24 bits it is about 13888 s.
    const auto bytes = totalSamples * source.numChannels * options.bitsPerSample / 8.0;
    if (bytes <= maxOutputBytes)
        return juce::Result::ok();
    return juce::Result::fail ("the output would take " + juce::String (bytes / 1.0e9, 1)
                               + " GB, more than the 4 GB a WAV file holds; shorten the input or the tail"
                               + (options.bitsPerSample > 24 ? ", or use --bits 24" : ""));
}

// Creating the partial file now finds a folder that cannot be written before the
// audio is rendered, not after.
juce::Result RenderCommand::createSnapshotFile (std::unique_ptr<juce::TemporaryFile>& snapshot) const
{
    snapshot = std::make_unique<juce::TemporaryFile> (options.snapshotFile, partialFileFor (options.snapshotFile));
    if (snapshot->getFile().create().failed())
        return juce::Result::fail ("cannot write snapshot file: " + options.snapshotFile.getFullPathName());
    return juce::Result::ok();
}

juce::Result RenderCommand::render (Source& source, GlutwerkProcessor& processor, OutputAudio& output,
                                    juce::TemporaryFile* snapshotFile) const
{
    OfflineRenderer renderer (processor, options.blockSize);
    std::unique_ptr<EditorSnapshot> editor;
    if (snapshotFile != nullptr)
    {
        editor = std::make_unique<EditorSnapshot> (processor);
        // Capturing `editor` by reference is sound because the callback runs only inside
        // `renderer.render`, while this function's locals are alive.
        renderer.onTelemetry = [&editor] { editor->pollTelemetry(); };
    }

    // A null stream is how --quiet silences the progress display.
    ProgressReport progress (options.quiet ? nullptr : stderr);
    OfflineRenderer::Result result;
    const OfflineRenderer::Input input { *source.audio, source.sampleRate, source.numChannels, source.numSamples };
    if (const auto rendered = renderer.render (input, tailSeconds (options, processor), output.writer(), progress, result);
        rendered.failed())
    {
        progress.abandon();
        // The renderer knows only that a write failed; if the stream recorded an error, its
        // message gives the system's reason instead.
        return output.writeFailed() ? output.failure() : rendered;
    }

    // The picture is finished before the audio replaces anything, so that a failure
    // leaves neither.
    if (Interruption::requested())
        return juce::Result::fail ("interrupted");
    if (editor != nullptr)
        if (const auto written = writeSnapshot (editor->render (1100, 680), *snapshotFile); written.failed())
            return written;
    // From here on a signal no longer stops the work: the flag was last read before the picture
    // was written, and a successful end is reported as success.
    if (const auto committed = output.commit(); committed.failed())
        return committed;
    if (snapshotFile != nullptr && ! snapshotFile->overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write snapshot file: " + options.snapshotFile.getFullPathName());

    if (! options.quiet)
        printSummary (result, options.demo ? juce::String ("the demo phrase") : options.input.getFileName());
    // Printed even with --quiet, which leaves out only the progress and the summary.
    warnIfClipping (result.peak, processor);
    return juce::Result::ok();
}

juce::Result RenderCommand::writeSnapshot (const juce::Image& image, const juce::TemporaryFile& file) const
{
    CheckedFileOutput stream (file.getFile());
    // If the stream did not open, the picture is not encoded at all, and the stream's own status
    // supplies the reason below.
    const auto written = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
    if (! written || stream.sync().failed())
        return juce::Result::fail ("cannot write snapshot file: " + options.snapshotFile.getFullPathName()
                                   + (stream.getStatus().failed() ? " (" + stream.getStatus().getErrorMessage() + ")" : juce::String()));
    return juce::Result::ok();
}

void RenderCommand::printSummary (const OfflineRenderer::Result& result, const juce::String& inputName) const
{
    auto summary = "Rendered " + inputName + " (" + seconds (result.inputSeconds) + ") to "
                   + options.output.getFileName() + " (" + seconds (result.outputSeconds) + " with the tail) in "
                   + juce::String (result.wallSeconds, 2) + " s, "
                   + juce::String (result.outputSeconds / std::max (result.wallSeconds, 1.0e-6), 1)
                   + " times real time. Feedback voices started: " + juce::String (result.voicesStarted);
    if (! result.partialsUsed.empty())
        summary << " (partial" << (result.partialsUsed.size() > 1 ? "s " : " ") << partialList (result.partialsUsed) << ")";
    // The peak is a linear gain; silence has no finite level in decibels and is shown as the floor
    // of -100.0.
    summary << ". Output peak: " << decibelText (juce::Decibels::gainToDecibels (result.peak, -100.0f)) << " dBFS.";
    std::printf ("%s\n", summary.toRawUTF8());
}

// The output level is the last gain on the way out, so the peak follows it decibel for
// decibel: the advice is the present level lowered by the excess.
void RenderCommand::warnIfClipping (float peak, GlutwerkProcessor& processor) const
{
    // Exactly 1.0 is 0 dBFS and still fits, so only a peak above it is reported, and `peakDb`
    // below is greater than zero.
    if (peak <= 1.0f)
        return;
    const auto peakDb = juce::Decibels::gainToDecibels (peak);
    const auto& output = *processor.apvts.getParameter ("output");
    const auto present = output.convertFrom0to1 (output.getValue());
    // Rounded down to a tenth so that the advice does not fall short: at a level of 0 dB a peak of
    // 1.5 is about 3.52 dB over, and -3.52 becomes -3.6, not -3.5.
    const auto advised = std::floor ((present - peakDb) * 10.0f) / 10.0f;

    auto message = "the output clips above 0 dBFS (peak " + decibelText (peakDb) + " dBFS); ";
    // The advice has to be a value that --set accepts without clamping. If it lies below the start
    // of the range, the output level alone cannot cure the clipping, and the message points to the
    // input level.
    if (advised >= output.getNormalisableRange().start)
        message << "lower the level, e.g. --set output=" << decibelText (advised);
    else
        message << "even --set output=" << decibelText (output.getNormalisableRange().start)
                << " leaves it above 0 dBFS; lower the input level";
    printLine (stderr, "warning", message);
}
