#include "RenderCommand.h"

#include "DemoPhrase.h"
#include "EditorSnapshot.h"
#include "GlutwerkProcessor.h"
#include "InputAudio.h"
#include "OutputAudio.h"
#include "ProcessorSetup.h"

#include <cstdio>

namespace
{
constexpr double demoSampleRate = 48000.0;

void printLine (std::FILE* stream, const juce::String& kind, const juce::String& message)
{
    std::fprintf (stream, "glutwerk-render: %s: %s\n", kind.toRawUTF8(), message.toRawUTF8());
}

juce::Result openSource (const RenderOptions& options, RenderCommand::Source& source)
{
    if (options.demo)
    {
        const auto phrase = DemoPhrase::synthesise (demoSampleRate);
        juce::AudioBuffer<float> buffer (1, static_cast<int> (phrase.size()));
        buffer.copyFrom (0, 0, phrase.data(), buffer.getNumSamples());
        source.audio = std::make_unique<juce::MemoryAudioSource> (buffer, true);
        source.sampleRate = demoSampleRate;
        source.numChannels = 1;
        source.numSamples = buffer.getNumSamples();
        return juce::Result::ok();
    }

    if (const auto opened = InputAudio::open (options.input, source.reader); opened.failed())
        return opened;
    source.audio = std::make_unique<juce::AudioFormatReaderSource> (source.reader.get(), false);
    source.sampleRate = source.reader->sampleRate;
    source.numChannels = static_cast<int> (source.reader->numChannels);
    source.numSamples = source.reader->lengthInSamples;
    return juce::Result::ok();
}

juce::String seconds (double value) { return juce::String (value, 1) + " s"; }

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
    GlutwerkProcessor processor;
    std::unique_ptr<OutputAudio> output;

    if (const auto prepared = prepare (source, processor, output); prepared.failed())
    {
        printLine (stderr, "error", prepared.getErrorMessage());
        return badInput;
    }
    if (const auto rendered = render (source, processor, *output); rendered.failed())
    {
        printLine (stderr, "error", rendered.getErrorMessage());
        return failedWhileRendering;
    }
    return success;
}

juce::Result RenderCommand::prepare (Source& source, GlutwerkProcessor& processor, std::unique_ptr<OutputAudio>& output) const
{
    if (const auto opened = openSource (options, source); opened.failed())
        return opened;

    juce::StringArray warnings;
    if (const auto applied = ProcessorSetup::apply (options, processor, warnings); applied.failed())
        return applied;
    for (const auto& warning : warnings)
        printLine (stderr, "warning", warning);

    if (const auto checked = checkSnapshotFile(); checked.failed())
        return checked;

    const OutputAudio::Format format { source.sampleRate, source.numChannels, options.bitsPerSample };
    return OutputAudio::create (options.output, options.force, format, output);
}

juce::Result RenderCommand::render (Source& source, GlutwerkProcessor& processor, OutputAudio& output) const
{
    OfflineRenderer renderer (processor, options.blockSize);
    std::unique_ptr<EditorSnapshot> snapshot;
    if (options.snapshotFile != juce::File())
    {
        snapshot = std::make_unique<EditorSnapshot> (processor);
        renderer.onTelemetry = [&snapshot] { snapshot->pollTelemetry(); };
    }

    ProgressReport progress (stderr);
    OfflineRenderer::Result result;
    const OfflineRenderer::Input input { *source.audio, source.sampleRate, source.numChannels, source.numSamples };
    const auto tail = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    if (const auto rendered = renderer.render (input, tail, output.writer(), progress, result); rendered.failed())
        return rendered;
    if (const auto committed = output.commit(); committed.failed())
        return committed;
    if (snapshot != nullptr)
        if (const auto written = writeSnapshot (snapshot->render (1100, 680)); written.failed())
            return written;

    printSummary (result, options.demo ? juce::String ("the demo phrase") : options.input.getFileName());
    return juce::Result::ok();
}

juce::Result RenderCommand::checkSnapshotFile() const
{
    const auto& picture = options.snapshotFile;
    if (picture == juce::File())
        return juce::Result::ok();
    if (picture.exists() && ! options.force)
        return juce::Result::fail ("snapshot file exists (use --force to replace it): " + picture.getFullPathName());
    if (! picture.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write snapshot, no such folder: " + picture.getParentDirectory().getFullPathName());
    return juce::Result::ok();
}

juce::Result RenderCommand::writeSnapshot (const juce::Image& image) const
{
    juce::TemporaryFile temporary (options.snapshotFile);
    {
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;
        const auto written = ! stream.failedToOpen() && png.writeImageToStream (image, stream);
        stream.flush();
        if (! written || stream.getStatus().failed())
            return juce::Result::fail ("cannot write snapshot file: " + options.snapshotFile.getFullPathName());
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write snapshot file: " + options.snapshotFile.getFullPathName());
    return juce::Result::ok();
}

void RenderCommand::printSummary (const OfflineRenderer::Result& result, const juce::String& inputName) const
{
    const auto peakDb = juce::Decibels::gainToDecibels (result.peak, -100.0f);
    auto summary = "Rendered " + inputName + " (" + seconds (result.inputSeconds) + ") to "
                   + options.output.getFileName() + " (" + seconds (result.outputSeconds) + " with the tail) in "
                   + juce::String (result.wallSeconds, 2) + " s, "
                   + juce::String (result.outputSeconds / std::max (result.wallSeconds, 1.0e-6), 1)
                   + " times real time. Feedback voices started: " + juce::String (result.voicesStarted);
    if (! result.partialsUsed.empty())
        summary << " (partial" << (result.partialsUsed.size() > 1 ? "s " : " ") << partialList (result.partialsUsed) << ")";
    summary << ". Output peak: " << juce::String (peakDb, 1) << " dBFS.";
    if (peakDb > 0.0f)
        summary << " Warning: the output clips above 0 dBFS; lower the level, e.g. --set output=" << juce::String (-std::ceil (peakDb), 0) << ".";
    std::printf ("%s\n", summary.toRawUTF8());
}
