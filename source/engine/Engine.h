#pragma once

#include "Settings.h"

#include <array>

namespace fb
{

// Placeholder voice record: partial and followed fundamental of one feedback string.
struct FeedbackString
{
    int harmonic = 1;
    float fundamentalHz = 110.0f;
};

// Turns a mono guitar signal into the feedback signal alone (without the dry guitar).
// This version keeps the interface and produces silence.
class Engine
{
public:
    void prepare (double newSampleRate);
    void reset();
    void process (const float* input, float* output, int numSamples, const Settings& settings);

    double sampleRate = 48000.0;
    std::array<FeedbackString, 3> strings {};
    float stablePitchHz = 0.0f;
    int activeVoice = -1;
    int lastHarmonic = 0;
    int status = Ready;
};

} // namespace fb
