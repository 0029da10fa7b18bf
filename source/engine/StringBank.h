#pragma once

#include "FeedbackString.h"
#include "LoopLanes.h"

#include <array>
#include <cstddef>

namespace fb
{

// Runs up to four sounding feedback strings side by side, one string in each lane of the
// processor's vector registers, so that three strings cost little more than one. The
// lanes run the same loop body (StringLoop) as a string run alone, so a string sounds the
// same to the bit whichever strings share the bank with it, and the strings' outputs are
// added in their order, sample by sample. A string sounding alone runs by itself, which
// is faster than a bank with three empty lanes.
//
// The bank holds nothing between calls: each call takes the loops' states from the
// strings and hands them back at the end.
class StringBank
{
public:
    static constexpr int maxStrings = vectorLanes;

    // Adds numSamples samples of every string that is not Idle to output.
    template <size_t count>
    static void process (std::array<FeedbackString, count>& strings, const float* input, float* output, int numSamples)
    {
        static_assert (count <= maxStrings);
        FeedbackString* sounding[maxStrings] {};
        int n = 0;
        for (auto& string : strings)
            if (string.state != StringState::Idle)
                sounding[n++] = &string;
        if (n > 0)
            process (sounding, n, input, output, numSamples);
    }

    // Adds numSamples samples of strings[0 .. count - 1] (1 to 4 strings, none of them
    // Idle) to output.
    static void process (FeedbackString* const* strings, int count, const float* input, float* output, int numSamples);
};

} // namespace fb
