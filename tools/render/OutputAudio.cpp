/*
 * Writes a WAV file under a partial name and puts it in the target's place only at the end.
 * `create` checks the target, opens the stream and hands it to the format writer; `commit`
 * flushes, syncs, closes and then moves the file. The raw `stream` pointer serves only to query
 * and sync the file, and it is valid only as long as the writer lives.
 */
#include "OutputAudio.h"

#include "CheckedFileOutput.h"
#include "PartialFile.h"

OutputAudio::OutputAudio (const juce::File& target) : temporary (target, partialFileFor (target)) {}

juce::Result OutputAudio::create (const juce::File& target, bool replace, const Format& format,
                                  std::unique_ptr<OutputAudio>& output)
{
    const auto path = target.getFullPathName();
    // Folders are refused first, because they also count as existing and `replace` must not apply
    // to them.
    if (target.isDirectory())
        return juce::Result::fail ("output is a folder: " + path);
    if (target.exists() && ! replace)
        return juce::Result::fail ("output file exists (use --force to replace it): " + path);
    if (! target.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write output, no such folder: " + target.getParentDirectory().getFullPathName());

    // If a later step fails, `created` goes out of scope: the writer is destroyed before
    // `temporary`, which is declared ahead of it, so the file is closed before it is deleted.
    std::unique_ptr<OutputAudio> created (new OutputAudio (target));
    auto stream = std::make_unique<CheckedFileOutput> (created->temporary.getFile());
    if (! stream->openedOk())
        return juce::Result::fail ("cannot write output file: " + path);

    juce::WavAudioFormat wav;
    created->formatWriter.reset (wav.createWriterFor (stream.get(), format.sampleRate,
                                                      static_cast<unsigned int> (format.numChannels),
                                                      format.bitsPerSample, {}, 0));
    if (created->formatWriter == nullptr)
        return juce::Result::fail ("cannot write a WAV file with this format: " + path);

    // Released only once there is a writer: when none is created, the stream still belongs to this
    // function and is freed here.
    created->stream = stream.release(); // now owned by the writer
    output = std::move (created);
    return juce::Result::ok();
}

juce::Result OutputAudio::commit()
{
    // The writer's flush completes the header; the file then holds every byte, or the
    // stream knows why not.
    if (! formatWriter->flush() || stream->sync().failed())
        return failure();
    formatWriter = nullptr; // writes the same header over itself and closes the file
    // The stream went with the writer, so this message is built here; `failure` would read a
    // dangling pointer.
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write output file: " + temporary.getTargetFile().getFullPathName());
    return juce::Result::ok();
}

bool OutputAudio::writeFailed() const { return stream->getStatus().failed(); }

juce::Result OutputAudio::failure() const
{
    const auto status = stream->getStatus();
    return juce::Result::fail ("cannot write output file: " + temporary.getTargetFile().getFullPathName()
                               + (status.failed() ? " (" + status.getErrorMessage() + ")" : juce::String()));
}
