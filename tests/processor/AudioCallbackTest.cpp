#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

using testutils::render;
using testutils::setParameter;

namespace
{
constexpr double sampleRate = 48000.0;

std::vector<float> constant (size_t length, float value) { return std::vector<float> (length, value); }
} // namespace

// The engine and the gain ramps must not care how the host cuts the stream into blocks.
TEST (AudioCallback, OutputDoesNotDependOnHostBlockDivision)
{
    const auto input = testutils::pluckedTone (sampleRate, 82.41f, 2.0);
    const std::vector<std::vector<int>> divisions = { { 1000 }, { 256 }, { 1 }, { 7, 300, 64, 2000 }, { 4096 } };

    std::vector<std::vector<float>> reference;
    for (const auto& division : divisions)
    {
        GlutwerkProcessor processor;
        processor.prepareToPlay (sampleRate, 256);
        setParameter (processor, "output", -6.0f); // keeps a ramp running across chunk borders
        setParameter (processor, "dry", 50.0f);
        const auto output = render (processor, input, 2, division);
        if (reference.empty())
            reference = output;
        else
            ASSERT_EQ (output, reference) << "first block size " << division.front();
    }
}

TEST (AudioCallback, InactiveAtUnityPassesTheGuitarThroughExactly)
{
    GlutwerkProcessor processor;
    setParameter (processor, "active", 0.0f);
    processor.prepareToPlay (sampleRate, 512);
    const auto input = testutils::pluckedTone (sampleRate, 110.0f, 1.0);
    const auto output = render (processor, input, 2, { 512 });
    EXPECT_EQ (output[0], input);
    EXPECT_EQ (output[1], input);
}

TEST (AudioCallback, MonoBufferIsProcessedAlone)
{
    GlutwerkProcessor processor;
    setParameter (processor, "active", 0.0f);
    setParameter (processor, "dry", 50.0f);
    processor.prepareToPlay (sampleRate, 128);
    const auto output = render (processor, constant (1000, 0.8f), 1, { 128 });
    for (float v : output[0])
        ASSERT_FLOAT_EQ (v, 0.4f);
}

TEST (AudioCallback, ChannelsBeyondTheInputsAreCleared)
{
    GlutwerkProcessor processor;
    processor.prepareToPlay (sampleRate, 64);
    juce::AudioBuffer<float> buffer (3, 64);
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (buffer.getSample (2, i), 0.0f);
        EXPECT_NE (buffer.getSample (0, i), 0.0f);
    }
}

// Moving "output" ramps the linear gain in a straight line over floor(0.02 fs) samples,
// starting with the first sample of the next block.
TEST (AudioCallback, OutputGainRampsLinearlyOverTwentyMilliseconds)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        GlutwerkProcessor processor;
        setParameter (processor, "active", 0.0f);
        processor.prepareToPlay (rate, 256);
        render (processor, constant (256, 1.0f), 1, { 256 });

        setParameter (processor, "output", -6.0f);
        const auto rampLength = static_cast<int> (std::floor (0.02 * rate));
        const auto output = render (processor, constant (2048, 1.0f), 1, { 256 })[0];
        const auto target = juce::Decibels::decibelsToGain (-6.0f);
        const auto step = (target - 1.0f) / static_cast<float> (rampLength);

        // The smoother adds its step in single precision, so up to a thousand roundings of
        // about 6e-8 each accumulate along the ramp.
        for (int i = 0; i < rampLength; ++i)
            ASSERT_NEAR (output[static_cast<size_t> (i)], 1.0f + step * static_cast<float> (i + 1), 1e-4f) << rate << " " << i;
        for (size_t i = static_cast<size_t> (rampLength); i < output.size(); ++i)
            ASSERT_FLOAT_EQ (output[i], target) << rate << " " << i;
    }
}

TEST (AudioCallback, PrepareJumpsTheRampsToThePresentValues)
{
    GlutwerkProcessor processor;
    setParameter (processor, "active", 0.0f);
    processor.prepareToPlay (sampleRate, 256);
    render (processor, constant (256, 1.0f), 1, { 256 });
    setParameter (processor, "output", -12.0f);
    setParameter (processor, "dry", 50.0f);
    render (processor, constant (100, 1.0f), 1, { 100 }); // ramp in progress

    processor.prepareToPlay (sampleRate, 256);
    const auto output = render (processor, constant (256, 1.0f), 1, { 256 })[0];
    const auto expected = 0.5f * juce::Decibels::decibelsToGain (-12.0f);
    for (float v : output)
        ASSERT_FLOAT_EQ (v, expected);
}

TEST (AudioCallback, EmptyBlocksAndBlocksBeforePrepareChangeNothing)
{
    GlutwerkProcessor processor;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> unprepared (2, 32);
    juce::FloatVectorOperations::fill (unprepared.getWritePointer (0), 0.3f, 32);
    juce::FloatVectorOperations::fill (unprepared.getWritePointer (1), -0.3f, 32);
    processor.processBlock (unprepared, midi);
    EXPECT_EQ (unprepared.getSample (0, 31), 0.3f);
    EXPECT_EQ (unprepared.getSample (1, 0), -0.3f);
    EXPECT_EQ (processor.historyFifo.getNumReady(), 0);

    processor.prepareToPlay (sampleRate, 64);
    render (processor, constant (64, 1.0f), 2, { 64 });
    const auto peak = processor.outputPeak.load();
    const auto records = processor.historyFifo.getNumReady();
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, midi);
    EXPECT_EQ (processor.outputPeak.load(), peak);
    EXPECT_EQ (processor.historyFifo.getNumReady(), records);
}

TEST (AudioCallback, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    const struct { Set input; Set output; bool accepted; } cases[] = {
        { Set::stereo(), Set::stereo(), true },        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },         { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },     { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::quadraphonic(), false }, { Set::disabled(), Set::disabled(), false },
    };
    GlutwerkProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

// A host that prepares again (a stop and start, a second bounce) must hear exactly what a
// fresh instance plays, whatever the first pass left sounding: bouncing a song twice
// gives the same file.
TEST (AudioCallback, PreparingAgainPlaysExactlyAsAFreshInstance)
{
    // The first pass ends while a flipped voice still sounds and the strings' wavering
    // has run for seconds.
    const auto first = testutils::pluckedTone (sampleRate, 110.0f, 6.0, 0.6f);
    const auto second = testutils::pluckedTone (sampleRate, 146.83f, 4.0, 0.4f);

    GlutwerkProcessor fresh;
    fresh.setCurrentProgram (6);
    fresh.prepareToPlay (sampleRate, 256);
    const auto expected = render (fresh, second, 2, { 256 });

    GlutwerkProcessor reused;
    reused.setCurrentProgram (6);
    reused.prepareToPlay (sampleRate, 256);
    render (reused, first, 2, { 256 });
    reused.prepareToPlay (sampleRate, 256);
    EXPECT_EQ (render (reused, second, 2, { 256 }), expected);
}

// Ardour asks a VST3 for mono on a mono track with strict I/O and then hands it two
// channels all the same, which the framework answers with silence; as a VST3 the
// processor therefore stays stereo, as its LV2 always is.
TEST (AudioCallback, AsAVst3AcceptsStereoOnly)
{
    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    GlutwerkProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_VST3);
    for (const auto& [set, accepted] : { std::pair { Set::stereo(), true }, std::pair { Set::mono(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), accepted) << set.getDescription();
    }
}

// A host with one channel for the stereo plug-in may leave the other input silent. The
// engine then hears the live input alone, so the feedback is as loud as with the string
// on both inputs (and not 6 dB lower, as an average with the silence would give); each
// output still carries its own input as the dry signal. The standalone application
// keeps the average, which its "Guitar on input 1" replaces.
TEST (AudioCallback, AnInputLeftSilentIsNotAveragedIn)
{
    // Played softly enough that the feedback's level follows the string's, under the
    // ceiling the loudest strings are held at.
    const auto tone = testutils::pluckedTone (sampleRate, 82.41f, 4.0, 0.25f);
    const auto feedbackDb = [&] (int silentChannel, juce::AudioProcessor::WrapperType wrapper)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        GlutwerkProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor.prepareToPlay (sampleRate, 256);
        std::vector<std::vector<float>> output (2);
        juce::MidiBuffer midi;
        for (size_t start = 0; start < tone.size(); start += 256)
        {
            const auto length = static_cast<int> (std::min<size_t> (256, tone.size() - start));
            juce::AudioBuffer<float> buffer (2, length);
            buffer.clear();
            for (int c = 0; c < 2; ++c)
            {
                if (c != silentChannel)
                    buffer.copyFrom (c, 0, tone.data() + start, length);
            }
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                output[static_cast<size_t> (c)].insert (output[static_cast<size_t> (c)].end(),
                                                        buffer.getReadPointer (c), buffer.getReadPointer (c) + length);
        }
        // From 3 s on the string has decayed by more than 40 dB: the output is feedback.
        const auto live = silentChannel == 0 ? 1 : 0;
        if (silentChannel >= 0)
        {
            EXPECT_LT (test::rmsDb (output[static_cast<size_t> (silentChannel)], sampleRate, 0.0, 0.3), -60.0)
                << "the silent input's output gained a dry signal";
        }
        return test::rmsDb (output[static_cast<size_t> (live)], sampleRate, 3.0, 4.0);
    };

    using Wrapper = juce::AudioProcessor::WrapperType;
    for (const auto wrapper : { Wrapper::wrapperType_VST3, Wrapper::wrapperType_LV2 })
    {
        const auto bothInputs = feedbackDb (-1, wrapper);
        ASSERT_GT (bothInputs, -30.0);
        EXPECT_NEAR (feedbackDb (1, wrapper), bothInputs, 0.5) << "second input silent, wrapper " << wrapper;
        EXPECT_NEAR (feedbackDb (0, wrapper), bothInputs, 0.5) << "first input silent, wrapper " << wrapper;
    }
    // Averaged with the silence, the string reaches the engine 6 dB low; the feedback
    // follows it by some 5 dB.
    const auto standalone = Wrapper::wrapperType_Standalone;
    EXPECT_LT (feedbackDb (1, standalone), feedbackDb (-1, standalone) - 3.0) << "standalone";
}
