#include "Settings.h"
#include "VoiceCounter.h"

#include <gtest/gtest.h>

// The renderer's summary counts voices from the status and partial that the processor
// publishes after each block.
TEST (VoiceCounter, CountsEachStartAndEachFlipOnce)
{
    struct Block
    {
        int status, harmonic;
    };
    // A low E on partial 3 that flips to 4 and is muted, then a G held on the fundamental,
    // then a note whose attack expires without a voice.
    const Block blocks[] = {
        { fb::Ready, 0 },     { fb::WaitingForOnset, 0 }, { fb::Swelling, 3 },   { fb::Swelling, 3 },
        { fb::Sustaining, 3 }, { fb::Flipping, 4 },       { fb::Flipping, 4 },   { fb::Swelling, 4 },
        { fb::Sustaining, 4 }, { fb::RingingOut, 4 },     { fb::Ready, 4 },      { fb::WaitingForOnset, 4 },
        { fb::Swelling, 1 },   { fb::Held, 1 },           { fb::Held, 1 },       { fb::Sustaining, 1 },
        { fb::RingingOut, 1 }, { fb::WaitingForOnset, 1 }, { fb::Ready, 1 },
    };

    VoiceCounter counter;
    for (const auto& block : blocks)
        counter.observe (block.status, block.harmonic);

    EXPECT_EQ (counter.voicesStarted(), 3);
    EXPECT_EQ (counter.partialsUsed(), (std::set<int> { 1, 3, 4 }));
}

TEST (VoiceCounter, ANewVoiceOnTheSamePartialAfterAnAttackCounts)
{
    VoiceCounter counter;
    for (const auto status : { fb::Swelling, fb::Sustaining, fb::RingingOut, fb::WaitingForOnset, fb::Swelling })
        counter.observe (status, 2);
    EXPECT_EQ (counter.voicesStarted(), 2);
}
