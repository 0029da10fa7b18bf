#pragma once

#include "FeedbackString.h"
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
//  - an attack (the fast level jumping over the slow one and over the gate) arms a voice
//    and releases whatever sounds; a mute (the fast level falling 24 dB below a held
//    peak) or the end of the note releases it;
//  - a pitch is accepted once three tracker estimates in a row agree;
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
    std::array<FeedbackString, 3> strings {};
    std::uint32_t rng = 0x9E3779B9u;
    std::uint32_t voiceCounter = 0;
    float fastMeanSquare = 0.0f;
    float slowMeanSquare = 0.0f;
    float fastCoef = 0.01f;
    float slowCoef = 0.001f;
    float mutePeak = 0.0f;
    float onsetPeak = 0.0f;
    float quietTime = 0.0f;
    float timeSinceOnset = 1e9f;
    float attackLevel = 0.0f;
    float flipDisplayTime = 0.0f;
    float stablePitchHz = 0.0f;
    std::array<float, 3> pitchHistory {};
    int stableCount = 0;
    int controlCounter = 0;
    int activeVoice = -1;
    int lastHarmonic = 0;
    bool armed = false;
    bool pitchValid = false;
    bool prevActive = true;
    int status = Ready;

private:
    std::array<float, controlPeriod> tickInput {}; // the sanitised input of one run between ticks

    void controlTick (const Settings& settings);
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
    int choosePartial (const Settings& settings) const;
    int chooseString() const;
};

} // namespace fb
