#pragma once

#include "FeedbackString.h"
#include "PitchFollower.h"
#include "PitchTracker.h"
#include "Settings.h"

#include <array>
#include <cstdint>

namespace fb
{

// Turns a mono guitar signal into the feedback signal alone (without the dry guitar).
//
// Per sample the engine runs two level followers (4 ms and 60 ms), feeds the pitch
// tracker and sums the sounding strings. Every decision is taken on a control tick
// every 32 samples, counted across blocks, so the output does not depend on how the
// host divides the audio:
//  - an attack (over the gate, the fast level jumping over the slow one at any sample
//    since the last tick, or the pick's own click: a burst of high-frequency energy far
//    above what the ringing strings carry) arms a voice and releases whatever sounds; a
//    mute (the fast level falling 24 dB below a held peak) or the end of the note
//    releases it, and an attack whose note ended before its voice began blocks no other;
//  - a pitch is accepted once three tracker estimates in a row agree; the current voice
//    follows the string period by period (bends, vibrato), and jumps to another note only
//    with tracker estimates that agree;
//  - a set time after the attack, with an accepted pitch, a voice starts on the partial
//    nearest the sweet spot, follows bends, and may flip to the next partial.
// Three strings let a new voice start while earlier ones are still fading.
class Engine
{
public:
    static constexpr int controlPeriod = 32; // samples between two control ticks

    // Sizes every buffer and computes every rate-dependent coefficient, then resets.
    void prepare (double newSampleRate);

    // Returns analysis and voices to idle, silencing every string at once.
    void reset();

    // Reads numSamples input samples and writes the feedback alone; nothing for numSamples < 1.
    void process (const float* input, float* output, int numSamples, const Settings& settings);

    // Starts a voice on a free (or the quietest other) string and makes it the current voice.
    void startVoice (float fundamentalHz, int harmonic, float level, float swellMs, const Settings& settings);

    double sampleRate = 48000.0;
    PitchTracker tracker;
    PitchFollower follower; // the current voice's fundamental between the tracker's analyses
    std::array<FeedbackString, 3> strings {};
    std::uint32_t rng = 0x9E3779B9u;
    std::uint32_t voiceCounter = 0;
    float fastMeanSquare = 0.0f;
    float slowMeanSquare = 0.0f;
    float fastCoef = 0.01f;
    float slowCoef = 0.001f;
    float edgeMeanSquare = 0.0f;     // mean square of the input's second difference, fast (1 ms)
    float edgeSlowMeanSquare = 0.0f; // the same, slow (60 ms)
    float edgeCoef = 0.02f;
    float jumpExcess = -1.0f;        // how far the fast over the slow level went past an attack's jump, since the previous tick
    float clickExcess = -1.0f;       // how far the edge energy went past a pick's click, since the previous tick
    float mutePeak = 0.0f;
    float onsetPeak = 0.0f;
    float quietTime = 0.0f;
    float timeSinceOnset = 1e9f;
    float attackLevel = 0.0f;
    float flipDisplayTime = 0.0f;
    float stablePitchHz = 0.0f;
    float trackedHz = 0.0f;          // the current voice's pitch as the tracker follows it
    std::array<float, 3> pitchHistory {};
    int stableCount = 0;
    int controlCounter = 0;
    int activeVoice = -1;
    int lastHarmonic = 0;
    bool armed = false;
    bool pitchValid = false;
    bool estimatesAgree = false;     // the last three good estimates lie within 40 cents
    bool prevActive = true;
    int status = Ready;

private:
    std::array<float, controlPeriod> tickInput {}; // the sanitised input of one run between ticks
    std::array<float, 2> previousInput {};          // the two samples before the current one

    void controlTick (const Settings& settings);
    void listen (float x);
    bool isAttack (float level, float gate, float previousPeak, float sinceOnset);
    bool updateMutePeak (float level, float gate, float dt);
    void followSwitch (const Settings& settings);
    bool isHeld (const Settings& settings) const;
    void endNote (const Settings& settings, float level, float gate, bool held);
    void maybeStart (const Settings& settings, float sinceOnset);
    void followPitch (float dt);
    void maybeFlip (const Settings& settings);
    int currentStatus (bool held) const;
    void acceptPitch();
    void releaseAll (float dbPerSecond);
    void disarm();
    int choosePartial (const Settings& settings) const;
    int chooseString() const;
};

} // namespace fb
