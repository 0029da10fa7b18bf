/*
 * Opens a WAV file in stages, each of which can end with a message. The header is read separately
 * from the framework's reader, because it serves twice: to explain why that reader refused the
 * file, and to find out how many samples the file really holds. The format is checked before the
 * length, which divides by the frame size.
 */
#include "InputAudio.h"

#include "RegularFile.h"
#include "WavHeader.h"

// `reader` is set only on success; on failure it keeps what it held.
juce::Result InputAudio::open (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader,
                               juce::StringArray& warnings)
{
    const auto path = file.getFullPathName();
    if (! file.exists())
        return juce::Result::fail ("input file not found: " + path);
    // A directory passes this test and is refused below as unreadable, since it gets no stream.
    if (! file.isDirectory() && ! isRegularFile (file))
        return juce::Result::fail ("input is not a regular file (a pipe or device is not read; save the audio to a file first): " + path);

    auto stream = file.isDirectory() ? nullptr : file.createInputStream();
    if (stream == nullptr)
        return juce::Result::fail ("cannot read input file: " + path);

    const auto header = WavHeader::read (*stream);
    // Reading the header has moved the stream, and the framework's reader must start at the
    // beginning. It then owns the stream, even if it refuses the file.
    stream->setPosition (0);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> opened (wav.createReaderFor (stream.release(), true));
    if (opened == nullptr)
        return explainRefusal (file, header);

    const Format format { static_cast<int> (opened->numChannels), opened->sampleRate, static_cast<int> (opened->bitsPerSample),
                          opened->usesFloatingPointData };
    if (const auto result = check (file, format); result.failed())
        return result;
    if (const auto result = limitToWhatItHolds (file, header, *opened, warnings); result.failed())
        return result;

    reader = std::move (opened);
    return juce::Result::ok();
}

// Serves both the reader's format and, after a refusal, the one taken from the raw header, so both
// paths give the same messages.
juce::Result InputAudio::check (const juce::File& file, const Format& format)
{
    const auto path = file.getFullPathName();
    if (format.numChannels < 1 || format.numChannels > 2)
        return juce::Result::fail ("input has " + juce::String (format.numChannels)
                                   + " channels; only mono and stereo are supported: " + path);

    if (format.sampleRate < minSampleRate || format.sampleRate > maxSampleRate)
        return juce::Result::fail ("input sample rate " + juce::String (format.sampleRate, 0)
                                   + " Hz is outside 8000 to 384000 Hz: " + path);

    const auto bits = format.bitsPerSample;
    const auto supported = format.isFloat ? bits == 32 : (bits == 16 || bits == 24 || bits == 32);
    if (! supported)
        return juce::Result::fail ("input has " + juce::String (bits) + "-bit " + (format.isFloat ? "float" : "integer")
                                   + " samples; supported are 16, 24 and 32-bit integer and 32-bit float: " + path);

    return juce::Result::ok();
}

// The framework's reader says only that it cannot read a file; its header says why.
juce::Result InputAudio::explainRefusal (const juce::File& file, const WavHeader& header)
{
    // The tests go from the general to the particular, and each relies on the ones before: the
    // format fields mean something only once a format chunk was found. The last message remains
    // when each single field is acceptable.
    const auto path = file.getFullPathName();
    if (! header.isWave)
        return juce::Result::fail ("input is not a WAV file: " + path);
    if (! header.hasFormat)
        return juce::Result::fail ("input is not a WAV file (it has no format chunk before its samples): " + path);
    if (header.formatTag != WavHeader::pcm && header.formatTag != WavHeader::ieeeFloat)
        return juce::Result::fail ("input holds compressed or unknown audio (WAV format " + juce::String (header.formatTag)
                                   + "); only integer and float samples are read: " + path);

    const Format format { header.numChannels, header.sampleRate, header.bitsPerSample, header.formatTag == WavHeader::ieeeFloat };
    if (const auto result = check (file, format); result.failed())
        return result;
    return juce::Result::fail ("input is a WAV file whose header does not add up: " + path);
}

// A header may claim more samples than the file holds (a file cut off while it was
// copied or recorded); the framework's reader would fill the rest with silence.
juce::Result InputAudio::limitToWhatItHolds (const juce::File& file, const WavHeader& header, juce::AudioFormatReader& reader,
                                             juce::StringArray& warnings)
{
    // Stereo at 24 bits makes 6 bytes. The check before this call rules out zero channels and zero
    // bits, and so a division by zero.
    const auto frameBytes = static_cast<juce::int64> (reader.numChannels * reader.bitsPerSample / 8);
    // With samples from byte 44, a mono 16-bit file of 48044 bytes holds 24000 frames; an
    // incomplete last frame is dropped. Without a data start nothing counts as held, and the file
    // is refused.
    const auto held = header.dataStart >= 0 ? std::max<juce::int64> (0, file.getSize() - header.dataStart) / frameBytes : 0;
    const auto claimed = reader.lengthInSamples;
    if (std::min (held, claimed) == 0)
        return juce::Result::fail ("input holds no audio: " + file.getFullPathName());

    // Only a shortfall matters: bytes after the samples can make `held` larger than claimed, and
    // the claim then stands.
    if (held < claimed)
    {
        const auto seconds = [&reader] (juce::int64 samples) { return juce::String (static_cast<double> (samples) / reader.sampleRate, 1) + " s"; };
        warnings.add ("input is shorter than its header claims: it holds " + seconds (held) + " of the " + seconds (claimed)
                      + " announced; rendering what it holds: " + file.getFullPathName());
        reader.lengthInSamples = held;
    }
    return juce::Result::ok();
}
