#include "EngineReport.h"
#include "VoiceCounter.h"

#include <gtest/gtest.h>

// The renderer's summary counts voices from the status and partial that the processor
// publishes after each block.
TEST (VoiceCounter, CountsEachStartAndEachFlipOnce)
{
    using S = fb::EngineStatus;
    struct Block
    {
        fb::EngineStatus status;
        int harmonic;
    };
    // A low E on partial 3 that flips to 4 and is muted, then a G held on the fundamental,
    // then a note whose attack expires without a voice.
    const Block blocks[] = {
        { S::Ready, 0 },     { S::WaitingForOnset, 0 }, { S::Swelling, 3 },   { S::Swelling, 3 },
        { S::Sustaining, 3 }, { S::Flipping, 4 },       { S::Flipping, 4 },   { S::Swelling, 4 },
        { S::Sustaining, 4 }, { S::RingingOut, 4 },     { S::Ready, 4 },      { S::WaitingForOnset, 4 },
        { S::Swelling, 1 },   { S::Held, 1 },           { S::Held, 1 },       { S::Sustaining, 1 },
        { S::RingingOut, 1 }, { S::WaitingForOnset, 1 }, { S::Ready, 1 },
    };

    VoiceCounter counter;
    for (const auto& block : blocks)
        counter.observe (block.status, block.harmonic);

    EXPECT_EQ (counter.voicesStarted(), 3);
    EXPECT_EQ (counter.partialsUsed(), (std::set<int> { 1, 3, 4 }));
}

TEST (VoiceCounter, ANewVoiceOnTheSamePartialAfterAnAttackCounts)
{
    using S = fb::EngineStatus;
    VoiceCounter counter;
    for (const auto status : { S::Swelling, S::Sustaining, S::RingingOut, S::WaitingForOnset, S::Swelling })
        counter.observe (status, 2);
    EXPECT_EQ (counter.voicesStarted(), 2);
}
