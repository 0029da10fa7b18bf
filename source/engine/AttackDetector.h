#pragma once

#include "NoiseFloor.h"

#include <algorithm>
#include <array>

namespace fb
{

// Hears the picking hand in the guitar signal: each attack (a pick or a strum), each
// mute (a palm or a fretting hand stopping the strings) and the string falling quiet.
//
// Per sample it runs two level followers (4 ms and 60 ms) and the energy of the input's
// second difference (1 ms and 60 ms). An attack is judged once per control tick from
// what happened at any sample since the tick before, so the verdict does not depend on
// where a tick falls:
//  - over the gate, not on the decay below a recent peak, at least 80 ms after the
//    previous attack, and either the fast level jumped more than 1.9 times over the slow
//    one or the pick's click stood out of the edge energy (a burst of high-frequency
//    energy far above what ringing strings carry);
//  - a mute: the fast level falling 24 dB below a held peak that was above the gate, or
//    the steady level falling fast from 8 dB over the background (hum, hiss) to within
//    3 dB of it, so that a mute counts however close the string had decayed to the noise;
//  - quiet: the level more than 20 dB under the gate for half a second.
class AttackDetector
{
public:
    static constexpr float minAttackSpacing = 0.08f; // seconds between two attacks

    // What one control tick heard.
    struct Cues
    {
        float level = 0.0f;      // the fast level, linear RMS
        float sinceOnset = 0.0f; // seconds since the latest attack (0 on an attack)
        bool attack = false;
        bool muted = false;
        bool quiet = false;
    };

    void prepare (double sampleRate, int tickSamples);

    // Forgets every level and the latest attack, as a fresh detector.
    void reset();

    // One input sample into the followers.
    void listen (float x)
    {
        fastMeanSquare += (x * x - fastMeanSquare) * fastCoef;
        slowMeanSquare += (x * x - slowMeanSquare) * slowCoef;
        jumpExcess = std::max (jumpExcess, fastMeanSquare - jumpRatio * jumpRatio * slowMeanSquare);

        // The second difference weighs the input by the square of its frequency: a pick's
        // broadband click stands out far above the partials of ringing strings.
        const float edge = x - 2.0f * previousInput[0] + previousInput[1];
        previousInput[1] = previousInput[0];
        previousInput[0] = x;
        edgeMeanSquare += (edge * edge - edgeMeanSquare) * edgeCoef;
        edgeSlowMeanSquare += (edge * edge - edgeSlowMeanSquare) * slowCoef;
        clickExcess = std::max (clickExcess, edgeMeanSquare - clickRise * edgeSlowMeanSquare);
    }

    // The verdicts of one control tick, `dt` seconds after the last, at the gate (linear);
    // `pitchHeard` once the pitch of a note played since the latest attack is known.
    Cues tick (float gate, float dt, bool pitchHeard);

    // An attack whose note ended before its voice began (pick or fret noise just before
    // the real pick) must not keep the real pick from counting as the next attack.
    void allowNextAttack() { timeSinceOnset = std::max (timeSinceOnset, minAttackSpacing); }

    // The mean square of the fast follower, now.
    float fastLevelSquared() const { return fastMeanSquare; }

    // Seconds since the latest attack.
    float sinceAttack() const { return timeSinceOnset; }

    // The loudest fast level from the latest attack until 80 ms after it.
    float attackLevel() const { return peakAfterAttack; }

private:
    static constexpr float jumpRatio = 1.9f;  // an attack: the fast level 5.6 dB over the slow level
    static constexpr float clickRise = 16.0f; // or a pick's click: the edge energy 12 dB over its slow mean

    bool isAttack (float level, float gate, float previousPeak, float sinceOnset);
    bool updateMutePeak (float level, float gate, float dt);
    bool fellToBackground (float dt);

    float fastCoef = 0.01f;
    float slowCoef = 0.001f;
    float edgeCoef = 0.02f;

    float fastMeanSquare = 0.0f;
    float slowMeanSquare = 0.0f;
    float edgeMeanSquare = 0.0f;     // mean square of the input's second difference, fast (1 ms)
    float edgeSlowMeanSquare = 0.0f; // the same, slow (60 ms)
    std::array<float, 2> previousInput {}; // the two samples before the current one
    float jumpExcess = -1.0f;        // how far the fast over the slow level went past an attack's jump, since the previous tick
    float clickExcess = -1.0f;       // how far the edge energy went past a pick's click, since the previous tick
    NoiseFloor background;
    float mutePeak = 0.0f;
    float steadyPeak = 0.0f;         // held peak of the background's steady mean square, falling 40 dB per second
    bool endedSinceAttack = true;    // a mute or quiet since the latest attack
    float onsetPeak = 0.0f;
    float quietTime = 0.0f;
    float timeSinceOnset = 1e9f;
    float peakAfterAttack = 0.0f;
};

} // namespace fb
