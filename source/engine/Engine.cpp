#include "Engine.h"

#include <algorithm>

namespace fb
{

void Engine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Engine::reset()
{
    stablePitchHz = 0.0f;
    activeVoice = -1;
    lastHarmonic = 0;
    status = Ready;
}

void Engine::process (const float* /*input*/, float* output, int numSamples, const Settings& /*settings*/)
{
    if (numSamples < 1)
        return;
    std::fill (output, output + numSamples, 0.0f);
}

} // namespace fb
