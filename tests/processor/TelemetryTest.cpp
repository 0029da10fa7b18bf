/*
 * Renders audio through the processor and checks the metering data it publishes: history records
 * counted and read through a FIFO, and an output peak kept in an atomic. Every test prepares the
 * processor first and then feeds it blocks, because the block size and sample rate decide when a
 * record is due. Records pile up in the queue until drain takes them out, so counts taken before
 * that cover everything published so far.
 */
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

using testutils::render;
using testutils::setParameter;

namespace
{
constexpr double sampleRate = 48000.0;

// Processes `count` silent blocks and returns, for each block, how many history
// records it published.
std::vector<int> recordsPerBlock (GlutwerkProcessor& processor, int blockSize, int count, float level = 0.0f)
{
    std::vector<int> published;
    for (int b = 0; b < count; ++b)
    {
        // Nothing reads the queue during the render, so the growth of its fill level is exactly
        // what this block published; a full queue gives 0.
        const auto before = processor.historyFifo.getNumReady();
        render (processor, std::vector<float> (static_cast<size_t> (blockSize), level), 2, { blockSize });
        published.push_back (processor.historyFifo.getNumReady() - before);
    }
    return published;
}

std::vector<HistoryPoint> drain (GlutwerkProcessor& processor)
{
    std::vector<HistoryPoint> records;
    // The scope marks the records as read when it is destroyed, so they are copied out before the
    // function returns. Its forEach follows the ring across the wrap, which keeps them oldest
    // first.
    const auto scope = processor.historyFifo.read (processor.historyFifo.getNumReady());
    scope.forEach ([&] (int index) { records.push_back (processor.historyPoints[static_cast<size_t> (index)]); });
    return records;
}
} // namespace

// Records come every 20 ms of audio, or once per block where blocks are longer.
TEST (Telemetry, HistoryCadenceFollowsTheBlockSize)
{
    // At 48 kHz, 20 ms are 960 samples: 15 blocks of 64 or 2 blocks of 480. A block of 2048 is
    // longer than a period and gives one record.
    const struct { int blockSize; int blocksPerRecord; } cases[] = { { 64, 15 }, { 480, 2 }, { 2048, 1 } };
    for (const auto& c : cases)
    {
        GlutwerkProcessor processor;
        processor.prepareToPlay (sampleRate, c.blockSize);
        const auto published = recordsPerBlock (processor, c.blockSize, 30 * c.blocksPerRecord + 2);
        std::vector<int> recordBlocks;
        for (size_t b = 0; b < published.size(); ++b)
        {
            ASSERT_LE (published[b], 1) << "block size " << c.blockSize;
            if (published[b] == 1)
                recordBlocks.push_back (static_cast<int> (b));
        }
        ASSERT_GE (recordBlocks.size(), 10u);
        // Starting at 2 leaves out the gap between the first two records, so only the settled
        // cadence is checked.
        for (size_t i = 2; i < recordBlocks.size(); ++i)
            EXPECT_EQ (recordBlocks[i] - recordBlocks[i - 1], c.blocksPerRecord) << "block size " << c.blockSize;
    }
}

// Long blocks yield one record each; they must not run up a debt that later floods the
// history with records once the blocks get short again (nor overflow in long sessions).
TEST (Telemetry, LongBlocksLeaveNoRecordDebt)
{
    GlutwerkProcessor processor;
    processor.prepareToPlay (sampleRate, 4096);
    // These blocks hold 819200 samples, or 853 periods, but give 200 records; a debt of some 650
    // would show up in the short blocks below.
    recordsPerBlock (processor, 4096, 200);
    const auto afterShortBlocks = recordsPerBlock (processor, 64, 150);
    int total = 0;
    for (int n : afterShortBlocks)
        total += n;
    EXPECT_LE (total, 11); // 150 blocks of 64 samples are 9600 samples: 10 periods of 960
    EXPECT_GE (total, 10);
}

TEST (Telemetry, FullQueueKeepsTheOldestRecordsAndDropsTheRest)
{
    GlutwerkProcessor processor;
    processor.prepareToPlay (sampleRate, 960);
    recordsPerBlock (processor, 960, 1023);
    EXPECT_EQ (processor.historyFifo.getNumReady(), 1023);
    // The late blocks are loud, about -6 dB, so a late record that replaced a silent one would be
    // noticed.
    const auto published = recordsPerBlock (processor, 960, 20, 0.5f);
    EXPECT_EQ (processor.historyFifo.getNumReady(), 1023);
    for (int n : published)
        EXPECT_EQ (n, 0);
    for (const auto& record : drain (processor))
        ASSERT_EQ (record.inputDb, -100.0f); // only the silent records
}

TEST (Telemetry, RecordsCarryInputPeakInDecibels)
{
    GlutwerkProcessor processor;
    setParameter (processor, "active", 0.0f);
    processor.prepareToPlay (sampleRate, 960);
    recordsPerBlock (processor, 960, 3, 0.0f);
    // Two inputs that both carry signal: the engine hears their average.
    juce::AudioBuffer<float> buffer (2, 960);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.5f, 960);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.1f, 960);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const auto records = drain (processor);
    ASSERT_EQ (records.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (records[i].inputDb, -100.0f);
        EXPECT_EQ (records[i].feedbackDb, -100.0f);
        EXPECT_EQ (records[i].state, 0);
        EXPECT_EQ (records[i].harmonic, 0);
    }
    // The average of 0.5 and 0.1 is 0.3, about -10.5 dB; the louder channel alone would read -6 dB
    // and the sum -4.4 dB.
    EXPECT_NEAR (records[3].inputDb, 20.0f * std::log10 (0.3f), 1e-4f);
}

TEST (Telemetry, OutputPeakHoldsAtFullScaleThenFallsByPointNinePerBlock)
{
    GlutwerkProcessor processor;
    setParameter (processor, "active", 0.0f);
    processor.prepareToPlay (sampleRate, 100);
    for (int b = 0; b < 5; ++b)
    {
        render (processor, std::vector<float> (100, 1.0f), 2, { 100 });
        ASSERT_EQ (processor.outputPeak.load(), 1.0f);
    }
    float expected = 1.0f;
    for (int k = 1; k <= 20; ++k)
    {
        // Odd steps render 37 samples and even ones 100, which shows that the fall goes by blocks
        // and not by time: after two blocks the peak is 0.81.
        render (processor, std::vector<float> (k % 2 == 0 ? 100 : 37, 0.0f), 2, { 100 });
        expected *= 0.9f;
        ASSERT_FLOAT_EQ (processor.outputPeak.load(), expected) << k;
    }
}
