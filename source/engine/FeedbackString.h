#pragma once

// One feedback string: a resonating loop tuned to a partial of the played note, with
// its level regulator, and the states it passes through.

#include "Biquad.h"
#include "ControlTick.h"
#include "Settings.h"
#include "Xorshift.h"

#include <cstdint>
#include <vector>

namespace fb
{

enum class StringState : int
{
    Idle = 0,    // silent; neither processed nor controlled
    Swell = 1,   // growing towards its level, strongly excited by the input
    Sustain = 2, // held at its level, lightly excited
    Release = 3  // fading, not excited
};

// One feedback voice: a string kept vibrating through the loop of string, amplifier and
// pickup. A fractional delay line tuned to one partial of the played note, with a tone
// low-pass, a soft clipper and a DC remover inside the loop, excited by a band-passed
// copy of the guitar.
//
// Every part of the loop but the tone low-pass delays all harmonics of the partial
// alike, so the clipper's harmonics come back in step with the partial and do not pull
// it out of tune:
//  - the DC remover subtracts the mean of the last period (a moving average as long as
//    the period, whose zeros fall on the harmonics), which also keeps any mode below the
//    partial from growing;
//  - the clipper is antialiased (second-order antiderivative method), so its harmonics
//    above Nyquist do not fold back into tones that are no harmonics of the partial
//    (which would also drag the period towards whole samples); its one-sample delay is
//    part of the loop's tuning, and its three-sample average damps the highest harmonics
//    on every trip.
//
// The level regulator in control() runs once per engine tick. It sets the loop gain so
// that the loop grows or decays at a chosen rate in dB per second: limited growth while
// swelling, a proportional correction towards the target while sustaining (with a slow
// random wavering of level and pitch), which a released loop keeps (growing at most at
// half its fade), so that a release changes nothing in the loop itself. The loop
// gain makes up what the clipper takes from a sine at the target level, and a slow trim
// in dB corrects the rest. No string is held above −10 dBFS RMS, and the clipper bounds
// its output below −3 dBFS.
//
// What the listener hears passes a fader: it rises by 54 dB over the swell time when a
// voice starts, and after a release it falls at the release rate until the string falls
// silent 90 dB down. The gains a tick sets reach the loop as per-sample ramps across the
// tick, and the fader's rate glides in the same way, so no decision steps the waveform.
class FeedbackString
{
public:
    static constexpr float lowestLoopHz = 40.0f;

    // Sizes the line for the lowest loop at this rate, then silences the string.
    void prepare (double newSampleRate);

    // Silences the string at once, as a freshly prepared one; allocates nothing.
    void reset();

    // Starts a voice on this string. The caller's control() on the same tick sets the
    // gains and the tuning before the next sample.
    void start (float newFundamentalHz, int newHarmonic, float newLevel, float swellMs, std::uint32_t voiceNumber);

    // Ends the voice: what is heard fades at dbPerSecond from now on.
    void release (float dbPerSecond);

    // A released string decays at least at dbPerSecond from now on.
    void fadeAtLeast (float dbPerSecond);

    // One sample of the loop; only for a string that is not Idle.
    float processSample (float input);

    // Adds numSamples samples of the loop to output; only for a string that is not Idle.
    // (Several sounding strings run side by side in a StringBank, on the same loop body.)
    void process (const float* input, float* output, int numSamples);

    // The level regulator, once per engine control tick.
    void control (const Settings& settings);

    // RMS of what the string adds to the output (the loop's level times the fader).
    float heardLevel() const;

    StringState state = StringState::Idle;
    int harmonic = 1;             // the partial of the played note the loop is tuned to
    float fundamentalHz = 110.0f; // the played note, which the engine may move while the voice sounds
    float level = 0.1f;           // the sustained level, RMS
    float flipTime = -1.0f;       // seconds of sustain after which the engine flips the partial; ≤ 0 never
    float sustainTime = 0.0f;     // seconds spent in Sustain since the start

private:
    // The loop body reads and hands back the loop's state; the tests read it.
    template <typename Lanes> friend class StringLoop;
    friend struct StringTestAccess;

    // Retunes the loop to harmonic × fundamental × pitchFactor and redesigns its filters,
    // refining the read's fraction by one pass from where the last retuning left it.
    void updateFilters (float pitchFactor);

    float tickSeconds() const;
    void retune (float pitchFactor);
    void advanceWobble (float dt);
    float growthRate (float outDb, float levelDb, float targetDb, float dt);
    void updateTrim (float outDb, float targetDb, float dt);
    float clipLoss (float targetDb) const;
    float foldEasing() const;
    float clipBound() const;
    void updateGains (float rate, bool jump);
    void updateRead (bool jump);
    void updateExcitation (float outDb, float targetDb, bool jump);
    bool excited() const { return state != StringState::Release || exciteStep != 0.0f; }
    void updateFader();
    void setPeriod (double samples);
    // A faded release: silent and Idle, its settings left for the next start to replace.
    void fallSilent();
    void clearBuffers();

    double sampleRate = 48000.0;
    double delaySamples = 100.0;
    double readFraction = 0.0;  // how far the read lies past a whole sample, as the latest retuning found it
    std::vector<float> line;    // the delay line, circular; its size is a power of two
    std::vector<float> history; // the loop's last values before the DC remover, circular
    int lineMask = 0;
    int writeIndex = 0;
    float loopHz = 110.0f;
    float lowpassState = 0.0f;
    float clipInput = 0.0f;       // the clipper's previous input, for its antialiasing
    float clipInputBefore = 0.0f; // and the one before it
    double historySum = 0.0;    // sum of the last meanLength values of history
    double periodSamples = 1.0; // one period of the loop frequency, in samples
    int meanLength = 1;         // whole samples in the DC remover's mean: the period, rounded down
    float lowpassCoef = 0.5f;
    float filterGain = 1.0f;
    float meanSquare = 0.0f;
    float meanSquareCoef = 0.001f; // a 20 ms follower at the rate
    float wobbleCoef = 0.06f;      // each stage of the wobble's glide per tick (0.175 s)
    float loopGain = 1.0f;
    float exciteGain = 0.0f;    // the guitar's share in the loop, now
    float exciteStep = 0.0f;    // its change per sample within the current tick
    float drive = 1.0f;
    float tone = 0.5f;
    float swellRate = 40.0f;
    float releaseRate = 120.0f;
    float trimDb = 0.0f;
    float clipLossDb = 0.0f;    // what the clipper takes from a sine at the target, made up per trip
    float swellDeadline = 2.0f;
    float age = 0.0f;
    int readBehind = 100;       // whole samples from the write to the read within the current tick
    float readOffset = 0.0f;    // how far the read lies past them, now
    float readStep = 0.0f;      // its change per sample within the current tick
    float clipScale = 1.0f;     // into the clipper: the loop gain over the clipper's bound, now
    float clipStep = 0.0f;      // its change per sample within the current tick
    float outScale = 1.0f;      // out of the clipper: its bound, now
    float outStep = 0.0f;       // its change per sample within the current tick
    float fadeGain = 1.0f;      // the fader now, linear
    float fadeSlope = 0.0f;     // the fader's relative change per sample, now
    float fadeSlopeStep = 0.0f; // the slope's change per sample within the current tick
    // A wavering value gliding to its target through two equal one-pole stages: as slow
    // as one stage of their summed time constant, but its slope never jumps where a new
    // target is drawn. (A pitch whose slope jumps spreads a skirt around every partial that
    // falls only 18 dB an octave, tens of hertz wide on a high loop.)
    struct Glide
    {
        float first = 0.0f;
        float value = 0.0f;

        void step (float target, float coef)
        {
            first += coef * (target - first);
            value += coef * (first - value);
        }
    };

    Glide wobbleLevel {};
    Glide wobblePitch {};
    float wobbleTargetLevel = 0.0f;
    float wobbleTargetPitch = 0.0f;
    float wobbleSegmentLeft = 0.0f;
    Biquad excite {};
    std::uint32_t rng = xorshiftSeed;
};

} // namespace fb
