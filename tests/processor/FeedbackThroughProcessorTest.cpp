/*
 * Feeds a synthetic string through the whole processor block by block, as a host would, and keeps
 * both the audio and a snapshot of the published telemetry after each block. The run has three
 * parts: silence, a plucked note and the time after its mute. The checks come after the loop and
 * use the same block counts to find the moment of the mute in the audio and in the snapshots.
 */
#include "ProcessorTestUtils.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

using testutils::setParameter;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

struct Telemetry
{
    float stringPitchHz;
    float feedbackPitchHz;
    int state;
    int harmonic;
};
} // namespace

// A low E played into a stereo host: the feedback reaches both channels alike, and the
// telemetry the editor reads follows the note from attack to the end after a mute.
TEST (FeedbackThroughProcessor, StereoNoteGivesFeedbackOnBothChannelsAndTelemetryFollows)
{
    GlutwerkProcessor processor;
    setParameter (processor, "dry", 0.0f); // the output is then the feedback alone
    processor.prepareToPlay (sampleRate, blockSize);

    test::PluckedString string (sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<Telemetry> blocks;
    std::vector<float> left, right;

    // At 256 samples a block, the silence is 20 blocks (about 0.11 s), the note 468 (2.5 s,
    // rounded down) and the rest 187 (1 s), 675 in all. The mute therefore falls at 488 * 256 /
    // 48000, about 2.6 s.
    const int silenceBlocks = 20, noteBlocks = static_cast<int> (2.5 * sampleRate / blockSize);
    const int totalBlocks = silenceBlocks + noteBlocks + static_cast<int> (1.0 * sampleRate / blockSize);
    for (int b = 0; b < totalBlocks; ++b)
    {
        if (b == silenceBlocks)
            string.pluck (82.41, 0.4);
        if (b == silenceBlocks + noteBlocks)
            string.mute();
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = b < silenceBlocks ? 0.0f : string.next();
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
        blocks.push_back ({ processor.stringPitchHz.load(), processor.feedbackPitchHz.load(),
                            processor.engineState.load(), processor.harmonicNumber.load() });
    }

    // Exact equality holds the processor to treating both channels alike, as both received the
    // same samples.
    EXPECT_EQ (left, right);
    const auto muteTime = (silenceBlocks + noteBlocks) * blockSize / sampleRate;
    EXPECT_GT (test::rmsDb (left, sampleRate, muteTime - 0.5, muteTime), -30.0);
    // The twelfth of the low E: within 10 cents.
    EXPECT_NEAR (test::centsBetween (test::frequencyHz (left, sampleRate, muteTime - 1.0, muteTime, 247.2), 3 * 82.41), 0.0, 10.0);
    EXPECT_LT (test::rmsDb (left, sampleRate, muteTime + 0.3, muteTime + 0.5), -90.0);

    using S = fb::EngineStatus;
    // Repeats are folded, so the list holds the order of the states and not their lengths. A state
    // that came and went within one block of 5.3 ms would not appear.
    std::vector<S> sequence;
    for (const auto& t : blocks)
        if (sequence.empty() || sequence.back() != static_cast<S> (t.state))
            sequence.push_back (static_cast<S> (t.state));
    EXPECT_EQ (sequence, (std::vector<S> { S::Ready, S::WaitingForOnset, S::Swelling, S::Sustaining, S::RingingOut, S::Ready }));

    // Block 487, the last one before the mute.
    const auto sustaining = blocks[static_cast<size_t> (silenceBlocks + noteBlocks - 1)];
    EXPECT_NEAR (sustaining.stringPitchHz, 82.41f, 0.5f);
    EXPECT_EQ (sustaining.harmonic, 3);
    EXPECT_NEAR (sustaining.feedbackPitchHz, 3.0f * 82.41f, 1.5f);

    // After the mute the feedback pitch drops to exactly 0, while the string pitch and the
    // harmonic keep their last values.
    const auto& last = blocks.back();
    EXPECT_NEAR (last.stringPitchHz, 82.41f, 0.5f); // the last pitch stays on show
    EXPECT_EQ (last.feedbackPitchHz, 0.0f);
    EXPECT_EQ (last.harmonic, 3);
}
