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
//
// What a glitching stream does must not read as the hand. The level followers take each
// sample's energy as the median of it and its two neighbours, so a single-sample spike
// never reaches them. The edge energy grows at most 2.4 times per sample, so only a
// burst lasting several samples counts as a click: a spike, or the step where a stream
// lost or repeated a block, lasts one to three. A run of exact zeros longer than 1 ms
// is a dropout (a quantised waveform holds zero for a few samples where it crosses
// slowly, and those samples are heard as they are): from there until 25 ms of it the
// detector holds still, its levels, timers and verdicts as they were, and the note goes
// on as if nothing had happened. Silence lasting longer is a stop, heard from there on.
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
        if (bridgesZero (x))
            return;

        // The energy of the sample before, as the median of it and its neighbours.
        const float energy = median (previousInput[1] * previousInput[1], previousInput[0] * previousInput[0], x * x);
        fastMeanSquare += (energy - fastMeanSquare) * fastCoef;
        slowMeanSquare += (energy - slowMeanSquare) * slowCoef;
        jumpExcess = std::max (jumpExcess, fastMeanSquare - jumpRatio * jumpRatio * slowMeanSquare);

        // The second difference weighs the input by the square of its frequency: a pick's
        // broadband click stands out far above the partials of ringing strings.
        const float edge = x - 2.0f * previousInput[0] + previousInput[1];
        previousInput[1] = previousInput[0];
        previousInput[0] = x;
        const float most = std::max (edgeMeanSquare, edgeSlowMeanSquare) * edgeCap;
        edgeMeanSquare += (std::min (edge * edge, most) - edgeMeanSquare) * edgeCoef;
        edgeSlowMeanSquare += (edge * edge - edgeSlowMeanSquare) * slowCoef;
        clickExcess = std::max (clickExcess, edgeMeanSquare - clickRise * edgeSlowMeanSquare);
    }

    // Within a dropout short enough to bridge: more than 1 ms of exact zeros and up to
    // 25 ms so far. The detector (and whatever follows the string with it) holds still.
    bool bridging() const { return zeroRun > dropoutSamples && zeroRun <= bridgeSamples; }

    // The verdicts of one control tick, `dt` seconds after the last, at the gate (linear);
    // `pitchHeard` once the pitch of a note played since the latest attack is known.
    Cues tick (float gate, float dt, bool pitchHeard);

    // An attack whose note ended before its voice began (pick or fret noise just before
    // the real pick) must not keep the real pick from counting as the next attack.
    void allowNextAttack() { timeSinceOnset = std::max (timeSinceOnset, minAttackSpacing); }

    // The mean square of the fast follower, now.
    float fastLevelSquared() const { return fastMeanSquare; }

    // The strings' steady level stands `ratio` (of mean squares) over the quietest
    // background: the rig's own hum and hiss, not strings still ringing from before.
    bool clearOf (float ratio) const { return background.steadyMeanSquare() > ratio * background.quietestMeanSquare(); }

    // The fast level lies 6 dB under its peak, which falls 100 dB a second, faster than
    // any string decays: the strings are being stopped, and their dying wave no longer
    // tells their pitch. Heard 5 ms after a mute begins, some 5 ms before it counts.
    bool fallingFast() const { return falling; }

    // Seconds since the latest attack.
    float sinceAttack() const { return timeSinceOnset; }

    // The loudest fast level from the latest attack until 80 ms after it.
    float attackLevel() const { return peakAfterAttack; }

private:
    static constexpr float jumpRatio = 1.9f;  // an attack: the fast level 5.6 dB over the slow level
    static constexpr float clickRise = 16.0f; // or a pick's click: the edge energy 12 dB over its slow mean
    static constexpr float clickGrowth = 2.4f; // the most the edge energy grows in one sample (three: 13.8, under clickRise)

    static float median (float a, float b, float c) { return std::max (std::min (a, b), std::min (std::max (a, b), c)); }

    // Counts a run of exact zeros; true while it is short enough to bridge.
    bool bridgesZero (float x)
    {
        zeroRun = x == 0.0f ? std::min (zeroRun + 1, bridgeSamples + 1) : 0;
        return bridging();
    }

    bool isAttack (float level, float gate, float previousPeak, float sinceOnset);
    bool updateMutePeak (float level, float gate, float dt);
    bool fellToBackground (float dt);

    float fastCoef = 0.01f;
    float slowCoef = 0.001f;
    float edgeCoef = 0.02f;
    float edgeCap = 70.0f;           // the largest edge energy a sample adds, over the edge energy so far
    int dropoutSamples = 48;         // zeros in a row that a waveform may hold (1 ms); more are a dropout
    int bridgeSamples = 1200;        // the longest run of zeros bridged (25 ms)
    int zeroRun = 0;                 // exact zeros in a row, up to bridgeSamples + 1

    float fastMeanSquare = 0.0f;
    float slowMeanSquare = 0.0f;
    float edgeMeanSquare = 0.0f;     // mean square of the input's second difference, fast (1 ms)
    float edgeSlowMeanSquare = 0.0f; // the same, slow (60 ms)
    std::array<float, 2> previousInput {}; // the two samples before the current one
    float jumpExcess = -1.0f;        // how far the fast over the slow level went past an attack's jump, since the previous tick
    float clickExcess = -1.0f;       // how far the edge energy went past a pick's click, since the previous tick
    NoiseFloor background;
    float mutePeak = 0.0f;
    float fallingPeak = 0.0f;        // held peak of the fast level, falling 100 dB per second
    bool falling = false;
    float steadyPeak = 0.0f;         // held peak of the background's steady mean square, falling 40 dB per second
    bool endedSinceAttack = true;    // a mute or quiet since the latest attack
    float onsetPeak = 0.0f;
    float quietTime = 0.0f;
    float timeSinceOnset = 1e9f;
    float peakAfterAttack = 0.0f;
};

} // namespace fb
