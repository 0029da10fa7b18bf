// Every factory preset at every common sample rate, host block size and channel count:
// a plucked note must grow into feedback on the expected partial in time, stay finite
// and bounded, stop after a mute, never allocate, and not depend on the block size.
#include "AllocationCounter.h"
#include "Presets.h"
#include "ProcessorTestUtils.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
constexpr double noteHz = 110.0; // open A string
constexpr double leadIn = 0.1;   // seconds of silence before the attack

// The partial that the first voice must take for a 110 Hz note: the row's choice, or
// with "Automatisch" the partial nearest the sweet spot on a log scale (220 Hz for
// 250 Hz, 330 Hz for 300 Hz, 440 Hz for 400 Hz).
constexpr int expectedPartial[10] = { 2, 2, 2, 1, 2, 3, 1, 3, 2, 4 };

// Each string's saturator keeps its output within 1.5 x level / drive, with the level
// capped at 0.5 and drive = 1.2 x tone + 0.2. With "dry" at 0 % and "output" at 0 dB the
// output is the sum of the three strings, so it can never exceed three times that.
float outputBound (const Preset& preset)
{
    const auto drive = 1.2f * preset.tone / 100.0f + 0.2f;
    return 3.0f * 1.5f * 0.5f / drive;
}

struct Render
{
    std::vector<std::vector<float>> channels;
    std::vector<std::pair<double, fb::EngineStatus>> statusAtBlockEnd; // (time, status)
    std::vector<int> harmonicAtBlockEnd;
    long allocations = 0;
};

struct Case
{
    double sampleRate;
    int numChannels;
};

Render render (const Case& c, int presetIndex, int blockSize, double noteSeconds, double afterMute)
{
    GlutwerkProcessor processor;
    const auto set = c.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setCurrentProgram (presetIndex);
    testutils::setParameter (processor, "dry", 0.0f);
    processor.prepareToPlay (c.sampleRate, blockSize);

    const auto total = static_cast<int> ((leadIn + noteSeconds + afterMute) * c.sampleRate);
    const auto attack = static_cast<int> (leadIn * c.sampleRate);
    const auto mute = static_cast<int> ((leadIn + noteSeconds) * c.sampleRate);
    test::PluckedString string (c.sampleRate);

    Render result;
    result.channels.assign (static_cast<size_t> (c.numChannels), std::vector<float> (static_cast<size_t> (total)));
    juce::AudioBuffer<float> buffer (c.numChannels, blockSize);
    juce::MidiBuffer midi;
    allocations::resetCount();

    for (int start = 0; start < total; start += blockSize)
    {
        const auto length = std::min (blockSize, total - start);
        for (int i = 0; i < length; ++i)
        {
            if (start + i == attack)
                string.pluck (noteHz, 0.3);
            if (start + i == mute)
                string.mute();
            const auto x = start + i < attack ? 0.0f : string.next();
            for (int ch = 0; ch < c.numChannels; ++ch)
                buffer.setSample (ch, i, x);
        }
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), c.numChannels, length);
        {
            allocations::CountingScope scope;
            processor.processBlock (block, midi);
        }
        for (int ch = 0; ch < c.numChannels; ++ch)
            std::copy_n (block.getReadPointer (ch), length, result.channels[static_cast<size_t> (ch)].begin() + start);
        result.statusAtBlockEnd.push_back ({ (start + length) / c.sampleRate, static_cast<fb::EngineStatus> (processor.engineState.load()) });
        result.harmonicAtBlockEnd.push_back (processor.harmonicNumber.load());
    }
    result.allocations = allocations::count();
    return result;
}

void checkRender (const Render& r, const Case& c, int presetIndex, int blockSize, double noteSeconds)
{
    const auto& preset = presets[static_cast<size_t> (presetIndex)];
    const auto where = ::testing::Message() << preset.name << " at " << c.sampleRate << " Hz, block " << blockSize
                                            << ", " << c.numChannels << " channel(s)";
    EXPECT_EQ (r.allocations, 0) << where;

    // Swelling must begin no later than the onset plus 300 ms: it began within the first
    // block that ends in a growing or sustaining state.
    const auto blockSeconds = blockSize / c.sampleRate;
    size_t first = 0;
    while (first < r.statusAtBlockEnd.size()
           && (r.statusAtBlockEnd[first].second < fb::EngineStatus::Swelling || r.statusAtBlockEnd[first].second == fb::EngineStatus::RingingOut))
        ++first;
    ASSERT_LT (first, r.statusAtBlockEnd.size()) << where << ": no voice started";
    EXPECT_LE (r.statusAtBlockEnd[first].first - blockSeconds - leadIn, preset.onset / 1000.0 + 0.3) << where;
    EXPECT_EQ (r.harmonicAtBlockEnd[first], expectedPartial[presetIndex]) << where;

    const auto bound = outputBound (preset);
    const auto riseDeadline = leadIn + (preset.onset + preset.swell) / 1000.0 + 0.5;
    for (const auto& channel : r.channels)
    {
        double riseTime = -1.0;
        for (size_t i = 0; i < channel.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (channel[i])) << where << " at sample " << i;
            ASSERT_LE (std::abs (channel[i]), bound) << where << " at sample " << i;
            if (riseTime < 0.0 && std::abs (channel[i]) > 0.01f) // -40 dBFS
                riseTime = static_cast<double> (i) / c.sampleRate;
        }
        EXPECT_GE (riseTime, leadIn) << where;
        EXPECT_LE (riseTime, riseDeadline) << where;
    }

    // After the mute every voice fades out: the engine is Ready and the output is silent.
    EXPECT_EQ (r.statusAtBlockEnd.back().second, fb::EngineStatus::Ready) << where;
    const auto silentFrom = static_cast<size_t> ((leadIn + noteSeconds + 0.5) * c.sampleRate);
    for (const auto& channel : r.channels)
        for (size_t i = silentFrom; i < channel.size(); ++i)
            ASSERT_EQ (channel[i], 0.0f) << where << " at sample " << i;
}

// The sanitizer builds run many times slower: they take the lowest, the usual and the
// highest rate and two block sizes.
bool quick() { return juce::SystemStats::getEnvironmentVariable ("GLUTWERK_SWEEP_QUICK", {}).isNotEmpty(); }

std::vector<int> blockSizes()
{
    if (quick())
        return { 64, 1000 };
    return { 1, 7, 64, 256, 1000, 4096 };
}

class Sweep : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (Sweep, EveryPresetAndBlockSize)
{
    const auto c = GetParam();
    if (quick() && c.sampleRate != 22050.0 && c.sampleRate != 48000.0 && c.sampleRate != 192000.0)
        GTEST_SKIP() << "left to the full sweep";
    for (int presetIndex = 0; presetIndex < 10; ++presetIndex)
    {
        const auto& preset = presets[static_cast<size_t> (presetIndex)];
        const auto noteSeconds = (preset.onset + preset.swell) / 1000.0 + 0.8;
        std::vector<std::vector<float>> reference;
        for (const int blockSize : blockSizes())
        {
            const auto r = render (c, presetIndex, blockSize, noteSeconds, 1.0);
            checkRender (r, c, presetIndex, blockSize, noteSeconds);
            if (reference.empty())
                reference = r.channels;
            else
                ASSERT_EQ (r.channels, reference) << preset.name << " at " << c.sampleRate << " Hz: block "
                                                  << blockSize << " differs from block " << blockSizes().front();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, Sweep, ::testing::ValuesIn ([] {
    std::vector<Case> cases;
    for (const double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const int channels : { 1, 2 })
            cases.push_back ({ rate, channels });
    return cases;
}()), [] (const auto& info) {
    return std::to_string (static_cast<int> (info.param.sampleRate)) + "Hz_" + (info.param.numChannels == 1 ? "mono" : "stereo");
});
