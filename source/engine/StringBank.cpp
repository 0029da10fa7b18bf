/*
 * Runs the sounding strings in a loop with exactly as many lanes as strings, chosen by a switch
 * because the lane count is a template argument.
 */
#include "StringBank.h"

#include "StringLoop.h"

namespace fb
{

namespace
{
template <int count>
void runSideBySide (FeedbackString* const* strings, const float* input, float* output, int numSamples)
{
    StringLoop<VectorLanes<count>> loop (strings);
    loop.run (input, output, numSamples);
    // The lines and histories were written in place, but write positions, filter states and gains
    // stay in the loop until this call.
    loop.handBack (strings);
}
} // namespace

void StringBank::process (FeedbackString* const* strings, int count, const float* input, float* output, int numSamples)
{
    switch (count)
    {
        // One string alone runs faster without the other lanes.
        case 1: strings[0]->process (input, output, numSamples); break;
        case 2: runSideBySide<2> (strings, input, output, numSamples); break;
        case 3: runSideBySide<3> (strings, input, output, numSamples); break;
        case 4: runSideBySide<4> (strings, input, output, numSamples); break;
        default: break;
    }
}

} // namespace fb
