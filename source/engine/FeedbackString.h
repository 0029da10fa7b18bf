#pragma once

#include "Biquad.h"
#include "Settings.h"

#include <cstdint>
#include <vector>

namespace fb
{

enum StringState : int
{
    Idle = 0,    // silent; neither processed nor controlled
    Swell = 1,   // growing towards its level, strongly excited by the input
    Sustain = 2, // held at its level, lightly excited
    Release = 3  // fading, not excited
};

// One feedback voice: a string kept vibrating through the loop of string, amplifier and
// pickup. A fractional delay line tuned to one partial of the played note, with a tone
// low-pass, a DC blocker and a soft saturation inside the loop, excited by a band-passed
// copy of the guitar.
//
// The level regulator in control() runs once per engine tick. It sets the loop gain so
// that the loop grows or decays at a chosen rate in dB per second: limited growth while
// swelling, a proportional correction towards the target while sustaining (with a slow
// random wavering of level and pitch), a fixed decay while releasing. A slow trim in dB
// makes up for what saturation takes away.
class FeedbackString
{
public:
    static constexpr int lineSize = 8192;

    // Silences the string at once and clears its line.
    void prepare (double newSampleRate);

    // Starts a voice on this string. The caller's control() on the same tick sets the
    // gains and the tuning before the next sample.
    void start (float newFundamentalHz, int newHarmonic, float newLevel, float swellMs, std::uint32_t voiceNumber);

    // One sample of the loop; only for a string that is not Idle.
    float processSample (float input);

    // Adds numSamples samples of the loop to output; only for a string that is not Idle.
    void process (const float* input, float* output, int numSamples);

    // The level regulator, once per engine control tick.
    void control (const Settings& settings);

    // Retunes the loop to harmonic × fundamental × pitchFactor and redesigns its filters.
    void updateFilters (float pitchFactor);

    float flipTime = -1.0f;
    double sampleRate = 48000.0;
    double delaySamples = 100.0;
    std::vector<float> line = std::vector<float> (lineSize, 0.0f);
    int writeIndex = 0;
    int state = Idle;
    int harmonic = 1;
    float fundamentalHz = 110.0f;
    float loopHz = 110.0f;
    float level = 0.1f;
    float lowpassState = 0.0f;
    float dcX1 = 0.0f;
    float dcY1 = 0.0f;
    float lowpassCoef = 0.5f;
    float dcPole = 0.998f;
    float filterGain = 1.0f;
    float meanSquare = 0.0f;
    float meanSquareCoef = 0.001f;
    float loopGain = 1.0f;
    float exciteGain = 0.0f;
    float drive = 1.0f;
    float tone = 0.5f;
    float swellRate = 40.0f;
    float releaseRate = 120.0f;
    float trimDb = 0.0f;
    float swellDeadline = 2.0f;
    float sustainTime = 0.0f;
    float age = 0.0f;
    float wobbleLevel = 0.0f;
    float wobblePitch = 0.0f;
    float wobbleTargetLevel = 0.0f;
    float wobbleTargetPitch = 0.0f;
    float wobbleSegmentLeft = 0.0f;
    Biquad excite {};
    std::uint32_t rng = 0x9E3779B9u;

private:
    void advanceWobble (float dt);
    float growthRate (float outDb, float levelDb, float targetDb, float dt);
    void updateTrim (float outDb, float targetDb, float dt);
    void clearLine();
};

// tanh evaluated in double precision and rounded to float: within an ulp of the exact
// value, and several times cheaper than the float library function, whose expm1 would
// dominate the cost of a sounding string. NaN stays NaN.
float tanhOfFloat (float x);

} // namespace fb
