#pragma once

#include "Engine.h"

#include <array>
#include <string>

namespace test
{

// Everything one control tick leaves in the engine that shapes what is heard: the
// analysis's verdicts and, for each of the first three strings, its state, tuning and
// level, with the tick's output samples. Two builds that agree on every record of a
// phrase play it identically.
struct TickRecord
{
    struct String
    {
        int state; // the string's StringState
        int harmonic;
        float fundamentalHz;
        float loopGain;
        double delaySamples;
        float level;
        float heardLevel;
    };

    int status;
    int activeVoice;
    int lastHarmonic;
    float stablePitchHz;
    std::array<String, 3> strings;
    std::array<float, fb::Engine::controlPeriod> output;

    // One line that names every field, for a report of how two records differ.
    std::string describe() const;
};

// The record of the tick that has just run; `output` holds that tick's samples.
TickRecord recordTick (const fb::Engine& engine, const float* output);

} // namespace test
