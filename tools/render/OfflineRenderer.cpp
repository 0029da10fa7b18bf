/*
 * Pulls audio from the source through one reused buffer: each pass fills a block, processes it in
 * place, checks it, writes it and measures it. `prepare` has to succeed first, since it settles
 * the bus layout, sample rate and block size the loop relies on. An interruption, a non-finite
 * sample or a failed write ends the loop with an error, and the times and voice counts in `result`
 * are then not filled in.
 */
#include "OfflineRenderer.h"

#include "GlutwerkProcessor.h"
#include "Interruption.h"

#include <cmath>

namespace
{
// The first sample in the block that is not a finite number, or -1.
int firstNonFinite (const juce::AudioBuffer<float>& block)
{
    // Time runs in the outer loop, so the index found is the earliest over all channels.
    for (int i = 0; i < block.getNumSamples(); ++i)
        for (int c = 0; c < block.getNumChannels(); ++c)
            if (! std::isfinite (block.getSample (c, i)))
                return i;
    return -1;
}
} // namespace

OfflineRenderer::OfflineRenderer (GlutwerkProcessor& p, int size) : processor (p), blockSize (size) {}

juce::Result OfflineRenderer::render (const Input& input, double tailSeconds, juce::AudioFormatWriter& writer,
                                      ProgressReport& progress, Result& result)
{
    if (const auto prepared = prepare (input); prepared.failed())
        return prepared;

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    // Adding 0.5 before the cast rounds to the nearest sample: 0.12345 s at 48000 Hz is 5925.6,
    // which gives 5926, not 5925.
    const auto tailSamples = static_cast<juce::int64> (tailSeconds * input.sampleRate + 0.5);
    const auto totalSamples = input.numSamples + tailSamples;
    const auto telemetryInterval = std::max (1.0, telemetryIntervalSeconds * input.sampleRate);
    double untilTelemetry = 0.0;

    juce::AudioBuffer<float> buffer (input.numChannels, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < totalSamples;)
    {
        const auto length = static_cast<int> (std::min<juce::int64> (blockSize, totalSamples - position));
        // Refers to the channel memory of `buffer`, so a shorter last block needs no new sample
        // memory and every step below sees exactly `length` samples.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), input.numChannels, length);
        if (Interruption::requested())
            return juce::Result::fail ("interrupted");
        input.source.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
        processor.processBlock (block, midi);

        // A peak says nothing of samples that are not numbers: such output is an error.
        if (const auto bad = firstNonFinite (block); bad >= 0)
            return juce::Result::fail ("the output holds samples that are not finite numbers, from "
                                       + juce::String (static_cast<double> (position + bad) / input.sampleRate, 2)
                                       + " s on");

        if (! writer.writeFromAudioSampleBuffer (block, 0, length))
            return juce::Result::fail ("writing the output failed (disk full?)");

        observe (block, result);
        // The countdown starts at zero, so the first block triggers a call, and adding the
        // interval instead of resetting carries the overshoot along. At 48000 Hz the interval is
        // 1600 samples: blocks of 512 leave -512 (call, back to 1088), 576, 64, then -448 (call,
        // back to 1152).
        if ((untilTelemetry -= length) <= 0.0 && onTelemetry)
        {
            onTelemetry();
            untilTelemetry += telemetryInterval;
        }

        position += length;
        progress.update (static_cast<double> (position) / static_cast<double> (totalSamples));
    }

    processor.releaseResources();
    progress.finish();

    result.inputSeconds = static_cast<double> (input.numSamples) / input.sampleRate;
    result.outputSeconds = static_cast<double> (totalSamples) / input.sampleRate;
    result.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    result.voicesStarted = voices.voicesStarted();
    result.partialsUsed = voices.partialsUsed();
    return juce::Result::ok();
}

juce::Result OfflineRenderer::prepare (const Input& input)
{
    const auto channels = input.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);
    if (! processor.setBusesLayout (layout))
        return juce::Result::fail ("the plug-in refuses " + channels.getDescription() + " audio");

    // The offline flag, rate and block size are set before `prepareToPlay`, so they already hold
    // while the processor prepares itself.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (input.sampleRate, blockSize);
    processor.prepareToPlay (input.sampleRate, blockSize);
    input.source.prepareToPlay (blockSize, input.sampleRate);
    return juce::Result::ok();
}

void OfflineRenderer::observe (const juce::AudioBuffer<float>& block, Result& result)
{
    // The status is sampled once a block, after processing; a change that comes and goes within
    // one block is not seen.
    voices.observe (static_cast<fb::EngineStatus> (processor.engineState.load (std::memory_order_relaxed)),
                    processor.harmonicNumber.load (std::memory_order_relaxed));
    result.peak = std::max (result.peak, block.getMagnitude (0, block.getNumSamples()));
}
